// A page loaded on first use or by the idle preloader.
import { getRouteApi } from '@tanstack/react-router';
import { Placeholder } from '../Placeholder';

const group = getRouteApi('/_main/collections/groups/$collectionId');

export default function CollectionsGroup() {
  return <Placeholder page="collectionsGroup" detail={`Group: ${group.useParams().collectionId}`} />;
}
