import { describe, expect, it } from 'vitest';
import type { CatalogPackage, GuiPackage } from './catalog';
import { versionText } from './versions';
import { dependencyPill, knownNames, listingRepositories, localVersions, packageMap, shownPackage, sourceLabels } from './packageDetail';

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
const v = (text: string) => {
  const [core, pre = ''] = text.split('-');
  const [major, minor, patch] = core!.split('.').map(Number);
  return { major: major!, minor: minor!, patch: patch!, pre, build: '' };
};
const local = (name: string, version: string, extra: Partial<GuiPackage> = {}): GuiPackage => ({
  name,
  version: v(version),
  source: 'LocalUser',
  ...extra,
});
const remote = (id: string, display_name: string) => ({ Remote: { id, display_name } });

describe('the shown fields', () => {
  const locals = localVersions(
    [
      local('com.x', '1.0.0-beta.1', { display_name: 'Old X' }),
      local('com.x', '1.2.0', {
        display_name: 'Local X',
        description: 'local text',
        license: 'MIT',
        unity: [2019, 4],
        dependencies: [{ name: 'com.d', version: '1.0.0' }],
      }),
      local('com.other', '9.0.0'),
      local('com.x', '1.0.0'),
    ],
    'com.x',
  );
  it('takes the local versions in the package version order, newest first', () => {
    expect(locals.map((p) => versionText(p.version))).toEqual(['1.2.0', '1.0.0', '1.0.0-beta.1']);
  });
  it.each<[string, CatalogPackage | undefined, readonly GuiPackage[], Record<string, unknown> | null]>([
    ['neither', undefined, [], null],
    [
      'the local entry alone',
      undefined,
      locals,
      {
        displayName: 'Local X',
        description: 'local text',
        license: 'MIT',
        unity: [2019, 4],
        latestVersion: '1.2.0',
        versions: ['1.2.0', '1.0.0', '1.0.0-beta.1'],
        author: '',
      },
    ],
    [
      'the catalog entry alone',
      cat('com.x', { display_name: 'Cat X', license: 'Apache-2.0', latest_version: '2.0.0', versions: ['2.0.0', '1.0.0'], author: 'Ann' }),
      [],
      { displayName: 'Cat X', description: '', license: 'Apache-2.0', unity: null, latestVersion: '2.0.0', versions: ['2.0.0', '1.0.0'], author: 'Ann' },
    ],
    [
      'both: the catalog wins field by field, the local entry fills the gaps',
      cat('com.x', { display_name: 'Cat X', unity: [2022, 3], latest_version: '2.0.0', versions: ['2.0.0'] }),
      locals,
      {
        displayName: 'Cat X',
        description: 'local text',
        license: 'MIT',
        unity: [2022, 3],
        latestVersion: '2.0.0',
        versions: ['2.0.0'],
        dependencies: [{ name: 'com.d', version: '1.0.0' }],
      },
    ],
  ])('%s', (_, c, l, want) => {
    const shown = shownPackage('com.x', c, l);
    if (want === null) expect(shown).toBeNull();
    else expect(shown).toMatchObject(want);
  });
  it('names the package by its id when nothing else names it', () => {
    expect(shownPackage('com.bare', undefined, [local('com.bare', '1.0.0')])?.displayName).toBe('com.bare');
  });
});

describe('sources and repositories', () => {
  it('labels each source once', () => {
    expect(
      sourceLabels([
        local('com.x', '2.0.0'),
        local('com.x', '1.0.0', { source: remote('com.r', 'Repo R') }),
        local('com.x', '0.9.0', { source: remote('com.r', 'Repo R') }),
        local('com.x', '0.1.0'),
      ]),
    ).toEqual(['User package', 'Repo R']);
  });
  it('lists the catalog repositories that list it, else the derived ones', () => {
    const catalogRepos = [
      { url: 'https://a', name: 'A', title: '', package_ids: ['com.x'] },
      { url: 'https://b', name: 'B', title: '', package_ids: ['com.y'] },
      { url: 'https://c', name: 'C', title: '' },
    ];
    const derived = [{ url: 'https://official', name: 'VIRoze Official', title: 'VIRoze Official', package_ids: ['com.x', 'com.z'] }];
    expect(listingRepositories('com.x', catalogRepos, derived).map((r) => r.name)).toEqual(['A']);
    expect(listingRepositories('com.z', catalogRepos, derived).map((r) => r.name)).toEqual(['VIRoze Official']);
    expect(listingRepositories('com.none', catalogRepos, derived)).toEqual([]);
  });
});

describe('dependency pills', () => {
  const map = packageMap(
    [cat('com.viroze.base', { display_name: 'Derived Base' })],
    [cat('com.cat', { display_name: 'Catalog Pkg' }), cat('com.viroze.base', { display_name: 'VIRoze Base' })],
  );
  const known = knownNames([
    local('com.local', '1.0.0', { display_name: 'Local Name' }),
    local('com.local', '0.1.0', { display_name: 'Later Name' }),
    local('com.unity.known', '1.0.0'),
  ]);
  it.each([
    ['a package of the map', 'com.viroze.base', undefined, 'VIRoze Base', { kind: 'package', id: 'com.viroze.base' }],
    ['a catalog package', 'com.cat', '1.0.0', 'Catalog Pkg', { kind: 'package', id: 'com.cat' }],
    [
      'a name only the package manager knows',
      'com.local',
      '1.0.0',
      'Local Name',
      { kind: 'repositories', tooltip: "Local Name isn't in the community VPM Catalog -- open Resources to find it" },
    ],
    ['a known com.unity. name goes to the Repositories page', 'com.unity.known', '2.0.1', 'com.unity.known', { kind: 'repositories' }],
    [
      'com.unity. with a range: its manual of major.minor',
      'com.unity.x',
      '2.0.1',
      'com.unity.x',
      { kind: 'url', url: 'https://docs.unity3d.com/Packages/com.unity.x@2.0/', tooltip: "Open com.unity.x's Unity manual page" },
    ],
    [
      'com.unity. with a range without minor: the catalog',
      'com.unity.x',
      '>=2',
      'com.unity.x',
      { kind: 'url', url: 'https://catalog.viroze-vpm.org/packages/com.unity.x/' },
    ],
    [
      'the same id without a range (a VPM dependency): the catalog',
      'com.unity.x',
      undefined,
      'com.unity.x',
      { kind: 'url', url: 'https://catalog.viroze-vpm.org/packages/com.unity.x/', tooltip: 'Open com.unity.x on the VPM Catalog' },
    ],
    ['an id nobody knows', 'com.nobody', '1.0.0', 'com.nobody', { kind: 'url', tooltip: 'Open com.nobody on the VPM Catalog' }],
  ])('%s', (_, id, range, label, target) => {
    const pill = dependencyPill(id, range, map, known);
    expect(pill.label).toBe(label);
    expect(pill.target).toMatchObject(target);
  });
});
