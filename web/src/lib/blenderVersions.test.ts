import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  type BlenderInstalledVersion,
  type BlenderSorting,
  blenderHeaderClick,
  blenderSections,
  categoryTabs,
  createActivityStack,
  dropVersion,
  dropdownLabel,
  filterCounts,
  filterVersions,
  launchConfig,
  leftoverSummary,
  mergeCustomOrder,
  readBlenderSorting,
  readLeftovers,
  renameCalls,
  shownBlenderView,
  shownFolders,
  sortVersions,
  themesByFolder,
  toggleCollapsed,
} from './blenderVersions';
import { dropCategorySection, showsSectionHeaders } from './sections';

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
const folders = (list: readonly { folder: string }[]) => list.map((x) => x.folder);

describe('filterVersions', () => {
  const all = [
    v('a', { name: 'Main Rig', channel: 'Stable', version: '4.2.1', category: 'Avatars' }),
    v('b', { name: 'Nightly', channel: 'Daily', version: '4.3.0', branch: 'main' }),
    v('c', { name: 'Own build', channel: '', version: '3.6.5', category: 'Worlds' }),
    v('d', { name: 'Game', channel: 'UPBGE', version: '0.36', branch: 'feature-x' }),
  ];
  it.each<[string, string, string[], string[], string[]]>([
    ['nothing set', '', [], [], ['a', 'b', 'c', 'd']],
    ['search in name', '  rig ', [], [], ['a']],
    ['search in channel', 'daily', [], [], ['b']],
    ['search in version', '3.6', [], [], ['c']],
    ['search in branch', 'FEATURE', [], [], ['d']],
    ['channel filter', '', ['Daily', 'UPBGE'], [], ['b', 'd']],
    ['"Custom" does not match an empty channel', '', ['Custom'], [], []],
    ['category filter with "Not set"', '', [], ['Not set'], ['b', 'd']],
    ['category filter', '', [], ['Worlds', 'Avatars'], ['a', 'c']],
    ['all three together', 'n', ['Daily', 'Stable'], ['Not set'], ['b']],
  ])('%s', (_, search, channels, categories, expected) => {
    expect(folders(filterVersions(all, { search, channels: new Set(channels), categories: new Set(categories) }))).toEqual(expected);
  });

  it('counts each value among all versions', () => {
    const counts = filterCounts(all);
    expect(Object.fromEntries(counts.channels)).toEqual({ Stable: 1, Daily: 1, Experimental: 0, Bforartists: 0, UPBGE: 1, Custom: 0 });
    expect(counts.categories.get('Not set')).toBe(2);
    expect(counts.categories.get('Worlds')).toBe(1);
  });
});

describe('sorting', () => {
  const all = [
    v('a', { name: 'b-name', channel: 'Stable', version: '4.9', category: 'Worlds', addedAt: 30, lastModified: 10 }),
    v('b', { name: 'a-name', channel: 'Daily', version: '4.10', category: null, addedAt: 10, lastModified: 30 }),
    v('c', { name: 'c-name', channel: 'Experimental', version: '3.6', category: 'Animations', addedAt: 20, lastModified: 20 }),
    v('d', { name: 'a-name', channel: 'Daily', version: '4.10', category: 'Worlds', addedAt: 10, lastModified: 30 }),
  ];
  const addonCounts = new Map([
    ['a', 2],
    ['c', 5],
    ['d', 0],
  ]);
  it.each<[BlenderSorting, string[]]>([
    ['custom', ['c', 'a', 'b', 'd']],
    ['channel', ['b', 'd', 'c', 'a']],
    ['channelReversed', ['a', 'c', 'b', 'd']],
    ['version', ['c', 'a', 'b', 'd']],
    ['versionReversed', ['b', 'd', 'a', 'c']],
    ['name', ['b', 'd', 'a', 'c']],
    ['nameReversed', ['c', 'a', 'b', 'd']],
    ['category', ['c', 'a', 'd', 'b']],
    ['categoryReversed', ['b', 'a', 'd', 'c']],
    ['addedAt', ['a', 'c', 'b', 'd']],
    ['addedAtReversed', ['b', 'd', 'c', 'a']],
    ['lastModified', ['b', 'd', 'c', 'a']],
    ['lastModifiedReversed', ['a', 'c', 'b', 'd']],
    ['addons', ['d', 'a', 'c', 'b']],
    ['addonsReversed', ['c', 'a', 'd', 'b']],
  ])('%s', (sorting, expected) => {
    expect(folders(sortVersions(all, sorting, { all, customOrder: ['c', 'gone', 'a'], addonCounts }))).toEqual(expected);
  });

  it.each<[unknown, BlenderSorting]>([
    ['addonsReversed', 'addonsReversed'],
    ['lastModified', 'lastModified'],
    ['packages', 'custom'],
    ['', 'custom'],
    [null, 'custom'],
  ])('a stored %j reads as %s', (raw, expected) => {
    expect(readBlenderSorting(raw)).toBe(expected);
  });

  it.each<[BlenderSorting, 'name' | 'version', BlenderSorting]>([
    ['custom', 'name', 'name'],
    ['name', 'name', 'nameReversed'],
    ['nameReversed', 'name', 'name'],
    ['nameReversed', 'version', 'version'],
  ])('header click on %s with %s gives %s', (current, base, expected) => {
    expect(blenderHeaderClick(current, base)).toBe(expected);
  });

  it('merges the custom order: stored names that exist, then the rest in native order', () => {
    expect(mergeCustomOrder([v('x'), v('y'), v('z'), v('w')], ['z', 'gone', 'x', 'z'])).toEqual(['z', 'x', 'y', 'w']);
  });
});

