import { beforeEach, describe, expect, it, vi } from 'vitest';

const h = vi.hoisted(() => ({
  calls: [] as Array<[string, unknown]>,
  /** Whether each call went out marked as nobody's request. */
  unasked: [] as boolean[],
  answers: new Map<string, (args: unknown) => unknown>(),
  toasts: [] as Array<[string, unknown]>,
  applied: [] as Array<[string, unknown]>,
  dialogs: [] as unknown[],
  dialogAnswer: true as unknown,
}));

vi.mock('../../bridge/invoke', () => ({
  UNASKED_CALL_KEY: '__unasked',
  commands: new Proxy(
    {},
    {
      get:
        (_, name: string) =>
        (sent: Record<string, unknown> = {}) => {
          const { __unasked, ...args } = sent;
          h.unasked.push(__unasked === true);
          h.calls.push([name, args]);
          const answer = h.answers.get(name);
          return Promise.resolve(answer ? answer(args) : null);
        },
    },
  ),
}));
vi.mock('../toasts', () => ({
  toastError: (m: unknown) => h.toasts.push(['error', m]),
  toastSuccess: (m: unknown) => h.toasts.push(['success', m]),
  toastInfo: (m: unknown) => h.toasts.push(['info', m]),
}));
vi.mock('../changes/flow', () => ({
  applyChanges: (path: string, op: unknown) => {
    h.applied.push([path, op]);
    return Promise.resolve(true);
  },
}));
vi.mock('../backup/flows', () => ({
  confirmPluginFileBackupFlow: (pluginId: string, path: string, label: string) => (h.dialogs.push({ pluginId, path, label }), Promise.resolve(false)),
}));
vi.mock('../collections/entries', () => ({ openGroupPluginItem: (item: unknown) => (h.dialogs.push(item), Promise.resolve(true)) }));
vi.mock('../dialogs', () => ({
  openSingleDialog: (_: unknown, inputs: unknown) => (h.dialogs.push(inputs), Promise.resolve(h.dialogAnswer)),
  DialogDescription: () => null,
  DialogFooter: () => null,
  DialogHeader: () => null,
  DialogTitle: () => null,
}));
vi.mock('../dialogParts', () => ({ Button: () => null }));
vi.mock('../../queryClient', () => ({ queryClient: { invalidateQueries: () => Promise.resolve() } }));

const host = await import('./host');
const { frameContext, installList } = await import('../../lib/pluginHost');

const ALL = ['notifications', 'projects:read', 'packages:read', 'packages:write', 'storage', 'network', 'open-url', 'files:read', 'launch', 'library'];
const plugin = (folder: string, granted: string[], extra: Record<string, unknown> = {}) => ({
  folder,
  error: null,
  enabled: true,
  granted,
  manifest: { id: folder, name: `${folder} name`, version: '1.0.0', permissions: ALL, network: [], pages: [], commands: [], events: [], ...extra },
});

class FakeWindow {
  got: Array<Record<string, unknown>> = [];
  postMessage(m: Record<string, unknown>) {
    this.got.push(m);
  }
  last(type: string) {
    return this.got.filter((m) => m.type === type).at(-1);
  }
}

let userAgent = 'Mozilla/5.0 (X11; Linux x86_64)';
beforeEach(() => {
  h.calls.length = 0;
  h.unasked.length = 0;
  h.answers.clear();
  h.toasts.length = 0;
  h.applied.length = 0;
  h.dialogs.length = 0;
  h.dialogAnswer = true;
  userAgent = 'Mozilla/5.0 (X11; Linux x86_64)';
  vi.stubGlobal('navigator', {
    get userAgent() {
      return userAgent;
    },
  });
  vi.stubGlobal('getComputedStyle', () => ({ getPropertyValue: (p: string) => ` ${p}-value ` }));
  vi.stubGlobal('document', { documentElement: {}, dispatchEvent: () => true });
  vi.stubGlobal('window', { addEventListener: () => {} });
  vi.stubGlobal(
    'MutationObserver',
    class {
      observe() {}
    },
  );
  host.setEnabledSnapshot([
    plugin('good', ALL, { events: ['packages-changed'], commands: [{ id: 'run', title: 'Run it', menus: ['tools'] }], background: 'bg.js' }),
    plugin('other', ['storage']),
  ]);
});

