// Catalog pieces that several pages share: the normal form of repository
// addresses, the official and curated repositories with their known
// addresses, and the catalog made from the packages of those two
// repositories.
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

/** The first repository whose address has the normal form of `url`. */
export function findRepository(repositories: readonly CatalogRepository[], url: string): CatalogRepository | undefined {
  const wanted = normalizeRepoUrl(url);
  return repositories.find((r) => normalizeRepoUrl(r.url) === wanted);
}
