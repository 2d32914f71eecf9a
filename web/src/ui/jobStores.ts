// The interface-wide job stores: Blender downloads and removals, Unity
// installs, package change applications and Unity package imports. They
// live as long as the page; the downloads indicator reads all four.
import { commands, listen } from '../bridge/invoke';
import { errorToText } from '../lib/errors';
import type { FileProgress } from '../lib/changes';
import { createBlenderJobStore, type AvailableBlenderBuild } from '../lib/blenderJobs';
import type { InstallProgress, PackageJob, UnityJob, UnityPackageJob } from '../lib/downloads';
import { ObservableMap } from '../lib/observableMap';
import { queryClient } from '../queryClient';
import { toastSuccess, toastThrownError } from './toasts';

export type { AvailableBlenderBuild };

export const blenderStore = createBlenderJobStore({
  download: (b) => commands.blenderVersionsDownload({ version: b.version, url: b.url, folder: b.folder, channel: b.channel, branch: b.branch }),
  remove: (folder) => commands.blenderVersionsRemove({ version: folder }),
  refetchInstalled: () => queryClient.refetchQueries({ queryKey: ['blenderVersionsInstalled'] }),
  editInstalled: (edit) => queryClient.setQueryData<string[]>(['blenderVersionsInstalled'], (list) => (Array.isArray(list) ? edit(list) : list)),
  invalidateInstalled: () => {
    void queryClient.invalidateQueries({ queryKey: ['blenderVersionsInstalled'] });
    void queryClient.invalidateQueries({ queryKey: ['blenderInstalledVersionsDetailed'] });
  },
  presentError: toastThrownError,
  crashReport: (category, title, log) => void commands.utilWriteCrashReport({ category, title, log }).catch(() => {}),
  success: (text) => toastSuccess(text),
  errorText: errorToText,
  now: () => Date.now(),
});
export const blenderJobs = blenderStore.jobs;
export const startBlenderDownload = blenderStore.startDownload;

export const unityJobs = new ObservableMap<string, UnityJob>();
/** Filled by the package change flow, keyed by project path; `progress` is the apply's last report. */
export const packageJobs = new ObservableMap<string, PackageJob & { progress?: FileProgress }>();
/** Filled by the Unity package imports, keyed by job key. */
export const unityPackageJobs = new ObservableMap<string, UnityPackageJob>();

export function handleUnityProgress(p: InstallProgress) {
  unityJobs.update(p.version, (j) => ({ ...j, progress: p }));
}

/** Starts the stores' event listeners; answers the function that stops them. */
export function startJobListeners(): () => void {
  const stops: Array<Promise<() => void>> = [
    listen<InstallProgress>('blender-download-progress', (e) => blenderStore.handleProgress(e.payload)),
    listen<InstallProgress>('unity-install-progress', (e) => handleUnityProgress(e.payload)),
  ];
  return () => stops.forEach((s) => s.then((u) => u()).catch(() => {}));
}
