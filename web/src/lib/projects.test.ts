import { describe, expect, it } from 'vitest';
import {
  buildSections,
  storedSectionKey,
  categoryList,
  detectedBannerText,
  dropCategorySection,
  dropProject,
  effectiveLibraryTab,
  effectiveViewMode,
  filterBadgeCount,
  headerClick,
  isLibraryPath,
  libraryStep,
  librarySelection,
  normalizeLibraryTab,
  patchProjectsUpdated,
  projectCategory,
  readSorting,
  searchProjects,
  sortProjects,
  TYPE_ORDER,
  versionFilterOptions,
  visibleProjects,
  type GuiProject,
  type SortingKey,
} from './projects';

let n = 0;

function project(fields: Partial<GuiProject> & { name: string }): GuiProject {
  n++;
  return {
    folder_name: fields.name,
    subtitle: null,
    path: `/p/${fields.name}`,
    project_type: 'Worlds',
    unity: '2022.3.22f1',
    unity_revision: null,
    last_modified: 1000 + n,
    created_at: 1000 + n,
    favorite: false,
    is_exists: true,
    is_valid: true,
    build_target: null,
    ...fields,
  };
}

const names = (list: readonly GuiProject[]) => list.map((p) => p.name);

const none = new Set<string>();

describe('categories', () => {
  it.each([
    ['Worlds', undefined, 'worlds'],
    ['LegacyWorlds', undefined, 'worlds'],
    ['UpmWorlds', undefined, 'worlds'],
    ['Avatars', undefined, 'avatars'],
    ['LegacyAvatars', undefined, 'avatars'],
    ['UpmAvatars', undefined, 'avatars'],
    ['Unknown', undefined, 'other'],
    ['LegacySdk2', undefined, 'other'],
    ['UpmStarter', undefined, 'other'],
    ['VpmStarter', undefined, 'other'],
    ['Worlds', 'avatars', 'avatars'],
    ['Avatars', 'Props', 'Props'],
    ['Avatars', '', 'avatars'],
  ])('%s with override %s is %s', (type, override, expected) => {
    const overrides: Record<string, string> = override === undefined ? {} : { '/x': override };
    expect(projectCategory({ path: '/x', project_type: type }, overrides)).toBe(expected);
  });

  it('an override of another path or an inherited key does not count', () => {
    expect(projectCategory({ path: 'toString', project_type: 'Worlds' }, { '/other': 'avatars' })).toBe('worlds');
  });

  const projects = [
    { path: '/w', project_type: 'Worlds' },
    { path: '/o', project_type: 'Unknown' },
    { path: '/c', project_type: 'Worlds' },
    { path: '/z', project_type: 'Worlds' },
  ];
  const overrides = { '/c': 'Props', '/z': 'animals' };
  it.each<[string, string[], string[], string[]]>([
    ['built-ins in their order when used, others by locale', [], [], ['worlds', 'other', 'animals', 'Props']],
    ['custom types join the others', ['Maps'], [], ['worlds', 'other', 'animals', 'Maps', 'Props']],
    ['the stored order applies, unknown keys after', [], ['Props', 'other', 'gone'], ['Props', 'other', 'worlds', 'animals']],
  ])('%s', (_, custom, stored, expected) => {
    expect(categoryList(projects, overrides, custom, stored)).toEqual(expected);
  });

  it('version filter choices are distinct and in Unity version order', () => {
    const list = ['2022.3.22f1', '2019.4.31f1', 'weird', '2022.3.22f1', '2022.3.6f1', '2022.3.22f1c1'].map((unity, i) => project({ name: `v${i}`, unity }));
    expect(versionFilterOptions(list)).toEqual(['2019.4.31f1', '2022.3.6f1', '2022.3.22f1', '2022.3.22f1c1', 'weird']);
  });
});

