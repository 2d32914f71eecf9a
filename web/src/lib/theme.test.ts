import { describe, expect, it } from 'vitest';
import {
  appearanceStyle,
  buildThemeTokens,
  DARK_MODE,
  lightnessOf,
  normalizeStoredTheme,
  shadeColor,
  themeChoices,
  themeForStorage,
  themeFromManifest,
  themeKeyOf,
  type CustomTheme,
  type ThemeManifest,
} from './theme';

const AERO_COLOURS = {
  accent: '#3fc6f0',
  primary: '#1f8fd6',
  background: '#c3d3dc',
  surface: '#e6edf1',
  text: '#0d3040',
  secondary: '#d5e2e8',
  heading: '#08222e',
  mutedForeground: '#4a6675',
  border: '#9db8c4',
};

const aeroManifest: ThemeManifest = { id: 'frutiger-aero', name: 'Frutiger Aero', colors: { ...AERO_COLOURS, accent: '#40c0f0' }, radius: 12 };

const notLoaded = { loaded: false, manifests: new Map<string, ThemeManifest>() };

const loadedEmpty = { loaded: true, manifests: new Map<string, ThemeManifest>() };

const loadedAero = { loaded: true, manifests: new Map([['frutiger-aero', aeroManifest]]) };

/** The declarations as a name -> value map. */
const tokens = (theme: CustomTheme, glass: number) =>
  Object.fromEntries(
    buildThemeTokens(theme, glass)
      .split('\n')
      .map((l) => /^(--[a-z-]+): (.*);$/.exec(l)!.slice(1, 3)),
  );

describe('colour rules', () => {
  it.each([
    ['#ffffff', 1],
    ['  000000 ', 0],
    ['#c3d3dc', (0.2126 * 0xc3 + 0.7152 * 0xd3 + 0.0722 * 0xdc) / 255],
    ['#fff', 0.5],
    ['red', 0.5],
    ['', 0.5],
  ])('lightnessOf(%j) = %f', (c, l) => expect(lightnessOf(c)).toBeCloseTo(l, 6));

  it.each([
    ['#111111', -12, '#0f0f0f'],
    ['#0A0A0A', -18, '#080808'],
    ['#808080', 50, '#c0c0c0'],
    ['#f0f0f0', 20, '#ffffff'],
    ['#101010', -150, '#000000'],
    ['rgb(1,2,3)', 10, 'rgb(1,2,3)'],
  ])('shadeColor(%s, %d) = %s', (c, p, out) => expect(shadeColor(c, p)).toBe(out));
});

describe('stored themes', () => {
  it.each([
    ['no theme', null, 'dark-mode'],
    ['an installed id', { ...DARK_MODE, themeId: 'ocean' }, 'ocean'],
    ['an installed id in snake_case', { background: '#0a0a0a', theme_id: 'ocean' }, 'ocean'],
    ['Dark Mode colours', { ...DARK_MODE }, 'dark-mode'],
    ['the light set', { ...AERO_COLOURS }, 'frutiger-aero'],
    ['any light background', { ...DARK_MODE, background: '#eeeeee' }, 'frutiger-aero'],
    ['other dark colours', { ...DARK_MODE, accent: '#123456' }, 'dark-mode'],
  ])('themeKeyOf: %s', (_, stored, key) => expect(themeKeyOf(stored)).toBe(key));

  it('normalizeStoredTheme keeps the stored font and radius and always the stored scale', () => {
    expect(normalizeStoredTheme(null, notLoaded)).toEqual(DARK_MODE);
    expect(normalizeStoredTheme({ ...DARK_MODE, radius: 4, fontScale: 110, fontFamily: null }, notLoaded)).toEqual({ ...DARK_MODE, radius: 4, fontScale: 110 });
    expect(normalizeStoredTheme({ ...DARK_MODE, fontScale: 120 }, loadedEmpty).fontScale).toBe(120);
  });

  it('a recognised installed theme waits for the list, then takes the manifest or falls back to Dark Mode', () => {
    const stored = { ...AERO_COLOURS, radius: 2, fontScale: 90 };
    expect(normalizeStoredTheme(stored, notLoaded)).toEqual({ ...stored, themeId: 'frutiger-aero' });
    expect(normalizeStoredTheme(stored, loadedAero)).toEqual({ ...themeFromManifest(aeroManifest), radius: 2, fontScale: 90 });
    expect(normalizeStoredTheme({ ...stored, themeId: 'frutiger-aero' }, loadedEmpty)).toEqual(DARK_MODE);
  });

  it('themeFromManifest fills what the manifest leaves out', () => {
    expect(themeFromManifest({ id: 'x', name: 'X', colors: { accent: '#112233' } })).toEqual({
      accent: '#112233',
      primary: '#112233',
      background: '#0a0a0a',
      surface: '#111111',
      text: '#e6e6e6',
      secondary: null,
      heading: null,
      mutedForeground: null,
      border: null,
      radius: 8,
      fontFamily: DARK_MODE.fontFamily,
      fontScale: null,
      themeId: 'x',
    });
    expect(themeFromManifest({ id: 'y', name: 'Y' }).primary).toBe(DARK_MODE.primary);
  });

  it('is sent with camelCase keys only, in field order', () => {
    const sent = themeForStorage({ font_family: 'A', fontScale: 100, accent: '#000000', muted_foreground: '#111111', mutedForeground: '#222222' });
    expect(sent).toEqual({ accent: '#000000', mutedForeground: '#222222', fontFamily: 'A', fontScale: 100 });
    expect(Object.keys(sent!)).toEqual(['accent', 'mutedForeground', 'fontFamily', 'fontScale']);
    expect(themeForStorage(null)).toBeNull();
  });

  it('offers Dark Mode, then installed themes with a manifest, in list order', () => {
    const choices = themeChoices([
      { folder: 'broken', error: 'unreadable' },
      { folder: 'aero', manifest: aeroManifest, css: 'x' },
    ]);
    expect(choices.map((c) => [c.key, c.builtin])).toEqual([
      ['dark-mode', true],
      ['frutiger-aero', false],
    ]);
    expect(choices[1].swatches).toEqual(['#1f8fd6', '#40c0f0', '#e6edf1', '#c3d3dc', '#0d3040']);
  });
});

