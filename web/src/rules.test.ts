import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { commandNames } from './bridge/commands.gen';
import { callAsyncCommand, createTimedInvoke, methodName } from './bridge/invoke';
import { EventHub, type Transport } from './bridge/transport';
import { createLogToastRule, presentThrownError, withErrorHint, type LogEntry } from './lib/errors';
import { formatBytes, relativeTime } from './lib/format';
import { commandKey, isConventionalKey } from './lib/queryKeys';
import { persistedKey, readBlenderViewMode, readers, readViewMode, viewModeKey } from './lib/persisted';
import { readHidden, readOrder } from './lib/sidebar';
import { readStartupInfo } from './lib/startup';
import { findShortcut } from './lib/keybinds';
import { pollOptions } from './lib/polls';
// @ts-expect-error plain script without types
import { parseCommandList } from '../scripts/gen-commands.mjs';

describe('command bindings', () => {
  it.each([
    ['project_apply_pending_changes', 'projectApplyPendingChanges'],
    ['project_migrate_project_to_2022', 'projectMigrateProjectTo2022'],
    ['util_open_url_nocheck', 'utilOpenUrlNocheck'],
    ['capture_glass_backdrop', 'captureGlassBackdrop'],
  ])('%s -> %s', (name, method) => expect(methodName(name)).toBe(method));

  it('holds every command of the native table once, with distinct method names', () => {
    const native = parseCommandList(readFileSync('../velmoth-gui/src/commands/command_list.hpp', 'utf8'));
    expect(commandNames).toEqual(native.map((e: { name: string }) => e.name));
    expect(new Set(commandNames.map(methodName)).size).toBe(commandNames.length);
    expect(commandNames.length).toBe(416);
  });

  it('refuses a table whose declared size differs from its entries', () => {
    expect(() => parseCommandList('std::array<CommandInfo, 2> x = {{ {"a_b", 6, CommandMode::Task, false} }};')).toThrow(/declared 2/);
  });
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

describe('error presentation', () => {
  it.each([
    ['The process cannot access the file (os error 32)', 'Another program (often Unity, Explorer or antivirus) has the file open. Close it and try again.'],
    ['Access is denied. (os error 5)', 'Windows would not let Orvandel change that file. Close Unity, or move the project out of a protected folder.'],
    ['os error 53', null],
    ['No such file or directory (os error 2)', 'A file or folder is missing. It may have been moved or deleted.'],
    ['operation timed out', 'The server took too long to answer. Check your connection and try again.'],
    ['HTTP 404 not found', 'The server does not have that file (any more).'],
    ['http 503', 'The server had a problem. Wait a few minutes and try again.'],
    ['bad checksum, connection refused', 'The download did not match its checksum. Try again; if it keeps happening, report it with the diagnostics.'],
  ])('%s', (message, hint) => {
    expect(withErrorHint(message)).toBe(hint ? `${hint}\n(${message})` : message);
  });

  it('shows a message that already holds its hint unchanged', () => {
    const m = 'The disk is full. Free some space, then try again. (os error 112)';
    expect(withErrorHint(m)).toBe(m);
  });

  it.each([
    ['text', 'boom', { kind: 'text', text: 'boom' }],
    ['null', null, { kind: 'none' }],
    ['unrecoverable', { type: 'Unrecoverable', message: 'x' }, { kind: 'none' }],
    ['localizable', { type: 'Localizable', id: 'k', args: { a: 1 } }, { kind: 'localized', id: 'k', args: { a: 1 } }],
    ['handleable', { type: 'Handleable', message: 'm', body: { type: 'MissingDependencies' } }, { kind: 'text', text: 'm' }],
    ['other', { code: 3 }, { kind: 'text', text: '{"code":3}' }],
  ])('thrown %s', (_, error, expected) => expect(presentThrownError(error)).toEqual(expected));

  it('toasts errors and marked warnings, each message once per 30 s', () => {
    let now = 0;
    const shown: string[] = [];
    const rule = createLogToastRule({ now: () => now, error: (m) => shown.push(`E ${m}`), warning: (m) => shown.push(`W ${m}`) });
    const e = (level: LogEntry['level'], message: string, gui_toast?: boolean): LogEntry => ({ time: '', level, target: 't', message, gui_toast });
    rule(e('Error', 'a'));
    rule(e('Error', 'a'));
    rule(e('Error', 'b', false));
    rule(e('Warn', 'c'));
    rule(e('Warn', 'd', true));
    rule(e('Info', 'i', true));
    now = 30000;
    rule(e('Error', 'a'));
    expect(shown).toEqual(['E a', 'W d', 'E a']);
    // A toast the page showed itself comes back from the native log: not shown twice.
    rule.shown('mine');
    rule(e('Error', 'mine'));
    expect(shown).toHaveLength(3);
    // Nor one that an earlier page showed and wrote back before a reload.
    rule({ time: '', level: 'Error', target: 'orvandel::toast', message: 'from before the reload' });
    expect(shown).toHaveLength(3);
    rule.mute('quiet');
    now = 90000;
    rule(e('Error', 'quiet'));
    expect(shown).toHaveLength(3);
  });

  it('stops a poll whose command is not implemented, saying so once', async () => {
    const debug: string[] = [];
    const notImplemented = { type: 'Unrecoverable', message: 'not implemented: a_poll' };
    const options = pollOptions(
      'a_poll',
      () => Promise.reject(notImplemented),
      () => 3000,
      (m) => debug.push(m),
    );
    await expect(options.queryFn()).rejects.toBe(notImplemented);
    await expect(options.queryFn()).rejects.toBe(notImplemented);
    expect(debug).toEqual(['a_poll is not implemented: polling stopped']);
    expect(options.refetchInterval({ state: { error: notImplemented } })).toBe(false);
    expect(options.retry(0, notImplemented)).toBe(false);
    // Other failures keep the poll and its retries; so does another command's answer.
    const other = { type: 'Unrecoverable', message: 'not implemented: another' };
    expect(options.refetchInterval({ state: { error: other } })).toBe(3000);
    expect(options.refetchInterval({ state: { error: null } })).toBe(3000);
    expect(options.retry(1, new Error('offline'))).toBe(true);
    expect(options.retry(3, new Error('offline'))).toBe(false);
  });
});

describe('formats', () => {
  it.each([
    [0, '0 B'],
    [-5, '0 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [100 * 1024, '100 KB'],
    [99.94 * 1024 * 1024, '99.9 MB'],
    [5 * 1024 ** 3, '5.0 GB'],
    [2000 * 1024 ** 4, '2000 TB'],
  ])('formatBytes(%d) = %s', (n, text) => expect(formatBytes(n)).toBe(text));

  it.each([
    [30000, 'moments', 0],
    [120000, 'minutes', 2],
    [3 * 3600000, 'hours', 3],
    [8 * 86400000, 'weeks', 1],
    [400 * 86400000, 'years', 1],
  ])('%d ms ago is %s', (ago, key, count) => {
    expect(relativeTime(1e12 - ago, 1e12)).toEqual({ key: `general:last modified:${key}`, count });
  });
});

describe('query keys and stored state', () => {
  it('names a command key by its method, arguments following', () => {
    expect(commandKey('project_details', '/p')).toEqual(['projectDetails', '/p']);
    expect(() => commandKey('no_such_command')).toThrow();
    expect(isConventionalKey(['environmentProjects'])).toBe(true);
    expect(isConventionalKey(['startMenuQuickFolders'])).toBe(true);
    expect(isConventionalKey(['environment_projects'])).toBe(false);
  });

  it('reads persisted values with their fallbacks', () => {
    expect(persistedKey('catalog-search')).toBe('orvandel-persisted-catalog-search');
    expect(viewModeKey('catalog')).toBe('orvandel-view-mode-catalog');
    expect(readers.textList('["a",1,"b"]')).toEqual(['a', 'b']);
    expect(readers.textList('{')).toEqual([]);
    expect([...readers.textSet('["x","x"]')]).toEqual(['x']);
    expect(readers.boolean('yes', true)).toBe(true);
    expect(readers.boolean('false', true)).toBe(false);
    expect(readers.text(null, 'packages')).toBe('packages');
    expect([readViewMode('catalog', null), readViewMode('templates', null), readViewMode('catalog', 'List')]).toEqual(['Grid', 'List', 'List']);
    expect([readBlenderViewMode('Steam'), readBlenderViewMode('x')]).toEqual(['Library', 'List']);
  });

  it.each([
    [null, ['library', 'content', 'collectionsLibrary', 'installs', 'resources', 'logs', 'plugins', 'settings']],
    ['nope', ['library', 'content', 'collectionsLibrary', 'installs', 'resources', 'logs', 'plugins', 'settings']],
    ['["recommendations",3]', ['library', 'content', 'collectionsLibrary', 'installs', 'resources', 'logs', 'plugins', 'settings']],
    ['["settings","recommendations",3,"library"]', ['content', 'collectionsLibrary', 'installs', 'resources', 'logs', 'plugins', 'settings', 'library']],
    ['["plugins","library"]', ['plugins', 'library', 'content', 'collectionsLibrary', 'installs', 'resources', 'logs', 'settings']],
  ])('sidebar order from %s', (raw, order) => expect(readOrder(raw)).toEqual(order));

  it('un-hides installs and resources once when migrating the hidden list', () => {
    const store = new Map<string, string>([['orvandel-sidebar-hidden', '["installs","logs","resources","bogus"]']]);
    const s = { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v) };
    expect([...readHidden(s)]).toEqual(['logs']);
    expect(store.get('orvandel-sidebar-hidden-v2')).toBe('1');
    store.set('orvandel-sidebar-hidden', '["installs"]');
    expect([...readHidden(s)]).toEqual(['installs']);
    expect([...readHidden({ getItem: () => null, setItem: () => {} })]).toEqual(['logs']);
  });
});

describe('start-up information and shortcuts', () => {
  it('falls back field by field', () => {
    const info = readStartupInfo({ language: 'ja', osType: 'Plan9', version: 3, checkForUpdates: true, defaultUnityArguments: ['-a', 1] });
    expect(info).toMatchObject({
      language: 'ja',
      osType: 'WindowsNT',
      version: null,
      checkForUpdates: true,
      defaultUnityArguments: ['-a'],
      osInfo: 'unknown OS',
    });
    expect(readStartupInfo(undefined).language).toBe('en');
  });

  it('opens the palette with Ctrl+K, Cmd+K on macOS, or a stored binding', () => {
    const press = (key: string, mods: Partial<KeyboardEvent> = {}) => ({ key, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...mods });
    expect(findShortcut(press('K', { ctrlKey: true }), {}, 'WindowsNT')).toBe('openCommandPalette');
    expect(findShortcut(press('k', { ctrlKey: true }), {}, 'Darwin')).toBeNull();
    expect(findShortcut(press('k', { metaKey: true }), {}, 'Darwin')).toBe('openCommandPalette');
    expect(findShortcut(press('k', { ctrlKey: true }), { openCommandPalette: null }, 'WindowsNT')).toBeNull();
    const bind = { ctrl: false, shift: false, alt: true, meta: false, key: 'l' };
    expect(findShortcut(press('l', { altKey: true }), { switchLogs: bind, openSettings: bind }, 'Linux')).toBe('openSettings');
  });
});
