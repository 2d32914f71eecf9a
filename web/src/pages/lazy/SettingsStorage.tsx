// A page loaded on first use or by the idle preloader.
export { SettingsStorage as default } from '../settings/Storage';
