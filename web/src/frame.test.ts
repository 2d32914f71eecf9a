import { describe, expect, it } from 'vitest';
import { CLOSED, FLYOUT_LEAVE_MS, MENU_LEAVE_MS, menuReducer, type MenuEvent, type MenuState } from './lib/menuBar';
import { quickFolderItems, type QuickFolderAnswers } from './lib/quickFolders';
import { blenderProgressLine, createBlenderJobStore, downloadHost } from './lib/blenderJobs';
import {
  appendJobLog,
  badgeText,
  downloadEntries,
  entryProgress,
  installsTabFor,
  jobLogButtons,
  type BlenderJob,
  type DownloadEntry,
  type UnityJob,
} from './lib/downloads';
import { channelBuilds, existingInstalls } from './lib/blenderBuilds';
import { addUpdateProgress, notesToAnnounce, pickLocalized, splitLinks, unseenNotes, updateStatusKey } from './lib/update';
import { errorMessage } from './lib/errors';

const run = (events: MenuEvent[], from: MenuState = CLOSED) => events.reduce(menuReducer, from);

describe('menu bar', () => {
  it.each<[string, MenuEvent[], string | null]>([
    ['a press opens the menu', [{ type: 'press', menu: 'file' }], 'file'],
    [
      'press, release on its title: stays open',
      [
        { type: 'press', menu: 'file' },
        { type: 'release', target: 'trigger' },
      ],
      'file',
    ],
    [
      'press, drag, release on an item: closes (the item runs)',
      [
        { type: 'press', menu: 'file' },
        { type: 'release', target: 'item' },
      ],
      null,
    ],
    [
      'press, drag, release on a fly-out item: stays open',
      [
        { type: 'press', menu: 'file' },
        { type: 'release', target: 'trigger' },
      ],
      'file',
    ],
    [
      'press, drag, release on a disabled item: stays open',
      [
        { type: 'press', menu: 'file' },
        { type: 'release', target: 'inert' },
      ],
      'file',
    ],
    [
      'press, drag, release elsewhere: closes',
      [
        { type: 'press', menu: 'file' },
        { type: 'release', target: 'elsewhere' },
      ],
      null,
    ],
    [
      'dragging over another title opens that one',
      [
        { type: 'press', menu: 'file' },
        { type: 'hover', menu: 'tools' },
        { type: 'release', target: 'item' },
      ],
      null,
    ],
    [
      'hover opens, hover on another title switches',
      [
        { type: 'hover', menu: 'file' },
        { type: 'hover', menu: 'tools' },
      ],
      'tools',
    ],
    [
      'a release without a held press changes nothing',
      [
        { type: 'hover', menu: 'file' },
        { type: 'release', target: 'elsewhere' },
      ],
      'file',
    ],
    ['Escape closes', [{ type: 'hover', menu: 'file' }, { type: 'escape' }], null],
    ['a press outside closes', [{ type: 'hover', menu: 'file' }, { type: 'outsidePress' }], null],
  ])('%s', (_, events, open) => expect(run(events).open).toBe(open));

  it('closes 220 ms after the pointer left, unless it came back', () => {
    const left = run([
      { type: 'hover', menu: 'file' },
      { type: 'leave', now: 1000 },
    ]);
    expect(menuReducer(left, { type: 'tick', now: 1000 + MENU_LEAVE_MS - 1 }).open).toBe('file');
    expect(menuReducer(left, { type: 'tick', now: 1000 + MENU_LEAVE_MS }).open).toBeNull();
    const back = run([{ type: 'enter' }, { type: 'tick', now: 5000 }], left);
    expect(back.open).toBe('file');
    // Re-entering the open title also keeps it.
    expect(
      run(
        [
          { type: 'hover', menu: 'file' },
          { type: 'tick', now: 5000 },
        ],
        left,
      ).open,
    ).toBe('file');
  });

  it('does not close on leaving while a press is held: the release decides', () => {
    const s = run([
      { type: 'press', menu: 'file' },
      { type: 'leave', now: 0 },
      { type: 'tick', now: 10000 },
    ]);
    expect(s.open).toBe('file');
    expect(menuReducer(s, { type: 'release', target: 'item' }).open).toBeNull();
  });

  it('keeps one fly-out, closes it 50 ms after leaving or on hovering a plain item', () => {
    const a = run([
      { type: 'hover', menu: 'file' },
      { type: 'flyoutOpen', id: 'new' },
    ]);
    expect(menuReducer(a, { type: 'flyoutOpen', id: 'add' }).flyout).toBe('add');
    const left = menuReducer(a, { type: 'flyoutLeave', now: 100 });
    expect(menuReducer(left, { type: 'tick', now: 100 + FLYOUT_LEAVE_MS - 1 }).flyout).toBe('new');
    expect(menuReducer(left, { type: 'tick', now: 100 + FLYOUT_LEAVE_MS })).toMatchObject({ open: 'file', flyout: null });
    expect(run([{ type: 'flyoutEnter' }, { type: 'tick', now: 1000 }], left).flyout).toBe('new');
    expect(menuReducer(a, { type: 'plainHover' }).flyout).toBeNull();
    // A fly-out needs its menu.
    expect(menuReducer(CLOSED, { type: 'flyoutOpen', id: 'new' }).flyout).toBeNull();
  });
});

