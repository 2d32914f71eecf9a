// Theme records and the rules that turn a theme into the interface's tokens.
// Pure: the engine that applies them to the document is ui/themeEngine.ts.

/** The stored theme. Colours are "#rrggbb" texts as a rule, but any CSS colour is carried through. */
export interface CustomTheme {
  accent: string;
  primary: string;
  background: string;
  surface: string;
  text: string;
  secondary?: string | null;
  heading?: string | null;
  mutedForeground?: string | null;
  border?: string | null;
  radius?: number | null;
  fontFamily?: string | null;
  fontScale?: number | null;
  themeId?: string | null;
}

/** The field order of a stored theme. */
export const THEME_FIELDS = [
  'accent',
  'primary',
  'background',
  'surface',
  'text',
  'secondary',
  'heading',
  'mutedForeground',
  'border',
  'radius',
  'fontFamily',
  'fontScale',
  'themeId',
] as const satisfies ReadonlyArray<keyof CustomTheme>;

const COLOUR_FIELDS = ['accent', 'primary', 'background', 'surface', 'text', 'secondary', 'heading', 'mutedForeground', 'border'] as const;

export interface ThemeManifest {
  id: string;
  name: string;
  version?: string;
  author?: string;
  description?: string;
  colors?: Partial<Record<(typeof COLOUR_FIELDS)[number], string>>;
  radius?: number;
  fontFamily?: string;
  style?: string;
}

/** One element of the `themes_list` answer. */
export interface InstalledThemeEntry {
  folder: string;
  manifest?: ThemeManifest | null;
  css?: string | null;
  error?: string | null;
}

export const DARK_MODE_KEY = 'dark-mode';
export const FRUTIGER_AERO_KEY = 'frutiger-aero';

export const DARK_MODE: CustomTheme = {
  accent: '#262626',
  primary: '#ffffff',
  background: '#0a0a0a',
  surface: '#111111',
  text: '#e6e6e6',
  secondary: '#1a1a1a',
  heading: '#ffffff',
  mutedForeground: '#8c8c8c',
  border: '#262626',
  radius: 8,
  fontFamily: 'Inter, Segoe UI, system-ui, sans-serif',
  fontScale: null,
  themeId: null,
};

/** The light colour set that a stored theme is recognised by as the installed theme `frutiger-aero`. */
const FRUTIGER_AERO_COLOURS: Record<(typeof COLOUR_FIELDS)[number], string> = {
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

const HEX = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i;

function channels(colour: string): [number, number, number] | null {
  const m = HEX.exec(colour.trim());
  return m ? [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)] : null;
}

/** Relative lightness 0..1 of "#rrggbb"; 0.5 for any other text. */
export function lightnessOf(colour: string): number {
  const c = typeof colour === 'string' ? channels(colour) : null;
  if (!c) return 0.5;
  return (0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]) / 255;
}

/** "#rrggbb" with every channel scaled by 1 + percent/100; other texts unchanged. */
export function shadeColor(colour: string, percent: number): string {
  const c = channels(colour);
  if (!c) return colour;
  const hex = (v: number) =>
    Math.min(255, Math.max(0, Math.round(v * (1 + percent / 100))))
      .toString(16)
      .padStart(2, '0');
  return `#${hex(c[0])}${hex(c[1])}${hex(c[2])}`;
}

const SNAKE: ReadonlyArray<[string, keyof CustomTheme]> = [
  ['muted_foreground', 'mutedForeground'],
  ['font_family', 'fontFamily'],
  ['font_scale', 'fontScale'],
  ['theme_id', 'themeId'],
];

/** A stored record with its snake_case names read as the camelCase ones (the camelCase one wins); null for no record. */
export function readStoredTheme(raw: unknown): CustomTheme | null {
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return null;
  const out: Record<string, unknown> = { ...(raw as Record<string, unknown>) };
  for (const [snake, camel] of SNAKE) {
    if (!(snake in out)) continue;
    if (!(camel in out)) out[camel] = out[snake];
    delete out[snake];
  }
  return out as unknown as CustomTheme;
}

