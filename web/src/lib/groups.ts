// The rules of the collections and groups pages: which groups a view shows
// and in what order, the search and the filters, the favourites split, the
// item counts and their breakdown, a collection tile's member pictures, the
// array move of a drop, the auto-scroll step while dragging and the numbers
// of the bulk toasts. Plain functions of already fetched answers.

/** A group (collection record) as these pages read it. */
export interface GroupEntry {
  id: string;
  name: string;
  description?: string | null;
  category?: string | null;
  tags?: string[] | null;
  status?: string | null;
  favorite?: boolean | null;
  coverPath?: string | null;
  bannerPath?: string | null;
  bannerFocusY?: number | null;
  projectPaths?: string[] | null;
  blenderVersions?: string[] | null;
  pluginItems?: { pluginId: string; path: string; name: string }[] | null;
  updatedAt?: number | null;
}

/** A collection (parent collection record) as these pages read it. */
export interface CollectionEntry {
  id: string;
  name: string;
  coverPath?: string | null;
  groupIds?: string[];
  isFavorites?: boolean | null;
}

/** What the breakdown needs of the other lists. */
export interface BreakdownLookups {
  projects: readonly { path: string; name?: string; project_type?: string }[];
  blender: readonly { folder?: string; version?: string; category?: string | null }[];
  plugins: readonly { id: string; name: string }[];
}

// ---- the source list ----

/**
 * The groups a view starts from: a collection's ids in its order (ids without
 * a group skipped), else the groups whose id is in the filter set, in list
 * order, else all groups.
 */
export function sourceGroups(groups: readonly GroupEntry[], collection?: CollectionEntry | null, idFilter?: ReadonlySet<string> | null): GroupEntry[] {
  if (collection) {
    const byId = new Map(groups.map((g) => [g.id, g]));
    return (collection.groupIds ?? []).flatMap((id) => {
      const g = byId.get(id);
      return g ? [g] : [];
    });
  }
  if (idFilter) return groups.filter((g) => idFilter.has(g.id));
  return [...groups];
}

// ---- search and filters ----

export interface GroupFilters {
  search: string;
  tags: ReadonlySet<string>;
  statuses: ReadonlySet<string>;
}

/** Whether the trimmed, lower-cased search text occurs in one of the group's texts. */
export function matchesSearch(g: GroupEntry, search: string, projects: BreakdownLookups['projects']): boolean {
  const q = search.trim().toLowerCase();
  if (q === '') return true;
  const names = new Map(projects.map((p) => [p.path, p.name ?? '']));
  const texts = [
    g.name,
    g.description ?? '',
    g.category ?? '',
    ...(g.tags ?? []),
    ...(g.projectPaths ?? []).map((p) => names.get(p) ?? ''),
    ...(g.blenderVersions ?? []),
  ];
  return texts.some((t) => t.toLowerCase().includes(q));
}

export function passesFilters(g: GroupEntry, f: GroupFilters, projects: BreakdownLookups['projects']): boolean {
  if (!matchesSearch(g, f.search, projects)) return false;
  if (f.tags.size > 0 && !(g.tags ?? []).some((t) => f.tags.has(t))) return false;
  if (f.statuses.size > 0 && !(typeof g.status === 'string' && f.statuses.has(g.status))) return false;
  return true;
}

/** The tags of the filter popover: the union of the groups' tags in locale order. */
export function tagChoices(groups: readonly GroupEntry[]): string[] {
  return [...new Set(groups.flatMap((g) => g.tags ?? []))].sort((a, b) => a.localeCompare(b));
}

// ---- favourites ----

/**
 * With a favourites collection every shown group is in one list; without one
 * the starred groups form their own section drawn first.
 */
export function favouritesSplit(shown: readonly GroupEntry[], hasFavoritesCollection: boolean): { favorites: GroupEntry[]; others: GroupEntry[] } {
  if (hasFavoritesCollection) return { favorites: [], others: [...shown] };
  return { favorites: shown.filter((g) => g.favorite === true), others: shown.filter((g) => g.favorite !== true) };
}

// ---- counts and breakdown ----

export const itemCount = (g: GroupEntry): number => (g.projectPaths?.length ?? 0) + (g.blenderVersions?.length ?? 0) + (g.pluginItems?.length ?? 0);

const AVATARS = new Set(['LegacyAvatars', 'UpmAvatars', 'Avatars']);
const WORLDS = new Set(['LegacyWorlds', 'UpmWorlds', 'Worlds']);

/** A breakdown label: a catalogue key with its values, or a text shown as it is. */
export type BreakdownLabel = { key: string; values?: Record<string, string> } | { text: string };

export function projectLabel(type: string | undefined): BreakdownLabel {
  if (type && AVATARS.has(type)) return { key: 'collections:groups:breakdown:avatars' };
  if (type && WORLDS.has(type)) return { key: 'collections:groups:breakdown:worlds' };
  if (type === 'LegacySdk2') return { key: 'collections:groups:breakdown:legacy' };
  return { key: 'collections:groups:breakdown:other' };
}

