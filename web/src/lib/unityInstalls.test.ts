import { describe, expect, it } from 'vitest';
import {
  chosenDownloadSize,
  defaultRelease,
  editorPollInterval,
  filterReleases,
  installSize,
  installedEditors,
  installsTab,
  isSafeHubLink,
  majorLabel,
  majorLabels,
  progressLine,
  reinstallModules,
  releaseDateText,
  type StreamFilter,
  type UnityRelease,
} from './unityInstalls';

const MIB = 1024 * 1024;

describe('the tab an address opens', () => {
  it.each([
    [{}, 'unity'],
    [{ tab: 'unity' }, 'unity'],
    [{ tab: 'something' }, 'unity'],
    [{ tab: 'blender' }, 'blender'],
    [{ tab: 'orvandel' }, 'orvandel'],
    [{ tab: 'unity', channel: 'daily' }, 'blender'],
    [{ tab: 'orvandel', channel: '' }, 'blender'],
  ] as const)('%j opens %s', (search, tab) => {
    expect(installsTab(search)).toBe(tab);
  });
});

describe('major labels', () => {
  it.each([
    ['6000.2.1f1', 'Unity 6'],
    ['6000.0.67f1', 'Unity 6'],
    ['6001.1.0a1', 'Unity 6'],
    ['2022.3.22f1', '2022'],
    ['2019.4.31f1', '2019'],
    ['beta.1', null],
    ['', null],
  ])('%s is labelled %s', (version, label) => {
    expect(majorLabel(version)).toBe(label);
  });

  it('orders the labels by their highest major number, highest first, each once', () => {
    const versions = ['2019.4.31f1', '6000.0.67f1', '2022.3.22f1', '6000.2.1f1', 'odd', '2022.3.6f1', '2021.3.1f1'];
    expect(majorLabels(versions.map((version) => ({ version })))).toEqual(['Unity 6', '2022', '2021', '2019']);
  });
});

const release = (version: string, stream: string, viroze = false): UnityRelease => ({ ...defaultRelease(version, stream), viroze });

describe('the browser filter', () => {
  const list = [
    release('6000.2.1f1', 'SUPPORTED'),
    release('6000.0.67f1', 'LTS', true),
    release('6000.3.0b2', 'BETA'),
    release('2022.3.22f1', 'LTS', true),
    release('2021.3.45f1', 'LTS'),
  ];
  const shown = (stream: StreamFilter, major: string | null, search: string) => filterReleases(list, { stream, major, search }).map((r) => r.version);

  it.each([
    ['All', null, '', ['6000.2.1f1', '6000.0.67f1', '6000.3.0b2', '2022.3.22f1', '2021.3.45f1']],
    ['VIRoze', null, '', ['6000.0.67f1', '2022.3.22f1']],
    ['LTS', null, '', ['6000.0.67f1', '2022.3.22f1', '2021.3.45f1']],
    ['BETA', null, '', ['6000.3.0b2']],
    ['ALPHA', null, '', []],
    ['All', 'Unity 6', '', ['6000.2.1f1', '6000.0.67f1', '6000.3.0b2']],
    ['LTS', '2022', '', ['2022.3.22f1']],
    ['All', null, '  2022.3 ', ['2022.3.22f1']],
    ['All', null, 'Beta', ['6000.3.0b2']],
    ['All', null, 'supp', ['6000.2.1f1']],
    ['VIRoze', 'Unity 6', 'b2', []],
  ] as const)('stream %s, major %s, search %j', (stream, major, search, expected) => {
    expect(shown(stream, major, search)).toEqual(expected);
  });
});

