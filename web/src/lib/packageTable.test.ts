import { describe, expect, it } from 'vitest';
import type { GuiPackage, PackageRow } from './packageRows';
import {
  buildSections,
  categoryOrderAfterDrop,
  categoryTag,
  filterBadgeCount,
  groupingMode,
  hiddenCounts,
  hiddenToggleTooltip,
  isLeftOut,
  licensePageUrl,
  linkChips,
  listEntries,
  matchingRepositories,
  mergeCustomOrder,
  otherProjectsText,
  progressStrip,
  rowOrderAfterDrop,
  suggestedTags,
  versionGroups,
  visibleRowIds,
  type VisibilityInputs,
} from './packageTable';
import { remotePackage, versionOf } from './testing/packages';

const version = versionOf;
const pkg = (name: string, text: string): GuiPackage => remotePackage(name, text);

type RowExtra = Partial<PackageRow> & { installedText?: string; upgradable?: boolean };

function row(id: string, extra: RowExtra = {}): PackageRow {
  const { installedText, upgradable, ...rest } = extra;
  const latest = pkg(id, '2.0.0');
  return {
    id,
    displayName: id.toUpperCase(),
    description: '',
    keywords: [],
    sdkType: 'none',
    infoSource: latest,
    unityCompatible: new Map([['2.0.0', latest]]),
    unityIncompatible: new Map(),
    sources: new Set(['Repo']),
    isThereSource: true,
    visibleSources: new Set(['Repo']),
    sourceRepos: new Map([['r', 'Repo']]),
    sourceRepoUrls: new Map(),
    isVirOfficialOrCurated: false,
    installed: installedText ? { version: version(installedText), yanked: false } : null,
    installedDependencyIds: [],
    latest: { status: upgradable ? 'upgradable' : 'contains', pkg: latest, hasUnityIncompatibleLatest: false },
    stableLatest: { status: 'none' },
    changelogUrl: null,
    documentationUrl: null,
    license: null,
    unityMinVersion: null,
    sourceCodeUrl: null,
    lastUpdated: null,
    ...rest,
  };
}

const ids = (rows: readonly PackageRow[]) => rows.map((r) => r.id);

describe('visible rows', () => {
  const rows = [
    row('a.tool', { description: 'Makes shadows soft', keywords: ['lighting'] }),
    row('b.shader', { sources: new Set(['Curated Extras']) }),
    row('c.plain'),
  ];
  const base: VisibilityInputs = {
    search: '',
    tags: { 'a.tool': ['fx'], 'b.shader': ['fx', 'avatar'] },
    tagFilter: new Set(),
    hidden: new Set(['c.plain']),
    showHidden: true,
    nicknames: { 'c.plain': 'My Helper' },
  };
  it.each<[string, Partial<VisibilityInputs>, string[]]>([
    ['no filter, hidden shown', {}, ['a.tool', 'b.shader', 'c.plain']],
    ['hidden left out', { showHidden: false }, ['a.tool', 'b.shader']],
    ['one tag', { tagFilter: new Set(['avatar']) }, ['b.shader']],
    ['untagged only', { tagFilter: new Set(['__untagged__']) }, ['c.plain']],
    ['a tag or untagged', { tagFilter: new Set(['__untagged__', 'avatar']) }, ['b.shader', 'c.plain']],
    ['a name term', { search: 'SHADER' }, ['b.shader']],
    ['description and keyword terms together', { search: '  soft   lighting ' }, ['a.tool']],
    ['a term of one field and one of another', { search: 'soft b.' }, []],
    ['a nickname', { search: 'helper' }, ['c.plain']],
    ['a source name', { search: 'extras' }, ['b.shader']],
    ['blank search', { search: ' \t ' }, ['a.tool', 'b.shader', 'c.plain']],
  ])('%s', (_, change, expected) => {
    expect([...visibleRowIds(rows, { ...base, ...change })]).toEqual(expected);
  });

  it('leaves out rows offered only by hidden sources unless installed', () => {
    const hiddenOnly = { visibleSources: new Set<string>(), isThereSource: true };
    expect(isLeftOut(row('x', hiddenOnly))).toBe(true);
    expect(isLeftOut(row('x', { ...hiddenOnly, installedText: '1.0.0' }))).toBe(false);
    expect(isLeftOut(row('x', { visibleSources: new Set(), isThereSource: false, installedText: '1.0.0' }))).toBe(false);
    expect(isLeftOut(row('x'))).toBe(false);
  });
});

