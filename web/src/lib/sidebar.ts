// The sidebar's entries and the stored arrangement of them.

export const SIDEBAR_IDS = ['library', 'content', 'collectionsLibrary', 'installs', 'resources', 'logs', 'plugins', 'settings'] as const;
export type SidebarId = (typeof SIDEBAR_IDS)[number];

export const SIDEBAR_KEYS = {
  order: 'orvandel-sidebar-order',
  hidden: 'orvandel-sidebar-hidden',
  hiddenV2: 'orvandel-sidebar-hidden-v2',
  labels: 'orvandel-sidebar-labels',
  icons: 'orvandel-sidebar-icons',
} as const;

export const DEFAULT_HIDDEN: readonly SidebarId[] = ['logs'];

export const ICON_KEYS = [
  'unity',
  'blender',
  'download',
  'library',
  'folder-heart',
  'list-todo',
  'package',
  'sparkles',
  'align-left',
  'star',
  'home',
  'rocket',
  'flag',
  'bookmark',
  'layers',
  'compass',
] as const;

const known = new Set<string>(SIDEBAR_IDS);
type Storage = Pick<globalThis.Storage, 'getItem' | 'setItem'>;

function parse(raw: string | null): unknown {
  if (raw === null) return undefined;
  try {
    return JSON.parse(raw);
  } catch {
    return undefined;
  }
}

export function readOrder(raw: string | null): SidebarId[] {
  const v = parse(raw);
  if (!Array.isArray(v)) return [...SIDEBAR_IDS];
  const seen = new Set<string>();
  const order = v.filter((x): x is SidebarId => typeof x === 'string' && known.has(x) && !seen.has(x) && !!seen.add(x));
  if (order.length === 0) return [...SIDEBAR_IDS];
  for (const id of SIDEBAR_IDS) {
    if (order.includes(id)) continue;
    const at = order.indexOf('settings');
    if (at < 0) order.push(id);
    else order.splice(at, 0, id);
  }
  return order;
}

/** The hidden set; runs the one-time migration that un-hides `installs` and `resources`. */
export function readHidden(store: Storage): Set<SidebarId> {
  const raw = store.getItem(SIDEBAR_KEYS.hidden);
  const v = parse(raw);
  if (!Array.isArray(v)) return new Set(DEFAULT_HIDDEN);
  let ids = v.filter((x): x is SidebarId => typeof x === 'string' && known.has(x));
  if (store.getItem(SIDEBAR_KEYS.hiddenV2) === null) {
    ids = ids.filter((id) => id !== 'installs' && id !== 'resources');
    store.setItem(SIDEBAR_KEYS.hidden, JSON.stringify(ids));
    store.setItem(SIDEBAR_KEYS.hiddenV2, '1');
  }
  return new Set(ids);
}

export function readStringMap(raw: string | null): Record<string, string> {
  const v = parse(raw);
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return {};
  const out: Record<string, string> = {};
  for (const [k, x] of Object.entries(v)) if (typeof x === 'string') out[k] = x;
  return out;
}

/** Moves the entry at `from` to the position of `to`; the entries between shift by one. */
export function moveEntry<T>(list: readonly T[], from: number, to: number): T[] {
  const out = [...list];
  const [item] = out.splice(from, 1);
  out.splice(to, 0, item);
  return out;
}
