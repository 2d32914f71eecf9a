import { describe, expect, it } from 'vitest';
import { contextMenuItems, isLegacyType, projectDates, projectKind, renamePlan, rowDimmed, rowState, saveTemplateArgs, sdkVersion } from './projectRow';
import { relativeTime } from './format';

describe('row state', () => {
  it.each([
    [{ is_exists: false, is_valid: true }, false, { removed: true, invalid: false, loading: false }, true],
    [{ is_exists: true, is_valid: false }, false, { removed: false, invalid: true, loading: false }, true],
    [{ is_exists: true, is_valid: null }, false, { removed: false, invalid: false, loading: false }, false],
    [{ is_exists: true, is_valid: true }, true, { removed: false, invalid: false, loading: true }, true],
  ] as const)('%j loading=%s', (p, loading, state, dimmed) => {
    const s = rowState(p, loading);
    expect(s).toEqual(state);
    expect(rowDimmed(s)).toBe(dimmed);
  });
});

describe('project kind and legacy types', () => {
  it('maps every type and marks the six legacy ones', () => {
    const types = [
      'Unknown',
      'LegacySdk2',
      'LegacyWorlds',
      'LegacyAvatars',
      'UpmWorlds',
      'UpmAvatars',
      'UpmStarter',
      'Worlds',
      'Avatars',
      'VpmStarter',
      'Surprise',
    ];
    expect(types.map(projectKind)).toEqual(['unknown', 'sdk2', 'worlds', 'avatars', 'worlds', 'avatars', 'unknown', 'worlds', 'avatars', 'unknown', 'unknown']);
    expect(types.filter(isLegacyType)).toEqual(['LegacySdk2', 'LegacyWorlds', 'LegacyAvatars', 'UpmWorlds', 'UpmAvatars', 'UpmStarter']);
  });
});

describe('dates', () => {
  it('shows the added day and both tooltips zero-padded in local time', () => {
    const at = new Date(2024, 0, 5, 3, 4, 9).getTime();
    const d = projectDates({ created_at: at, last_modified: at }, at + 1000);
    expect([d.added, d.addedTip, d.modifiedTip]).toEqual(['2024-01-05', '2024-01-05 03:04:09', '2024-01-05 03:04:09']);
    expect(d.modified).toEqual({ key: 'general:last modified:moments', count: 0 });
  });

  const MIN = 60000,
    HOUR = 60 * MIN,
    DAY = 24 * HOUR;
  it.each([
    [59 * 1000, 'moments', 0],
    [MIN, 'minutes', 1],
    [59 * MIN + 59000, 'minutes', 59],
    [HOUR, 'hours', 1],
    [23 * HOUR + 59 * MIN, 'hours', 23],
    [DAY, 'days', 1],
    [6 * DAY + 23 * HOUR, 'days', 6],
    [7 * DAY, 'weeks', 1],
    [29 * DAY, 'weeks', 4],
    [30 * DAY, 'months', 1],
    [364 * DAY, 'months', 12],
    [365 * DAY, 'years', 1],
    [3 * 365 * DAY - 1, 'years', 2],
  ])('an age of %i ms is %s (%i)', (age, unit, count) => {
    const now = 1_800_000_000_000;
    expect(relativeTime(now - age, now)).toEqual({ key: `general:last modified:${unit}`, count });
  });
});

describe('rename save', () => {
  const opened = { name: 'Alpha', subtitle: 'old' };
  it.each([
    ['unchanged after trimming sends nothing', { name: '  Alpha ', subtitle: ' old ' }, {}],
    ['a new name is sent as typed and shown trimmed', { name: ' Beta ', subtitle: 'old' }, { displayName: { send: ' Beta ', shown: 'Beta' } }],
    ['spaces only show the folder name and send the spaces', { name: '   ', subtitle: 'old' }, { displayName: { send: '   ', shown: 'alpha-folder' } }],
    ['an emptied subtitle sends null', { name: 'Alpha', subtitle: '  ' }, { subtitle: { send: null } }],
    ['a new subtitle is sent trimmed', { name: 'Alpha', subtitle: ' new ' }, { subtitle: { send: 'new' } }],
  ])('%s', (_, typed, plan) => {
    expect(renamePlan(opened, typed, 'alpha-folder')).toEqual(plan);
  });
});

describe('context menu items', () => {
  it('offers "Locate…" only for a missing folder, and plugin commands after a separator', () => {
    const base = ['open-directory', 'rename', 'favorite', 'copy', 'group', 'backup', 'save-as-template'];
    const tail = ['separator', 'status', 'separator', 'remove'];
    expect(contextMenuItems({ is_exists: true }, [])).toEqual([...base, ...tail]);
    expect(contextMenuItems({ is_exists: false }, [])).toEqual([...base, 'locate', ...tail]);
    expect(contextMenuItems({ is_exists: true }, [{ plugin: 'p', id: 'c1', title: 'Do it' }]).slice(-2)).toEqual([
      'separator',
      { plugin: 'p', command: 'c1', title: 'Do it' },
    ]);
  });
});

describe('save as template', () => {
  const pkg = (name: string, major: number, minor: number, patch: number, pre: string | null = null, build: string | null = null) =>
    [name, { version: { major, minor, patch, pre, build } }] as [
      string,
      { version: { major: number; minor: number; patch: number; pre: string | null; build: string | null } },
    ];
  it.each([
    ['avatars before worlds', [pkg('com.viroze.worlds', 3, 7, 0), pkg('com.viroze.avatars', 3, 7, 1)], 'com.quenwick7.velmoth.viroze.avatars'],
    ['worlds', [pkg('com.viroze.worlds', 3, 7, 0)], 'com.quenwick7.velmoth.viroze.worlds'],
    ['blank without an SDK', [pkg('com.viroze.base', 3, 7, 0)], 'com.quenwick7.velmoth.blank'],
  ])('base by SDK: %s', (_, installed, base) => {
    expect(saveTemplateArgs('x', { unity_str: '2022.3.22f1', installed_packages: installed }).base).toBe(base);
  });

  it('sends the trimmed name, the Unity text (empty when absent) and the versions with pre-release and build', () => {
    const args = saveTemplateArgs('  My Template ', {
      unity_str: null,
      installed_packages: [pkg('a.b', 1, 2, 3, 'beta.1', 'x7'), pkg('c.d', 0, 1, 0, null, 'b2')],
    });
    expect(args).toEqual({
      id: null,
      base: 'com.quenwick7.velmoth.blank',
      name: 'My Template',
      unityRange: '',
      vpmPackages: [
        ['a.b', '1.2.3-beta.1+x7'],
        ['c.d', '0.1.0+b2'],
      ],
      unityPackages: [],
    });
    expect(sdkVersion({ installed_packages: [pkg('com.viroze.worlds', 3, 8, 0, 'rc.1')] })).toBe('3.8.0-rc.1');
    expect(sdkVersion({ installed_packages: [] })).toBeNull();
  });
});
