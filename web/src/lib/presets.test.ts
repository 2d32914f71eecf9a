import { describe, expect, it } from 'vitest';
import { applyToasts, filterKnownPackages, knownPackages, packageCountText, packageLabel, presetInstalls, searchPresets } from './presets';
import type { GuiPackage, PackageRow } from './packageRows';

describe('preset search', () => {
  const presets = [{ name: 'Avatar Starter' }, { name: 'World kit' }, { name: ' spaced' }];
  it.each([
    ['', 3],
    ['avatar', 1],
    ['KIT', 1],
    // Not trimmed: the typed space is part of the search.
    [' k', 1],
    ['  ', 0],
  ])('%j keeps %i', (text, n) => {
    expect(searchPresets(presets, text)).toHaveLength(n);
  });
});

describe('known packages', () => {
  it('takes the first display name met, else the name, in the locale order of the shown names', () => {
    const known = knownPackages([
      { name: 'com.z', display_name: 'Zeta' },
      { name: 'com.b', display_name: null },
      { name: 'com.b', display_name: 'Bravo' },
      { name: 'com.z', display_name: 'Zeta Two' },
      { name: 'com.a', display_name: 'älpha' },
      { name: 'com.c', display_name: null },
    ]);
    expect(known).toEqual([
      { id: 'com.a', displayName: 'älpha' },
      { id: 'com.b', displayName: 'Bravo' },
      { id: 'com.c', displayName: 'com.c' },
      { id: 'com.z', displayName: 'Zeta' },
    ]);
    expect(filterKnownPackages(known, 'ZE').map((k) => k.id)).toEqual(['com.z']);
    expect([packageLabel(known, 'com.b'), packageLabel(known, 'com.unknown')]).toEqual(['Bravo', 'com.unknown']);
  });
});

const pkg = (name: string): GuiPackage => ({ name, display_name: name, version: { major: 1, minor: 0, patch: 0, pre: '', build: '' } }) as GuiPackage;
const row = (id: string, latest: PackageRow['latest']) => ({ id, latest }) as PackageRow;

describe('applying a preset', () => {
  const rows = [
    row('com.a', { status: 'contains', pkg: pkg('com.a'), hasUnityIncompatibleLatest: false }),
    row('com.b', { status: 'upgradable', pkg: pkg('com.b'), hasUnityIncompatibleLatest: true }),
    row('com.none', { status: 'none' }),
    row('com.other', { status: 'contains', pkg: pkg('com.other'), hasUnityIncompatibleLatest: true }),
  ];

  it.each([
    [['com.a'], ['com.a'], false],
    [['com.a', 'com.b', 'com.none', 'com.unknown'], ['com.a', 'com.b'], true],
  ])('preset %j installs %j (incompatible latest %s)', (ids, names, incompatible) => {
    const out = presetInstalls(rows, ids);
    expect(out && [out.packages.map((p) => p.name), out.hasUnityIncompatibleLatest]).toEqual([names, incompatible]);
  });

  it('has nothing for a project where none of the packages has a latest version', () => {
    expect(presetInstalls(rows, ['com.none', 'com.unknown'])).toBeNull();
  });

  it.each([
    [2, [], 'Applied "Kit" to 2 projects.', null],
    [1, ['A'], 'Applied "Kit" to 1 project.', 'Skipped 1 project -- none of "Kit"\'s packages applied: A.'],
    [0, ['A', 'B'], null, 'Skipped 2 projects -- none of "Kit"\'s packages applied: A, B.'],
    [0, [], null, null],
  ])('%i applied, %j skipped', (applied, skipped, success, skippedText) => {
    expect(applyToasts('Kit', applied, skipped)).toEqual({ success, skipped: skippedText });
  });

  it('counts packages', () => {
    expect([packageCountText(0), packageCountText(1), packageCountText(2)]).toEqual(['0 packages', '1 package', '2 packages']);
  });
});
