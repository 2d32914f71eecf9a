// A page loaded on first use or by the idle preloader.
import { RepositoriesPage } from '../repositories/RepositoriesPage';

export default function PackagesRepositories() {
  return <RepositoriesPage />;
}
