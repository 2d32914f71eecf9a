// The Blender versions page's rules: the visible set, the fifteen sort
// values, the custom-order merge, the category tabs and sections, drag
// results, the stored view and the activity stack. Plain functions of
// already fetched answers.
import { buildItemSections, dropItem, type ItemSection, sortHeaderClick } from './sections';

export interface BlenderInstalledVersion {
  folder: string;
  name: string;
  version: string;
  channel: string;
  branch: string | null;
  category: string | null;
  favorite: boolean;
  subtitle: string | null;
  path: string;
  iconPath: string | null;
  logoPath: string | null;
  bannerPath: string | null;
  addedAt: number;
  lastModified: number;
  lastLaunched: number | null;
  launchArgs: string | null;
  startupScripts: string[];
  /** Set when no command can name the folder: why it offers no action. */
  unusable?: string;
}

export const BLENDER_CATEGORIES = ['Animations', 'Avatars', 'Worlds', 'Objects', 'Assets', 'Customs'] as const;
export const NOT_SET = 'Not set';
/** The categories followed by "Not set": the tab and filter order. */
export const CATEGORY_TABS: readonly string[] = [...BLENDER_CATEGORIES, NOT_SET];

export const BLENDER_CHANNELS = ['Stable', 'Daily', 'Experimental', 'Bforartists', 'UPBGE', 'Custom'] as const;
const CHANNEL_COLORS: Readonly<Record<string, string>> = {
  Stable: '#3b82f6',
  Daily: '#06b6d4',
  Experimental: '#d946ef',
  Bforartists: '#8b5cf6',
  UPBGE: '#14b8a6',
  Custom: '#6366f1',
};
/** A channel's dot colour; an empty or unknown channel is drawn as "Custom". */
export const channelColor = (channel: string) => CHANNEL_COLORS[channel] ?? CHANNEL_COLORS.Custom;

/** The category a version counts under: its own or "Not set". */
export const versionCategory = (v: Pick<BlenderInstalledVersion, 'category'>) => v.category ?? NOT_SET;

// ---- filtering ----

export interface BlenderFilters {
  search: string;
  channels: ReadonlySet<string>;
  categories: ReadonlySet<string>;
}

/** The versions passing the search and the two filter sets, in native order. */
export function filterVersions<V extends BlenderInstalledVersion>(versions: readonly V[], f: BlenderFilters): V[] {
  const needle = f.search.trim().toLowerCase();
  return versions.filter((v) => {
    if (needle !== '') {
      const hay = [v.name, v.channel, v.version, v.branch ?? ''];
      if (!hay.some((h) => h.toLowerCase().includes(needle))) return false;
    }
    if (f.channels.size > 0 && !f.channels.has(v.channel)) return false;
    if (f.categories.size > 0 && !f.categories.has(versionCategory(v))) return false;
    return true;
  });
}

/** How many of all versions have each value, for the filter popover. */
export function filterCounts(versions: readonly BlenderInstalledVersion[]): { channels: Map<string, number>; categories: Map<string, number> } {
  const channels = new Map<string, number>(BLENDER_CHANNELS.map((c) => [c, 0]));
  const categories = new Map<string, number>(CATEGORY_TABS.map((c) => [c, 0]));
  for (const v of versions) {
    if (channels.has(v.channel)) channels.set(v.channel, (channels.get(v.channel) ?? 0) + 1);
    const c = versionCategory(v);
    if (categories.has(c)) categories.set(c, (categories.get(c) ?? 0) + 1);
  }
  return { channels, categories };
}

// ---- sorting ----

export const BLENDER_SORT_BASES = ['channel', 'version', 'name', 'category', 'addedAt', 'lastModified', 'addons'] as const;
export type BlenderSortBase = (typeof BLENDER_SORT_BASES)[number];
export type BlenderSorting = 'custom' | BlenderSortBase | `${BlenderSortBase}Reversed`;
const SORTINGS: ReadonlySet<string> = new Set(['custom', ...BLENDER_SORT_BASES, ...BLENDER_SORT_BASES.map((b) => `${b}Reversed`)]);

