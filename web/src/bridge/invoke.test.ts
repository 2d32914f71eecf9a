import { describe, expect, it } from 'vitest';
import {
  argumentsFor,
  callAsyncCommand,
  createAskTracker,
  createNotBuiltGate,
  createTimedInvoke,
  methodName,
  notBuiltCommand,
  UNASKED_CALL_KEY,
} from './invoke';
import { markUnaskedFailure, presentThrownError } from '../lib/errors';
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
    const s = setup({ project_details: 900, util_pick_directory: 10000, environment_projects: 799, unity_package_library_add: 12522 });
    for (let i = 0; i < 3; i++) await s.timed('project_details');
    await s.timed('util_pick_directory');
    // Its file dialog may stay open as long as the user likes.
    await s.timed('unity_package_library_add');
    await s.timed('environment_projects');
    // The page's own record, shown as no toast: not filed under the toasts.
    expect(s.reports).toEqual([{ level: 'warn', message: 'stall: command project_details took 900 ms to answer', notToast: true }]);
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

describe('commands not built yet', () => {
  const notBuilt = (name: string) => ({ type: 'Unrecoverable', message: `not implemented: ${name}` });

  function setup() {
    const tasks: Array<() => void> = [];
    const tracker = createAskTracker((done) => tasks.push(done));
    const told: string[] = [];
    const noted: string[] = [];
    let clock = 0;
    const gate = createNotBuiltGate({
      asked: tracker.asked,
      carry: tracker.userInput,
      now: () => clock,
      tell: (c) => told.push(c),
      note: (m) => noted.push(m),
    });
    const answers = (name: string) => gate(name, () => Promise.resolve(name));
    const fails = (name: string, e: unknown = notBuilt(name)) => gate(name, () => Promise.reject(e)).catch((x: unknown) => x);
    return { tracker, told, noted, fails, answers, endTask: () => tasks.splice(0).forEach((t) => t()), advance: (ms: number) => (clock += ms) };
  }

  it.each([
    ['a call the frame makes by itself', false, false, 0],
    ['a call during the user input', true, false, 1],
    ['a query function during the user input', true, true, 0],
  ])('%s', async (_, input, inQuery, toldCount) => {
    const s = setup();
    if (input) s.tracker.userInput();
    const failure = await (inQuery ? s.tracker.asFrameCall(() => s.fails('environment_window_glass')) : s.fails('environment_window_glass'));
    // The failure itself reaches the caller unchanged.
    expect(failure).toEqual(notBuilt('environment_window_glass'));
    expect(s.told).toHaveLength(toldCount);
    expect(s.noted).toHaveLength(1 - toldCount);
  });

  it('counts the next step of an asked action as asked, after its input has ended', async () => {
    const s = setup();
    s.tracker.userInput();
    const picked = s.answers('util_pick_directory');
    s.endTask();
    await picked;
    await s.fails('blender_adopt_install');
    expect(s.told).toEqual(['blender_adopt_install']);
    // A call the frame started by itself carries nothing.
    s.endTask();
    await s.answers('environment_projects');
    s.endTask();
    await s.fails('collections_list');
    expect(s.told).toHaveLength(1);
  });

  it('tells once per command in 30 s, only while the input lasts, and passes other failures by', async () => {
    const s = setup();
    s.tracker.userInput();
    await s.fails('blender_create_project');
    await s.fails('blender_create_project');
    await s.fails('collections_list');
    await s.fails('project_details', { type: 'Unrecoverable', message: 'not implemented here' });
    expect(s.told).toEqual(['blender_create_project', 'collections_list']);
    s.advance(30000);
    await s.fails('blender_create_project');
    expect(s.told).toHaveLength(3);
    s.endTask();
    s.advance(30000);
    await s.fails('blender_create_project');
    expect(s.told).toHaveLength(3);
  });

  it.each([
    [notBuilt('themes_list'), 'themes_list'],
    [{ type: 'Handleable', message: 'not implemented: themes_list' }, null],
    ['not implemented: themes_list', null],
  ])('notBuiltCommand(%j) is %s', (e, command) => expect(notBuiltCommand(e)).toBe(command));
});

describe('calls nobody asked for', () => {
  it.each<[string, unknown, boolean, unknown]>([
    ['asked', { path: '/p' }, true, { path: '/p' }],
    ['unasked', { path: '/p' }, false, { path: '/p', [UNASKED_CALL_KEY]: true }],
    ['unasked without arguments', {}, false, { [UNASKED_CALL_KEY]: true }],
    ['unasked with bytes', new Uint8Array([1]), false, new Uint8Array([1])],
  ])('the arguments of an %s call', (_, args, asked, sent) => expect(argumentsFor(args as Record<string, unknown>, asked)).toEqual(sent));

  it("tells the call whether it was asked for; an unasked failure's text is shown by a thrown-error toast", async () => {
    const tracker = createAskTracker(() => {});
    const gate = createNotBuiltGate({ asked: tracker.asked, carry: tracker.userInput, now: () => 0, tell: () => {}, note: () => {} });
    const seen: boolean[] = [];
    const fail = () =>
      gate('catalog_fetch_swr', (asked) => {
        seen.push(asked);
        return Promise.reject({ type: 'Unrecoverable', message: 'offline' });
      }).catch((e: unknown) => e);
    await fail();
    tracker.userInput();
    const asked = await fail();
    expect(seen).toEqual([false, true]);
    expect(tracker.inFrameCall()).toBe(false);
    expect(tracker.asFrameCall(() => tracker.inFrameCall())).toBe(true);
    const unasked = { type: 'Unrecoverable', message: 'offline' };
    markUnaskedFailure(unasked);
    expect(presentThrownError(unasked)).toEqual({ kind: 'text', text: 'offline' });
    // An asked one is its log record's to toast (`LogToastRule.asked` makes sure it is shown).
    expect(presentThrownError(asked)).toEqual({ kind: 'logged', text: 'offline', since: -Infinity });
  });
});
