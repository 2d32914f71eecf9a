// The rules of the template pages: categories and shown names of templates,
// the page's order and search, the groups of the template select, the range
// and Unity version grammars, the editor's suggestions and its save rule.
import { compareVersions, isPrerelease, type PackageVersion } from './versions';

// ---- templates as the creation information lists them ----

export interface CreationTemplate {
  display_name: string;
  id: string;
  unity_versions: string[];
  update_date?: string | null;
  has_unitypackage?: boolean;
  source_path?: string | null;
  available: boolean;
}

export interface CreationInformation {
  templates: CreationTemplate[];
  favorite_templates: string[];
  templates_version?: number;
  recent_project_locations?: string[];
  last_used_template?: string | null;
  default_path?: string;
}

/** A saved template as `environment_get_pellix_template` answers it. */
export interface PellixTemplate {
  display_name: string;
  base: string;
  unity_version: string | null;
  vpm_dependencies: Record<string, string> | Array<[string, string]>;
  unity_packages: string[];
}

export const OWN_PREFIX = 'com.quenwick7.velmoth.';
export const USER_PREFIX = 'com.quenwick7.velmoth.user.';
export const ZUR_PREFIX = 'com.quenwick7.velmoth.zur.';
export const AVATARS_TEMPLATE = 'com.quenwick7.velmoth.viroze.avatars';
export const WORLDS_TEMPLATE = 'com.quenwick7.velmoth.viroze.worlds';
export const BLANK_TEMPLATE = 'com.quenwick7.velmoth.blank';

export type TemplateCategory = 'builtin' | 'pellix' | 'zur';

export function templateCategory(id: string): TemplateCategory {
  if (id.startsWith(ZUR_PREFIX)) return 'zur';
  if (id.startsWith(USER_PREFIX)) return 'pellix';
  if (id.startsWith(OWN_PREFIX)) return 'builtin';
  return 'pellix';
}

/** The id a person can use: none for user and creator-tool templates, whose ids are made up. */
export function shownTemplateId(id: string): string | null {
  return id.startsWith(USER_PREFIX) || id.startsWith(ZUR_PREFIX) ? null : id;
}

const BUILTIN_NAME_KEYS: Record<string, string> = {
  [AVATARS_TEMPLATE]: 'projects:template-name:avatars',
  [WORLDS_TEMPLATE]: 'projects:template-name:worlds',
  [BLANK_TEMPLATE]: 'projects:template-name:blank',
};

/** The translated name of a built-in template, else the template's own name. */
export function shownTemplateName(t: Pick<CreationTemplate, 'id' | 'display_name'>, translate: (key: string) => string): string {
  const key = BUILTIN_NAME_KEYS[t.id];
  return key ? translate(key) : t.display_name;
}

const PAGE_ORDER: TemplateCategory[] = ['builtin', 'pellix', 'zur'];

/**
 * The page's order: favourite Builtin, other Builtin, favourite Custom, other
 * Custom, favourite ZUR, other ZUR; the answered order within each group.
 */
export function orderTemplates<T extends Pick<CreationTemplate, 'id'>>(templates: readonly T[], favorites: readonly string[]): T[] {
  const fav = new Set(favorites);
  const out: T[] = [];
  for (const category of PAGE_ORDER) {
    for (const favorite of [true, false]) {
      for (const t of templates) if (templateCategory(t.id) === category && fav.has(t.id) === favorite) out.push(t);
    }
  }
  return out;
}

/** The templates whose shown name or shown id holds the trimmed search, case ignored. */
export function searchTemplates<T extends Pick<CreationTemplate, 'id' | 'display_name'>>(
  templates: readonly T[],
  search: string,
  translate: (key: string) => string,
): T[] {
  const needle = search.trim().toLowerCase();
  if (needle === '') return [...templates];
  return templates.filter(
    (t) => shownTemplateName(t, translate).toLowerCase().includes(needle) || (shownTemplateId(t.id) ?? '').toLowerCase().includes(needle),
  );
}

// ---- the template select ----

export type SelectGroup = 'favorites' | TemplateCategory;
export const SELECT_GROUP_ORDER: SelectGroup[] = ['favorites', 'builtin', 'pellix', 'zur'];
export const SELECT_GROUP_KEYS: Record<SelectGroup, string> = {
  favorites: 'projects:template-category:favorites',
  builtin: 'projects:template-category:builtin',
  pellix: 'projects:template-category:pellix',
  zur: 'projects:template-category:zur',
};

