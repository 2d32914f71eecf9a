import { describe, expect, it } from 'vitest';
import type { UserRepository } from './repositories';
import {
  addedWithRepositoryText,
  unreachableText,
  builtinRepositoryIdByUrl,
  catalogCountText,
  catalogFilterActive,
  createRevalidation,
  filterPackages,
  findRepository,
  gridColumns,
  isPackageAdded,
  mergeCatalog,
  normalizeRepoUrl,
  repoByPackageId,
  repositoryMatches,
  repositorySearchTexts,
  unityLines,
  viroDerivedCatalog,
  type CatalogPackage,
  type GuiPackage,
  type PackageFilterState,
} from './catalog';

const repo = (index: number, id: string, url: string | null, display_name = id): UserRepository => ({ index, id, url, display_name });

describe('repository addresses', () => {
  it.each([
    ['https://Example.com/VPM/index.json', 'example.com/vpm/index.json'],
    ['  https://example.com/vpm/// ', 'example.com/vpm'],
    ['https://packages.viroze.com/official?download', 'packages.viroze.com/official'],
    ['https://example.com/list?download&token=A', 'example.com/list?token=a'],
    ['https://example.com:8443/list', 'example.com:8443/list'],
    ['https://example.com:443/list/', 'example.com/list'],
    ['http://example.com/list', 'example.com/list'],
    ['Not A URL//', 'not a url'],
  ])('%j has the normal form %j', (text, normal) => {
    expect(normalizeRepoUrl(text)).toBe(normal);
  });

  it('finds a repository by the normal form and the built-in ids by exact address only', () => {
    const repos = [
      { url: 'https://a.example/x/', name: 'A', title: '' },
      { url: 'https://A.example/x', name: 'second', title: '' },
    ];
    expect(findRepository(repos, 'HTTPS://a.example/x')?.name).toBe('A');
    expect(findRepository(repos, 'https://a.example/y')).toBeUndefined();
    expect(builtinRepositoryIdByUrl('https://packages.viroze.com/curated?download')).toBe('com.viroze.repos.curated');
    expect(builtinRepositoryIdByUrl('https://packages.viroze.com/packages/index.json')).toBe('com.viroze.repos.official');
    expect(builtinRepositoryIdByUrl('https://packages.viroze.com/official')).toBeNull();
  });
});

describe('the catalog of the official and curated repositories', () => {
  const v = (text: string) => {
    const [core, pre = ''] = text.split('-');
    const [major, minor, patch] = core.split('.').map(Number);
    return { major, minor, patch, pre, build: '' };
  };
  const remote = (id: string) => ({ Remote: { id, display_name: id } });
  const pkg = (name: string, version: string, source: GuiPackage['source'], extra: Partial<GuiPackage> = {}): GuiPackage => ({
    name,
    version: v(version),
    source,
    ...extra,
  });

  it('groups versions by package, newest first, and lists each repository that provides packages', () => {
    const derived = viroDerivedCatalog([
      pkg('com.viroze.base', '3.1.0-beta.2', remote('com.viroze.repos.official'), { display_name: 'Old Name' }),
      pkg('com.viroze.base', '3.1.0', remote('com.viroze.repos.official'), { display_name: 'Base', unity: [2022, 3], documentation_url: 'https://docs' }),
      pkg('com.viroze.base', '3.0.10', remote('com.viroze.repos.official')),
      pkg('com.example.curated', '1.0.0', remote('com.viroze.repos.curated')),
      pkg('com.example.user', '9.0.0', remote('com.example.user-repo')),
      pkg('com.example.local', '1.0.0', 'LocalUser'),
    ]);
    expect(derived.packages.map((p) => [p.id, p.display_name, p.latest_version, p.versions])).toEqual([
      ['com.viroze.base', 'Base', '3.1.0', ['3.1.0', '3.1.0-beta.2', '3.0.10']],
      ['com.example.curated', 'com.example.curated', '1.0.0', ['1.0.0']],
    ]);
    expect(derived.packages[0]).toMatchObject({ unity: [2022, 3], documentation_url: 'https://docs', author: '', authors: [] });
    expect(derived.packages[0].sources).toBeUndefined();
    expect(derived.repositories).toEqual([
      { url: 'https://packages.viroze.com/official?download', name: 'VIRoze Official', title: 'VIRoze Official', package_ids: ['com.viroze.base'] },
      { url: 'https://packages.viroze.com/curated?download', name: 'VIRoze Curated', title: 'VIRoze Curated', package_ids: ['com.example.curated'] },
    ]);
  });

  it('leaves out a built-in repository that provides nothing and records every provider of a package', () => {
    const derived = viroDerivedCatalog([
      pkg('com.both', '1.0.0', remote('com.viroze.repos.curated')),
      pkg('com.both', '1.0.0', remote('com.viroze.repos.official')),
    ]);
    expect([...derived.repoIdsByPackageId.get('com.both')!].sort()).toEqual(['com.viroze.repos.curated', 'com.viroze.repos.official']);
    expect(viroDerivedCatalog([pkg('com.c', '1.0.0', remote('com.viroze.repos.curated'))]).repositories.map((r) => r.name)).toEqual(['VIRoze Curated']);
  });
});