export function themeFromManifest(m: ThemeManifest): CustomTheme {
  const c = m.colors ?? {};
  return {
    accent: c.accent ?? DARK_MODE.accent,
    primary: c.primary ?? c.accent ?? DARK_MODE.primary,
    background: c.background ?? DARK_MODE.background,
    surface: c.surface ?? DARK_MODE.surface,
    text: c.text ?? DARK_MODE.text,
    secondary: c.secondary ?? null,
    heading: c.heading ?? null,
    mutedForeground: c.mutedForeground ?? null,
    border: c.border ?? null,
    radius: m.radius ?? 8,
    fontFamily: m.fontFamily ?? DARK_MODE.fontFamily,
    fontScale: null,
    themeId: m.id,
  };
}

const sameColours = (t: CustomTheme, set: Partial<Record<(typeof COLOUR_FIELDS)[number], string | null>>) =>
  COLOUR_FIELDS.every((f) => (t[f] ?? null) === (set[f] ?? null));

/** The theme choice a stored theme stands for. */
export function themeKeyOf(stored: unknown): string {
  const t = readStoredTheme(stored);
  if (!t) return DARK_MODE_KEY;
  if (t.themeId) return t.themeId;
  if (sameColours(t, DARK_MODE)) return DARK_MODE_KEY;
  if (sameColours(t, FRUTIGER_AERO_COLOURS) || lightnessOf(t.background) > 0.45) return FRUTIGER_AERO_KEY;
  return DARK_MODE_KEY;
}

/** What the engine knows of the installed themes. */
export interface InstalledState {
  loaded: boolean;
  manifests: ReadonlyMap<string, ThemeManifest>;
}

/** The theme to apply for a stored one: a built-in or installed theme with the stored font and radius overrides. */
export function normalizeStoredTheme(stored: unknown, installed: InstalledState): CustomTheme {
  const t = readStoredTheme(stored);
  if (!t) return { ...DARK_MODE };
  const key = themeKeyOf(t);
  const withOverrides = (base: CustomTheme): CustomTheme => ({
    ...base,
    radius: t.radius ?? base.radius,
    fontFamily: t.fontFamily ?? base.fontFamily,
    fontScale: t.fontScale ?? null,
  });
  if (key === DARK_MODE_KEY) return withOverrides(DARK_MODE);
  const manifest = installed.manifests.get(key);
  if (manifest) return withOverrides(themeFromManifest(manifest));
  if (installed.loaded) return { ...DARK_MODE };
  return { ...t, themeId: key };
}

/** The theme as the native side stores it: camelCase keys, in field order. */
export function themeForStorage(raw: unknown): CustomTheme | null {
  const t = readStoredTheme(raw);
  if (!t) return null;
  const out: Record<string, unknown> = {};
  for (const f of THEME_FIELDS) if (f in t) out[f] = t[f];
  return out as unknown as CustomTheme;
}

export const isDarkModeColours = (t: CustomTheme) =>
  String(t.background).toLowerCase() === DARK_MODE.background && String(t.accent).toLowerCase() === DARK_MODE.accent;

const mix = (c: string, p: number) => `color-mix(in srgb, ${c} ${p}%, transparent)`;
const onColour = (c: string) => (lightnessOf(c) < 0.45 ? '#ffffff' : '#0c0c12');

/** The tick and the dash of a check box drawn in `colour` (a plain hex colour), as CSS images. */
export function checkMarks(colour: string): { tick: string; dash: string } {
  const stroke = encodeURIComponent(colour);
  const svg = (path: string) =>
    `url("data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 16' fill='none' stroke='${stroke}' stroke-width='2.2' stroke-linecap='round' stroke-linejoin='round'%3E%3Cpath d='${path}'/%3E%3C/svg%3E")`;
  return { tick: svg('m4 8.5 2.5 2.5L12 5.5'), dash: svg('M4.5 8h7') };
}