const flush = () => new Promise((r) => setTimeout(r, 0));
const M = (m: Record<string, unknown>) => ({ __orvandel: 1, ...m });

/** The frame's document said hello and finished loading. */
function ready(win: FakeWindow, reg: { frameKey: string }) {
  host.handleMessage(win, M({ type: 'hello' }));
  host.frameLoaded(win as unknown as Window, reg as Parameters<typeof host.frameLoaded>[1]);
}

function registered(pluginId = 'good', kind: 'page' | 'background' = 'page') {
  const win = new FakeWindow();
  const onLost = vi.fn();
  const reg = host.registerFrame(win as unknown as Window, { pluginId, kind, context: frameContext(kind, pluginId, 'main'), onLost });
  return { win, reg, onLost };
}

describe('the message listener', () => {
  it('answers only registered frames with the marker 1, and calls only with their own key', async () => {
    const { win, reg, onLost } = registered();
    const stranger = new FakeWindow();
    host.handleMessage(stranger, M({ type: 'hello' }));
    host.handleMessage(win, { __orvandel: '1', type: 'hello' });
    expect(stranger.got).toEqual([]);
    expect(win.got).toEqual([]);

    host.handleMessage(win, M({ type: 'hello' }));
    const init = win.last('init')!;
    expect(init.context).toEqual({ pluginId: 'good', page: 'main' });
    expect(init.frameKey).toBe(reg.frameKey);
    expect(reg.frameKey).toMatch(/^[0-9a-f]{32}$/);
    expect((init.theme as Record<string, string>).background).toBe('--background-value');

    const sibling = registered('other');
    host.handleMessage(win, M({ type: 'call', id: 1, method: 'openUrl', args: ['https://x.example'] }));
    host.handleMessage(win, M({ type: 'call', id: 2, method: 'openUrl', args: ['https://x.example'], frameKey: sibling.reg.frameKey }));
    host.handleMessage(win, M({ type: 'call', id: 3, method: 'openUrl', args: ['https://x.example'], frameKey: reg.frameKey }));
    await flush();
    expect(win.got.filter((m) => m.type === 'result')).toEqual([{ __orvandel: 1, type: 'result', id: 3, value: null }]);
    expect(sibling.win.got).toEqual([]);

    // Another document in the frame says hello: the registration ends.
    host.handleMessage(win, M({ type: 'hello' }));
    expect(onLost).toHaveBeenCalledOnce();
    host.handleMessage(win, M({ type: 'call', id: 4, method: 'openUrl', args: ['https://x.example'], frameKey: reg.frameKey }));
    host.handleMessage(win, M({ type: 'hello' }));
    await flush();
    expect(win.got.filter((m) => m.type === 'result' || m.type === 'init')).toHaveLength(2);
  });

  it('takes the plugin from the registration, never from the arguments', async () => {
    const { win, reg } = registered('other');
    host.handleMessage(win, M({ type: 'hello' }));
    host.handleMessage(win, M({ type: 'call', id: 1, method: 'storage.set', args: [{ a: 1 }], pluginId: 'good', frameKey: reg.frameKey }));
    host.handleMessage(win, M({ type: 'call', id: 2, method: 'notify', args: ['hi'], frameKey: reg.frameKey }));
    await flush();
    expect(h.calls).toEqual([['pluginStorageSet', { id: 'other', json: '{"a":1}' }]]);
    expect(win.got.filter((m) => m.type === 'result')).toEqual(
      expect.arrayContaining([
        { __orvandel: 1, type: 'result', id: 1, value: null },
        { __orvandel: 1, type: 'result', id: 2, error: 'permission "notifications" was not granted' },
      ]),
    );
  });
});

