// The install jobs that outlive the page that started them, and what the
// downloads list shows of them. Everything here is plain data and rules;
// the stores that run the commands are in ui/jobStores.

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
  /** Stops a running download. */
  cancel?: () => void;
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

export type DownloadEntry =
  | { source: 'unity'; key: string; title: string; phase: string; downloaded: number; total: number; log: string[]; status: JobStatus; cancel?: () => void }
  | { source: 'blender'; key: string; phase: string; downloaded: number; total: number; log: string[]; status: JobStatus; cancel?: () => void }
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
      cancel: j.cancel,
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
    cancel: e.status === 'running' && e.cancel !== undefined,
    dismiss: e.status === 'error',
  };
}

/** The installs tab the popover's button opens. */
export const installsTabFor = (entries: readonly DownloadEntry[]) => (entries.some((e) => e.source === 'unity') ? 'unity' : 'blender');
