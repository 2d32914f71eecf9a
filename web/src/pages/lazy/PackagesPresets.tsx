// A page loaded on first use or by the idle preloader.
import { PresetsPage } from '../presets/PresetsPage';

export default function PackagesPresets() {
  return <PresetsPage />;
}