/** The token declarations of a theme at a window glass level (0 when glass is off), one per line. */
export function buildThemeTokens(theme: CustomTheme, glass: number): string {
  const { accent, primary, background, surface, text } = theme;
  const P = theme.primary || accent;
  const S = theme.secondary || surface;
  const H = theme.heading || text;
  const B = theme.border || shadeColor(surface, -12);
  const o = Math.round(96 - (glass * 30) / 100);
  const s = o - 8;
  const dark = lightnessOf(background) < 0.45;
  const glassy = glass > 0;
  const d: Array<[string, string]> = [
    ['--accent', accent],
    ['--accent-foreground', onColour(accent)],
    ['--primary', P],
    ['--ring', accent],
    ['--primary-foreground', onColour(P)],
    // A ticked box is filled with the primary colour: its mark is drawn in the colour that reads on it.
    ['--checkbox-tick', checkMarks(onColour(P)).tick],
    ['--checkbox-dash', checkMarks(onColour(P)).dash],
    ['--background', background],
    ['--background-start', surface],
    ['--background-end', background],
    ['--panel-fixed', dark ? shadeColor(background, -18) : background],
    ['--card', glassy ? mix(surface, o) : surface],
    ['--card-foreground', text],
    ['--popover', glassy ? mix(surface, o - 2) : surface],
    ['--popover-foreground', text],
    ['--secondary', glassy ? mix(S, s) : S],
    ['--secondary-foreground', text],
    ['--muted', glassy ? mix(surface, s) : surface],
    ['--heading', H],
    ['--border', B],
    ['--input', glassy ? mix(B, o - 4) : B],
    ['--foreground', text],
    [
      '--aurora-bg',
      dark
        ? 'none'
        : [
            `radial-gradient(60% 45% at 30% -5%, ${mix(primary, 20)}, transparent 70%)`,
            `radial-gradient(55% 40% at 75% 5%, ${mix(accent, 16)}, transparent 70%)`,
            `radial-gradient(45% 35% at 55% 0%, ${mix(surface, 50)}, transparent 70%)`,
          ].join(', '),
    ],
    ['--gradient-brand', dark ? `linear-gradient(${P}, ${P})` : `linear-gradient(120deg, ${primary} 0%, ${accent} 100%)`],
    ['--window-border-start', accent],
    ['--window-border-end', primary],
    ['--titlebar-start', accent],
    ['--titlebar-end', primary],
    ['--theme-primary', P],
    ['--theme-accent', accent],
    ['--theme-surface', surface],
    ['--theme-background', background],
    ['--theme-text', text],
  ];
  if (theme.mutedForeground) d.push(['--muted-foreground', theme.mutedForeground]);
  if (theme.radius !== null && theme.radius !== undefined) d.push(['--radius', `${theme.radius}px`]);
  if (theme.fontFamily) d.push(['--font-sans', theme.fontFamily]);
  if (lightnessOf(background) > 0.45) {
    d.push(['--info', '#1f7f8a'], ['--success', '#177d5a'], ['--warning', '#a3791f']);
    d.push(['--info-button', '#1f7f8a'], ['--success-button', '#177d5a'], ['--warning-button', '#a3791f']);
    for (const k of ['info', 'success', 'warning', 'info-button', 'success-button', 'warning-button']) d.push([`--${k}-foreground`, '#ffffff']);
  }
  return d.map(([k, v]) => `${k}: ${v};`).join('\n');
}

/** The text of the interface's appearance style element for a theme at a glass level. */
export function appearanceStyle(theme: CustomTheme, glass: number): string {
  let css = `:root{\n${buildThemeTokens(theme, glass)}\n}\nh1,h2,h3,h4,h5,h6{color:var(--heading)}`;
  if (glass > 0) css += '\nbody { background: transparent !important; }';
  css +=
    '\nbody { background-image: var(--aurora-bg), linear-gradient(to bottom, transparent, var(--background-end)); background-color: var(--background-start); }';
  return css;
}

/** One entry of the theme picker. */
export interface ThemeChoice {
  key: string;
  name: string;
  description: string;
  theme: CustomTheme;
  swatches: [string, string, string, string, string];
  builtin: boolean;
  author?: string;
  version?: string;
}

export const DARK_MODE_CHOICE: ThemeChoice = {
  key: DARK_MODE_KEY,
  name: 'Dark Mode',
  description: 'Near-black with soft greys, a white main button and a quiet backdrop of stars and mountains.',
  theme: DARK_MODE,
  swatches: [DARK_MODE.primary, '#8c8c8c', DARK_MODE.surface, DARK_MODE.background, DARK_MODE.text],
  builtin: true,
};

/** Dark Mode, then one choice per installed entry with a manifest, in list order. */
export function themeChoices(entries: readonly InstalledThemeEntry[]): ThemeChoice[] {
  const out = [DARK_MODE_CHOICE];
  for (const e of entries) {
    const m = e.manifest;
    if (!m) continue;
    const theme = themeFromManifest(m);
    out.push({
      key: m.id,
      name: m.name,
      description: m.description ?? '',
      theme,
      swatches: [theme.primary, theme.accent, theme.surface, theme.background, theme.text],
      builtin: false,
      author: m.author,
      version: m.version,
    });
  }
  return out;
}
