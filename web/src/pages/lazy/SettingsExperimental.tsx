// A page loaded on first use or by the idle preloader.
export { SettingsExperimental as default } from '../settings/Experimental';
