// The Unity install job store: installs of editors and modules and their
// removals, keyed by Unity version, one job per version. The commands run
// over their channels; every text line a channel reports goes into the
// job's log, and the "unity-install-progress" events become its progress.
// The page's side (the commands, the cache, the toasts) comes in through
// UnityJobDeps.
import { ObservableMap } from './observableMap';
import { appendJobLog, type InstallProgress, type UnityJob } from './downloads';
import type { UnityRelease } from './unityInstalls';

/** A started long-running command: its cancel action and its end ("cancelled" when it was cancelled). */
export type StartedCall = [cancel: () => void, result: Promise<unknown>];

export interface UnityJobDeps {
  installDirect(args: { version: string; modules: string[]; unityPath: string | null }, onLine: (line: string) => void): StartedCall;
  uninstallModule(args: { version: string; unityPath: string; module: string }, onLine: (line: string) => void): StartedCall;
  uninstallEditor(args: { version: string; unityPath: string }, onLine: (line: string) => void): StartedCall;
  /** Marks these query keys stale (each a key prefix). */
  invalidate(keys: unknown[][]): void;
  presentError(e: unknown): void;
  crashReport(category: string, title: string, log: string): void;
  success(text: string): void;
  error(text: string): void;
  errorText(e: unknown): string;
}

export const CANCELLED = 'cancelled';

const moduleKeys = (path: string): unknown[][] => [
  ['unityGetInstalledModules', path],
  ['unityInstalledModulesMap', path],
];

export function createUnityJobStore(deps: UnityJobDeps) {
  const jobs = new ObservableMap<string, UnityJob>();
  const isRunning = (version: string) => jobs.get(version)?.status === 'running';
  const addLine = (version: string) => (line: unknown) => {
    if (typeof line === 'string') jobs.update(version, (j) => ({ ...j, log: appendJobLog(j.log, line) }));
  };

  /**
   * Runs one job unless the version has a running one. `cancellable` keeps
   * the channel's cancel action in the job (the removals listen for none).
   * Answers whether it ended well (a cancel counts as not).
   */
  async function run(
    version: string,
    kind: UnityJob['kind'],
    title: string,
    cancellable: boolean,
    start: (onLine: (line: string) => void) => StartedCall,
    done: () => void,
    cancelledText: string,
  ): Promise<boolean> {
    if (isRunning(version)) return false;
    jobs.set(version, { kind, title, status: 'running', log: [] });
    try {
      const [cancel, result] = start(addLine(version));
      if (cancellable) jobs.update(version, (j) => ({ ...j, cancel }));
      const answer = await result;
      if (answer === CANCELLED) {
        deps.error(cancelledText);
        jobs.delete(version);
        return false;
      }
      done();
      jobs.delete(version);
      return true;
    } catch (e) {
      deps.presentError(e);
      const log = [...(jobs.get(version)?.log ?? []), deps.errorText(e)].join('\n');
      deps.crashReport(kind === 'install' ? 'Unity-Installs' : 'Unity-Uninstalls', title, log);
      jobs.set(version, { ...(jobs.get(version) ?? { kind, title, log: [] }), status: 'error', cancel: undefined });
      return false;
    }
  }

  /** Installs the release's editor (when `unityPath` is null) and the modules. */
  function install(release: Pick<UnityRelease, 'version'>, modules: readonly string[], unityPath: string | null): Promise<boolean> {
    const { version } = release;
    const named = modules.length > 0 ? `${version} (${modules.join(', ')})` : version;
    return run(
      version,
      'install',
      named,
      true,
      (onLine) => deps.installDirect({ version, modules: [...modules], unityPath }, onLine),
      () => {
        deps.success(`Installed ${named}.`);
        deps.invalidate([['environmentUnityVersions'], ...(unityPath !== null ? moduleKeys(unityPath) : [])]);
      },
      'Install cancelled.',
    );
  }

  function uninstallModule(version: string, unityPath: string, module: string, moduleName: string): Promise<boolean> {
    return run(
      version,
      'uninstall',
      `${moduleName} for ${version}`,
      false,
      (onLine) => deps.uninstallModule({ version, unityPath, module }, onLine),
      () => {
        deps.invalidate(moduleKeys(unityPath));
        deps.success(`Uninstalled ${moduleName} for ${version}.`);
      },
      'Uninstall cancelled.',
    );
  }

  function uninstallEditor(version: string, unityPath: string): Promise<boolean> {
    return run(
      version,
      'uninstall',
      `Unity ${version}`,
      false,
      (onLine) => deps.uninstallEditor({ version, unityPath }, onLine),
      () => {
        deps.invalidate([['environmentUnityVersions']]);
        deps.success(`Uninstalled Unity ${version}.`);
      },
      'Uninstall cancelled.',
    );
  }

  return {
    jobs,
    isRunning,
    install,
    uninstallModule,
    uninstallEditor,
    clear: (version: string) => jobs.delete(version),
    /** "unity-install-progress": the payload becomes the progress of its version's job, when there is one. */
    handleProgress: (p: InstallProgress) => jobs.update(p.version, (j) => ({ ...j, progress: p })),
  };
}

export type UnityJobStore = ReturnType<typeof createUnityJobStore>;