describe('the visible set', () => {
  const a = project({ name: 'Alpha World', project_type: 'Worlds', unity: '2022.3.22f1' });
  const b = project({ name: 'beta avatar', project_type: 'Avatars', unity: '2022.3.22f1c1', folder_name: 'world-folder' });
  const c = project({ name: 'Gamma', project_type: 'Unknown', unity: '2019.4.31f1' });
  const all = [a, b, c];
  const base = { split: true, selectedCategories: none, versions: none, types: none, overrides: {} };
  it.each<[string, Partial<typeof base>, string[]]>([
    ['nothing selected keeps all', {}, ['Alpha World', 'beta avatar', 'Gamma']],
    ['the category selection while split is on', { selectedCategories: new Set(['avatars']) }, ['beta avatar']],
    [
      'the category selection is ignored while split is off',
      { split: false, selectedCategories: new Set(['avatars']) },
      ['Alpha World', 'beta avatar', 'Gamma'],
    ],
    ['version filter values are exact texts', { versions: new Set(['2022.3.22f1']) }, ['Alpha World']],
    ['the type filter by effective category', { types: new Set(['other', 'worlds']) }, ['Alpha World', 'Gamma']],
    ['an override moves a project into the filter', { types: new Set(['other']), overrides: { [a.path]: 'other' } }, ['Alpha World', 'Gamma']],
    ['selection and filters together', { selectedCategories: new Set(['worlds', 'other']), versions: new Set(['2019.4.31f1']) }, ['Gamma']],
  ])('%s', (_, o, expected) => {
    expect(names(visibleProjects(all, { ...base, ...o }))).toEqual(expected);
  });

  it('the search looks at the display name only, letter case ignored', () => {
    expect(names(searchProjects(all, 'WORLD'))).toEqual(['Alpha World']);
    expect(names(searchProjects(all, ''))).toEqual(names(all));
    expect(searchProjects(all, '/p/')).toEqual([]);
  });
});

describe('sorting', () => {
  // Made in this order: created_at and last_modified grow from a to e.
  const a = project({ name: 'banana', project_type: 'LegacySdk2', unity: '2022.3.6f1' });
  const b = project({ name: 'Apple', project_type: 'Avatars', unity: '2019.4.31f1' });
  const c = project({ name: 'cherry', project_type: 'Worlds', unity: '6000.0.67f1', favorite: true });
  const d = project({ name: 'date', project_type: 'VpmStarter', unity: '2022.3.22f1' });
  const e = project({ name: 'Elder', project_type: 'Unknown', unity: '2022.3.22b2' });
  const all = [a, b, c, d, e];
  const counts = new Map([
    [a.path, 5],
    [b.path, 2],
    [c.path, 9],
    [d.path, 2],
  ]);
  it.each<[SortingKey, string[]]>([
    ['createdAt', ['cherry', 'Elder', 'date', 'Apple', 'banana']],
    ['createdAtReversed', ['cherry', 'banana', 'Apple', 'date', 'Elder']],
    ['lastModified', ['cherry', 'Elder', 'date', 'Apple', 'banana']],
    ['lastModifiedReversed', ['cherry', 'banana', 'Apple', 'date', 'Elder']],
    ['name', ['cherry', 'Apple', 'banana', 'date', 'Elder']],
    ['nameReversed', ['cherry', 'Elder', 'date', 'banana', 'Apple']],
    ['type', ['cherry', 'Apple', 'date', 'Elder', 'banana']],
    ['typeReversed', ['cherry', 'banana', 'Elder', 'date', 'Apple']],
    ['unity', ['cherry', 'Apple', 'banana', 'Elder', 'date']],
    ['unityReversed', ['cherry', 'date', 'Elder', 'banana', 'Apple']],
    // Equal counts keep their order; Elder has no count and is last both ways.
    ['packages', ['cherry', 'Apple', 'date', 'banana', 'Elder']],
    ['packagesReversed', ['cherry', 'banana', 'Apple', 'date', 'Elder']],
  ])('%s, favourites first', (key, expected) => {
    expect(names(sortProjects(all, key, { customOrder: [], counts }))).toEqual(expected);
  });

  it('custom: the stored order, missing projects after it newest first, favourites not moved', () => {
    const order = [d.path, '/p/gone', a.path];
    expect(names(sortProjects(all, 'custom', { customOrder: order, counts }))).toEqual(['date', 'banana', 'Elder', 'cherry', 'Apple']);
  });

  it('without counts (Library mode) packagesReversed keeps the list order apart from favourites', () => {
    expect(names(sortProjects(all, 'packagesReversed', { customOrder: [], counts: new Map() }))).toEqual(['cherry', 'banana', 'Apple', 'date', 'Elder']);
  });

  it('the type order', () => {
    const typed = [...TYPE_ORDER].reverse().map((t) => project({ name: t, project_type: t }));
    expect(names(sortProjects(typed, 'type', { customOrder: [], counts }))).toEqual([...TYPE_ORDER]);
  });

  it.each<[unknown, SortingKey]>([
    ['nameReversed', 'nameReversed'],
    ['custom', 'custom'],
    ['customReversed', 'lastModified'],
    ['Name', 'lastModified'],
    [null, 'lastModified'],
    [3, 'lastModified'],
  ])('a stored sorting %j reads as %s', (raw, expected) => {
    expect(readSorting(raw)).toBe(expected);
  });

  it.each<[SortingKey, 'name' | 'unity', SortingKey]>([
    ['lastModified', 'name', 'name'],
    ['name', 'name', 'nameReversed'],
    ['nameReversed', 'name', 'name'],
    ['nameReversed', 'unity', 'unity'],
    ['custom', 'name', 'name'],
  ])('clicking header %s on %s gives %s', (current, header, expected) => {
    expect(headerClick(current, header)).toBe(expected);
  });

  it.each<[unknown, boolean, string]>([
    ['Steam', true, 'Library'],
    ['Steam', false, 'Grid'],
    ['Library', false, 'Grid'],
    ['Library', true, 'Library'],
    ['Grid', false, 'Grid'],
    ['List', true, 'List'],
    ['Tiles', true, 'List'],
    [undefined, true, 'List'],
  ])('stored view mode %j with Library mode %s shows %s', (raw, library, expected) => {
    expect(effectiveViewMode(raw, library)).toBe(expected);
  });
});

