// The projects page's rules: categories, the visible set, the sort orders,
// sections, drag results, the detected-projects banner and the Library-mode
// keyboard steps. Plain functions of already fetched answers; the page
// recomputes them only when one of their inputs changes.
import { compareUnityVersions } from './versions';
import { buildItemSections, categorySectionKey, dropCategorySection, dropItem, showsSectionHeaders, sortHeaderClick } from './sections';

// ---- the native records read here ----

export type ProjectType =
  'Unknown' | 'LegacySdk2' | 'LegacyWorlds' | 'LegacyAvatars' | 'UpmWorlds' | 'UpmAvatars' | 'UpmStarter' | 'Worlds' | 'Avatars' | 'VpmStarter';

/** One row of `environment_projects`. */
export interface GuiProject {
  name: string;
  folder_name: string;
  subtitle: string | null;
  path: string;
  project_type: ProjectType | string;
  unity: string;
  unity_revision: string | null;
  last_modified: number;
  created_at: number;
  favorite: boolean;
  is_exists: boolean;
  is_valid: boolean | null;
  build_target: string | null;
}

export { patchProjectsUpdated, type ProjectsUpdatedPayload } from './projectsUpdated';

// ---- stored preferences ----

export const SORT_BASES = ['createdAt', 'lastModified', 'name', 'unity', 'type', 'packages'] as const;
export type SortBase = (typeof SORT_BASES)[number];
export type SortingKey = 'custom' | SortBase | `${SortBase}Reversed`;
const SORTING_KEYS: ReadonlySet<string> = new Set(['custom', ...SORT_BASES, ...SORT_BASES.map((b) => `${b}Reversed`)]);

/** A stored sorting as the page uses it: one of the 13 keys, anything else `lastModified`. */
export function readSorting(raw: unknown): SortingKey {
  return typeof raw === 'string' && SORTING_KEYS.has(raw) ? (raw as SortingKey) : 'lastModified';
}

export const isReversed = (key: SortingKey) => key.endsWith('Reversed');
/** The key without its `Reversed` suffix. */
export const sortBase = (key: SortingKey): SortBase | 'custom' => key.replace(/Reversed$/, '') as SortBase | 'custom';
/** `base` in the direction of `like` (`custom` has none). */
export const withDirection = (base: SortBase, reversed: boolean): SortingKey => (reversed ? `${base}Reversed` : base);

/** What clicking a List-mode header does: the header's key, or the current one with its direction flipped. */
export function headerClick(current: SortingKey, base: SortBase): SortingKey {
  return sortHeaderClick(current, base);
}

export type ProjectViewMode = 'List' | 'Grid' | 'Library';

/** The view mode shown: "Steam" reads as "Library", which shows as "Grid" while Library mode is off; anything else unknown is "List". */
export function effectiveViewMode(raw: unknown, libraryModeEnabled: boolean): ProjectViewMode {
  const stored = raw === 'Steam' ? 'Library' : raw === 'Grid' || raw === 'Library' ? raw : 'List';
  return stored === 'Library' && !libraryModeEnabled ? 'Grid' : stored;
}

// ---- categories ----

export const BUILT_IN_CATEGORIES = ['avatars', 'worlds', 'other'] as const;
const BUILT_IN: ReadonlySet<string> = new Set(BUILT_IN_CATEGORIES);

const WORLD_TYPES: ReadonlySet<string> = new Set(['Worlds', 'LegacyWorlds', 'UpmWorlds']);
const AVATAR_TYPES: ReadonlySet<string> = new Set(['Avatars', 'LegacyAvatars', 'UpmAvatars']);

/** The category of a project type: `worlds`, `avatars` or `other`. */
export function kindOfType(type: string): 'worlds' | 'avatars' | 'other' {
  return WORLD_TYPES.has(type) ? 'worlds' : AVATAR_TYPES.has(type) ? 'avatars' : 'other';
}

export type TypeOverrides = Readonly<Record<string, string>>;