const cat = (id: string, extra: Partial<CatalogPackage> = {}): CatalogPackage => ({
  id,
  display_name: id,
  description: '',
  authors: [],
  author: '',
  latest_version: '1.0.0',
  versions: ['1.0.0'],
  changelog_url: null,
  documentation_url: null,
  license: null,
  unity: null,
  dependencies: [],
  vpm_dependencies: [],
  legacy_packages: [],
  url: null,
  ...extra,
});

describe('the merged catalog', () => {
  it('puts catalog entries over derived ones, orders by lower-cased name and drops derived repositories the catalog lists', () => {
    const derived = {
      packages: [cat('com.viroze.base', { display_name: 'zeta derived' }), cat('com.viroze.only', { display_name: 'Beta' })],
      repositories: [
        { url: 'https://packages.viroze.com/official?download', name: 'VIRoze Official', title: 'VIRoze Official', package_ids: ['com.viroze.base'] },
        { url: 'https://packages.viroze.com/curated?download', name: 'VIRoze Curated', title: 'VIRoze Curated', package_ids: ['com.viroze.only'] },
      ],
      repoIdsByPackageId: new Map(),
    };
    const merged = mergeCatalog(
      {
        packages: [cat('com.viroze.base', { display_name: 'alpha from catalog' }), cat('com.x', { display_name: 'Gamma' })],
        repositories: [{ url: 'https://x.example/index.json', name: 'X', title: '', package_ids: ['com.viroze.base', 'com.x'] }],
      },
      derived,
    );
    expect(merged.packages.map((p) => p.display_name)).toEqual(['alpha from catalog', 'Beta', 'Gamma']);
    expect(merged.repositories.map((r) => r.name)).toEqual(['VIRoze Curated', 'X']);
    expect(mergeCatalog(undefined, derived).packages.map((p) => p.id)).toEqual(['com.viroze.only', 'com.viroze.base']);
  });
});

describe('membership', () => {
  const repos = [
    { url: 'https://first.example/index.json', name: 'First', title: '', package_ids: ['com.both', 'com.first'] },
    { url: 'https://second.example/index.json?download', name: 'Second', title: '', package_ids: ['com.both'] },
    { url: 'https://third.example/index.json', name: 'Third', title: '', package_ids: ['com.both'] },
  ];
  it.each([
    ['nothing added: the first lister', [], 'First', false],
    ['only the second added: through the second', ['HTTPS://second.example/index.json/'], 'Second', true],
    ['second and third added: the first added one', ['https://second.example/index.json', 'https://third.example/index.json'], 'Second', true],
    ['the first added: stays the first', ['https://first.example/index.json', 'https://third.example/index.json'], 'First', true],
  ])('%s', (_, urls, name, added) => {
    const set = new Set(urls.map(normalizeRepoUrl));
    const map = repoByPackageId(repos, set);
    expect(map.get('com.both')?.name).toBe(name);
    expect(isPackageAdded('com.both', map, set, new Set())).toBe(added);
    expect(isPackageAdded('com.both', map, set, new Set(['com.both']))).toBe(false);
    expect(isPackageAdded('com.unknown', map, set, new Set())).toBe(false);
  });
});