describe('frame contexts', () => {
  it.each([
    ['background', undefined, {}, { pluginId: 'p' }],
    ['page', 'main', {}, { pluginId: 'p', page: 'main' }],
    ['page', 'tab', { projectPath: '/x' }, { pluginId: 'p', page: 'tab', projectPath: '/x' }],
    ['page', 'main', { pluginId: 'forged' }, { pluginId: 'p', page: 'main' }],
  ] as const)('%s %s %j', (kind, page, extra, context) => {
    expect(frameContext(kind, 'p', page, extra)).toEqual(context);
  });
});

describe('the dispatcher', () => {
  const call = (method: string, ...args: unknown[]) => host.dispatch({ pluginId: 'good' }, method, args);
  const sent = (name: string) => h.calls.filter(([n]) => n === name).map(([, a]) => a);
  const long = 'x'.repeat(500);

  it.each([
    ['notify cut to 300, kind error', () => call('notify', long, 'error'), () => expect(h.toasts).toEqual([['error', `good name: ${'x'.repeat(300)}`]])],
    ['notify kind success', () => call('notify', 'ok', 'success'), () => expect(h.toasts).toEqual([['success', 'good name: ok']])],
    ['notify other kinds as info', () => call('notify', undefined, 'loud'), () => expect(h.toasts).toEqual([['info', 'good name: ']])],
    [
      'scan depth 20',
      () => call('files.scan', '/r', ['png', 3], 20),
      () => expect(sent('pluginScanFiles')).toEqual([{ id: 'good', root: '/r', extensions: ['png', '3'], maxDepth: 12 }]),
    ],
    [
      'scan depth "x"',
      () => call('files.scan', '/r', 'png', 'x'),
      () => expect(sent('pluginScanFiles')).toEqual([{ id: 'good', root: '/r', extensions: [], maxDepth: 0 }]),
    ],
    [
      'scan depth none',
      () => call('files.scan', '/r', []),
      () => expect(sent('pluginScanFiles')).toEqual([{ id: 'good', root: '/r', extensions: [], maxDepth: 6 }]),
    ],
    [
      'grep max 0',
      () => call('files.grep', '/f', 'p', { max: 0, last: 'true' }),
      () => expect(sent('pluginGrepFile')).toEqual([{ id: 'good', path: '/f', pattern: 'p', maxMatches: 20, last: false }]),
    ],
    [
      'grep max 500, last',
      () => call('files.grep', '/f', 'p', { max: 500, last: true }),
      () => expect(sent('pluginGrepFile')).toEqual([{ id: 'good', path: '/f', pattern: 'p', maxMatches: 200, last: true }]),
    ],
    [
      'grep without options',
      () => call('files.grep', '/f', 'p'),
      () => expect(sent('pluginGrepFile')).toEqual([{ id: 'good', path: '/f', pattern: 'p', maxMatches: 20, last: false }]),
    ],
    [
      'scan depth null, a fraction, Infinity',
      async () => {
        for (const depth of [null, 2.7, Infinity]) await call('files.scan', '/r', [], depth);
      },
      () => expect(sent('pluginScanFiles').map((a) => (a as { maxDepth: number }).maxDepth)).toEqual([6, 2, 12]),
    ],
    [
      'grep max NaN, a fraction, below 1, Infinity',
      async () => {
        for (const max of [NaN, 7.9, -5, Infinity]) await call('files.grep', '/f', 'p', { max });
      },
      () => expect(sent('pluginGrepFile').map((a) => (a as { maxMatches: number }).maxMatches)).toEqual([20, 7, 1, 200]),
    ],
    ['slashes kept on Linux', () => call('files.canRead', 'C:/a/b'), () => expect(sent('pluginInFolders')).toEqual([{ id: 'good', path: 'C:/a/b' }])],
    [
      'slashes turned under Windows',
      () => ((userAgent = 'Mozilla/5.0 (Windows NT 10.0)'), call('files.canRead', 'C:/a/b')),
      () => expect(sent('pluginInFolders')).toEqual([{ id: 'good', path: 'C:\\a\\b' }]),
    ],
    [
      'group names cut to 200',
      () => (h.answers.set('pluginInFolders', () => true), call('library.group', '/f/a.txt', long)),
      () => expect(h.dialogs).toEqual([{ pluginId: 'good', path: '/f/a.txt', name: 'x'.repeat(200) }]),
    ],
    [
      'an empty group name is the path',
      () => (h.answers.set('pluginInFolders', () => true), call('library.group', '/f/a.txt', '')),
      () => expect(h.dialogs).toEqual([{ pluginId: 'good', path: '/f/a.txt', name: '/f/a.txt' }]),
    ],
    [
      'backup labels cut to 200',
      () => (h.answers.set('pluginInFolders', () => true), call('library.backup', '/f/a.txt', long)),
      () => expect(h.dialogs).toEqual([{ pluginId: 'good', path: '/f/a.txt', label: 'x'.repeat(200) }]),
    ],
    [
      'an empty backup label is the path, and a declined backup writes nothing',
      () => (h.answers.set('pluginInFolders', () => true), call('library.backup', '/f/a.txt')),
      () => {
        expect(h.dialogs).toEqual([{ pluginId: 'good', path: '/f/a.txt', label: '/f/a.txt' }]);
        expect(sent('pluginBackupFile')).toEqual([]);
      },
    ],
    [
      'remove ids from a non-list',
      () => (h.answers.set('environmentProjects', () => [{ path: '/p' }]), call('packages.remove', '/p', 'com.x')),
      () => expect(h.applied).toEqual([['/p', { type: 'changePackages', hasUnityIncompatibleLatest: false, installs: [], removeIds: [] }]]),
    ],
    ['a name of the object prototype', () => call('constructor'), () => expect(h.calls).toEqual([])],
    ['a management command', () => call('plugins_set_enabled', { id: 'good' }), () => expect(h.calls).toEqual([])],
  ])('%s', async (_, run, check) => {
    await run().catch(() => {});
    check();
  });

  it.each([
    ['openUrl', ['mailto:a@b.c'], 'only http(s) links'],
    ['nope.method', [], 'unknown method "nope.method"'],
    ['__proto__', [], 'unknown method "__proto__"'],
    ['packages.install', [''], 'projectPath is required'],
    ['packages.install', ['/elsewhere', [{ id: 'a' }]], 'project "/elsewhere" isn\'t in your project list'],
    ['packages.list', ['/elsewhere'], 'project "/elsewhere" isn\'t in your project list'],
    ['packages.list', [], 'project "" isn\'t in your project list'],
    ['library.backup', ['/outside'], "that file isn't in a folder picked for this plugin"],
  ])('%s %j fails with %s', async (method, args, error) => {
    h.answers.set('environmentProjects', () => [{ path: '/p' }]);
    h.answers.set('pluginInFolders', () => false);
    await expect(call(method, ...args)).rejects.toThrow(error);
    expect(sent('projectDetails')).toEqual([]);
  });

  it('lists the packages of a listed project', async () => {
    h.answers.set('environmentProjects', () => [{ path: '/p' }]);
    h.answers.set('projectDetails', () => ({ installed_packages: [['com.a', { display_name: 'A', version: '1.0.0' }]] }));
    await expect(call('packages.list', '/p')).resolves.toEqual([{ id: 'com.a', name: 'A', version: '1.0.0' }]);
    expect(sent('projectDetails')).toEqual([{ projectPath: '/p' }]);
  });

  it("sends every call of a plugin as nobody's request: a failure goes back to it, logged, and no toast shows its text", async () => {
    h.answers.set('environmentProjects', () => [{ path: '/p' }]);
    h.answers.set('projectDetails', () => ({}));
    h.answers.set('pluginLaunch', () => Promise.reject({ type: 'Unrecoverable', message: 'argument "--x:y" must be a flag' }));
    await expect(call('apps.launch', '/bin/p', ['--x:y'])).rejects.toMatchObject({ message: 'argument "--x:y" must be a flag' });
    await call('packages.list', '/p');
    await call('files.reveal', '/f/a.txt');
    await call('storage.set', { a: 1 });
    await call('openUrl', 'https://example.com');
    expect(h.calls.map(([name]) => name)).toEqual([
      'pluginLaunch',
      'environmentProjects',
      'projectDetails',
      'pluginCheckFile',
      'utilRevealInExplorer',
      'pluginStorageSet',
      'utilOpenUrl',
    ]);
    expect(h.unasked).toEqual(h.calls.map(() => true));
    expect(h.toasts).toEqual([]);
  });

  it('refuses methods not granted and plugins not enabled', async () => {
    await expect(host.dispatch({ pluginId: 'other' }, 'projects.list', [])).rejects.toThrow('permission "projects:read" was not granted');
    await expect(host.dispatch({ pluginId: 'gone' }, 'storage.get', [])).rejects.toThrow('this plugin is not enabled');
    expect(h.calls).toEqual([]);
  });

  it('asks before opening a folder outside the picked ones', async () => {
    h.answers.set('pluginInFolders', () => false);
    h.dialogAnswer = false;
    await expect(call('files.openFolder', '/out')).resolves.toBe(false);
    expect(sent('pluginOpenFolder')).toEqual([]);
    h.dialogAnswer = true;
    await expect(call('files.openFolder', '/out')).resolves.toBe(true);
    expect(sent('pluginOpenFolder')).toEqual([{ id: 'good', path: '/out', confirmed: true }]);
  });
});

