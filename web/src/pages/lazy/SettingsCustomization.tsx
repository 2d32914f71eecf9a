// A page loaded on first use or by the idle preloader.
export { SettingsCustomization as default } from '../settings/Customization';
