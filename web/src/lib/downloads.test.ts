import { describe, expect, it } from 'vitest';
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
} from './downloads';

describe('install jobs', () => {
  it('keeps the newest 200 log lines', () => {
    const full = Array.from({ length: 200 }, (_, i) => `l${i}`);
    const next = appendJobLog(full, 'new');
    expect(next).toHaveLength(200);
    expect(next[0]).toBe('l1');
    expect(next[199]).toBe('new');
    expect(full).toHaveLength(200);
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
    ['running Blender download with a cancel action', entry({ source: 'blender', cancel: () => {} }), { cancel: true, dismiss: false }],
    ['failed Blender download', entry({ source: 'blender', status: 'error', cancel: () => {} }), { cancel: false, dismiss: true }],
    ['failed Blender job', entry({ source: 'blender', status: 'error' }), { cancel: false, dismiss: true }],
  ])('job log buttons: %s', (_, e, b) => expect(jobLogButtons(e)).toEqual(b));
});
