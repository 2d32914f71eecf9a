// The Installs page's Blender tab: the managed Blender versions, the browser
// of downloadable builds by channel, a download from a pasted address and
// the Blender copies found on the system. Downloads and removals run in the
// Blender job store (jobStores), so they go on when the page is left.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore, type KeyboardEvent, type ReactNode, type RefObject } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useVirtualizer } from '@tanstack/react-virtual';
import { DropdownMenu } from 'radix-ui';
import { ArrowLeft, Download, Plus, RefreshCw, Trash2, X } from 'lucide-react';
import { commands } from '../bridge/invoke';
import {
  BROWSER_CHANNELS,
  browserBuilds,
  browserChannelOf,
  buildSizeText,
  channelCounts,
  channelLabelKey,
  installedLabel,
  rowProgress,
  uploadedText,
  type BrowserChannel,
} from '../lib/blenderBuilds';
import type { BlenderJob } from '../lib/downloads';
import { getStartupInfo } from '../lib/startup';
import { ExistingBlenderInstalls } from './BlenderDialogs';
import { Button, Spinner } from './dialogParts';
import { DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from './dialogs';
import { EmptyState } from './EmptyState';
import { ProgressStrip } from './progressStrip';
import { blenderJobs, blenderStore, type AvailableBlenderBuild } from './jobStores';
import { toastThrownError } from './toasts';
import { translatePlain as tp } from './translate';

const K = 'installs:blender:';
const INSTALLED_KEY = ['blenderVersionsInstalled'];
const AVAILABLE_KEY = ['blenderVersionsAvailable'];
const REFRESH_SPIN_MS = 1500;
const ROW_HEIGHT = 41;
const isLinux = () => getStartupInfo().osType === 'Linux';
const list = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

function useBlenderJobs(): ReadonlyMap<string, BlenderJob> {
  return useSyncExternalStore(blenderJobs.subscribe, blenderJobs.snapshot);
}

const channelText = (channel: string) => {
  const key = channelLabelKey(channel);
  return key ? tp(key) : channel;
};

function Pill({ children, tone = 'muted' }: { children: ReactNode; tone?: 'muted' | 'green' }) {
  const tones = { muted: 'bg-muted text-muted-foreground', green: 'bg-emerald-500/15 text-emerald-600 dark:text-emerald-400' };
  return <span className={`rounded-full px-2 py-0.5 text-[11px] font-medium ${tones[tone]}`}>{children}</span>;
}

/** The bar and caption of a running job. */
function JobProgress({ job }: { job: BlenderJob }) {
  if (job.status !== 'running') return null;
  const p = rowProgress(job.kind, job.progress);
  return <ProgressStrip className="flex min-w-0 flex-col gap-1" percent={p.percent} destructive={p.destructive} caption={tp(p.key, p.args)} />;
}

const running = (job: BlenderJob | undefined, kind?: BlenderJob['kind']) => job?.status === 'running' && (kind === undefined || job.kind === kind);

// ---- the uninstall confirmation ----

function onEnter(action: () => void) {
  return (e: KeyboardEvent) => {
    if (e.key !== 'Enter' || e.target instanceof HTMLButtonElement) return;
    e.preventDefault();
    action();
  };
}

function useInitialFocus(ref: RefObject<HTMLButtonElement | null>) {
  useEffect(() => {
    const timer = setTimeout(() => ref.current?.focus(), 0);
    return () => clearTimeout(timer);
  }, [ref]);
}

function UninstallConfirm({ what, dialog }: { what: string; dialog: DialogController<boolean> }) {
  const main = useRef<HTMLButtonElement>(null);
  useInitialFocus(main);
  return (
    <div onKeyDown={onEnter(() => dialog.close(true))}>
      <DialogHeader>
        <DialogTitle>{tp(`${K}dialog:confirm uninstall title`, { what })}</DialogTitle>
      </DialogHeader>
      <p className="mt-3 text-sm">{tp(`${K}dialog:confirm uninstall body`, { what })}</p>
      <DialogFooter>
        <Button onClick={() => dialog.close(false)}>{tp('general:button:cancel')}</Button>
        <Button variant="destructive" ref={main} onClick={() => dialog.close(true)}>
          {tp(`${K}action:uninstall`)}
        </Button>
      </DialogFooter>
    </div>
  );
}

/** Folders whose confirmation is open: a second one is not opened. */
const openDialogs = new Set<string>();

/** Asks before removing `folder`; ignored while its job runs or its dialog is open. */
export async function uninstallBlender(folder: string): Promise<void> {
  if (blenderStore.isRunning(folder) || openDialogs.has(folder)) return;
  openDialogs.add(folder);
  try {
    const what = tp(`${K}label:blender version`, { version: folder });
    if ((await openSingleDialog(UninstallConfirm, { what })) === true) void blenderStore.startUninstall(folder);
  } finally {
    openDialogs.delete(folder);
  }
}

const keepFocus = (e: Event) => e.preventDefault();

// ---- the installed list ----

function InstalledRow({ folder, builds, job }: { folder: string; builds: readonly AvailableBlenderBuild[]; job?: BlenderJob }) {
  const label = installedLabel(folder, builds);
  const removing = running(job, 'uninstall');
  const tint = running(job) ? (job?.kind === 'uninstall' ? 'bg-destructive/8 border-destructive/40' : 'bg-primary/8 border-primary/40') : 'border-border';
  return (
    <li className={`flex flex-col gap-2 rounded-lg border p-3 ${tint}`} data-blender-version={folder}>
      <div className="flex items-center gap-3">
        <div className="flex min-w-0 flex-1 flex-wrap items-center gap-2">
          <span className="font-semibold">{tp(`${K}label:blender version`, { version: label.version })}</span>
          {label.channel !== null && <Pill>{channelText(label.channel)}</Pill>}
          {label.branch && <span className="text-xs text-muted-foreground">{label.branch}</span>}
        </div>
        <DropdownMenu.Root>
          <DropdownMenu.Trigger asChild>
            <Button disabled={removing}>
              {removing && <Spinner />}
              {tp(`${K}button:manage`)}
            </Button>
          </DropdownMenu.Trigger>
          <DropdownMenu.Portal>
            <DropdownMenu.Content
              onCloseAutoFocus={keepFocus}
              align="end"
              sideOffset={6}
              className="z-50 min-w-40 rounded-md border border-border bg-card p-1 text-sm shadow-lg"
            >
              <DropdownMenu.Item
                className="cursor-default rounded px-2 py-1.5 text-destructive outline-none data-[highlighted]:bg-muted"
                onSelect={() => void uninstallBlender(folder)}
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

// ---- the browser ----

function CancelButton({ job }: { job: BlenderJob | undefined }) {
  if (!running(job, 'download') || !job?.cancel) return null;
  return (
    <Button onClick={() => job.cancel?.()}>
      <X size={14} />
      {tp('general:button:cancel')}
    </Button>
  );
}

function BuildRow({ build, installed, job, striped }: { build: AvailableBlenderBuild; installed: boolean; job?: BlenderJob; striped: boolean }) {
  const downloading = running(job, 'download');
  const removing = running(job, 'uninstall');
  const tint = downloading
    ? 'border-l-2 border-l-primary bg-primary/8'
    : removing
      ? 'border-l-2 border-l-destructive bg-destructive/8'
      : striped
        ? 'bg-muted/40'
        : '';
  let action: ReactNode;
  if (installed && !downloading) {
    action = (
      <Button variant="destructive" disabled={removing} onClick={() => void uninstallBlender(build.folder)}>
        {removing ? <Spinner /> : <Trash2 size={14} />}
        {removing ? tp(`${K}status:uninstalling`) : tp(`${K}action:uninstall`)}
      </Button>
    );
  } else if (downloading) {
    const p = rowProgress('download', job?.progress);
    action = (
      <Button variant="primary" disabled>
        <Spinner />
        {p.percent !== null ? `${p.percent}%` : tp(p.key)}
      </Button>
    );
  } else {
    action = (
      <Button variant="primary" onClick={() => void blenderStore.startDownload(build)}>
        <Download size={14} />
        {tp(`${K}button:download`)}
      </Button>
    );
  }
  return (
    <tr className={`h-[41px] border-t border-border ${tint}`} data-build={build.folder}>
      <td className="px-2">{channelText(build.channel)}</td>
      <td className="px-2 font-semibold tabular-nums">{build.version}</td>
      <td className="truncate px-2 text-muted-foreground">{build.branch ?? ''}</td>
      <td className="px-2 text-xs text-muted-foreground">{uploadedText(build.uploadedAt)}</td>
      <td className="px-2 text-xs tabular-nums text-muted-foreground">{buildSizeText(build.size)}</td>
      <td className="px-2">
        {installed && !removing && !downloading && <Pill tone="green">{tp(`${K}badge:installed`)}</Pill>}
        {job && <JobProgress job={job} />}
      </td>
      <td className="px-2">
        <div className="flex justify-end gap-1">
          <CancelButton job={job} />
          {action}
        </div>
      </td>
    </tr>
  );
}

function BuildTable({
  builds,
  installed,
  jobs,
}: {
  builds: readonly AvailableBlenderBuild[];
  installed: ReadonlySet<string>;
  jobs: ReadonlyMap<string, BlenderJob>;
}) {
  const scrollRef = useRef<HTMLDivElement>(null);
  // Only the rows in view are drawn: a channel can hold thousands of builds.
  const virtualizer = useVirtualizer({ count: builds.length, getScrollElement: () => scrollRef.current, estimateSize: () => ROW_HEIGHT, overscan: 8 });
  const items = virtualizer.getVirtualItems();
  const before = items.length > 0 ? items[0]!.start : 0;
  const after = items.length > 0 ? virtualizer.getTotalSize() - items[items.length - 1]!.end : 0;
  return (
    <div ref={scrollRef} className="max-h-[60vh] overflow-auto rounded-lg border border-border" data-build-table>
      <table className="w-full min-w-[52rem] table-fixed text-sm" aria-label="Blender builds">
        <thead className="sticky top-0 z-10 bg-card">
          <tr className="text-left text-xs text-muted-foreground">
            <th className="w-[6rem] px-2 py-2 font-medium">{tp(`${K}column:channel`)}</th>
            <th className="w-[6rem] px-2 py-2 font-medium">{tp('general:version')}</th>
            <th className="w-[8rem] px-2 py-2 font-medium">{tp(`${K}column:branch`)}</th>
            <th className="w-[11rem] px-2 py-2 font-medium">{tp(`${K}column:uploaded`)}</th>
            <th className="w-[5rem] px-2 py-2 font-medium">{tp(`${K}column:size`)}</th>
            <th className="px-2 py-2" />
            <th className="w-[9rem] px-2 py-2 text-right font-medium">{tp(`${K}column:actions`)}</th>
          </tr>
        </thead>
        <tbody>
          {before > 0 && <tr style={{ height: before }} aria-hidden />}
          {items.map((item) => {
            const b = builds[item.index]!;
            return (
              <BuildRow
                key={`${b.channel}/${b.folder}/${b.url}`}
                build={b}
                installed={installed.has(b.folder)}
                job={jobs.get(b.folder)}
                striped={item.index % 2 === 1}
              />
            );
          })}
          {after > 0 && <tr style={{ height: after }} aria-hidden />}
        </tbody>
      </table>
    </div>
  );
}

function CustomDownload({ jobs }: { jobs: ReadonlyMap<string, BlenderJob> }) {
  const [url, setUrl] = useState('');
  const [folder, setFolder] = useState('');
  const job = jobs.get(folder.trim());
  const busy = running(job);
  const field = 'h-8 w-full rounded-md border border-border bg-card px-2 text-sm';
  return (
    <div className="flex flex-col gap-3 rounded-lg border border-border p-4" data-custom-download>
      <p className="text-sm text-muted-foreground">{tp(`${K}custom:description`)}</p>
      <input
        type="url"
        aria-label={tp(`${K}custom:aria download url`)}
        placeholder={tp(isLinux() ? `${K}custom:placeholder url linux` : `${K}custom:placeholder url`)}
        value={url}
        onChange={(e) => setUrl(e.target.value)}
        className={field}
      />
      <input
        type="text"
        aria-label={tp(`${K}custom:aria install folder name`)}
        placeholder={tp(`${K}custom:placeholder install folder name`)}
        value={folder}
        onChange={(e) => setFolder(e.target.value)}
        className={field}
      />
      <div className="flex justify-end gap-2">
        <CancelButton job={job} />
        <Button
          variant="primary"
          disabled={url.trim() === '' || folder.trim() === '' || busy}
          onClick={() => void blenderStore.startCustomDownload(url.trim(), folder.trim())}
        >
          {busy ? (
            <>
              <Spinner />
              {job?.progress?.phase === 'extracting' ? tp(`${K}status:extracting`) : tp(`${K}status:downloading`)}
            </>
          ) : (
            <>
              <Download size={14} />
              {tp(`${K}button:download`)}
            </>
          )}
        </Button>
      </div>
    </div>
  );
}

const selectClass = 'h-8 rounded-md border border-border bg-card px-2 text-sm';

export function BlenderTab({ initialChannel }: { initialChannel?: string }) {
  const client = useQueryClient();
  const opened = browserChannelOf(initialChannel);
  const [browsing, setBrowsing] = useState(opened !== undefined);
  const [channel, setChannel] = useState<BrowserChannel>(opened ?? 'All');
  const [search, setSearch] = useState('');
  const [refreshing, setRefreshing] = useState(false);
  const jobs = useBlenderJobs();

  useEffect(() => {
    const named = browserChannelOf(initialChannel);
    setBrowsing(named !== undefined);
    if (named) setChannel(named);
  }, [initialChannel]);

  const installed = useQuery({ queryKey: INSTALLED_KEY, queryFn: async () => list<string>(await commands.blenderVersionsInstalled()) });
  const available = useQuery({
    queryKey: AVAILABLE_KEY,
    queryFn: async () => list<AvailableBlenderBuild>(await commands.blenderVersionsAvailable({ force: false })),
  });
  const folders = useMemo(() => installed.data ?? [], [installed.data]);
  const installedSet = useMemo(() => new Set(folders), [folders]);
  const builds = useMemo(() => available.data ?? [], [available.data]);
  const counts = useMemo(() => channelCounts(builds), [builds]);
  const shown = useMemo(() => browserBuilds(builds, channel, search), [builds, channel, search]);

  const refresh = async () => {
    setRefreshing(true);
    const started = Date.now();
    try {
      await client.cancelQueries({ queryKey: AVAILABLE_KEY });
      client.setQueryData(AVAILABLE_KEY, list<AvailableBlenderBuild>(await commands.blenderVersionsAvailable({ force: true })));
    } catch (e) {
      toastThrownError(e);
    } finally {
      // The spinner shows for a moment at least, so that a quick answer is still seen.
      const left = REFRESH_SPIN_MS - (Date.now() - started);
      if (left > 0) await new Promise((r) => setTimeout(r, left));
      setRefreshing(false);
    }
  };
  const fetching = refreshing || available.isFetching;

  const installButton = (
    <Button variant="primary" onClick={() => setBrowsing(true)}>
      <Plus size={14} />
      {tp(`${K}button:install blender`)}
    </Button>
  );

  if (!browsing) {
    return (
      <section data-blender-list className="flex flex-col gap-3">
        <div className="flex items-center justify-between gap-3">
          <p className="text-sm text-muted-foreground">{tp(`${K}description:list`)}</p>
          {installButton}
        </div>
        {installed.isSuccess && folders.length === 0 ? (
          <EmptyState icon={<Download />} title="No Blender versions installed" hint={tp(`${K}empty state:list`)} action={installButton} />
        ) : (
          <ul className="flex flex-col gap-2" aria-label="Installed Blender versions">
            {folders.map((folder) => (
              <InstalledRow key={folder} folder={folder} builds={builds} job={jobs.get(folder)} />
            ))}
          </ul>
        )}
      </section>
    );
  }

  let body: ReactNode;
  if (channel === 'Custom') body = <CustomDownload jobs={jobs} />;
  else if (channel === 'Existing') body = <ExistingBlenderInstalls installed={folders} />;
  else if (builds.length === 0 && fetching) body = <p className="py-8 text-center text-sm text-muted-foreground">{tp(`${K}status:fetching`)}</p>;
  else if (builds.length === 0) body = <p className="py-8 text-center text-sm text-destructive">{tp(`${K}error:fetch failed`)}</p>;
  else if (shown.length === 0) body = <p className="py-8 text-center text-sm text-muted-foreground">{tp(`${K}empty state:no builds in channel`)}</p>;
  else body = <BuildTable builds={shown} installed={installedSet} jobs={jobs} />;

  return (
    <section data-blender-browser className="flex flex-col gap-3">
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
      <p className="text-sm text-muted-foreground">{tp(`${K}description:browse`)}</p>
      <div className="flex flex-wrap items-center gap-2">
        <select aria-label="Channel" className={selectClass} value={channel} onChange={(e) => setChannel(e.target.value as BrowserChannel)}>
          {BROWSER_CHANNELS.map(([value, key]) => (
            <option key={value} value={value}>
              {tp(key)}
              {available.isSuccess && value !== 'Custom' && value !== 'Existing' ? ` (${counts[value] ?? 0})` : ''}
            </option>
          ))}
        </select>
        {channel !== 'Custom' && channel !== 'Existing' && (
          <input
            type="search"
            aria-label="Search builds"
            placeholder={tp(`${K}search placeholder`)}
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            className="h-8 min-w-48 flex-1 rounded-md border border-border bg-card px-2 text-sm"
          />
        )}
      </div>
      {body}
    </section>
  );
}
