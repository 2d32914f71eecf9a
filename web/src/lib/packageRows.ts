// The package row model: one row per package name, merged from every version
// that a repository or user package folder offers, the project's installed
// packages and the user's visibility settings; and the dependents search over
// the rows. A plain function of already fetched answers: the projects page's
// update check, the package table and the presets page all build on it, and
// recompute it only when one of those answers changes.
import { compareVersions, isPrerelease, versionText, type PackageVersion } from './versions';

// ---- the native records read here ----

/** A package manifest as the native side sends it (`GuiPackageInfo`). */
export interface GuiPackageInfo {
  name: string;
  display_name: string | null;
  description: string | null;
  keywords: string[];
  version: PackageVersion;
  unity: [number, number] | null;
  changelog_url: string | null;
  documentation_url: string | null;
  url: string | null;
  license: string | null;
  vpm_dependencies: string[];
  legacy_packages: string[];
  is_yanked: boolean;
}

export type GuiPackageSource = 'LocalUser' | { Remote: { id: string; display_name: string } };

/** One version of one package from one source (`GuiPackage`, an entry of `environment_packages`). */
export interface GuiPackage extends GuiPackageInfo {
  source: GuiPackageSource;
}

/** The fields of the `project_details` answer that the rows read. */
export interface ProjectDetailsForRows {
  unity: number[] | null;
  installed_packages: Array<[name: string, info: GuiPackageInfo]>;
}

/** A user repository of `environment_repositories_info`. */
export interface UserRepositoryInfo {
  id: string;
  url: string | null;
  display_name: string;
}

// ---- the rows ----

export type SdkType = 'avatar' | 'world' | 'both' | 'none';

export type LatestInfo = { status: 'none' } | { status: 'contains' | 'upgradable'; pkg: GuiPackage; hasUnityIncompatibleLatest: boolean };

/** A link shown for the row, with the version it came from (null: from the installed package). */
export interface RowLink {
  url: string;
  source: GuiPackageInfo | null;
}

export interface PackageRow {
  id: string;
  displayName: string;
  description: string;
  keywords: string[];
  sdkType: SdkType;
  /** The version that `displayName`, `description` and `keywords` were taken from. */
  infoSource: GuiPackageInfo;
  /** Version text -> version, newest first. */
  unityCompatible: Map<string, GuiPackage>;
  unityIncompatible: Map<string, GuiPackage>;
  /** Repository display names and "User", shown or hidden. */
  sources: Set<string>;
  isThereSource: boolean;
  visibleSources: Set<string>;
  /** Repository id -> display name. */
  sourceRepos: Map<string, string>;
  /** Repository id -> address, for user repositories that have one. */
  sourceRepoUrls: Map<string, string>;
  isVirOfficialOrCurated: boolean;
  installed: { version: PackageVersion; yanked: boolean } | null;
  installedDependencyIds: string[];
  latest: LatestInfo;
  stableLatest: LatestInfo;
  changelogUrl: RowLink | null;
  documentationUrl: RowLink | null;
  license: RowLink | null;
  unityMinVersion: RowLink | null;
  sourceCodeUrl: RowLink | null;
  lastUpdated: string | null;
}

export const AVATARS_SDK = 'com.viroze.avatars';
export const WORLDS_SDK = 'com.viroze.worlds';
export const BASE_SDK = 'com.viroze.base';
export const SDK_PACKAGES: ReadonlySet<string> = new Set([AVATARS_SDK, WORLDS_SDK, BASE_SDK]);
export const RESOLVER_PACKAGE = 'com.viroze.core.vpm-resolver';
export const OFFICIAL_REPOSITORY = 'com.viroze.repos.official';
export const CURATED_REPOSITORY = 'com.viroze.repos.curated';
const USER_SOURCE = 'User';

