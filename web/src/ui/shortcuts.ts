import { KEYBINDS_KEY } from '../lib/persisted';
import { readKeybinds, type Keybind } from '../lib/keybinds';
export { findShortcut, type ShortcutId } from '../lib/keybinds';

let cached: Record<string, Keybind | null> | null = null;
/** The stored bindings, read once per page. */
export const readStoredKeybinds = () => (cached ??= readKeybinds(localStorage.getItem(KEYBINDS_KEY)));
export function forgetKeybinds() {
  cached = null;
}
