// Catalog pieces that several pages share: the normal form of repository
// addresses, the official and curated repositories with their known
// addresses, and the catalog made from the packages of those two
// repositories.
import { UNTAGGED } from './packageLabels';
import { compareVersions, versionText, type PackageVersion } from './versions';

export const OFFICIAL_REPO_ID = 'com.viroze.repos.official';
export const CURATED_REPO_ID = 'com.viroze.repos.curated';

export interface BuiltinRepository {
  id: string;
  name: string;
  /** The address the package manager downloads it from. */
  download: string;
  addresses: readonly string[];
}

export const BUILTIN_REPOSITORIES: readonly BuiltinRepository[] = [
  {
    id: OFFICIAL_REPO_ID,
    name: 'VIRoze Official',
    download: 'https://packages.viroze.com/official?download',
    addresses: ['https://packages.viroze.com/official?download', 'https://packages.viroze.com/packages/index.json'],
  },
  {
    id: CURATED_REPO_ID,
    name: 'VIRoze Curated',
    download: 'https://packages.viroze.com/curated?download',
    addresses: ['https://packages.viroze.com/curated?download', 'https://packages.viroze.com/vpm-listing-curated/index.json'],
  },
];

/** The id of the built-in repository that `url` is one of the known addresses of (exact text), else null. */
export function builtinRepositoryIdByUrl(url: string): string | null {
  return BUILTIN_REPOSITORIES.find((r) => r.addresses.includes(url))?.id ?? null;
}

/**
 * The normal form of a repository address, for telling whether two name the
 * same repository: host, path without trailing slashes and the query without
 * `download`, lower-cased. Text that is no URL: without trailing slashes, lower-cased.
 */
export function normalizeRepoUrl(text: string): string {
  const trimmed = text.trim();
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return trimmed.replace(/\/+$/, '').toLowerCase();
  }
  url.searchParams.delete('download');
  const query = url.searchParams.toString();
  return `${url.host}${url.pathname.replace(/\/+$/, '')}${query ? `?${query}` : ''}`.toLowerCase();
}

/** A package of the package list, as `environment_packages` answers it. */
export interface GuiPackage {
  name: string;
  display_name?: string | null;
  description?: string | null;
  version: PackageVersion;
  unity?: [number, number] | null;
  changelog_url?: string | null;
  documentation_url?: string | null;
  url?: string | null;
  license?: string | null;
  dependencies?: Array<{ name: string; version: string }> | null;
  vpm_dependencies?: string[] | null;
  legacy_packages?: string[] | null;
  source: 'LocalUser' | { Remote: { id: string; display_name: string } };
}

export interface CatalogPackage {
  id: string;
  display_name: string;
  description: string;
  authors: string[];
  author: string;
  latest_version: string;
  versions: string[];
  changelog_url: string | null;
  documentation_url: string | null;
  license: string | null;
  unity: [number, number] | null;
  dependencies: Array<{ name: string; version: string }>;
  vpm_dependencies: string[];
  legacy_packages: string[];
  url: string | null;
  sources?: string[];
}

export interface CatalogRepository {
  url: string;
  name: string;
  title: string;
  package_ids?: string[];
}

export interface DerivedCatalog {
  packages: CatalogPackage[];
  repositories: CatalogRepository[];
  repoIdsByPackageId: Map<string, Set<string>>;
}

/** The catalog of the packages that the official and curated repositories provide. */
export function viroDerivedCatalog(list: readonly GuiPackage[]): DerivedCatalog {
  const builtin = new Set<string>([OFFICIAL_REPO_ID, CURATED_REPO_ID]);
  const groups = new Map<string, GuiPackage[]>();
  const repoIdsByPackageId = new Map<string, Set<string>>();
  for (const p of list) {
    if (typeof p.source !== 'object' || !builtin.has(p.source.Remote.id)) continue;
    const group = groups.get(p.name) ?? [];
    group.push(p);
    groups.set(p.name, group);
    const ids = repoIdsByPackageId.get(p.name) ?? new Set<string>();
    ids.add(p.source.Remote.id);
    repoIdsByPackageId.set(p.name, ids);
  }
  const packages: CatalogPackage[] = [];
  for (const [name, group] of groups) {
    const sorted = [...group].sort((a, b) => compareVersions(b.version, a.version));
    const newest = sorted[0];
    packages.push({
      id: name,
      display_name: newest.display_name || name,
      description: newest.description ?? '',
      authors: [],
      author: '',
      latest_version: versionText(newest.version),
      versions: sorted.map((p) => versionText(p.version)),
      changelog_url: newest.changelog_url ?? null,
      documentation_url: newest.documentation_url ?? null,
      license: newest.license ?? null,
      unity: newest.unity ?? null,
      dependencies: newest.dependencies ?? [],
      vpm_dependencies: newest.vpm_dependencies ?? [],
      legacy_packages: newest.legacy_packages ?? [],
      url: newest.url ?? null,
    });
  }
  const repositories: CatalogRepository[] = [];
  for (const r of BUILTIN_REPOSITORIES) {
    const ids = packages.filter((p) => repoIdsByPackageId.get(p.id)?.has(r.id)).map((p) => p.id);
    if (ids.length) repositories.push({ url: r.download, name: r.name, title: r.name, package_ids: ids });
  }
  return { packages, repositories, repoIdsByPackageId };
}

