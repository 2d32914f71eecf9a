import { describe, expect, it } from 'vitest';
import {
  backupStartsTicked,
  canSelect,
  clickSelection,
  footerText,
  hiddenStateFor,
  initialCards,
  isLeadingChange,
  listedNames,
  offersTrackChoice,
  rowAbilities,
  rowChip,
  selectedAmong,
  startAnswer,
  startDisabled,
  startGroups,
  targetOf,
  updatesBadge,
  type Cards,
  type SelectionState,
} from './bulkActions';
import type { GuiPackage, LatestInfo, PackageRow } from './packageRows';
import { versionText, type PackageVersion } from './versions';
import { remotePackage, versionOf } from './testing/packages';

const version = versionOf;

function pkg(name: string, text: string): GuiPackage {
  return remotePackage(name, text, { display_name: name.toUpperCase() });
}

/**
 * A row from its installed version (or null), its latest and its stable latest
 * (texts, or null for none); the status follows from the installed version.
 * A latest text ending in "!" is flagged as having a newer incompatible version.
 */
function row(id: string, installed: string | null, latest: string | null, stable: string | null = null): PackageRow {
  const info = (text: string | null): LatestInfo => {
    if (text === null) return { status: 'none' };
    const flagged = text.endsWith('!');
    const p = pkg(id, flagged ? text.slice(0, -1) : text);
    const newer = installed !== null && cmp(installed, p.version) < 0;
    return { status: newer ? 'upgradable' : 'contains', pkg: p, hasUnityIncompatibleLatest: flagged };
  };
  const l = info(latest);
  return {
    id,
    displayName: id.toUpperCase(),
    description: '',
    keywords: [],
    sdkType: 'none',
    infoSource: l.status === 'none' ? pkg(id, '0.0.1') : l.pkg,
    unityCompatible: new Map(),
    unityIncompatible: new Map(),
    sources: new Set(['Repo']),
    isThereSource: true,
    visibleSources: new Set(['Repo']),
    sourceRepos: new Map([['r', 'Repo']]),
    sourceRepoUrls: new Map(),
    isVirOfficialOrCurated: false,
    installed: installed ? { version: version(installed), yanked: false } : null,
    installedDependencyIds: [],
    latest: l,
    stableLatest: info(stable),
    changelogUrl: null,
    documentationUrl: null,
    license: null,
    unityMinVersion: null,
    sourceCodeUrl: null,
    lastUpdated: null,
  };
}

// Enough of the version order for the fixtures: numbers, then a release above its pre-releases.
function cmp(a: string, b: PackageVersion): number {
  const x = version(a);
  return x.major - b.major || x.minor - b.minor || x.patch - b.patch || (x.pre === b.pre ? 0 : x.pre === '' ? 1 : b.pre === '' ? -1 : x.pre < b.pre ? -1 : 1);
}

const ids = (rows: readonly PackageRow[]) => rows.map((r) => r.id);
const en = (key: string, v?: Record<string, unknown>) => `${key}${v ? JSON.stringify(v) : ''}`;

describe('row abilities, chips and selectability', () => {
  it.each<[string, PackageRow, [boolean, boolean, boolean], boolean, string]>([
    ['absent with a latest', row('a', null, '1.0.0', '1.0.0'), [true, false, true], true, 'install'],
    ['absent with only a pre-release', row('a', null, '1.0.0-beta'), [true, false, false], true, 'install'],
    ['absent and incompatible', row('a', null, null), [false, false, false], false, 'install'],
    ['installed with an update', row('a', '1.0.0', '1.1.0', '1.1.0'), [true, true, true], true, 'update'],
    ['installed, only a pre-release newer', row('a', '1.0.0', '1.1.0-beta', '1.0.0'), [true, true, false], true, 'update'],
    ['installed and current', row('a', '1.1.0', '1.1.0', '1.1.0'), [false, true, false], true, 'remove'],
    ['installed without any version listed', row('a', '1.0.0', null), [false, true, false], true, 'remove'],
  ])('%s', (_, r, [up, rm, stable], selectable, chip) => {
    expect(rowAbilities(r)).toEqual({ installOrUpgrade: up, reinstallOrRemove: rm, installOrUpgradeStable: stable });
    expect(canSelect(r)).toBe(selectable);
    expect(rowChip(r)).toBe(chip);
  });

  it('counts the installed rows with an update in the Start action badge', () => {
    expect(updatesBadge([row('a', null, '1.0.0'), row('b', '1.0.0', '1.0.0')], en)).toBeNull();
    expect(updatesBadge([row('a', '1.0.0', '2.0.0'), row('b', '1.0.0', '1.1.0'), row('c', null, '1.0.0')], en)).toBe('projects:manage:bulk:updates{"count":2}');
  });

  it('hides unless every selected package is hidden already', () => {
    expect(hiddenStateFor(['a', 'b'], new Set(['a', 'b', 'c']))).toBe(false);
    expect(hiddenStateFor(['a', 'b'], new Set(['a']))).toBe(true);
    expect(hiddenStateFor([], new Set(['a']))).toBe(true);
  });
});

