import { useEffect, type RefObject } from 'react';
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

/** A page's find shortcut: F3, or Ctrl+F (Cmd+F on macOS), calls `focus` while the page under `root` is shown. */
export function useFindShortcut(root: RefObject<HTMLElement | null>, focus: () => void) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const mod = navigator.userAgent.includes('Mac') ? e.metaKey : e.ctrlKey;
      if (!(e.key === 'F3' || (mod && e.key.toLowerCase() === 'f'))) return;
      const el = root.current;
      // A kept page or tab that is not shown is inert.
      if (!el || el.closest('[inert]') || el.offsetParent === null) return;
      e.preventDefault();
      focus();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [root, focus]);
}
