// The rules of the project's package table: which rows it shows, how they are
// grouped into sections and ordered, what a drag changes, the filter badge,
// the progress strip, the link chips of a row and the version picker's groups.
// Plain functions of already fetched values; the table components call them.
import type { FileProgress } from './changes';
import { compareText, UNTAGGED, type TagMap, type TextMap } from './packageLabels';
import type { GuiPackage, PackageRow, SdkType } from './packageRows';
import { CURATED_REPOSITORY, OFFICIAL_REPOSITORY } from './packageRows';
import { compareVersions, isPrerelease } from './versions';

// ---- visible rows ----

export interface VisibilityInputs {
  search: string;
  tags: TagMap;
  tagFilter: ReadonlySet<string>;
  hidden: ReadonlySet<string>;
  showHidden: boolean;
  nicknames: TextMap;
}

/** The search text as lower-case terms; blank text has none. */
export function searchTerms(search: string): string[] {
  return search
    .toLowerCase()
    .split(/\s+/)
    .filter((t) => t !== '');
}

/** The ids of the rows that pass the tag filter, the hidden toggle and the search. */
export function visibleRowIds(rows: readonly PackageRow[], v: VisibilityInputs): Set<string> {
  const terms = searchTerms(v.search);
  const out = new Set<string>();
  for (const row of rows) {
    const tags = v.tags[row.id] ?? [];
    if (v.tagFilter.size > 0) {
      const passes = tags.length === 0 ? v.tagFilter.has(UNTAGGED) : tags.some((t) => v.tagFilter.has(t));
      if (!passes) continue;
    }
    if (!v.showHidden && v.hidden.has(row.id)) continue;
    if (terms.length > 0) {
      const text = [row.displayName, row.id, row.description, v.nicknames[row.id] ?? '', ...row.keywords, ...row.sources].join('\n').toLowerCase();
      if (!terms.every((t) => text.includes(t))) continue;
    }
    out.add(row.id);
  }
  return out;
}

/** Rows offered only by hidden sources and not installed: not in the table at all. */
export const isLeftOut = (row: PackageRow) => row.visibleSources.size === 0 && row.isThereSource && row.installed === null;

export const tableRows = (rows: readonly PackageRow[]) => rows.filter((r) => !isLeftOut(r));

// ---- order ----

/** The stored ids present among the items, in stored order, then the other items as they came. */
export function mergeCustomOrder<T>(stored: readonly string[], items: readonly T[], idOf: (item: T) => string): T[] {
  const byId = new Map<string, T>();
  for (const item of items) byId.set(idOf(item), item);
  const out: T[] = [];
  const taken = new Set<string>();
  for (const id of stored) {
    const item = byId.get(id);
    if (item === undefined || taken.has(id)) continue;
    taken.add(id);
    out.push(item);
  }
  for (const item of items) if (!taken.has(idOf(item))) out.push(item);
  return out;
}

/** The row's category tag: the first of its tags, in locale order, not excluded in this project; null for none. */
export function categoryTag(tags: readonly string[] | undefined, excluded: ReadonlySet<string>): string | null {
  const candidates = (tags ?? []).filter((t) => !excluded.has(t)).sort(compareText);
  return candidates[0] ?? null;
}

/** The category tags in the order the sections show them: the project's category order over the locale-sorted tags. */
export function orderedCategoryTags(tags: Iterable<string>, categoryOrder: readonly string[]): string[] {
  return mergeCustomOrder(categoryOrder, [...new Set(tags)].sort(compareText), (t) => t);
}

// ---- sections ----

export type GroupingMode = 'status' | 'tag';

/** The stored per-project grouping override, else the default (`tag` only when the default says so). */
export function groupingMode(stored: string | null, defaultMode: unknown): GroupingMode {
  if (stored === 'status' || stored === 'tag') return stored;
  return defaultMode === 'tag' ? 'tag' : 'status';
}

