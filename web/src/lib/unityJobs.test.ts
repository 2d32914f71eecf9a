import { describe, expect, it } from 'vitest';
import { createUnityJobStore, type StartedCall, type UnityJobDeps } from './unityJobs';

/** A started call the test ends by hand, with the lines it reports. */
function pending() {
  let end!: (v: unknown) => void;
  let fail!: (e: unknown) => void;
  const result = new Promise<unknown>((res, rej) => {
    end = res;
    fail = rej;
  });
  const call = { end, fail, result, line: (_: string) => {}, cancelled: 0, args: undefined as unknown };
  return call;
}

function setup() {
  const calls: Array<{ command: string; call: ReturnType<typeof pending> }> = [];
  const seen = { invalidated: [] as unknown[][], success: [] as string[], error: [] as string[], presented: [] as unknown[], reports: [] as string[][] };
  const start =
    (command: string) =>
    (args: unknown, onLine: (line: string) => void): StartedCall => {
      const call = pending();
      call.args = args;
      call.line = onLine;
      calls.push({ command, call });
      return [() => void call.cancelled++, call.result];
    };
  const deps: UnityJobDeps = {
    installDirect: start('install'),
    uninstallModule: start('uninstallModule'),
    uninstallEditor: start('uninstallEditor'),
    invalidate: (keys) => seen.invalidated.push(...keys),
    presentError: (e) => seen.presented.push(e),
    crashReport: (category, title, log) => seen.reports.push([category, title, log]),
    success: (t) => seen.success.push(t),
    error: (t) => seen.error.push(t),
    errorText: (e) => (e instanceof Error ? e.message : String(e)),
  };
  return { store: createUnityJobStore(deps), calls, seen };
}

const PATH = '/pf/Unity/Hub/Editor/2022.3.22f1/Editor/Unity';
const flush = () => new Promise((r) => setTimeout(r, 0));

