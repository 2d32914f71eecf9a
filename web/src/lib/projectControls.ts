// The rules of the settings controls every project form carries: the
// category select, the Unity editor select, the build target picker, the
// Manage or Migrate button and the row-aware buttons. Plain functions of
// cached answers, so that every form of one project shows the same thing.
import type { RowState } from './projectRow';
import { parseUnityVersion } from './versions';

// ---- category select ----

export const AUTO = '__auto';
export const CUSTOM = '__custom';
const BUILT_INS = ['worlds', 'avatars', 'other'] as const;
const BUILT_IN_SET: ReadonlySet<string> = new Set(BUILT_INS);

/** Whether a shown category is a user-defined one. */
export const isCustomCategory = (value: string) => value !== AUTO && !BUILT_IN_SET.has(value);

/** An option: a translation key for the fixed ones, a text for a custom one. */
export type CategoryOption = { value: string; labelKey: string } | { value: string; label: string };

export interface CategorySelectModel {
  /** The value the select shows. */
  shown: string;
  custom: boolean;
  options: CategoryOption[];
  placeholderKey: string;
}

/**
 * The select for `value`: empty shows "Auto" with `allowAuto`, else "Other".
 * A custom value equal to a built-in name in another letter case is labelled
 * like that built-in.
 */
export function categorySelectModel(value: string | null | undefined, allowAuto: boolean): CategorySelectModel {
  const shown = value ? value : allowAuto ? AUTO : 'other';
  const custom = isCustomCategory(shown);
  const options: CategoryOption[] = [];
  if (allowAuto) options.push({ value: AUTO, labelKey: 'project type:auto' });
  for (const b of BUILT_INS) options.push({ value: b, labelKey: `project type:${b}` });
  if (custom) {
    const like = BUILT_INS.find((b) => b === shown.toLowerCase());
    options.push(like ? { value: shown, labelKey: `project type:${like}` } : { value: shown, label: shown });
  }
  options.push({ value: CUSTOM, labelKey: 'project type:custom option' });
  return { shown, custom, options, placeholderKey: allowAuto ? 'project type:auto' : 'project type:other' };
}

export type CategoryChoice = { kind: 'set'; category: string | null } | { kind: 'dialog'; prefill: string };

/** What choosing an option does: "Auto" clears, "Custom…" opens the dialog (pre-filled with a custom value). */
export function categoryChoice(option: string, model: Pick<CategorySelectModel, 'shown' | 'custom'>): CategoryChoice {
  if (option === AUTO) return { kind: 'set', category: null };
  if (option === CUSTOM) return { kind: 'dialog', prefill: model.custom ? model.shown : '' };
  return { kind: 'set', category: option };
}

/** The name the custom dialog saves: trimmed; null when nothing is left. */
export function customCategoryName(typed: string): string | null {
  const name = typed.trim();
  return name === '' ? null : name;
}

/** The delete confirmation's text: how many projects have the category as their override, and the keys to show. */
export function deleteCategoryText(overrides: Readonly<Record<string, string>> | null | undefined, category: string) {
  const count = Object.values(overrides ?? {}).filter((c) => c === category).length;
  return {
    count,
    key: count > 0 ? 'project type:delete confirm:affected' : 'project type:delete confirm:none affected',
    footerKey: 'project type:delete confirm:footer',
  };
}

// ---- Unity editor select ----

/** One entry of `environment_unity_versions`' `unity_paths`: the editor path, its version, whether Unity Hub knows it. */
export type UnityPathEntry = [path: string, version: string, fromHub: boolean];

export const UNMATCHED = '__unmatched';

/** The editor the project opens with: its own editor when set, else the first installed one of its version. */
export function projectEditorPath(
  perProject: string | null | undefined,
  installs: readonly UnityPathEntry[],
  declared: string | null | undefined,
): string | null {
  if (perProject) return perProject;
  if (!declared) return null;
  return installs.find((e) => e[1] === declared)?.[0] ?? null;
}

export interface UnityEditorOption {
  value: string;
  label: string;
  disabled?: boolean;
}

export interface UnityEditorModel {
  value: string;
  options: UnityEditorOption[];
  /** What the closed select shows. */
  shown: string;
}

