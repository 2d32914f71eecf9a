import { describe, expect, it } from 'vitest';
import {
  createPictureResets,
  libraryKeyStep,
  libraryPaneLayout,
  librarySelectedFolder,
  libraryShown,
  librarySortChecked,
  librarySortPick,
  librarySortToggle,
  LIBRARY_SORT_KEYS,
  WIDE_PANE,
} from './blenderLibraryMode';
import { type BlenderInstalledVersion, type BlenderSorting, blenderSections, categoryTabs, sortVersions } from './blenderVersions';
import { sortMenuPick, sortMenuToggle } from './sections';

const v = (folder: string, o: Partial<BlenderInstalledVersion> = {}): BlenderInstalledVersion => ({
  folder,
  name: folder,
  version: '4.2.0',
  channel: 'Stable',
  branch: null,
  category: null,
  favorite: false,
  subtitle: null,
  path: `/v/${folder}`,
  iconPath: null,
  logoPath: null,
  bannerPath: null,
  addedAt: 0,
  lastModified: 0,
  lastLaunched: null,
  launchArgs: null,
  startupScripts: [],
  ...o,
});

describe('keyboard navigation over the shown versions', () => {
  // "b" is a favourite: listed under Favorites and under its category, visited once.
  const sorted = [v('a', { category: 'Avatars' }), v('b', { category: 'Worlds', favorite: true }), v('c', { category: 'Avatars' }), v('d')];
  const shown = libraryShown(sorted, true, new Set()).map((x) => x.folder);
  const sections = blenderSections(sorted, { split: true, selectedTabs: new Set(), tabs: categoryTabs(sorted, []) });

  it('walks the flat sorted list, not the sections', () => {
    expect(sections.map((s) => s.key)).toEqual(['favorites', 'all']);
    expect(shown).toEqual(['a', 'b', 'c', 'd']);
  });

  it.each([
    ['ArrowDown from the first', 'a', 'ArrowDown', 'b'],
    ['ArrowDown over the favourite once', 'b', 'ArrowDown', 'c'],
    ['ArrowDown stops at the end', 'd', 'ArrowDown', 'd'],
    ['ArrowUp', 'c', 'ArrowUp', 'b'],
    ['ArrowUp stops at the start', 'a', 'ArrowUp', 'a'],
    ['Home', 'c', 'Home', 'a'],
    ['End', 'a', 'End', 'd'],
    ['ArrowDown from an unshown selection starts at the first', 'gone', 'ArrowDown', 'a'],
    ['ArrowUp from an unshown selection starts at the first', 'gone', 'ArrowUp', 'a'],
    ['ArrowDown without a selection', undefined, 'ArrowDown', 'a'],
    ['a key the list does not handle', 'a', 'PageDown', undefined],
  ])('%s', (_, current, key, want) => {
    expect(libraryKeyStep(shown, current, key)).toBe(want);
  });

  it('has nothing to select in an empty list', () => {
    expect(libraryKeyStep([], undefined, 'ArrowDown')).toBeUndefined();
  });

  it.each([
    ['split on, one category selected', true, ['Avatars'], ['a', 'c']],
    ['split on, nothing selected', true, [], ['a', 'b', 'c', 'd']],
    ['split off: the selection is ignored', false, ['Avatars'], ['a', 'b', 'c', 'd']],
    ['"Not set" selected', true, ['Not set'], ['d']],
  ])('the shown versions with %s', (_, split, tabs, want) => {
    expect(libraryShown(sorted, split, new Set(tabs)).map((x) => x.folder)).toEqual(want);
  });
});

describe('the selection', () => {
  it.each([
    ['the remembered folder while shown', ['a', 'b'], 'b', 'b'],
    ['the first shown when the remembered one is gone', ['a', 'b'], 'gone', 'a'],
    ['the first shown when none is remembered', ['a', 'b'], null, 'a'],
    ['none when nothing is shown', [], 'a', undefined],
  ])('%s', (_, shown, remembered, want) => {
    expect(librarySelectedFolder(shown, remembered)).toBe(want);
  });
});

describe('the sort menu', () => {
  it.each<[BlenderSorting, (typeof LIBRARY_SORT_KEYS)[number], BlenderSorting]>([
    ['name', 'version', 'version'],
    ['nameReversed', 'version', 'versionReversed'],
    ['custom', 'channel', 'channel'],
    ['addonsReversed', 'addedAt', 'addedAtReversed'],
  ])('choosing a key from %s keeps the direction', (current, key, want) => {
    expect(librarySortPick(current, key)).toBe(want);
  });

  it.each<[BlenderSorting, BlenderSorting]>([
    ['custom', 'lastModifiedReversed'],
    ['name', 'nameReversed'],
    ['nameReversed', 'name'],
    ['lastModifiedReversed', 'lastModified'],
  ])('the direction toggle from %s', (current, want) => {
    expect(librarySortToggle(current)).toBe(want);
  });

  it('marks the current key, none while custom; offers no add-on count', () => {
    expect([librarySortChecked('custom'), librarySortChecked('versionReversed'), librarySortChecked('name')]).toEqual([null, 'version', 'name']);
    expect(LIBRARY_SORT_KEYS).not.toContain('addons');
  });

  it('the toggle from "custom" lists the least recently modified version first', () => {
    const list = [v('new', { lastModified: 300 }), v('old', { lastModified: 100 }), v('mid', { lastModified: 200 })];
    const sorted = sortVersions(list, librarySortToggle('custom'), { all: list, customOrder: [], addonCounts: new Map() });
    expect(sorted.map((x) => x.folder)).toEqual(['old', 'mid', 'new']);
  });

  it.each([
    ['custom', 'name', 'name'],
    ['unityReversed', 'name', 'nameReversed'],
    ['createdAt', 'type', 'type'],
  ])("the projects page's choice from %s of %s", (current, key, want) => {
    expect(sortMenuPick(current, key)).toBe(want);
  });

  it.each([
    ['custom', 'lastModifiedReversed'],
    ['type', 'typeReversed'],
    ['createdAtReversed', 'createdAt'],
  ])("the projects page's toggle from %s", (current, want) => {
    expect(sortMenuToggle(current, 'lastModified')).toBe(want);
  });
});

describe('the pane layout', () => {
  it.each([
    ['narrow', WIDE_PANE - 1, { stats: false, columns: 1, detailsLastLaunched: true }],
    ['wide', WIDE_PANE, { stats: true, columns: 2, detailsLastLaunched: false }],
  ])('%s pane', (_, width, want) => {
    expect(libraryPaneLayout(width)).toEqual(want);
  });
});

describe('picture resets', () => {
  it('fire once per picture, however often it fails to render', () => {
    const r = createPictureResets();
    expect([r.report('4.2', 'icon', '/a.png'), r.report('4.2', 'icon', '/a.png'), r.report('4.2', 'icon', '/a.png')]).toEqual([true, false, false]);
    // Another picture, another kind or another version is its own reset.
    expect([r.report('4.2', 'icon', '/b.png'), r.report('4.2', 'banner', '/a.png'), r.report('3.6', 'icon', '/a.png')]).toEqual([true, true, true]);
  });
});
