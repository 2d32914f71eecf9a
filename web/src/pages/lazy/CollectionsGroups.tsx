// A page loaded on first use or by the idle preloader.
import { GroupsGridPage } from '../collections/GroupsGridPage';

export default function CollectionsGroups() {
  return (
    <div className="p-6">
      <GroupsGridPage />
    </div>
  );
}