/** The effective category: the per-project override when one is set, else the kind of its type. */
export function projectCategory(p: Pick<GuiProject, 'path' | 'project_type'>, overrides: TypeOverrides | null | undefined): string {
  const o = overrides && Object.prototype.hasOwnProperty.call(overrides, p.path) ? overrides[p.path] : undefined;
  return typeof o === 'string' && o !== '' ? o : kindOfType(p.project_type);
}

export const CATEGORY_LABEL_KEYS: Readonly<Record<string, string>> = {
  worlds: 'projects:world projects',
  avatars: 'projects:avatar projects',
  other: 'projects:other projects',
};

/** A category's label: a translation for the built-in ones, the text itself for a custom one. */
export function categoryLabel(key: string, t: (key: string) => string): string {
  return BUILT_IN.has(key) ? t(CATEGORY_LABEL_KEYS[key]) : key;
}

/**
 * The category list: the built-in categories in their order when used, then
 * the other used categories and the custom ones by locale; a stored order,
 * when not empty, sorts them by position, keys it lacks after all it holds
 * (in their order).
 */
export function categoryList(
  projects: readonly Pick<GuiProject, 'path' | 'project_type'>[],
  overrides: TypeOverrides | null | undefined,
  customTypes: readonly string[],
  storedOrder: readonly string[],
): string[] {
  const used = new Set(projects.map((p) => projectCategory(p, overrides)));
  const builtIns = BUILT_IN_CATEGORIES.filter((c) => used.has(c));
  const others = [...new Set([...used, ...customTypes])].filter((c) => !BUILT_IN.has(c)).sort((a, b) => a.localeCompare(b));
  const list = [...builtIns, ...others];
  if (storedOrder.length === 0) return list;
  const position = new Map<string, number>();
  storedOrder.forEach((k, i) => position.has(k) || position.set(k, i));
  const rank = (k: string) => position.get(k) ?? Infinity;
  return list
    .map((k, i) => [k, i] as const)
    .sort((a, b) => rank(a[0]) - rank(b[0]) || a[1] - b[1])
    .map(([k]) => k);
}

export function categoryCounts(
  projects: readonly Pick<GuiProject, 'path' | 'project_type'>[],
  overrides: TypeOverrides | null | undefined,
): Map<string, number> {
  const counts = new Map<string, number>();
  for (const p of projects) {
    const c = projectCategory(p, overrides);
    counts.set(c, (counts.get(c) ?? 0) + 1);
  }
  return counts;
}

/** The distinct Unity version texts of the projects, in Unity version order (the version filter's choices). */
export function versionFilterOptions(projects: readonly Pick<GuiProject, 'unity'>[]): string[] {
  return [...new Set(projects.map((p) => p.unity))].sort(compareUnityVersions);
}

// ---- the visible set ----

export interface VisibleOptions {
  split: boolean;
  selectedCategories: ReadonlySet<string>;
  versions: ReadonlySet<string>;
  types: ReadonlySet<string>;
  overrides: TypeOverrides | null | undefined;
}

/** The projects that the category selection (only while split is on) and the filters keep; the search is applied later. */
export function visibleProjects<P extends GuiProject>(projects: readonly P[], o: VisibleOptions): P[] {
  const bySelection = o.split && o.selectedCategories.size > 0;
  if (!bySelection && o.versions.size === 0 && o.types.size === 0) return projects.slice();
  return projects.filter((p) => {
    const category = bySelection || o.types.size > 0 ? projectCategory(p, o.overrides) : '';
    if (bySelection && !o.selectedCategories.has(category)) return false;
    // Exact texts: a filter of 2022.3.22f1 keeps no project on 2022.3.22f1c1.
    if (o.versions.size > 0 && !o.versions.has(p.unity)) return false;
    return !(o.types.size > 0 && !o.types.has(category));
  });
}

/** The projects whose display name holds the search text, letter case ignored. */
export function searchProjects<P extends Pick<GuiProject, 'name'>>(projects: readonly P[], search: string): P[] {
  const needle = search.toLowerCase();
  if (needle === '') return projects.slice();
  return projects.filter((p) => p.name.toLowerCase().includes(needle));
}

