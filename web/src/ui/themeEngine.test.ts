import { afterEach, describe, expect, it, vi } from 'vitest';

/** A document root with the given attributes, on a window at `path`. */
function stubPage(path: string, attributes: Record<string, string>) {
  const root = {
    getAttribute: (name: string) => attributes[name] ?? null,
    hasAttribute: (name: string) => name in attributes,
  };
  vi.stubGlobal('document', { documentElement: root });
  vi.stubGlobal('window', { location: { pathname: path } });
}

describe('the glass level in effect', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each<[string, string, Record<string, string>, number]>([
    ['a page with glass', '/settings/info', { 'data-glass': '80' }, 80],
    ['no glass', '/settings/info', {}, 0],
    ['a level of 0', '/settings/info', { 'data-glass': '0' }, 0],
    ['a level that is not a number', '/settings/info', { 'data-glass': 'x' }, 0],
    ['reduced effects', '/settings/info', { 'data-glass': '80', 'reduce-effects': '' }, 0],
    ['the package overlay', '/package-overlay', { 'data-glass': '80' }, 0],
    ['a page below the package overlay', '/package-overlay/com.example', { 'data-glass': '80' }, 0],
    ['a path holding the overlay further in', '/settings/package-overlay', { 'data-glass': '80' }, 80],
  ])('%s', async (_, path, attributes, want) => {
    stubPage(path, attributes);
    const { effectiveGlass } = await import('./themeEngine');
    expect(effectiveGlass()).toBe(want);
  });
});