/** The name a repository is shown by: its title when not empty, else its name. */
export const shownRepositoryName = (r: CatalogRepository) => r.title || r.name;

/** The toast of a package added with its whole repository, whose `others` other packages were turned off. */
export function addedWithRepositoryText(name: string, repoName: string, others: number): string {
  const added = `Added ${name} and its repository “${repoName}”`;
  if (others <= 0) return `${added}.`;
  if (others === 1) return `${added}; the repository's 1 other package is off.`;
  return `${added}; the repository's ${others} other packages are off.`;
}

/** The first repository whose address has the normal form of `url`. */
export function findRepository(repositories: readonly CatalogRepository[], url: string): CatalogRepository | undefined {
  const wanted = normalizeRepoUrl(url);
  return repositories.find((r) => normalizeRepoUrl(r.url) === wanted);
}

/** The catalog as `catalog_fetch` builds it. */
export interface GuiCatalog {
  packages: CatalogPackage[];
  repositories: CatalogRepository[];
  /** The sources a build could not reach; what they listed before is kept. */
  unreachable?: string[];
}

/** The refresh's note on the sources it could not reach ("the VPMM index", "3 repositories"). */
export function unreachableText(names: readonly string[]): string {
  const list = names.length > 1 ? `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}` : (names[0] ?? '');
  return `Catalog refreshed, but ${list} could not be reached; what ${names.length > 1 ? 'they' : 'it'} listed before is kept.`;
}

/** What the catalog query holds: the catalog and whether it came from an outdated cache file. */
export interface CatalogAnswer {
  catalog: GuiCatalog;
  stale: boolean;
}

/** An extra package database of the user. */
export interface CustomDatabase {
  id: string;
  name: string;
  url: string;
  kind: string;
  enabled: boolean;
  has_credentials: boolean;
}

const byShownName = new Intl.Collator(undefined);

/**
 * The catalog page's working list: the derived packages replaced by catalog
 * entries of the same id, ordered by lower-cased display name; the derived
 * repositories that share no package with a catalog repository, then the
 * catalog's repositories.
 */
export function mergeCatalog(catalog: GuiCatalog | undefined, derived: DerivedCatalog): GuiCatalog {
  const byId = new Map<string, CatalogPackage>();
  for (const p of derived.packages) byId.set(p.id, p);
  for (const p of catalog?.packages ?? []) byId.set(p.id, p);
  const keyed = [...byId.values()].map((p) => ({ p, key: p.display_name.toLowerCase() }));
  keyed.sort((a, b) => byShownName.compare(a.key, b.key));
  const fetched = catalog?.repositories ?? [];
  const listed = new Set<string>();
  for (const r of fetched) for (const id of r.package_ids ?? []) listed.add(id);
  const own = derived.repositories.filter((r) => !(r.package_ids ?? []).some((id) => listed.has(id)));
  return { packages: keyed.map((k) => k.p), repositories: [...own, ...fetched] };
}

/** The normal forms of the addresses of the user's repositories. */
export function addedRepositoryUrls(repositories: ReadonlyArray<{ url?: string | null }> | undefined): Set<string> {
  const out = new Set<string>();
  for (const r of repositories ?? []) if (r.url) out.add(normalizeRepoUrl(r.url));
  return out;
}

/**
 * The repository each package is added through: the first one that lists it,
 * unless a later one that lists it too is added while that first one is not.
 */
export function repoByPackageId(repositories: readonly CatalogRepository[], added: ReadonlySet<string>): Map<string, CatalogRepository> {
  const out = new Map<string, CatalogRepository>();
  const isAdded = new Map<CatalogRepository, boolean>();
  for (const r of repositories) isAdded.set(r, added.has(normalizeRepoUrl(r.url)));
  for (const r of repositories) {
    for (const id of r.package_ids ?? []) {
      const current = out.get(id);
      if (!current || (isAdded.get(r) && !isAdded.get(current))) out.set(id, r);
    }
  }
  return out;
}

/** Whether a package shows up through an added repository and is not switched off. */
export function isPackageAdded(
  id: string,
  byPackage: ReadonlyMap<string, CatalogRepository>,
  added: ReadonlySet<string>,
  disabled: ReadonlySet<string>,
): boolean {
  const repo = byPackage.get(id);
  return !!repo && added.has(normalizeRepoUrl(repo.url)) && !disabled.has(id);
}

