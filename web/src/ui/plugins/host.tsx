// The plugin host of the interface window: the registry of plugin frames,
// the one message listener that answers them, the theme observer, and the
// call dispatcher, which runs each call within what the user granted. A
// call's plugin is always the frame's registration, never a value of the
// message; the method table below is the only road from a plugin to the
// program.
import { useEffect, useState } from 'react';
import { commands as appCommands, UNASKED_CALL_KEY, type Args, type Commands } from '../../bridge/invoke';
import { POST_PACKAGE_CHANGES } from '../../lib/changes';
import {
  argText,
  argTexts,
  grepOptions,
  installList,
  isWebLink,
  cut,
  labelOr,
  MARKER,
  newFrameKey,
  notifyOf,
  pluginPath,
  protocolMessage,
  receivesEvent,
  scanDepth,
  themeOf,
  type FrameKind,
  type ListedPackage,
} from '../../lib/pluginHost';
import { versionText, type PackageVersion } from '../../lib/versions';
import { queryClient } from '../../queryClient';
import { confirmPluginFileBackupFlow } from '../backup/flows';
import { onPluginEvent } from '../backup/pluginEvents';
import { applyChanges } from '../changes/flow';
import { openGroupPluginItem } from '../collections/entries';
import { Button } from '../dialogParts';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from '../dialogs';
import { toastError, toastInfo, toastSuccess } from '../toasts';
import type { EnabledPlugin } from './queries';

export interface Registration {
  pluginId: string;
  kind: FrameKind;
  context: Record<string, unknown>;
  frameKey: string;
  /** Whether the document the host loaded has said hello. */
  greeted: boolean;
  /** Told when the frame's document is no longer the one the host loaded. */
  onLost?: () => void;
  /** The loaded document said hello and finished loading, its scripts run. */
  ready?: boolean;
  loaded?: boolean;
}

/**
 * The commands as a plugin's calls make them: each goes out as nobody's request, so that its failure
 * is logged and answered to the plugin, never shown as an error toast of the app's own that carries
 * the plugin's text without its name. A plugin tells the user through "notify", which names it.
 */
const commands = new Proxy(appCommands, {
  get: (table, name) => {
    const call = Reflect.get(table, name) as (args: Args) => Promise<unknown>;
    return (args: Args = {}) => call({ ...args, [UNASKED_CALL_KEY]: true });
  },
}) as Commands;

const frames = new Map<Window, Registration>();
const backgrounds = new Map<string, Window>();
/** Each command waits for an answer from the background window it was sent to, and from no other. */
const pendingCommands = new Map<number, { pluginName: string; commandTitle: string; win: Window }>();
/** Commands waiting for their plugin's background page to be ready, by plugin id. */
const heldCommands = new Map<string, Array<() => void>>();
/** How long a command waits for its plugin's background page to finish loading before it is sent anyway. */
export const COMMAND_HOLD_MS = 10_000;
/** The most of a plugin's failure text a toast shows. */
const FAILURE_CHARS = 300;
let nextCommandId = 1;
let snapshot: readonly EnabledPlugin[] = [];
let installed = false;

/** The enabled plugins the dispatcher answers for; replaced on every render of the background host. */
export function setEnabledSnapshot(plugins: readonly EnabledPlugin[]): void {
  snapshot = plugins;
}

const post = (target: Window, message: Record<string, unknown>) => target.postMessage({ [MARKER]: 1, ...message }, '*');

function currentTheme(): Record<string, string> {
  const style = getComputedStyle(document.documentElement);
  return themeOf((p) => style.getPropertyValue(p));
}

/** Registers a frame for a document the host is about to load; answers its frame key. */
export function registerFrame(win: Window, registration: Omit<Registration, 'frameKey' | 'greeted'>): Registration {
  installHost();
  const reg: Registration = { ...registration, frameKey: newFrameKey(), greeted: false };
  frames.set(win, reg);
  if (reg.kind === 'background') backgrounds.set(reg.pluginId, win);
  return reg;
}

