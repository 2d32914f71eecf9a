// The Blender job store: downloads and removals of managed Blender versions,
// and the log lines their progress events read as. The page's side (the
// commands, the cache, the toasts) comes in through BlenderJobDeps.
import { ObservableMap } from './observableMap';
import { appendJobLog, type BlenderJob, type InstallProgress } from './downloads';

export interface SpeedSample {
  downloaded: number;
  at: number;
}

const MIB = 1024 * 1024;

/** The host of a download address, for the first log line; "source" when it cannot be read. */
export function downloadHost(url: string): string {
  try {
    return new URL(url).host || 'source';
  } catch {
    return 'source';
  }
}

/**
 * The log line of one Blender progress event (not "done"), and the speed
 * sample to keep for the next one (unchanged when the event has none).
 */
export function blenderProgressLine(
  p: InstallProgress,
  previous: SpeedSample | undefined,
  host: string | undefined,
  now: number,
): { line: string; sample: SpeedSample | undefined } {
  if (p.phase === 'extracting') return { line: 'Extracting archive…', sample: previous };
  if (p.phase === 'uninstalling') return { line: 'Removing install folder…', sample: previous };
  if (p.phase !== 'downloading') return { line: p.phase, sample: previous };
  if (p.downloaded === 0 && p.total === 0) return { line: `Downloading from ${host ?? 'source'}…`, sample: previous };
  let speed = '';
  if (previous && p.downloaded > previous.downloaded) {
    const seconds = (now - previous.at) / 1000;
    if (seconds > 0.2) speed = ` — ${((p.downloaded - previous.downloaded) / MIB / seconds).toFixed(1)} MB/s`;
  }
  const done = Math.round(p.downloaded / MIB);
  const line =
    p.total > 0
      ? `Downloading… ${Math.round((p.downloaded / p.total) * 100)}% (${done} / ${Math.round(p.total / MIB)} MB)${speed}`
      : `Downloading… (${done} MB so far)${speed}`;
  return { line, sample: { downloaded: p.downloaded, at: now } };
}

export interface AvailableBlenderBuild {
  version: string;
  url: string;
  folder: string;
  channel: string;
  branch: string | null;
  uploadedAt?: number | null;
  size?: number | null;
}

/** What the Blender job store needs of the page: the commands, the cache and the toasts. */
export interface BlenderJobDeps {
  download(b: AvailableBlenderBuild): Promise<unknown>;
  remove(folder: string): Promise<unknown>;
  /** Refetches the installed folders. */
  refetchInstalled(): Promise<unknown>;
  /** Changes the cached list of installed folders in place. */
  editInstalled(edit: (folders: string[]) => string[]): void;
  /** Marks the installed folders and the detailed versions stale. */
  invalidateInstalled(): void;
  presentError(e: unknown): void;
  /** Asks the running download of `folder` to stop (the page event the command listens for). */
  cancelDownload(folder: string): void;
  /** Tells that the download of `folder` was cancelled as the user asked. */
  cancelled(folder: string): void;
  crashReport(category: string, title: string, log: string): void;
  success(text: string): void;
  errorText(e: unknown): string;
  now(): number;
}

/** Downloads and removals of managed Blender versions, keyed by install folder name. */
export function createBlenderJobStore(deps: BlenderJobDeps) {
  const jobs = new ObservableMap<string, BlenderJob>();
  const samples = new Map<string, SpeedSample>();
  const hosts = new Map<string, string>();
  // The kind of a job whose command answered before its "done" event came,
  // so that the late "done" still announces (and records) the right thing.
  const finishedKinds = new Map<string, BlenderJob['kind']>();
  // Folders whose download the user cancelled: their failure is the cancel.
  const cancelling = new Set<string>();
  const isRunning = (folder: string) => jobs.get(folder)?.status === 'running';

  function cancel(folder: string) {
    const job = jobs.get(folder);
    if (job?.status !== 'running' || job.kind !== 'download') return;
    cancelling.add(folder);
    deps.cancelDownload(folder);
  }

  async function run(folder: string, kind: BlenderJob['kind'], work: () => Promise<unknown>): Promise<boolean> {
    if (isRunning(folder)) return false;
    finishedKinds.delete(folder);
    cancelling.delete(folder);
    jobs.set(folder, { kind, status: 'running', log: [], ...(kind === 'download' ? { cancel: () => cancel(folder) } : {}) });
    try {
      await work();
      await deps.refetchInstalled().catch(() => {});
      if (jobs.has(folder)) finishedKinds.set(folder, kind);
      jobs.delete(folder);
      return true;
    } catch (e) {
      if (cancelling.delete(folder)) {
        samples.delete(folder);
        hosts.delete(folder);
        jobs.delete(folder);
        deps.cancelled(folder);
        return false;
      }
      deps.presentError(e);
      // A removal that failed part-way changed the folder all the same: the
      // version may be gone, with what was left listed on its own.
      if (kind === 'uninstall') deps.invalidateInstalled();
      const log = [...(jobs.get(folder)?.log ?? []), deps.errorText(e)].join('\n');
      deps.crashReport(kind === 'download' ? 'Blender-Downloads' : 'Blender-Uninstalls', folder, log);
      jobs.set(folder, { ...(jobs.get(folder) ?? { kind, log: [] }), status: 'error' });
      return false;
    }
  }

  function startDownload(b: AvailableBlenderBuild): Promise<boolean> {
    if (isRunning(b.folder)) return Promise.resolve(false);
    hosts.set(b.folder, downloadHost(b.url));
    return run(b.folder, 'download', () => deps.download(b));
  }

  function handleProgress(p: InstallProgress) {
    const key = p.version;
    const job = jobs.get(key);
    if (p.phase === 'done') {
      samples.delete(key);
      hosts.delete(key);
      const kind = job?.kind ?? finishedKinds.get(key) ?? 'download';
      finishedKinds.delete(key);
      deps.success(`Blender ${key} ${kind === 'uninstall' ? 'uninstalled' : 'installed'}`);
      deps.editInstalled((list) => (kind === 'uninstall' ? list.filter((f) => f !== key) : list.includes(key) ? list : [...list, key]));
      jobs.delete(key);
      deps.invalidateInstalled();
      return;
    }
    if (!job) return;
    const { line, sample } = blenderProgressLine(p, samples.get(key), hosts.get(key), deps.now());
    if (sample) samples.set(key, sample);
    jobs.set(key, { ...job, log: appendJobLog(job.log, line), progress: p });
  }

  return {
    jobs,
    isRunning,
    startDownload,
    cancel,
    startCustomDownload: (url: string, folder: string) => startDownload({ version: folder, url, folder, channel: 'Custom', branch: null }),
    startUninstall: (folder: string) => run(folder, 'uninstall', () => deps.remove(folder)),
    clear: (folder: string) => jobs.delete(folder),
    handleProgress,
  };
}