/** A stored sort value: one of the 15, anything else "custom". */
export function readBlenderSorting(raw: unknown): BlenderSorting {
  return typeof raw === 'string' && SORTINGS.has(raw) ? (raw as BlenderSorting) : 'custom';
}

/** The value after clicking a sortable header: plain, then reversed, then plain again. */
export const blenderHeaderClick = (current: BlenderSorting, base: BlenderSortBase): BlenderSorting => sortHeaderClick(current, base);

const CATEGORY_RANK = new Map(CATEGORY_TABS.map((c, i) => [c, i]));
const numericCollator = new Intl.Collator(undefined, { numeric: true });

/** Folder names of the stored order that still exist, then every other folder in native order. */
export function mergeCustomOrder(versions: readonly Pick<BlenderInstalledVersion, 'folder'>[], stored: readonly string[]): string[] {
  const existing = new Set(versions.map((v) => v.folder));
  const seen = new Set<string>();
  const out: string[] = [];
  for (const f of stored) {
    if (existing.has(f) && !seen.has(f)) {
      seen.add(f);
      out.push(f);
    }
  }
  for (const v of versions) if (!seen.has(v.folder)) out.push(v.folder);
  return out;
}

export interface BlenderSortInputs {
  /** The versions in native order, for the custom-order merge. */
  all: readonly BlenderInstalledVersion[];
  customOrder: readonly string[];
  /** Folder -> installed extension count; missing while not yet known. */
  addonCounts: ReadonlyMap<string, number>;
}

type Compare = (a: BlenderInstalledVersion, b: BlenderInstalledVersion) => number;

function comparerFor(base: Exclude<BlenderSortBase, 'addons'>): Compare {
  switch (base) {
    case 'channel':
      return (a, b) => a.channel.localeCompare(b.channel);
    case 'name':
      return (a, b) => a.name.localeCompare(b.name);
    case 'version':
      return (a, b) => numericCollator.compare(a.version, b.version);
    case 'category':
      return (a, b) => (CATEGORY_RANK.get(versionCategory(a)) ?? 0) - (CATEGORY_RANK.get(versionCategory(b)) ?? 0);
    case 'addedAt':
      return (a, b) => b.addedAt - a.addedAt;
    case 'lastModified':
      return (a, b) => b.lastModified - a.lastModified;
  }
}

/** The visible versions in the order of the sort value (a stable sort: ties keep the given order). */
export function sortVersions<V extends BlenderInstalledVersion>(visible: readonly V[], sorting: BlenderSorting, inputs: BlenderSortInputs): V[] {
  const out = visible.slice();
  if (sorting === 'custom') {
    const position = new Map(mergeCustomOrder(inputs.all, inputs.customOrder).map((f, i) => [f, i]));
    const rank = (v: V) => position.get(v.folder) ?? Infinity;
    return out.sort((a, b) => {
      const x = rank(a);
      const y = rank(b);
      return x === y ? 0 : x < y ? -1 : 1;
    });
  }
  const reversed = sorting.endsWith('Reversed');
  const base = sorting.replace(/Reversed$/, '') as BlenderSortBase;
  const sign = reversed ? -1 : 1;
  if (base === 'addons') {
    const known = out.filter((v) => inputs.addonCounts.has(v.folder));
    const unknown = out.filter((v) => !inputs.addonCounts.has(v.folder));
    const count = (v: V) => inputs.addonCounts.get(v.folder) ?? 0;
    return known.sort((a, b) => sign * (count(a) - count(b))).concat(unknown);
  }
  const compare = comparerFor(base);
  return out.sort((a, b) => sign * compare(a, b));
}

// ---- tabs, dropdown and sections ----

export interface CategoryTab {
  category: string;
  count: number;
}

/** The categories that occur in the sorted versions with their counts, in the remembered order (the others after, in fixed order). */
export function categoryTabs(sorted: readonly BlenderInstalledVersion[], rememberedOrder: readonly string[]): CategoryTab[] {
  const counts = new Map<string, number>();
  for (const v of sorted) counts.set(versionCategory(v), (counts.get(versionCategory(v)) ?? 0) + 1);
  const tabs = CATEGORY_TABS.filter((c) => counts.has(c)).map((category) => ({ category, count: counts.get(category) ?? 0 }));
  if (rememberedOrder.length === 0) return tabs;
  const position = new Map(rememberedOrder.map((c, i) => [c, i]));
  const rank = (t: CategoryTab) => position.get(t.category) ?? Infinity;
  return tabs.sort((a, b) => {
    const x = rank(a);
    const y = rank(b);
    return x === y ? 0 : x < y ? -1 : 1;
  });
}

