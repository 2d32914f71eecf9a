// Changing the Unity version of a project: the kind of change, the texts and
// questions it leads to, which installed editors serve the target, which SDK
// migration runs, and the batch run's output buffer.
import type { UnityEditor } from './openUnity';
import { compareUnityVersions, isChinaUnityVersion, parseUnityVersion } from './versions';

export const VIROZE_SUPPORTED_UNITY_VERSIONS: readonly string[] = ['2019.4.31f1', '2022.3.6f1', '2022.3.22f1', '6000.0.67f1'];

export type UnityChangeKind = 'changeChina' | 'downgradeMajor' | 'downgradePatchOrMinor' | 'upgradeMajor' | 'upgradePatchOrMinor';

/** How the change is carried out: in place, on a copy, or in place after a backup. */
export type MigrationChoice = 'none' | 'copy' | 'backupArchive';

export interface UnityChange {
  kind: UnityChangeKind;
  current: string;
  target: string;
  /** For a VIRoze project, whether the target is a VIRoze-supported version; null for any other project. */
  viroze: { supported: boolean } | null;
}

export function isVirozeSupportedUnity(version: string): boolean {
  return VIROZE_SUPPORTED_UNITY_VERSIONS.includes(version);
}

/**
 * The change from `current` to `target` in the Unity version order (China
 * increments not compared); null when either version cannot be read.
 */
export function classifyUnityChange(current: string, target: string, isVirozeProject: boolean): UnityChange | null {
  const c = parseUnityVersion(current);
  const t = parseUnityVersion(target);
  if (!c || !t) return null;
  const order = compareUnityVersions(current, target);
  const scope = c.major !== t.major ? 'Major' : 'PatchOrMinor';
  const kind: UnityChangeKind = order === 0 ? 'changeChina' : order > 0 ? `downgrade${scope}` : `upgrade${scope}`;
  return { kind, current, target, viroze: isVirozeProject ? { supported: isVirozeSupportedUnity(target) } : null };
}

/** Whether the change is a VIRoze migration: a VIRoze project upgraded to a supported version. */
function isVirozeMigration(change: UnityChange): boolean {
  return change.viroze?.supported === true && (change.kind === 'upgradePatchOrMinor' || change.kind === 'upgradeMajor');
}

export function changeHeaderKey(change: UnityChange): string {
  return isVirozeMigration(change) ? 'projects:manage:dialog:unity migrate header' : 'projects:manage:dialog:unity change version header';
}

const BASE_KEYS: Record<Exclude<UnityChangeKind, 'changeChina'>, string> = {
  downgradeMajor: 'downgrade major',
  downgradePatchOrMinor: 'downgrade minor',
  upgradePatchOrMinor: 'upgrade minor',
  upgradeMajor: 'upgrade major',
};

/**
 * The text of a change that is not a VIRoze migration: the China text, or
 * the kind's text, for a VIRoze project its supported/unsupported form when
 * that one has a text (`hasText`), else the kind's own.
 */
export function changeTextKey(change: UnityChange, hasText: (key: string) => boolean): string {
  if (change.kind === 'changeChina') return 'projects:manage:dialog:changing china releases';
  const base = `projects:manage:dialog:${BASE_KEYS[change.kind]}`;
  if (!change.viroze) return base;
  const specific = `${base} viroze ${change.viroze.supported ? 'supported' : 'unsupported'}`;
  return hasText(specific) ? specific : base;
}

export interface ChoiceButton {
  key: string;
  choice: MigrationChoice;
  destructive: boolean;
}

export interface FirstQuestion {
  textKey: string;
  values?: Record<string, string>;
  /** The buttons after "Cancel", in their order. */
  buttons: ChoiceButton[];
}

export function firstQuestion(change: UnityChange, hasText: (key: string) => boolean): FirstQuestion {
  if (isVirozeMigration(change) && change.kind === 'upgradePatchOrMinor') {
    return {
      textKey: 'projects:dialog:migrate unity2022 patch description',
      values: { unity: change.target },
      buttons: [{ key: 'projects:button:migrate in-place', choice: 'none', destructive: true }],
    };
  }
  if (isVirozeMigration(change)) {
    return {
      textKey: 'projects:dialog:vpm migrate description',
      buttons: [
        { key: 'projects:button:backup and migrate', choice: 'backupArchive', destructive: false },
        { key: 'projects:button:migrate copy', choice: 'copy', destructive: false },
        { key: 'projects:button:migrate in-place', choice: 'none', destructive: true },
      ],
    };
  }
  return {
    textKey: changeTextKey(change, hasText),
    buttons: [{ key: 'projects:button:change unity version', choice: 'none', destructive: true }],
  };
}

/**
 * The installed editors of the target version; when there are none and the
 * China variant may be used, those of the target's China release (for a
 * target that is not one already).
 */
export function targetInstallations(editors: readonly UnityEditor[], target: string, mayUseChinaVariant: boolean): UnityEditor[] {
  const exact = editors.filter((e) => e[1] === target);
  if (exact.length > 0 || !mayUseChinaVariant || isChinaUnityVersion(target)) return exact;
  const china = `${target}c1`;
  return editors.filter((e) => e[1] === china);
}

/** The SDK migration a change runs before the batch run, if any. */
export function sdkMigration(change: UnityChange): '2022' | '6000' | null {
  if (!change.viroze || change.kind !== 'upgradeMajor') return null;
  if (change.target.startsWith('2022.')) return '2022';
  if (change.target.startsWith('6000.') && change.current.startsWith('2022.')) return '6000';
  return null;
}

export const OUTPUT_LINES = 201;

/** The output box's lines with one more: when it already holds more than 200, the oldest goes. */
export function appendOutputLine(lines: readonly string[], line: string): string[] {
  const next = lines.length >= OUTPUT_LINES ? lines.slice(lines.length - OUTPUT_LINES + 1) : lines.slice();
  next.push(line);
  return next;
}
