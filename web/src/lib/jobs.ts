// The install jobs that outlive the page that started them, and what the
// downloads list shows of them. Everything here is plain data and rules;
// the stores that run the commands are in ui/jobStores.

/** A map that tells its subscribers about every change; the snapshot is replaced on change. */
export class ObservableMap<K, V> {
  private map = new Map<K, V>();
  private snap: ReadonlyMap<K, V> = new Map();
  private subs = new Set<() => void>();
  subscribe = (f: () => void) => {
    this.subs.add(f);
    return () => void this.subs.delete(f);
  };
  snapshot = (): ReadonlyMap<K, V> => this.snap;
  get(key: K): V | undefined {
    return this.map.get(key);
  }
  has(key: K): boolean {
    return this.map.has(key);
  }
  set(key: K, value: V) {
    this.map.set(key, value);
    this.publish();
  }
  update(key: K, f: (v: V) => V) {
    const v = this.map.get(key);
    if (v !== undefined) this.set(key, f(v));
  }
  delete(key: K) {
    if (this.map.delete(key)) this.publish();
  }
  private publish() {
    this.snap = new Map(this.map);
    this.subs.forEach((f) => f());
  }
}

/** The payload of "blender-download-progress" and "unity-install-progress". */
export interface InstallProgress {
  version: string;
  phase: string;
  downloaded: number;
  total: number;
}

export type JobStatus = 'running' | 'error';

export interface BlenderJob {
  kind: 'download' | 'uninstall';
  status: JobStatus;
  log: string[];
  progress?: InstallProgress;
}

export interface UnityJob {
  kind: 'install' | 'uninstall';
  title: string;
  status: JobStatus;
  log: string[];
  cancel?: () => void;
  progress?: InstallProgress;
}

/** A running change application of a project (keyed by its path). */
export interface PackageJob {
  title: string;
  proceed: number;
  total: number;
}

export interface UnityPackageJob {
  title: string;
}

export const JOB_LOG_LIMIT = 200;

/** The log with the line added, keeping the newest 200 lines. */
export function appendJobLog(log: readonly string[], line: string): string[] {
  const kept = log.length >= JOB_LOG_LIMIT ? log.slice(log.length - (JOB_LOG_LIMIT - 1)) : log.slice();
  kept.push(line);
  return kept;
}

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

// ---- the downloads list ----

export type DownloadEntry =
  | { source: 'unity'; key: string; title: string; phase: string; downloaded: number; total: number; log: string[]; status: JobStatus; cancel?: () => void }
  | { source: 'blender'; key: string; phase: string; downloaded: number; total: number; log: string[]; status: JobStatus }
  | { source: 'package'; key: string; title: string; proceed: number; total: number }
  | { source: 'unity-package'; key: string; title: string };

/** Every running or failed job, Unity first, then Blender, package changes and Unity package imports. */
export function downloadEntries(
  unity: ReadonlyMap<string, UnityJob>,
  blender: ReadonlyMap<string, BlenderJob>,
  packages: ReadonlyMap<string, PackageJob>,
  unityPackages: ReadonlyMap<string, UnityPackageJob>,
): DownloadEntry[] {
  const out: DownloadEntry[] = [];
  for (const [key, j] of unity) {
    out.push({
      source: 'unity',
      key,
      title: j.title,
      phase: j.progress?.phase ?? 'installing',
      downloaded: j.progress?.downloaded ?? 0,
      total: j.progress?.total ?? 0,
      log: j.log,
      status: j.status,
      cancel: j.cancel,
    });
  }
  for (const [key, j] of blender) {
    out.push({
      source: 'blender',
      key,
      phase: j.progress?.phase ?? 'downloading',
      downloaded: j.progress?.downloaded ?? 0,
      total: j.progress?.total ?? 0,
      log: j.log,
      status: j.status,
    });
  }
  for (const [key, j] of packages) out.push({ source: 'package', key, title: j.title, proceed: j.proceed, total: j.total });
  for (const [key, j] of unityPackages) out.push({ source: 'unity-package', key, title: j.title });
  return out;
}

export const badgeText = (count: number) => (count > 9 ? '9+' : String(count));

const percent = (part: number, whole: number) => Math.min(100, Math.round((part / whole) * 100));

export interface EntryProgress {
  /** The bar's fill in percent; null for the sliding indeterminate bar. */
  percent: number | null;
  /** The status text's key, for Unity and Blender jobs the phase's. */
  key: string;
  /** The bar is drawn in the destructive colour (a removal). */
  destructive: boolean;
}

const PHASE_KEYS: Record<string, string> = {
  uninstalling: 'downloads:phase:uninstalling',
  extracting: 'downloads:phase:extracting',
  verifying: 'downloads:phase:verifying',
  installing: 'downloads:phase:installing',
};

export function entryProgress(e: DownloadEntry): EntryProgress {
  switch (e.source) {
    case 'unity-package':
      return { percent: null, key: '', destructive: false };
    case 'package':
      return e.total > 0
        ? { percent: percent(e.proceed, e.total), key: 'downloads:status:installing packages', destructive: false }
        : { percent: null, key: 'downloads:status:applying package changes', destructive: false };
    default:
      return {
        percent: e.phase === 'downloading' && e.total > 0 ? percent(e.downloaded, e.total) : null,
        key: PHASE_KEYS[e.phase] ?? 'downloads:phase:downloading',
        destructive: e.phase === 'uninstalling',
      };
  }
}

/** Which of the job-log dialog's Cancel and Dismiss buttons a job gets. */
export function jobLogButtons(e: DownloadEntry): { cancel: boolean; dismiss: boolean } {
  if (e.source !== 'unity' && e.source !== 'blender') return { cancel: false, dismiss: false };
  return {
    cancel: e.source === 'unity' && e.status === 'running' && e.cancel !== undefined,
    dismiss: e.status === 'error',
  };
}

/** The installs tab the popover's button opens. */
export const installsTabFor = (entries: readonly DownloadEntry[]) => (entries.some((e) => e.source === 'unity') ? 'unity' : 'blender');

// ---- the Blender job store ----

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
  const isRunning = (folder: string) => jobs.get(folder)?.status === 'running';

  async function run(folder: string, kind: BlenderJob['kind'], work: () => Promise<unknown>): Promise<boolean> {
    if (isRunning(folder)) return false;
    finishedKinds.delete(folder);
    jobs.set(folder, { kind, status: 'running', log: [] });
    try {
      await work();
      await deps.refetchInstalled().catch(() => {});
      if (jobs.has(folder)) finishedKinds.set(folder, kind);
      jobs.delete(folder);
      return true;
    } catch (e) {
      deps.presentError(e);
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
    startCustomDownload: (url: string, folder: string) => startDownload({ version: folder, url, folder, channel: 'Custom', branch: null }),
    startUninstall: (folder: string) => run(folder, 'uninstall', () => deps.remove(folder)),
    clear: (folder: string) => jobs.delete(folder),
    handleProgress,
  };
}