describe('order', () => {
  it.each<[string[], string[], string[]]>([
    [[], ['a', 'b', 'c'], ['a', 'b', 'c']],
    [
      ['c', 'a'],
      ['a', 'b', 'c'],
      ['c', 'a', 'b'],
    ],
    [
      ['gone', 'b', 'b'],
      ['a', 'b'],
      ['b', 'a'],
    ],
  ])('stored %j over %j', (stored, items, expected) => {
    expect(mergeCustomOrder(stored, items, (x) => x)).toEqual(expected);
  });

  it('takes the first tag in locale order that is not excluded as the category', () => {
    expect(categoryTag(['zeta', 'Alpha', 'beta'], new Set())).toBe('Alpha');
    expect(categoryTag(['zeta', 'Alpha', 'beta'], new Set(['Alpha']))).toBe('beta');
    expect(categoryTag(['x'], new Set(['x']))).toBeNull();
    expect(categoryTag(undefined, new Set())).toBeNull();
  });

  it.each<[string | null, unknown, string]>([
    ['tag', 'status', 'tag'],
    ['status', 'tag', 'status'],
    ['bogus', 'tag', 'tag'],
    [null, 'other', 'status'],
    [null, undefined, 'status'],
  ])('grouping %s over default %s', (stored, def, expected) => {
    expect(groupingMode(stored, def)).toBe(expected);
  });
});

describe('sections', () => {
  const ordered = [
    row('up', { installedText: '1.0.0', upgradable: true }),
    row('fx1', { installedText: '2.0.0' }),
    row('inst', { installedText: '2.0.0' }),
    row('fx2'),
    row('ui1'),
    row('avail'),
  ];
  const tags = { up: ['fx'], fx1: ['fx'], fx2: ['fx', 'ui'], ui1: ['ui'] };
  const summary = (mode: 'status' | 'tag', excluded: string[], categoryOrder: string[]) =>
    buildSections(ordered, { mode, tags, excluded: new Set(excluded), categoryOrder }).map((s) => [s.key, ids(s.rows)]);

  it('groups by status: needs updates, categories in the project order, Unity Project, Repository', () => {
    expect(summary('status', [], ['ui'])).toEqual([
      ['needs-updates', ['up']],
      ['category:ui', ['ui1']],
      ['category:fx', ['fx1', 'fx2']],
      ['added', ['inst']],
      ['not-added', ['avail']],
    ]);
  });

  it('takes an excluded tag out of the categories', () => {
    expect(summary('status', ['fx'], [])).toEqual([
      ['needs-updates', ['up']],
      ['category:ui', ['fx2', 'ui1']],
      ['added', ['fx1', 'inst']],
      ['not-added', ['avail']],
    ]);
  });

  it('groups by tag with the untagged section last, and hides empty sections', () => {
    expect(summary('tag', [], [])).toEqual([
      ['tag:fx', ['up', 'fx1', 'fx2']],
      ['tag:ui', ['ui1']],
      ['tag:__untagged__', ['inst', 'avail']],
    ]);
    expect(buildSections([row('only')], { mode: 'status', tags: {}, excluded: new Set(), categoryOrder: [] }).map((s) => s.key)).toEqual(['not-added']);
  });

  it('lists open sections with their visible rows, striped every second visible row', () => {
    const sections = buildSections(ordered, { mode: 'tag', tags, excluded: new Set(), categoryOrder: [] });
    const visible = new Set(['up', 'fx2', 'ui1', 'inst', 'avail']);
    const entries = listEntries(sections, [], visible, (k) => k !== 'tag:ui');
    expect(entries.map((e) => (e.kind === 'header' ? `# ${e.section.key} (${e.count})` : `${e.row.id}${e.striped ? ' ~' : ''}`))).toEqual([
      '# tag:fx (2)',
      'up',
      'fx2 ~',
      '# tag:ui (1)',
      '# tag:__untagged__ (2)',
      'inst',
      'avail ~',
    ]);
    expect(listEntries(null, ordered, visible, () => false).map((e) => e.kind)).toEqual(['row', 'row', 'row', 'row', 'row']);
  });
});

