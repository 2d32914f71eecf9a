import { describe, expect, it } from 'vitest';
import { applyLabel, captureLine, installedInText, libraryViewName, readTemplates, searchByName, versionText, ymd } from './blenderLibraryPages';
import { viewModeKey } from './persisted';

describe('the library pages', () => {
  const items = [{ name: 'Dusk Theme' }, { name: 'dawn' }, { name: 'Node Tools' }];

  it.each([
    ['', ['Dusk Theme', 'dawn', 'Node Tools']],
    ['  ', ['Dusk Theme', 'dawn', 'Node Tools']],
    ['  DU ', ['Dusk Theme']],
    ['d', ['Dusk Theme', 'dawn', 'Node Tools']],
    ['theme', ['Dusk Theme']],
    ['x', []],
  ])('the search %j keeps the right names in order', (search, want) => {
    expect(searchByName(items, search).map((i) => i.name)).toEqual(want);
  });

  it.each([
    [[], null],
    [['4.2.0'], 'Installed in: 4.2.0'],
    [['4.2.0', '4.1.1'], 'Installed in: 4.2.0, 4.1.1'],
  ])('installed in %j reads %j', (versions, want) => {
    expect(installedInText(versions)).toBe(want);
  });

  it.each([
    ['1.2.0', 'v1.2.0'],
    ['', ''],
  ])('the version %j reads %j', (version, want) => {
    expect(versionText(version)).toBe(want);
  });

  it('keeps each kind under its own view key', () => {
    expect(viewModeKey(libraryViewName('theme'))).toBe('orvandel-view-mode-blender-library-theme');
    expect(viewModeKey(libraryViewName('add-on'))).toBe('orvandel-view-mode-blender-library-add-on');
  });
});

describe('the templates page', () => {
  const at = new Date(2025, 2, 7, 12, 0).getTime();
  const template = (snapshot: object) => readTemplates([{ id: 'a', name: 'A', snapshot, createdAt: at }])[0]!;

  it.each([
    [{ themeId: 'dusk', launchArgs: '--debug', startupScripts: ['/a.py'] }, 'Theme · Launch args · 1 startup script · 2025-03-07'],
    [{ themeId: null, launchArgs: null, startupScripts: ['/a.py', '/b.py'] }, '2 startup scripts · 2025-03-07'],
    [{ themeId: 'dusk', launchArgs: '', startupScripts: [] }, 'Theme · 2025-03-07'],
    [{ themeId: null, launchArgs: null, startupScripts: [] }, 'No settings captured · 2025-03-07'],
    [{}, 'No settings captured · 2025-03-07'],
  ])('the capture line of %j', (snapshot, want) => {
    expect(captureLine(template(snapshot))).toBe(want);
  });

  it('writes the date as year-month-day with two-digit parts', () => {
    expect(ymd(new Date(2024, 0, 2, 3, 4).getTime())).toBe('2024-01-02');
  });

  it('labels a version with its name and version', () => {
    expect(applyLabel({ name: 'Main', version: '4.2.0' })).toBe('Main (4.2.0)');
  });

  it('drops malformed templates', () => {
    expect(readTemplates([null, { id: 1, name: 'x' }, { id: 'b', name: 'B' }, 'junk']).map((t) => t.id)).toEqual(['b']);
    expect(readTemplates({})).toEqual([]);
  });
});
