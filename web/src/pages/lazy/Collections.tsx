// A page loaded on first use or by the idle preloader.
import { CollectionsIndexPage } from '../collections/CollectionsIndexPage';

export default function Collections() {
  return <CollectionsIndexPage />;
}