describe('theme tokens', () => {
  it('Dark Mode without glass: opaque surfaces, flat brand fill, no glow, no light status colours', () => {
    const t = tokens(DARK_MODE, 0);
    expect(buildThemeTokens(DARK_MODE, 0).split('\n').slice(0, 3)).toEqual(['--accent: #262626;', '--accent-foreground: #ffffff;', '--primary: #ffffff;']);
    expect(t).toMatchObject({
      '--primary-foreground': '#0c0c12',
      '--card': '#111111',
      '--popover': '#111111',
      '--secondary': '#1a1a1a',
      '--muted': '#111111',
      '--input': '#262626',
      '--panel-fixed': '#080808',
      '--aurora-bg': 'none',
      '--gradient-brand': 'linear-gradient(#ffffff, #ffffff)',
      '--radius': '8px',
      '--muted-foreground': '#8c8c8c',
      '--heading': '#ffffff',
    });
    expect(t['--success']).toBeUndefined();
  });

  it.each([
    ['Dark Mode, whose primary is white', DARK_MODE, '%230c0c12'],
    ['a theme with a dark primary', { ...DARK_MODE, primary: '#1a3a6a', accent: '#1a3a6a' }, '%23ffffff'],
  ])("%s: a ticked box's mark is drawn in the primary foreground, not always white", (_, theme, stroke) => {
    const t = tokens(theme, 0);
    for (const key of ['--checkbox-tick', '--checkbox-dash']) {
      expect(t[key]).toContain(`stroke='${stroke}'`);
      expect(t[key]).toMatch(/^url\("data:image\/svg\+xml,.*"\)$/);
    }
  });

  it('glass 80 makes cards 72%, popovers 70%, inputs 68%, secondary and muted 64% opaque', () => {
    const t = tokens(DARK_MODE, 80);
    expect([t['--card'], t['--popover'], t['--input'], t['--secondary'], t['--muted']]).toEqual([
      'color-mix(in srgb, #111111 72%, transparent)',
      'color-mix(in srgb, #111111 70%, transparent)',
      'color-mix(in srgb, #262626 68%, transparent)',
      'color-mix(in srgb, #1a1a1a 64%, transparent)',
      'color-mix(in srgb, #111111 64%, transparent)',
    ]);
  });

  it('a light theme gets the glow, a gradient brand fill and the light status colours', () => {
    const t = tokens({ ...AERO_COLOURS, border: null, secondary: null, radius: null, fontFamily: null }, 0);
    expect(t['--gradient-brand']).toBe('linear-gradient(120deg, #1f8fd6 0%, #3fc6f0 100%)');
    expect(t['--aurora-bg']).toContain('radial-gradient(60% 45% at 30% -5%, color-mix(in srgb, #1f8fd6 20%, transparent), transparent 70%)');
    expect(t).toMatchObject({ '--success': '#177d5a', '--warning-button': '#a3791f', '--info-foreground': '#ffffff', '--panel-fixed': '#c3d3dc' });
    expect(t['--border']).toBe(shadeColor('#e6edf1', -12));
    expect(t['--secondary']).toBe('#e6edf1');
    expect(t['--radius']).toBeUndefined();
    expect(t['--font-sans']).toBeUndefined();
    expect(t['--accent-foreground']).toBe('#0c0c12');
  });

  it('the style element text: tokens on the root, headings, and a transparent body only under glass', () => {
    expect(appearanceStyle(DARK_MODE, 0)).toMatch(
      /^:root\{\n--accent: #262626;[\s\S]*\n\}\nh1,h2,h3,h4,h5,h6\{color:var\(--heading\)\}\nbody \{ background-image: var\(--aurora-bg\)/,
    );
    expect(appearanceStyle(DARK_MODE, 0)).not.toContain('transparent !important');
    expect(appearanceStyle(DARK_MODE, 40)).toContain('\nbody { background: transparent !important; }\n');
  });
});
