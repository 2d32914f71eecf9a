// A page loaded on first use or by the idle preloader.
import { LibraryItemsPage } from '../blender/LibraryItemsPage';

export default function PackagesBlenderAddons() {
  return <LibraryItemsPage kind="add-on" />;
}
