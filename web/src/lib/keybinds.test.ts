import { describe, expect, it } from 'vitest';
import { findShortcut } from './keybinds';

describe('start-up information and shortcuts', () => {
  it('opens the palette with Ctrl+K, Cmd+K on macOS, or a stored binding', () => {
    const press = (key: string, mods: Partial<KeyboardEvent> = {}) => ({ key, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...mods });
    expect(findShortcut(press('K', { ctrlKey: true }), {}, 'WindowsNT')).toBe('openCommandPalette');
    expect(findShortcut(press('k', { ctrlKey: true }), {}, 'Darwin')).toBeNull();
    expect(findShortcut(press('k', { metaKey: true }), {}, 'Darwin')).toBe('openCommandPalette');
    expect(findShortcut(press('k', { ctrlKey: true }), { openCommandPalette: null }, 'WindowsNT')).toBeNull();
    const bind = { ctrl: false, shift: false, alt: true, meta: false, key: 'l' };
    expect(findShortcut(press('l', { altKey: true }), { switchLogs: bind, openSettings: bind }, 'Linux')).toBe('openSettings');
  });
});
