import { describe, expect, it } from 'vitest';
import {
  compatMessage,
  compareBlenderVersions,
  filterByName,
  installedCounts,
  launchArgsToSave,
  readLibrary,
  scriptName,
  shownField,
  sortAddons,
  subtitleToSave,
  swatchGradient,
  withPreset,
} from './blenderManage';

describe('the compatibility badge', () => {
  it.each([
    ['4.1.1', '4.2', null, { key: 'blender:manage version:compat:requires newer', values: { min: '4.2', current: '4.1.1' } }],
    ['4.2', '4.2', null, null],
    ['4.2.0', '4.2', null, null],
    ['4.3', '4.2', '4.2.9', { key: 'blender:manage version:compat:built for older', values: { max: '4.2.9', current: '4.3' } }],
    ['4.2.9', null, '4.2.9', null],
    ['4.1', '4.2', '3.0', { key: 'blender:manage version:compat:requires newer', values: { min: '4.2', current: '4.1' } }],
    ['4.x', '4.0', null, null],
    ['4.x', '4.1', null, { key: 'blender:manage version:compat:requires newer', values: { min: '4.1', current: '4.x' } }],
    ['', null, null, null],
  ])('version %j with minimum %j and maximum %j', (current, min, max, want) => {
    expect(compatMessage(current, { blender_version_min: min, blender_version_max: max })).toEqual(want);
  });

  it.each([
    ['4.10', '4.9', 1],
    ['4', '4.0.0', 0],
    ['a.b', '0', 0],
    ['3.6.5', '3.6.12', -1],
  ])('compares %j with %j', (a, b, want) => {
    expect(compareBlenderVersions(a, b)).toBe(want);
  });
});

describe('the launch arguments', () => {
  it.each([
    ['', '--debug', '--debug'],
    ['   ', '--debug', '--debug'],
    ['--debug', '--debug', '--debug'],
    ['-noaudio', '--debug', '-noaudio --debug'],
    ['--debug-gpu', '--debug', '--debug-gpu --debug'],
    [' --debug ', '--debug', ' --debug '],
  ])('%j with the preset %j', (text, flag, want) => {
    expect(withPreset(text, flag)).toBe(want);
  });

  it('pressing a preset twice adds its flag once', () => {
    expect(withPreset(withPreset('', '--debug'), '--debug')).toBe('--debug');
  });

  it.each([
    ['', null],
    ['  \t ', null],
    [' --debug ', ' --debug '],
    ['-noaudio', '-noaudio'],
  ])('saves %j as %j', (text, want) => {
    expect(launchArgsToSave(text)).toBe(want);
  });

  it.each([
    ['', null],
    ['   ', null],
    ['  Rigging  ', 'Rigging'],
  ])('saves the subtitle %j as %j', (text, want) => {
    expect(subtitleToSave(text)).toBe(want);
  });
});

describe('the fields', () => {
  it.each([
    [undefined, 'Stored', 'Blender', 'Stored'],
    [undefined, null, 'Blender', 'Blender'],
    [undefined, undefined, 'Blender', 'Blender'],
    ['', 'Stored', 'Blender', ''],
    ['Typed', 'Stored', 'Blender', 'Typed'],
  ])('typed %j over stored %j shows the right text', (typed, stored, fallback, want) => {
    expect(shownField(typed, stored, fallback)).toBe(want);
  });

  it.each([
    ['/home/me/scripts/setup.py', 'setup.py'],
    ['C:\\Users\\me\\boot.py', 'boot.py'],
    ['mixed/dir\\last.py', 'last.py'],
    ['plain.py', 'plain.py'],
  ])('the script %j is listed as %j', (path, want) => {
    expect(scriptName(path)).toBe(want);
  });
});

describe('the add-ons', () => {
  const items = [
    { id: 'c', name: 'charlie' },
    { id: 'a', name: 'Alpha' },
    { id: 'b', name: 'bravo' },
    { id: 'd', name: 'Delta' },
  ];

  it.each([
    [[], ['Alpha', 'bravo', 'charlie', 'Delta']],
    [
      ['d', 'b'],
      ['bravo', 'Delta', 'Alpha', 'charlie'],
    ],
    [
      ['a', 'b', 'c', 'd'],
      ['Alpha', 'bravo', 'charlie', 'Delta'],
    ],
  ])('with %j enabled are ordered enabled first, each by name', (enabled, want) => {
    expect(sortAddons(items, new Set(enabled)).map((i) => i.name)).toEqual(want);
  });

  it.each([
    ['', ['charlie', 'Alpha', 'bravo', 'Delta']],
    ['AL', ['Alpha']],
    ['a', ['charlie', 'Alpha', 'bravo', 'Delta']],
    ['zz', []],
  ])('the filter %j keeps the right names', (filter, want) => {
    expect(filterByName(items, filter).map((i) => i.name)).toEqual(want);
  });
});

describe('what a version holds', () => {
  const library = readLibrary([
    { id: 't1', name: 'Dark', version: '1.0', kind: 'theme', installed_in: ['a'], website: null, blender_version_min: '4.2', blender_version_max: null },
    { id: 't2', name: 'Light', version: '1.0', kind: 'theme', installed_in: [] },
    { id: 'x1', name: 'Node Tools', version: '2.1', kind: 'add-on', installed_in: ['a', 'b'] },
    { id: 'x2', kind: 'add-on' },
    { id: 'junk', kind: 'script' },
    { name: 'no id', kind: 'theme' },
    null,
  ]);

  it('reads the library, dropping entries without an id or a known kind', () => {
    expect(library.map((i) => [i.id, i.name, i.kind])).toEqual([
      ['t1', 'Dark', 'theme'],
      ['t2', 'Light', 'theme'],
      ['x1', 'Node Tools', 'add-on'],
      ['x2', 'x2', 'add-on'],
    ]);
    expect(library[0]).toMatchObject({ blender_version_min: '4.2', blender_version_max: null, website: null, installed_in: ['a'] });
  });

  it.each([
    [[], { themes: 0, addons: 0 }],
    [['t1', 'x1', 'x2'], { themes: 1, addons: 2 }],
    [['t1', 't2', 'unknown'], { themes: 2, addons: 0 }],
  ])('installed %j counts as %j', (installed, want) => {
    expect(installedCounts(library, new Set(installed))).toEqual(want);
  });

  it('draws the swatch with the header over the top 35 % and the viewport below', () => {
    expect(swatchGradient({ panelHeader: '#111', viewportHi: '#222', viewportLo: '#333' })).toBe(
      'linear-gradient(to bottom, #111 0%, #111 35%, #222 35%, #333 100%)',
    );
  });

  it.each([
    [{ panelHeader: 'url(https://x.invalid/a)', viewportHi: '#222', viewportLo: '#333' }, '#3a3a3a 0%, #3a3a3a 35%, #222 35%, #333 100%'],
    [{ panelHeader: '#111', viewportHi: 'red', viewportLo: '#333' }, '#111 0%, #111 35%, #303030 35%, #333 100%'],
    [{ panelHeader: '#111', viewportHi: '#ABCDEF', viewportLo: '#12345g' }, '#111 0%, #111 35%, #ABCDEF 35%, #ABCDEF 100%'],
    [{ panelHeader: '#1111', viewportHi: '#222;x:y', viewportLo: '' }, '#3a3a3a 0%, #3a3a3a 35%, #303030 35%, #303030 100%'],
  ])('draws only #rgb and #rrggbb colours: %j', (sample, stops) => {
    expect(swatchGradient(sample)).toBe(`linear-gradient(to bottom, ${stops})`);
  });
});
