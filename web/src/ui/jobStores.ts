// The interface-wide job stores: Blender downloads and removals, Unity
// installs, package change applications and Unity package imports. They
// live as long as the page; the downloads indicator reads all four.
import i18next from 'i18next';
import { callAsyncCommand, commands, listen } from '../bridge/invoke';
import { transport } from '../bridge/transport';
import { errorToText } from '../lib/errors';
import type { FileProgress } from '../lib/changes';
import { createBlenderJobStore, type AvailableBlenderBuild } from '../lib/blenderJobs';
import type { InstallProgress, PackageJob, UnityPackageJob } from '../lib/downloads';
import { createUnityJobStore } from '../lib/unityJobs';
import { ObservableMap } from '../lib/observableMap';
import { addPathKey, addPathTitle, addPickerTitle, addVersionTitle, dropSummary, JOB_ADD } from '../lib/unityPackageJobs';
import { queryClient } from '../queryClient';
import { toastError, toastSuccess, toastThrownError } from './toasts';

export type { AvailableBlenderBuild };

export const blenderStore = createBlenderJobStore({
  download: (b) => commands.blenderVersionsDownload({ version: b.version, url: b.url, folder: b.folder, channel: b.channel, branch: b.branch }),
  remove: (folder) => commands.blenderVersionsRemove({ version: folder }),
  refetchInstalled: () => queryClient.refetchQueries({ queryKey: ['blenderVersionsInstalled'] }),
  editInstalled: (edit) => queryClient.setQueryData<string[]>(['blenderVersionsInstalled'], (list) => (Array.isArray(list) ? edit(list) : list)),
  invalidateInstalled: () => {
    void queryClient.invalidateQueries({ queryKey: ['blenderVersionsInstalled'] });
    void queryClient.invalidateQueries({ queryKey: ['blenderInstalledVersionsDetailed'] });
    void queryClient.invalidateQueries({ queryKey: ['blenderVersionsRemovalLeftovers'] });
  },
  presentError: toastThrownError,
  cancelDownload: (folder) =>
    void transport()
      .emit('blender-download-cancel', folder)
      .catch(() => {}),
  cancelled: () => toastError(i18next.t('installs:blender:toast:download cancelled')),
  crashReport: (category, title, log) => void commands.utilWriteCrashReport({ category, title, log }).catch(() => {}),
  success: (text) => toastSuccess(text),
  errorText: errorToText,
  now: () => Date.now(),
});
export const blenderJobs = blenderStore.jobs;
export const startBlenderDownload = blenderStore.startDownload;

export const unityStore = createUnityJobStore({
  installDirect: (args, onLine) => callAsyncCommand(commands.unityInstallDirect, args, onLine),
  uninstallModule: (args, onLine) => callAsyncCommand(commands.unityUninstallModule, args, onLine),
  uninstallEditor: (args, onLine) => callAsyncCommand(commands.unityUninstallEditor, args, onLine),
  invalidate: (keys) => keys.forEach((queryKey) => void queryClient.invalidateQueries({ queryKey })),
  presentError: toastThrownError,
  crashReport: (category, title, log) => void commands.utilWriteCrashReport({ category, title, log }).catch(() => {}),
  success: (text) => toastSuccess(text),
  error: (text) => toastError(text),
  errorText: errorToText,
});
export const unityJobs = unityStore.jobs;
/** Filled by the package change flow, keyed by project path; `progress` is the apply's last report. */
export const packageJobs = new ObservableMap<string, PackageJob & { progress?: FileProgress }>();
/** Filled by the Unity package imports, keyed by job key. */
export const unityPackageJobs = new ObservableMap<string, UnityPackageJob>();

export const handleUnityProgress = unityStore.handleProgress;

/** An editor's modules changed: its build support, every module map and the editor list are read again. */
export function handleUnityModulesChanged() {
  for (const queryKey of [['unityGetInstalledModules'], ['unityInstalledModulesMap'], ['environmentUnityVersions']]) {
    void queryClient.invalidateQueries({ queryKey });
  }
}

