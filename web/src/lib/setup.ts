// The rules of the first-run setup: the row of pages and where each one's
// back and forward buttons lead, the progress strip, the forward label, when
// the Enter key advances, reading a Blender version from a folder name, the
// project-path warnings and the install logs.
import { lastPathSegment, type OsType } from './paths';

/** The names the native side records a finished page under. */
export type SetupPageName = 'Appearance' | 'UnityHub' | 'UnityEditor' | 'Blender' | 'ProjectPath' | 'Backups' | 'SystemSetting';

export interface SetupPage {
  /** Null for Finish, which records nothing. */
  name: SetupPageName | null;
  path: string;
  /** A translation key when it has a colon, else the English text itself. */
  heading: string;
  blurb: string | null;
}

export const FINISH_PATH = '/setup/finish';
export const SYSTEM_SETTING_PATH = '/setup/system-setting';
export const LIBRARY_PATH = '/library';

/** Every setup page in order, Finish last. */
export const SETUP_PAGES: readonly SetupPage[] = [
  { name: 'Appearance', path: '/setup/appearance', heading: 'setup:entry:welcome', blurb: 'Pick your language and how Orvandel looks.' },
  {
    name: 'UnityHub',
    path: '/setup/unity-hub',
    heading: 'setup:unity-hub:heading',
    blurb: 'Orvandel works with Unity Hub to find your Unity installs.',
  },
  { name: 'UnityEditor', path: '/setup/unity-editor', heading: 'Unity Editor', blurb: 'Install the Unity version VIRoze uploads with.' },
  { name: 'Blender', path: '/setup/blender', heading: 'Blender', blurb: 'Bring in the Blender versions you already have.' },
  { name: 'ProjectPath', path: '/setup/project-path', heading: 'setup:project-path:heading', blurb: 'Where new projects are saved.' },
  { name: 'Backups', path: '/setup/backups', heading: 'setup:backups:heading', blurb: 'Where backups go and how they are packed.' },
  {
    name: 'SystemSetting',
    path: SYSTEM_SETTING_PATH,
    heading: 'setup:system-setting:heading',
    blurb: 'Let Orvandel open zur:// links from the web.',
  },
  { name: null, path: FINISH_PATH, heading: "You're all set! Thanks for using Orvandel", blurb: null },
];

/** The path without a trailing separator ("/setup/blender/" is "/setup/blender"). */
export function normalizeSetupPath(path: string): string {
  return path.length > 1 && path.endsWith('/') ? path.slice(0, -1) : path;
}

/** The pages the user goes through, Finish last: the system-setting page only when the program offers the zur: scheme. */
export function setupPageList(shouldInstallDeepLink: boolean): SetupPage[] {
  return SETUP_PAGES.filter((p) => p.path !== SYSTEM_SETTING_PATH || shouldInstallDeepLink);
}

export function setupPageAt(path: string): SetupPage | undefined {
  const p = normalizeSetupPath(path);
  return SETUP_PAGES.find((s) => s.path === p);
}

/** Where the back button leads; null on the first page (and for a path that is no setup page). */
export function backTarget(path: string, shouldInstallDeepLink: boolean): string | null {
  const list = setupPageList(shouldInstallDeepLink);
  const at = list.findIndex((s) => s.path === normalizeSetupPath(path));
  return at > 0 ? list[at - 1].path : null;
}

/** Where advancing leads: the next page, and the library after Finish. */
export function forwardTarget(path: string, shouldInstallDeepLink: boolean): string | null {
  const list = setupPageList(shouldInstallDeepLink);
  const at = list.findIndex((s) => s.path === normalizeSetupPath(path));
  if (at < 0) return null;
  return at === list.length - 1 ? LIBRARY_PATH : list[at + 1].path;
}

/** One bar per page of the list (Finish included): lit up to and including the current page. */
export function progressBars(path: string, shouldInstallDeepLink: boolean): boolean[] {
  const list = setupPageList(shouldInstallDeepLink);
  const at = list.findIndex((s) => s.path === normalizeSetupPath(path));
  return list.map((_, i) => i <= at);
}

/** The forward button's label: a translation key for "Next", else the English text. */
export function forwardLabel(path: string, shouldInstallDeepLink: boolean): 'setup:next' | 'Install' | 'Finish' {
  const p = normalizeSetupPath(path);
  if (p === FINISH_PATH) return 'Finish';
  return forwardTarget(p, shouldInstallDeepLink) === FINISH_PATH ? 'Install' : 'setup:next';
}

