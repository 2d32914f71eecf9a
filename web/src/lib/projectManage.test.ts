import { describe, expect, it } from 'vitest';
import type { PackageRow, SdkType } from './packageRows';
import type { UnityPathEntry } from './projectControls';
import {
  buildTargetOptionLabel,
  buildTargetWarning,
  countBars,
  editorForVersion,
  findingButtons,
  healthIcon,
  isVirProject,
  migrationBanners,
  packagesTotal,
  pageIsLoading,
  problemCount,
  projectName,
  readDismissed,
  sdkBars,
  sourceBars,
  splitAroundValue,
  tagBars,
  unityVersionGroups,
  withDismissed,
  type LoadingInputs,
  type ManageDetails,
} from './projectManage';

const editors = (...versions: string[]): UnityPathEntry[] => versions.map((v, i) => [`/editors/${i}/Unity`, v, false]);

describe('the heading', () => {
  it.each([
    ['the record name', { name: 'My World', folder_name: 'world' }, 'My World'],
    ['the folder name when the record has no name', { name: '', folder_name: 'world' }, 'world'],
    ['the last path component without a record', null, 'last'],
  ])('%s', (_, record, expected) => {
    expect(projectName(record, 'last')).toBe(expected);
  });

  it('a VIRoze project has one of the three SDK packages installed', () => {
    expect(isVirProject([['com.viroze.base', {}]])).toBe(true);
    expect(
      isVirProject([
        ['com.viroze.worlds', {}],
        ['com.example.tool', {}],
      ]),
    ).toBe(true);
    expect(isVirProject([['com.viroze.avatars.extra', {}]])).toBe(false);
    expect(isVirProject(null)).toBe(false);
  });

  it('splits the location text around the path, so that a path with markup stays text', () => {
    const marker = '\u0000';
    expect(splitAroundValue(`Located at: <path>${marker}</path>`, marker, 'path')).toEqual({ before: 'Located at: ', after: '' });
    expect(splitAroundValue('Located at: <path></path>', marker, 'path')).toBeNull();
  });
});

describe('the Unity version select', () => {
  it('lists distinct versions newest first, unreadable ones last', () => {
    expect(unityVersionGroups(editors('2022.3.6f1', 'custom', '6000.0.67f1', '2022.3.22f1', '2022.3.6f1', '2019.4.40f1'), false)).toEqual([
      ['6000.0.67f1', '2022.3.22f1', '2022.3.6f1', '2019.4.40f1', 'custom'],
    ]);
  });

  it.each([
    [
      'splits supported first for a VIRoze project',
      editors('2022.3.40f1', '2022.3.22f1', '6000.0.67f1'),
      true,
      [['6000.0.67f1', '2022.3.22f1'], ['2022.3.40f1']],
    ],
    ['one flat list when none is supported', editors('2022.3.40f1', '2021.3.1f1'), true, [['2022.3.40f1', '2021.3.1f1']]],
    ['one flat list when all are supported', editors('2022.3.22f1', '2019.4.31f1'), true, [['2022.3.22f1', '2019.4.31f1']]],
    ['no groups for another project', editors('2022.3.40f1', '2022.3.22f1'), false, [['2022.3.40f1', '2022.3.22f1']]],
  ])('%s', (_, paths, vir, expected) => {
    expect(unityVersionGroups(paths, vir)).toEqual(expected);
  });
});