describe('quick folders', () => {
  const answers: QuickFolderAnswers = {
    blenderVersionsDir: '/d/blender',
    blenderLauncherDir: '/d/launcher',
    blenderLauncherDetected: false,
    settings: { default_project_path: '/d/projects', project_backup_path: '/d/backups' },
    groupBackupsDir: '/d/groups',
    projectLogsDir: '/d/plogs',
    cacheDir: '/d/cache',
  };
  it('lists the folders in menu order, the launcher only when detected', () => {
    const items = quickFolderItems(answers, '/home/u/vpm');
    expect(items.map((i) => i.key.replace('menu:file:folder:', ''))).toEqual([
      'blender versions',
      'unity projects',
      'project backups',
      'blender addons',
      'blender themes',
      'group backups',
      'logs',
      'project logs',
      'cache',
    ]);
    expect(items.find((i) => i.key.endsWith(':logs'))?.target).toEqual({ path: '/home/u/vpm/velmoth/gui-logs' });
    expect(items.find((i) => i.key.endsWith('blender themes'))?.target).toEqual({ library: 'themes' });
    const withLauncher = quickFolderItems({ ...answers, blenderLauncherDetected: true }, '');
    expect(withLauncher[1]).toEqual({ key: 'menu:file:folder:blender launcher', target: { path: '/d/launcher' } });
  });
  it('reads missing settings fields as empty paths', () => {
    const items = quickFolderItems({ ...answers, settings: null }, '');
    expect(items.find((i) => i.key.endsWith('unity projects'))?.target).toEqual({ path: '' });
  });
});

