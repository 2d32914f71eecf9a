// A page loaded on first use or by the idle preloader.
import { getRouteApi } from '@tanstack/react-router';
import { RepositoryListing } from '../repositories/RepositoryListing';

const repository = getRouteApi('/_main/catalog/repository');

export default function CatalogRepository() {
  return <RepositoryListing url={repository.useSearch().url} />;
}