describe('drag and drop', () => {
  const order = ['a', 'b', 'c', 'd'];
  const sectionOf = (id: string) => (id < 'c' ? 'one' : 'two');
  it.each<[string, string | null, boolean, string[] | null]>([
    ['a', 'c', false, ['b', 'c', 'a', 'd']],
    ['d', 'a', false, ['d', 'a', 'b', 'c']],
    ['a', 'b', true, ['b', 'a', 'c', 'd']],
    ['a', 'c', true, null],
    ['a', 'a', false, null],
    ['a', null, false, null],
    ['a', 'zz', false, null],
  ])('row %s onto %s (sections %s)', (active, over, grouped, expected) => {
    expect(rowOrderAfterDrop(order, active, over, grouped ? sectionOf : null)).toEqual(expected);
  });

  it('saves the section order as tags without their prefix', () => {
    expect(categoryOrderAfterDrop(['category:fx', 'category:ui', 'category:a:b'], 'category:a:b', 'category:fx')).toEqual(['a:b', 'fx', 'ui']);
    expect(categoryOrderAfterDrop(['tag:fx'], 'tag:fx', 'tag:fx')).toBeNull();
  });
});

describe('toolbar', () => {
  it.each<[string[], boolean, string[], number]>([
    [[], false, [], 0],
    [['r1', 'r2'], false, [], 2],
    [['r1'], true, ['fx', '__untagged__'], 4],
  ])('filter badge for hidden %j, local hidden %s, tags %j', (repos, local, tagFilter, expected) => {
    expect(filterBadgeCount({ hidden_user_repositories: repos, hide_local_user_packages: local }, new Set(tagFilter))).toBe(expected);
  });

  it('counts hidden rows and their updates for the toggle', () => {
    const rows = [row('a', { installedText: '1.0.0', upgradable: true }), row('b'), row('c')];
    const counts = hiddenCounts(rows, new Set(['a', 'b', 'gone']));
    expect(counts).toEqual({ hidden: 2, upgradable: 1 });
    expect(hiddenToggleTooltip(false, 1)).toBe('Show manually-hidden packages -- 1 of them have an update available');
    expect(hiddenToggleTooltip(false, 0)).toBe('Show manually-hidden packages');
    expect(hiddenToggleTooltip(true, 3)).toBe('Hide manually-hidden packages again');
  });

  it('matches repositories by trimmed, case-blind display name', () => {
    const repos = [{ display_name: 'Poiyomi Shaders' }, { display_name: 'Other' }];
    expect(matchingRepositories(repos, '  SHADERS ')).toEqual([repos[0]]);
    expect(matchingRepositories(repos, '')).toEqual(repos);
  });
});

describe('progress strip', () => {
  it.each([
    [undefined, 'Applying changes…', null],
    [{ total: 0, proceed: 0, last_proceed: '' }, 'Applying changes…', null],
    [{ total: 2, proceed: 1, last_proceed: 'com.example.tool' }, 'Installing 1/2 — com.example.tool', 50],
    [{ total: 3, proceed: 2, last_proceed: 'x' }, 'Installing 2/3 — x', 67],
    [{ total: 2, proceed: 5, last_proceed: 'x' }, 'Installing 5/2 — x', 100],
  ])('%j', (progress, text, percent) => {
    expect(progressStrip(progress)).toEqual({ text, percent });
  });
});