// ---- sorting ----

export const TYPE_ORDER: readonly string[] = [
  'Avatars',
  'Worlds',
  'VpmStarter',
  'Unknown',
  'UpmAvatars',
  'LegacyAvatars',
  'UpmWorlds',
  'LegacyWorlds',
  'UpmStarter',
  'LegacySdk2',
];
const TYPE_RANK = new Map(TYPE_ORDER.map((t, i) => [t, i]));
/** The rank of a project type in the type order; an unknown type after every known one. */
export const typeRank = (type: string) => TYPE_RANK.get(type) ?? TYPE_ORDER.length;

export interface SortInputs {
  customOrder: readonly string[];
  /** Path -> package count; a project without one has no count. */
  counts: ReadonlyMap<string, number>;
}

type Compare<P> = (a: P, b: P) => number;

function comparerFor(base: SortBase, counts: ReadonlyMap<string, number>): Compare<GuiProject> {
  switch (base) {
    case 'createdAt':
      return (a, b) => b.created_at - a.created_at;
    case 'lastModified':
      return (a, b) => b.last_modified - a.last_modified;
    case 'name':
      return (a, b) => a.name.localeCompare(b.name);
    case 'type':
      return (a, b) => typeRank(a.project_type) - typeRank(b.project_type);
    case 'unity':
      return (a, b) => compareUnityVersions(a.unity, b.unity);
    case 'packages':
      return (a, b) => (counts.get(a.path) ?? 0) - (counts.get(b.path) ?? 0);
  }
}

/**
 * The sorted list (a stable sort): by the key, `Reversed` turning the
 * direction (projects without a package count last both ways); `custom` by
 * the stored order after a newest-first pre-sort, projects missing from the
 * order after the ordered ones; favourites first unless the key is `custom`.
 */
export function sortProjects<P extends GuiProject>(projects: readonly P[], key: SortingKey, inputs: SortInputs): P[] {
  let out = projects.slice();
  if (key === 'custom') {
    out.sort((a, b) => b.last_modified - a.last_modified);
    const position = new Map<string, number>();
    inputs.customOrder.forEach((path, i) => position.has(path) || position.set(path, i));
    const rank = (p: P) => position.get(p.path) ?? Infinity;
    return out.sort((a, b) => {
      const x = rank(a);
      const y = rank(b);
      return x === y ? 0 : x < y ? -1 : 1;
    });
  }
  const base = sortBase(key) as SortBase;
  const compare = comparerFor(base, inputs.counts);
  const sign = isReversed(key) ? -1 : 1;
  if (base === 'packages') {
    const counted = out.filter((p) => inputs.counts.get(p.path) != null);
    const uncounted = out.filter((p) => inputs.counts.get(p.path) == null);
    out = counted.sort((a, b) => sign * compare(a, b)).concat(uncounted);
  } else {
    out.sort((a, b) => sign * compare(a, b));
  }
  return out.filter((p) => p.favorite).concat(out.filter((p) => !p.favorite));
}

// ---- sections ----

export interface Section<P> {
  /** `favorites`, `all`, or `category:` and the category's key: a category of any name has a key of its own. */
  key: string;
  kind: 'favorites' | 'all' | 'category';
  /** The category's key, for a category section. */
  category?: string;
  projects: P[];
}

export { categorySectionKey, showsSectionHeaders, dropCategorySection };

/** A section key as stored by earlier versions (a category's bare key) in today's form. */
export const storedSectionKey = (key: string) => (key === 'favorites' || key === 'all' || key.startsWith('category:') ? key : categorySectionKey(key));

/**
 * The sections of the sorted visible list: "Favorites" when any, then "All"
 * (split off or nothing selected) or one section per selected category in
 * category-list order; favourites are listed in both.
 */
