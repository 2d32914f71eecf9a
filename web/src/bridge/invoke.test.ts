import { describe, expect, it } from 'vitest';
import { callAsyncCommand, createTimedInvoke, methodName } from './invoke';
import { EventHub, type Transport } from './transport';

describe('command bindings', () => {
  it.each([
    ['project_apply_pending_changes', 'projectApplyPendingChanges'],
    ['project_migrate_project_to_2022', 'projectMigrateProjectTo2022'],
    ['util_open_url_nocheck', 'utilOpenUrlNocheck'],
    ['capture_glass_backdrop', 'captureGlassBackdrop'],
  ])('%s -> %s', (name, method) => expect(methodName(name)).toBe(method));
});

describe('timed invoke', () => {
  function setup(durations: Record<string, number>) {
    let clock = 0;
    const reports: unknown[] = [];
    const invoke = async (name: string, args: Record<string, unknown>) => {
      if (name === 'util_log_toast') reports.push(args);
      else clock += durations[name] ?? 0;
      return name;
    };
    const timed = createTimedInvoke({ invoke, now: () => clock });
    return { timed, reports, advance: (ms: number) => (clock += ms) };
  }

  it('reports a slow answer once per 20 s and never for waiting commands', async () => {
    const s = setup({ project_details: 900, util_pick_directory: 10000, environment_projects: 799 });
    for (let i = 0; i < 3; i++) await s.timed('project_details');
    await s.timed('util_pick_directory');
    await s.timed('environment_projects');
    expect(s.reports).toEqual([{ level: 'warn', message: 'stall: command project_details took 900 ms to answer' }]);
    s.advance(20000);
    await s.timed('project_details');
    expect(s.reports).toHaveLength(2);
  });

  it('passes a failure through unchanged', async () => {
    const failure = { type: 'Unrecoverable', message: 'x' };
    const timed = createTimedInvoke({ invoke: () => Promise.reject(failure), now: () => 0 });
    await expect(timed('project_details')).rejects.toBe(failure);
  });
});

describe('long-running calls', () => {
  function fakeTransport() {
    const hub = new EventHub();
    const emitted: string[] = [];
    const t: Transport = {
      invoke: async () => null,
      listen: async (e, h) => hub.add(e, h),
      emit: async (e) => void emitted.push(e),
    };
    return { t, hub, emitted };
  }

  it('resolves an immediate result without waiting and leaves no listener', async () => {
    const f = fakeTransport();
    const [, result] = callAsyncCommand(
      async () => ({ type: 'Result', value: 7 }),
      {},
      () => {},
      f.t,
    );
    expect(await result).toBe(7);
    expect(f.hub.count()).toBe(0);
  });

  it('follows progress, then cancels or fails with the error as it came', async () => {
    const f = fakeTransport();
    let channel = '';
    const progress: unknown[] = [];
    const method = async (args: Record<string, unknown>) => ((channel = args.channel as string), { type: 'Started' as const });
    const [cancel, result] = callAsyncCommand(method, { projectPath: 'p' }, (p) => progress.push(p), f.t);
    await new Promise((r) => setTimeout(r, 0));
    expect(channel).toMatch(/^async_call:\d+_[0-9a-z]*$/);
    f.hub.dispatch(`${channel}:progress`, 1);
    cancel();
    expect(f.emitted).toEqual([`${channel}:cancel`]);
    f.hub.dispatch(`${channel}:cancelled`, null);
    expect(await result).toBe('cancelled');
    expect(progress).toEqual([1]);
    expect(f.hub.count()).toBe(0);

    const error = { type: 'Localizable', id: 'x', args: {} };
    const [, failing] = callAsyncCommand(method, {}, () => {}, f.t);
    await new Promise((r) => setTimeout(r, 0));
    f.hub.dispatch(`${channel}:finished`, { type: 'Failed', value: error });
    await expect(failing).rejects.toBe(error);
  });
});
