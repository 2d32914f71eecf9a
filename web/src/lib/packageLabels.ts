// The user's own labels on packages: tags with their colours and icons,
// nicknames and the hidden mark. Global, keyed by package id (library items
// by their item id), and shown the same way on every page.

export type TagMap = Record<string, string[]>;
export type TextMap = Record<string, string>;

/** Stands for the packages without tags in tag filters. */
export const UNTAGGED = '__untagged__';

export const HASH_COLORS = ['#f43f5e', '#f59e0b', '#22c55e', '#06b6d4', '#6366f1', '#d946ef'] as const;

export const TAG_SWATCHES = [
  '#f87171',
  '#fb923c',
  '#fbbf24',
  '#a3e635',
  '#4ade80',
  '#2dd4bf',
  '#38bdf8',
  '#60a5fa',
  '#818cf8',
  '#a78bfa',
  '#e879f9',
  '#f472b6',
  '#94a3b8',
  '#e5e5e5',
] as const;

export const TAG_ICONS = [
  'tag',
  'star',
  'sparkles',
  'wrench',
  'palette',
  'shirt',
  'layers',
  'zap',
  'shield',
  'wand',
  'box',
  'puzzle',
  'heart',
  'flame',
  'gem',
  'music',
] as const;
export type TagIcon = (typeof TAG_ICONS)[number];

export const DEFAULT_CHIP_MAX = 4;

/** The colour a tag gets without a stored one: the same tag gives the same colour everywhere. */
export function hashColor(tag: string): string {
  let h = 0;
  for (let i = 0; i < tag.length; i++) h = (Math.imul(h, 31) + tag.charCodeAt(i)) | 0;
  return HASH_COLORS[Math.abs(h) % HASH_COLORS.length];
}

export function tagColor(tag: string, colors: TextMap | undefined): string {
  const stored = colors?.[tag];
  return stored ? stored : hashColor(tag);
}

/** The icon name of a tag, or null when it has none or one this program does not draw. */
export function tagIcon(tag: string, icons: TextMap | undefined): TagIcon | null {
  const name = icons?.[tag];
  return name && (TAG_ICONS as readonly string[]).includes(name) ? (name as TagIcon) : null;
}

export const compareText = (a: string, b: string) => a.localeCompare(b);

/** The chips a list shows and the tags folded into the "+N" pill. */
export function chipOverflow(tags: readonly string[], max = DEFAULT_CHIP_MAX): { shown: string[]; rest: string[] } {
  const limit = Math.max(0, max);
  return { shown: tags.slice(0, limit), rest: tags.slice(limit) };
}

/** Every tag in use, and the known ones when asked, in locale order. */
export function allTags(map: TagMap | undefined, known?: readonly string[]): string[] {
  const set = new Set<string>();
  for (const list of Object.values(map ?? {})) for (const t of list ?? []) set.add(t);
  for (const t of known ?? []) set.add(t);
  return [...set].sort(compareText);
}

/** How many packages carry the tag. */
export function packageCount(map: TagMap | undefined, tag: string): number {
  return Object.values(map ?? {}).filter((list) => list?.includes(tag)).length;
}

export type MenuItem = { kind: 'suggested'; tag: string } | { kind: 'tag'; tag: string; marked: boolean } | { kind: 'empty' };

/** The items of the tag section of a package's context menu, after its heading. */
export function menuItems(
  current: readonly string[],
  map: TagMap | undefined,
  known: readonly string[] | undefined,
  suggested: readonly string[] = [],
): MenuItem[] {
  const have = new Set(current);
  const items: MenuItem[] = [];
  for (const tag of suggested) if (!have.has(tag)) items.push({ kind: 'suggested', tag });
  for (const tag of allTags(map, known)) items.push({ kind: 'tag', tag, marked: have.has(tag) });
  if (items.length === 0) items.push({ kind: 'empty' });
  return items;
}

/** A filter field heads the section once it holds more tags than this. */
export const TAG_FILTER_FROM = 12;
/** The most tags the section lists at once; typing narrows the rest down. */
export const TAG_SECTION_LIMIT = 50;

