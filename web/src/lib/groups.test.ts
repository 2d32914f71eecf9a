import { describe, expect, it } from 'vitest';
import {
  arrayMove,
  autoScrollStep,
  bulkOutcome,
  dropOrder,
  favouritesSplit,
  itemBreakdown,
  itemCount,
  passesFilters,
  reorderStart,
  sourceGroups,
  tagChoices,
  tileCount,
  tilePictures,
  type BreakdownLookups,
  type CollectionEntry,
  type GroupEntry,
} from './groups';

const g = (id: string, extra: Partial<GroupEntry> = {}): GroupEntry => ({ id, name: id, ...extra });
const groups = [g('a'), g('b'), g('c')];
const ids = (list: readonly GroupEntry[]) => list.map((x) => x.id);

describe('the source list', () => {
  it.each<[string, CollectionEntry | null, Set<string> | null, string[]]>([
    ['a collection: its ids in its order, dead ids skipped', { id: 'p', name: 'P', groupIds: ['c', 'gone', 'a'] }, new Set(['b']), ['c', 'a']],
    ['a filter set: list order', null, new Set(['c', 'a', 'gone']), ['a', 'c']],
    ['all groups', null, null, ['a', 'b', 'c']],
  ])('%s', (_, collection, filter, want) => {
    expect(ids(sourceGroups(groups, collection, filter))).toEqual(want);
  });
});

const projects: BreakdownLookups['projects'] = [
  { path: '/p/one', name: 'Castle Keep', project_type: 'Worlds' },
  { path: '/p/two', name: 'Fox', project_type: 'UpmAvatars' },
];

describe('search and filters', () => {
  const full = g('x', {
    name: 'Alpha',
    description: 'The lighthouse set',
    category: 'Clients',
    tags: ['WIP', 'night'],
    status: 'urgent',
    projectPaths: ['/p/one', '/elsewhere/secretpath'],
    blenderVersions: ['blender-4.2.1'],
  });
  const none = new Set<string>();
  it.each<[string, string, boolean]>([
    ['empty search', '  ', true],
    ['the name, any case', 'ALPH', true],
    ['the description', 'lighthouse', true],
    ['the category', 'client', true],
    ['a tag', 'wip', true],
    ["a project's name from the project list", ' castle ', true],
    ['a Blender folder', '4.2.1', true],
    ['a project path not in the list matches nothing', 'secretpath', false],
    ['a path of a known project is not searched', '/p/one', false],
    ['no text at all', 'zebra', false],
  ])('%s', (_, search, want) => {
    expect(passesFilters(full, { search, tags: none, statuses: none }, projects)).toBe(want);
  });

  it.each<[string, string[], string[], string[]]>([
    ['no filters', [], [], ['t1', 't2', 's1', 'plain']],
    ['a tag: groups with at least one active tag', ['red', 'blue'], [], ['t1', 't2']],
    ['a status', [], ['active'], ['t1', 's1']],
    ['tag and status together', ['red'], ['active'], ['t1']],
  ])('%s', (_, tags, statuses, want) => {
    const list = [
      g('t1', { tags: ['red'], status: 'active' }),
      g('t2', { tags: ['blue'], status: 'urgent' }),
      g('s1', { status: 'active' }),
      g('plain', { tags: [] }),
    ];
    expect(ids(list.filter((x) => passesFilters(x, { search: '', tags: new Set(tags), statuses: new Set(statuses) }, projects)))).toEqual(want);
  });

  it('offers the union of tags in locale order', () => {
    expect(tagChoices([g('a', { tags: ['beta', 'Alpha'] }), g('b', { tags: ['alpha', 'beta'] }), g('c')])).toEqual(['alpha', 'Alpha', 'beta']);
  });
});

describe('the favourites split', () => {
  const shown = [g('a', { favorite: true }), g('b'), g('c', { favorite: true })];
  it.each<[string, boolean, string[], string[]]>([
    ['a favourites collection exists: one list', true, [], ['a', 'b', 'c']],
    ['none exists: starred groups first', false, ['a', 'c'], ['b']],
  ])('%s', (_, has, favs, others) => {
    const r = favouritesSplit(shown, has);
    expect([ids(r.favorites), ids(r.others)]).toEqual([favs, others]);
  });
});