export function unregisterFrame(win: Window, reg: Registration): void {
  if (frames.get(win) === reg) frames.delete(win);
  if (reg.kind === 'background' && backgrounds.get(reg.pluginId) === win) backgrounds.delete(reg.pluginId);
}

function settleReady(reg: Registration): void {
  if (reg.ready || !reg.loaded || !reg.greeted) return;
  reg.ready = true;
  if (reg.kind !== 'background') return;
  const waiting = heldCommands.get(reg.pluginId) ?? [];
  heldCommands.delete(reg.pluginId);
  for (const run of waiting) run();
}

/**
 * The frame fired its load event: with the hello of its document, its
 * scripts have run and a background page has registered its handlers.
 * A load before the hello (the empty document of a new frame) counts only
 * once the hello comes.
 */
export function frameLoaded(win: Window, reg: Registration): void {
  if (frames.get(win) !== reg) return;
  reg.loaded = true;
  settleReady(reg);
}

/** Replaces a frame's context; the frame hears of it when it differs. */
export function updateFrameContext(win: Window, reg: Registration, context: Record<string, unknown>): void {
  if (frames.get(win) !== reg || JSON.stringify(reg.context) === JSON.stringify(context)) return;
  reg.context = context;
  post(win, { type: 'context', context });
}

const messageText = (e: unknown) =>
  e instanceof Error
    ? e.message
    : typeof e === 'object' && e !== null && 'message' in e && typeof e.message === 'string' && e.message !== ''
      ? e.message
      : String(e);

/** Answers one message of a frame (exported for the tests, which give fake windows). */
export function handleMessage(source: unknown, data: unknown): void {
  const win = source as Window | null;
  const reg = win ? frames.get(win) : undefined;
  const msg = protocolMessage(data);
  if (!win || !reg || !msg) return;
  switch (msg.type) {
    case 'hello':
      if (reg.greeted) {
        // Another document in the frame: the registration was for the one the host loaded.
        unregisterFrame(win, reg);
        reg.onLost?.();
        return;
      }
      reg.greeted = true;
      post(win, { type: 'init', context: reg.context, theme: currentTheme(), frameKey: reg.frameKey });
      settleReady(reg);
      return;
    case 'call': {
      if (msg.frameKey !== reg.frameKey) return;
      const id = msg.id;
      const args = Array.isArray(msg.args) ? (msg.args as unknown[]) : [];
      dispatch(reg, argText(msg.method), args).then(
        (value) => frames.get(win) === reg && post(win, { type: 'result', id, value: value ?? null }),
        (e: unknown) => frames.get(win) === reg && post(win, { type: 'result', id, error: messageText(e) }),
      );
      return;
    }
    case 'commandDone': {
      if (msg.frameKey !== reg.frameKey) return;
      const id = Number(msg.id);
      const pending = pendingCommands.get(id);
      if (!pending || pending.win !== win) return;
      pendingCommands.delete(id);
      if (msg.error !== undefined) toastError(`${pending.pluginName}: "${pending.commandTitle}" failed: ${cut(argText(msg.error), FAILURE_CHARS)}`);
      return;
    }
  }
}

function installHost(): void {
  if (installed) return;
  installed = true;
  window.addEventListener('message', (ev) => handleMessage(ev.source, ev.data));
  new MutationObserver(() => {
    const theme = currentTheme();
    for (const win of frames.keys()) post(win, { type: 'theme', theme });
  }).observe(document.documentElement, { attributes: true, attributeFilter: ['style', 'class'] });
  onPluginEvent((event, payload) => deliverEvent(event, payload));
}

/** Sends an event to every registered frame of an enabled plugin that lists it, one with a path only with "projects:read". */
export function deliverEvent(event: string, payload: unknown = {}): void {
  for (const [win, reg] of frames) {
    const plugin = snapshot.find((p) => p.folder === reg.pluginId);
    if (plugin && receivesEvent(plugin, event)) post(win, { type: 'event', event, payload });
  }
}