/** Starts the stores' event listeners; answers the function that stops them. */
export function startJobListeners(): () => void {
  const stops: Array<Promise<() => void>> = [
    listen<InstallProgress>('blender-download-progress', (e) => blenderStore.handleProgress(e.payload)),
    listen<InstallProgress>('unity-install-progress', (e) => handleUnityProgress(e.payload)),
    listen('unity-modules-changed', () => handleUnityModulesChanged()),
  ];
  return () => stops.forEach((s) => s.then((u) => u()).catch(() => {}));
}

// The Unity package job store's operations.
/** Puts `title` under `key` while `work` runs; its failure reaches the caller. */
export async function runUnityPackageJob<T>(key: string, title: string, work: () => Promise<T>): Promise<T> {
  unityPackageJobs.set(key, { title });
  try {
    return await work();
  } finally {
    unityPackageJobs.delete(key);
  }
}

export const isUnityPackageJobRunning = (key: string) => unityPackageJobs.has(key);

interface AddedRecord {
  name: string;
}

type AddOutcome = { added: AddedRecord } | { failed: unknown } | null;

/** Runs one add as a job; null when nothing was added (a dialog left without a file). */
async function attemptAdd(key: string, title: string, work: () => Promise<AddedRecord | null>): Promise<AddOutcome> {
  try {
    const record = await runUnityPackageJob(key, title, work);
    return record ? { added: record } : null;
  } catch (e) {
    return { failed: e };
  }
}

async function runAdd(key: string, title: string, work: () => Promise<AddedRecord | null>, success: (r: AddedRecord) => string) {
  const outcome = await attemptAdd(key, title, work);
  if (!outcome) return;
  if ('failed' in outcome) {
    toastThrownError(outcome.failed);
    return;
  }
  void queryClient.invalidateQueries({ queryKey: ['unityPackageLibraryList'] });
  toastSuccess(success(outcome.added));
}

/** Adds a `.unitypackage` through the native file dialog. */
export const addUnityPackageViaPicker = () =>
  runAdd(
    JOB_ADD,
    addPickerTitle(),
    () => commands.unityPackageLibraryAdd<AddedRecord | null>(),
    (r) => `Added "${r.name}".`,
  );

/** Adds the `.unitypackage` at `path`. */
export const addUnityPackageFromPath = (path: string) =>
  runAdd(
    addPathKey(path),
    addPathTitle(path),
    () => commands.unityPackageLibraryAddFromPath<AddedRecord | null>({ path }),
    (r) => `Added "${r.name}".`,
  );

/** Adds the `.unitypackage` files of one drop: one file as above, several with one toast that sums the drop up. */
export async function addUnityPackagesFromPaths(paths: readonly string[]): Promise<void> {
  if (paths.length === 1) return addUnityPackageFromPath(paths[0]!);
  const outcomes = await Promise.all(
    paths.map((path) => attemptAdd(addPathKey(path), addPathTitle(path), () => commands.unityPackageLibraryAddFromPath<AddedRecord | null>({ path }))),
  );
  let added = 0;
  const failures: unknown[] = [];
  for (const o of outcomes) {
    if (o && 'added' in o) ++added;
    else if (o) failures.push(o.failed);
  }
  if (added > 0) void queryClient.invalidateQueries({ queryKey: ['unityPackageLibraryList'] });
  for (const e of failures) console.error('adding a dropped .unitypackage failed', e);
  const summary = dropSummary(paths.length, added, failures.length);
  if (failures.length === 0) {
    if (added > 0) toastSuccess(summary);
  } else {
    toastError(summary);
  }
}

/** Adds a version to an item through the native file dialog. */
export const addUnityPackageVersion = (id: string, itemName: string, version: string) =>
  runAdd(
    id,
    addVersionTitle(itemName, version),
    () => commands.unityPackageLibraryAddVersion<AddedRecord | null>({ id, version }),
    () => `Added version "${version}" to "${itemName}".`,
  );
