// A page loaded on first use or by the idle preloader.
export { SettingsManagement as default } from '../settings/Management';
