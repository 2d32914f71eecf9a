import { describe, expect, it } from 'vitest';
import {
  buildPackageRows,
  CURATED_REPOSITORY,
  findDependents,
  isUnityCompatible,
  OFFICIAL_REPOSITORY,
  sourceCodeUrl,
  type GuiPackage,
  type GuiPackageInfo,
  type PackageRow,
  type ProjectDetailsForRows,
  type UserRepositoryInfo,
} from './packageRows';
import { packageInfo, versionOf } from './testing/packages';

const AVATARS = 'com.viroze.avatars';

const WORLDS = 'com.viroze.worlds';

const BASE = 'com.viroze.base';

const RESOLVER = 'com.viroze.core.vpm-resolver';

const version = versionOf;

const REPO_NAMES: Record<string, string> = { [OFFICIAL_REPOSITORY]: 'Official', [CURATED_REPOSITORY]: 'Curated' };

type Extra = Partial<Omit<GuiPackageInfo, 'version'>>;

function info(name: string, text: string, extra: Extra = {}): GuiPackageInfo {
  return packageInfo(name, text, extra);
}

/** A version offered by `from`: a repository id (default the official one) or "local". */
function pkg(name: string, text: string, extra: Extra & { from?: string } = {}): GuiPackage {
  const { from = OFFICIAL_REPOSITORY, ...rest } = extra;
  return {
    ...info(name, text, rest),
    source: from === 'local' ? 'LocalUser' : { Remote: { id: from, display_name: REPO_NAMES[from] ?? from.toUpperCase() } },
  };
}

interface Options {
  details?: ProjectDetailsForRows;
  hidden?: string[];
  hideLocal?: boolean;
  userRepos?: UserRepositoryInfo[];
  pre?: boolean;
  dates?: Record<string, string>;
}

function build(packages: GuiPackage[], o: Options = {}): Map<string, PackageRow> {
  const rows = buildPackageRows(packages, o.details, o.hidden ?? [], o.hideLocal ?? false, o.userRepos ?? [], o.pre ?? false, o.dates ?? {});
  return new Map(rows.map((r) => [r.id, r]));
}

const project = (unity: number[] | null, ...installed: GuiPackageInfo[]): ProjectDetailsForRows => ({
  unity,
  installed_packages: installed.map((i) => [i.name, i]),
});

const keys = (m: Map<string, unknown>) => [...m.keys()];

const latestText = (l: PackageRow['latest']) =>
  l.status === 'none'
    ? null
    : `${l.status} ${l.pkg.version.major}.${l.pkg.version.minor}.${l.pkg.version.patch}${l.pkg.version.pre ? `-${l.pkg.version.pre}` : ''}`;

