import { describe, expect, it } from 'vitest';
import { blenderProgressLine, createBlenderJobStore, downloadHost } from './blenderJobs';
import type { BlenderJob } from './downloads';

describe('install jobs', () => {
  const MiB = 1024 * 1024;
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

  const blender = (status: BlenderJob['status'], phase?: string): BlenderJob => ({
    kind: 'download',
    status,
    log: ['a'],
    progress: phase ? { version: 'b', phase, downloaded: 5, total: 10 } : undefined,
  });
});

describe('Blender job store', () => {
  function setup() {
    const calls: string[] = [];
    let installed = ['old'];
    let finishDownload!: () => void;
    let failDownload!: (e: unknown) => void;
    let endRemove: { resolve: () => void; reject: (e: unknown) => void } | null = null;
    const store = createBlenderJobStore({
      download: () =>
        new Promise<void>((res, rej) => {
          finishDownload = res;
          failDownload = rej;
        }),
      remove: () => new Promise<void>((resolve, reject) => (endRemove = { resolve, reject })),
      refetchInstalled: async () => calls.push('refetch'),
      editInstalled: (edit) => (installed = edit(installed)),
      invalidateInstalled: () => calls.push('invalidate'),
      presentError: (e) => calls.push(`error ${String(e)}`),
      cancelDownload: (folder) => calls.push(`cancel ${folder}`),
      cancelled: (folder) => calls.push(`cancelled ${folder}`),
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
      failDownload: (e: unknown) => failDownload(e),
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

  it('keeps a failed removal with its log, reports it, reads the lists again and writes the crash report', async () => {
    const s = setup();
    const removal = s.store.startUninstall('old');
    s.store.handleProgress({ version: 'old', phase: 'uninstalling', downloaded: 0, total: 0 });
    s.failRemove('os error 5');
    expect(await removal).toBe(false);
    expect(s.store.jobs.get('old')).toMatchObject({ kind: 'uninstall', status: 'error', log: ['Removing install folder…'] });
    // What a failed removal left is listed apart, and the version may be gone.
    expect(s.calls).toEqual(['error os error 5', 'invalidate', `report Blender-Uninstalls old ${JSON.stringify('Removing install folder…\nos error 5')}`]);
  });

  it('a cancelled download is cleared with the cancel toast and no crash report; other failures keep the rule', async () => {
    const s = setup();
    const download = s.store.startDownload(build);
    // Only a running download is cancelled, through its job's action as well.
    s.store.cancel('old');
    s.store.jobs.get('blender-4.2')?.cancel?.();
    expect(s.calls).toEqual(['cancel blender-4.2']);
    s.failDownload('Download of Blender blender-4.2 cancelled');
    expect(await download).toBe(false);
    expect(s.store.jobs.has('blender-4.2')).toBe(false);
    expect(s.calls).toEqual(['cancel blender-4.2', 'cancelled blender-4.2']);

    // The next failure of that folder, not cancelled, is presented and reported.
    s.calls.length = 0;
    const again = s.store.startDownload(build);
    s.failDownload('HTTP 404');
    expect(await again).toBe(false);
    expect(s.store.jobs.get('blender-4.2')).toMatchObject({ status: 'error' });
    expect(s.calls).toEqual(['error HTTP 404', `report Blender-Downloads blender-4.2 ${JSON.stringify('HTTP 404')}`]);
  });

  it('a removal has no cancel', () => {
    const s = setup();
    void s.store.startUninstall('old');
    expect(s.store.jobs.get('old')?.cancel).toBeUndefined();
    s.store.cancel('old');
    expect(s.calls).toEqual([]);
  });
});
