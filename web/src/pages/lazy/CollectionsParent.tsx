// A page loaded on first use or by the idle preloader.
import { getRouteApi } from '@tanstack/react-router';
import { Placeholder } from '../Placeholder';

const parent = getRouteApi('/_main/collections/$parentId');

export default function CollectionsParent() {
  return <Placeholder page="collectionsParent" detail={`Collection: ${parent.useParams().parentId}`} />;
}