/** The section's items whose tag holds `query` (any letter case), at most `limit` tags, and how many more match. */
export function filterTagItems(items: readonly MenuItem[], query: string, limit = TAG_SECTION_LIMIT): { shown: MenuItem[]; more: number } {
  const q = query.trim().toLowerCase();
  const shown: MenuItem[] = [];
  let tags = 0;
  let more = 0;
  for (const item of items) {
    if (item.kind !== 'empty' && q !== '' && !item.tag.toLowerCase().includes(q)) continue;
    if (item.kind === 'tag' && tags++ >= limit) {
      ++more;
      continue;
    }
    shown.push(item);
  }
  return { shown, more };
}

/** The package's list with the tag added at its end, or taken out. */
export function toggleTag(current: readonly string[], tag: string): string[] {
  return current.includes(tag) ? current.filter((t) => t !== tag) : [...current, tag];
}

/** The map after setting one package's list: an empty list drops the entry, as the stored file does. */
export function withPackageTags(map: TagMap | undefined, id: string, tags: readonly string[]): TagMap {
  const next = { ...(map ?? {}) };
  if (tags.length === 0) delete next[id];
  else next[id] = [...tags];
  return next;
}

export function withHidden(list: readonly string[] | undefined, id: string, hidden: boolean): string[] {
  const rest = (list ?? []).filter((x) => x !== id);
  return hidden ? [...rest, id] : rest;
}

/** The nickname map after setting one: blank after trimming removes the entry. */
export function withNickname(map: TextMap | undefined, id: string, typed: string): TextMap {
  const next = { ...(map ?? {}) };
  const nickname = typed.trim();
  if (nickname === '') delete next[id];
  else next[id] = nickname;
  return next;
}

/** The name a new tag gets, or null when the typed text creates nothing (blank, or a tag that exists). */
export function tagToCreate(typed: string, existing: readonly string[]): string | null {
  const name = typed.trim();
  if (name === '' || existing.includes(name)) return null;
  return name;
}

/** The new name of a rename, or null when it calls nothing (blank or unchanged). */
export function renameTarget(oldName: string, draft: string): string | null {
  const name = draft.trim();
  if (name === '' || name === oldName) return null;
  return name;
}

/** The tags whose lower-cased name holds the trimmed lower-cased filter. */
export function filterTags(tags: readonly string[], filter: string): string[] {
  const f = filter.trim().toLowerCase();
  return f === '' ? [...tags] : tags.filter((t) => t.toLowerCase().includes(f));
}

export interface LabelEntry {
  id: string;
  nickname: string | null;
  hidden: boolean;
}

/** The manager's entries: every nicknamed or hidden package once, by nickname (else id) in locale order. */
export function managerEntries(nicknames: TextMap | undefined, hidden: readonly string[] | undefined): LabelEntry[] {
  const hiddenSet = new Set(hidden ?? []);
  const ids = new Set([...Object.keys(nicknames ?? {}), ...hiddenSet]);
  const entries = [...ids].map((id) => ({ id, nickname: nicknames?.[id] || null, hidden: hiddenSet.has(id) }));
  return entries.sort((a, b) => compareText(a.nickname ?? a.id, b.nickname ?? b.id) || compareText(a.id, b.id));
}

export function filterEntries(entries: readonly LabelEntry[], filter: string): LabelEntry[] {
  const f = filter.trim().toLowerCase();
  if (f === '') return [...entries];
  return entries.filter((e) => e.id.toLowerCase().includes(f) || (e.nickname ?? '').toLowerCase().includes(f));
}

export interface PackageRef {
  id: string;
  displayName: string;
}

export function filterPackages(packages: readonly PackageRef[], search: string): PackageRef[] {
  const f = search.trim().toLowerCase();
  if (f === '') return [...packages];
  return packages.filter((p) => p.displayName.toLowerCase().includes(f) || p.id.toLowerCase().includes(f));
}

/** The tag-setting calls an assign dialog makes: one per listed package whose box differs from its tags. */
export function assignChanges(
  tag: string,
  packages: readonly PackageRef[],
  map: TagMap | undefined,
  checked: ReadonlySet<string>,
): Array<{ id: string; tags: string[] }> {
  const changes: Array<{ id: string; tags: string[] }> = [];
  for (const p of packages) {
    const current = map?.[p.id] ?? [];
    const has = current.includes(tag);
    const want = checked.has(p.id);
    if (has === want) continue;
    changes.push({ id: p.id, tags: want ? [...current, tag] : current.filter((t) => t !== tag) });
  }
  return changes;
}
