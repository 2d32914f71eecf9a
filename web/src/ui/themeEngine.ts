// The theme engine: applies a theme to the document (tokens, the installed
// theme's own style file, font scale, root classes), keeps the installed
// themes, and runs the window glass backdrop.
import { commands, listen } from '../bridge/invoke';
import {
  appearanceStyle,
  isDarkModeColours,
  lightnessOf,
  normalizeStoredTheme,
  type CustomTheme,
  type InstalledThemeEntry,
  type ThemeManifest,
} from '../lib/theme';
import { createStore } from '../lib/store';
import { onWindowActivity, isWindowInactive } from './activity';

const APPEARANCE_ID = 'orvandel-appearance-style';
const FONT_SCALE_ID = 'orvandel-appearance-html';
const THEME_STYLE_ID = 'orvandel-theme-style';
const GLASS_STYLE_ID = 'orvandel-glass';
const GLASS_BACKDROP_ID = 'orvandel-glass-backdrop';
const GLASS_CAPTURE_MS = 1500;

interface EngineState {
  current: CustomTheme | null;
  applied: boolean;
  loaded: boolean;
  manifests: Map<string, ThemeManifest>;
  css: Map<string, string>;
  refresh: Promise<InstalledThemeEntry[]> | null;
}

const state: EngineState = {
  current: null,
  applied: false,
  loaded: false,
  manifests: new Map(),
  css: new Map(),
  refresh: null,
};

// The installed themes of the latest refresh.
const installed = createStore<InstalledThemeEntry[]>([]);

const root = () => document.documentElement;

function styleElement(id: string): HTMLStyleElement {
  let el = document.getElementById(id) as HTMLStyleElement | null;
  if (!el) {
    el = document.createElement('style');
    el.id = id;
    document.head.appendChild(el);
  }
  return el;
}
const removeElement = (id: string) => document.getElementById(id)?.remove();

/** The glass level in effect: the root's level unless effects are reduced or the page is an overlay. */
export function effectiveGlass(): number {
  const level = Number(root().getAttribute('data-glass'));
  if (!(level > 0) || root().hasAttribute('reduce-effects') || window.location.pathname.startsWith('/package-overlay')) return 0;
  return level;
}

/** The stored theme normalised against what the engine knows of the installed themes. */
export const normalizeTheme = (stored: unknown) => normalizeStoredTheme(stored, state);

export function currentTheme(): CustomTheme | null {
  return state.current;
}

export function applyTheme(theme: CustomTheme | null): void {
  state.current = theme;
  state.applied = true;
  const r = root();
  removeElement('orvandel-bootstrap-theme');
  r.style.removeProperty('background-color');
  r.style.removeProperty('color');
  r.classList.toggle('theme-dark-mode', !!theme && isDarkModeColours(theme));
  if (!theme) {
    r.style.removeProperty('color-scheme');
    removeElement(APPEARANCE_ID);
    removeElement(FONT_SCALE_ID);
    removeElement(THEME_STYLE_ID);
    r.style.removeProperty('font-size');
    return;
  }
  const el = styleElement(APPEARANCE_ID);
  const dark = lightnessOf(theme.background) <= 0.45;
  r.classList.toggle('dark', dark);
  r.style.setProperty('color-scheme', dark ? 'dark' : 'light');
  el.textContent = appearanceStyle(theme, effectiveGlass());
  const own = theme.themeId ? state.css.get(theme.themeId) : undefined;
  if (own !== undefined) {
    const s = styleElement(THEME_STYLE_ID);
    if (s.textContent !== own) s.textContent = own;
  } else {
    removeElement(THEME_STYLE_ID);
  }
  if (theme.fontScale !== null && theme.fontScale !== undefined) styleElement(FONT_SCALE_ID).textContent = `html{font-size:${theme.fontScale}%}`;
  else removeElement(FONT_SCALE_ID);
}

/** Reads the installed themes again; a theme applied before is applied again against the new list. */
export function refreshInstalledThemes(): Promise<InstalledThemeEntry[]> {
  const run = (async () => {
    let entries: InstalledThemeEntry[] = [];
    try {
      const answer = await commands.themesList<InstalledThemeEntry[] | null>();
      entries = Array.isArray(answer) ? answer : [];
    } catch (e) {
      console.error('could not list the installed themes', e);
    }
    state.loaded = true;
    state.manifests = new Map();
    state.css = new Map();
    for (const e of entries) {
      if (!e.manifest) continue;
      state.manifests.set(e.manifest.id, e.manifest);
      if (typeof e.css === 'string') state.css.set(e.manifest.id, e.css);
    }
    if (state.applied) applyTheme(state.current ? normalizeTheme(state.current) : null);
    installed.set(entries);
    return entries;
  })();
  state.refresh = run;
  return run;
}

/** The latest refresh, running or done; starts the first one. */
export function installedThemesReady(): Promise<InstalledThemeEntry[]> {
  return state.refresh ?? refreshInstalledThemes();
}

export function installedThemes(): InstalledThemeEntry[] {
  return installed.get();
}

/** Calls `listener` with every new installed list; the first subscriber starts the first refresh. */
export function subscribeInstalledThemes(listener: (entries: InstalledThemeEntry[]) => void): () => void {
  const stop = installed.subscribe(() => listener(installed.get()));
  void installedThemesReady();
  return stop;
}