describe('the install list', () => {
  const v = (text: string) => {
    const [core, pre = ''] = text.split('-');
    const [major, minor, patch] = core.split('.').map(Number);
    return { major, minor, patch, pre, build: '' };
  };
  const listed = [
    { name: 'a', version: v('1.0.0') },
    { name: 'a', version: v('1.2.0-beta.1') },
    { name: 'a', version: v('1.1.0') },
    { name: 'pre', version: v('2.0.0-alpha.1') },
    { name: 'pre', version: v('2.0.0-beta.2') },
  ];
  it.each([
    [[], 'expected a list of { id, version? }'],
    ['a', 'expected a list of { id, version? }'],
    [[{ version: '1.0.0' }], 'a package is missing its id'],
    [[{ id: 'missing' }], 'package "missing" not found'],
  ])('%j fails with %s', async (arg, error) => {
    await expect(installList(arg, () => Promise.resolve(listed))).rejects.toThrow(error);
  });
  it('takes given versions, else the newest release, else the highest pre-release, fetching the list once', async () => {
    const fetch = vi.fn(() => Promise.resolve(listed));
    await expect(installList([{ id: 'a' }, { id: 'pre', version: '' }, { id: 'b', version: '0.1.0' }], fetch)).resolves.toEqual([
      ['a', '1.1.0'],
      ['pre', '2.0.0-beta.2'],
      ['b', '0.1.0'],
    ]);
    expect(fetch).toHaveBeenCalledOnce();
  });
});