describe('Unity compatibility of a package version', () => {
  it.each<[string, string, [number, number] | null, number[] | null, boolean]>([
    // The SDK's 3.0 to 3.4 run on 2019 only, whatever they declare.
    [AVATARS, '3.4.9', [2019, 4], [2019, 4, 31], true],
    [AVATARS, '3.4.9', [2019, 4], [2022, 3, 22], false],
    [WORLDS, '3.1.0', [2022, 3], [2019, 4, 31], true],
    // Later SDKs and the resolver: exactly the declared major and minor.
    [BASE, '3.5.0', [2019, 4], [2019, 4], true],
    [AVATARS, '3.7.0', [2022, 3], [6000, 0], false],
    [AVATARS, '3.7.0', [2022, 3], [2022, 2], false],
    [RESOLVER, '0.1.26', [2022, 3], [2019, 4], true],
    [RESOLVER, '0.1.26', [2019, 4], [2022, 3], false],
    [RESOLVER, '0.1.27', [2019, 4], [2022, 3], false],
    [RESOLVER, '0.1.27', [2022, 3], [2022, 3], true],
    // Any other package: not newer than the project.
    ['com.example.tool', '1.0.0', [2019, 4], [2022, 3], true],
    ['com.example.tool', '1.0.0', [2022, 3], [2022, 3], true],
    ['com.example.tool', '1.0.0', [2022, 3], [2022, 1], false],
    ['com.example.tool', '1.0.0', [2021, 9], [2022, 0], true],
    ['com.example.tool', '1.0.0', [6000, 0], [2022, 3], false],
    // Nothing declared or no project version: compatible, SDKs too.
    [AVATARS, '3.4.0', null, [2022, 3], true],
    [AVATARS, '3.7.0', [2022, 3], null, true],
  ])('%s %s for %j in %j: %s', (name, text, unity, projectUnity, expected) => {
    expect(isUnityCompatible(name, version(text), unity, projectUnity)).toBe(expected);
  });

  it('sorts versions into the two maps, newest first; without project details every version is compatible', () => {
    const packages = [
      pkg('t', '1.0.0', { unity: [2019, 4] }),
      pkg('t', '2.0.0', { unity: [6000, 0] }),
      pkg('t', '1.5.0', { unity: [2022, 3] }),
      pkg('t', '1.10.0', { unity: [2022, 3] }),
      pkg('t', '3.0.0', { unity: [6000, 1] }),
    ];
    const t = build(packages, { details: project([2022, 3]) }).get('t')!;
    expect([keys(t.unityCompatible), keys(t.unityIncompatible)]).toEqual([
      ['1.10.0', '1.5.0', '1.0.0'],
      ['3.0.0', '2.0.0'],
    ]);
    const all = build(packages).get('t')!;
    expect([keys(all.unityCompatible), keys(all.unityIncompatible)]).toEqual([['3.0.0', '2.0.0', '1.10.0', '1.5.0', '1.0.0'], []]);
  });
});

