import { afterEach, describe, expect, it, vi } from 'vitest';
import { KEYBINDS_KEY } from '../lib/persisted';
import { forgetKeybinds, readStoredKeybinds, writeKeybinds } from './shortcuts';

describe('the stored shortcuts', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    forgetKeybinds();
  });

  it('a write replaces the stored object and the overrides in force together', () => {
    const store = new Map<string, string>([[KEYBINDS_KEY, JSON.stringify({ switchLogs: null })]]);
    vi.stubGlobal('localStorage', { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v) });
    expect(readStoredKeybinds()).toEqual({ switchLogs: null });
    const next = { openSettings: { ctrl: true, shift: true, alt: false, meta: false, key: 'l' } };
    writeKeybinds(next);
    expect(readStoredKeybinds()).toEqual(next);
    expect(JSON.parse(store.get(KEYBINDS_KEY)!)).toEqual(next);
  });
});