describe('selection by clicks', () => {
  // Displayed rows; "x" cannot be selected.
  const displayed = ['a', 'b', 'x', 'c', 'd'];
  const selectable = (id: string) => id !== 'x';
  const state = (selected: string[], anchor: string | null): SelectionState => ({ selected, anchor });

  it.each<[string, SelectionState, string, boolean, string[]]>([
    ['a plain click toggles on', state([], null), 'b', false, ['b']],
    ['a plain click toggles off', state(['b', 'c'], 'c'), 'b', false, ['c']],
    ['a range downwards, skipping the unselectable row', state(['a'], 'a'), 'c', true, ['a', 'b', 'c']],
    ['a range upwards', state(['d'], 'd'), 'b', true, ['d', 'b', 'c']],
    ['a range takes the clicked row’s new state: off', state(['a', 'b', 'c', 'd'], 'a'), 'c', true, ['d']],
    ['a range without anchor toggles only the clicked row', state(['a'], null), 'd', true, ['a', 'd']],
    ['an anchor not displayed (closed section, filtered) toggles only the clicked row', state(['z'], 'z'), 'c', true, ['z', 'c']],
  ])('%s', (_, before, clicked, range, selected) => {
    const after = clickSelection(before, clicked, range, displayed, selectable);
    expect(after.selected).toEqual(selected);
    expect(after.anchor).toBe(clicked);
  });

  it('ignores selected ids that are no longer among the rows', () => {
    expect(selectedAmong(['gone', 'b', 'a'], [row('a', null, '1.0.0'), row('b', null, '1.0.0')])).toEqual(['b', 'a']);
  });
});

describe('major changes', () => {
  it.each<[string, string, boolean]>([
    ['1.2.0', '2.0.0', true],
    ['1.2.0', '1.9.0', false],
    ['0.1.0', '0.2.0', true],
    ['0.1.0', '0.1.5', false],
    ['0.0.1', '0.0.2', true],
    // Both lead with a 1, but from the minor to the major place.
    ['0.1.0', '1.0.0', true],
  ])('%s to %s: %s', (from, to, major) => {
    expect(isLeadingChange(version(from), version(to))).toBe(major);
  });
});