describe('sizes and dates', () => {
  it.each([
    [0, ''],
    [null, ''],
    [undefined, ''],
    [-5, ''],
    [1, '0 MB'],
    [700 * MIB, '700 MB'],
    [1023.4 * MIB, '1023 MB'],
    [1024 * MIB, '1.0 GB'],
    [3_900_000_000, '3.6 GB'],
  ])('%s bytes show as %j', (bytes, text) => {
    expect(installSize(bytes)).toBe(text);
  });

  it('shows a release date as the local date of its seconds, and nothing without one', () => {
    const seconds = new Date(2024, 2, 22, 12, 0, 0).getTime() / 1000;
    expect(releaseDateText(seconds)).toBe('2024-03-22');
    expect(releaseDateText(null)).toBe('');
  });

  it('adds up the download sizes of the chosen modules only', () => {
    const modules = [
      { id: 'android', name: 'Android', parent: null, downloadSize: 600 * MIB, installedSize: null },
      { id: 'ios', name: 'iOS', parent: null, downloadSize: null, installedSize: null },
      { id: 'webgl', name: 'WebGL', parent: null, downloadSize: 300 * MIB, installedSize: null },
    ];
    expect(chosenDownloadSize(modules, new Set(['android', 'ios']))).toBe(600 * MIB);
    expect(chosenDownloadSize(modules, new Set())).toBe(0);
  });
});

describe('the progress line', () => {
  const p = (phase: string, downloaded = 0, total = 0) => ({ version: '2022.3.22f1', phase, downloaded, total });
  it.each([
    [p('downloading', 50, 200), 25, 'installs:unity:phase:downloading pct', { pct: 25 }],
    [p('downloading', 2, 3), 67, 'installs:unity:phase:downloading pct', { pct: 67 }],
    [p('downloading', 300, 200), 100, 'installs:unity:phase:downloading pct', { pct: 100 }],
    [p('downloading', 500, 0), null, 'installs:unity:phase:downloading', {}],
    [p('verifying'), null, 'installs:unity:phase:verifying', {}],
    [p('installing'), null, 'installs:unity:phase:installing', {}],
    [p('uninstalling'), null, 'installs:unity:phase:uninstalling', {}],
    [p('done'), null, 'installs:unity:phase:working', {}],
  ])('%j', (progress, percent, key, args) => {
    expect(progressLine(progress)).toEqual({ percent, key, args });
  });
});

describe('releases, editors and links', () => {
  it('gives a version the list does not hold a default record with a Hub link of its own', () => {
    expect(defaultRelease('2022.3.5f1')).toEqual({
      version: '2022.3.5f1',
      stream: '',
      releaseDate: null,
      recommended: false,
      viroze: false,
      deepLink: 'unityhub://2022.3.5f1',
      size: null,
      androidModuleSize: null,
      iosModuleSize: null,
    });
    expect(defaultRelease('2022.3.5f1', 'LTS').stream).toBe('LTS');
  });

  it.each([
    ['unityhub://2022.3.22f1/887be4894c44', true],
    ['unityhub://2022.3.22f1', true],
    ['unityhub://6000.0.67f1/ABCDEF0123', true],
    ['unityhub://2022.3.22f1/', false],
    ['unityhub://2022.3.22f1/887be4894c44/x', false],
    ['unityhub://2022.3.22f1/zz', false],
    ['unityhub://not-a-version/887be4894c44', false],
    ['unityhub://2022.3.22f1/887be4894c44?x=1', false],
    ['https://example.com/2022.3.22f1', false],
    ['file:///etc/passwd', false],
  ])('%s may be opened: %s', (link, safe) => {
    expect(isSafeHubLink(link)).toBe(safe);
  });

  it('maps each version to the path of its last pair, skipping entries of another shape', () => {
    const map = installedEditors([
      ['/a/2022/Editor/Unity', '2022.3.22f1', false],
      ['/b/2019/Editor/Unity', '2019.4.31f1', true],
      ['/c/2022/Editor/Unity', '2022.3.22f1', false],
      [42 as unknown as string, '6000.0.67f1'],
    ]);
    expect([...map]).toEqual([
      ['2022.3.22f1', '/c/2022/Editor/Unity'],
      ['2019.4.31f1', '/b/2019/Editor/Unity'],
    ]);
    expect(installedEditors(null).size).toBe(0);
  });

  it.each([
    [{ android: true, ios: false }, ['android']],
    [{ android: false, ios: true }, ['ios']],
    [{ android: true, ios: true }, ['android', 'ios']],
    [{}, []],
    [undefined, []],
  ])('a reinstall of an editor with %j brings back %j', (installed, modules) => {
    expect(reinstallModules(installed)).toEqual(modules);
  });

  it('polls every 5 s while the window is visible and focused, else every 30 s', () => {
    expect(editorPollInterval(true)).toBe(5000);
    expect(editorPollInterval(false)).toBe(30000);
  });
});