/** The code-hosting service whose addresses lead to a repository page: its web, raw-content and archive hosts. */
export const CODE_HOSTS = { web: 'github.com', raw: 'raw.githubusercontent.com', archive: 'codeload.github.com' } as const;
const CODE_HOST_NAMES: ReadonlySet<string> = new Set(Object.values(CODE_HOSTS));

/** The repository page on the code-hosting service for a package address on one of its hosts, else null. */
export function sourceCodeUrl(url: string | null | undefined): string | null {
  if (!url) return null;
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  if ((parsed.protocol !== 'https:' && parsed.protocol !== 'http:') || !CODE_HOST_NAMES.has(parsed.hostname)) return null;
  const segments = parsed.pathname.split('/').filter((s) => s !== '');
  if (segments.length < 2) return null;
  return `https://${CODE_HOSTS.web}/${segments[0]}/${segments[1]}`;
}

/** Whether a version of package `name` that needs Unity `unity` runs in a project on `project` (absent: no limit known). */
export function isUnityCompatible(
  name: string,
  version: PackageVersion,
  unity: readonly number[] | null | undefined,
  project: readonly number[] | null | undefined,
): boolean {
  if (!project || !unity) return true;
  const sdk = SDK_PACKAGES.has(name);
  if (sdk && version.major === 3 && version.minor <= 4) return project[0] === 2019;
  const resolver = name === RESOLVER_PACKAGE;
  if (resolver && version.major === 0 && version.minor === 1 && version.patch <= 26) return project[0] === 2019;
  if (sdk || resolver) return project[0] === unity[0] && project[1] === unity[1];
  return unity[0] < project[0] || (unity[0] === project[0] && unity[1] <= project[1]);
}

// ---- building ----

/** A row while it is built, with the SDK pre-releases held back while pre-releases are hidden. */
interface Building {
  row: PackageRow;
  setAside: Array<[pkg: GuiPackage, compatible: boolean]>;
}

type LinkKey = 'changelogUrl' | 'documentationUrl' | 'license' | 'unityMinVersion' | 'sourceCodeUrl';

/** Offers a link from a version: taken by an empty field, or over one from an older version (never over the installed package's). */
function offerLink(row: PackageRow, key: LinkKey, url: string | null, from: GuiPackage): void {
  if (!url) return;
  const current = row[key];
  if (current === null) row[key] = { url, source: from };
  else if (current.source !== null && compareVersions(from.version, current.source.version) > 0) row[key] = { url, source: from };
}

function sortedNewestFirst(map: Map<string, GuiPackage>): Map<string, GuiPackage> {
  if (map.size < 2) return map;
  return new Map([...map].sort((a, b) => compareVersions(b[1].version, a[1].version)));
}

function firstValue<V>(map: Map<string, V>, test?: (v: V) => boolean): V | undefined {
  for (const v of map.values()) if (!test || test(v)) return v;
  return undefined;
}

const isStable = (p: GuiPackageInfo) => !isPrerelease(p.version);

function latestOf(newest: GuiPackage | undefined, newestIncompatible: GuiPackage | undefined): LatestInfo {
  if (!newest) return { status: 'none' };
  return {
    status: 'contains',
    pkg: newest,
    hasUnityIncompatibleLatest: newestIncompatible !== undefined && compareVersions(newestIncompatible.version, newest.version) > 0,
  };
}

/** Package name -> the rows whose `dependenciesOf` lists it. */
function indexDependents(rows: Iterable<PackageRow>, dependenciesOf: (row: PackageRow) => readonly string[]): Map<string, PackageRow[]> {
  const map = new Map<string, PackageRow[]>();
  for (const row of rows) {
    for (const d of dependenciesOf(row)) {
      const list = map.get(d);
      if (list) list.push(row);
      else map.set(d, [row]);
    }
  }
  return map;
}

const remoteOf = (p: GuiPackage) => (p.source as Exclude<GuiPackageSource, 'LocalUser'>).Remote;

/**
 * The package rows of a project (or, without project details, of no
 * project): see the field comments of `PackageRow`. Installed rows come
 * first, then the others in the order they were first met.
 */
