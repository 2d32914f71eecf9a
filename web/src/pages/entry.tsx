// Pages in the entry code: the ones used most.
import { Placeholder } from './Placeholder';
import { AppearanceCard } from '../ui/appearanceControls';

export { ProjectsPage } from './projects/ProjectsPage';
export const CatalogPage = () => <Placeholder page="catalog" />;
export const SettingsStorage = () => <Placeholder page="settingsStorage" />;
export const SettingsPerformance = () => <Placeholder page="settingsPerformance" />;
export const SettingsManagement = () => <Placeholder page="settingsManagement" />;
export const SettingsKeybinds = () => <Placeholder page="settingsKeybinds" />;
export const SettingsInfo = () => <Placeholder page="settingsInfo" />;
export const SettingsExperimental = () => <Placeholder page="settingsExperimental" />;
export const SettingsCustomization = () => (
  <Placeholder page="settingsCustomization">
    <AppearanceCard />
  </Placeholder>
);