/** The category dropdown shows when the split preference is on and a tab exists. */
export const showsCategoryDropdown = (split: boolean, tabs: readonly CategoryTab[]) => split && tabs.length > 0;

/** The dropdown button's text: "All (n)", the one category, or "n Types". */
export function dropdownLabel(
  selected: ReadonlySet<string>,
  tabs: readonly CategoryTab[],
  total: number,
  t: { all: string; nTypes: (count: number) => string },
): string {
  const chosen = tabs.filter((tab) => selected.has(tab.category));
  if (selected.size === 0) return `${t.all} (${total})`;
  if (selected.size === 1) return chosen[0]?.category ?? [...selected][0];
  return t.nTypes(selected.size);
}

export type BlenderSection = ItemSection<BlenderInstalledVersion>;

/** The sections: the favourites among the shown versions, then "All" or the selected tabs in tab order. */
export function blenderSections<V extends BlenderInstalledVersion>(
  sorted: readonly V[],
  o: { split: boolean; selectedTabs: ReadonlySet<string>; tabs: readonly CategoryTab[] },
): ItemSection<V>[] {
  return buildItemSections(sorted, {
    split: o.split,
    selectedCategories: o.selectedTabs,
    categories: o.tabs.map((t) => t.category),
    categoryOf: versionCategory,
    isFavorite: (v) => v.favorite,
    favoritesAmongShown: true,
  });
}

/** The versions a section list shows, each once, in section order (the drag list). */
export function shownFolders(sections: readonly ItemSection<Pick<BlenderInstalledVersion, 'folder'>>[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const s of sections) {
    if (s.kind === 'favorites') continue;
    for (const v of s.items) {
      if (!seen.has(v.folder)) {
        seen.add(v.folder);
        out.push(v.folder);
      }
    }
  }
  return out;
}

/** The custom order after dropping version `active` on `over`, and whether the sort switches to "custom". */
export function dropVersion(
  shown: readonly string[],
  storedOrder: readonly string[],
  sorting: BlenderSorting,
  active: string,
  over: string | null,
): { order: string[]; switchToCustom: boolean } | null {
  const order = dropItem(shown, storedOrder, active, over);
  return order === null ? null : { order, switchToCustom: sorting !== 'custom' };
}

/** Toggles a section key in a view's collapsed set. */
export function toggleCollapsed(collapsed: ReadonlySet<string>, key: string): Set<string> {
  const out = new Set(collapsed);
  if (out.has(key)) out.delete(key);
  else out.add(key);
  return out;
}

// ---- view ----

export type BlenderViewMode = 'List' | 'Grid' | 'Library';

/**
 * The view shown from the stored text: "Steam" reads as "Library"; "Library"
 * shows as "Grid" while library mode is off or not offered.
 */
export function shownBlenderView(raw: string | null, libraryModeEnabled: boolean, libraryOffered: boolean): BlenderViewMode {
  const stored: BlenderViewMode = raw === 'Steam' ? 'Library' : raw === 'Grid' || raw === 'Library' ? raw : 'List';
  return stored === 'Library' && (!libraryModeEnabled || !libraryOffered) ? 'Grid' : stored;
}

// ---- rename ----

export interface RenameFields {
  name: string;
  subtitle: string;
  channel: string;
  branch: string;
}

export type RenameCall =
  | { command: 'blender_version_meta_set'; args: { folder: string; name: string; category: string | null } }
  | { command: 'blender_version_set_subtitle'; args: { folder: string; subtitle: string | null } }
  | { command: 'blender_version_channel_set'; args: { folder: string; channel: string | null } }
  | { command: 'blender_version_branch_set'; args: { folder: string; branch: string | null } };