/** Runs a plugin's menu command in its background page. */
export function runPluginCommand(pluginId: string, commandId: string, context: Record<string, unknown> = {}): void {
  const plugin = snapshot.find((p) => p.folder === pluginId);
  const command = plugin?.manifest.commands.find((c) => c.id === commandId);
  if (!plugin || !command) return;
  const win = backgrounds.get(pluginId);
  if (!win) {
    toastError(`${plugin.manifest.name} has no background script to run "${command.title}".`);
    return;
  }
  const send = () => {
    // The background page loaded meanwhile may be another document of the plugin's.
    const target = backgrounds.get(pluginId) ?? win;
    const id = nextCommandId++;
    pendingCommands.set(id, { pluginName: plugin.manifest.name, commandTitle: command.title, win: target });
    post(target, { type: 'command', id, command: commandId, context });
  };
  if (frames.get(win)?.ready === true) {
    send();
    return;
  }
  // The page is still loading: the command waits for it, for a while.
  let sent = false;
  const once = () => {
    if (sent) return;
    sent = true;
    clearTimeout(timer);
    send();
  };
  const timer = setTimeout(once, COMMAND_HOLD_MS);
  heldCommands.set(pluginId, [...(heldCommands.get(pluginId) ?? []), once]);
}

// The plugin's consent dialogs come one at a time.
let consentTail: Promise<unknown> = Promise.resolve();
function oneAtATime<T>(ask: () => Promise<T>): Promise<T> {
  const run = consentTail.then(ask, ask);
  consentTail = run.catch(() => {});
  return run;
}

/** The accepting button takes no input for its first second, so a click aimed at the plugin's page cannot land on it. */
const ARM_MS = 1000;

function HostConfirm({
  title,
  text,
  path,
  refuse,
  accept,
  dialog,
}: {
  title: string;
  text: string;
  path: string;
  refuse: string;
  accept: string;
  dialog: DialogController<boolean>;
}) {
  const [armed, setArmed] = useState(false);
  useEffect(() => {
    const t = setTimeout(() => setArmed(true), ARM_MS);
    return () => clearTimeout(t);
  }, []);
  return (
    <div className="flex flex-col gap-3" data-plugin-consent>
      <DialogHeader>
        <DialogTitle>{title}</DialogTitle>
        <DialogDescription>{text}</DialogDescription>
      </DialogHeader>
      <div className="break-all rounded-md bg-muted px-2 py-1.5 font-mono text-xs">{path}</div>
      <DialogFooter>
        <Button autoFocus onClick={() => dialog.close(false)}>
          {refuse}
        </Button>
        <Button variant="primary" disabled={!armed} data-armed={armed || undefined} onClick={() => armed && dialog.close(true)}>
          {accept}
        </Button>
      </DialogFooter>
    </div>
  );
}

const confirmHost = (inputs: Omit<Parameters<typeof HostConfirm>[0], 'dialog'>) =>
  oneAtATime(async () => (await openSingleDialog(HostConfirm, inputs)) === true);

interface GuiProjectRecord {
  name: string;
  path: string;
  unity: string;
  last_modified: number;
  favorite: boolean;
}

interface ProjectDetailsRecord {
  installed_packages?: Array<[string, { display_name?: string | null; version: PackageVersion | string }]>;
}

/** A plugin names only projects of the user's list. */
async function requireListed(projectPath: string): Promise<void> {
  const projects = await commands.environmentProjects<GuiProjectRecord[]>();
  if (!projects.some((p) => p.path === projectPath)) throw new Error(`project "${cut(projectPath, 200)}" isn't in your project list`);
}