export function buildSections<P extends GuiProject>(
  sorted: readonly P[],
  o: { split: boolean; selectedCategories: ReadonlySet<string>; categories: readonly string[]; overrides: TypeOverrides | null | undefined },
): Section<P>[] {
  return buildItemSections(sorted, {
    split: o.split,
    selectedCategories: o.selectedCategories,
    categories: o.categories,
    categoryOf: (p) => projectCategory(p, o.overrides),
    isFavorite: (p) => p.favorite,
  }).map(({ items, ...rest }) => ({ ...rest, projects: items }));
}

// ---- drag and drop ----

/**
 * The custom order after dropping project `active` on project `over` in the
 * sorted visible list: the visible paths reordered, then the stored paths
 * that are not visible. `switchToCustom` when the key was another one. Null
 * when nothing moves.
 */
export function dropProject(
  visiblePaths: readonly string[],
  storedOrder: readonly string[],
  sorting: SortingKey,
  active: string,
  over: string | null,
): { order: string[]; switchToCustom: boolean } | null {
  const order = dropItem(visiblePaths, storedOrder, active, over);
  return order === null ? null : { order, switchToCustom: sorting !== 'custom' };
}

// ---- texts ----

/** The last segment of a path, split at "/" or "\". */
export function lastSegment(path: string): string {
  const parts = path.split(/[/\\]/).filter((s) => s !== '');
  return parts.length > 0 ? parts[parts.length - 1] : path;
}

/** The banner text over the projects found on disk but not added. */
export function detectedBannerText(paths: readonly string[]): string {
  const many = paths.length > 1;
  return (
    `Found ${paths.length} project${many ? 's' : ''} in your default project folder that ${many ? "aren't" : "isn't"} added yet: ` +
    paths.map(lastSegment).join(', ')
  );
}

/** The success text of adding detected projects. */
export const detectedAddedText = (count: number) => (count === 1 ? 'Project added.' : `${count} projects added.`);

/** The filter button's badge: the selected versions plus the selected categories. */
export const filterBadgeCount = (versions: ReadonlySet<string>, types: ReadonlySet<string>) => versions.size + types.size;

/** "3 of 10 projects": the shown count and the total while a search (or filter) narrows the list. */
export const countLine = (shown: number, total: number) => `${shown} of ${total} project${total === 1 ? '' : 's'}`;

// ---- Library mode ----

/** The selected project: the stored path when it is in the sorted list, else the first project. */
export function librarySelection(sortedPaths: readonly string[], stored: string | undefined): string | undefined {
  return stored !== undefined && sortedPaths.includes(stored) ? stored : sortedPaths[0];
}

/** The selection after a key press in the Library-mode list; undefined for keys that do nothing. */
export function libraryStep(sortedPaths: readonly string[], current: string | undefined, key: string): string | undefined {
  if (sortedPaths.length === 0) return undefined;
  const last = sortedPaths.length - 1;
  const at = current === undefined ? -1 : sortedPaths.indexOf(current);
  switch (key) {
    case 'ArrowDown':
      return sortedPaths[Math.min(at + 1, last)];
    case 'ArrowUp':
      return sortedPaths[Math.max(at - 1, 0)];
    case 'Home':
      return sortedPaths[0];
    case 'End':
      return sortedPaths[last];
    default:
      return undefined;
  }
}

// ---- the Library page ----

/** "blender" and "plugin:" keys stay; anything else (no key too) is "unity". */
export function normalizeLibraryTab(tab: unknown): string {
  if (typeof tab === 'string' && (tab === 'blender' || tab.startsWith('plugin:'))) return tab;
  return 'unity';
}

/** The tab shown: a plugin key without its page shows "unity". */
export function effectiveLibraryTab(selected: string, pluginKeys: ReadonlySet<string>): string {
  return selected.startsWith('plugin:') && !pluginKeys.has(selected) ? 'unity' : selected;
}

/** Whether the Library page is the current one: the path without trailing slashes ("/" when empty) is "/library". */
export function isLibraryPath(pathname: string): boolean {
  return (pathname.replace(/\/+$/, '') || '/') === '/library';
}