describe('the Unity install job store', () => {
  const kinds = [
    {
      name: 'an install with modules',
      start: (s: ReturnType<typeof setup>['store']) => s.install({ version: '2022.3.22f1' }, ['android', 'ios'], PATH),
      command: 'install',
      args: { version: '2022.3.22f1', modules: ['android', 'ios'], unityPath: PATH },
      title: '2022.3.22f1 (android, ios)',
      kind: 'install',
      success: 'Installed 2022.3.22f1 (android, ios).',
      cancelled: 'Install cancelled.',
      invalidated: [['environmentUnityVersions'], ['unityGetInstalledModules', PATH], ['unityInstalledModulesMap', PATH]],
      category: 'Unity-Installs',
      cancellable: true,
    },
    {
      name: 'an editor install',
      start: (s: ReturnType<typeof setup>['store']) => s.install({ version: '2022.3.22f1' }, [], null),
      command: 'install',
      args: { version: '2022.3.22f1', modules: [], unityPath: null },
      title: '2022.3.22f1',
      kind: 'install',
      success: 'Installed 2022.3.22f1.',
      cancelled: 'Install cancelled.',
      invalidated: [['environmentUnityVersions']],
      category: 'Unity-Installs',
      cancellable: true,
    },
    {
      name: 'a module removal',
      start: (s: ReturnType<typeof setup>['store']) => s.uninstallModule('2022.3.22f1', PATH, 'android', 'Android Build Support'),
      command: 'uninstallModule',
      args: { version: '2022.3.22f1', unityPath: PATH, module: 'android' },
      title: 'Android Build Support for 2022.3.22f1',
      kind: 'uninstall',
      success: 'Uninstalled Android Build Support for 2022.3.22f1.',
      cancelled: 'Uninstall cancelled.',
      invalidated: [
        ['unityGetInstalledModules', PATH],
        ['unityInstalledModulesMap', PATH],
      ],
      category: 'Unity-Uninstalls',
      cancellable: false,
    },
    {
      name: 'an editor removal',
      start: (s: ReturnType<typeof setup>['store']) => s.uninstallEditor('2022.3.22f1', PATH),
      command: 'uninstallEditor',
      args: { version: '2022.3.22f1', unityPath: PATH },
      title: 'Unity 2022.3.22f1',
      kind: 'uninstall',
      success: 'Uninstalled Unity 2022.3.22f1.',
      cancelled: 'Uninstall cancelled.',
      invalidated: [['environmentUnityVersions']],
      category: 'Unity-Uninstalls',
      cancellable: false,
    },
  ];

  it.each(kinds)('$name: runs with its title, logs its lines, toasts and invalidates on success, then clears', async (k) => {
    const s = setup();
    const done = k.start(s.store);
    const [{ command, call }] = s.calls;
    expect(command).toBe(k.command);
    expect(call.args).toEqual(k.args);
    const job = s.store.jobs.get('2022.3.22f1');
    expect(job).toMatchObject({ kind: k.kind, title: k.title, status: 'running', log: [] });
    expect(job?.cancel !== undefined).toBe(k.cancellable);
    call.line('first line');
    call.line('second line');
    s.store.handleProgress({ version: '2022.3.22f1', phase: 'downloading', downloaded: 5, total: 10 });
    s.store.handleProgress({ version: '6000.0.67f1', phase: 'downloading', downloaded: 1, total: 2 });
    expect(s.store.jobs.get('2022.3.22f1')).toMatchObject({ log: ['first line', 'second line'], progress: { phase: 'downloading', downloaded: 5 } });
    expect(s.store.jobs.has('6000.0.67f1')).toBe(false);
    call.end(null);
    expect(await done).toBe(true);
    expect(s.seen.success).toEqual([k.success]);
    expect(s.seen.invalidated).toEqual(k.invalidated);
    expect(s.store.jobs.snapshot().size).toBe(0);
  });

  it.each(kinds)('$name: a "cancelled" answer shows its error toast and clears the job', async (k) => {
    const s = setup();
    const done = k.start(s.store);
    s.calls[0].call.end('cancelled');
    expect(await done).toBe(false);
    expect(s.seen.error).toEqual([k.cancelled]);
    expect(s.seen.success).toEqual([]);
    expect(s.seen.invalidated).toEqual([]);
    expect(s.store.jobs.snapshot().size).toBe(0);
  });

  it.each(kinds)('$name: a failure is presented, reported with its category and log, and the job kept as failed', async (k) => {
    const s = setup();
    const done = k.start(s.store);
    s.calls[0].call.line('Verifying checksum…');
    const failure = new Error('checksum mismatch');
    s.calls[0].call.fail(failure);
    expect(await done).toBe(false);
    expect(s.seen.presented).toEqual([failure]);
    expect(s.seen.reports).toEqual([[k.category, k.title, 'Verifying checksum…\nchecksum mismatch']]);
    const job = s.store.jobs.get('2022.3.22f1');
    expect(job).toMatchObject({ status: 'error', title: k.title, log: ['Verifying checksum…'] });
    expect(job?.cancel).toBeUndefined();
    expect(s.store.isRunning('2022.3.22f1')).toBe(false);
    s.store.clear('2022.3.22f1');
    expect(s.store.jobs.snapshot().size).toBe(0);
  });

  it('runs one job per version: a second start while it runs is ignored, other versions run beside it', async () => {
    const s = setup();
    const first = s.store.install({ version: '2022.3.22f1' }, [], null);
    expect(await s.store.uninstallEditor('2022.3.22f1', PATH)).toBe(false);
    expect(await s.store.install({ version: '2022.3.22f1' }, ['ios'], PATH)).toBe(false);
    const other = s.store.install({ version: '6000.0.67f1' }, [], null);
    expect(s.calls.map((c) => c.call.args)).toEqual([
      { version: '2022.3.22f1', modules: [], unityPath: null },
      { version: '6000.0.67f1', modules: [], unityPath: null },
    ]);
    expect(s.store.jobs.get('2022.3.22f1')?.title).toBe('2022.3.22f1');
    s.calls.forEach((c) => c.call.end(null));
    expect(await Promise.all([first, other])).toEqual([true, true]);
  });

  it('a failed job can be started again, replacing it', async () => {
    const s = setup();
    const failed = s.store.install({ version: '2022.3.22f1' }, [], null);
    s.calls[0].call.fail('boom');
    await failed;
    const again = s.store.install({ version: '2022.3.22f1' }, [], null);
    expect(s.store.jobs.get('2022.3.22f1')).toMatchObject({ status: 'running', log: [] });
    s.calls[1].call.end(null);
    expect(await again).toBe(true);
  });

  it('keeps the newest 200 log lines', async () => {
    const s = setup();
    const done = s.store.install({ version: '2022.3.22f1' }, [], null);
    for (let i = 1; i <= 250; i++) s.calls[0].call.line(`line ${i}`);
    const log = s.store.jobs.get('2022.3.22f1')?.log ?? [];
    expect(log.length).toBe(200);
    expect([log[0], log[199]]).toEqual(['line 51', 'line 250']);
    s.calls[0].call.end(null);
    await done;
  });

  it("an install's cancel action is the channel's", async () => {
    const s = setup();
    const done = s.store.install({ version: '2022.3.22f1' }, [], null);
    await flush();
    s.store.jobs.get('2022.3.22f1')?.cancel?.();
    expect(s.calls[0].call.cancelled).toBe(1);
    s.calls[0].call.end('cancelled');
    await done;
  });
});