describe('the migration banners', () => {
  const SDK = ['com.viroze.worlds', {}] as unknown as ManageDetails['installed_packages'][number];
  const details = (unity_str: string | null, installed: ManageDetails['installed_packages'] = [SDK]): ManageDetails => ({
    unity: unity_str ? unity_str.split('.').slice(0, 2).map(Number) : null,
    unity_str,
    unity_revision: null,
    installed_packages: installed,
    should_resolve: false,
  });
  const versions = (recommended: string | null, ...installed: string[]) => ({ unity_paths: editors(...installed), recommended_version: recommended });
  const kinds = (d: ManageDetails | null, v: ReturnType<typeof versions> | null, dismissed: string[] = []) =>
    migrationBanners('/p', d, v, dismissed).map((b) => [b.kind, b.version, b.mayUseChinaVariant]);

  it.each([
    ['2019 asks for the recommended version, fallback allowed', details('2019.4.31f1'), versions('2022.3.22f1'), [['unity2019', '2022.3.22f1', true]]],
    ['2022 older than recommended', details('2022.3.6f1'), versions('2022.3.22f1'), [['patch2022', '2022.3.22f1', true]]],
    ['2022 equal to recommended', details('2022.3.22f1'), versions('2022.3.22f1'), []],
    ['2022 newer than recommended', details('2022.3.40f1'), versions('2022.3.22f1'), []],
    [
      '2022 older, with Unity 6 installed: patch and Unity 6 together',
      details('2022.3.6f1'),
      versions('2022.3.22f1', '6000.0.67f1'),
      [
        ['patch2022', '2022.3.22f1', true],
        ['unity6', '6000.0.67f1', false],
      ],
    ],
    ['Unity 6 needs exactly 6000.0.67f1', details('2022.3.22f1'), versions('2022.3.22f1', '6000.0.68f1'), []],
    ['a China release, cut before its "c"', details('2022.3.22f1c1'), versions('2022.3.22f1'), [['china', '2022.3.22f1', false]]],
    ['not for a project without VIRoze SDK', details('2019.4.31f1', []), versions('2022.3.22f1'), []],
    ['not for a project without Unity version', details(null), versions('2022.3.22f1'), []],
    ['not before the version list has loaded', details('2019.4.31f1'), null, []],
    ['not before the details have loaded', null, versions('2022.3.22f1'), []],
  ])('%s', (_, d, v, expected) => {
    expect(kinds(d, v)).toEqual(expected);
  });

  it('a dismissed Unity 6 suggestion stays hidden for that project only', () => {
    const d = details('2022.3.22f1');
    const v = versions('2022.3.22f1', '6000.0.67f1');
    expect(kinds(d, v, ['/p'])).toEqual([]);
    expect(kinds(d, v, ['/other'])).toEqual([['unity6', '6000.0.67f1', false]]);
    const [banner] = migrationBanners('/p', d, v, []);
    expect(banner).toMatchObject({ dismissable: true, destructive: false, textKey: 'projects:manage:suggest unity 6 migration' });
  });

  it.each([
    [null, []],
    ['["/a","/b"]', ['/a', '/b']],
    ['["/a", 3]', ['/a']],
    ['{"a":1}', []],
    ['not json', []],
  ])('reads the dismissed list %s', (raw, expected) => {
    expect(readDismissed(raw)).toEqual(expected);
  });

  it('adds a path to the dismissed list once', () => {
    expect(withDismissed(['/a'], '/b')).toEqual(['/a', '/b']);
    expect(withDismissed(['/a'], '/a')).toEqual(['/a']);
  });
});
describe('the project check', () => {
  it.each([
    ['error', 'error'],
    ['warning', 'warning'],
    ['info', 'info'],
    ['something new', 'info'],
  ])('a %s finding shows the %s icon', (severity, icon) => {
    expect(healthIcon(severity)).toBe(icon);
  });

  it('counts problems', () => {
    expect(problemCount(1)).toBe('1 problem');
    expect(problemCount(3)).toBe('3 problems');
  });

  const finding = (id: string, fixable: boolean, fix_label?: string | null) => ({ id, severity: 'warning', title: 't', detail: 'd', fixable, fix_label });
  it.each([
    ['a fixable finding with its label', finding('x', true, 'Remove it'), { fix: 'Remove it', prerelease: false }],
    ['a fixable finding without a label', finding('x', true, null), { fix: 'Fix', prerelease: false }],
    ['a finding that cannot be fixed', finding('x', false, 'Remove it'), { fix: null, prerelease: false }],
    ['the old SDK on Unity 6 offers pre-release packages', finding('sdk-too-old-for-unity-6', false), { fix: null, prerelease: true }],
  ])('%s', (_, f, expected) => {
    expect(findingButtons(f)).toEqual(expected);
  });
});

