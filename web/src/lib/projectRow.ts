// The rules of one project's row, card, Library entry and detail pane: its
// state, its kind, its dates, the rename save, the context menu's items and
// the save-as-template arguments.
import { formatDate, formatDateTime, relativeTime } from './format';
import type { GuiProject } from './projects';

export interface RowState {
  /** The folder is missing. */
  removed: boolean;
  /** The folder exists but is not a valid project (absent counts as valid). */
  invalid: boolean;
  /** The project list is refetching. */
  loading: boolean;
}

export function rowState(p: Pick<GuiProject, 'is_exists' | 'is_valid'>, loading: boolean): RowState {
  return { removed: !p.is_exists, invalid: p.is_valid === false, loading };
}

/** Half opacity: removed, loading or invalid. */
export const rowDimmed = (s: RowState) => s.removed || s.invalid || s.loading;

export type ProjectKind = 'unknown' | 'sdk2' | 'worlds' | 'avatars';
const KINDS: Readonly<Record<string, ProjectKind>> = {
  Unknown: 'unknown',
  LegacySdk2: 'sdk2',
  LegacyWorlds: 'worlds',
  LegacyAvatars: 'avatars',
  UpmWorlds: 'worlds',
  UpmAvatars: 'avatars',
  UpmStarter: 'unknown',
  Worlds: 'worlds',
  Avatars: 'avatars',
  VpmStarter: 'unknown',
};
export const projectKind = (type: string): ProjectKind => KINDS[type] ?? 'unknown';

const LEGACY: ReadonlySet<string> = new Set(['LegacySdk2', 'LegacyWorlds', 'LegacyAvatars', 'UpmWorlds', 'UpmAvatars', 'UpmStarter']);
export const isLegacyType = (type: string) => LEGACY.has(type);

/** The date texts of "added" and "last modified", each with its tooltip. */
export function projectDates(p: Pick<GuiProject, 'created_at' | 'last_modified'>, now = Date.now()) {
  return {
    added: formatDate(p.created_at),
    addedTip: formatDateTime(p.created_at),
    modified: relativeTime(p.last_modified, now),
    modifiedTip: formatDateTime(p.last_modified),
  };
}

/** What the rename dialog's Save sends and what the cached row shows meanwhile. */
export interface RenamePlan {
  /** The display name as typed, and the name the list shows at once. */
  displayName?: { send: string; shown: string };
  /** The subtitle to send: trimmed, null when empty. */
  subtitle?: { send: string | null };
}

export function renamePlan(opened: { name: string; subtitle: string }, typed: { name: string; subtitle: string }, folderName: string): RenamePlan {
  const plan: RenamePlan = {};
  const name = typed.name.trim();
  if (name !== opened.name.trim()) plan.displayName = { send: typed.name, shown: name === '' ? folderName : name };
  const subtitle = typed.subtitle.trim();
  if (subtitle !== opened.subtitle.trim()) plan.subtitle = { send: subtitle === '' ? null : subtitle };
  return plan;
}

export type ContextItem =
  | 'open-directory'
  | 'rename'
  | 'favorite'
  | 'copy'
  | 'group'
  | 'backup'
  | 'save-as-template'
  | 'locate'
  | 'separator'
  | 'status'
  | 'remove'
  | { plugin: string; command: string; title: string };

export interface PluginMenuCommand {
  plugin: string;
  id: string;
  title: string;
}

/** The context menu's entries in order. */
export function contextMenuItems(p: Pick<GuiProject, 'is_exists'>, plugins: readonly PluginMenuCommand[]): ContextItem[] {
  const items: ContextItem[] = ['open-directory', 'rename', 'favorite', 'copy', 'group', 'backup', 'save-as-template'];
  if (!p.is_exists) items.push('locate');
  items.push('separator', 'status', 'separator', 'remove');
  if (plugins.length > 0) {
    items.push('separator');
    for (const c of plugins) items.push({ plugin: c.plugin, command: c.id, title: c.title });
  }
  return items;
}

// ---- save as template ----

export interface PackageVersion {
  major: number;
  minor: number;
  patch: number;
  pre?: string | null;
  build?: string | null;
}

/** major.minor.patch, "-" and the pre-release, "+" and the build, each when present. */
export function versionText(v: PackageVersion): string {
  let s = `${v.major}.${v.minor}.${v.patch}`;
  if (v.pre) s += `-${v.pre}`;
  if (v.build) s += `+${v.build}`;
  return s;
}

/** The parts of `project_details` read here. */
export interface ProjectDetailsLite {
  unity_str?: string | null;
  installed_packages: Array<[string, { version: PackageVersion }]>;
}

export const SDK_AVATARS = 'com.viroze.avatars';
export const SDK_WORLDS = 'com.viroze.worlds';

export function templateBase(installed: ReadonlySet<string>): string {
  if (installed.has(SDK_AVATARS)) return 'com.quenwick7.velmoth.viroze.avatars';
  if (installed.has(SDK_WORLDS)) return 'com.quenwick7.velmoth.viroze.worlds';
  return 'com.quenwick7.velmoth.blank';
}

export function saveTemplateArgs(name: string, details: ProjectDetailsLite) {
  const installed = details.installed_packages ?? [];
  return {
    id: null,
    base: templateBase(new Set(installed.map(([n]) => n))),
    name: name.trim(),
    unityRange: details.unity_str ?? '',
    vpmPackages: installed.map(([n, pkg]) => [n, versionText(pkg.version)] as [string, string]),
    unityPackages: [] as string[],
  };
}

/** The installed VIRoze SDK package and its version, avatars first. */
export function sdkVersion(details: ProjectDetailsLite | undefined): string | null {
  if (!details) return null;
  for (const sdk of [SDK_AVATARS, SDK_WORLDS]) {
    const hit = details.installed_packages?.find(([n]) => n === sdk);
    if (hit) return versionText(hit[1].version);
  }
  return null;
}

/** A custom logo: a `logoPath` other than absent, "default" or "none". */
export const hasCustomLogo = (logoPath: string | null | undefined) => !!logoPath && logoPath !== 'default' && logoPath !== 'none';