export interface Section {
  key: string;
  /** The tag of category and tag sections (for the untagged section: null). */
  tag: string | null;
  rows: PackageRow[];
}

export const NEEDS_UPDATES = 'needs-updates';
export const ADDED = 'added';
export const NOT_ADDED = 'not-added';
export const UNTAGGED_SECTION = `tag:${UNTAGGED}`;
export const STATUS_SECTIONS: readonly string[] = [NEEDS_UPDATES, ADDED, NOT_ADDED];

/** Whether a section header carries a drag handle: category and tag sections other than the untagged one. */
export const isDraggableSection = (key: string) => (key.startsWith('category:') || key.startsWith('tag:')) && key !== UNTAGGED_SECTION;

export interface SectionInputs {
  mode: GroupingMode;
  tags: TagMap;
  excluded: ReadonlySet<string>;
  categoryOrder: readonly string[];
}

/**
 * The sections of the ordered rows, without empty ones. Rows keep their
 * order within each section.
 */
export function buildSections(ordered: readonly PackageRow[], s: SectionInputs): Section[] {
  const catOf = new Map<string, string | null>();
  for (const r of ordered) catOf.set(r.id, categoryTag(s.tags[r.id], s.excluded));
  const usedTags = new Set<string>();
  const needsUpdates: PackageRow[] = [];
  const inCategory = new Map<string, PackageRow[]>();
  const added: PackageRow[] = [];
  const notAdded: PackageRow[] = [];
  const untagged: PackageRow[] = [];
  for (const r of ordered) {
    if (s.mode === 'status' && r.installed && r.latest.status === 'upgradable') {
      needsUpdates.push(r);
      continue;
    }
    const cat = catOf.get(r.id) ?? null;
    if (cat !== null) {
      usedTags.add(cat);
      const list = inCategory.get(cat);
      if (list) list.push(r);
      else inCategory.set(cat, [r]);
    } else if (s.mode === 'tag') untagged.push(r);
    else if (r.installed) added.push(r);
    else notAdded.push(r);
  }
  const prefix = s.mode === 'status' ? 'category:' : 'tag:';
  const categories = orderedCategoryTags(usedTags, s.categoryOrder).map((tag) => ({ key: prefix + tag, tag, rows: inCategory.get(tag) ?? [] }));
  const all: Section[] =
    s.mode === 'status'
      ? [
          { key: NEEDS_UPDATES, tag: null, rows: needsUpdates },
          ...categories,
          { key: ADDED, tag: null, rows: added },
          { key: NOT_ADDED, tag: null, rows: notAdded },
        ]
      : [...categories, { key: UNTAGGED_SECTION, tag: null, rows: untagged }];
  return all.filter((sec) => sec.rows.length > 0);
}

// ---- the virtual list ----

export type ListEntry =
  { kind: 'header'; section: Section; open: boolean; count: number } | { kind: 'row'; row: PackageRow; sectionKey: string | null; striped: boolean };

/**
 * The entries of the virtual list: with sections, each header and, when open,
 * its visible rows; without, the visible rows. Every second visible row of a
 * section is striped.
 */
export function listEntries(
  sections: readonly Section[] | null,
  flat: readonly PackageRow[],
  visible: ReadonlySet<string>,
  isOpen: (key: string) => boolean,
): ListEntry[] {
  const out: ListEntry[] = [];
  const pushRows = (rows: readonly PackageRow[], sectionKey: string | null) => {
    let n = 0;
    for (const row of rows) {
      if (!visible.has(row.id)) continue;
      out.push({ kind: 'row', row, sectionKey, striped: n % 2 === 1 });
      n++;
    }
  };
  if (sections === null) {
    pushRows(flat, null);
    return out;
  }
  for (const section of sections) {
    const count = section.rows.filter((r) => visible.has(r.id)).length;
    const open = isOpen(section.key);
    out.push({ kind: 'header', section, open, count });
    if (open) pushRows(section.rows, section.key);
  }
  return out;
}