describe('the Start action dialog', () => {
  const rows = [
    row('new', null, '1.0.0'),
    row('upd', '1.0.0', '1.1.0'),
    row('cur', '2.0.0', '2.0.0'),
    row('other', '1.0.0', '1.2.0!'),
    row('idle', '1.0.0', '1.0.0'),
    row('absent', null, '3.0.0'),
  ];
  const selected = ['cur', 'upd', 'new'];
  const cards = (over: Partial<Cards> = {}): Cards => ({ ...initialCards(rows, selected), ...over });

  it('groups the rows; unticking "Update" moves the selected updates into the remove group', () => {
    const g = startGroups(rows, selected, true);
    expect([ids(g.install), ids(g.update), ids(g.otherUpdates), ids(g.remove), ids(g.installed)]).toEqual([
      ['new'],
      ['upd'],
      ['other'],
      ['cur'],
      ['upd', 'cur', 'other', 'idle'],
    ]);
    const off = startGroups(rows, selected, false);
    expect(ids(off.update)).toEqual(['upd']);
    expect(ids(off.remove)).toEqual(['upd', 'cur']);
    expect(startAnswer(rows, selected, cards({ update: false }), 'latest').removeIds).toEqual(['upd', 'cur']);
  });

  it.each<[string, Partial<Cards>, string[], string[], boolean]>([
    ['the ticks at start', {}, ['cur'], ['new@1.0.0', 'upd@1.1.0'], false],
    ['with the other updates', { otherUpdates: true }, ['cur'], ['new@1.0.0', 'upd@1.1.0', 'other@1.2.0'], true],
    ['without installs and removals', { install: false, remove: false }, [], ['upd@1.1.0'], false],
  ])('answers %s', (_, over, removeIds, install, flag) => {
    const a = startAnswer(rows, selected, cards({ backup: false, ...over }), 'latest');
    expect(a.removeIds).toEqual(removeIds);
    expect(a.install.map((p) => `${p.name}@${versionText(p.version)}`)).toEqual(install);
    expect(a.hasUnityIncompatibleLatest).toBe(flag);
  });

  it('disables "Start" for an empty answer until the other updates or a reinstall are ticked', () => {
    const none = initialCards(rows, []);
    expect(startDisabled(startAnswer(rows, [], none, 'latest'))).toBe(true);
    const others = startAnswer(rows, [], { ...none, otherUpdates: true }, 'latest');
    expect(startDisabled(others)).toBe(false);
    expect(others.install.map((p) => p.name)).toEqual(['upd', 'other']);
    expect(startDisabled(startAnswer(rows, [], { ...none, reinstall: true }, 'latest'))).toBe(false);
    // A reinstall with nothing installed is no answer either.
    const bare = [row('new', null, '1.0.0')];
    const answer = startAnswer(bare, [], { ...initialCards(bare, []), reinstall: true }, 'latest');
    expect(answer.reinstallAll).toBe(false);
    expect(startDisabled(answer)).toBe(true);
  });

  it('lists each package once', () => {
    const a = startAnswer(rows, ['new', 'new', 'upd'], cards({ otherUpdates: true }), 'latest');
    expect(a.install.map((p) => p.name)).toEqual(['new', 'upd', 'other']);
  });

  it('tells in the footer what "Start" will do', () => {
    const a = startAnswer(rows, selected, cards({ backup: true, reinstall: true }), 'latest');
    expect(footerText(a, en)).toBe(
      'projects:manage:bulk:footer:backup · projects:manage:bulk:footer:remove{"count":1} · projects:manage:bulk:footer:install{"count":2} · projects:manage:bulk:footer:reinstall',
    );
    expect(footerText({ ...a, backupFirst: false, reinstallAll: false }, en)).toBe(
      'projects:manage:bulk:footer:remove{"count":1} · projects:manage:bulk:footer:install{"count":2}',
    );
  });

  it.each<[string, PackageRow[], string[], boolean]>([
    ['only installs', [row('a', null, '1.0.0')], ['a'], false],
    ['a minor update', [row('a', '1.0.0', '1.1.0')], ['a'], false],
    ['a removal', [row('a', '1.0.0', '1.0.0')], ['a'], true],
    ['a major update', [row('a', '1.0.0', '2.0.0')], ['a'], true],
    ['a major update not selected', [row('a', '1.0.0', '2.0.0')], [], false],
  ])('starts the backup card ticked or not: %s', (_, rs, sel, ticked) => {
    expect(backupStartsTicked(rs, sel)).toBe(ticked);
    expect(initialCards(rs, sel).backup).toBe(ticked);
  });

  it.each<[string, PackageRow, boolean]>([
    ['a stable and a pre-release latest', row('p', '1.0.0', '1.1.0-beta', '1.0.1'), true],
    ['both stable', row('p', '1.0.0', '1.1.0', '1.1.0'), false],
    ['no stable version', row('p', '1.0.0', '1.1.0-beta'), false],
  ])('offers the track choice for %s', (_, r, offered) => {
    expect(offersTrackChoice(startGroups([r], [r.id], true))).toBe(offered);
    // Not for a row the dialog leaves alone.
    expect(offersTrackChoice(startGroups([{ ...r, installed: null }], [], true))).toBe(false);
  });

  describe('targets under each track', () => {
    const beta = row('beta', '1.0.0', '1.1.0-beta', '1.0.0');
    const mixed = row('mixed', '1.0.0', '1.2.0-rc', '1.1.0');
    const fresh = row('fresh', null, '2.0.0-beta', '1.5.0');
    const only = row('only', '1.0.0', '1.1.0-beta');
    it.each<[PackageRow, string, string]>([
      [beta, 'upgradable 1.1.0-beta', 'contains 1.0.0'],
      [mixed, 'upgradable 1.2.0-rc', 'upgradable 1.1.0'],
      [fresh, 'contains 2.0.0-beta', 'contains 1.5.0'],
      // Without a stable version the stable track falls back to the latest.
      [only, 'upgradable 1.1.0-beta', 'upgradable 1.1.0-beta'],
    ])('%#', (r, latest, stable) => {
      const text = (l: LatestInfo) => (l.status === 'none' ? 'none' : `${l.status} ${versionText(l.pkg.version)}`);
      expect(text(targetOf(r, 'latest'))).toBe(latest);
      expect(text(targetOf(r, 'stable'))).toBe(stable);
    });

    it('leaves a selected package whose stable version is installed untouched on the stable track', () => {
      const rs = [beta, mixed, fresh];
      const sel = ['beta', 'mixed', 'fresh'];
      const c = initialCards(rs, sel);
      const stable = startAnswer(rs, sel, c, 'stable');
      expect(stable.install.map((p) => `${p.name}@${versionText(p.version)}`)).toEqual(['fresh@1.5.0', 'mixed@1.1.0']);
      expect(stable.removeIds).toEqual([]);
      const latest = startAnswer(rs, sel, c, 'latest');
      expect(latest.install.map((p) => `${p.name}@${versionText(p.version)}`)).toEqual(['fresh@2.0.0-beta', 'beta@1.1.0-beta', 'mixed@1.2.0-rc']);
    });
  });

  it('lists up to eight names on a card, then how many more', () => {
    const names = Array.from({ length: 11 }, (_, i) => `n${i}`);
    expect(listedNames(names)).toEqual({ shown: names.slice(0, 8), more: 3 });
    expect(listedNames(names.slice(0, 8))).toEqual({ shown: names.slice(0, 8), more: 0 });
  });
});
