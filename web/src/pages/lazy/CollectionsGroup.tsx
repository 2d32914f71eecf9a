// A page loaded on first use or by the idle preloader.
import { getRouteApi } from '@tanstack/react-router';
import { GroupDetailPage } from '../collections/GroupDetailPage';

const group = getRouteApi('/_main/collections/groups/$collectionId');

export default function CollectionsGroup() {
  return <GroupDetailPage collectionId={group.useParams().collectionId} />;
}