// ---- drag and drop ----

function moveItem<T>(list: readonly T[], from: number, to: number): T[] {
  const out = list.slice();
  const [item] = out.splice(from, 1);
  out.splice(to, 0, item);
  return out;
}

/**
 * The full ordered id list after dropping row `active` on row `over`; null
 * when nothing moves (a drop on itself, outside, on an unknown row, or, with
 * sections, on a row of another section).
 */
export function rowOrderAfterDrop(
  order: readonly string[],
  active: string,
  over: string | null,
  sectionOf: ((id: string) => string | null) | null,
): string[] | null {
  if (over === null || over === active) return null;
  if (sectionOf && sectionOf(active) !== sectionOf(over)) return null;
  const from = order.indexOf(active);
  const to = order.indexOf(over);
  if (from < 0 || to < 0) return null;
  return moveItem(order, from, to);
}

/** The category order saved after dropping section `active` on `over`, from the draggable section keys; null when nothing moves. */
export function categoryOrderAfterDrop(keys: readonly string[], active: string, over: string | null): string[] | null {
  if (over === null || over === active) return null;
  const from = keys.indexOf(active);
  const to = keys.indexOf(over);
  if (from < 0 || to < 0) return null;
  return moveItem(keys, from, to).map((k) => k.slice(k.indexOf(':') + 1));
}

// ---- toolbar ----

export interface FilterState {
  hidden_user_repositories: readonly string[];
  hide_local_user_packages: boolean;
}

/** The "Package Filters" badge: hidden user repositories, local user packages when hidden, selected tag filters. */
export function filterBadgeCount(info: FilterState | undefined, tagFilter: ReadonlySet<string>): number {
  if (!info) return tagFilter.size;
  return info.hidden_user_repositories.length + (info.hide_local_user_packages ? 1 : 0) + tagFilter.size;
}

/** The rows manually hidden, and how many of those have an update. */
export function hiddenCounts(rows: readonly PackageRow[], hidden: ReadonlySet<string>): { hidden: number; upgradable: number } {
  let n = 0;
  let up = 0;
  for (const r of rows) {
    if (!hidden.has(r.id)) continue;
    n++;
    if (r.latest.status === 'upgradable') up++;
  }
  return { hidden: n, upgradable: up };
}

export function hiddenToggleTooltip(shown: boolean, upgradable: number): string {
  if (shown) return 'Hide manually-hidden packages again';
  return upgradable > 0 ? `Show manually-hidden packages -- ${upgradable} of them have an update available` : 'Show manually-hidden packages';
}

/** The repositories of the Repositories filter section that match the search. */
export function matchingRepositories<T extends { display_name: string }>(repos: readonly T[], search: string): T[] {
  const s = search.trim().toLowerCase();
  return repos.filter((r) => r.display_name.toLowerCase().includes(s));
}

export const BUILT_IN_REPOSITORIES = [OFFICIAL_REPOSITORY, CURATED_REPOSITORY] as const;

// ---- the progress strip ----

export interface ProgressStrip {
  text: string;
  /** 0 to 100; null while the total is unknown. */
  percent: number | null;
}

export function progressStrip(progress: FileProgress | undefined): ProgressStrip {
  if (!progress || !(progress.total > 0)) return { text: 'Applying changes…', percent: null };
  return {
    text: `Installing ${progress.proceed}/${progress.total} — ${progress.last_proceed}`,
    percent: Math.min(100, Math.round((progress.proceed / progress.total) * 100)),
  };
}

// ---- link chips ----

export const ABANDONED_AFTER_MS = 2 * 365 * 24 * 3600 * 1000;
export const LICENSE_LIST_HOST = 'https://spdx.org';

export const licensePageUrl = (id: string) => `${LICENSE_LIST_HOST}/licenses/${encodeURIComponent(id)}.html`;