export function setGlassLevel(level: unknown): void {
  if (typeof level === 'number' && level > 0) root().setAttribute('data-glass', String(level));
  else root().removeAttribute('data-glass');
}

// A theme on screen for a look before it is saved (the customization page's preview). The stored
// theme is read again on several events (a store, also one made a moment before, another window's
// store, a glass change); none of them takes the preview off the screen.
let preview: CustomTheme | null = null;

/** Shows `theme` as a preview until it is called with null (the preview ends; nothing is applied then). */
export function setThemePreview(theme: CustomTheme | null): void {
  preview = theme;
  if (theme) applyTheme(theme);
}

/** Applies a stored theme, unless a preview is on screen. */
export function applySavedTheme(theme: CustomTheme | null): void {
  applyTheme(preview ?? theme);
}

/** Reads the stored theme (with the installed list) and applies it; `stored` is an answer already asked for. */
export async function applyStoredTheme(stored?: Promise<unknown>): Promise<CustomTheme> {
  const [answer] = await Promise.all([stored ?? commands.environmentGetCustomTheme<unknown>(), installedThemesReady()]);
  const theme = normalizeTheme(answer);
  applySavedTheme(theme);
  return theme;
}

let asked: { glass: Promise<unknown>; stored: Promise<unknown> } | null = null;

/**
 * Asks for what the start-up steps of the theme read (the glass level, the
 * stored theme and the installed themes) before the interface has rendered,
 * so that `startTheme` finds the answers waiting.
 */
export function prefetchTheme(): void {
  if (asked) return;
  const early = <T>(p: Promise<T>) => {
    p.catch(() => {});
    return p;
  };
  asked = { glass: early(commands.environmentWindowGlass()), stored: early(commands.environmentGetCustomTheme()) };
  void installedThemesReady();
}

/** The start-up steps of the theme: glass level, then the stored theme. Failures keep the style sheet's look. */
export async function startTheme(): Promise<void> {
  const early = asked;
  asked = null;
  try {
    setGlassLevel(await (early?.glass ?? commands.environmentWindowGlass()));
  } catch {
    /* no glass */
  }
  try {
    await applyStoredTheme(early?.stored);
  } catch {
    /* the style sheet's defaults stay */
  }
}

/** The theme's event listeners and the glass backdrop; returns their removal. */
export function watchTheme(): () => void {
  const cleanups: Array<() => void> = [];
  let alive = true;
  const keep = (p: Promise<() => void>) => p.then((u) => (alive ? cleanups.push(u) : u())).catch((e) => console.error(e));
  keep(listen('custom-theme-changed', () => applyStoredTheme().catch((e) => console.error(e))));
  keep(listen('installed-themes-changed', () => void refreshInstalledThemes()));
  keep(
    listen<number>('window-glass-changed', (e) => {
      setGlassLevel(e.payload);
      applyStoredTheme().catch((err) => console.error(err));
    }),
  );
  cleanups.push(startGlass());
  return () => {
    alive = false;
    cleanups.forEach((c) => c());
  };
}

/** The glass backdrop: a blurred capture of what is behind the window, refreshed while the window is active. */
function startGlass(): () => void {
  let timer: ReturnType<typeof setInterval> | null = null;
  let shown = false;
  const stopTimer = () => {
    if (timer !== null) clearInterval(timer);
    timer = null;
  };
  const capture = (force: boolean) => {
    commands
      .captureGlassBackdrop<string | null>({ force })
      .then((png) => {
        if (!png || effectiveGlass() === 0) return;
        let el = document.getElementById(GLASS_BACKDROP_ID);
        if (!el) {
          el = document.createElement('div');
          el.id = GLASS_BACKDROP_ID;
          document.body.prepend(el);
        }
        el.style.backgroundImage = `url("data:image/png;base64,${png}")`;
        el.style.backgroundColor = 'var(--background)';
        shown = true;
      })
      .catch(() => {});
  };
  const evaluate = () => {
    const on = effectiveGlass() > 0;
    styleElement(GLASS_STYLE_ID).textContent = on
      ? `body{background:transparent!important}body::before{display:none!important}#${GLASS_BACKDROP_ID}{position:fixed;left:-80px;top:-80px;width:calc(100vw + 160px);height:calc(100vh + 160px);z-index:-1;pointer-events:none;background-position:center;background-size:100% 100%;filter:blur(34px) saturate(1.25) brightness(1.35)}`
      : '';
    if (!on) {
      stopTimer();
      removeElement(GLASS_BACKDROP_ID);
      shown = false;
      return;
    }
    if (isWindowInactive()) {
      stopTimer();
      return;
    }
    if (timer === null) {
      capture(!shown);
      timer = setInterval(() => capture(false), GLASS_CAPTURE_MS);
    }
  };
  const observer = new MutationObserver(evaluate);
  observer.observe(root(), { attributes: true, attributeFilter: ['data-glass', 'reduce-effects'] });
  const unActivity = onWindowActivity(evaluate);
  evaluate();
  return () => {
    observer.disconnect();
    unActivity();
    stopTimer();
  };
}
