import { KEYBINDS_KEY } from '../lib/persisted';
import { readKeybinds, type Keybind } from '../lib/keybinds';
export { findShortcut, type ShortcutId } from '../lib/keybinds';

let cached: Record<string, Keybind | null> | null = null;
/** The stored bindings, read once per page. */
export const readStoredKeybinds = () => (cached ??= readKeybinds(localStorage.getItem(KEYBINDS_KEY)));
/** Stores the overrides and makes them the ones in force at once. */
export function writeKeybinds(next: Record<string, Keybind | null>) {
  localStorage.setItem(KEYBINDS_KEY, JSON.stringify(next));
  cached = next;
}
export function forgetKeybinds() {
  cached = null;
}
