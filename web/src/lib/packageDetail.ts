// What the package detail page shows of one package: its catalog entry C and
// its newest local version L, each field from C when C has it, else from L;
// the repositories that list it; and where each dependency pill leads.
import { OFFICIAL_REPO_ID, type CatalogPackage, type CatalogRepository, type DerivedCatalog, type GuiPackage } from './catalog';
import { UNITY_DOCS_URL, vpmCatalogPackageUrl } from './links';
import { compareVersions, versionText } from './versions';

/** The derived packages by id, then the catalog's (a catalog entry replaces a derived one). */
export function packageMap(derived: readonly CatalogPackage[], catalog: readonly CatalogPackage[] | undefined): Map<string, CatalogPackage> {
  const map = new Map<string, CatalogPackage>();
  for (const p of derived) map.set(p.id, p);
  for (const p of catalog ?? []) map.set(p.id, p);
  return map;
}

/** For each package name of the package list, the first display name seen (the name when it has none). */
export function knownNames(list: readonly GuiPackage[]): Map<string, string> {
  const names = new Map<string, string>();
  for (const p of list) if (!names.has(p.name)) names.set(p.name, p.display_name || p.name);
  return names;
}

/** The package list's entries of `id`, newest first. */
export const localVersions = (list: readonly GuiPackage[], id: string) =>
  list.filter((p) => p.name === id).sort((a, b) => compareVersions(b.version, a.version));

/** The labels of where the local versions come from, each once. */
export function sourceLabels(locals: readonly GuiPackage[]): string[] {
  const labels = new Set<string>();
  for (const p of locals) labels.add(p.source === 'LocalUser' ? 'User package' : p.source.Remote.display_name);
  return [...labels];
}

/** The catalog repositories that list `id`; when none does, the derived ones that do. */
export function listingRepositories(id: string, catalog: readonly CatalogRepository[], derived: DerivedCatalog['repositories']): CatalogRepository[] {
  const lists = (r: CatalogRepository) => r.package_ids?.includes(id) ?? false;
  const found = catalog.filter(lists);
  return found.length ? found : derived.filter(lists);
}

export interface Dependency {
  name: string;
  version: string;
}

export interface ShownPackage {
  displayName: string;
  description: string;
  license: string | null;
  unity: [number, number] | null;
  documentationUrl: string | null;
  changelogUrl: string | null;
  dependencies: Dependency[];
  vpmDependencies: string[];
  legacyPackages: string[];
  latestVersion: string | null;
  versions: string[];
  author: string;
}

const has = <T>(v: T | null | undefined): v is T => v !== null && v !== undefined && v !== '' && !(Array.isArray(v) && v.length === 0);
const pick = <T>(c: T | null | undefined, l: T | null | undefined, fallback: T): T => (has(c) ? c : has(l) ? l : fallback);

/** The fields shown for the catalog entry `c` and the newest local entry `l`; null when there is neither. */
export function shownPackage(id: string, c: CatalogPackage | undefined, locals: readonly GuiPackage[]): ShownPackage | null {
  const l = locals[0];
  if (!c && !l) return null;
  return {
    displayName: pick(c?.display_name, l?.display_name, id),
    description: pick(c?.description, l?.description, ''),
    license: pick<string | null>(c?.license, l?.license, null),
    unity: pick<[number, number] | null>(c?.unity, l?.unity, null),
    documentationUrl: pick<string | null>(c?.documentation_url, l?.documentation_url, null),
    changelogUrl: pick<string | null>(c?.changelog_url, l?.changelog_url, null),
    dependencies: pick<Dependency[]>(c?.dependencies, l?.dependencies, []),
    vpmDependencies: pick<string[]>(c?.vpm_dependencies, l?.vpm_dependencies, []),
    legacyPackages: pick<string[]>(c?.legacy_packages, l?.legacy_packages, []),
    latestVersion: c?.latest_version || (l ? versionText(l.version) : null),
    versions: c ? (c.versions ?? []) : locals.map((p) => versionText(p.version)),
    author: c?.author ?? '',
  };
}

/** Which built-in repository provides a derived package: official when it does, else curated. */
export const builtinRepoOf = (ids: ReadonlySet<string> | undefined) => (ids ? (ids.has(OFFICIAL_REPO_ID) ? OFFICIAL_REPO_ID : [...ids][0]!) : null);

/** The page of Unity's manual of a `com.unity.` package, when the range begins with major and minor. */
export function unityManualUrl(id: string, range: string | undefined): string | null {
  if (!id.startsWith('com.unity.') || range === undefined) return null;
  const m = /^(\d+)\.(\d+)/.exec(range.trim());
  return m ? `${UNITY_DOCS_URL}Packages/${id}@${m[1]}.${m[2]}/` : null;
}

export type PillTarget = { kind: 'package'; id: string } | { kind: 'repositories'; tooltip: string } | { kind: 'url'; url: string; tooltip: string };

/** A dependency pill's label and where a click on it leads. */
export function dependencyPill(
  id: string,
  range: string | undefined,
  map: ReadonlyMap<string, CatalogPackage>,
  known: ReadonlyMap<string, string>,
): { label: string; target: PillTarget } {
  const label = map.get(id)?.display_name || known.get(id) || id;
  if (map.has(id)) return { label, target: { kind: 'package', id } };
  if (known.has(id)) return { label, target: { kind: 'repositories', tooltip: `${label} isn't in the community VPM Catalog -- open Resources to find it` } };
  const manual = unityManualUrl(id, range);
  if (manual) return { label, target: { kind: 'url', url: manual, tooltip: `Open ${id}'s Unity manual page` } };
  return { label, target: { kind: 'url', url: vpmCatalogPackageUrl(id), tooltip: `Open ${id} on the VPM Catalog` } };
}