describe('package rows: sources and buckets', () => {
  const userRepos: UserRepositoryInfo[] = [
    { id: 'a', url: 'https://a.example/index.json', display_name: 'A' },
    { id: 'b', url: null, display_name: 'B' },
    { id: 'h', url: 'https://h.example/index.json', display_name: 'H' },
  ];
  // Every source offers a package of its own and `shared`, in a mixed order.
  const sources = ['b', 'local', 'x', 'h', OFFICIAL_REPOSITORY, 'a', CURATED_REPOSITORY];
  const packages = sources.flatMap((from) => [pkg(`p.${from}`, '1.0.0', { from }), pkg('shared', '1.0.0', { from })]);

  it('creates rows bucket by bucket: official, curated, local, user repositories in their order, others, hidden last', () => {
    const rows = build(packages, { userRepos, hidden: ['h'] });
    expect(keys(rows)).toEqual([`p.${OFFICIAL_REPOSITORY}`, 'shared', `p.${CURATED_REPOSITORY}`, 'p.local', 'p.a', 'p.b', 'p.x', 'p.h']);
    const shared = rows.get('shared')!;
    expect(shared.sources).toEqual(new Set(['Official', 'Curated', 'User', 'A', 'B', 'X', 'H']));
    expect(shared.visibleSources).toEqual(new Set(['Official', 'Curated', 'User', 'A', 'B', 'X']));
    expect(shared.sourceRepos).toEqual(
      new Map([
        [OFFICIAL_REPOSITORY, 'Official'],
        [CURATED_REPOSITORY, 'Curated'],
        ['a', 'A'],
        ['b', 'B'],
        ['x', 'X'],
        ['h', 'H'],
      ]),
    );
    expect(shared.sourceRepoUrls).toEqual(
      new Map([
        ['a', 'https://a.example/index.json'],
        ['h', 'https://h.example/index.json'],
      ]),
    );
    expect([shared.isVirOfficialOrCurated, rows.get(`p.${CURATED_REPOSITORY}`)!.isVirOfficialOrCurated, rows.get('p.a')!.isVirOfficialOrCurated]).toEqual([
      true,
      true,
      false,
    ]);
  });

  it('a package only in hidden places has a row with no version and no visible source, unless installed', () => {
    const rows = build(packages, { userRepos, hidden: ['h', OFFICIAL_REPOSITORY], hideLocal: true });
    for (const id of ['p.h', `p.${OFFICIAL_REPOSITORY}`, 'p.local']) {
      const row = rows.get(id)!;
      expect({
        id,
        visible: row.visibleSources.size,
        versions: row.unityCompatible.size + row.unityIncompatible.size,
        latest: row.latest,
        there: row.isThereSource,
      }).toEqual({ id, visible: 0, versions: 0, latest: { status: 'none' }, there: true });
    }
    expect(rows.get('p.local')!.sources).toEqual(new Set(['User']));
    // A hidden official repository is neither first nor marking.
    expect(rows.get('shared')!.isVirOfficialOrCurated).toBe(true);
    expect(rows.get(`p.${OFFICIAL_REPOSITORY}`)!.isVirOfficialOrCurated).toBe(false);
    expect(keys(rows).at(-1)).toBe(`p.${OFFICIAL_REPOSITORY}`);

    const installed = build(packages, { userRepos, hidden: ['h'], details: project(null, info('p.h', '1.0.0')) }).get('p.h')!;
    expect([installed.installed?.version, installed.visibleSources.size, installed.latest.status]).toEqual([version('1.0.0'), 0, 'none']);
  });

  it('takes texts from the newest version (a description only when it has one) and links by the rules of offers', () => {
    const row = build(
      [
        pkg('t', '1.2.0', { display_name: 'Old', description: 'Kept', keywords: ['old'], documentation_url: 'https://new/docs', license: 'MIT' }),
        pkg('t', '1.0.0', { documentation_url: 'https://old/docs', license: 'GPL', changelog_url: 'https://old/changes' }),
        pkg('t', '2.0.0', { description: '', keywords: ['new'], unity: [2022, 3], url: 'https://codeload.github.com/o/r/zip/main' }),
      ],
      { dates: { t: '2024-05-01' } },
    ).get('t')!;
    expect([row.displayName, row.description, row.keywords, row.infoSource.version]).toEqual(['t', 'Kept', ['new'], version('2.0.0')]);
    const link = (l: PackageRow['license']) => l && [l.url, l.source?.version.minor, l.source?.version.major];
    expect([row.documentationUrl, row.license, row.changelogUrl, row.unityMinVersion, row.sourceCodeUrl].map(link)).toEqual([
      ['https://new/docs', 2, 1],
      ['MIT', 2, 1],
      ['https://old/changes', 0, 1],
      ['2022.3', 0, 2],
      ['https://github.com/o/r', 0, 2],
    ]);
    expect(row.lastUpdated).toBe('2024-05-01');
    expect(build([pkg('u', '1.0.0')], { dates: { t: 'x' } }).get('u')!.lastUpdated).toBeNull();
  });

  it.each([
    ['https://github.com/owner/repo/releases/download/v1/pkg.zip', 'https://github.com/owner/repo'],
    ['https://raw.githubusercontent.com/owner/repo/main/package.json', 'https://github.com/owner/repo'],
    ['http://codeload.github.com/owner/repo/zip/refs/tags/v1', 'https://github.com/owner/repo'],
    ['https://GitHub.com/owner/repo', 'https://github.com/owner/repo'],
    ['https://github.com/owner', null],
    ['https://gitlab.com/owner/repo/x.zip', null],
    ['https://github.com.evil.example/owner/repo', null],
    ['ftp://github.com/owner/repo', null],
    ['github.com/owner/repo', null],
    [null, null],
  ])('source code address of %s', (url, expected) => expect(sourceCodeUrl(url)).toBe(expected));
});

