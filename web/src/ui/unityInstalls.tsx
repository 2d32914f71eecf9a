// The Installs page's Unity tab: the installed editors with their build
// support, the release browser, the modules dialog and the install and
// uninstall confirmations. The jobs themselves run in the Unity install job
// store (jobStores), so they go on when the page is left.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore, type KeyboardEvent, type ReactNode, type RefObject } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { DropdownMenu } from 'radix-ui';
import { ArrowLeft, Boxes, Download, ExternalLink, MoreHorizontal, Plus, RefreshCw, RotateCcw, SearchX, Trash2 } from 'lucide-react';
import { commands } from '../bridge/invoke';
import type { UnityJob } from '../lib/downloads';
import { getStartupInfo } from '../lib/startup';
import {
  STREAM_FILTERS,
  chosenDownloadSize,
  defaultRelease,
  editorPollInterval,
  filterReleases,
  HUB_REFRESH_MS,
  installSize,
  installedEditors,
  isSafeHubLink,
  majorLabels,
  progressLine,
  reinstallModules,
  releaseDateText,
  type StreamFilter,
  type UnityModule,
  type UnityRelease,
} from '../lib/unityInstalls';
import type { UnityVersionsAnswer } from '../lib/openUnity';
import { formatBytes } from '../lib/format';
import { isWindowInactive } from './activity';
import { Button, Spinner } from './dialogParts';
import { DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from './dialogs';
import { EmptyState } from './EmptyState';
import { ProgressStrip } from './progressStrip';
import { unityJobs, unityStore } from './jobStores';
import { toastThrownError } from './toasts';
import { translatePlain as tp, translateRich } from './translate';

const K = 'installs:unity:';
/** The host Unity's installers come from, as the install confirmation names it. */
const DOWNLOAD_HOST = 'download.unity3d.com';
const EDITORS_KEY = ['environmentUnityVersions'];
const RELEASES_KEY = ['unityVersionsAvailable'];
const pollEvery = () => editorPollInterval(!isWindowInactive());
const isLinux = () => getStartupInfo().osType === 'Linux';
const REFRESH_SPIN_MS = 1500;

interface InstalledModules {
  android?: boolean;
  ios?: boolean;
}

// ---- shared pieces ----

function useUnityJobs(): ReadonlyMap<string, UnityJob> {
  return useSyncExternalStore(unityJobs.subscribe, unityJobs.snapshot);
}

/** Versions whose dialog is open: a second dialog for one of them is not opened. */
const openDialogs = new Set<string>();
async function withDialogFor<T>(version: string, run: () => Promise<T>): Promise<T | undefined> {
  if (openDialogs.has(version)) return undefined;
  openDialogs.add(version);
  try {
    return await run();
  } finally {
    openDialogs.delete(version);
  }
}

/** Enter answers a dialog with its main action, unless a button or a select has the focus (they use Enter themselves). */
function onEnter(action: () => void) {
  return (e: KeyboardEvent) => {
    if (e.key !== 'Enter' || e.target instanceof HTMLButtonElement || e.target instanceof HTMLSelectElement) return;
    e.preventDefault();
    action();
  };
}

/**
 * Puts the focus on a dialog's main button once the dialog has placed its
 * own (on its first control), so that Enter answers with the main action.
 */
function useInitialFocus(ref: RefObject<HTMLButtonElement | null>) {
  useEffect(() => {
    const timer = setTimeout(() => ref.current?.focus(), 0);
    return () => clearTimeout(timer);
  }, [ref]);
}

/** A menu that opens a dialog leaves the focus where the dialog puts it. */
const keepFocus = (e: Event) => e.preventDefault();

function Pill({ children, tone = 'muted' }: { children: ReactNode; tone?: 'muted' | 'green' | 'blue' | 'amber' }) {
  const tones = {
    muted: 'bg-muted text-muted-foreground',
    green: 'bg-emerald-500/15 text-emerald-600 dark:text-emerald-400',
    blue: 'bg-sky-500/15 text-sky-600 dark:text-sky-400',
    amber: 'bg-amber-500/15 text-amber-700 dark:text-amber-400',
  };
  return <span className={`rounded-full px-2 py-0.5 text-[11px] font-medium ${tones[tone]}`}>{children}</span>;
}

/** The bar and phase text under a row whose job has reported progress. */
export function JobProgress({ job }: { job: UnityJob }) {
  if (job.status !== 'running' || !job.progress) return null;
  const line = progressLine(job.progress);
  return <ProgressStrip className="mt-2 flex flex-col gap-1" percent={line.percent} destructive={job.kind === 'uninstall'} caption={tp(line.key, line.args)} />;
}

const rowTint = (job: UnityJob | undefined) =>
  job?.status === 'running' && job.progress
    ? job.kind === 'uninstall'
      ? 'bg-destructive/8 border-destructive/40'
      : 'bg-primary/8 border-primary/40'
    : 'border-border';

// ---- confirmations ----

function InstallConfirm({ version, linux, dialog }: { version: string; linux: boolean; dialog: DialogController<boolean> }) {
  const main = useRef<HTMLButtonElement>(null);
  useInitialFocus(main);
  return (
    <div onKeyDown={onEnter(() => dialog.close(true))}>
      <DialogHeader>
        <DialogTitle>{tp(`${K}dialog:confirm install title`, { version })}</DialogTitle>
      </DialogHeader>
      <div className="mt-3 flex flex-col gap-3 text-sm">
        <p>{translateRich(linux ? `${K}dialog:linux install cdn info` : `${K}dialog:elevated install cdn info`, { host: DOWNLOAD_HOST })}</p>
        <p>{translateRich(linux ? `${K}dialog:linux install info` : `${K}dialog:elevated install warning`)}</p>
      </div>
      <DialogFooter>
        <Button onClick={() => dialog.close(false)}>{tp('general:button:cancel')}</Button>
        <Button variant="primary" ref={main} onClick={() => dialog.close(true)}>
          {tp('general:button:continue')}
        </Button>
      </DialogFooter>
    </div>
  );
}

export async function confirmInstall(version: string): Promise<boolean> {
  return (await openSingleDialog(InstallConfirm, { version, linux: isLinux() })) === true;
}

function UninstallConfirm({ what, extra, dialog }: { what: string; extra: string; dialog: DialogController<boolean> }) {
  const main = useRef<HTMLButtonElement>(null);
  useInitialFocus(main);
  return (
    <div onKeyDown={onEnter(() => dialog.close(true))}>
      <DialogHeader>
        <DialogTitle>{tp(`${K}dialog:confirm uninstall title`, { what })}</DialogTitle>
      </DialogHeader>
      <p className="mt-3 text-sm">
        {tp(`${K}dialog:confirm uninstall body`)} {extra}
      </p>
      <DialogFooter>
        <Button onClick={() => dialog.close(false)}>{tp('general:button:cancel')}</Button>
        <Button variant="destructive" ref={main} onClick={() => dialog.close(true)}>
          {tp(`${K}action:uninstall`)}
        </Button>
      </DialogFooter>
    </div>
  );
}

export async function confirmUninstall(what: string, extra?: string): Promise<boolean> {
  return (await openSingleDialog(UninstallConfirm, { what, extra: extra ?? tp(`${K}dialog:confirm uninstall default extra`) })) === true;
}

// ---- the modules dialog ----

function ModulesDialog({
  version,
  stream,
  unityPath,
  dialog,
}: {
  version: string;
  stream: string;
  unityPath: string;
  dialog: DialogController<string[] | null>;
}) {
  const modules = useQuery({
    queryKey: ['unityModulesForVersion', version],
    queryFn: () => commands.unityModulesForVersion<UnityModule[]>({ version }),
  });
  const list = Array.isArray(modules.data) ? modules.data : [];
  const top = list.filter((m) => m.parent === null);
  const topIds = top.map((m) => m.id);
  const installed = useQuery({
    queryKey: ['unityInstalledModulesMap', unityPath, version],
    queryFn: () => commands.unityInstalledModulesMap<Record<string, boolean>>({ unityPath, moduleIds: topIds }),
    enabled: topIds.length > 0,
  });
  const space = useQuery({
    queryKey: ['unityDiskSpaceAvailable', unityPath],
    queryFn: () => commands.unityDiskSpaceAvailable<number | null>({ path: unityPath }),
    retry: false,
  });
  const isInstalled = (id: string) => installed.data?.[id] === true;
  const [chosen, setChosen] = useState<ReadonlySet<string>>(new Set());
  // A chosen module that has become installed leaves the choice.
  const shownChoice = useMemo(() => new Set([...chosen].filter((id) => !isInstalled(id))), [chosen, installed.data]); // eslint-disable-line react-hooks/exhaustive-deps
  const required = chosenDownloadSize(top, shownChoice);
  const toggle = (id: string) =>
    setChosen((s) => {
      const next = new Set(s);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  const install = () => {
    if (shownChoice.size > 0) dialog.close(topIds.filter((id) => shownChoice.has(id)));
  };
  const uninstall = async (m: UnityModule) => {
    const what = tp(`${K}label:module for unity version`, { moduleName: m.name, version });
    if (await confirmUninstall(what)) void unityStore.uninstallModule(version, unityPath, m.id, m.name);
  };

  let body: ReactNode;
  if (modules.isPending) body = <p className="py-6 text-center text-sm text-muted-foreground">Loading modules…</p>;
  else if (top.length === 0) body = <p className="py-6 text-center text-sm text-muted-foreground">Couldn't fetch the module list for this version.</p>;
  else {
    body = (
      <table className="mt-2 w-full text-sm" aria-label="Modules">
        <thead>
          <tr className="text-left text-xs text-muted-foreground">
            <th className="py-1 font-medium">Platforms</th>
            <th className="w-28 py-1 text-right font-medium">Download</th>
            <th className="w-28 py-1 text-right font-medium">On disk</th>
            <th className="w-10" />
          </tr>
        </thead>
        <tbody>
          {top.map((m) => {
            const has = isInstalled(m.id);
            const subs = list.filter((s) => s.parent === m.id);
            return [
              <tr key={m.id} className="border-t border-border" data-module={m.id}>
                <td className="py-1.5">
                  <label className="flex items-center gap-2">
                    <input
                      type="checkbox"
                      checked={has || shownChoice.has(m.id)}
                      disabled={has}
                      onChange={() => toggle(m.id)}
                      className="size-4 accent-[var(--primary)]"
                    />
                    {m.name}
                  </label>
                </td>
                <td className="py-1.5 text-right tabular-nums">
                  {has ? <span className="text-emerald-600 dark:text-emerald-400">Installed</span> : installSize(m.downloadSize)}
                </td>
                <td className="py-1.5 text-right tabular-nums">{installSize(m.installedSize)}</td>
                <td className="py-1.5 text-right">
                  {has && (
                    <DropdownMenu.Root>
                      <DropdownMenu.Trigger asChild>
                        <button type="button" aria-label={`More actions for ${m.name}`} className="rounded p-1 hover:bg-muted">
                          <MoreHorizontal size={14} />
                        </button>
                      </DropdownMenu.Trigger>
                      <DropdownMenu.Portal>
                        <DropdownMenu.Content
                          onCloseAutoFocus={keepFocus}
                          align="end"
                          className="z-[60] min-w-32 rounded-md border border-border bg-card p-1 text-sm shadow-lg"
                        >
                          <DropdownMenu.Item
                            className="cursor-default rounded px-2 py-1.5 text-destructive outline-none data-[highlighted]:bg-muted"
                            onSelect={() => void uninstall(m)}
                          >
                            Uninstall
                          </DropdownMenu.Item>
                        </DropdownMenu.Content>
                      </DropdownMenu.Portal>
                    </DropdownMenu.Root>
                  )}
                </td>
              </tr>,
              ...subs.map((s) => (
                <tr key={`${m.id}/${s.id}`} className="text-xs text-muted-foreground" data-module={s.id}>
                  <td className="py-1 pl-6">↳ {s.name}</td>
                  <td className="py-1 text-right tabular-nums">{installSize(s.downloadSize)}</td>
                  <td className="py-1 text-right tabular-nums">{installSize(s.installedSize)}</td>
                  <td />
                </tr>
              )),
            ];
          })}
        </tbody>
      </table>
    );
  }
  return (
    <div onKeyDown={onEnter(install)}>
      <DialogHeader>
        <DialogTitle>
          Manage modules for Unity {stream ? `${stream} ` : ''}({version})
        </DialogTitle>
      </DialogHeader>
      <div className="mt-3 flex items-center justify-between text-sm">
        <span className="font-medium">Add modules</span>
        <span className="text-muted-foreground" data-required>
          Required: {required > 0 ? formatBytes(required) : '0 bytes'}
          {typeof space.data === 'number' ? ` · Available: ${formatBytes(space.data)}` : ''}
        </span>
      </div>
      {body}
      <DialogFooter>
        <Button onClick={() => dialog.close(null)}>Close</Button>
        <Button variant="primary" disabled={shownChoice.size === 0} onClick={install}>
          Install{shownChoice.size > 0 ? ` (${formatBytes(required)})` : ''}
        </Button>
      </DialogFooter>
    </div>
  );
}

// ---- the tab ----

interface Actions {
  busy(version: string): boolean;
  download(release: UnityRelease, path: string | undefined): void;
  reinstall(version: string, path: string, release: UnityRelease | undefined, installed: InstalledModules | undefined): void;
  manageModules(version: string, path: string, release: UnityRelease | undefined): void;
  openInHub(version: string, installed: boolean, release: UnityRelease | undefined): void;
  uninstallEditor(version: string, path: string): void;
}

function useActions(hubBusy: ReadonlySet<string>, setHubBusy: (f: (s: ReadonlySet<string>) => ReadonlySet<string>) => void): Actions {
  const jobs = useUnityJobs();
  const running = (version: string) => jobs.get(version)?.status === 'running';
  const guarded = (version: string, run: () => Promise<unknown>) => {
    if (unityStore.isRunning(version)) return;
    void withDialogFor(version, run);
  };
  return {
    busy: (version) => running(version) || hubBusy.has(version),
    download: (release, path) =>
      guarded(release.version, async () => {
        if (await confirmInstall(release.version)) void unityStore.install(release, [], path ?? null);
      }),
    reinstall: (version, path, release, installed) =>
      guarded(version, async () => {
        if (await confirmInstall(version)) void unityStore.install(release ?? defaultRelease(version), reinstallModules(installed), path);
      }),
    manageModules: (version, path, release) =>
      guarded(version, async () => {
        const stream = release?.stream ?? '';
        const ids = await openSingleDialog(ModulesDialog, { version, stream, unityPath: path });
        if (Array.isArray(ids) && ids.length > 0) void unityStore.install(release ?? defaultRelease(version, stream), ids, path);
      }),
    openInHub: (version, installed, release) => {
      if (hubBusy.has(version) || running(version)) return;
      setHubBusy((s) => new Set(s).add(version));
      void (async () => {
        try {
          if (installed || !release) {
            await commands.unityOpenHub();
          } else {
            await commands.unitySyncInstallDir();
            if (!isSafeHubLink(release.deepLink)) throw new Error(`Not a Unity Hub link: ${release.deepLink}`);
            await commands.utilOpenUrlNocheck({ url: release.deepLink });
          }
        } catch (e) {
          toastThrownError(e);
        } finally {
          setHubBusy((s) => {
            const next = new Set(s);
            next.delete(version);
            return next;
          });
        }
      })();
    },
    uninstallEditor: (version, path) =>
      guarded(version, async () => {
        const what = tp(`${K}label:unity version`, { version });
        if (await confirmUninstall(what, tp(`${K}label:uninstall editor extra`))) void unityStore.uninstallEditor(version, path);
      }),
  };
}

function InstalledRow({ version, path, release, job, actions }: { version: string; path: string; release?: UnityRelease; job?: UnityJob; actions: Actions }) {
  const modules = useQuery({
    queryKey: ['unityGetInstalledModules', path],
    queryFn: () => commands.unityGetInstalledModules<InstalledModules>({ unityPath: path }),
    refetchInterval: pollEvery,
    retry: false,
  });
  const busy = actions.busy(version);
  const tile = (key: string, short: string) => (
    <span
      title={tp(key)}
      aria-label={tp(key)}
      className="rounded bg-emerald-500/15 px-1.5 py-0.5 text-[11px] font-semibold text-emerald-600 dark:text-emerald-400"
    >
      {short}
    </span>
  );
  return (
    <li className={`rounded-lg border p-3 ${rowTint(job)}`} data-editor={version}>
      <div className="flex items-center gap-3">
        <div className="flex min-w-0 flex-1 flex-wrap items-center gap-2">
          <span className="font-semibold">{tp(`${K}label:unity version`, { version })}</span>
          {release?.stream && <Pill>{release.stream}</Pill>}
          {release?.viroze && <Pill tone="green">{tp(`${K}badge:viroze`)}</Pill>}
          {modules.data?.android && tile(`${K}module:android build support`, 'Android')}
          {modules.data?.ios && tile(`${K}module:ios build support`, 'iOS')}
        </div>
        <span className="w-[11rem] truncate text-xs text-muted-foreground" title={path}>
          {path}
        </span>
        <button
          type="button"
          title={tp(`${K}tooltip:reinstall`)}
          aria-label={tp(`${K}tooltip:reinstall`)}
          disabled={busy}
          onClick={() => actions.reinstall(version, path, release, modules.data)}
          className="rounded-md border border-border p-1.5 hover:bg-muted disabled:opacity-50"
        >
          <RotateCcw size={14} />
        </button>
        <DropdownMenu.Root>
          <DropdownMenu.Trigger asChild>
            <Button disabled={busy}>{tp(`${K}button:manage`)}</Button>
          </DropdownMenu.Trigger>
          <DropdownMenu.Portal>
            <DropdownMenu.Content
              onCloseAutoFocus={keepFocus}
              align="end"
              sideOffset={6}
              className="z-50 min-w-48 rounded-md border border-border bg-card p-1 text-sm shadow-lg"
            >
              <DropdownMenu.Item
                className="cursor-default rounded px-2 py-1.5 outline-none data-[highlighted]:bg-muted"
                onSelect={() => actions.manageModules(version, path, release)}
              >
                {tp(`${K}menuitem:manage modules`)}
              </DropdownMenu.Item>
              <DropdownMenu.Item
                className="cursor-default rounded px-2 py-1.5 outline-none data-[highlighted]:bg-muted"
                onSelect={() => actions.openInHub(version, true, release)}
              >
                {tp(`${K}menuitem:open in unity hub`)}
              </DropdownMenu.Item>
              <DropdownMenu.Item
                className="cursor-default rounded px-2 py-1.5 text-destructive outline-none data-[highlighted]:bg-muted"
                onSelect={() => actions.uninstallEditor(version, path)}
              >
                {tp(`${K}action:uninstall`)}
              </DropdownMenu.Item>
            </DropdownMenu.Content>
          </DropdownMenu.Portal>
        </DropdownMenu.Root>
      </div>
      {job && <JobProgress job={job} />}
    </li>
  );
}

function BrowserRow({ release, path, job, actions }: { release: UnityRelease; path?: string; job?: UnityJob; actions: Actions }) {
  const busy = actions.busy(release.version);
  const installing = job?.status === 'running' && job.kind === 'install';
  const installed = path !== undefined;
  return (
    <li className={`rounded-lg border p-3 ${rowTint(job)}`} data-release={release.version}>
      <div className="flex items-center gap-3">
        <div className="flex min-w-0 flex-1 flex-wrap items-center gap-2">
          <span className="text-lg font-semibold tabular-nums">{release.version}</span>
          {release.stream && <Pill>{release.stream}</Pill>}
          {release.viroze && <Pill tone="green">{tp(`${K}badge:viroze`)}</Pill>}
          {release.recommended && <Pill tone="amber">{tp(`${K}badge:recommended`)}</Pill>}
          {installed && !installing && <Pill tone="blue">{tp('installs:installed')}</Pill>}
        </div>
        <span className="w-24 text-right text-xs text-muted-foreground">{releaseDateText(release.releaseDate)}</span>
        <span className="w-20 text-right text-xs tabular-nums text-muted-foreground">{installSize(release.size)}</span>
        {installed && !installing ? (
          <Button variant="destructive" disabled={busy || !path} onClick={() => path && actions.uninstallEditor(release.version, path)}>
            <Trash2 size={14} />
            {tp(`${K}action:uninstall`)}
          </Button>
        ) : (
          <Button
            variant="primary"
            title={tp(isLinux() ? `${K}tooltip:download title linux` : `${K}tooltip:download title`)}
            disabled={busy}
            onClick={() => actions.download(release, path)}
          >
            {busy ? <Spinner /> : <Download size={14} />}
            {tp(`${K}button:download`)}
          </Button>
        )}
        <button
          type="button"
          title={tp(`${K}tooltip:open in hub instead`)}
          aria-label={tp(`${K}tooltip:open in hub instead`)}
          disabled={busy}
          onClick={() => actions.openInHub(release.version, installed, release)}
          className="rounded-md border border-border p-1.5 hover:bg-muted disabled:opacity-50"
        >
          <ExternalLink size={14} />
        </button>
      </div>
      {job && <JobProgress job={job} />}
    </li>
  );
}

const selectClass = 'h-8 rounded-md border border-border bg-card px-2 text-sm';

export function UnityTab({ initialVersion }: { initialVersion?: string }) {
  const client = useQueryClient();
  const [browsing, setBrowsing] = useState(initialVersion !== undefined);
  const [stream, setStream] = useState<StreamFilter>(initialVersion !== undefined ? 'All' : 'VIRoze');
  const [major, setMajor] = useState<string | null>(null);
  const [search, setSearch] = useState(initialVersion ?? '');
  const [refreshing, setRefreshing] = useState(false);
  const [hubBusy, setHubBusy] = useState<ReadonlySet<string>>(new Set());
  const jobs = useUnityJobs();
  const actions = useActions(hubBusy, setHubBusy);

  useEffect(() => {
    if (initialVersion === undefined) return;
    setBrowsing(true);
    setStream('All');
    setSearch(initialVersion);
  }, [initialVersion]);

  const editors = useQuery({
    queryKey: EDITORS_KEY,
    queryFn: () => commands.environmentUnityVersions<UnityVersionsAnswer | null>(),
    refetchInterval: pollEvery,
  });
  const releases = useQuery({
    queryKey: RELEASES_KEY,
    queryFn: () => commands.unityVersionsAvailable<UnityRelease[]>({ force: false }),
  });

  // While the tab is shown the editor list is read again from Unity Hub now and then.
  useEffect(() => {
    const timer = setInterval(() => {
      commands
        .environmentUpdateUnityPathsFromUnityHub({})
        .catch(() => {})
        .finally(() => void client.invalidateQueries({ queryKey: EDITORS_KEY }));
    }, HUB_REFRESH_MS);
    return () => clearInterval(timer);
  }, [client]);

  const paths = useMemo(() => installedEditors(editors.data?.unity_paths), [editors.data]);
  const releaseList = useMemo(() => (Array.isArray(releases.data) ? releases.data : []), [releases.data]);
  const byVersion = useMemo(() => new Map(releaseList.map((r) => [r.version, r])), [releaseList]);
  const majors = useMemo(() => majorLabels(releaseList), [releaseList]);
  const shown = useMemo(() => filterReleases(releaseList, { stream, major, search }), [releaseList, stream, major, search]);

  const refresh = async () => {
    setRefreshing(true);
    const started = Date.now();
    try {
      await client.cancelQueries({ queryKey: RELEASES_KEY });
      const list = await commands.unityVersionsAvailable<UnityRelease[]>({ force: true });
      client.setQueryData(RELEASES_KEY, list);
      void client.invalidateQueries({ queryKey: EDITORS_KEY });
    } catch (e) {
      toastThrownError(e);
    } finally {
      // The spinner shows for a moment at least, so that a quick answer is still seen.
      const left = REFRESH_SPIN_MS - (Date.now() - started);
      if (left > 0) await new Promise((r) => setTimeout(r, left));
      setRefreshing(false);
    }
  };
  const fetching = refreshing || releases.isFetching;

  if (!browsing) {
    return (
      <section data-unity-list className="flex flex-col gap-3">
        <div className="flex items-center justify-between gap-3">
          <p className="text-sm text-muted-foreground">{tp(`${K}description:list`)}</p>
          <Button variant="primary" onClick={() => setBrowsing(true)}>
            <Plus size={14} />
            {tp(`${K}button:install editor`)}
          </Button>
        </div>
        {editors.isSuccess && paths.size === 0 ? (
          <EmptyState
            icon={<Boxes />}
            title="No Unity editors installed"
            hint={tp(`${K}empty state:list`)}
            action={
              <Button variant="primary" onClick={() => setBrowsing(true)}>
                <Plus size={14} />
                {tp(`${K}button:install editor`)}
              </Button>
            }
          />
        ) : (
          <ul className="flex flex-col gap-2" aria-label="Installed editors">
            {[...paths].map(([version, path]) => (
              <InstalledRow key={version} version={version} path={path} release={byVersion.get(version)} job={jobs.get(version)} actions={actions} />
            ))}
          </ul>
        )}
      </section>
    );
  }

  let body: ReactNode;
  if (releaseList.length === 0 && fetching) body = <p className="py-8 text-center text-sm text-muted-foreground">{tp(`${K}status:fetching`)}</p>;
  else if (releaseList.length === 0) body = <p className="py-8 text-center text-sm text-destructive">{tp(`${K}error:fetch failed`)}</p>;
  else if (shown.length === 0) body = <EmptyState icon={<SearchX />} title={tp(`${K}empty state:no matches`)} />;
  else {
    body = (
      <ul className="flex flex-col gap-2" aria-label="Releases">
        {shown.map((r) => (
          <BrowserRow key={r.version} release={r} path={paths.get(r.version)} job={jobs.get(r.version)} actions={actions} />
        ))}
      </ul>
    );
  }
  return (
    <section data-unity-browser className="flex flex-col gap-3">
      <div className="flex items-center justify-between gap-3">
        <Button onClick={() => setBrowsing(false)}>
          <ArrowLeft size={14} />
          {tp(`${K}button:back to installs`)}
        </Button>
        <Button disabled={fetching} onClick={() => void refresh()}>
          <RefreshCw size={14} className={fetching ? 'animate-spin' : ''} />
          {tp(`${K}button:refresh`)}
        </Button>
      </div>
      <p className="text-sm text-muted-foreground">{tp(isLinux() ? `${K}description:browse linux` : `${K}description:browse`)}</p>
      <div className="flex flex-wrap items-center gap-2">
        <select
          aria-label="Major version"
          className={selectClass}
          value={major ?? ''}
          onChange={(e) => setMajor(e.target.value === '' ? null : e.target.value)}
        >
          <option value="">{tp(`${K}select:all major versions`)}</option>
          {majors.map((m) => (
            <option key={m} value={m}>
              {m}
            </option>
          ))}
        </select>
        <select aria-label="Stream" className={selectClass} value={stream} onChange={(e) => setStream(e.target.value as StreamFilter)}>
          {STREAM_FILTERS.map(([value, key]) => (
            <option key={value} value={value}>
              {tp(key)}
            </option>
          ))}
        </select>
        <input
          type="search"
          aria-label="Search versions"
          placeholder={tp(`${K}search placeholder`)}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
          className="h-8 min-w-48 flex-1 rounded-md border border-border bg-card px-2 text-sm"
        />
      </div>
      {body}
    </section>
  );
}
