import { describe, expect, it } from 'vitest';
import type { UnityEditor } from './openUnity';
import {
  appendOutputLine,
  changeHeaderKey,
  changeTextKey,
  classifyUnityChange,
  firstQuestion,
  isVirozeSupportedUnity,
  sdkMigration,
  targetInstallations,
} from './unityChange';

// The texts that exist: the supported/unsupported forms of only some kinds.
const EXISTING = new Set([
  'projects:manage:dialog:downgrade major',
  'projects:manage:dialog:downgrade minor',
  'projects:manage:dialog:downgrade minor viroze unsupported',
  'projects:manage:dialog:upgrade minor',
  'projects:manage:dialog:upgrade minor viroze unsupported',
  'projects:manage:dialog:upgrade major',
  'projects:manage:dialog:upgrade major viroze supported',
  'projects:manage:dialog:upgrade major viroze unsupported',
  'projects:manage:dialog:changing china releases',
]);
const hasText = (key: string) => EXISTING.has(key);
const change = (current: string, target: string, viroze = true) => classifyUnityChange(current, target, viroze)!;

describe('classifying a change', () => {
  it.each([
    ['2022.3.22f1', '2022.3.22f1c1', 'changeChina'],
    ['2022.3.22f1c1', '2022.3.22f1', 'changeChina'],
    ['2022.3.22f1c1', '2022.3.22f1c2', 'changeChina'],
    ['2019.4.31f1', '2022.3.22f1', 'upgradeMajor'],
    ['2022.3.6f1', '2022.3.22f1', 'upgradePatchOrMinor'],
    ['2022.1.0f1', '2022.3.6f1', 'upgradePatchOrMinor'],
    ['2022.3.22f1', '2022.3.22f2', 'upgradePatchOrMinor'],
    ['6000.0.67f1', '2022.3.22f1', 'downgradeMajor'],
    ['2022.3.22f1', '2022.3.6f1', 'downgradePatchOrMinor'],
    ['2022.3.22f1', '2022.3.22b9', 'downgradePatchOrMinor'],
    ['2022.3.9f1', '2022.3.10f1', 'upgradePatchOrMinor'],
  ])('%s to %s is %s', (current, target, kind) => {
    expect(change(current, target).kind).toBe(kind);
  });

  it('a version that cannot be read gives no change', () => {
    expect(classifyUnityChange('unknown', '2022.3.22f1', true)).toBeNull();
    expect(classifyUnityChange('2022.3.22f1', '2022.3', false)).toBeNull();
  });

  it('records VIRoze support of the target only for a VIRoze project', () => {
    expect(change('2019.4.31f1', '2022.3.22f1').viroze).toEqual({ supported: true });
    expect(change('2019.4.31f1', '2022.3.21f1').viroze).toEqual({ supported: false });
    expect(change('2019.4.31f1', '2022.3.22f1', false).viroze).toBeNull();
    expect(['2019.4.31f1', '2022.3.6f1', '2022.3.22f1', '6000.0.67f1', '2022.3.22f1c1', '6000.0.67'].map(isVirozeSupportedUnity)).toEqual([
      true,
      true,
      true,
      true,
      false,
      false,
    ]);
  });
});