describe('install jobs', () => {
  const MiB = 1024 * 1024;
  it('keeps the newest 200 log lines', () => {
    const full = Array.from({ length: 200 }, (_, i) => `l${i}`);
    const next = appendJobLog(full, 'new');
    expect(next).toHaveLength(200);
    expect(next[0]).toBe('l1');
    expect(next[199]).toBe('new');
    expect(full).toHaveLength(200);
  });

  it.each([
    ['https://download.blender.org/release/x.zip', 'download.blender.org'],
    ['not a url', 'source'],
  ])('host of %s', (url, host) => expect(downloadHost(url)).toBe(host));

  it.each<[string, Parameters<typeof blenderProgressLine>, string]>([
    ['start of a download', [{ version: 'b', phase: 'downloading', downloaded: 0, total: 0 }, undefined, 'example.org', 0], 'Downloading from example.org…'],
    ['start without a host', [{ version: 'b', phase: 'downloading', downloaded: 0, total: 0 }, undefined, undefined, 0], 'Downloading from source…'],
    [
      'with a total, first sample',
      [{ version: 'b', phase: 'downloading', downloaded: 50 * MiB, total: 200 * MiB }, undefined, 'h', 0],
      'Downloading… 25% (50 / 200 MB)',
    ],
    [
      'with a speed',
      [{ version: 'b', phase: 'downloading', downloaded: 60 * MiB, total: 200 * MiB }, { downloaded: 50 * MiB, at: 0 }, 'h', 4000],
      'Downloading… 30% (60 / 200 MB) — 2.5 MB/s',
    ],
    [
      'samples less than 0.2 s apart: no speed',
      [{ version: 'b', phase: 'downloading', downloaded: 60 * MiB, total: 200 * MiB }, { downloaded: 50 * MiB, at: 0 }, 'h', 150],
      'Downloading… 30% (60 / 200 MB)',
    ],
    ['no length from the server', [{ version: 'b', phase: 'downloading', downloaded: 3 * MiB, total: 0 }, undefined, 'h', 0], 'Downloading… (3 MB so far)'],
    ['extracting', [{ version: 'b', phase: 'extracting', downloaded: 0, total: 0 }, undefined, 'h', 0], 'Extracting archive…'],
    ['uninstalling', [{ version: 'b', phase: 'uninstalling', downloaded: 0, total: 0 }, undefined, 'h', 0], 'Removing install folder…'],
    ['another phase', [{ version: 'b', phase: 'moving', downloaded: 0, total: 0 }, undefined, 'h', 0], 'moving'],
  ])('progress line: %s', (_, args, line) => expect(blenderProgressLine(...args).line).toBe(line));

  it('stores a new speed sample only for byte counts', () => {
    const prev = { downloaded: 1, at: 0 };
    expect(blenderProgressLine({ version: 'b', phase: 'downloading', downloaded: 9, total: 0 }, prev, 'h', 100).sample).toEqual({ downloaded: 9, at: 100 });
    expect(blenderProgressLine({ version: 'b', phase: 'extracting', downloaded: 0, total: 0 }, prev, 'h', 100).sample).toBe(prev);
  });

  const unity = (status: UnityJob['status'], cancel?: () => void): UnityJob => ({ kind: 'install', title: '6000.0.67f1', status, log: [], cancel });
  const blender = (status: BlenderJob['status'], phase?: string): BlenderJob => ({
    kind: 'download',
    status,
    log: ['a'],
    progress: phase ? { version: 'b', phase, downloaded: 5, total: 10 } : undefined,
  });

  it('lists Unity, Blender, package and Unity package jobs in that order, with default phases', () => {
    const entries = downloadEntries(
      new Map([['6000.0.67f1', unity('running')]]),
      new Map([['blender-4.2', blender('running')]]),
      new Map([['/p', { title: 'Project', proceed: 1, total: 4 }]]),
      new Map([['job', { title: 'Pack' }]]),
    );
    expect(entries.map((e) => `${e.source}:${e.key}`)).toEqual(['unity:6000.0.67f1', 'blender:blender-4.2', 'package:/p', 'unity-package:job']);
    expect(entries[0]).toMatchObject({ phase: 'installing', downloaded: 0, total: 0 });
    expect(entries[1]).toMatchObject({ phase: 'downloading' });
    expect(installsTabFor(entries)).toBe('unity');
    expect(installsTabFor(entries.slice(1))).toBe('blender');
  });

  it.each([
    [0, '0'],
    [9, '9'],
    [10, '9+'],
    [12, '9+'],
  ])('badge for %i jobs: %s', (n, text) => expect(badgeText(n)).toBe(text));

  // An entry of one source with the fields that source has (a package change has no phase or log), the rest filled in.
  type EntryFields = { [S in DownloadEntry['source']]: { source: S } & Partial<Extract<DownloadEntry, { source: S }>> }[DownloadEntry['source']];
  function entry(e: EntryFields): DownloadEntry {
    const job = { key: 'k', phase: 'downloading', downloaded: 0, total: 0, log: [], status: 'running' as const };
    switch (e.source) {
      case 'unity':
        return { ...job, title: 't', ...e };
      case 'blender':
        return { ...job, ...e };
      case 'package':
        return { key: 'k', title: 't', proceed: 0, total: 0, ...e };
      case 'unity-package':
        return { key: 'k', title: 't', ...e };
    }
  }
  it.each<[string, DownloadEntry, { percent: number | null; key: string; destructive: boolean }]>([
    [
      'downloading with a total',
      entry({ source: 'blender', downloaded: 1, total: 3 }),
      { percent: 33, key: 'downloads:phase:downloading', destructive: false },
    ],
    ['over the total is capped', entry({ source: 'unity', downloaded: 5, total: 3 }), { percent: 100, key: 'downloads:phase:downloading', destructive: false }],
    ['downloading without a total', entry({ source: 'unity', downloaded: 5 }), { percent: null, key: 'downloads:phase:downloading', destructive: false }],
    [
      'installing has no percentage',
      entry({ source: 'unity', phase: 'installing', downloaded: 1, total: 2 }),
      { percent: null, key: 'downloads:phase:installing', destructive: false },
    ],
    [
      'uninstalling is destructive',
      entry({ source: 'blender', phase: 'uninstalling' }),
      { percent: null, key: 'downloads:phase:uninstalling', destructive: true },
    ],
    [
      'an unknown phase reads as downloading',
      entry({ source: 'unity', phase: 'moving' }),
      { percent: null, key: 'downloads:phase:downloading', destructive: false },
    ],
    [
      'package changes with a total',
      entry({ source: 'package', proceed: 2, total: 3 }),
      { percent: 67, key: 'downloads:status:installing packages', destructive: false },
    ],
    [
      'package changes without a total',
      entry({ source: 'package', proceed: 0, total: 0 }),
      { percent: null, key: 'downloads:status:applying package changes', destructive: false },
    ],
  ])('progress: %s', (_, e, p) => expect(entryProgress(e)).toEqual(p));

  it.each<[string, DownloadEntry, { cancel: boolean; dismiss: boolean }]>([
    ['running Unity job with a cancel action', entry({ source: 'unity', cancel: () => {} }), { cancel: true, dismiss: false }],
    ['running Unity job without one', entry({ source: 'unity' }), { cancel: false, dismiss: false }],
    ['failed Unity job', entry({ source: 'unity', status: 'error', cancel: () => {} }), { cancel: false, dismiss: true }],
    ['running Blender job', entry({ source: 'blender' }), { cancel: false, dismiss: false }],
    ['failed Blender job', entry({ source: 'blender', status: 'error' }), { cancel: false, dismiss: true }],
  ])('job log buttons: %s', (_, e, b) => expect(jobLogButtons(e)).toEqual(b));
});

