// The rules of a package change: which plan command an operation calls, how
// each planned change is classified against the installed packages, when a
// plan may be applied without asking, and the texts of its toasts. Plain
// functions of the answers; the flow that runs them is in ui/changes.
import type { GuiPackageInfo } from './packageRows';
import { compareVersions, versionText, type PackageVersion } from './versions';

// ---- the plan, as the plan commands answer it ----

export type RemoveReason = 'Requested' | 'Legacy' | 'Unused';
export type PackageChange = { InstallNew: GuiPackageInfo } | { Remove: RemoveReason };

export interface PackageConflict {
  packages: string[];
  unity_conflict: boolean;
  unlocked_names: string[];
}

/** `PendingChangesPayload`: a plan kept by the native side under `changes_version`. */
export interface PendingChangesPayload {
  changes_version: number;
  package_changes: Array<[name: string, change: PackageChange]>;
  remove_legacy_files: string[];
  remove_legacy_folders: string[];
  conflicts: Array<[name: string, conflict: PackageConflict]>;
}

/** The installed packages of a project, as `project_details` lists them. */
export type InstalledPackages = ReadonlyArray<[name: string, info: GuiPackageInfo]>;

// ---- operations ----

/** A package version as the operations carry it (a `GuiPackage` or `GuiPackageInfo` will do). */
export type VersionRecord = Pick<GuiPackageInfo, 'name' | 'display_name' | 'version'>;

export type PackageOperation =
  | { type: 'install'; pkg: VersionRecord; hasUnityIncompatibleLatest?: boolean }
  | { type: 'upgradeAll'; packages: VersionRecord[]; hasUnityIncompatibleLatest: boolean }
  | { type: 'resolve' }
  | { type: 'reinstallAll' }
  | { type: 'remove'; packageId: string; displayName: string }
  | { type: 'bulkInstalled'; packages: VersionRecord[]; hasUnityIncompatibleLatest: boolean }
  | { type: 'bulkReinstalled'; packageIds: string[] }
  | { type: 'bulkRemoved'; packageIds: string[] }
  | { type: 'changePackages'; installs: Array<[name: string, version: string]>; removeIds: string[]; hasUnityIncompatibleLatest: boolean };

export type OperationType = PackageOperation['type'];

/** The plan command of an operation: its method name and its arguments. */
export interface PlanRequest {
  method: 'projectInstallPackages' | 'projectResolve' | 'projectRemovePackages' | 'projectReinstallPackages' | 'projectChangePackages';
  args: Record<string, unknown>;
}

const installPair = (p: VersionRecord): [string, string] => [p.name, versionText(p.version)];

export function planRequest(projectPath: string, op: PackageOperation, forcePrerelease = false): PlanRequest {
  switch (op.type) {
    case 'install':
      return { method: 'projectInstallPackages', args: { projectPath, installs: [installPair(op.pkg)], forcePrerelease } };
    case 'upgradeAll':
    case 'bulkInstalled':
      return { method: 'projectInstallPackages', args: { projectPath, installs: op.packages.map(installPair), forcePrerelease } };
    case 'resolve':
    case 'reinstallAll':
      return { method: 'projectResolve', args: { projectPath, forcePrerelease } };
    case 'remove':
      return { method: 'projectRemovePackages', args: { projectPath, names: [op.packageId] } };
    case 'bulkReinstalled':
      return { method: 'projectReinstallPackages', args: { projectPath, packageIds: op.packageIds } };
    case 'bulkRemoved':
      return { method: 'projectRemovePackages', args: { projectPath, names: op.packageIds } };
    case 'changePackages':
      return { method: 'projectChangePackages', args: { projectPath, installs: op.installs, removes: op.removeIds, forcePrerelease } };
  }
}

/** The operations whose plans can take pre-release versions: the missing dependencies dialog offers the retry with them. */
export const PRERELEASE_RETRY_TYPES: ReadonlySet<OperationType> = new Set(['resolve', 'reinstallAll', 'install', 'upgradeAll', 'bulkInstalled']);

// ---- classification ----

/** The kind of one planned change; the code orders the groups of the confirmation dialog. */
export const ChangeKind = {
  Install: 0,
  MajorUpgrade: 1,
  Upgrade: 2,
  Downgrade: 3,
  Remove: 4,
  RemoveUnused: 5,
  RemoveLegacy: 6,
  Reinstall: 7,
} as const;
export type ChangeKind = (typeof ChangeKind)[keyof typeof ChangeKind];