describe('package rows: versions and the latest', () => {
  it('hides pre-releases unless shown, but lists SDK pre-releases newer than every stable one; they never become latest', () => {
    const packages = [
      pkg(WORLDS, '3.7.0', { unity: [2022, 3] }),
      pkg(WORLDS, '3.8.0-beta.1', { unity: [2022, 3] }),
      pkg(WORLDS, '3.6.0-beta.1', { unity: [2022, 3] }),
      pkg(WORLDS, '3.9.0-beta.1', { unity: [6000, 0] }),
      pkg(BASE, '3.9.0-beta.1', { unity: [2022, 3] }),
      pkg('tool', '1.0.0'),
      pkg('tool', '2.0.0-beta'),
    ];
    const hiddenPre = build(packages, { details: project([2022, 3]) });
    const worlds = hiddenPre.get(WORLDS)!;
    expect([keys(worlds.unityCompatible), keys(worlds.unityIncompatible)]).toEqual([['3.8.0-beta.1', '3.7.0'], ['3.9.0-beta.1']]);
    expect([latestText(worlds.latest), latestText(worlds.stableLatest)]).toEqual(['contains 3.7.0', 'contains 3.7.0']);
    // Only pre-releases: listed, no latest.
    const base = hiddenPre.get(BASE)!;
    expect([keys(base.unityCompatible), base.latest.status]).toEqual([['3.9.0-beta.1'], 'none']);
    expect(keys(hiddenPre.get('tool')!.unityCompatible)).toEqual(['1.0.0']);

    const shownPre = build(packages, { details: project([2022, 3]), pre: true });
    const w = shownPre.get(WORLDS)!;
    expect([keys(w.unityCompatible), latestText(w.latest), latestText(w.stableLatest)]).toEqual([
      ['3.8.0-beta.1', '3.7.0', '3.6.0-beta.1'],
      'contains 3.8.0-beta.1',
      'contains 3.7.0',
    ]);
    expect(latestText(shownPre.get('tool')!.latest)).toBe('contains 2.0.0-beta');
  });

  it.each<[string, string[], string | null, boolean, string | null, boolean]>([
    ['newer stable and pre-release both incompatible', ['1.0.0', '1.1.0-beta', '!2.0.0'], 'contains 1.1.0-beta', true, 'contains 1.0.0', true],
    ['only a pre-release is newer and incompatible', ['1.0.0', '!2.0.0-beta'], 'contains 1.0.0', true, 'contains 1.0.0', false],
    ['an older incompatible version', ['!0.9.0', '1.0.0'], 'contains 1.0.0', false, 'contains 1.0.0', false],
    ['only a compatible pre-release', ['1.0.0-beta'], 'contains 1.0.0-beta', false, null, false],
    ['every version needs a newer Unity', ['!1.0.0', '!2.0.0'], null, false, null, false],
  ])('%s', (_, versions, latest, latestFlag, stable, stableFlag) => {
    const packages = versions.map((v) => (v.startsWith('!') ? pkg('t', v.slice(1), { unity: [6000, 0] }) : pkg('t', v, { unity: [2022, 3] })));
    const row = build(packages, { details: project([2022, 3]), pre: true }).get('t')!;
    const flag = (l: PackageRow['latest']) => l.status !== 'none' && l.hasUnityIncompatibleLatest;
    expect([latestText(row.latest), flag(row.latest), latestText(row.stableLatest), flag(row.stableLatest)]).toEqual([latest, latestFlag, stable, stableFlag]);
    if (latest === null) expect(row.unityIncompatible.size).toBe(versions.length);
  });

  it('leaves out yanked versions and flags an installed one as yanked through them', () => {
    const packages = [
      pkg('y', '1.0.0', { is_yanked: true }),
      pkg('y', '1.1.0'),
      // A yanked pre-release counts even while pre-releases are hidden.
      pkg('z', '2.0.0-beta', { is_yanked: true, from: 'local' }),
      pkg('z', '1.0.0'),
    ];
    const rows = build(packages, {
      details: project(null, info('y', '1.0.0'), info('z', '2.0.0-beta'), info('n', '1.0.0', { is_yanked: true }), info('ok', '1.0.0')),
    });
    expect(keys(rows.get('y')!.unityCompatible)).toEqual(['1.1.0']);
    expect(['y', 'z', 'n', 'ok'].map((id) => rows.get(id)!.installed!.yanked)).toEqual([true, true, true, false]);
  });
});

