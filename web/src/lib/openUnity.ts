// Opening a project in the Unity editor: which installed editor to start
// (the open flow, with its questions as injected steps), the state of the
// "Open Unity" button, the launch overlay's store and the Unity Hub link.
import { createStore, type Store } from './store';
import { chinaUnityVariant, internationalUnityVariant, isChinaUnityVersion, parseUnityVersion } from './versions';

/** One installed editor of `environment_unity_versions`: its path, its version text, whether Unity Hub reported it. */
export type UnityEditor = readonly [path: string, version: string, fromHub: boolean, ...rest: unknown[]];

/** The answer of `environment_unity_versions`; the editor list may be missing. */
export interface UnityVersionsAnswer {
  unity_paths?: UnityEditor[] | null;
  recommended_version?: string | null;
}

export interface SelectedEditor {
  unityPath: string;
  keepUsingThisVersion: boolean;
}

/** What the open flow asks of the program; every step may fail, which ends the flow with that failure. */
export interface OpenFlowSteps {
  /** The installed editors; null when there is no list. */
  editors(): Promise<UnityEditor[] | null>;
  /** The editor stored for the project, or null. */
  projectEditor(): Promise<string | null>;
  hubRefreshRunning(): Promise<boolean>;
  waitForHubRefresh(): Promise<void>;
  /** Whether to use the other variant of the version (China or international) found installed. */
  askVariant(kind: 'china' | 'international', expected: string, found: string): Promise<boolean>;
  /** The select-Unity dialog with the "keep using" option; undefined when dismissed. */
  askSelect(editors: UnityEditor[]): Promise<SelectedEditor | undefined>;
  /** The not-found dialog, over every installed editor; it ends the flow. */
  notFound(editors: UnityEditor[]): Promise<void>;
  /** Stores (or, with null, clears) the project's editor; not waited for, failures not reported. */
  setProjectEditor(unityPath: string | null): void;
  launch(unityPath: string): Promise<void>;
  /** An error toast of a text key with its values. */
  error(key: string, values?: Record<string, unknown>): void;
  /** A plain toast of a text key. */
  notice(key: string): void;
}

/** The other variant of a version: the China release of an international one, the international release of a China one. */
export function otherVariant(version: string): { kind: 'china' | 'international'; version: string } | null {
  if (isChinaUnityVersion(version)) {
    const international = internationalUnityVariant(version);
    return international ? { kind: 'international', version: international } : null;
  }
  const china = chinaUnityVariant(version);
  return china ? { kind: 'china', version: china } : null;
}

const matching = (editors: readonly UnityEditor[], version: string) => editors.filter((e) => e[1] === version);

/**
 * Opens the project in the editor it should use: the stored editor when it is
 * installed; else the installed editors of the project's version (after a
 * running Unity Hub refresh has ended), or with the user's consent those of
 * the other variant; one is started at once, among several the user chooses;
 * with none, the not-found dialog.
 */
export async function runOpenFlow(steps: OpenFlowSteps, version: string | null | undefined): Promise<void> {
  if (!version) {
    steps.error('projects:toast:invalid project unity version');
    return;
  }
  let [editors, stored] = await Promise.all([steps.editors(), steps.projectEditor()]);
  if (!editors) {
    steps.error('projects:toast:match version unity not found', { unity: version });
    return;
  }
  if (stored !== null && editors.some((e) => e[0] === stored)) {
    await steps.launch(stored);
    return;
  }
  let matches = matching(editors, version);
  if (matches.length === 0 && (await steps.hubRefreshRunning())) {
    steps.notice('projects:toast:loading unity from unity hub');
    await steps.waitForHubRefresh();
    editors = (await steps.editors()) ?? [];
    matches = matching(editors, version);
  }
  if (matches.length === 0) {
    const other = otherVariant(version);
    const found = other ? matching(editors, other.version) : [];
    if (!other || found.length === 0) {
      await steps.notFound(editors);
      return;
    }
    if (!(await steps.askVariant(other.kind, version, other.version))) return;
    matches = found;
  }
  if (matches.length === 1) {
    const only = matches[0][0];
    if (stored !== null && stored !== only) steps.setProjectEditor(null);
    await steps.launch(only);
    return;
  }
  if (stored !== null && matches.some((e) => e[0] === stored)) {
    await steps.launch(stored);
    return;
  }
  const chosen = await steps.askSelect(matches);
  if (!chosen) return;
  if (chosen.keepUsingThisVersion) steps.setProjectEditor(chosen.unityPath);
  await steps.launch(chosen.unityPath);
}

// ---- launching ----

/** The name the overlay shows: the last non-empty part of the path, split at "\" or "/". */
export function projectNameOf(path: string): string {
  const parts = path.split(/[\\/]/).filter((p) => p !== '');
  return parts.at(-1) ?? path;
}

export interface LaunchSteps {
  showOverlay(projectName: string): void;
  hideOverlay(): void;
  open(): Promise<boolean>;
  launched(): void;
  alreadyRunning(): void;
  failed(e: unknown): void;
}

