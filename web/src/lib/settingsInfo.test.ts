import { describe, expect, it } from 'vitest';
import {
  buildText,
  connectivityDetail,
  connectivityGroups,
  connectivitySummary,
  diagnosticsCardText,
  installKindText,
  NOTHING_REACHABLE,
  programFolderText,
  replaceResult,
  updateChannelText,
  versionText,
  type ConnectivityResult,
} from './settingsInfo';

const result = (name: string, ok: boolean, category = 'Blender', more: Partial<ConnectivityResult> = {}): ConnectivityResult => ({
  category,
  name,
  url: `https://${name.toLowerCase().replace(/\W+/g, '-')}.example/`,
  ok,
  status: ok ? 200 : null,
  error: ok ? null : 'Timed out waiting for a response.',
  elapsed_ms: 120,
  ...more,
});

/** `count` results, the ones at `failed` not ok. */
const results = (count: number, failed: number[] = []) => Array.from({ length: count }, (_, i) => result(`Target ${i}`, !failed.includes(i)));

describe('connectivitySummary', () => {
  it.each([
    ['twelve with three failed', results(12, [0, 5, 11]), { ok: false, text: '3 of 12 connections unreachable' }],
    ['all ok', results(12), { ok: true, text: 'All 12 connections healthy' }],
    ['one of one ok', results(1), { ok: true, text: 'All 1 connections healthy' }],
    ['none ok', results(11, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]), { ok: false, text: NOTHING_REACHABLE }],
    ['one ok of two', results(2, [1]), { ok: false, text: '1 of 2 connections unreachable' }],
    ['no results', [], null],
  ])('%s', (_, given, want) => {
    expect(connectivitySummary(given)).toEqual(want);
  });

  it('tells nothing reachable in the words of the page', () => {
    expect(NOTHING_REACHABLE).toBe('Nothing is reachable — check your internet connection, VPN, or firewall');
  });
});

describe('connectivityGroups', () => {
  it('keeps the order in which the results first name each category, with ok of total', () => {
    const given = [
      result('Repos', false, 'Repos', { url: '' }),
      result('Orvandel updates', true, 'Orvandel'),
      result('Unity Releases', true, 'Unity'),
      result('Blender Releases', false, 'Blender'),
      result('Unity Hub / Editor Downloads', false, 'Unity'),
      result('Blender Daily Builds', true, 'Blender'),
      result('GitHub', true, 'GitHub'),
    ];
    expect(connectivityGroups(given).map((g) => [g.category, `${g.ok}/${g.total}`, g.rows.map((r) => r.name)])).toEqual([
      ['Repos', '0/1', ['Repos']],
      ['Orvandel', '1/1', ['Orvandel updates']],
      ['Unity', '1/2', ['Unity Releases', 'Unity Hub / Editor Downloads']],
      ['Blender', '1/2', ['Blender Releases', 'Blender Daily Builds']],
      ['GitHub', '1/1', ['GitHub']],
    ]);
    expect(connectivityGroups([])).toEqual([]);
  });
});

describe('connectivityDetail', () => {
  it.each([
    ['ok with an address', result('VPMM', true, 'VPMM', { url: 'https://vpmm.example/index.json' }), '120ms - https://vpmm.example/index.json'],
    ['ok without address', result('Repos', true, 'Repos', { url: '', elapsed_ms: 80 }), '80ms'],
    ['ok in no time', result('Repos', true, 'Repos', { url: '', elapsed_ms: 0 }), '0ms'],
    [
      'failed: the error, not the address',
      result('VPMM', false, 'VPMM', { error: 'Server responded with 404 Not Found' }),
      'Server responded with 404 Not Found',
    ],
    ['failed with an address of its own', result('Repos', false, 'Repos', { url: '', error: 'Issue with: My Avatars' }), 'Issue with: My Avatars'],
    ['failed without error', result('VPMM', false, 'VPMM', { error: null }), ''],
  ])('%s', (_, given, want) => {
    expect(connectivityDetail(given)).toBe(want);
  });
});

describe('replaceResult', () => {
  it('replaces every result of the name by the fresh one and keeps the others and the order', () => {
    const given = [result('A', false), result('B', false), result('A', false, 'Other')];
    const fresh = result('A', true, 'Blender', { elapsed_ms: 7 });
    expect(replaceResult(given, fresh)).toEqual([fresh, given[1], fresh]);
    expect(given[0]!.ok).toBe(false);
    expect(replaceResult(given, result('C', true))).toEqual(given);
  });
});

describe('the system details', () => {
  it.each([
    ['user', 'Installed for this user (updates itself)'],
    ['machine', 'Installed for all users (updates itself)'],
    ['portable', 'Portable or moved copy (updates by hand)'],
    ['store', 'store'],
    ['constructor', 'constructor'],
    ['', ''],
  ])('the installation kind %j reads %j', (kind, want) => {
    expect(installKindText({ kind, installDir: null, exePath: '/opt/x' })).toBe(want);
  });

  it.each([
    [
      'the installation folder',
      { kind: 'user', installDir: '/home/ann/.local/share/orvandel', exePath: '/home/ann/.local/share/orvandel/orvandel' },
      '/home/ann/.local/share/orvandel',
    ],
    ['the program without one', { kind: 'portable', installDir: null, exePath: '/tmp/orvandel/orvandel' }, '/tmp/orvandel/orvandel'],
    ['the program for an empty one', { kind: 'portable', installDir: '', exePath: '/tmp/o' }, '/tmp/o'],
  ])('the program folder is %s', (_, info, want) => {
    expect(programFolderText(info)).toBe(want);
  });

  it('shows "..." until the install info has answered', () => {
    expect(installKindText(undefined)).toBe('...');
    expect(programFolderText(undefined)).toBe('...');
  });

  it.each([
    [null, 'local build'],
    ['', 'local build'],
    ['0123456789abcdef0123', '0123456789ab'],
    ['abc', 'abc'],
  ])('the build of %j is %j', (hash, want) => {
    expect(buildText(hash)).toBe(want);
  });

  it.each([
    [null, 'unknown'],
    ['1.2.3', '1.2.3'],
  ])('the version %j reads %j', (version, want) => {
    expect(versionText(version)).toBe(want);
  });

  it.each([
    ['beta', 'Beta'],
    ['stable', 'Stable'],
    ['Beta', 'Stable'],
    [undefined, 'Stable'],
  ])('the channel %j reads %j', (channel, want) => {
    expect(updateChannelText(channel)).toBe(want);
  });

  it.each([
    ['WindowsNT', /Your Windows user name is hidden\.$/],
    ['Linux', /Your home folder is hidden \(shown as ~\)\.$/],
    ['Darwin', /Your home folder is hidden/],
  ])('the diagnostics card on %s says what is hidden', (osType, want) => {
    expect(diagnosticsCardText(osType)).toMatch(want);
  });
});