export const CHANGE_KIND_LABELS: Readonly<Record<ChangeKind, string>> = {
  [ChangeKind.Install]: 'Install',
  [ChangeKind.MajorUpgrade]: 'Major upgrade',
  [ChangeKind.Upgrade]: 'Upgrade',
  [ChangeKind.Downgrade]: 'Downgrade',
  [ChangeKind.Remove]: 'Remove',
  [ChangeKind.RemoveUnused]: 'Remove (unused)',
  [ChangeKind.RemoveLegacy]: 'Remove (legacy)',
  [ChangeKind.Reinstall]: 'Reinstall',
};

export const CHANGE_KINDS_IN_ORDER: readonly ChangeKind[] = [0, 1, 2, 3, 4, 5, 6, 7];

/** The packages whose minor releases count as major changes. */
export const SDK_PACKAGE_NAMES: ReadonlySet<string> = new Set(['com.viroze.avatars', 'com.viroze.worlds', 'com.viroze.base']);

/**
 * Whether going from `from` to `to` is a major change: the leading number
 * differs (major; minor when major is 0; patch when both are 0), or, for the
 * SDK packages, the minor number differs.
 */
export function isMajorChange(name: string, from: PackageVersion, to: PackageVersion): boolean {
  if (from.major !== to.major) return true;
  if (from.minor !== to.minor) return from.major === 0 || SDK_PACKAGE_NAMES.has(name);
  return from.major === 0 && from.minor === 0 && from.patch !== to.patch;
}

/** One entry of `package_changes` as the dialog shows it. */
export interface ClassifiedChange {
  name: string;
  kind: ChangeKind;
  displayName: string;
  /** The version installed by the change; absent for removals. */
  version: PackageVersion | null;
  /** The installed version an upgrade or downgrade replaces. */
  previous: PackageVersion | null;
  changelogUrl: string | null;
}

const REMOVE_KINDS: Record<RemoveReason, ChangeKind> = {
  Requested: ChangeKind.Remove,
  Legacy: ChangeKind.RemoveLegacy,
  Unused: ChangeKind.RemoveUnused,
};

function installedMap(installed: InstalledPackages): Map<string, GuiPackageInfo> {
  return new Map(installed);
}

function classifyIn(name: string, change: PackageChange, installed: ReadonlyMap<string, GuiPackageInfo>): ClassifiedChange {
  if ('Remove' in change) {
    return {
      name,
      kind: REMOVE_KINDS[change.Remove] ?? ChangeKind.Remove,
      displayName: installed.get(name)?.display_name || name,
      version: null,
      previous: null,
      changelogUrl: null,
    };
  }
  const next = change.InstallNew;
  const current = installed.get(name);
  const base = { name, displayName: next.display_name || next.name, version: next.version, changelogUrl: next.changelog_url ?? null };
  if (!current) return { ...base, kind: ChangeKind.Install, previous: null };
  const order = compareVersions(current.version, next.version);
  if (order === 0) return { ...base, kind: ChangeKind.Reinstall, previous: null };
  if (order > 0) return { ...base, kind: ChangeKind.Downgrade, previous: current.version };
  const kind = isMajorChange(name, current.version, next.version) ? ChangeKind.MajorUpgrade : ChangeKind.Upgrade;
  return { ...base, kind, previous: current.version };
}

export function classifyChange(name: string, change: PackageChange, installed: InstalledPackages): ClassifiedChange {
  return classifyIn(name, change, installedMap(installed));
}

export function classifyPlan(plan: PendingChangesPayload, installed: InstalledPackages): ClassifiedChange[] {
  const map = installedMap(installed);
  return plan.package_changes.map(([name, change]) => classifyIn(name, change, map));
}

const HARMLESS_KINDS: ReadonlySet<ChangeKind> = new Set([ChangeKind.Install, ChangeKind.Upgrade, ChangeKind.Reinstall, ChangeKind.Remove]);

/** No conflicts, no legacy files or folders, and only installs, upgrades, reinstalls and requested removals. */
export function isHarmless(plan: PendingChangesPayload, installed: InstalledPackages): boolean {
  if (plan.conflicts.length > 0 || plan.remove_legacy_files.length > 0 || plan.remove_legacy_folders.length > 0) return false;
  return classifyPlan(plan, installed).every((c) => HARMLESS_KINDS.has(c.kind));
}

