// View preferences kept in the web view's local storage.
import { useCallback, useSyncExternalStore } from 'react';

export const PERSISTED_PREFIX = 'orvandel-persisted-';
export const persistedKey = (name: string) => PERSISTED_PREFIX + name;
export const viewModeKey = (name: string) => `orvandel-view-mode-${name}`;
export const packageGroupingKey = (projectPath: string) => `orvandel-package-grouping-mode-${projectPath}`;
export const KEYBINDS_KEY = 'orvandel-keybinds';
export const BLENDER_VIEW_MODE_KEY = 'orvandel-view-mode-blender-projects';

type Storage = Pick<globalThis.Storage, 'getItem' | 'setItem' | 'removeItem'>;

function parseJson(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export const readers = {
  text: (raw: string | null, fallback = '') => raw ?? fallback,
  optionalText: (raw: string | null) => raw ?? undefined,
  textSet: (raw: string | null) => {
    const v = parseJson(raw);
    return new Set(Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
  },
  textList: (raw: string | null) => {
    const v = parseJson(raw);
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
  },
  boolean: (raw: string | null, fallback = false) => (raw === 'true' ? true : raw === 'false' ? false : fallback),
};

const GRID_DEFAULT = new Set(['catalog', 'collections']);

export type ViewMode = 'Grid' | 'List';
export function readViewMode(name: string, raw: string | null): ViewMode {
  if (raw === 'Grid' || raw === 'List') return raw;
  return GRID_DEFAULT.has(name) ? 'Grid' : 'List';
}

export function readBlenderViewMode(raw: string | null): 'List' | 'Grid' | 'Library' {
  if (raw === 'Steam') return 'Library';
  return raw === 'Grid' || raw === 'Library' || raw === 'List' ? raw : 'List';
}

// ---- hooks ----

const listeners = new Set<() => void>();
const notify = () => listeners.forEach((l) => l());
const subscribe = (l: () => void) => {
  listeners.add(l);
  window.addEventListener('storage', l);
  return () => {
    listeners.delete(l);
    window.removeEventListener('storage', l);
  };
};

function storage(): Storage {
  return window.localStorage;
}

function useRaw(key: string): [string | null, (v: string | null) => void] {
  const raw = useSyncExternalStore(subscribe, () => storage().getItem(key));
  const set = useCallback(
    (v: string | null) => {
      if (v === null) storage().removeItem(key);
      else storage().setItem(key, v);
      notify();
    },
    [key],
  );
  return [raw, set];
}

export function usePersistedText(name: string, fallback = ''): [string, (v: string) => void] {
  const [raw, set] = useRaw(persistedKey(name));
  return [readers.text(raw, fallback), (v) => set(v)];
}

export function usePersistedOptionalText(name: string): [string | undefined, (v: string | undefined) => void] {
  const [raw, set] = useRaw(persistedKey(name));
  return [readers.optionalText(raw), (v) => set(v ?? null)];
}

export function usePersistedBoolean(name: string, fallback = false): [boolean, (v: boolean) => void] {
  const [raw, set] = useRaw(persistedKey(name));
  return [readers.boolean(raw, fallback), (v) => set(v ? 'true' : 'false')];
}

export function usePersistedList(name: string): [string[], (v: string[]) => void] {
  const [raw, set] = useRaw(persistedKey(name));
  return [readers.textList(raw), (v) => set(JSON.stringify(v))];
}

export function usePersistedSet(name: string): [Set<string>, (v: Set<string>) => void] {
  const [raw, set] = useRaw(persistedKey(name));
  return [readers.textSet(raw), (v) => set(JSON.stringify([...v]))];
}

export function useViewMode(name: string): [ViewMode, (v: ViewMode) => void] {
  const [raw, set] = useRaw(viewModeKey(name));
  return [readViewMode(name, raw), (v) => set(v)];
}