describe('package rows: the installed packages', () => {
  const repo = [
    pkg('inst', '1.2.0', {
      display_name: 'Repo Name',
      keywords: ['repo'],
      changelog_url: 'https://repo/changes',
      documentation_url: 'https://repo/docs',
      license: 'GPL',
      unity: [2022, 3],
      url: 'https://github.com/o/repo/releases/download/1.2.0/inst.zip',
    }),
    pkg('inst', '1.0.0'),
  ];

  it('overlays links, names and keywords from the installed package', () => {
    const installed = info('inst', '1.0.0', {
      display_name: 'Installed Name',
      keywords: ['mine', 'repo'],
      changelog_url: 'https://mine/changes',
      license: 'MIT',
      url: 'https://raw.githubusercontent.com/me/fork/main/package.json',
      vpm_dependencies: ['dep'],
    });
    const row = build(repo, { details: project([2022, 3], installed) }).get('inst')!;
    const link = (l: PackageRow['license']) => l && [l.url, l.source === null ? 'installed' : l.source.version.minor];
    expect([row.changelogUrl, row.documentationUrl, row.license, row.sourceCodeUrl, row.unityMinVersion].map(link)).toEqual([
      ['https://mine/changes', 'installed'],
      ['https://repo/docs', 2],
      ['MIT', 'installed'],
      ['https://github.com/me/fork', 'installed'],
      ['2022.3', 2],
    ]);
    expect([row.displayName, row.keywords, row.installedDependencyIds]).toEqual(['Installed Name', ['mine', 'repo'], ['dep']]);
    // A package installed but offered nowhere gets its row from the installed manifest.
    const only = build([], { details: project(null, info('solo', '0.1.0', { keywords: ['k'] })) }).get('solo')!;
    expect([only.displayName, only.keywords, only.isThereSource, only.latest.status]).toEqual(['solo', ['k'], true, 'none']);
  });

  it.each([
    ['1.0.0', 'upgradable 1.2.0', 'upgradable 1.2.0'],
    ['1.2.0', 'contains 1.2.0', 'contains 1.2.0'],
    ['1.3.0', 'contains 1.2.0', 'contains 1.2.0'],
    ['1.2.0-beta', 'upgradable 1.2.0', 'upgradable 1.2.0'],
  ])('installed %s: latest %s, stable %s', (installedVersion, latest, stable) => {
    const row = build(repo, { details: project([2022, 3], info('inst', installedVersion)) }).get('inst')!;
    expect([latestText(row.latest), latestText(row.stableLatest)]).toEqual([latest, stable]);
  });

  it('marks the latest and the stable latest apart', () => {
    const row = build([...repo, pkg('inst', '1.3.0-rc.1', { unity: [2022, 3] })], { details: project([2022, 3], info('inst', '1.2.0')), pre: true }).get(
      'inst',
    )!;
    expect([latestText(row.latest), latestText(row.stableLatest)]).toEqual(['upgradable 1.3.0-rc.1', 'contains 1.2.0']);
  });

  it('lists installed rows first, each part in the order the rows were made', () => {
    const rows = build([pkg('a', '1.0.0'), pkg('b', '1.0.0'), pkg('c', '1.0.0')], {
      details: project(null, info('c', '1.0.0'), info('d', '1.0.0'), info('a', '1.0.0')),
    });
    expect(keys(rows)).toEqual(['a', 'c', 'd', 'b']);
  });

  it('drops the packages an installed package replaces, unless installed themselves', () => {
    const rows = build([pkg('old', '1.0.0'), pkg('old.kept', '1.0.0'), pkg('new', '2.0.0')], {
      details: project(null, info('new', '2.0.0', { legacy_packages: ['old', 'old.kept', 'absent'] }), info('old.kept', '1.0.0')),
    });
    expect(keys(rows)).toEqual(['old.kept', 'new']);
  });
});