/** The label of plugin items whose plugin is not enabled. */
export const PLUGIN_FILES = 'Plugin files';

const labelId = (l: BreakdownLabel) => ('text' in l ? `t:${l.text}` : `k:${l.key}:${JSON.stringify(l.values ?? {})}`);

/** The breakdown lines: each label with its count, labels in first-seen order. */
export function itemBreakdown(g: GroupEntry, lookups: BreakdownLookups): { label: BreakdownLabel; count: number }[] {
  const lines = new Map<string, { label: BreakdownLabel; count: number }>();
  const add = (label: BreakdownLabel) => {
    const id = labelId(label);
    const line = lines.get(id);
    if (line) line.count += 1;
    else lines.set(id, { label, count: 1 });
  };
  const types = new Map(lookups.projects.map((p) => [p.path, p.project_type]));
  for (const p of g.projectPaths ?? []) add(projectLabel(types.get(p)));
  for (const v of g.blenderVersions ?? []) {
    const category = lookups.blender.find((b) => (b.folder ?? b.version) === v)?.category;
    add(category ? { key: 'collections:groups:breakdown:blender with category', values: { category } } : { key: 'collections:groups:breakdown:blender' });
  }
  for (const item of g.pluginItems ?? []) {
    const plugin = lookups.plugins.find((p) => p.id === item.pluginId);
    add({ text: plugin ? plugin.name : PLUGIN_FILES });
  }
  return [...lines.values()];
}

// ---- collection tiles ----

/** The groups a tile stands for: the starred ones for the favourites box, else those it lists. */
export function tileMembers(collection: CollectionEntry, groups: readonly GroupEntry[]): GroupEntry[] {
  if (collection.isFavorites === true) return groups.filter((g) => g.favorite === true);
  const ids = new Set(collection.groupIds ?? []);
  return groups.filter((g) => ids.has(g.id));
}

/** Up to four member pictures, in list order: each member's cover, else its banner. */
export function tilePictures(collection: CollectionEntry, groups: readonly GroupEntry[]): string[] {
  return tileMembers(collection, groups)
    .map((g) => (g.coverPath ? g.coverPath : g.bannerPath ? g.bannerPath : ''))
    .filter((p) => p !== '')
    .slice(0, 4);
}

/** A tile's item count: the listed ids that still name a group. */
export function tileCount(collection: CollectionEntry, groups: readonly GroupEntry[]): number {
  const ids = new Set(groups.map((g) => g.id));
  return (collection.groupIds ?? []).filter((id) => ids.has(id)).length;
}

// ---- moving and dragging ----

/** The list with the entry at `from` moved to `to`; a position outside the list changes nothing. */
export function arrayMove<T>(list: readonly T[], from: number, to: number): T[] {
  const next = [...list];
  if (from < 0 || from >= next.length || to < 0 || to >= next.length) return next;
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

/** The list after dropping `active` on `over`: moved to the target's index; a drop outside or on itself changes nothing. */
export function dropOrder(ids: readonly string[], active: string, over: string | null | undefined): string[] {
  if (!over || over === active) return [...ids];
  return arrayMove(ids, ids.indexOf(active), ids.indexOf(over));
}

export const SCROLL_EDGE = 80;
export const SCROLL_SPEED = 15;

/**
 * The scroll of one frame while dragging: negative near the top of the area,
 * positive near the bottom, 15 × (1 − d / 80) px at a distance d below 80 px.
 */
export function autoScrollStep(pointerY: number, top: number, bottom: number): number {
  const fromTop = pointerY - top;
  const fromBottom = bottom - pointerY;
  if (fromTop < SCROLL_EDGE) return -SCROLL_SPEED * (1 - Math.max(0, fromTop) / SCROLL_EDGE);
  if (fromBottom < SCROLL_EDGE) return SCROLL_SPEED * (1 - Math.max(0, fromBottom) / SCROLL_EDGE);
  return 0;
}

// ---- bulk results ----

/** The numbers of a bulk toast, and the failures to show one by one. */
export function bulkOutcome(results: readonly PromiseSettledResult<unknown>[]): { ok: number; count: number; errors: unknown[] } {
  const errors = results.flatMap((r) => (r.status === 'rejected' ? [r.reason] : []));
  return { ok: results.length - errors.length, count: results.length, errors };
}

// ---- selection ----

/** Whether a click toggles the selection instead of opening: Ctrl or Meta held, or something selected. */
export const clickSelects = (ctrlOrMeta: boolean, selectionSize: number): boolean => ctrlOrMeta || selectionSize > 0;

export function toggled(set: ReadonlySet<string>, id: string): Set<string> {
  const next = new Set(set);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}

/** The pending order when entering reorder mode: the collection's stored ids, else the source list's. */
export const reorderStart = (collection: CollectionEntry | null | undefined, source: readonly GroupEntry[]): string[] =>
  collection ? [...(collection.groupIds ?? [])] : source.map((g) => g.id);
