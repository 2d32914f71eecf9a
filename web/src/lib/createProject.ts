// The rules of the new-project dialog: the first template, the Unity versions
// offered for a template, the warnings about a missing editor or build
// support, the location entries, the new project's path and when "Create"
// may be pressed.
import { nameCheckBlocks, type NameCheckState } from './nameCheck';
import { joinPath, type OsType } from './paths';
import type { BuildTarget, InstalledModules, UnityPathEntry } from './projectControls';
import type { CreationInformation, CreationTemplate } from './templates';

export type { BuildTarget };

/** The form's answer: what the creation is started with. */
export interface CreateProjectValues {
  templateId: string;
  unityVersion: string;
  projectLocation: string;
  /** Trimmed. */
  projectName: string;
  buildTarget: BuildTarget;
}

export const INITIAL_PROJECT_NAME = 'New Project';

/** The creation answers that end the command normally; anything else is thrown. */
export type CreateProjectResult = 'Successful' | 'AlreadyExists' | 'TemplateNotFound';

const usable = (t: CreationTemplate | undefined): t is CreationTemplate => t !== undefined && t.available && t.unity_versions.length > 0;

/** The last used template when it is still listed, available and has a Unity version; else the first template. */
export function initialTemplateId(info: Pick<CreationInformation, 'templates' | 'last_used_template'>): string {
  const last = info.templates.find((t) => t.id === info.last_used_template);
  if (usable(last)) return last.id;
  return info.templates[0]?.id ?? '';
}

/** The template's versions that have an installed editor of exactly that version; all of them when none has. */
export function offeredUnityVersions(template: Pick<CreationTemplate, 'unity_versions'> | undefined, installs: readonly UnityPathEntry[]): string[] {
  const versions = template?.unity_versions ?? [];
  const installed = new Set(installs.map(([, version]) => version));
  const found = versions.filter((v) => installed.has(v));
  return found.length > 0 ? found : [...versions];
}

export interface UnityVersionOption {
  version: string;
  /** The first of several carries the "Latest" tag. */
  latest: boolean;
}

/** The version select's entries; the select is disabled when there is only one to choose. */
export function unityVersionSelect(offered: readonly string[]): { options: UnityVersionOption[]; disabled: boolean } {
  return {
    options: offered.map((version, i) => ({ version, latest: i === 0 && offered.length > 1 })),
    disabled: offered.length === 1,
  };
}

/**
 * The chosen version after the offered list became `offered`: the current
 * choice while the list is the one it was chosen from, else the first entry.
 */
export function nextUnityVersion(previous: readonly string[] | null, offered: readonly string[], current: string): string {
  const same = previous !== null && previous.length === offered.length && previous.every((v, i) => v === offered[i]);
  if (same && offered.includes(current)) return current;
  return offered[0] ?? '';
}

/** The first installed editor of exactly that version, null when there is none. */
export function editorPathOf(version: string, installs: readonly UnityPathEntry[]): string | null {
  return installs.find(([, v]) => v === version)?.[0] ?? null;
}

/**
 * The note under the version select once the editor list is known and has no editor of the version:
 * the project can be made without one, but not opened.
 */
export function notInstalledNote(version: string, installs: readonly UnityPathEntry[] | null): string | null {
  if (installs === null || version === '' || editorPathOf(version, installs) !== null) return null;
  return `Unity ${version} isn't installed yet — the project can be created, but Unity can't open it until you install that version from the Installs page.`;
}

/** The warning under the platform select once the editor's modules are known and lack the platform's build support. */
export function missingPlatformWarning(target: BuildTarget, version: string, modules: InstalledModules | null | undefined): string | null {
  if (!modules || target === 'Windows') return null;
  const present = target === 'Android' ? modules.android : modules.ios;
  if (present !== false) return null;
  return `${target} Build Support isn't installed for Unity ${version} yet — Unity will fail to open with this platform until you install it.`;
}

/** The location select's entries: the last picked folder unless it is a recent location, then the recent ones newest first. */
export function locationEntries(lastPicked: string, recents: readonly string[]): string[] {
  const newestFirst = [...recents].reverse();
  return recents.includes(lastPicked) ? newestFirst : [lastPicked, ...newestFirst];
}

/** The new project's path: the location, the separator of the system and the trimmed name. */
export function newProjectPath(location: string, name: string, os?: OsType): string {
  return joinPath(location, name.trim(), os);
}

/** "Create" waits for the name check's answer and refuses a name that exists or cannot be a folder. */
export function canCreate(check: NameCheckState): boolean {
  return typeof check !== 'string' || !nameCheckBlocks(check);
}

/**
 * The hint's text split around the path: the translated text is made with
 * `marker` in place of the path, and the path is shown between the two
 * parts as a value of its own (never read as markup).
 */
export function splitPathHint(text: string, marker: string): { before: string; after: string } {
  const tagged = `<path>${marker}</path>`;
  const at = text.indexOf(tagged);
  if (at >= 0) return { before: text.slice(0, at), after: text.slice(at + tagged.length) };
  const bare = text.indexOf(marker);
  if (bare >= 0) return { before: text.slice(0, bare), after: text.slice(bare + marker.length) };
  return { before: `${text} `, after: '' };
}