describe('link chips', () => {
  const now = Date.parse('2026-06-01T00:00:00Z');
  const link = (url: string) => ({ url, source: null });
  const kinds = (r: PackageRow) => linkChips(r, now).map((c) => c.kind);
  it('shows the chips a row has addresses for, web addresses only', () => {
    const r = row('a', {
      changelogUrl: link('https://example.com/changes'),
      documentationUrl: link('javascript:alert(1)'),
      license: link('MIT OR Apache-2.0'),
      unityMinVersion: link('2022.3'),
      sourceCodeUrl: link('https://github.com/o/r'),
    });
    const chips = linkChips(r, now);
    expect(chips.map((c) => c.kind)).toEqual(['changelog', 'license', 'unity', 'source']);
    expect(chips[1]).toMatchObject({ label: 'MIT OR Apache-2.0', tooltip: 'License: MIT OR Apache-2.0', url: licensePageUrl('MIT OR Apache-2.0') });
    expect(licensePageUrl('MIT OR Apache-2.0')).toBe('https://spdx.org/licenses/MIT%20OR%20Apache-2.0.html');
    expect(chips[2]).toMatchObject({ label: 'Unity 2022.3+', tooltip: 'Requires Unity 2022.3+' });
  });

  it('shows the source chip only with a licence and an address, the repository address second', () => {
    expect(kinds(row('a', { sourceCodeUrl: link('https://github.com/o/r') }))).toEqual([]);
    const viaRepo = linkChips(row('a', { license: link('MIT'), sourceRepoUrls: new Map([['r', 'https://repo.example/index.json']]) }), now);
    expect(viaRepo.find((c) => c.kind === 'source')).toMatchObject({ url: 'https://repo.example/index.json' });
    expect(kinds(row('a', { license: link('MIT') }))).toEqual(['license']);
  });

  it.each([
    ['2024-05-31T00:00:00Z', true],
    ['2024-06-02T00:00:00Z', false],
    ['not a date', false],
  ])('last updated %s: abandoned %s', (date, abandoned) => {
    expect(kinds(row('a', { lastUpdated: date })).includes('abandoned')).toBe(abandoned);
  });
});

describe('version picker', () => {
  const map = (name: string, texts: string[]) => new Map(texts.map((t) => [t, pkg(name, t)]));
  const texts = (list: GuiPackage[]) => list.map((p) => `${p.version.major}.${p.version.minor}.${p.version.patch}${p.version.pre ? `-${p.version.pre}` : ''}`);
  it.each<[string, string[], string[], [string[], string[], string[]]]>([
    [
      'newer incompatible pre-releases first',
      ['1.1.0', '1.0.0'],
      ['2.0.0-beta', '1.1.0-rc', '1.2.0'],
      [['2.0.0-beta'], ['1.1.0', '1.0.0'], ['1.2.0', '1.1.0-rc']],
    ],
    ['no compatible stable: every incompatible pre-release', ['1.0.0-beta'], ['0.9.0-alpha', '2.0.0'], [['0.9.0-alpha'], ['1.0.0-beta'], ['2.0.0']]],
    ['nothing incompatible', ['1.0.0'], [], [[], ['1.0.0'], []]],
  ])('%s', (_, compatible, incompatible, [pre, comp, incomp]) => {
    const g = versionGroups({ unityCompatible: map('p', compatible), unityIncompatible: map('p', incompatible) });
    expect([texts(g.prerelease), texts(g.compatible), texts(g.incompatible)]).toEqual([pre, comp, incomp]);
  });
});

describe('row menu and sync back', () => {
  it.each([
    ['both', ['avatar', 'world']],
    ['avatar', ['avatar']],
    ['world', ['world']],
    ['none', []],
  ] as const)('suggests tags for %s', (sdk, expected) => {
    expect(suggestedTags(sdk)).toEqual(expected);
  });

  it('names the other projects that have the package', () => {
    expect(otherProjectsText([])).toBeNull();
    expect(otherProjectsText(['A'])).toBe(
      "Also installed in 1 other tracked project (A) — they'll pick up this change the next time they resolve or reinstall it, not immediately.",
    );
    expect(otherProjectsText(['A', 'B'])).toMatch(/^Also installed in 2 other tracked projects \(A, B\) — /);
  });
});