describe('the header and the first question', () => {
  const MIGRATE = 'projects:manage:dialog:unity migrate header';
  const CHANGE = 'projects:manage:dialog:unity change version header';
  it.each([
    ['VIRoze, supported, major upgrade', change('2019.4.31f1', '2022.3.22f1'), MIGRATE],
    ['VIRoze, supported, patch upgrade', change('2022.3.6f1', '2022.3.22f1'), MIGRATE],
    ['VIRoze, unsupported, major upgrade', change('2019.4.31f1', '2022.3.21f1'), CHANGE],
    ['VIRoze, supported, downgrade', change('6000.0.67f1', '2022.3.22f1'), CHANGE],
    ['VIRoze, supported, China change', change('2022.3.22f1c1', '2022.3.22f1'), CHANGE],
    ['not VIRoze, major upgrade', change('2019.4.31f1', '2022.3.22f1', false), CHANGE],
  ])('%s', (_, c, header) => {
    expect(changeHeaderKey(c)).toBe(header);
  });

  it('a supported patch upgrade of a VIRoze project asks to migrate in place to the target', () => {
    expect(firstQuestion(change('2022.3.6f1', '2022.3.22f1'), hasText)).toEqual({
      textKey: 'projects:dialog:migrate unity2022 patch description',
      values: { unity: '2022.3.22f1' },
      buttons: [{ key: 'projects:button:migrate in-place', choice: 'none', destructive: true }],
    });
  });

  it('a supported major upgrade of a VIRoze project offers backup, copy or in place', () => {
    const q = firstQuestion(change('2022.3.22f1', '6000.0.67f1'), hasText);
    expect(q.textKey).toBe('projects:dialog:vpm migrate description');
    expect(q.buttons.map((b) => [b.choice, b.destructive])).toEqual([
      ['backupArchive', false],
      ['copy', false],
      ['none', true],
    ]);
  });

  it.each([
    [change('2019.4.31f1', '2022.3.22f1', false), 'projects:manage:dialog:upgrade major'],
    [change('2019.4.31f1', '2022.3.21f1'), 'projects:manage:dialog:upgrade major viroze unsupported'],
    [change('2022.3.22f1', '2022.3.6f1'), 'projects:manage:dialog:downgrade minor'],
    [change('2022.3.22f1', '2022.3.5f1'), 'projects:manage:dialog:downgrade minor viroze unsupported'],
    [change('2022.3.22f1', '2022.3.5f1', false), 'projects:manage:dialog:downgrade minor'],
    [change('6000.0.67f1', '2022.3.22f1'), 'projects:manage:dialog:downgrade major'],
    [change('6000.0.67f1', '2019.4.30f1'), 'projects:manage:dialog:downgrade major'],
    [change('2022.3.6f1', '2022.3.21f1'), 'projects:manage:dialog:upgrade minor viroze unsupported'],
    [change('2022.3.22f1', '2022.3.22f1c1'), 'projects:manage:dialog:changing china releases'],
  ])('every other case asks with its change text: %#', (c, key) => {
    expect(firstQuestion(c, hasText)).toEqual({ textKey: key, buttons: [{ key: 'projects:button:change unity version', choice: 'none', destructive: true }] });
  });

  it('the supported and unsupported forms fall back to the base key when they have no text', () => {
    expect(changeTextKey(change('6000.0.67f1', '2022.3.22f1'), () => true)).toBe('projects:manage:dialog:downgrade major viroze supported');
    expect(changeTextKey(change('6000.0.67f1', '2022.3.22f1'), () => false)).toBe('projects:manage:dialog:downgrade major');
    expect(changeTextKey(change('6000.0.67f1', '2022.3.22f1', false), () => true)).toBe('projects:manage:dialog:downgrade major');
  });
});

describe('the installations of the target', () => {
  const editors: UnityEditor[] = [
    ['/a/2022', '2022.3.22f1', true],
    ['/b/2022c', '2022.3.6f1c1', false],
    ['/c/2022c', '2022.3.6f1c1', true],
    ['/d/6000', '6000.0.67f1c2', true],
  ];
  it.each([
    ['2022.3.22f1', true, ['/a/2022']],
    ['2022.3.6f1', false, []],
    ['2022.3.6f1', true, ['/b/2022c', '/c/2022c']],
    ['2022.3.6f1c1', true, ['/b/2022c', '/c/2022c']],
    ['6000.0.67f1', true, []],
    ['6000.0.67f1c2', false, ['/d/6000']],
    ['2019.4.31f1', true, []],
  ])('%s (China fallback %s)', (target, china, paths) => {
    expect(targetInstallations(editors, target, china).map((e) => e[0])).toEqual(paths);
  });

  it('the China fallback is only taken when the exact version is missing', () => {
    const both: UnityEditor[] = [
      ['/x', '2022.3.22f1c1', true],
      ['/y', '2022.3.22f1', true],
    ];
    expect(targetInstallations(both, '2022.3.22f1', true).map((e) => e[0])).toEqual(['/y']);
  });
});

describe('the SDK migration of a change', () => {
  it.each([
    ['2019.4.31f1', '2022.3.22f1', true, '2022'],
    ['2019.4.31f1', '2022.3.21f1', true, '2022'],
    ['2022.3.22f1', '6000.0.67f1', true, '6000'],
    ['2019.4.31f1', '6000.0.67f1', true, null],
    ['2022.3.6f1', '2022.3.22f1', true, null],
    ['2019.4.31f1', '2022.3.22f1', false, null],
    ['6000.0.67f1', '2022.3.22f1', true, null],
    ['2022.3.22f1', '2022.3.22f1c1', true, null],
  ])('%s to %s (VIRoze %s): %s', (current, target, viroze, expected) => {
    expect(sdkMigration(change(current, target, viroze))).toBe(expected);
  });
});

describe('the output box', () => {
  it('keeps every line up to 201, then drops the oldest', () => {
    let lines: string[] = [];
    for (let i = 1; i <= 201; i++) lines = appendOutputLine(lines, `line ${i}`);
    expect(lines).toHaveLength(201);
    expect(lines[0]).toBe('line 1');
    lines = appendOutputLine(lines, 'line 202');
    expect(lines).toHaveLength(201);
    expect([lines[0], lines.at(-1)]).toEqual(['line 2', 'line 202']);
    for (let i = 203; i <= 500; i++) lines = appendOutputLine(lines, `line ${i}`);
    expect([lines.length, lines[0], lines.at(-1)]).toEqual([201, 'line 300', 'line 500']);
  });

  it('leaves the lines it was given as they were', () => {
    const before = ['a'];
    expect(appendOutputLine(before, 'b')).toEqual(['a', 'b']);
    expect(before).toEqual(['a']);
  });
});