describe('the Info tab', () => {
  const row = (id: string, installed: boolean, sources: string[], sdkType: SdkType = 'none') =>
    ({
      id,
      installed: installed ? { version: { major: 1, minor: 0, patch: 0, pre: '', build: '' }, yanked: false } : null,
      visibleSources: new Set(sources),
      sdkType,
    }) as unknown as PackageRow;

  it('bar lists are largest first, ties in first-seen order', () => {
    expect(countBars(['b', 'a', 'c', 'a', 'c', 'd'])).toEqual([
      { label: 'a', count: 2 },
      { label: 'c', count: 2 },
      { label: 'b', count: 1 },
      { label: 'd', count: 1 },
    ]);
    expect(countBars([])).toEqual([]);
  });

  it('counts installed rows by their first visible source and by SDK', () => {
    const rows = [
      row('a', true, ['Main', 'User'], 'avatar'),
      row('b', true, [], 'world'),
      row('c', false, ['Main']),
      row('d', true, ['Other'], 'both'),
      row('e', true, ['Main']),
    ];
    expect(sourceBars(rows)).toEqual([
      { label: 'Main', count: 2 },
      { label: 'Local / unknown', count: 1 },
      { label: 'Other', count: 1 },
    ]);
    expect(sdkBars(rows).map((b) => b.label)).toEqual(['Avatars', 'Worlds', 'Avatars & Worlds', 'Other']);
    expect(packagesTotal(rows, ['lib-1', 'lib-2', 'lib-1'])).toBe('6 total');
    expect(packagesTotal([], null)).toBe('0 total');
  });

  it('counts imported library items under each of their tags, once each', () => {
    const items = [
      { id: 'x', name: 'X' },
      { id: 'y', name: 'Y' },
      { id: 'z', name: 'Z' },
    ];
    expect(tagBars(items, ['x', 'y'], { x: ['Shaders', 'Tools', 'Shaders'], y: ['Tools'], z: ['Other'] })).toEqual([
      { label: 'Tools', count: 2 },
      { label: 'Shaders', count: 1 },
    ]);
    expect(tagBars(items, ['z', 'y'], {})).toEqual([{ label: 'Untagged', count: 2 }]);
    expect(tagBars(items, [], {})).toEqual([]);
  });
});

describe('the build target', () => {
  it.each([
    [
      'Android',
      { android: false, ios: true },
      '2022.3.22f1',
      "Android Build Support isn't installed for Unity 2022.3.22f1 yet — Unity will fail to open with this build target until it is.",
    ],
    [
      'iOS',
      { android: true, ios: false },
      null,
      "iOS Build Support isn't installed for Unity this project yet — Unity will fail to open with this build target until it is.",
    ],
    ['Android', { android: true }, '2022.3.22f1', null],
    ['Android', null, '2022.3.22f1', null],
    ['Windows', { android: false, ios: false }, '2022.3.22f1', null],
  ] as const)('%s with modules %j', (target, modules, unity, expected) => {
    expect(buildTargetWarning(target, modules, unity)).toBe(expected);
  });

  it('marks options whose module is absent', () => {
    expect(buildTargetOptionLabel('Android', { android: false })).toBe('Android (Quest) — not installed');
    expect(buildTargetOptionLabel('Windows', { android: false })).toBe('Windows (PC / VR) — default');
    expect(buildTargetOptionLabel('iOS', {})).toBe('iOS');
  });

  it("finds the first editor of exactly the project's version", () => {
    const paths: UnityPathEntry[] = [
      ['/a', '2022.3.22f1c1', false],
      ['/b', '2022.3.22f1', true],
      ['/c', '2022.3.22f1', false],
    ];
    expect(editorForVersion(paths, '2022.3.22f1')).toBe('/b');
    expect(editorForVersion(paths, '2019.4.31f1')).toBeNull();
    expect(editorForVersion(paths, null)).toBeNull();
  });
});

describe('the page loading flag', () => {
  const idle: LoadingInputs = {
    packagesFetching: false,
    detailsFetching: false,
    repositoriesFetching: false,
    unityVersionsLoaded: true,
    applyPending: false,
    refreshing: false,
  };
  it('is off only when nothing is fetched, the editors have loaded and nothing is applied or refreshed', () => {
    expect(pageIsLoading(idle)).toBe(false);
    for (const [k, v] of [
      ['packagesFetching', true],
      ['detailsFetching', true],
      ['repositoriesFetching', true],
      ['unityVersionsLoaded', false],
      ['applyPending', true],
      ['refreshing', true],
    ] as const) {
      expect(pageIsLoading({ ...idle, [k]: v }), k).toBe(true);
    }
  });
});