export interface SelectItem {
  /** The entry's own value: a favourite's entry under Favorites carries a mark, so that both entries differ. */
  value: string;
  id: string;
  label: string;
  /** The tooltip key of a disabled entry, null when it can be chosen. */
  disabledKey: string | null;
}

const FAVORITE_MARK = 'favorite:';
/** The template id an entry value stands for. */
export const templateIdOfValue = (value: string) => (value.startsWith(FAVORITE_MARK) ? value.slice(FAVORITE_MARK.length) : value);
/** The entry the select shows for an id: the Favorites entry of a favourite. */
export const valueOfTemplateId = (id: string, favorites: readonly string[]) => (favorites.includes(id) ? FAVORITE_MARK + id : id);

/** The non-empty groups of the template select, in order, with their entries. */
export function templateSelectGroups(
  templates: readonly CreationTemplate[],
  favorites: readonly string[],
  excludeNoIdTemplates: boolean,
  translate: (key: string) => string,
): Array<{ group: SelectGroup; items: SelectItem[] }> {
  const fav = new Set(favorites);
  const groups = new Map<SelectGroup, SelectItem[]>(SELECT_GROUP_ORDER.map((g) => [g, []]));
  for (const t of templates) {
    if (excludeNoIdTemplates && shownTemplateId(t.id) === null) continue;
    const item = {
      id: t.id,
      label: shownTemplateName(t, translate),
      disabledKey: !t.available ? 'projects:tooltip:template-unavailable' : t.unity_versions.length === 0 ? 'projects:tooltip:template-no-unity' : null,
    };
    groups.get(templateCategory(t.id))!.push({ ...item, value: t.id });
    if (fav.has(t.id)) groups.get('favorites')!.push({ ...item, value: FAVORITE_MARK + t.id });
  }
  return SELECT_GROUP_ORDER.map((group) => ({ group, items: groups.get(group)! })).filter((g) => g.items.length > 0);
}

// ---- grammars ----

const PART = String.raw`(?:\*|x|0|[1-9][0-9]*)`;
const PRE_ID = String.raw`(?:0|[1-9][0-9]*|[0-9a-z-]*[a-z-][0-9a-z-]*)`;
const PRE = String.raw`(?:-?${PRE_ID}(?:\.${PRE_ID})*)`;
const BUILD = String.raw`(?:\+[0-9a-z-]+(?:\.[0-9a-z-]+)*)`;
const COMPARATOR = String.raw`(?:>=|<=|>|<|=|\^|~)?\s*v?`;
const RANGE = new RegExp(String.raw`^${COMPARATOR}${PART}(?:\.${PART}(?:\.${PART}${PRE}?${BUILD}?)?)?$`, 'i');
const UNITY = new RegExp(String.raw`^${COMPARATOR}${PART}(?:\.${PART}(?:\.${PART})?)?$`, 'i');

/** A package version range: an optional comparator, an optional "v", one to three parts, then a pre-release and a build part after a third part. */
export const isValidRange = (text: string) => RANGE.test(text.trim());
/** A Unity version range: the package grammar without pre-release and build parts. */
export const isValidUnityVersion = (text: string) => UNITY.test(text.trim());

// ---- suggestions ----

/** A suggested value and what it means; `description` is a text, or a translation key with its values. */
export interface Suggestion {
  value: string;
  description: string | { key: string; values?: Record<string, string> } | null;
}

const ANY_VERSION = { key: 'templates:dialog:any version' };
const anyUnity = (version: string) => ({ key: 'templates:dialog:any unity specified version', values: { version } });

/** Unity versions offered for a base template's versions. */
export function unityVersionSuggestions(versions: readonly string[]): Suggestion[] {
  const cut = [...new Set(versions.map((v) => /^[0-9.]*/.exec(v)![0]).filter((v) => v !== ''))];
  const out: Suggestion[] = cut.map((value) => ({ value, description: null }));
  out.push({ value: '*', description: ANY_VERSION });
  const seen = new Set<string>();
  for (const v of cut) {
    const [major, minor] = v.split('.');
    for (const prefix of minor === undefined ? [major] : [major, `${major}.${minor}`]) {
      if (prefix === '' || seen.has(prefix)) continue;
      seen.add(prefix);
      out.push({ value: `${prefix}.x`, description: anyUnity(prefix) });
    }
  }
  return out;
}

const core = (v: PackageVersion) => `${v.major}.${v.minor}.${v.patch}`;
const nextForCaret = (v: PackageVersion) =>
  v.major === 0 && v.minor === 0 ? `0.0.${v.patch + 1}` : v.major === 0 ? `0.${v.minor + 1}.0` : `${v.major + 1}.0.0`;