describe('sections', () => {
  const w = project({ name: 'w', project_type: 'Worlds' });
  const fav = project({ name: 'fav', project_type: 'Avatars', favorite: true });
  const o = project({ name: 'o', project_type: 'Unknown' });
  const sorted = [fav, w, o];
  const categories = ['avatars', 'worlds', 'other'];
  const shape = (s: ReturnType<typeof buildSections<GuiProject>>) => s.map((x) => [x.key, names(x.projects)]);
  it.each<[string, boolean, string[], Array<[string, string[]]>]>([
    [
      'nothing selected: Favorites and All',
      true,
      [],
      [
        ['favorites', ['fav']],
        ['all', ['fav', 'w', 'o']],
      ],
    ],
    [
      'split off ignores the selection',
      false,
      ['worlds'],
      [
        ['favorites', ['fav']],
        ['all', ['fav', 'w', 'o']],
      ],
    ],
    [
      'one section per selected category, in list order, favourites in both',
      true,
      ['other', 'avatars'],
      [
        ['favorites', ['fav']],
        ['category:avatars', ['fav']],
        ['category:other', ['o']],
      ],
    ],
  ])('%s', (_, split, selected, expected) => {
    expect(shape(buildSections(sorted, { split, selectedCategories: new Set(selected), categories, overrides: {} }))).toEqual(expected);
  });

  it('custom categories named like the special sections keep keys of their own', () => {
    const overrides = { [w.path]: 'favorites', [o.path]: 'all' };
    const sections = buildSections(sorted, { split: true, selectedCategories: new Set(['favorites', 'all']), categories: ['favorites', 'all'], overrides });
    expect(sections.map((x) => [x.key, x.category, names(x.projects)])).toEqual([
      ['favorites', undefined, ['fav']],
      ['category:favorites', 'favorites', ['w']],
      ['category:all', 'all', ['o']],
    ]);
    expect(new Set(sections.map((x) => x.key)).size).toBe(sections.length);
  });

  it.each([
    ['favorites', 'favorites'],
    ['all', 'all'],
    ['worlds', 'category:worlds'],
    ['category:worlds', 'category:worlds'],
  ])('a stored collapsed key %s reads as %s', (stored, key) => {
    expect(storedSectionKey(stored)).toBe(key);
  });
});

describe('drag results', () => {
  it.each<[string, string[], string, string | null, string[] | null]>([
    ['sections reorder, hidden categories appended', ['worlds', 'other'], 'other', 'worlds', ['other', 'worlds', 'avatars', 'Props']],
    ['a drop on itself does nothing', ['worlds', 'other'], 'other', 'other', null],
    ['a drop outside does nothing', ['worlds', 'other'], 'other', null, null],
  ])('%s', (_, shown, active, over, expected) => {
    expect(dropCategorySection(shown, ['avatars', 'worlds', 'other', 'Props'], active, over)).toEqual(expected);
  });

  it('a row move reorders the visible paths, appends the invisible stored ones and switches to custom', () => {
    expect(dropProject(['/a', '/b', '/c'], ['/x', '/c', '/a', '/y'], 'name', '/a', '/c')).toEqual({
      order: ['/b', '/c', '/a', '/x', '/y'],
      switchToCustom: true,
    });
    expect(dropProject(['/a', '/b'], [], 'custom', '/b', '/a')).toEqual({ order: ['/b', '/a'], switchToCustom: false });
    expect(dropProject(['/a', '/b'], [], 'name', '/a', '/a')).toBeNull();
    expect(dropProject(['/a', '/b'], [], 'name', '/a', null)).toBeNull();
  });
});