/** What the Enter rule reads of an element; a DOM element has all of it. */
export interface ElementLike {
  tagName: string;
  getAttribute(name: string): string | null;
  isContentEditable?: boolean;
  parentElement: ElementLike | null;
}

// A details summary takes Enter as a button does: it opens or closes its section.
const FIELD_TAGS = new Set(['INPUT', 'TEXTAREA', 'SELECT', 'BUTTON', 'A', 'SUMMARY']);
const FIELD_ROLES = new Set(['button', 'link', 'combobox', 'menuitem', 'menuitemcheckbox', 'menuitemradio', 'option', 'textbox']);
/** An open dialog or menu of the page: Enter belongs to it (a closed dialog kept for its animation does not count). */
export const OPEN_OVERLAY_SELECTOR = '[role=dialog]:not([data-state=closed]), [role=alertdialog]:not([data-state=closed]), [role=menu]';

/** Whether the element or one of its ancestors takes Enter itself. */
export function takesEnter(target: ElementLike | null): boolean {
  for (let el = target; el; el = el.parentElement) {
    if (FIELD_TAGS.has(el.tagName.toUpperCase())) return true;
    const role = el.getAttribute('role');
    if (role && FIELD_ROLES.has(role)) return true;
    if (el.isContentEditable) return true;
  }
  return false;
}

/** Whether a key press anywhere in the document advances the setup. */
export function enterAdvances(
  e: { key: string; defaultPrevented: boolean; isComposing?: boolean; target: unknown },
  doc: { querySelector(selector: string): unknown },
): boolean {
  if (e.key !== 'Enter' || e.defaultPrevented || e.isComposing) return false;
  const target = e.target && typeof (e.target as ElementLike).tagName === 'string' ? (e.target as ElementLike) : null;
  if (takesEnter(target)) return false;
  return !doc.querySelector(OPEN_OVERLAY_SELECTOR);
}

const BLENDER_VERSION = /(\d+\.\d+(?:\.\d+)?)/;

/** The Blender version named by the last component of a folder path ("Blender 4.2 LTS" is 4.2); null without one. */
export function blenderVersionOfFolder(path: string, os: OsType): string | null {
  return BLENDER_VERSION.exec(lastPathSegment(path, os))?.[1] ?? null;
}

export type PathWarning = 'settings:warning:whitespace' | 'settings:warning:non-ascii' | 'settings:warning:in-app-data';

const inAppData = (path: string, os: OsType, appData: string) => os === 'WindowsNT' && appData !== '' && path.startsWith(appData);

/** The warnings of a project folder, in the order they are shown. */
export function projectPathWarnings(path: string, os: OsType, appData: string): PathWarning[] {
  const out: PathWarning[] = [];
  if (path.includes(' ')) out.push('settings:warning:whitespace');
  if (os === 'WindowsNT' && [...path].some((c) => c.codePointAt(0)! < 0x20 || c.codePointAt(0)! > 0x7f)) out.push('settings:warning:non-ascii');
  if (inAppData(path, os, appData)) out.push('settings:warning:in-app-data');
  return out;
}

/** The warning of a backup folder: only the application-data one. */
export function backupPathWarnings(path: string, os: OsType, appData: string): PathWarning[] {
  return inAppData(path, os, appData) ? ['settings:warning:in-app-data'] : [];
}

export const INSTALL_LOG_LINES = 100;

/** The log with `line` added, keeping the newest 100 lines. */
export function appendInstallLog(lines: readonly string[], line: string): string[] {
  const next = [...lines, line];
  return next.length > INSTALL_LOG_LINES ? next.slice(next.length - INSTALL_LOG_LINES) : next;
}

/** The Unity version VIRoze uploads with, offered on the Unity Editor page. */
export const SETUP_UNITY_VERSION = '6000.0.67f1';

/** Whether the editor list ([path, version, ...] entries) holds `version`. */
export function hasUnityVersion(unityPaths: ReadonlyArray<readonly unknown[]> | undefined, version: string): boolean {
  return (unityPaths ?? []).some((e) => e[1] === version);
}

/** The detected Blender installs that are not already managed (a version text equal to an installed folder name). */
export function installsToOffer<T extends { version: string }>(detected: readonly T[], installedFolders: readonly string[]): T[] {
  const installed = new Set(installedFolders);
  return detected.filter((d) => !installed.has(d.version));
}