/** Starts the editor with the overlay shown; "already running" (a false answer) and failures hide it again. */
export async function launchWithOverlay(projectPath: string, steps: LaunchSteps): Promise<void> {
  steps.showOverlay(projectNameOf(projectPath));
  let opened: boolean;
  try {
    opened = await steps.open();
  } catch (e) {
    steps.hideOverlay();
    steps.failed(e);
    return;
  }
  if (opened) {
    steps.launched();
  } else {
    steps.hideOverlay();
    steps.alreadyRunning();
  }
}

// ---- the Unity Hub link ----

const REVISION = /^[0-9a-f]{12}$/;

/**
 * "unityhub://" + version + "/" + revision, for a version of the Unity
 * version grammar and a revision of 12 lower-case hexadecimal digits; null
 * for anything else, so that no other text from a project file reaches the
 * system's opener.
 */
export function unityHubLink(version: string, revision: string | null | undefined): string | null {
  if (!revision || !REVISION.test(revision) || !parseUnityVersion(version)) return null;
  return `unityhub://${version}/${revision}`;
}

// ---- the button ----

export const CLICK_GUARD_MS = 1000;
export const OPENING_MS = 20000;
export const REFRESH_AFTER_MS = 3000;

export type OpenButtonLook = 'running' | 'opening' | 'idle';

export function openButtonLook(running: boolean, opening: boolean): OpenButtonLook {
  return running ? 'running' : opening ? 'opening' : 'idle';
}

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const globalTimers: Timers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

export interface OpenButtonState {
  /** Set by a click; cleared when Unity is seen running, or 20 s after the click. */
  opening: boolean;
  /** For 1 s after a click, further clicks are ignored. */
  guarded: boolean;
}

export interface OpenButtonController {
  store: Store<OpenButtonState>;
  /** Runs `open` unless a click came less than 1 s before; answers whether it ran. */
  click(open: () => void): boolean;
  /** The running state as the poll sees it. */
  running(running: boolean): void;
  dispose(): void;
}

export function createOpenButtonController(timers: Timers = globalTimers): OpenButtonController {
  const store = createStore<OpenButtonState>({ opening: false, guarded: false });
  let guardTimer: unknown = null;
  let openingTimer: unknown = null;
  const stopTimer = (t: unknown) => {
    if (t !== null) timers.clearTimeout(t);
  };
  return {
    store,
    click(open) {
      if (store.get().guarded) return false;
      store.set({ opening: true, guarded: true });
      stopTimer(guardTimer);
      stopTimer(openingTimer);
      guardTimer = timers.setTimeout(() => {
        guardTimer = null;
        store.update((s) => ({ ...s, guarded: false }));
      }, CLICK_GUARD_MS);
      openingTimer = timers.setTimeout(() => {
        openingTimer = null;
        store.update((s) => ({ ...s, opening: false }));
      }, OPENING_MS);
      open();
      return true;
    },
    running(running) {
      if (!running || !store.get().opening) return;
      stopTimer(openingTimer);
      openingTimer = null;
      store.update((s) => ({ ...s, opening: false }));
    },
    dispose() {
      stopTimer(guardTimer);
      stopTimer(openingTimer);
      guardTimer = openingTimer = null;
    },
  };
}

// ---- the launch overlay ----

export type LaunchEngine = 'unity' | 'blender';
export type LogLevel = 'Error' | 'Warn' | 'Info' | 'Debug' | 'Trace';

export interface LaunchLogLine {
  level: LogLevel | string;
  message: string;
}

export interface LaunchOverlayState {
  shown: { projectName: string; engine: LaunchEngine } | null;
  logs: LaunchLogLine[];
}

export const OVERLAY_LOG_LINES = 40;
export const OVERLAY_HIDE_MS = 15000;

export interface LaunchOverlayStore {
  get(): LaunchOverlayState;
  subscribe(listener: () => void): () => void;
  show(what: { projectName: string; engine: LaunchEngine }): void;
  hide(): void;
  /** A log entry; kept only while the overlay is shown, the newest 40. */
  log(line: LaunchLogLine): void;
}

export function createLaunchOverlayStore(playOpenSound: () => void, timers: Timers = globalTimers): LaunchOverlayStore {
  const store = createStore<LaunchOverlayState>({ shown: null, logs: [] });
  let hideTimer: unknown = null;
  const hide = () => {
    if (hideTimer !== null) timers.clearTimeout(hideTimer);
    hideTimer = null;
    store.set({ shown: null, logs: [] });
  };
  return {
    get: store.get,
    subscribe: store.subscribe,
    show(what) {
      if (hideTimer !== null) timers.clearTimeout(hideTimer);
      store.set({ shown: { ...what }, logs: [] });
      playOpenSound();
      hideTimer = timers.setTimeout(() => {
        hideTimer = null;
        hide();
      }, OVERLAY_HIDE_MS);
    },
    hide,
    log(line) {
      if (!store.get().shown) return;
      store.update((s) => ({ ...s, logs: [...s.logs, { level: line.level, message: line.message }].slice(-OVERLAY_LOG_LINES) }));
    },
  };
}
