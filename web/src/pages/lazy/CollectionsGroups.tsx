// A page loaded on first use or by the idle preloader.
import { GroupsGridPage } from '../collections/GroupsGridPage';

export default function CollectionsGroups() {
  return (
    <div className="h-full overflow-auto p-6" data-page="collectionsGroups">
      <GroupsGridPage />
    </div>
  );
}
