import { describe, expect, it } from 'vitest';
import { readHidden, readOrder } from './sidebar';

describe('query keys and stored state', () => {
  it.each([
    [null, ['library', 'content', 'collectionsLibrary', 'installs', 'resources', 'logs', 'plugins', 'settings']],
    ['nope', ['library', 'content', 'collectionsLibrary', 'installs', 'resources', 'logs', 'plugins', 'settings']],
    ['["recommendations",3]', ['library', 'content', 'collectionsLibrary', 'installs', 'resources', 'logs', 'plugins', 'settings']],
    ['["settings","recommendations",3,"library"]', ['content', 'collectionsLibrary', 'installs', 'resources', 'logs', 'plugins', 'settings', 'library']],
    ['["plugins","library"]', ['plugins', 'library', 'content', 'collectionsLibrary', 'installs', 'resources', 'logs', 'settings']],
  ])('sidebar order from %s', (raw, order) => expect(readOrder(raw)).toEqual(order));

  it('un-hides installs and resources once when migrating the hidden list', () => {
    const store = new Map<string, string>([['orvandel-sidebar-hidden', '["installs","logs","resources","bogus"]']]);
    const s = { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v) };
    expect([...readHidden(s)]).toEqual(['logs']);
    expect(store.get('orvandel-sidebar-hidden-v2')).toBe('1');
    store.set('orvandel-sidebar-hidden', '["installs"]');
    expect([...readHidden(s)]).toEqual(['installs']);
    expect([...readHidden({ getItem: () => null, setItem: () => {} })]).toEqual(['logs']);
  });
});
