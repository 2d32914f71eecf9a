// View preferences kept in the web view's local storage: their keys and how
// a stored value is read. The hooks that read and write them are in
// ui/persisted.

export const PERSISTED_PREFIX = 'orvandel-persisted-';
export const persistedKey = (name: string) => PERSISTED_PREFIX + name;
export const viewModeKey = (name: string) => `orvandel-view-mode-${name}`;
export const packageGroupingKey = (projectPath: string) => `orvandel-package-grouping-mode-${projectPath}`;
export const KEYBINDS_KEY = 'orvandel-keybinds';
export const BLENDER_VIEW_MODE_KEY = 'orvandel-view-mode-blender-projects';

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