describe('tabs, dropdown and sections', () => {
  const sorted = [
    v('a', { category: 'Worlds', favorite: true }),
    v('b', { category: null }),
    v('c', { category: 'Animations' }),
    v('d', { category: 'Worlds' }),
  ];
  it.each<[string[], [string, number][]]>([
    [
      [],
      [
        ['Animations', 1],
        ['Worlds', 2],
        ['Not set', 1],
      ],
    ],
    [
      ['Not set', 'Worlds'],
      [
        ['Not set', 1],
        ['Worlds', 2],
        ['Animations', 1],
      ],
    ],
  ])('tabs with remembered order %j', (order, expected) => {
    expect(categoryTabs(sorted, order).map((t) => [t.category, t.count])).toEqual(expected);
  });

  const tabs = categoryTabs(sorted, []);
  const words = { all: 'All', nTypes: (n: number) => `${n} Types` };
  it.each<[string[], string]>([
    [[], 'All (4)'],
    [['Worlds'], 'Worlds'],
    [['Worlds', 'Not set'], '2 Types'],
  ])('dropdown label with %j', (selected, expected) => {
    expect(dropdownLabel(new Set(selected), tabs, sorted.length, words)).toBe(expected);
  });

  it.each<[string, typeof sorted, boolean, string[], [string, string[]][], boolean]>([
    [
      'favourites and all',
      sorted,
      true,
      [],
      [
        ['favorites', ['a']],
        ['all', ['a', 'b', 'c', 'd']],
      ],
      true,
    ],
    ['only "all" needs no header', sorted.slice(1), true, [], [['all', ['b', 'c', 'd']]], false],
    [
      'selected tabs in tab order',
      sorted,
      true,
      ['Not set', 'Worlds'],
      [
        ['favorites', ['a']],
        ['category:Worlds', ['a', 'd']],
        ['category:Not set', ['b']],
      ],
      true,
    ],
    ['split off ignores the selection', sorted.slice(1), false, ['Worlds'], [['all', ['b', 'c', 'd']]], false],
    ['one category without favourites', sorted.slice(1), true, ['Animations'], [['category:Animations', ['c']]], true],
    ['a favourite outside the selection is not shown', sorted, true, ['Animations'], [['category:Animations', ['c']]], true],
  ])('sections: %s', (_, list, split, selected, expected, headers) => {
    const sections = blenderSections(list, { split, selectedTabs: new Set(selected), tabs: categoryTabs(list, []) });
    expect(sections.map((s) => [s.key, folders(s.items)])).toEqual(expected);
    expect(showsSectionHeaders(sections)).toBe(headers);
  });

  it('keeps a collapsed set per view', () => {
    const list = toggleCollapsed(new Set(), 'favorites');
    expect([...list]).toEqual(['favorites']);
    expect([...toggleCollapsed(list, 'favorites')]).toEqual([]);
  });
});

describe('drag results', () => {
  it.each<[string, string[], string, string | null, BlenderSorting, { order: string[]; switchToCustom: boolean } | null]>([
    ['across sections, switching from name', ['a', 'd', 'b'], 'b', 'a', 'name', { order: ['b', 'a', 'd', 'x'], switchToCustom: true }],
    ['already custom', ['a', 'd', 'b'], 'a', 'b', 'custom', { order: ['d', 'b', 'a', 'x'], switchToCustom: false }],
    ['onto itself', ['a', 'b'], 'a', 'a', 'name', null],
    ['outside', ['a', 'b'], 'a', null, 'name', null],
  ])('%s', (_, shown, active, over, sorting, expected) => {
    expect(dropVersion(shown, ['x', 'a'], sorting, active, over)).toEqual(expected);
  });

  it('lists shown folders once, skipping the favourites copy', () => {
    const sections = blenderSections([v('a', { favorite: true, category: 'Worlds' }), v('b', { category: 'Worlds' })], {
      split: true,
      selectedTabs: new Set(['Worlds']),
      tabs: [{ category: 'Worlds', count: 2 }],
    });
    expect(shownFolders(sections)).toEqual(['a', 'b']);
  });

  it.each<[string, string | null, string[] | null]>([
    ['Worlds', 'Animations', ['Worlds', 'Animations', 'Not set']],
    ['Animations', 'Animations', null],
    ['Worlds', null, null],
  ])('dropping section %s on %s', (active, over, expected) => {
    expect(dropCategorySection(['Animations', 'Worlds'], ['Animations', 'Worlds', 'Not set'], active, over)).toEqual(expected);
  });
});