describe('Blender job store', () => {
  function setup() {
    const calls: string[] = [];
    let installed = ['old'];
    let finishDownload!: () => void;
    let endRemove: { resolve: () => void; reject: (e: unknown) => void } | null = null;
    const store = createBlenderJobStore({
      download: () => new Promise<void>((res) => (finishDownload = res)),
      remove: () => new Promise<void>((resolve, reject) => (endRemove = { resolve, reject })),
      refetchInstalled: async () => calls.push('refetch'),
      editInstalled: (edit) => (installed = edit(installed)),
      invalidateInstalled: () => calls.push('invalidate'),
      presentError: (e) => calls.push(`error ${String(e)}`),
      crashReport: (category, title, log) => calls.push(`report ${category} ${title} ${JSON.stringify(log)}`),
      success: (text) => calls.push(`toast ${text}`),
      errorText: (e) => String(e),
      now: () => 0,
    });
    return {
      store,
      calls,
      installed: () => installed,
      finishDownload: () => finishDownload(),
      finishRemove: () => endRemove?.resolve(),
      failRemove: (e: unknown) => endRemove?.reject(e),
    };
  }
  const build = { version: '4.2', url: 'https://example.org/b.zip', folder: 'blender-4.2', channel: 'Stable', branch: null };

  it('starts one download per folder and logs its progress', async () => {
    const s = setup();
    const first = s.store.startDownload(build);
    expect(await s.store.startDownload(build)).toBe(false);
    s.store.handleProgress({ version: 'blender-4.2', phase: 'downloading', downloaded: 0, total: 0 });
    expect(s.store.jobs.get('blender-4.2')?.log).toEqual(['Downloading from example.org…']);
    s.finishDownload();
    expect(await first).toBe(true);
    expect(s.store.jobs.has('blender-4.2')).toBe(false);
  });

  it('a "done" that comes after the removal answered still announces and records a removal', async () => {
    const s = setup();
    const removal = s.store.startUninstall('old');
    s.finishRemove();
    expect(await removal).toBe(true);
    expect(s.store.jobs.has('old')).toBe(false);
    s.store.handleProgress({ version: 'old', phase: 'done', downloaded: 0, total: 0 });
    expect(s.calls).toContain('toast Blender old uninstalled');
    expect(s.installed()).toEqual([]);
  });

  it('a "done" before the download answered announces the install once', async () => {
    const s = setup();
    const download = s.store.startDownload(build);
    s.store.handleProgress({ version: 'blender-4.2', phase: 'done', downloaded: 0, total: 0 });
    s.finishDownload();
    expect(await download).toBe(true);
    expect(s.calls.filter((c) => c.startsWith('toast'))).toEqual(['toast Blender blender-4.2 installed']);
    expect(s.installed()).toEqual(['old', 'blender-4.2']);
  });

  it('keeps a failed removal with its log, reports it, and writes the crash report', async () => {
    const s = setup();
    const removal = s.store.startUninstall('old');
    s.store.handleProgress({ version: 'old', phase: 'uninstalling', downloaded: 0, total: 0 });
    s.failRemove('os error 5');
    expect(await removal).toBe(false);
    expect(s.store.jobs.get('old')).toMatchObject({ kind: 'uninstall', status: 'error', log: ['Removing install folder…'] });
    expect(s.calls).toEqual(['error os error 5', `report Blender-Uninstalls old ${JSON.stringify('Removing install folder…\nos error 5')}`]);
  });
});

