import { describe, expect, it } from 'vitest';
import {
  addEntry,
  applyPreset,
  entriesOf,
  LAUNCH_ARG_PRESETS,
  launchArgsChanged,
  launchArgsError,
  launchArgsValue,
  initialLaunchArgs,
  swapEntries,
  valuesOf,
} from './launchArgs';

describe('the launch-arguments list', () => {
  const list = entriesOf(['a', 'b']);
  it.each([
    ['appended without a position', undefined, ['a', 'b', 'x']],
    ['after an entry', { after: list[0]!.id }, ['a', 'x', 'b']],
    ['before an entry', { before: list[0]!.id }, ['x', 'a', 'b']],
    ['nowhere for an id not in the list', { after: 'id-none' }, ['a', 'b']],
  ])('adds %s', (_, at, want) => {
    expect(valuesOf(addEntry(list, 'x', at))).toEqual(want);
  });

  it('keeps the ids of moved entries, and a swap outside the list changes nothing', () => {
    const swapped = swapEntries(list, 0, 1);
    expect(swapped.map((e) => e.id)).toEqual([list[1]!.id, list[0]!.id]);
    expect(valuesOf(swapEntries(list, 1, 2))).toEqual(['a', 'b']);
  });
});

describe('the launch-arguments editor', () => {
  const [cpu, gpu] = LAUNCH_ARG_PRESETS;
  it('uses the defaults until customised: null as its value, no error for an empty default', () => {
    const s = initialLaunchArgs(null, ['', '-x']);
    expect(launchArgsValue(s)).toBeNull();
    expect(launchArgsError(s)).toBeNull();
    expect(launchArgsError({ ...s, customising: true })).toBe('projects:hint:some arguments are empty');
    expect(launchArgsValue(initialLaunchArgs([], ['-x']))).toEqual([]);
  });

  it('a preset turns customising on and appends its arguments, unless its first one is in the list', () => {
    const s = applyPreset(initialLaunchArgs(null, ['-force-low-power-device']), cpu!);
    expect(launchArgsValue(s)).toEqual(['-force-low-power-device', '-job-worker-count', '4']);
    expect(applyPreset(s, gpu!)).toBe(s);
    expect(applyPreset(s, cpu!)).toBe(s);
  });

  it.each([
    [null, null, false],
    [[], null, true],
    [['-a'], ['-a'], false],
    [['-a', '-b'], ['-b', '-a'], true],
  ])('%j against the saved %j is a change: %s', (current, saved, want) => {
    expect(launchArgsChanged(current, saved)).toBe(want);
  });
});
