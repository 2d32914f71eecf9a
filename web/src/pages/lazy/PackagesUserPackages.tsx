// A page loaded on first use or by the idle preloader.
import { Placeholder } from '../Placeholder';

export default function PackagesUserPackages() {
  return <Placeholder page="packagesUserPackages" />;
}