describe('Blender builds and installs', () => {
  it('orders a channel by version, numbers as numbers, then newest upload, no time as 0', () => {
    const builds = [
      { version: '4.2.1', channel: 'Stable', uploadedAt: 10 },
      { version: '4.10.0', channel: 'Stable', uploadedAt: 5 },
      { version: '4.2.1', channel: 'Stable', uploadedAt: 20 },
      { version: '4.2.1', channel: 'Stable', uploadedAt: null },
      { version: '9.9.9', channel: 'Daily', uploadedAt: 1 },
    ];
    expect(channelBuilds(builds, 'Stable').map((b) => `${b.version}@${b.uploadedAt}`)).toEqual(['4.10.0@5', '4.2.1@20', '4.2.1@10', '4.2.1@null']);
    expect(channelBuilds(builds, 'UPBGE')).toEqual([]);
  });

  it('merges detected and scanned installs by path and leaves out installed versions', () => {
    const detected = [
      { version: '4.1', path: '/a' },
      { version: '3.6', path: '/b' },
      { version: '4.2', path: '/c' },
    ];
    const scanned = [
      { version: '4.1.1', path: '/a' },
      { version: '2.9', path: '/d' },
    ];
    expect(existingInstalls(detected, scanned, ['3.6'])).toEqual([
      { version: '4.1.1', path: '/a' },
      { version: '4.2', path: '/c' },
      { version: '2.9', path: '/d' },
    ]);
  });
});

describe('update dialog', () => {
  it.each([
    ['Updatable', 'check update:dialog:new version description'],
    ['UpdaterDisabled', 'check update:dialog:new version updater disabled base description'],
    ['Something', undefined],
  ])('status %s', (status, key) => expect(updateStatusKey(status)).toBe(key));

  it('adds received bytes to a known total', () => {
    const p = addUpdateProgress({ downloaded: 0, total: 100 }, 400, 1000, 'WindowsNT');
    expect(addUpdateProgress(p, 500, 1000, 'WindowsNT')).toEqual({ downloaded: 900, total: 1000 });
  });

  it.each([
    ['WindowsNT', 6000000],
    ['Linux', 90000000],
    ['Darwin', 20000000],
  ])('without a total on %s, fills towards %i and stops there', (os, estimate) => {
    let p = { downloaded: 0, total: 100 };
    p = addUpdateProgress(p, estimate - 10, null, os);
    expect(p).toEqual({ downloaded: estimate - 10, total: estimate });
    p = addUpdateProgress(p, 1000, null, os);
    expect(p).toEqual({ downloaded: estimate, total: estimate });
  });

  it('picks the first language with a text', () => {
    expect(pickLocalized({ de: '', en: 'Use the store' }, ['de', 'en'])).toBe('Use the store');
    expect(pickLocalized({ ja: 'x' }, ['de', 'en'])).toBeUndefined();
    expect(pickLocalized(null, ['en'])).toBeUndefined();
  });

  it('turns https addresses into links and leaves the rest as text', () => {
    expect(splitLinks('See https://example.com/notes/(v2)?x#top, or http://example.com/x or https://localhost/y.')).toEqual([
      { link: false, text: 'See ' },
      { link: true, text: 'https://example.com/notes/(v2)?x#top' },
      { link: false, text: ', or http://example.com/x or https://localhost/y.' },
    ]);
  });
});

describe('release notes', () => {
  const note = (id: string, publishedAt: number) => ({ id, title: id, body: '', publishedAt });
  const notes = [note('a', 100), note('b', 200), note('c', 300)];
  it.each<[number | null, string[]]>([
    [null, ['a', 'b', 'c']],
    [0, ['a', 'b', 'c']],
    [200, ['c']],
    [300, []],
  ])('seen at %s: unseen %j', (seenAt, ids) => expect(unseenNotes(notes, seenAt).map((n) => n.id)).toEqual(ids));
  it('announces each unseen note once per page', () => {
    expect(notesToAnnounce(notes, 100, new Set(['b'])).map((n) => n.id)).toEqual(['c']);
    expect(notesToAnnounce(null, 0, new Set())).toEqual([]);
  });
});

describe('errors shown inside dialogs', () => {
  const t = (id: string, args: Record<string, unknown>) => `${id}|${JSON.stringify(args)}`;
  it.each<[string, unknown, string]>([
    [
      'an unrecoverable native error keeps its text',
      { type: 'Unrecoverable', message: 'not implemented: blender_versions_available' },
      'not implemented: blender_versions_available',
    ],
    ['a translatable one is translated', { type: 'Localizable', id: 'a:b', args: { n: 1 } }, 'a:b|{"n":1}'],
    ['a text', 'refused', 'refused'],
    ['an Error', new Error('boom'), 'boom'],
    ['anything else as JSON', { code: 5 }, '{"code":5}'],
  ])('%s', (_, e, text) => expect(errorMessage(e, t)).toBe(text));
});
