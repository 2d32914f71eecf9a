// A page loaded on first use or by the idle preloader.
export { SettingsKeybinds as default } from '../settings/Keybinds';
