import { describe, expect, it } from 'vitest';
import { findShortcut, formatKeybind, recordKey, withoutOverride } from './keybinds';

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

const press = (key: string, mods: { ctrl?: boolean; shift?: boolean; alt?: boolean; meta?: boolean } = {}) => ({
  key,
  ctrlKey: !!mods.ctrl,
  shiftKey: !!mods.shift,
  altKey: !!mods.alt,
  metaKey: !!mods.meta,
});
const bind = (key: string, mods: { ctrl?: boolean; shift?: boolean; alt?: boolean; meta?: boolean } = {}) => ({
  key,
  ctrl: !!mods.ctrl,
  shift: !!mods.shift,
  alt: !!mods.alt,
  meta: !!mods.meta,
});

describe('matching a press against the stored shortcuts', () => {
  it.each([
    ['a stored F5', { switchCollections: bind('F5') }, press('F5'), 'switchCollections'],
    ['a stored ArrowUp', { switchLogs: bind('ArrowUp', { alt: true }) }, press('ArrowUp', { alt: true }), 'switchLogs'],
    ['"k" against "K" with Shift', { openSettings: bind('k', { ctrl: true, shift: true }) }, press('K', { ctrl: true, shift: true }), 'openSettings'],
    ['a key name in another case', { switchCollections: bind('F5') }, press('f5'), null],
    ['F5 with a modifier not in the binding', { switchCollections: bind('F5') }, press('F5', { ctrl: true }), null],
  ])('%s', (_, stored, e, want) => {
    expect(findShortcut(e, stored, 'Linux')).toBe(want);
  });
});

describe('recording a shortcut', () => {
  const needs = (shown: string, meta = 'Super') =>
    `${shown} needs a modifier (Ctrl/Alt/${meta}) held -- otherwise it'd hijack that key while typing anywhere in the app.`;
  it.each([
    ['k alone', 'openSettings', press('k'), 'Linux', { kind: 'warn', message: needs('K') }],
    ['k alone on Windows', 'openSettings', press('k'), 'WindowsNT', { kind: 'warn', message: needs('K', 'Win') }],
    ['k alone on macOS', 'openSettings', press('k'), 'Darwin', { kind: 'warn', message: needs('K', 'Cmd') }],
    ['Shift+A', 'openSettings', press('A', { shift: true }), 'Linux', { kind: 'warn', message: needs('Shift+A') }],
    ['F5', 'switchCollections', press('F5'), 'Linux', { kind: 'store', binding: bind('F5') }],
    ['F13', 'switchCollections', press('F13'), 'Linux', { kind: 'warn', message: needs('F13') }],
    ['Alt+Shift+A', 'openSettings', press('A', { alt: true, shift: true }), 'Linux', { kind: 'store', binding: bind('a', { alt: true, shift: true }) }],
    [
      'Ctrl+K for "Open Settings"',
      'openSettings',
      press('k', { ctrl: true }),
      'Linux',
      { kind: 'warn', message: 'Ctrl+K is already used by "Open Command Palette". Pick a different combo, or change that one first.' },
    ],
    ['Ctrl+K for the palette itself', 'openCommandPalette', press('k', { ctrl: true }), 'Linux', { kind: 'store', binding: bind('k', { ctrl: true }) }],
    ['Escape', 'openSettings', press('Escape'), 'Linux', { kind: 'cancel' }],
    ['Ctrl+Escape', 'openSettings', press('Escape', { ctrl: true }), 'Linux', { kind: 'cancel' }],
    ['Tab', 'openSettings', press('Tab'), 'Linux', { kind: 'pass' }],
    ['Shift alone', 'openSettings', press('Shift', { shift: true }), 'Linux', { kind: 'ignore' }],
    ['Control alone', 'openSettings', press('Control', { ctrl: true }), 'Linux', { kind: 'ignore' }],
  ] as const)('%s', (_, id, e, osType, want) => {
    expect(recordKey(id, e, {}, osType)).toEqual(want);
  });

  it('checks conflicts against the effective combinations of the others', () => {
    const ctrlL = press('l', { ctrl: true, shift: true });
    expect(recordKey('openSettings', ctrlL, { switchLogs: bind('l', { ctrl: true, shift: true }) }, 'Linux')).toMatchObject({
      message: expect.stringContaining('"Switch to Logs"'),
    });
    expect(recordKey('openSettings', press('k', { ctrl: true }), { openCommandPalette: null }, 'Linux')).toMatchObject({ kind: 'store' });
    expect(withoutOverride({ openSettings: bind('l', { ctrl: true }), switchLogs: null }, 'openSettings')).toEqual({ switchLogs: null });
  });
});

describe('showing a combination', () => {
  it.each([
    [null, 'Linux', 'Not set'],
    [bind(' ', { ctrl: true }), 'Linux', 'Ctrl+Space'],
    [bind('ArrowUp', { alt: true }), 'Linux', 'Alt+↑'],
    [bind('ArrowDown', { alt: true }), 'Linux', 'Alt+↓'],
    [bind('ArrowLeft', { alt: true }), 'Linux', 'Alt+←'],
    [bind('ArrowRight', { alt: true }), 'Linux', 'Alt+→'],
    [bind('a', { ctrl: true, meta: true, alt: true, shift: true }), 'Linux', 'Ctrl+Super+Alt+Shift+A'],
    [bind('a', { meta: true }), 'WindowsNT', 'Win+A'],
    [bind('a', { meta: true, alt: true }), 'Darwin', '⌘+⌥+A'],
    [bind('F5'), 'Linux', 'F5'],
    [bind('PageDown', { ctrl: true }), 'Linux', 'Ctrl+PageDown'],
  ])('%j on %s as %s', (b, osType, want) => {
    expect(formatKeybind(b, osType)).toBe(want);
  });
});
