import { describe, expect, it } from 'vitest';
import {
  browserBuilds,
  browserChannelOf,
  buildSizeText,
  channelBuilds,
  channelCounts,
  existingInstalls,
  installedLabel,
  rowProgress,
  uploadedText,
} from './blenderBuilds';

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

  const builds = [
    { version: '4.2.3', channel: 'Stable', branch: null, folder: '4.2.3' },
    { version: '4.4.0', channel: 'Daily', branch: 'main', folder: '4.4.0-a' },
    { version: '4.3.0', channel: 'Experimental', branch: 'PR-Grease', folder: '4.3.0-b' },
    { version: '4.2.1', channel: 'Bforartists', branch: null, folder: 'bfa-4.2.1' },
  ];

  it('filters the browser by channel and by the trimmed, lower-cased search in version, branch or channel', () => {
    const cases: Array<[string, string, string[]]> = [
      ['All', '', ['4.2.3', '4.4.0', '4.3.0', '4.2.1']],
      ['Custom', '', []],
      ['Existing', '4', []],
      ['Daily', '', ['4.4.0']],
      ['UPBGE', '', []],
      ['All', '  MAIN ', ['4.4.0']],
      ['All', 'grease', ['4.3.0']],
      ['All', 'bforart', ['4.2.1']],
      ['All', '4.2', ['4.2.3', '4.2.1']],
      ['Stable', '4.4', []],
      ['All', 'nothing', []],
    ];
    for (const [channel, search, versions] of cases) {
      expect(
        browserBuilds(builds, channel, search).map((b) => b.version),
        `${channel} / ${search}`,
      ).toEqual(versions);
    }
  });

  it('counts the builds of each channel, All counting every build', () => {
    expect(channelCounts(builds)).toEqual({ All: 4, Stable: 1, Daily: 1, Experimental: 1, Bforartists: 1 });
    expect(channelCounts([])).toEqual({ All: 0 });
  });

  it('opens the browser for the eight channel choices only', () => {
    for (const c of ['All', 'Stable', 'Daily', 'Experimental', 'Bforartists', 'UPBGE', 'Custom', 'Existing']) expect(browserChannelOf(c)).toBe(c);
    for (const c of [undefined, '', 'daily', 'Nightly', 'blender']) expect(browserChannelOf(c)).toBeUndefined();
  });

  it("labels an installed row by its build's version, or by the folder name without a pill", () => {
    expect(installedLabel('4.4.0-a', builds)).toEqual({ version: '4.4.0', channel: 'Daily', branch: 'main' });
    expect(installedLabel('my-build', builds)).toEqual({ version: 'my-build', channel: null, branch: null });
  });

  it("gives a row's bar and caption", () => {
    const cases: Array<[Parameters<typeof rowProgress>, ReturnType<typeof rowProgress>]> = [
      [
        ['download', { phase: 'downloading', downloaded: 50, total: 200 }],
        { percent: 25, destructive: false, key: 'installs:blender:status:downloading pct', args: { pct: 25 } },
      ],
      [
        ['download', { phase: 'downloading', downloaded: 2, total: 3 }],
        { percent: 67, destructive: false, key: 'installs:blender:status:downloading pct', args: { pct: 67 } },
      ],
      [
        ['download', { phase: 'downloading', downloaded: 900, total: 300 }],
        { percent: 100, destructive: false, key: 'installs:blender:status:downloading pct', args: { pct: 100 } },
      ],
      [['download', { phase: 'downloading', downloaded: 900, total: 0 }], { percent: null, destructive: false, key: 'installs:blender:status:downloading' }],
      [['download', undefined], { percent: null, destructive: false, key: 'installs:blender:status:downloading' }],
      [['download', { phase: 'extracting', downloaded: 0, total: 0 }], { percent: null, destructive: false, key: 'installs:blender:status:extracting' }],
      [['uninstall', { phase: 'uninstalling', downloaded: 0, total: 0 }], { percent: null, destructive: true, key: 'installs:blender:status:uninstalling' }],
    ];
    for (const [args, expected] of cases) expect(rowProgress(...args)).toEqual(expected);
  });

  it('writes sizes as GB from 1,024 MiB, else whole MB, and upload times in local time', () => {
    const MiB = 1024 * 1024;
    const cases: Array<[number | null | undefined, string]> = [
      [1024 * MiB, '1.0 GB'],
      [1536 * MiB, '1.5 GB'],
      [1023.6 * MiB, '1024 MB'],
      [342 * MiB + 10, '342 MB'],
      [0, '0 MB'],
      [null, ''],
      [undefined, ''],
    ];
    for (const [bytes, text] of cases) expect(buildSizeText(bytes)).toBe(text);
    expect(uploadedText(1_700_000_000, 'en-US')).toBe(new Date(1_700_000_000_000).toLocaleString('en-US'));
    expect(uploadedText(null)).toBe('');
    expect(uploadedText(undefined)).toBe('');
  });
});