describe('texts', () => {
  it.each<[string[], string]>([
    [['/home/u/Projects/One'], "Found 1 project in your default project folder that isn't added yet: One"],
    [
      ['C:\\Projects\\A', '/x/B/', 'C:\\Projects\\<img src=x onerror=alert(1)>'],
      "Found 3 projects in your default project folder that aren't added yet: A, B, <img src=x onerror=alert(1)>",
    ],
  ])('the banner text of %j', (paths, expected) => {
    expect(detectedBannerText(paths)).toBe(expected);
  });

  it('the filter badge counts versions plus categories', () => {
    expect(filterBadgeCount(new Set(['2022.3.22f1', '2019.4.31f1']), new Set(['worlds']))).toBe(3);
    expect(filterBadgeCount(none, none)).toBe(0);
  });
});

describe('Library mode', () => {
  const paths = ['/a', '/b', '/c'];
  it.each<[string | undefined, string, string | undefined]>([
    ['/a', 'ArrowDown', '/b'],
    ['/c', 'ArrowDown', '/c'],
    ['/a', 'ArrowUp', '/a'],
    ['/c', 'ArrowUp', '/b'],
    ['/b', 'Home', '/a'],
    ['/a', 'End', '/c'],
    [undefined, 'ArrowDown', '/a'],
    ['/gone', 'ArrowUp', '/a'],
    ['/b', 'Enter', undefined],
  ])('from %s, %s selects %s', (current, key, expected) => {
    expect(libraryStep(paths, current, key)).toBe(expected);
  });

  it('the selection is the stored path when listed, else the first project', () => {
    expect(librarySelection(paths, '/b')).toBe('/b');
    expect(librarySelection(paths, '/gone')).toBe('/a');
    expect(librarySelection([], '/b')).toBeUndefined();
  });
});

describe('the Library page tabs', () => {
  it.each<[unknown, string]>([
    ['blender', 'blender'],
    ['plugin:tools:board', 'plugin:tools:board'],
    ['unity', 'unity'],
    ['other', 'unity'],
    [undefined, 'unity'],
    [3, 'unity'],
    ['Blender', 'unity'],
  ])('%j normalises to %s', (tab, expected) => {
    expect(normalizeLibraryTab(tab)).toBe(expected);
  });

  it('a plugin tab without its page shows the Unity tab', () => {
    expect(effectiveLibraryTab('plugin:gone:page', new Set())).toBe('unity');
    expect(effectiveLibraryTab('plugin:tools:board', new Set(['plugin:tools:board']))).toBe('plugin:tools:board');
    expect(effectiveLibraryTab('blender', new Set())).toBe('blender');
  });

  it.each<[string, boolean]>([
    ['/library', true],
    ['/library/', true],
    ['/library//', true],
    ['/', false],
    ['/libraryx', false],
    ['', false],
  ])('%j is the Library page: %s', (path, expected) => {
    expect(isLibraryPath(path)).toBe(expected);
  });
});

describe('"projects-updated"', () => {
  const row = project({ name: 'p', path: '/p', project_type: 'Worlds', unity: '2022.3.22f1', unity_revision: 'r1' });
  const other = project({ name: 'q', path: '/q' });
  it('a valid update takes the new fields; an invalid one changes only is_valid; another path changes nothing', () => {
    const list = [other, row];
    const valid = patchProjectsUpdated(list, [{ path: '/p', is_valid: true, project_type: 'Avatars', unity: '6000.0.67f1', unity_revision: 'r2' }]);
    expect(valid[1]).toEqual({ ...row, project_type: 'Avatars', unity: '6000.0.67f1', unity_revision: 'r2' });
    expect(valid[0]).toBe(other);
    expect(list[1]).toBe(row);
    const invalid = patchProjectsUpdated(list, [{ path: '/p', is_valid: false, project_type: 'Unknown', unity: '', unity_revision: null }]);
    expect(invalid[1]).toEqual({ ...row, is_valid: false });
    expect(patchProjectsUpdated(list, [{ path: '/nope', is_valid: false, project_type: 'Unknown', unity: '', unity_revision: null }])).toBe(list);
  });

  it('several events apply in order; events that change nothing keep the same list', () => {
    const list = [other, row];
    const unchanged = { path: '/p', is_valid: true, project_type: 'Worlds', unity: '2022.3.22f1', unity_revision: 'r1' };
    expect(patchProjectsUpdated(list, [unchanged, { ...unchanged, path: '/nope' }])).toBe(list);
    const both = patchProjectsUpdated(list, [
      { path: '/q', is_valid: false, project_type: 'Unknown', unity: '', unity_revision: null },
      { ...unchanged, unity: '6000.0.67f1' },
      { ...unchanged, unity: '6000.1.0f1' },
    ]);
    expect(both.map((p) => [p.is_valid, p.unity])).toEqual([
      [false, other.unity],
      [true, '6000.1.0f1'],
    ]);
  });
});
