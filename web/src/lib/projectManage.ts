// The project manage page's rules: the heading's name, the Unity version
// select's groups, the migration banners, the project check's icons and
// buttons, the Info tab's bar lists and counts, the build target warning and
// the page's loading flag. Plain functions of already fetched answers.
import { SDK_PACKAGES, type GuiPackageInfo, type PackageRow, type SdkType } from './packageRows';
import { isTargetMissing, type BuildTarget, type InstalledModules, type UnityPathEntry } from './projectControls';
import type { GuiProject } from './projects';
import { compareUnityVersions, isChinaUnityVersion, parseUnityVersion } from './versions';

// ---- the native records read here ----

/** The fields of `project_details` the page reads. */
export interface ManageDetails {
  unity: number[] | null;
  unity_str: string | null;
  unity_revision: string | null;
  installed_packages: Array<[name: string, info: GuiPackageInfo]>;
  should_resolve: boolean;
}

/** `environment_unity_versions`. */
export interface UnityVersionsReply {
  unity_paths?: UnityPathEntry[] | null;
  recommended_version?: string | null;
}

/** One finding of `project_health_check`. */
export interface HealthFinding {
  id: string;
  severity: string;
  title: string;
  detail: string;
  fixable: boolean;
  fix_label?: string | null;
}

/** One archive of `project_list_backups`. */
export interface ProjectBackup {
  path: string;
  file_name: string;
  created_at: string | number;
  bytes: number;
}

/** The fields of a `unity_package_library_list` item the Info tab reads. */
export interface LibraryItem {
  id: string;
  name: string;
}

// ---- the heading ----

/** The project's name: its record's name, else its folder name, else the last component of the path. */
export function projectName(record: Pick<GuiProject, 'name' | 'folder_name'> | null | undefined, lastSegment: string): string {
  if (record?.name) return record.name;
  if (record?.folder_name) return record.folder_name;
  return lastSegment;
}

/** A project with one of the VIRoze SDK packages installed. */
export function isVirProject(installed: ReadonlyArray<readonly [string, unknown]> | null | undefined): boolean {
  return (installed ?? []).some(([name]) => SDK_PACKAGES.has(name));
}

/**
 * A translated text around one value, for showing the value as a text node:
 * `template` is the text translated with `marker` as the value; the tags
 * named `tag` are dropped. Null when the marker is not found once.
 */
export function splitAroundValue(template: string, marker: string, tag: string): { before: string; after: string } | null {
  const plain = template.split(`<${tag}>`).join('').split(`</${tag}>`).join('');
  const parts = plain.split(marker);
  if (parts.length !== 2) return null;
  return { before: parts[0], after: parts[1] };
}

// ---- the Unity version select ----

export const VIROZE_SUPPORTED_UNITY: readonly string[] = ['2019.4.31f1', '2022.3.6f1', '2022.3.22f1', '6000.0.67f1'];
const SUPPORTED = new Set(VIROZE_SUPPORTED_UNITY);

/** Readable versions newest first, then the unreadable ones in text order. */
function newestFirst(versions: readonly string[]): string[] {
  const readable = versions.filter((v) => parseUnityVersion(v) !== null).sort((a, b) => compareUnityVersions(b, a));
  const unreadable = versions.filter((v) => parseUnityVersion(v) === null).sort((a, b) => a.localeCompare(b));
  return [...readable, ...unreadable];
}

/**
 * The select's options as groups, a separator between two groups: the
 * distinct installed versions newest first; for a VIRoze project the
 * supported ones first, then the others, unless either group is empty.
 */
export function unityVersionGroups(unityPaths: readonly UnityPathEntry[], virProject: boolean): string[][] {
  const all = newestFirst([...new Set(unityPaths.map((e) => e[1]))]);
  if (!virProject) return [all];
  const supported = all.filter((v) => SUPPORTED.has(v));
  const others = all.filter((v) => !SUPPORTED.has(v));
  return supported.length === 0 || others.length === 0 ? [all] : [supported, others];
}

// ---- the migration banners ----

export const UNITY_6 = '6000.0.67f1';
export const DISMISSED_UNITY6_KEY = 'orvandel.dismissedUnity6Suggestion';

export type BannerKind = 'unity2019' | 'patch2022' | 'unity6' | 'china';

export interface MigrationBanner {
  kind: BannerKind;
  textKey: string;
  /** The version "Migrate Project" asks for. */
  version: string;
  mayUseChinaVariant: boolean;
  destructive: boolean;
  dismissable: boolean;
}

/** The stored dismissed list: a JSON array of paths; anything else is an empty list. */
export function readDismissed(raw: string | null): string[] {
  if (raw === null) return [];
  try {
    const v: unknown = JSON.parse(raw);
    return Array.isArray(v) ? v.filter((p): p is string => typeof p === 'string') : [];
  } catch {
    return [];
  }
}

export const withDismissed = (list: readonly string[], path: string): string[] => (list.includes(path) ? [...list] : [...list, path]);

/** The banners in their order; none until the details and the version list have loaded, for a project without version, or one not VIRoze. */
export function migrationBanners(
  projectPath: string,
  details: ManageDetails | null | undefined,
  versions: UnityVersionsReply | null | undefined,
  dismissed: readonly string[],
): MigrationBanner[] {
  if (!details || !versions || !details.unity || !details.unity_str || !isVirProject(details.installed_packages)) return [];
  const major = details.unity[0];
  const current = details.unity_str;
  const recommended = versions.recommended_version ?? null;
  const installed = (versions.unity_paths ?? []).map((e) => e[1]);
  const out: MigrationBanner[] = [];
  const banner = (kind: BannerKind, key: string, version: string, fallback: boolean, destructive = true, dismissable = false) =>
    out.push({ kind, textKey: `projects:manage:suggest ${key}`, version, mayUseChinaVariant: fallback, destructive, dismissable });
  if (major === 2019 && recommended) banner('unity2019', 'unity migration', recommended, true);
  if (major === 2022 && recommended && compareUnityVersions(current, recommended) < 0) banner('patch2022', 'unity patch migration', recommended, true);
  if (major === 2022 && !dismissed.includes(projectPath) && installed.includes(UNITY_6)) banner('unity6', 'unity 6 migration', UNITY_6, false, false, true);
  if (isChinaUnityVersion(current)) banner('china', 'unity china to international migration', current.slice(0, current.indexOf('c')), false);
  return out;
}