export interface ChangeGroup {
  kind: ChangeKind;
  changes: ClassifiedChange[];
}

const byName = (a: ClassifiedChange, b: ClassifiedChange) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);

/** The changes sorted by package name, grouped by kind in code order; kinds without changes are left out. */
export function groupChanges(changes: readonly ClassifiedChange[]): ChangeGroup[] {
  const sorted = [...changes].sort(byName);
  return CHANGE_KINDS_IN_ORDER.map((kind) => ({ kind, changes: sorted.filter((c) => c.kind === kind) })).filter((g) => g.changes.length > 0);
}

/** Whether the plan asks for care: a major upgrade or any conflict (the dialog's Apply waits a moment then). */
export function needsCare(plan: PendingChangesPayload, changes: readonly ClassifiedChange[]): boolean {
  return plan.conflicts.length > 0 || changes.some((c) => c.kind === ChangeKind.MajorUpgrade);
}

/** A name of the plan's sections: the planned record's display name, else the installed one's, else the package name. */
export function planDisplayName(name: string, plan: PendingChangesPayload, installed: InstalledPackages): string {
  for (const [n, change] of plan.package_changes) {
    if (n === name && 'InstallNew' in change && change.InstallNew.display_name) return change.InstallNew.display_name;
  }
  for (const [n, info] of installed) if (n === name && info.display_name) return info.display_name;
  return name;
}

/** The web address a changelog link opens: only http and https addresses qualify. */
export function changelogAddress(url: string | null | undefined): string | null {
  if (!url) return null;
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'http:' || parsed.protocol === 'https:' ? url : null;
  } catch {
    return null;
  }
}

// ---- toasts and progress ----

export type Translate = (key: string, values?: Record<string, unknown>) => string;
export type ResultSound = 'insert' | 'remove' | 'ping';

export interface ResultToasts {
  success: string;
  sound: ResultSound;
  /** The info toast about newer versions that do not fit the project's Unity. */
  info: string | null;
}

const SOME_INCOMPATIBLE = 'projects:manage:toast:some package has newer latest with incompatible unity';

export function resultToasts(op: PackageOperation, t: Translate): ResultToasts {
  const flagged = (key: string) => ('hasUnityIncompatibleLatest' in op && op.hasUnityIncompatibleLatest ? t(key) : null);
  switch (op.type) {
    case 'install':
      return {
        success: t('projects:manage:toast:package installed', { name: op.pkg.display_name || op.pkg.name, version: versionText(op.pkg.version) }),
        sound: 'insert',
        info: flagged('projects:manage:toast:the package has newer latest with incompatible unity'),
      };
    case 'remove':
      return { success: t('projects:manage:toast:package removed', { name: op.displayName }), sound: 'remove', info: null };
    case 'resolve':
      return { success: t('projects:manage:toast:resolved'), sound: 'ping', info: null };
    case 'reinstallAll':
      return { success: t('projects:manage:toast:all packages reinstalled'), sound: 'ping', info: null };
    case 'upgradeAll':
      return { success: t('projects:manage:toast:all packages upgraded'), sound: 'insert', info: flagged(SOME_INCOMPATIBLE) };
    case 'bulkInstalled':
      return { success: t('projects:manage:toast:selected packages installed'), sound: 'insert', info: flagged(SOME_INCOMPATIBLE) };
    case 'bulkRemoved':
      return { success: t('projects:manage:toast:selected packages removed'), sound: 'remove', info: null };
    case 'bulkReinstalled':
      return { success: t('projects:manage:toast:selected packages reinstalled'), sound: 'ping', info: null };
    case 'changePackages': {
      const parts: string[] = [];
      if (op.installs.length > 0) parts.push(`${op.installs.length} installed or updated`);
      if (op.removeIds.length > 0) parts.push(`${op.removeIds.length} removed`);
      return { success: `Packages changed: ${parts.join(', ')}.`, sound: 'insert', info: flagged(SOME_INCOMPATIBLE) };
    }
  }
}

/** `FileProgress` of an apply. */
export interface FileProgress {
  total: number;
  proceed: number;
  last_proceed: string;
}

