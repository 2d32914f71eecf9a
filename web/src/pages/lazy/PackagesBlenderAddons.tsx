// A page loaded on first use or by the idle preloader.
import { Placeholder } from '../Placeholder';

export default function PackagesBlenderAddons() {
  return <Placeholder page="packagesBlenderAddons" />;
}