/** Only http and https addresses are opened from the table. */
export function isWebAddress(url: string): boolean {
  try {
    const u = new URL(url);
    return u.protocol === 'http:' || u.protocol === 'https:';
  } catch {
    return false;
  }
}

/** The source address of a row: its source code address, else its first repository's address. */
export function sourceAddress(row: PackageRow): string | null {
  return row.sourceCodeUrl?.url ?? row.sourceRepoUrls.values().next().value ?? null;
}

export type LinkChip =
  | { kind: 'changelog' | 'docs' | 'license' | 'source'; label: string; tooltip: string; url: string }
  | { kind: 'unity'; label: string; tooltip: string }
  | { kind: 'abandoned'; since: string; tooltip: string };

export const ABANDONED_TOOLTIP_KEY = 'projects:manage:tooltip:possibly abandoned';

export function linkChips(row: PackageRow, now: number): LinkChip[] {
  const out: LinkChip[] = [];
  const open = (kind: 'changelog' | 'docs' | 'license' | 'source', label: string, tooltip: string, url: string) => {
    if (isWebAddress(url)) out.push({ kind, label, tooltip, url });
  };
  if (row.changelogUrl) open('changelog', 'Changelog', 'See changelog', row.changelogUrl.url);
  if (row.documentationUrl) open('docs', 'Docs', 'See documentation', row.documentationUrl.url);
  const license = row.license?.url;
  if (license) open('license', license, `License: ${license}`, licensePageUrl(license));
  if (row.unityMinVersion) {
    const v = row.unityMinVersion.url;
    out.push({ kind: 'unity', label: `Unity ${v}+`, tooltip: `Requires Unity ${v}+` });
  }
  if (row.lastUpdated) {
    const t = Date.parse(row.lastUpdated);
    if (Number.isFinite(t) && now - t > ABANDONED_AFTER_MS) out.push({ kind: 'abandoned', since: row.lastUpdated, tooltip: ABANDONED_TOOLTIP_KEY });
  }
  const source = sourceAddress(row);
  if (license && source) open('source', 'Source', "Open this package's source repository to verify its declared license", source);
  return out;
}

// ---- the version picker ----

export interface VersionGroups {
  prerelease: GuiPackage[];
  compatible: GuiPackage[];
  incompatible: GuiPackage[];
}

/**
 * The picker's groups: incompatible pre-releases newer than the newest
 * compatible stable version (every incompatible pre-release without one),
 * the compatible versions, then the other incompatible ones; newest first.
 */
export function versionGroups(row: Pick<PackageRow, 'unityCompatible' | 'unityIncompatible'>): VersionGroups {
  const byNewest = (a: GuiPackage, b: GuiPackage) => compareVersions(b.version, a.version);
  const compatible = [...row.unityCompatible.values()].sort(byNewest);
  const incompatibleAll = [...row.unityIncompatible.values()].sort(byNewest);
  const newestStable = compatible.find((p) => !isPrerelease(p.version));
  const prerelease: GuiPackage[] = [];
  const incompatible: GuiPackage[] = [];
  for (const p of incompatibleAll) {
    if (isPrerelease(p.version) && (!newestStable || compareVersions(p.version, newestStable.version) > 0)) prerelease.push(p);
    else incompatible.push(p);
  }
  return { prerelease, compatible, incompatible };
}

// ---- the row menu and the sync-back dialog ----

/** The tags the row menu suggests for a package of the given SDK kind. */
export function suggestedTags(sdk: SdkType): string[] {
  if (sdk === 'both') return ['avatar', 'world'];
  if (sdk === 'avatar' || sdk === 'world') return [sdk];
  return [];
}

/** The "Also installed in" line of the sync-back dialog; null when no other project has the package. */
export function otherProjectsText(names: readonly string[]): string | null {
  if (names.length === 0) return null;
  const n = names.length;
  return `Also installed in ${n} other tracked project${n === 1 ? '' : 's'} (${names.join(', ')}) — they'll pick up this change the next time they resolve or reinstall it, not immediately.`;
}