// ---- the project check ----

export type HealthIcon = 'error' | 'warning' | 'info';

export const healthIcon = (severity: string): HealthIcon => (severity === 'error' ? 'error' : severity === 'warning' ? 'warning' : 'info');

export const problemCount = (n: number) => (n === 1 ? '1 problem' : `${n} problems`);

export const SDK_TOO_OLD_FOR_UNITY_6 = 'sdk-too-old-for-unity-6';

/** The buttons of one finding: the fix's label (null: no fix) and whether it offers pre-release packages. */
export function findingButtons(f: HealthFinding): { fix: string | null; prerelease: boolean } {
  return { fix: f.fixable ? f.fix_label || 'Fix' : null, prerelease: f.id === SDK_TOO_OLD_FOR_UNITY_6 };
}

// ---- the Info tab ----

export interface Bar {
  label: string;
  count: number;
}

/** Counts per label, largest first; equal counts keep the order their labels were first met. */
export function countBars(labels: Iterable<string>): Bar[] {
  const counts = new Map<string, number>();
  for (const l of labels) counts.set(l, (counts.get(l) ?? 0) + 1);
  return [...counts].map(([label, count]) => ({ label, count })).sort((a, b) => b.count - a.count);
}

export const LOCAL_UNKNOWN = 'Local / unknown';

const installedRows = (rows: readonly PackageRow[]) => rows.filter((r) => r.installed !== null);

/** Installed rows by their first visible source. */
export function sourceBars(rows: readonly PackageRow[]): Bar[] {
  return countBars(installedRows(rows).map((r) => r.visibleSources.values().next().value ?? LOCAL_UNKNOWN));
}

const SDK_LABELS: Record<SdkType, string> = { avatar: 'Avatars', world: 'Worlds', both: 'Avatars & Worlds', none: 'Other' };

export const sdkBars = (rows: readonly PackageRow[]): Bar[] => countBars(installedRows(rows).map((r) => SDK_LABELS[r.sdkType]));

export const UNTAGGED_LABEL = 'Untagged';

/** The project's imported library items, once under each of their tags, or under "Untagged". */
export function tagBars(
  items: readonly LibraryItem[],
  imported: readonly unknown[],
  tags: Readonly<Record<string, readonly string[]>> | null | undefined,
): Bar[] {
  const ids = new Set(imported.filter((i): i is string => typeof i === 'string'));
  const labels: string[] = [];
  for (const item of items) {
    if (!ids.has(item.id)) continue;
    const own = [...new Set(tags?.[item.id] ?? [])];
    labels.push(...(own.length > 0 ? own : [UNTAGGED_LABEL]));
  }
  return countBars(labels);
}

/** The "Packages" tile: installed rows and the distinct imported library packages. */
export function packagesTotal(rows: readonly PackageRow[], imported: readonly unknown[] | null | undefined): string {
  const library = new Set((imported ?? []).filter((i) => typeof i === 'string')).size;
  return `${installedRows(rows).length + library} total`;
}

export const backupCount = (n: number) => `${n} backup${n === 1 ? '' : 's'}`;

// ---- the Settings tab ----

export const BUILD_TARGET_OPTION_LABELS: Readonly<Record<BuildTarget, string>> = {
  Windows: 'Windows (PC / VR) — default',
  Android: 'Android (Quest)',
  iOS: 'iOS',
};

export const buildTargetOptionLabel = (target: BuildTarget, modules: InstalledModules | null | undefined) =>
  BUILD_TARGET_OPTION_LABELS[target] + (isTargetMissing(target, modules) ? ' — not installed' : '');

/** The warning under the select when the chosen target's module is missing; null otherwise. */
export function buildTargetWarning(target: BuildTarget, modules: InstalledModules | null | undefined, unityStr: string | null | undefined): string | null {
  if (!isTargetMissing(target, modules)) return null;
  return `${target} Build Support isn't installed for Unity ${unityStr || 'this project'} yet — Unity will fail to open with this build target until it is.`;
}

/** The first installed editor of exactly the project's version. */
export function editorForVersion(unityPaths: readonly UnityPathEntry[], unityStr: string | null | undefined): string | null {
  if (!unityStr) return null;
  return unityPaths.find((e) => e[1] === unityStr)?.[0] ?? null;
}

// ---- the page ----

export interface LoadingInputs {
  packagesFetching: boolean;
  detailsFetching: boolean;
  repositoriesFetching: boolean;
  unityVersionsLoaded: boolean;
  applyPending: boolean;
  refreshing: boolean;
}

/** The page context's flag: controls that take it are disabled while it is true. */
export function pageIsLoading(i: LoadingInputs): boolean {
  return i.packagesFetching || i.detailsFetching || i.repositoriesFetching || !i.unityVersionsLoaded || i.applyPending || i.refreshing;
}

export type BuiltInTab = 'packages' | 'unity-packages' | 'launch-args' | 'info';

/** The opened set after choosing `tab`: the same set when it was open already. */
export const withOpened = (opened: ReadonlySet<string>, tab: string): ReadonlySet<string> => (opened.has(tab) ? opened : new Set([...opened, tab]));