describe('stored view', () => {
  it.each<[string | null, boolean, boolean, string]>([
    ['Steam', true, true, 'Library'],
    ['Library', false, true, 'Grid'],
    ['Library', true, false, 'Grid'],
    ['Steam', true, false, 'Grid'],
    ['Grid', false, false, 'Grid'],
    ['bogus', true, true, 'List'],
    [null, true, true, 'List'],
  ])('%j with library mode %s, offered %s shows %s', (raw, enabled, offered, expected) => {
    expect(shownBlenderView(raw, enabled, offered)).toBe(expected);
  });
});

describe('renameCalls', () => {
  const current = v('f', { name: 'Main', subtitle: 'sub', channel: 'Stable', branch: null, category: 'Worlds' });
  it.each<[string, { name: string; subtitle: string; channel: string; branch: string }, unknown[]]>([
    ['nothing changed', { name: ' Main ', subtitle: 'sub', channel: 'Stable', branch: '' }, []],
    [
      'an emptied name is "Blender"',
      { name: '  ', subtitle: 'sub', channel: 'Stable', branch: '' },
      [{ command: 'blender_version_meta_set', args: { folder: 'f', name: 'Blender', category: 'Worlds' } }],
    ],
    [
      'cleared subtitle and channel, new branch',
      { name: 'Main', subtitle: ' ', channel: '', branch: ' main ' },
      [
        { command: 'blender_version_set_subtitle', args: { folder: 'f', subtitle: null } },
        { command: 'blender_version_channel_set', args: { folder: 'f', channel: null } },
        { command: 'blender_version_branch_set', args: { folder: 'f', branch: 'main' } },
      ],
    ],
  ])('%s', (_, fields, expected) => {
    expect(renameCalls(current, fields)).toEqual(expected);
  });
});

describe('activity stack', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('keeps four messages and empties 4 s after the last one', () => {
    const seen: (readonly string[])[] = [];
    const stack = createActivityStack((s) => seen.push(s));
    for (const m of ['1', '2', '3', '4', '5']) stack.push(m);
    expect(seen.at(-1)).toEqual(['2', '3', '4', '5']);
    vi.advanceTimersByTime(3000);
    stack.push('6');
    vi.advanceTimersByTime(3999);
    expect(seen.at(-1)).toEqual(['3', '4', '5', '6']);
    vi.advanceTimersByTime(1);
    expect(seen.at(-1)).toEqual([]);
    stack.dispose();
  });
});

describe('the launch-config icon and the themes', () => {
  it.each([
    ['neither', null, [], null],
    ['blank arguments only', '  ', [], null],
    ['arguments', '--debug', [], { args: '--debug', scripts: 0 }],
    ['scripts', null, ['/a.py', '/b.py'], { args: null, scripts: 2 }],
    ['both', '-noaudio', ['/a.py'], { args: '-noaudio', scripts: 1 }],
  ])('%s', (_, launchArgs, startupScripts, want) => {
    expect(launchConfig({ launchArgs, startupScripts })).toEqual(want);
  });

  it('reads the theme of each folder, leaving out entries without one and malformed answers', () => {
    const got = themesByFolder([{ version: '4.2', theme_id: 'dark' }, { version: '3.6', theme_id: null }, { version: 7, theme_id: 'x' }, null]);
    expect([...got]).toEqual([['4.2', 'dark']]);
    expect(themesByFolder({ error: 'no' }).size).toBe(0);
  });
});

describe('removal leftovers', () => {
  it('reads the answer, dropping malformed entries and counting what has no count', () => {
    expect(
      readLeftovers([
        { entry: '.removing-1-4.2', folder: '4.2', path: '/v/.removing-1-4.2', left: ['lib/a.py', 3], count: 12 },
        { entry: '.removing-1-x', folder: 'x', path: '/v/.removing-1-x', left: ['mnt'] },
        { entry: 5, folder: 'y', path: '/p' },
        null,
      ]),
    ).toEqual([
      { entry: '.removing-1-4.2', folder: '4.2', path: '/v/.removing-1-4.2', left: ['lib/a.py'], count: 12 },
      { entry: '.removing-1-x', folder: 'x', path: '/v/.removing-1-x', left: ['mnt'], count: 1 },
    ]);
    expect(readLeftovers({})).toEqual([]);
  });

  it.each([
    [1, "Blender 4.2 was removed, but 1 item couldn't be deleted:"],
    [3, "Blender 4.2 was removed, but 3 items couldn't be deleted:"],
  ])('%i left reads %j', (count, want) => expect(leftoverSummary({ folder: '4.2', count })).toBe(want));
});
