// A page loaded on first use or by the idle preloader.
import { UserPackagesPage } from '../packages/UserPackagesPage';

export default function PackagesUserPackages() {
  return <UserPackagesPage />;
}