describe('the toast of a package added with its repository', () => {
  it.each([
    [0, 'Added Alpha and its repository “Tools”.'],
    [1, "Added Alpha and its repository “Tools”; the repository's 1 other package is off."],
    [2, "Added Alpha and its repository “Tools”; the repository's 2 other packages are off."],
    [21, "Added Alpha and its repository “Tools”; the repository's 21 other packages are off."],
  ])('%i other packages', (others, text) => {
    expect(addedWithRepositoryText('Alpha', 'Tools', others)).toBe(text);
  });
});

describe('package filters', () => {
  const list = [
    cat('hidden', { sources: ['vpm_catalog'] }),
    cat('added', { sources: ['vpm_catalog'], unity: [2022, 3] }),
    cat('vpmm', { sources: ['vpmm'], unity: [2019, 4] }),
    cat('nosources', { sources: [] }),
    cat('derived'),
    cat('custom', { sources: ['custom:a', 'vpmm'] }),
  ];
  const tags: Record<string, string[]> = { added: ['tools'], vpmm: ['fun'], hidden: ['tools'] };
  const base: PackageFilterState = {
    showHidden: false,
    hidden: new Set(['hidden']),
    repoFilter: 'all',
    isAdded: (p) => p.id === 'added' || p.id === 'derived',
    disabledSources: new Set(),
    tagFilters: new Set(),
    tagsOf: (id) => tags[id],
    unityFilter: 'all',
  };
  it.each<[string, Partial<PackageFilterState>, string[]]>([
    ['hidden ones dropped', {}, ['added', 'vpmm', 'nosources', 'derived', 'custom']],
    ['hidden ones shown', { showHidden: true }, ['hidden', 'added', 'vpmm', 'nosources', 'derived', 'custom']],
    ['added only', { repoFilter: 'added' }, ['added', 'derived']],
    ['not added only', { repoFilter: 'not-added' }, ['vpmm', 'nosources', 'custom']],
    ['every database unchecked keeps packages without sources', { disabledSources: new Set(['vpm_catalog', 'vpmm', 'custom:a']) }, ['nosources', 'derived']],
    ['one of two sources still checked', { disabledSources: new Set(['vpmm']) }, ['added', 'nosources', 'derived', 'custom']],
    ['a tag', { tagFilters: new Set(['tools']) }, ['added']],
    ['untagged and a tag', { tagFilters: new Set(['__untagged__', 'fun']) }, ['vpmm', 'nosources', 'derived', 'custom']],
    ['a Unity line', { unityFilter: '2022.3' }, ['added']],
    ['no Unity declared', { unityFilter: 'none' }, ['nosources', 'derived', 'custom']],
    ['hidden before the rest', { showHidden: false, tagFilters: new Set(['tools']), repoFilter: 'not-added' }, []],
  ])('%s', (_, change, ids) => {
    expect(filterPackages(list, { ...base, ...change }).map((p) => p.id)).toEqual(ids);
  });

  it.each([
    [{ repoFilter: 'all', tagCount: 0, disabledSourceCount: 0, unityFilter: 'all' }, false, '12 packages'],
    [{ repoFilter: 'added', tagCount: 0, disabledSourceCount: 0, unityFilter: 'all' }, true, '3 of 12 packages'],
    [{ repoFilter: 'all', tagCount: 1, disabledSourceCount: 0, unityFilter: 'all' }, true, '3 of 12 packages'],
    [{ repoFilter: 'all', tagCount: 0, disabledSourceCount: 2, unityFilter: 'all' }, true, '3 of 12 packages'],
    [{ repoFilter: 'all', tagCount: 0, disabledSourceCount: 0, unityFilter: 'none' }, true, '3 of 12 packages'],
  ])('filter state %j: active %j, count %j', (state, active, text) => {
    expect(catalogFilterActive(state)).toBe(active);
    expect(catalogCountText(3, 12, catalogFilterActive(state), 'packages')).toBe(text);
  });
  // The search looks in each text on its own: a search never matches across the end of one and the start of the next.
  it.each<[string, string, boolean]>([
    ['', 'an empty search', true],
    ['kit', 'a part of the title', true],
    ['avatar tools', 'the title, case aside', true],
    ['org.example.kit', 'the name', true],
    ['https://example.org/vpm', 'the address', true],
    ['index.json', 'the end of the address', true],
    ['kitorg', 'the end of the title and the start of the name', false],
    ['example.kithttps', 'the end of the name and the start of the address', false],
    ['nothing', 'a text in none of them', false],
  ])('a repository search for %j (%s) matches: %j', (q, _what, expected) => {
    const texts = repositorySearchTexts({ title: 'Avatar Tools Kit', name: 'org.example.kit', url: 'https://example.org/VPM/index.json' });
    expect(repositoryMatches(texts, q)).toBe(expected);
  });
  it('counts repositories the same way', () => {
    expect(catalogCountText(1, 4, false, 'repositories')).toBe('4 repositories');
    expect(catalogCountText(1, 4, true, 'repositories')).toBe('1 of 4 repositories');
  });
});