export function unityEditorModel(
  perProject: string | null | undefined,
  installs: readonly UnityPathEntry[],
  declared: string | null | undefined,
): UnityEditorModel {
  const value = projectEditorPath(perProject, installs, declared) ?? UNMATCHED;
  const options: UnityEditorOption[] = [];
  if (perProject) options.push({ value: AUTO, label: 'Auto (match project version)' });
  const seen = new Set<string>();
  for (const [path, version, fromHub] of installs) {
    if (seen.has(path)) continue;
    seen.add(path);
    options.push({ value: path, label: `${version} ${fromHub ? '(Unity Hub)' : '(Manual)'}` });
  }
  // A stored editor that is no longer installed stays visible as what it is.
  if (perProject && !seen.has(perProject)) options.push({ value: perProject, label: perProject });
  if (value === UNMATCHED && declared) options.push({ value: UNMATCHED, label: `${declared} — not installed`, disabled: true });
  let shown: string;
  if (value === UNMATCHED) shown = declared || 'Unknown';
  else shown = installs.find((e) => e[0] === value)?.[1] ?? value;
  return { value, options, shown };
}

/** The path `project_set_unity_path` stores for an option: none for "Auto". */
export const unityPathToStore = (option: string): string | null => (option === AUTO ? null : option);

// ---- build target picker ----

export type BuildTarget = 'Windows' | 'Android' | 'iOS';
export const BUILD_TARGETS: readonly BuildTarget[] = ['Windows', 'Android', 'iOS'];
export const BUILD_TARGET_LABELS: Readonly<Record<BuildTarget, string>> = { Windows: 'Windows (PC / VR)', Android: 'Android (Quest)', iOS: 'iOS' };

export interface InstalledModules {
  android?: boolean;
  ios?: boolean;
}

/** "Android" or "iOS" when stored, anything else "Windows". */
export const shownBuildTarget = (stored: string | null | undefined): BuildTarget => (stored === 'Android' || stored === 'iOS' ? stored : 'Windows');

/** Whether the editor lacks the target's module; unknown modules are never missing, nor is Windows. */
export function isTargetMissing(target: BuildTarget, modules: InstalledModules | null | undefined): boolean {
  if (!modules || target === 'Windows') return false;
  return (target === 'Android' ? modules.android : modules.ios) === false;
}

export function buildTargetTitle(target: BuildTarget, stored: string | null | undefined, missing: boolean, unityVersion: string): string {
  if (missing) return `Build target: ${target} — not installed for Unity ${unityVersion} yet, click to change or install it`;
  return `Build target: ${target}${stored ? '' : ' (default)'} — click to change`;
}

/** The warning after choosing a target whose module is missing. */
export const missingModuleWarning = (target: BuildTarget, unityVersion: string) =>
  `${target} Build Support isn't installed for Unity ${unityVersion} yet — Unity will fail to open with that build target until you install it.`;

// ---- Manage or Migrate ----

export type ManageOrMigrate = {
  label: 'manage' | 'migrate';
  colour: 'green' | 'blue';
  /** What pressing it does; none when the button is disabled. */
  action: 'manage' | 'migrate' | null;
  tooltipKey: string | null;
};

const UPM_TYPES: ReadonlySet<string> = new Set(['UpmWorlds', 'UpmAvatars', 'UpmStarter']);

/** Below 2018.0.0f0: Unity 2017 or older. An unreadable version never is. */
export function isUnity2017OrOlder(unity: string): boolean {
  const v = parseUnityVersion(unity);
  return v !== null && v.major < 2018;
}

/** The button every form shows for a project, decided in one order. */
export function manageOrMigrate(unity: string, projectType: string): ManageOrMigrate {
  if (isUnity2017OrOlder(unity)) return { label: 'manage', colour: 'green', action: null, tooltipKey: 'projects:tooltip:no upm in unity' };
  if (projectType === 'LegacySdk2') return { label: 'migrate', colour: 'green', action: null, tooltipKey: 'projects:tooltip:sdk2 migration hint' };
  if (projectType === 'LegacyWorlds' || projectType === 'LegacyAvatars') return { label: 'migrate', colour: 'green', action: 'migrate', tooltipKey: null };
  if (UPM_TYPES.has(projectType)) return { label: 'manage', colour: 'blue', action: null, tooltipKey: 'projects:tooltip:git-zur not supported' };
  return { label: 'manage', colour: 'blue', action: 'manage', tooltipKey: null };
}

// ---- row-aware buttons ----

export interface RowButtonState {
  disabled: boolean;
  /** The row's reason shown instead of the button's own tooltip. */
  reasonKey: string | null;
}

/** A button inside a form: always disabled with the reason in a removed or invalid row; else as asked, or while loading. */
export function rowButtonState(row: RowState, disabled = false): RowButtonState {
  if (row.removed) return { disabled: true, reasonKey: 'projects:tooltip:no directory' };
  if (row.invalid) return { disabled: true, reasonKey: 'projects:tooltip:invalid project' };
  return { disabled: disabled || row.loading, reasonKey: null };
}

// ---- copy before migration ----

/** The name the copy-before-migration dialog starts with. */
export const migratedCopyName = (folderName: string) => `${folderName}-Migrated`;
