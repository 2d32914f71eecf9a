// The rules of the Unity package library as the pages show it: search,
// custom order, tag sections, drag and drop, version texts and the source
// link.
import { formatBytes, formatDateTime } from './format';

export interface UnityPackageLibraryVersion {
  id: string;
  version: string;
  fileName: string;
  sizeBytes: number;
  addedAt: number;
}

export interface UnityPackageLibraryItem {
  id: string;
  name: string;
  addedAt: number;
  versions: UnityPackageLibraryVersion[];
  currentVersionId: string | null;
  source: string | null;
}

export type TagMap = Readonly<Record<string, readonly string[] | undefined>>;

export interface LibrarySection {
  /** The section's tag; null for the items without a tag. */
  tag: string | null;
  items: UnityPackageLibraryItem[];
}

/** The items whose name holds the trimmed search, ignoring case; all for a blank search. */
export function searchLibrary(items: readonly UnityPackageLibraryItem[], search: string): UnityPackageLibraryItem[] {
  const q = search.trim().toLowerCase();
  if (!q) return [...items];
  return items.filter((i) => i.name.toLowerCase().includes(q));
}

/** The ordered ids' items first, in the order's order, then the others in library order. */
export function applyCustomOrder<T extends { id: string }>(items: readonly T[], order: readonly string[]): T[] {
  const byId = new Map(items.map((i) => [i.id, i]));
  const seen = new Set<string>();
  const out: T[] = [];
  for (const id of order) {
    const item = byId.get(id);
    if (item && !seen.has(id)) {
      seen.add(id);
      out.push(item);
    }
  }
  for (const item of items) if (!seen.has(item.id)) out.push(item);
  return out;
}

const byLocale = (a: string, b: string) => a.localeCompare(b);

/** The item's section: its alphabetically first tag, or null without tags. */
export function sectionOf(id: string, tags: TagMap): string | null {
  const own = tags[id];
  if (!own || own.length === 0) return null;
  return [...own].sort(byLocale)[0];
}

/**
 * The shown sections: the tags of `categoryOrder` that have items, in that
 * order, then the other tags alphabetically, then the untagged items (a
 * section with a null tag, left out when empty). `items` come in shown order
 * and keep it within their section.
 */
export function groupLibrary(items: readonly UnityPackageLibraryItem[], tags: TagMap, categoryOrder: readonly string[]): LibrarySection[] {
  const groups = new Map<string, UnityPackageLibraryItem[]>();
  const untagged: UnityPackageLibraryItem[] = [];
  for (const item of items) {
    const tag = sectionOf(item.id, tags);
    if (tag === null) untagged.push(item);
    else {
      const list = groups.get(tag);
      if (list) list.push(item);
      else groups.set(tag, [item]);
    }
  }
  const first = categoryOrder.filter((t, i) => groups.has(t) && categoryOrder.indexOf(t) === i);
  const rest = [...groups.keys()].filter((t) => !first.includes(t)).sort(byLocale);
  const sections: LibrarySection[] = [...first, ...rest].map((tag) => ({ tag, items: groups.get(tag)! }));
  if (untagged.length > 0) sections.push({ tag: null, items: untagged });
  return sections;
}

/** The ids a drag may move among: those of the expanded sections in section order, then the untagged. */
export function dragList(sections: readonly LibrarySection[], collapsed: ReadonlySet<string>): string[] {
  return sections.filter((s) => s.tag === null || !collapsed.has(s.tag)).flatMap((s) => s.items.map((i) => i.id));
}

/** Whether dropping `active` on `over` moves it: both in the same shown section, and not onto itself. */
export function acceptsDrop(sections: readonly LibrarySection[], collapsed: ReadonlySet<string>, active: string, over: string | null): boolean {
  if (over === null || over === active) return false;
  const section = (id: string) => sections.find((s) => (s.tag === null || !collapsed.has(s.tag)) && s.items.some((i) => i.id === id));
  const a = section(active);
  return a !== undefined && a === section(over);
}

/**
 * The order to store after a drop of `active` on `over`: the whole current
 * order of the library (`libraryIds` in library order, arranged by
 * `stored`) with the dragged id moved to the target's place. Every other id,
 * those of collapsed sections and of items the search hides included, keeps
 * its place. Null when the drop changes nothing.
 */
export function orderAfterDrop(libraryIds: readonly string[], stored: readonly string[], active: string, over: string): string[] | null {
  const full = applyCustomOrder(
    libraryIds.map((id) => ({ id })),
    stored,
  ).map((i) => i.id);
  const from = full.indexOf(active);
  const to = full.indexOf(over);
  if (from < 0 || to < 0 || from === to) return null;
  const next = [...full];
  next.splice(from, 1);
  next.splice(to, 0, active);
  return next;
}

/** The versions newest first (by `addedAt`; equal times keep their order). */
export function versionsNewestFirst(versions: readonly UnityPackageLibraryVersion[]): UnityPackageLibraryVersion[] {
  return [...versions].sort((a, b) => b.addedAt - a.addedAt);
}

/** One version as the select and the row show it: its label, " · " and its size. */
export function versionLabel(v: UnityPackageLibraryVersion): string {
  return `${v.version} · ${formatBytes(v.sizeBytes)}`;
}

/**
 * The version part of a row: a text for at most one version ("No file" for
 * none), else the options of a select (newest first) with the current one.
 */
export type VersionPart = { kind: 'text'; text: string } | { kind: 'select'; value: string; options: Array<{ id: string; label: string }> };

export function versionPart(item: UnityPackageLibraryItem): VersionPart {
  if (item.versions.length === 0) return { kind: 'text', text: 'No file' };
  if (item.versions.length === 1) return { kind: 'text', text: versionLabel(item.versions[0]) };
  return {
    kind: 'select',
    value: item.currentVersionId ?? '',
    options: versionsNewestFirst(item.versions).map((v) => ({ id: v.id, label: versionLabel(v) })),
  };
}

/** "Added " and the local date and time of `addedAt`. */
export function addedText(addedAt: number): string {
  return `Added ${formatDateTime(addedAt)}`;
}

/** Whether a source opens as a web link: http:// or https:// (any case) and no white space. */
export function isWebLink(text: string): boolean {
  return /^https?:\/\//i.test(text) && !/\s/.test(text);
}

/** The trimmed source and whether it is a link; null when blank or absent. */
export function sourcePart(source: string | null | undefined): { text: string; link: boolean } | null {
  const text = (source ?? '').trim();
  if (!text) return null;
  return { text, link: isWebLink(text) };
}

/** One more than the highest version when every version is a whole number; else the empty text. */
export function nextVersionProposal(versions: readonly UnityPackageLibraryVersion[]): string {
  if (versions.length === 0) return '';
  let highest = -1n;
  for (const v of versions) {
    const t = v.version.trim();
    if (!/^\d+$/.test(t)) return '';
    const n = BigInt(t);
    if (n > highest) highest = n;
  }
  return (highest + 1n).toString();
}