describe('layout and Unity lines', () => {
  it.each([
    [1000, 4],
    [429, 1],
    [0, 1],
    [430, 2],
    [1074, 4],
    [1075, 5],
    [4000, 5],
  ])('a container %i px wide has %i columns', (width, columns) => {
    expect(gridColumns(width)).toBe(columns);
  });

  it('takes each editor line once, by major then minor, newest first', () => {
    const e = (v: string) => ['/x', v, false] as const;
    expect(unityLines([e('2019.4.31f1'), e('2022.3.6f1'), e('2022.3.22f1'), e('6000.0.67f1'), e('2022.10.1f1'), e('2022'), e('x.y.z')])).toEqual([
      '6000.0',
      '2022.10',
      '2022.3',
      '2019.4',
    ]);
    expect(unityLines(null)).toEqual([]);
  });
});

describe('background revalidation', () => {
  it('forces one fetch per page instance until one fails', async () => {
    const outcomes: Array<() => Promise<void>> = [() => Promise.reject(new Error('offline')), () => Promise.resolve()];
    let calls = 0;
    const revalidate = createRevalidation(() => outcomes[calls++]?.() ?? Promise.resolve());
    revalidate(false);
    expect(calls).toBe(0);
    revalidate(true);
    revalidate(true);
    expect(calls).toBe(1);
    await Promise.resolve();
    await Promise.resolve();
    revalidate(true);
    expect(calls).toBe(2);
    await Promise.resolve();
    await Promise.resolve();
    revalidate(true);
    expect(calls).toBe(2);
  });
});

describe('unreachableText', () => {
  it.each([
    [['the VPMM index'], 'Catalog refreshed, but the VPMM index could not be reached; what it listed before is kept.'],
    [['the VPMM index', '3 repositories'], 'Catalog refreshed, but the VPMM index and 3 repositories could not be reached; what they listed before is kept.'],
    [
      ['the VPMM index', 'the repository list', 'the database "Extra"'],
      'Catalog refreshed, but the VPMM index, the repository list and the database "Extra" could not be reached; what they listed before is kept.',
    ],
  ])('%j', (names, text) => expect(unreachableText(names)).toBe(text));
});
