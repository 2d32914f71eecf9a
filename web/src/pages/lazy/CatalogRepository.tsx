// A page loaded on first use or by the idle preloader.
import { getRouteApi } from '@tanstack/react-router';
import { Placeholder } from '../Placeholder';

const repository = getRouteApi('/_main/catalog/repository');

export default function CatalogRepository() {
  return <Placeholder page="catalogRepository" detail={`Repository: ${JSON.stringify(repository.useSearch().url)}`} />;
}
