// The interface-wide job stores: Blender downloads and removals, Unity
// installs, package change applications and Unity package imports. They
// live as long as the page; the downloads indicator reads all four.
import { commands, listen } from '../bridge/invoke';
import { errorToText } from '../lib/errors';
import {
  ObservableMap, appendJobLog, blenderProgressLine, downloadHost,
  type BlenderJob, type InstallProgress, type PackageJob, type SpeedSample, type UnityJob, type UnityPackageJob,
} from '../lib/jobs';
import { queryClient } from '../queryClient';
import { toastSuccess, toastThrownError } from './toasts';

export const blenderJobs = new ObservableMap<string, BlenderJob>();
export const unityJobs = new ObservableMap<string, UnityJob>();
/** Filled by the package change flow, keyed by project path. */
export const packageJobs = new ObservableMap<string, PackageJob>();
/** Filled by the Unity package imports, keyed by job key. */
export const unityPackageJobs = new ObservableMap<string, UnityPackageJob>();

const samples = new Map<string, SpeedSample>();
const hosts = new Map<string, string>();
// The kind of a job whose command answered before its "done" event came,
// so that the late "done" still announces the right thing.
const finishedKinds = new Map<string, BlenderJob['kind']>();

export interface AvailableBlenderBuild {
  version: string;
  url: string;
  folder: string;
  channel: string;
  branch: string | null;
  uploadedAt?: number | null;
  size?: number | null;
}

export const isBlenderJobRunning = (folder: string) => blenderJobs.get(folder)?.status === 'running';

function clearBlenderJob(folder: string) {
  const job = blenderJobs.get(folder);
  if (job) finishedKinds.set(folder, job.kind);
  blenderJobs.delete(folder);
}

async function failBlenderJob(folder: string, category: string, e: unknown) {
  toastThrownError(e);
  const log = [...(blenderJobs.get(folder)?.log ?? []), errorToText(e)].join('\n');
  commands.utilWriteCrashReport({ category, title: folder, log }).catch(() => {});
  blenderJobs.update(folder, (j) => ({ ...j, status: 'error' }));
}

async function runBlenderJob(folder: string, kind: BlenderJob['kind'], run: () => Promise<unknown>): Promise<boolean> {
  if (isBlenderJobRunning(folder)) return false;
  finishedKinds.delete(folder);
  blenderJobs.set(folder, { kind, status: 'running', log: [] });
  try {
    await run();
    await queryClient.refetchQueries({ queryKey: ['blenderVersionsInstalled'] }).catch(() => {});
    clearBlenderJob(folder);
    return true;
  } catch (e) {
    await failBlenderJob(folder, kind === 'download' ? 'Blender-Downloads' : 'Blender-Uninstalls', e);
    return false;
  }
}

/** Downloads a build into its folder; resolves true once it is installed, false when it failed or already runs. */
export function startBlenderDownload(b: AvailableBlenderBuild): Promise<boolean> {
  if (isBlenderJobRunning(b.folder)) return Promise.resolve(false);
  hosts.set(b.folder, downloadHost(b.url));
  return runBlenderJob(b.folder, 'download', () =>
    commands.blenderVersionsDownload({ version: b.version, url: b.url, folder: b.folder, channel: b.channel, branch: b.branch }),
  );
}

export function startBlenderCustomDownload(url: string, folder: string): Promise<boolean> {
  return startBlenderDownload({ version: folder, url, folder, channel: 'Custom', branch: null });
}

export function startBlenderUninstall(folder: string): Promise<boolean> {
  return runBlenderJob(folder, 'uninstall', () => commands.blenderVersionsRemove({ version: folder }));
}

export function handleBlenderProgress(p: InstallProgress, now = Date.now()) {
  const key = p.version;
  const job = blenderJobs.get(key);
  if (p.phase === 'done') {
    samples.delete(key);
    hosts.delete(key);
    const kind = job?.kind ?? finishedKinds.get(key) ?? 'download';
    finishedKinds.delete(key);
    toastSuccess(`Blender ${key} ${kind === 'uninstall' ? 'uninstalled' : 'installed'}`);
    queryClient.setQueryData<string[]>(['blenderVersionsInstalled'], (list) => {
      if (!Array.isArray(list)) return list;
      if (kind === 'uninstall') return list.filter((f) => f !== key);
      return list.includes(key) ? list : [...list, key];
    });
    blenderJobs.delete(key);
    void queryClient.invalidateQueries({ queryKey: ['blenderVersionsInstalled'] });
    void queryClient.invalidateQueries({ queryKey: ['blenderInstalledVersionsDetailed'] });
    return;
  }
  if (!job) return;
  const { line, sample } = blenderProgressLine(p, samples.get(key), hosts.get(key), now);
  if (sample) samples.set(key, sample);
  blenderJobs.set(key, { ...job, log: appendJobLog(job.log, line), progress: p });
}

export function handleUnityProgress(p: InstallProgress) {
  unityJobs.update(p.version, (j) => ({ ...j, progress: p }));
}

/** Starts the stores' event listeners; answers the function that stops them. */
export function startJobListeners(): () => void {
  const stops: Array<Promise<() => void>> = [
    listen<InstallProgress>('blender-download-progress', (e) => handleBlenderProgress(e.payload)),
    listen<InstallProgress>('unity-install-progress', (e) => handleUnityProgress(e.payload)),
  ];
  return () => stops.forEach((s) => s.then((u) => u()).catch(() => {}));
}