describe('item counts and the breakdown', () => {
  const lookups: BreakdownLookups = {
    projects: [...projects, { path: '/p/old', name: 'Old', project_type: 'LegacySdk2' }, { path: '/p/av', name: 'Av', project_type: 'Avatars' }],
    blender: [
      { folder: 'blender-4.2', category: 'Sculpt' },
      { folder: 'blender-3.6', category: '' },
    ],
    plugins: [{ id: 'kit', name: 'Kit Tools' }],
  };
  const member = g('m', {
    projectPaths: ['/p/two', '/p/one', '/p/old', '/p/unknown', '/p/av'],
    blenderVersions: ['blender-4.2', 'blender-3.6', 'blender-gone'],
    pluginItems: [
      { pluginId: 'kit', path: '/f/a', name: 'a' },
      { pluginId: 'off', path: '/f/b', name: 'b' },
      { pluginId: 'kit', path: '/f/c', name: 'c' },
    ],
  });
  it('counts projects, Blender versions and plugin items', () => {
    expect([itemCount(member), itemCount(g('e'))]).toEqual([11, 0]);
  });
  it('labels each member, first-seen order, counted', () => {
    expect(itemBreakdown(member, lookups)).toEqual([
      { label: { key: 'collections:groups:breakdown:avatars' }, count: 2 },
      { label: { key: 'collections:groups:breakdown:worlds' }, count: 1 },
      { label: { key: 'collections:groups:breakdown:legacy' }, count: 1 },
      { label: { key: 'collections:groups:breakdown:other' }, count: 1 },
      { label: { key: 'collections:groups:breakdown:blender with category', values: { category: 'Sculpt' } }, count: 1 },
      { label: { key: 'collections:groups:breakdown:blender' }, count: 2 },
      { label: { text: 'Kit Tools' }, count: 2 },
      { label: { text: 'Plugin files' }, count: 1 },
    ]);
  });
});

describe('collection tiles', () => {
  const list = [
    g('a', { coverPath: '/c/a.png', bannerPath: '/b/a.png', favorite: true }),
    g('b', { bannerPath: '/b/b.png' }),
    g('c'),
    g('d', { coverPath: '/c/d.png', favorite: true }),
    g('e', { coverPath: '/c/e.png' }),
    g('f', { bannerPath: '/b/f.png' }),
  ];
  it.each<[string, CollectionEntry, string[], number]>([
    [
      'cover else banner, list order, groups with neither skipped, at most four',
      { id: 'p', name: 'P', groupIds: ['f', 'e', 'c', 'b', 'a', 'd'] },
      ['/c/a.png', '/b/b.png', '/c/d.png', '/c/e.png'],
      6,
    ],
    [
      'the favourites box takes the starred groups whatever its ids',
      { id: 'f', name: 'F', isFavorites: true, groupIds: ['b', 'gone'] },
      ['/c/a.png', '/c/d.png'],
      1,
    ],
    ['dead ids are not counted', { id: 'q', name: 'Q', groupIds: ['gone', 'c'] }, [], 1],
  ])('%s', (_, collection, pictures, count) => {
    expect([tilePictures(collection, list), tileCount(collection, list)]).toEqual([pictures, count]);
  });
});

describe('moving', () => {
  it.each<[string, number, number, string[]]>([
    ['forward', 0, 2, ['b', 'c', 'a', 'd']],
    ['backward', 3, 1, ['a', 'd', 'b', 'c']],
    ['in place', 1, 1, ['a', 'b', 'c', 'd']],
    ['outside the list', 5, 0, ['a', 'b', 'c', 'd']],
  ])('the array move %s', (_, from, to, want) => {
    expect(arrayMove(['a', 'b', 'c', 'd'], from, to)).toEqual(want);
  });
  it.each<[string, string | null, string[]]>([
    ['onto another id', 'c', ['b', 'c', 'a']],
    ['onto itself', 'a', ['a', 'b', 'c']],
    ['outside', null, ['a', 'b', 'c']],
    ['onto an id not in the list', 'zz', ['a', 'b', 'c']],
  ])('a drop %s', (_, over, want) => {
    expect(dropOrder(['a', 'b', 'c'], 'a', over)).toEqual(want);
  });
  it('reorder mode starts from the stored ids (dead ones kept), else the source list', () => {
    expect([reorderStart({ id: 'p', name: 'P', groupIds: ['gone', 'b'] }, groups), reorderStart(null, groups)]).toEqual([
      ['gone', 'b'],
      ['a', 'b', 'c'],
    ]);
  });
});

describe('the auto-scroll step', () => {
  // The area spans 100..600.
  it.each<[string, number, number]>([
    ['at the top edge', 100, -15],
    ['40 px below the top', 140, -7.5],
    ['above the area', 90, -15],
    ['80 px from the top: none', 180, 0],
    ['in the middle', 350, 0],
    ['80 px from the bottom: none', 520, 0],
    ['20 px above the bottom', 580, 15 * (1 - 20 / 80)],
    ['at the bottom edge', 600, 15],
  ])('%s', (_, y, want) => {
    expect(autoScrollStep(y, 100, 600)).toBeCloseTo(want);
  });
});

describe('bulk toasts', () => {
  it('counts 2 of 3 with the one failure kept', () => {
    const failure = new Error('gone');
    expect(
      bulkOutcome([
        { status: 'fulfilled', value: 1 },
        { status: 'rejected', reason: failure },
        { status: 'fulfilled', value: 2 },
      ]),
    ).toEqual({
      ok: 2,
      count: 3,
      errors: [failure],
    });
  });
});