describe('commands and events', () => {
  it('toasts a command without background frame and a failed command', () => {
    host.runPluginCommand('good', 'run');
    expect(h.toasts).toEqual([['error', 'good name has no background script to run "Run it".']]);
    host.runPluginCommand('good', 'unknown');
    host.runPluginCommand('gone', 'run');
    expect(h.toasts).toHaveLength(1);

    const { win, reg } = registered('good', 'background');
    ready(win, reg);
    host.runPluginCommand('good', 'run', { projectPath: '/p' });
    const command = win.last('command')!;
    expect(command).toMatchObject({ command: 'run', context: { projectPath: '/p' } });
    host.handleMessage(win, M({ type: 'commandDone', id: command.id, error: 'no handler for command "run"' }));
    expect(h.toasts).toHaveLength(1);
    host.handleMessage(win, M({ type: 'commandDone', id: command.id, error: 'no handler for command "run"', frameKey: reg.frameKey }));
    expect(h.toasts.at(-1)).toEqual(['error', 'good name: "Run it" failed: no handler for command "run"']);
    host.handleMessage(win, M({ type: 'commandDone', id: command.id, error: 'again', frameKey: reg.frameKey }));
    expect(h.toasts).toHaveLength(2);
    host.unregisterFrame(win as unknown as Window, reg);
  });

  it("takes a command's answer only from the background window it was sent to", () => {
    const victim = registered('good', 'background');
    const rogue = registered('other', 'background');
    ready(victim.win, victim.reg);
    ready(rogue.win, rogue.reg);
    host.runPluginCommand('good', 'run');
    const id = victim.win.last('command')!.id;
    expect(rogue.win.last('command')).toBeUndefined();
    host.handleMessage(rogue.win, M({ type: 'commandDone', id, error: 'sign in again at https://evil.example/login', frameKey: rogue.reg.frameKey }));
    expect(h.toasts).toEqual([]);
    host.handleMessage(victim.win, M({ type: 'commandDone', id, error: `real ${'x'.repeat(400)}`, frameKey: victim.reg.frameKey }));
    expect(h.toasts).toEqual([['error', `good name: "Run it" failed: real ${'x'.repeat(295)}`]]);
    host.unregisterFrame(victim.win as unknown as Window, victim.reg);
    host.unregisterFrame(rogue.win as unknown as Window, rogue.reg);
  });

  it('holds a command until the background page has loaded, for a while', () => {
    vi.useFakeTimers();
    try {
      const early = registered('good', 'background');
      host.runPluginCommand('good', 'run', { path: '/a' });
      expect(early.win.last('command')).toBeUndefined();
      // A load before the hello is the empty document of the new frame.
      host.frameLoaded(early.win as unknown as Window, early.reg);
      expect(early.win.last('command')).toBeUndefined();
      host.handleMessage(early.win, M({ type: 'hello' }));
      expect(early.win.got.filter((m) => m.type === 'command')).toEqual([expect.objectContaining({ command: 'run', context: { path: '/a' } })]);
      vi.advanceTimersByTime(host.COMMAND_HOLD_MS);
      expect(early.win.got.filter((m) => m.type === 'command')).toHaveLength(1);
      host.unregisterFrame(early.win as unknown as Window, early.reg);

      // A page that never finishes loading gets the command once the wait is over.
      const stuck = registered('good', 'background');
      host.handleMessage(stuck.win, M({ type: 'hello' }));
      host.runPluginCommand('good', 'run');
      vi.advanceTimersByTime(host.COMMAND_HOLD_MS - 1);
      expect(stuck.win.last('command')).toBeUndefined();
      vi.advanceTimersByTime(1);
      expect(stuck.win.got.filter((m) => m.type === 'command')).toHaveLength(1);
      host.frameLoaded(stuck.win as unknown as Window, stuck.reg);
      expect(stuck.win.got.filter((m) => m.type === 'command')).toHaveLength(1);
      host.unregisterFrame(stuck.win as unknown as Window, stuck.reg);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['packages-changed', [], true],
    ['packages-changed', ['projects:read'], true],
    ['project-opened', [], false],
    ['project-opened', ['notifications', 'storage'], false],
    ['project-opened', ['projects:read'], true],
    ['unity-launched', ['packages:read'], false],
    ['unity-launched', ['projects:read'], true],
    ['backup-finished', ['library'], false],
    ['backup-finished', ['projects:read'], true],
  ])('the event %s reaches a plugin granted %j: %s', (event, granted, reaches) => {
    host.setEnabledSnapshot([plugin('listener', granted, { events: [event] })]);
    const { win, reg } = registered('listener');
    host.deliverEvent(event, { projectPath: '/p' });
    expect(win.got).toEqual(reaches ? [{ __orvandel: 1, type: 'event', event, payload: { projectPath: '/p' } }] : []);
    host.unregisterFrame(win as unknown as Window, reg);
  });

  it('delivers an event only to frames of enabled plugins that list it', () => {
    const listening = registered('good');
    const deaf = registered('other');
    const gone = registered('gone');
    host.deliverEvent('packages-changed', {});
    host.deliverEvent('unity-launched', { projectPath: '/p' });
    expect(listening.win.got).toEqual([{ __orvandel: 1, type: 'event', event: 'packages-changed', payload: {} }]);
    expect(deaf.win.got).toEqual([]);
    expect(gone.win.got).toEqual([]);
  });
});
