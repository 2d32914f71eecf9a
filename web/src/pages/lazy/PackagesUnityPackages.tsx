// A page loaded on first use or by the idle preloader.
import { UnityPackagesPage } from '../packages/UnityPackagesPage';

export default function PackagesUnityPackages() {
  return <UnityPackagesPage />;
}