/** The loading toast's text after a progress report; null leaves the text as it is. */
export function applyProgressText(p: FileProgress): string | null {
  if (p.last_proceed) return p.total > 0 && p.proceed > 0 ? `Installed ${p.proceed} of ${p.total}: ${p.last_proceed}` : p.last_proceed;
  if (p.total > 0) return `Installing ${p.total} package${p.total === 1 ? '' : 's'}…`;
  return null;
}

// ---- the Start action ----

/** The answer of the Start action dialog. */
export interface StartActionPlan {
  removeIds: string[];
  install: VersionRecord[];
  hasUnityIncompatibleLatest: boolean;
  reinstallAll: boolean;
  backupFirst: boolean;
}

/** The operations of a Start action, in the order they run: the installs and removals, then the reinstall. */
export function startActionSteps(plan: StartActionPlan): PackageOperation[] {
  const steps: PackageOperation[] = [];
  if (plan.removeIds.length > 0 || plan.install.length > 0) {
    steps.push({
      type: 'changePackages',
      installs: plan.install.map(installPair),
      removeIds: plan.removeIds,
      hasUnityIncompatibleLatest: plan.hasUnityIncompatibleLatest,
    });
  }
  if (plan.reinstallAll) steps.push({ type: 'reinstallAll' });
  return steps;
}

/** Whether a backup's end lets a Start action go on: any end but a cancel or no answer at all (a finished backup's value is not read). */
export function backupFinished(end: unknown): boolean {
  return end !== 'cancelled' && end !== undefined && end !== null;
}

// ---- missing dependencies ----

/** A package that no repository offers in a fitting version: its name and the version range asked for. */
export type MissingDependency = [name: string, range: string];

/** The dependencies of a `Handleable` failure with a `MissingDependencies` body; null for any other failure. */
export function missingDependenciesOf(e: unknown): MissingDependency[] | null {
  if (typeof e !== 'object' || e === null) return null;
  const { type, body } = e as { type?: unknown; body?: { type?: unknown; dependencies?: unknown } };
  if (type !== 'Handleable' || typeof body !== 'object' || body === null || body.type !== 'MissingDependencies') return null;
  return Array.isArray(body.dependencies) ? (body.dependencies as MissingDependency[]) : [];
}

/** A repository of the community catalog (`CatalogRepo`). */
export interface CatalogRepository {
  url: string;
  name?: string | null;
  title?: string | null;
  package_ids?: string[] | null;
}

/** An address as the search compares them: without surrounding white space and trailing "/". */
export function normalizeRepositoryAddress(url: string): string {
  return url.trim().replace(/\/+$/, '');
}

/**
 * The catalog repositories to add for `missing`: for each package, the first
 * catalog repository listing it, unless the user has that address already;
 * each address once, in the order of the missing packages.
 */
export function repositoriesToAdd(
  missing: readonly string[],
  catalog: readonly CatalogRepository[],
  userAddresses: ReadonlyArray<string | null | undefined>,
): CatalogRepository[] {
  const firstListing = new Map<string, CatalogRepository>();
  for (const repo of catalog) {
    for (const id of repo.package_ids ?? []) if (!firstListing.has(id)) firstListing.set(id, repo);
  }
  const known = new Set(userAddresses.filter((u): u is string => typeof u === 'string').map(normalizeRepositoryAddress));
  const chosen = new Set<string>();
  const out: CatalogRepository[] = [];
  for (const name of missing) {
    const repo = firstListing.get(name);
    if (!repo) continue;
    const address = normalizeRepositoryAddress(repo.url);
    if (known.has(address) || chosen.has(address)) continue;
    chosen.add(address);
    out.push(repo);
  }
  return out;
}

export const repositoryTitle = (r: CatalogRepository): string => r.title || r.name || r.url;

export const NO_NEW_REPOSITORIES = "Couldn't find any new repositories to add for these packages. Add their source repositories manually.";

/** The toast after the added repositories made the change possible. */
export function addedRepositoriesText(titles: readonly string[]): string {
  return `${titles.length > 1 ? 'Added repositories: ' : 'Added repository: '}${titles.join(', ')}`;
}

/** The toast when the retry after adding repositories still misses packages. */
export function stillMissingText(titles: readonly string[]): string {
  return titles.length > 0 ? `Added ${titles.join(', ')}, but these still couldn't be found:` : "Couldn't resolve these packages.";
}

/** The document event that ends every change run: tables clear their selection, plugins hear "packages-changed". */
export const POST_PACKAGE_CHANGES = 'post-package-changes';
