// A page loaded on first use or by the idle preloader.
import { getRouteApi } from '@tanstack/react-router';
import { PackageDetail } from '../catalog/detail/PackageDetail';

const pkg = getRouteApi('/_main/catalog/$packageId');

export default function CatalogPackage() {
  return <PackageDetail packageId={pkg.useParams().packageId} />;
}