/** The lower-cased text a package's search looks in. */
export const packageSearchText = (p: CatalogPackage) => [p.display_name, p.id, p.description, p.author].join('\n').toLowerCase();

/** Whether a package matches the trimmed, lower-cased search `q` (its search text or its nickname). */
export function packageMatches(text: string, nickname: string | undefined, q: string): boolean {
  return q === '' || text.includes(q) || (!!nickname && nickname.toLowerCase().includes(q));
}

/** The lower-cased texts a repository's search looks in: its title, name and address, each on its own. */
export const repositorySearchTexts = (r: Pick<CatalogRepository, 'title' | 'name' | 'url'>): readonly string[] => [
  r.title.toLowerCase(),
  r.name.toLowerCase(),
  r.url.toLowerCase(),
];

/** Whether a repository's search texts match the trimmed, lower-cased search `q` (any one of them holds it). */
export function repositoryMatches(texts: readonly string[], q: string): boolean {
  return q === '' || texts.some((t) => t.includes(q));
}

/** A package's Unity line ("major.minor"), "none" when it declares none. */
export const unityLineOf = (p: Pick<CatalogPackage, 'unity'>) => (p.unity ? `${p.unity[0]}.${p.unity[1]}` : 'none');

export type RepoFilter = 'all' | 'added' | 'not-added';
export const readRepoFilter = (v: string): RepoFilter => (v === 'added' || v === 'not-added' ? v : 'all');
export const readCatalogTab = (v: string): 'packages' | 'repositories' => (v === 'repositories' ? v : 'packages');

export interface PackageFilterState {
  showHidden: boolean;
  hidden: ReadonlySet<string>;
  repoFilter: RepoFilter;
  /** Whether a package counts as added (official, curated, or added through its repository). */
  isAdded: (p: CatalogPackage) => boolean;
  disabledSources: ReadonlySet<string>;
  tagFilters: ReadonlySet<string>;
  tagsOf: (id: string) => readonly string[] | undefined;
  unityFilter: string;
}

/** The search-matching packages left by the filters, applied in order: hidden, repository, databases, tags, Unity. */
export function filterPackages(packages: readonly CatalogPackage[], s: PackageFilterState): CatalogPackage[] {
  const untagged = s.tagFilters.has(UNTAGGED);
  return packages.filter((p) => {
    if (!s.showHidden && s.hidden.has(p.id)) return false;
    if (s.repoFilter !== 'all' && s.isAdded(p) !== (s.repoFilter === 'added')) return false;
    if (s.disabledSources.size && p.sources?.length && p.sources.every((x) => s.disabledSources.has(x))) return false;
    if (s.tagFilters.size) {
      const tags = s.tagsOf(p.id);
      if (!tags?.length ? !untagged : !tags.some((t) => s.tagFilters.has(t))) return false;
    }
    return s.unityFilter === 'all' || unityLineOf(p) === s.unityFilter;
  });
}

/** Whether any filter that narrows the list is set. */
export const catalogFilterActive = (f: { repoFilter: string; tagCount: number; disabledSourceCount: number; unityFilter: string }) =>
  f.repoFilter !== 'all' || f.tagCount > 0 || f.disabledSourceCount > 0 || f.unityFilter !== 'all';

/** The count at the end of the filter bar. */
export const catalogCountText = (shown: number, matching: number, active: boolean, tab: 'packages' | 'repositories') =>
  `${active ? `${shown} of ` : ''}${matching} ${tab}`;

/** Columns of the package grid for a container width. */
export const gridColumns = (width: number) => Math.max(1, Math.min(5, Math.floor(width / 215)));

/** The Unity lines of the installed editors: "major.minor", each once, newest first. */
export function unityLines(editors: ReadonlyArray<readonly [string, string, ...unknown[]]> | null | undefined): string[] {
  const seen = new Map<string, [number, number]>();
  for (const e of editors ?? []) {
    const parts = String(e[1] ?? '').split('.');
    if (parts.length < 2 || parts[0] === '' || parts[1] === '') continue;
    const major = Number.parseInt(parts[0]!, 10);
    const minor = Number.parseInt(parts[1]!, 10);
    if (Number.isNaN(major) || Number.isNaN(minor)) continue;
    seen.set(`${parts[0]}.${parts[1]}`, [major, minor]);
  }
  return [...seen.entries()].sort((a, b) => b[1][0] - a[1][0] || b[1][1] - a[1][1]).map(([line]) => line);
}

/**
 * The background revalidation of a stale catalog: at most one forced fetch
 * of a page instance at a time, and none after one succeeded; a failure lets
 * the next stale value try again.
 */
export function createRevalidation(fetchFresh: () => Promise<void>) {
  let started = false;
  return (stale: boolean) => {
    if (!stale || started) return;
    started = true;
    fetchFresh().catch(() => {
      started = false;
    });
  };
}