async function changePackages(args: unknown[], install: boolean): Promise<boolean> {
  const projectPath = argText(args[0]);
  if (projectPath === '') throw new Error('projectPath is required');
  try {
    await requireListed(projectPath);
    const installs = install ? await installList(args[1], () => commands.environmentPackages<ListedPackage[]>()) : [];
    const removeIds = install ? [] : argTexts(args[1]);
    return await oneAtATime(() => applyChanges(projectPath, { type: 'changePackages', hasUnityIncompatibleLatest: false, installs, removeIds }));
  } finally {
    document.dispatchEvent(new Event(POST_PACKAGE_CHANGES));
    void queryClient.invalidateQueries({ queryKey: ['projectDetails', projectPath] });
    void queryClient.invalidateQueries({ queryKey: ['environmentPackages'] });
  }
}

type Method = [permission: string, run: (plugin: EnabledPlugin, args: unknown[], path: (v: unknown) => string) => Promise<unknown>];

const METHODS = new Map<string, Method>([
  [
    'notify',
    [
      'notifications',
      async (p, a) => {
        const n = notifyOf(p.manifest.name, a[0], a[1]);
        (n.kind === 'error' ? toastError : n.kind === 'success' ? toastSuccess : toastInfo)(n.text);
        return null;
      },
    ],
  ],
  [
    'projects.list',
    [
      'projects:read',
      async () =>
        (await commands.environmentProjects<GuiProjectRecord[]>()).map((p) => ({
          name: p.name,
          path: p.path,
          unityVersion: p.unity,
          lastModified: p.last_modified,
          favorite: p.favorite,
        })),
    ],
  ],
  [
    'packages.list',
    [
      'packages:read',
      async (_, a) => {
        const projectPath = argText(a[0]);
        await requireListed(projectPath);
        const details = await commands.projectDetails<ProjectDetailsRecord>({ projectPath });
        return (details.installed_packages ?? []).map(([id, pkg]) => ({
          id,
          name: pkg.display_name || id,
          version: typeof pkg.version === 'string' ? pkg.version : versionText(pkg.version),
        }));
      },
    ],
  ],
  ['packages.install', ['packages:write', (_, a) => changePackages(a, true)]],
  ['packages.remove', ['packages:write', (_, a) => changePackages(a, false)]],
  ['storage.get', ['storage', async (p) => JSON.parse(await commands.pluginStorageGet<string>({ id: p.folder })) as unknown]],
  [
    'storage.set',
    [
      'storage',
      async (p, a) => {
        await commands.pluginStorageSet({ id: p.folder, json: JSON.stringify(a[0] ?? {}) });
        return null;
      },
    ],
  ],
  ['http.get', ['network', (p, a) => commands.pluginHttpGet({ id: p.folder, url: argText(a[0]) })]],
  ['files.pickFolder', ['files:read', (p) => commands.pluginPickFolder({ id: p.folder })]],
  ['files.folders', ['files:read', (p) => commands.pluginFolders({ id: p.folder })]],
  [
    'files.forgetFolder',
    [
      'files:read',
      async (p, a) => {
        await commands.pluginForgetFolder({ id: p.folder, folder: argText(a[0]) });
        return null;
      },
    ],
  ],
  [
    'files.scan',
    ['files:read', (p, a) => commands.pluginScanFiles({ id: p.folder, root: argText(a[0]), extensions: argTexts(a[1]), maxDepth: scanDepth(a[2]) })],
  ],
  [
    'files.reveal',
    [
      'files:read',
      async (p, a, path) => {
        const file = path(a[0]);
        await commands.pluginCheckFile({ id: p.folder, path: file });
        await commands.utilRevealInExplorer({ path: file });
        return null;
      },
    ],
  ],
  [
    'files.grep',
    [
      'files:read',
      (p, a, path) => {
        const { maxMatches, last } = grepOptions(a[2] ?? {});
        return commands.pluginGrepFile({ id: p.folder, path: path(a[0]), pattern: argText(a[1]), maxMatches, last });
      },
    ],
  ],
  [
    'files.openFolder',
    [
      'files:read',
      async (p, a, path) => {
        const folder = path(a[0]);
        if (await commands.pluginInFolders<boolean>({ id: p.folder, path: folder })) {
          await commands.pluginOpenFolder({ id: p.folder, path: folder, confirmed: false });
          return true;
        }
        const open = await confirmHost({
          title: 'Open this folder?',
          text: `${p.manifest.name} wants to show this folder in the file explorer. It is outside the folders you picked for it, so it can't read it.`,
          path: folder,
          refuse: 'Cancel',
          accept: 'Open',
        });
        if (!open) return false;
        await commands.pluginOpenFolder({ id: p.folder, path: folder, confirmed: true });
        return true;
      },
    ],
  ],
  ['files.canRead', ['files:read', (p, a, path) => commands.pluginInFolders({ id: p.folder, path: path(a[0]) })]],
  [
    'library.backup',
    [
      'library',
      async (p, a, path) => {
        const file = await insidePicked(p, path(a[0]));
        const label = labelOr(a[1], file);
        if (!(await oneAtATime(() => confirmPluginFileBackupFlow(p.folder, file, label)))) return null;
        const saved = await commands.pluginBackupFile<string>({ id: p.folder, path: file });
        toastSuccess(`Backed up to ${saved}`);
        return saved;
      },
    ],
  ],
  [
    'library.backups',
    [
      'library',
      async (p, a, path) =>
        (
          await commands.pluginListBackups<Array<{ path: string; file_name: string; bytes: number; created_at: unknown }>>({ id: p.folder, path: path(a[0]) })
        ).map((b) => ({ path: b.path, name: b.file_name, size: b.bytes, created: b.created_at })),
    ],
  ],
  [
    'library.group',
    [
      'library',
      async (p, a, path) => {
        const file = await insidePicked(p, path(a[0]));
        const name = labelOr(a[1], file);
        return oneAtATime(() => openGroupPluginItem({ pluginId: p.folder, path: file, name }));
      },
    ],
  ],
  ['apps.findInstalled', ['launch', (p, a) => commands.pluginFindInstalled({ id: p.folder, nameContains: argText(a[0]) })]],
  [
    'apps.approve',
    [
      'launch',
      async (p, a) => {
        const exe = argText(a[0]);
        const allow = await confirmHost({
          title: `Allow ${p.manifest.name} to run this program?`,
          text: 'The plugin can then start it, with files from the folders you picked for it. You can remove plugins in Settings, Plugins.',
          path: exe,
          refuse: "Don't allow",
          accept: 'Allow',
        });
        if (!allow) return false;
        await commands.pluginApproveApp({ id: p.folder, exe });
        return true;
      },
    ],
  ],
  ['apps.pick', ['launch', (p) => commands.pluginPickApp({ id: p.folder })]],
  ['apps.list', ['launch', (p) => commands.pluginApps({ id: p.folder })]],
  [
    'apps.launch',
    [
      'launch',
      async (p, a) => {
        await commands.pluginLaunch({ id: p.folder, exe: argText(a[0]), args: argTexts(a[1]) });
        return null;
      },
    ],
  ],
  [
    'openUrl',
    [
      'open-url',
      async (_, a) => {
        if (!isWebLink(a[0])) throw new Error('only http(s) links');
        await commands.utilOpenUrl({ url: argText(a[0]) });
        return null;
      },
    ],
  ],
]);

async function insidePicked(p: EnabledPlugin, file: string): Promise<string> {
  if (!(await commands.pluginInFolders<boolean>({ id: p.folder, path: file }))) throw new Error("that file isn't in a folder picked for this plugin");
  return file;
}

/** Runs one call of a registered frame within what its plugin was granted. */
export async function dispatch(reg: Pick<Registration, 'pluginId'>, method: string, args: unknown[]): Promise<unknown> {
  const plugin = snapshot.find((p) => p.folder === reg.pluginId);
  if (!plugin) throw new Error('this plugin is not enabled');
  const entry = METHODS.get(method);
  if (!entry) throw new Error(`unknown method "${method}"`);
  const [permission, run] = entry;
  if (!plugin.granted.includes(permission)) throw new Error(`permission "${permission}" was not granted`);
  const ua = navigator.userAgent;
  return run(plugin, args, (v) => pluginPath(v, ua));
}
