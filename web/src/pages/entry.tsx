// Pages in the entry code: the ones used most.
import { openGroupProject } from '../ui/collections/entries';
import { registerAddToGroup } from './projects/actions';

// A project row's Group action opens the group item dialog.
registerAddToGroup(openGroupProject);

export { ProjectsPage } from './projects/ProjectsPage';
export { CatalogPage } from './catalog/CatalogPage';
export { SettingsStorage } from './settings/Storage';
export { SettingsPerformance } from './settings/Performance';
export { SettingsManagement } from './settings/Management';
export { SettingsKeybinds } from './settings/Keybinds';
export { SettingsInfo } from './settings/Info';
export { SettingsExperimental } from './settings/Experimental';
export { SettingsCustomization } from './settings/Customization';