/** The calls a rename makes: one per field whose trimmed text differs from the trimmed current value. */
export function renameCalls(v: BlenderInstalledVersion, fields: RenameFields): RenameCall[] {
  const calls: RenameCall[] = [];
  const orNull = (s: string) => (s === '' ? null : s);
  const name = fields.name.trim();
  if (name !== v.name.trim())
    calls.push({ command: 'blender_version_meta_set', args: { folder: v.folder, name: name === '' ? 'Blender' : name, category: v.category } });
  const subtitle = fields.subtitle.trim();
  if (subtitle !== (v.subtitle ?? '').trim()) calls.push({ command: 'blender_version_set_subtitle', args: { folder: v.folder, subtitle: orNull(subtitle) } });
  const channel = fields.channel.trim();
  if (channel !== v.channel.trim()) calls.push({ command: 'blender_version_channel_set', args: { folder: v.folder, channel: orNull(channel) } });
  const branch = fields.branch.trim();
  if (branch !== (v.branch ?? '').trim()) calls.push({ command: 'blender_version_branch_set', args: { folder: v.folder, branch: orNull(branch) } });
  return calls;
}

// ---- activity stack ----

export const ACTIVITY_LIMIT = 4;
export const ACTIVITY_CLEAR_MS = 4000;

/** The stack after a "blender-activity" message: the three previous ones and the new one. */
export const pushActivity = (stack: readonly string[], message: string): string[] => stack.concat(message).slice(-ACTIVITY_LIMIT);

/** Keeps the activity stack: each message restarts the 4-second timer that empties it. */
export function createActivityStack(onChange: (stack: readonly string[]) => void): { push: (message: string) => void; dispose: () => void } {
  let stack: string[] = [];
  let timer: ReturnType<typeof setTimeout> | undefined;
  return {
    push(message) {
      stack = pushActivity(stack, message);
      onChange(stack);
      if (timer !== undefined) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = undefined;
        stack = [];
        onChange(stack);
      }, ACTIVITY_CLEAR_MS);
    },
    dispose() {
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
    },
  };
}

// ---- launch configuration and themes ----

/** What the launch-config icon tells: the arguments and the number of startup scripts; null shows no icon. */
export function launchConfig(v: Pick<BlenderInstalledVersion, 'launchArgs' | 'startupScripts'>): { args: string | null; scripts: number } | null {
  const args = v.launchArgs !== null && v.launchArgs.trim() !== '' ? v.launchArgs : null;
  const scripts = Array.isArray(v.startupScripts) ? v.startupScripts.length : 0;
  return args === null && scripts === 0 ? null : { args, scripts };
}

/** The chosen theme of each folder from the answer of the themes command; entries without a theme are left out. */
export function themesByFolder(raw: unknown): Map<string, string> {
  const out = new Map<string, string>();
  if (!Array.isArray(raw)) return out;
  for (const entry of raw as unknown[]) {
    if (!entry || typeof entry !== 'object') continue;
    const { version, theme_id: theme } = entry as { version?: unknown; theme_id?: unknown };
    if (typeof version === 'string' && typeof theme === 'string' && theme !== '') out.set(version, theme);
  }
  return out;
}

/** What a removal that stopped part-way left, as `blender_versions_removal_leftovers` answers it. */
export interface RemovalLeftover {
  entry: string;
  folder: string;
  path: string;
  left: string[];
  count: number;
}

/** The leftovers answer as the page reads it; malformed entries are dropped. */
export function readLeftovers(raw: unknown): RemovalLeftover[] {
  if (!Array.isArray(raw)) return [];
  return (raw as unknown[]).flatMap((e) => {
    const r = (e ?? {}) as Record<string, unknown>;
    if (typeof r.entry !== 'string' || typeof r.folder !== 'string' || typeof r.path !== 'string') return [];
    const left = Array.isArray(r.left) ? r.left.filter((x): x is string => typeof x === 'string') : [];
    const count = typeof r.count === 'number' ? r.count : left.length;
    return [{ entry: r.entry, folder: r.folder, path: r.path, left, count }];
  });
}

/** The line above what a removal left. */
export const leftoverSummary = (l: Pick<RemovalLeftover, 'folder' | 'count'>) =>
  `Blender ${l.folder} was removed, but ${l.count === 1 ? '1 item' : `${l.count} items`} couldn't be deleted:`;
