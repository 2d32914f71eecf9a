// A page loaded on first use or by the idle preloader.
import { Placeholder } from '../Placeholder';
import { AppearanceCard } from '../../ui/appearanceControls';

export default function SetupAppearance() {
  return (
    <Placeholder page="setupAppearance">
      <AppearanceCard dense />
    </Placeholder>
  );
}