function exactSuggestions(text: string, v: PackageVersion): Suggestion[] {
  return [
    { value: text, description: `v = ${text}` },
    { value: `>=${text}`, description: `v ≥ ${text}` },
    { value: `^${text}`, description: `${text} ≤ v < ${nextForCaret(v)}` },
  ];
}

/** Ranges offered for a package, made from its newest release and its newest version. */
export function rangeSuggestions(versions: readonly PackageVersion[]): Suggestion[] {
  const out: Suggestion[] = [{ value: '*', description: ANY_VERSION }];
  let newest: PackageVersion | null = null;
  let release: PackageVersion | null = null;
  for (const v of versions) {
    if (!newest || compareVersions(v, newest) > 0) newest = v;
    if (!isPrerelease(v) && (!release || compareVersions(v, release) > 0)) release = v;
  }
  if (release) {
    const { major: M, minor: m } = release;
    out.push({ value: `${M}.x`, description: `${M}.0.0 ≤ v < ${M + 1}.0.0` });
    out.push({ value: `${M}.${m}.x`, description: `${M}.${m}.0 ≤ v < ${M}.${m + 1}.0` });
    out.push(...exactSuggestions(core(release), release));
  }
  if (newest && isPrerelease(newest) && (!release || compareVersions(newest, release) > 0)) {
    out.push(...exactSuggestions(`${core(newest)}-${newest.pre}`, newest));
  }
  return out;
}

/** One version of a package as the package list gives it. */
export interface ListedPackage {
  name: string;
  display_name: string | null;
  keywords?: string[];
  version: PackageVersion;
  is_yanked: boolean;
}

export interface PackageSuggestion {
  name: string;
  displayName: string;
  keywords: string[];
}

/** Every package name with a version that is not yanked, named after its newest such version. */
export function packageChoices(packages: readonly ListedPackage[]): PackageSuggestion[] {
  const newest = new Map<string, ListedPackage>();
  for (const p of packages) {
    if (p.is_yanked) continue;
    const known = newest.get(p.name);
    if (!known || compareVersions(p.version, known.version) > 0) newest.set(p.name, p);
  }
  return [...newest.values()].map((p) => {
    const displayName = p.display_name || p.name;
    return { name: p.name, displayName, keywords: [displayName, ...(p.keywords ?? [])] };
  });
}

/** The choices of one row: the names chosen in the other rows are not offered again. */
export function packageSuggestionsForRow(choices: readonly PackageSuggestion[], rows: readonly PackageRowValue[], row: number): PackageSuggestion[] {
  const taken = new Set(rows.filter((_, i) => i !== row).map((r) => r.name.trim()));
  return choices.filter((c) => !taken.has(c.name));
}

/** The non-yanked versions of one package. */
export const versionsOf = (packages: readonly ListedPackage[], name: string) => packages.filter((p) => p.name === name && !p.is_yanked).map((p) => p.version);

// ---- the editor's rows and save rule ----

export interface PackageRowValue {
  name: string;
  range: string;
}

const isEmptyRow = (r: PackageRowValue) => r.name.trim() === '' && r.range.trim() === '';

/** Entirely empty, or a package name with a valid range. */
export const isRowValid = (r: PackageRowValue) => isEmptyRow(r) || (r.name.trim() !== '' && isValidRange(r.range));

export function canSaveTemplate(name: string, unityVersion: string, rows: readonly PackageRowValue[]): boolean {
  return name.trim() !== '' && isValidUnityVersion(unityVersion) && rows.every(isRowValid);
}

/** The [name, range] pairs sent for the rows: entirely empty rows are left out. */
export function rowsToSend(rows: readonly PackageRowValue[]): Array<[string, string]> {
  return rows.filter((r) => !isEmptyRow(r)).map((r) => [r.name.trim(), r.range.trim()]);
}

/** The rows of a saved template's dependencies, at least one. */
export function rowsOfTemplate(dependencies: PellixTemplate['vpm_dependencies'] | null | undefined): PackageRowValue[] {
  const pairs = Array.isArray(dependencies) ? dependencies : Object.entries(dependencies ?? {});
  const rows = pairs.map(([name, range]) => ({ name, range }));
  return rows.length > 0 ? rows : [{ name: '', range: '' }];
}

export const duplicateName = (name: string) => `${name} (Copy)`;

/** The paths of a list with the picked ones appended, each path once. */
export function addPaths(list: readonly string[], picked: readonly string[]): string[] {
  const out = [...list];
  for (const p of picked) if (!out.includes(p)) out.push(p);
  return out;
}