export function buildPackageRows(
  packages: readonly GuiPackage[],
  details: ProjectDetailsForRows | null | undefined,
  hiddenRepositories: readonly string[],
  hideLocalUserPackages: boolean,
  userRepositories: readonly UserRepositoryInfo[],
  showPrereleasePackages: boolean,
  updatedDates: Readonly<Record<string, string>> | null | undefined,
): PackageRow[] {
  const hidden = new Set(hiddenRepositories);
  const repoUrls = new Map<string, string>();
  for (const r of userRepositories) if (r.url) repoUrls.set(r.id, r.url);
  const projectUnity = details ? details.unity : null;
  const dates = updatedDates ?? {};

  // 1. Buckets. Every yanked version is remembered, a hidden pre-release too,
  // so that an installed one is flagged whatever the pre-release setting.
  const yanked = new Set<string>();
  const local: GuiPackage[] = [];
  const hiddenLocal: GuiPackage[] = [];
  const shownRepos = new Map<string, GuiPackage[]>();
  const hiddenRepos = new Map<string, GuiPackage[]>();
  for (const p of packages) {
    if (p.is_yanked) {
      yanked.add(`${p.name}:${versionText(p.version)}`);
      continue;
    }
    if (!showPrereleasePackages && isPrerelease(p.version) && !SDK_PACKAGES.has(p.name)) continue;
    if (p.source === 'LocalUser') {
      (hideLocalUserPackages ? hiddenLocal : local).push(p);
      continue;
    }
    const id = p.source.Remote.id;
    const buckets = hidden.has(id) ? hiddenRepos : shownRepos;
    const bucket = buckets.get(id);
    if (bucket) bucket.push(p);
    else buckets.set(id, [p]);
  }

  // 2. Rows in the order their names are first met.
  const rows = new Map<string, Building>();
  const rowFor = (name: string, info: GuiPackageInfo): Building => {
    let b = rows.get(name);
    if (b) return b;
    b = {
      setAside: [],
      row: {
        id: name,
        displayName: info.display_name || name,
        description: info.description || '',
        keywords: info.keywords ?? [],
        sdkType: 'none',
        infoSource: info,
        unityCompatible: new Map(),
        unityIncompatible: new Map(),
        sources: new Set(),
        isThereSource: false,
        visibleSources: new Set(),
        sourceRepos: new Map(),
        sourceRepoUrls: new Map(),
        isVirOfficialOrCurated: false,
        installed: null,
        installedDependencyIds: [],
        latest: { status: 'none' },
        stableLatest: { status: 'none' },
        changelogUrl: null,
        documentationUrl: null,
        license: null,
        unityMinVersion: null,
        sourceCodeUrl: null,
        lastUpdated: Object.prototype.hasOwnProperty.call(dates, name) ? dates[name] : null,
      },
    };
    rows.set(name, b);
    return b;
  };

  // 3. A shown version.
  const addShown = (p: GuiPackage, marking: boolean) => {
    const b = rowFor(p.name, p);
    const row = b.row;
    row.isThereSource = true;
    if (marking) row.isVirOfficialOrCurated = true;
    offerLink(row, 'changelogUrl', p.changelog_url, p);
    offerLink(row, 'documentationUrl', p.documentation_url, p);
    offerLink(row, 'license', p.license, p);
    offerLink(row, 'unityMinVersion', p.unity ? `${p.unity[0]}.${p.unity[1]}` : null, p);
    offerLink(row, 'sourceCodeUrl', sourceCodeUrl(p.url), p);
    if (compareVersions(p.version, row.infoSource.version) > 0) {
      row.infoSource = p;
      row.displayName = p.display_name || p.name;
      if (p.description) row.description = p.description;
      row.keywords = p.keywords ?? [];
    }
    const compatible = !details || isUnityCompatible(p.name, p.version, p.unity, projectUnity);
    if (!showPrereleasePackages && isPrerelease(p.version)) b.setAside.push([p, compatible]);
    else (compatible ? row.unityCompatible : row.unityIncompatible).set(versionText(p.version), p);
    if (p.source === 'LocalUser') {
      row.sources.add(USER_SOURCE);
      row.visibleSources.add(USER_SOURCE);
    } else {
      const { id, display_name } = p.source.Remote;
      row.sources.add(display_name);
      row.visibleSources.add(display_name);
      row.sourceRepos.set(id, display_name);
      const url = repoUrls.get(id);
      if (url) row.sourceRepoUrls.set(id, url);
    }
  };

  // 4. Buckets in their order.
  const takeShown = (id: string, marking: boolean) => {
    const bucket = shownRepos.get(id);
    if (!bucket) return;
    shownRepos.delete(id);
    for (const p of bucket) addShown(p, marking);
  };
  takeShown(OFFICIAL_REPOSITORY, true);
  takeShown(CURATED_REPOSITORY, true);
  for (const p of local) addShown(p, false);
  for (const p of hiddenLocal) {
    const row = rowFor(p.name, p).row;
    row.isThereSource = true;
    row.sources.add(USER_SOURCE);
  }
  for (const r of userRepositories) takeShown(r.id, false);
  for (const id of [...shownRepos.keys()]) takeShown(id, false);
  for (const [id, bucket] of hiddenRepos) {
    for (const p of bucket) {
      const row = rowFor(p.name, p).row;
      const name = remoteOf(p).display_name;
      row.isThereSource = true;
      row.sources.add(name);
      row.sourceRepos.set(id, name);
      const url = repoUrls.get(id);
      if (url) row.sourceRepoUrls.set(id, url);
    }
  }

  // 5. Newest first, and the latest versions.
  for (const { row } of rows.values()) {
    row.unityCompatible = sortedNewestFirst(row.unityCompatible);
    row.unityIncompatible = sortedNewestFirst(row.unityIncompatible);
    if (row.unityCompatible.size === 0) continue;
    row.latest = latestOf(firstValue(row.unityCompatible), firstValue(row.unityIncompatible));
    row.stableLatest = latestOf(firstValue(row.unityCompatible, isStable), firstValue(row.unityIncompatible, isStable));
  }

  // 6. Set-aside pre-releases: listed when newer than every stable version; never the latest.
  for (const { row, setAside } of rows.values()) {
    if (setAside.length === 0) continue;
    const stables = [firstValue(row.unityCompatible, isStable), firstValue(row.unityIncompatible, isStable)];
    let newestStable: GuiPackage | undefined;
    for (const s of stables) if (s && (!newestStable || compareVersions(s.version, newestStable.version) > 0)) newestStable = s;
    let compatibleChanged = false;
    let incompatibleChanged = false;
    for (const [p, compatible] of setAside) {
      if (newestStable && compareVersions(p.version, newestStable.version) <= 0) continue;
      (compatible ? row.unityCompatible : row.unityIncompatible).set(versionText(p.version), p);
      if (compatible) compatibleChanged = true;
      else incompatibleChanged = true;
    }
    if (compatibleChanged) row.unityCompatible = sortedNewestFirst(row.unityCompatible);
    if (incompatibleChanged) row.unityIncompatible = sortedNewestFirst(row.unityIncompatible);
  }

  // 7. The installed packages over the rows.
  const installed = details ? details.installed_packages : [];
  for (const [name, info] of installed) {
    const row = rowFor(name, info).row;
    const links: Array<[LinkKey, string | null]> = [
      ['changelogUrl', info.changelog_url],
      ['documentationUrl', info.documentation_url],
      ['license', info.license],
      ['sourceCodeUrl', sourceCodeUrl(info.url)],
    ];
    for (const [key, url] of links) if (url) row[key] = { url, source: null };
    row.displayName = info.display_name || name;
    row.keywords = [...new Set([...(info.keywords ?? []), ...row.keywords])];
    row.installed = {
      version: info.version,
      yanked: info.is_yanked || yanked.has(`${name}:${versionText(info.version)}`),
    };
    row.installedDependencyIds = info.vpm_dependencies ?? [];
    row.isThereSource = true;
    for (const key of ['latest', 'stableLatest'] as const) {
      const l = row[key];
      if (l.status !== 'none' && compareVersions(info.version, l.pkg.version) < 0) row[key] = { ...l, status: 'upgradable' };
    }
  }

  // 8. SDK side: in a project of one SDK, what needs the other one goes, unless installed.
  const latestDependencies = (row: PackageRow): readonly string[] => (row.latest.status !== 'none' ? (row.latest.pkg.vpm_dependencies ?? []) : []);
  const avatarsInstalled = rows.get(AVATARS_SDK)?.row.installed != null;
  const worldsInstalled = rows.get(WORLDS_SDK)?.row.installed != null;
  if (avatarsInstalled !== worldsInstalled) {
    const dependents = indexDependents(
      [...rows.values()].map((b) => b.row),
      latestDependencies,
    );
    const work = [avatarsInstalled ? WORLDS_SDK : AVATARS_SDK];
    while (work.length > 0) {
      const name = work.pop()!;
      const b = rows.get(name);
      if (!b || b.row.installed) continue;
      rows.delete(name);
      for (const r of dependents.get(name) ?? []) work.push(r.id);
    }
  }

  // 9. Which SDK each row belongs to, through its dependencies.
  const dependents = indexDependents(
    [...rows.values()].map((b) => b.row),
    (row) => (row.latest.status !== 'none' ? latestDependencies(row) : row.installed ? row.installedDependencyIds : []),
  );
  const reach = (seed: string) => {
    const seen = new Set([seed]);
    const work = [seed];
    while (work.length > 0) {
      for (const r of dependents.get(work.pop()!) ?? []) {
        if (seen.has(r.id)) continue;
        seen.add(r.id);
        work.push(r.id);
      }
    }
    return seen;
  };
  const avatar = reach(AVATARS_SDK);
  const world = reach(WORLDS_SDK);
  for (const { row } of rows.values()) {
    const a = avatar.has(row.id);
    const w = world.has(row.id);
    row.sdkType = a && w ? 'both' : a ? 'avatar' : w ? 'world' : 'none';
  }

  // 10. Packages that an installed one replaces.
  for (const [, info] of installed) {
    for (const legacy of info.legacy_packages ?? []) {
      const b = rows.get(legacy);
      if (b && !b.row.installed) rows.delete(legacy);
    }
  }

  // 11. Installed first, each part in creation order.
  const out: PackageRow[] = [];
  const rest: PackageRow[] = [];
  for (const { row } of rows.values()) (row.installed ? out : rest).push(row);
  return out.concat(rest);
}

// ---- dependents ----

export interface Dependent {
  id: string;
  displayName: string;
  direct: boolean;
}

/**
 * The installed packages that need `id`: those listing it among their
 * dependencies (direct), then those needing any of them (transitive), each
 * once; direct ones first, each group by display name.
 */
export function findDependents(id: string, rows: readonly PackageRow[]): Dependent[] {
  const dependents = indexDependents(rows, (row) => (row.installed ? row.installedDependencyIds : []));
  const seen = new Set([id]);
  const direct: Dependent[] = [];
  const transitive: Dependent[] = [];
  let level = [id];
  for (let depth = 0; level.length > 0; depth++) {
    const next: string[] = [];
    for (const name of level) {
      for (const row of dependents.get(name) ?? []) {
        if (seen.has(row.id)) continue;
        seen.add(row.id);
        (depth === 0 ? direct : transitive).push({ id: row.id, displayName: row.displayName || row.id, direct: depth === 0 });
        next.push(row.id);
      }
    }
    level = next;
  }
  const byName = (a: Dependent, b: Dependent) => a.displayName.localeCompare(b.displayName);
  return [...direct.sort(byName), ...transitive.sort(byName)];
}
