// A page loaded on first use or by the idle preloader.
export { SettingsInfo as default } from '../settings/Info';