describe('package rows: the SDK side', () => {
  const packages = [
    pkg(AVATARS, '3.7.0'),
    pkg(WORLDS, '3.7.0'),
    pkg(BASE, '3.7.0'),
    pkg('av.tool', '1.0.0', { vpm_dependencies: [AVATARS] }),
    pkg('av.addon', '1.0.0', { vpm_dependencies: ['av.tool'] }),
    pkg('av.kept', '1.0.0', { vpm_dependencies: [AVATARS] }),
    pkg('w.tool', '1.0.0', { vpm_dependencies: [WORLDS, BASE] }),
    pkg('both', '1.0.0', { vpm_dependencies: ['av.tool', 'w.tool'] }),
    pkg('neutral', '1.0.0', { vpm_dependencies: [BASE] }),
    // The latest version decides, not the installed one.
    pkg('moved', '2.0.0', { vpm_dependencies: [WORLDS] }),
    pkg('cycle.a', '1.0.0', { vpm_dependencies: ['cycle.b', AVATARS] }),
    pkg('cycle.b', '1.0.0', { vpm_dependencies: ['cycle.a'] }),
  ];
  const installed = [
    info('av.kept', '1.0.0', { vpm_dependencies: [AVATARS] }),
    info('moved', '1.0.0', { vpm_dependencies: [AVATARS] }),
    info('offline', '1.0.0', { vpm_dependencies: [WORLDS] }),
  ];

  it('gives each row the SDKs its dependencies lead to', () => {
    const rows = build(packages, { details: project(null, ...installed) });
    const types = Object.fromEntries([...rows.values()].map((r) => [r.id, r.sdkType]));
    expect(types).toEqual({
      'av.kept': 'avatar',
      moved: 'world',
      offline: 'world',
      [AVATARS]: 'avatar',
      [WORLDS]: 'world',
      [BASE]: 'none',
      'av.tool': 'avatar',
      'av.addon': 'avatar',
      'w.tool': 'world',
      both: 'both',
      neutral: 'none',
      'cycle.a': 'avatar',
      'cycle.b': 'avatar',
    });
  });

  it('in a world project drops what needs the avatar SDK, unless installed', () => {
    const rows = build(packages, { details: project(null, info(WORLDS, '3.7.0'), ...installed) });
    expect(keys(rows)).toEqual([WORLDS, 'av.kept', 'moved', 'offline', BASE, 'w.tool', 'neutral']);
    expect(rows.get('av.kept')!.sdkType).toBe('avatar');
    // In an avatar project the world side goes; with both SDKs or neither nothing goes.
    expect(keys(build(packages, { details: project(null, info(AVATARS, '3.7.0')) }))).toEqual([
      AVATARS,
      BASE,
      'av.tool',
      'av.addon',
      'av.kept',
      'neutral',
      'cycle.a',
      'cycle.b',
    ]);
    expect(build(packages, { details: project(null, info(AVATARS, '3.7.0'), info(WORLDS, '3.7.0')) }).size).toBe(packages.length);
    expect(build(packages, { details: project(null) }).size).toBe(packages.length);
  });
});

describe('dependents of a package', () => {
  const installed = [
    info('lib', '1.0.0', { display_name: 'Lib', vpm_dependencies: ['cycle'] }),
    info('mid', '1.0.0', { display_name: 'Zeta Mid', vpm_dependencies: ['lib'] }),
    info('other', '1.0.0', { display_name: 'alpha Other', vpm_dependencies: ['lib'] }),
    info('top', '1.0.0', { display_name: 'Beta Top', vpm_dependencies: ['mid', 'other'] }),
    info('cycle', '1.0.0', { display_name: 'Alpha Cycle', vpm_dependencies: ['top'] }),
    info('free', '1.0.0', { display_name: 'Free' }),
  ];
  // Offered but not installed: not a dependent.
  const rows = buildPackageRows([pkg('wants.lib', '1.0.0', { vpm_dependencies: ['lib'] })], project(null, ...installed), [], false, [], false, {});

  it('lists direct dependents, then transitive ones, each once and by display name, never the package itself', () => {
    expect(findDependents('lib', rows)).toEqual([
      { id: 'other', displayName: 'alpha Other', direct: true },
      { id: 'mid', displayName: 'Zeta Mid', direct: true },
      { id: 'cycle', displayName: 'Alpha Cycle', direct: false },
      { id: 'top', displayName: 'Beta Top', direct: false },
    ]);
    expect(findDependents('free', rows)).toEqual([]);
  });
});
