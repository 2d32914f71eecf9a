// A page loaded on first use or by the idle preloader.
import { getRouteApi } from '@tanstack/react-router';
import { Placeholder } from '../Placeholder';

const pkg = getRouteApi('/_main/catalog/$packageId');

export default function CatalogPackage() {
  return <Placeholder page="catalogPackage" detail={`Package: ${pkg.useParams().packageId}`} />;
}
