// A page loaded on first use or by the idle preloader.
export { SettingsPerformance as default } from '../settings/Performance';
