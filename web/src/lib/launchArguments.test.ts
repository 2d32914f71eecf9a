import { describe, expect, it } from 'vitest';
import { applyPreset, LAUNCH_ARG_PRESETS, launchArgsChanged, launchArgsError, launchArgsValue, initialLaunchArgs } from './launchArguments';

const preset = (label: string) => LAUNCH_ARG_PRESETS.find((p) => p.label === label)!;

describe('the launch-arguments editor', () => {
  it('uses the defaults until customised: null as its value, no error for an empty default', () => {
    const s = initialLaunchArgs(null, ['', '-x']);
    expect(launchArgsValue(s)).toBeNull();
    expect(launchArgsError(s)).toBeNull();
    expect(launchArgsError({ ...s, customising: true })).toBe('projects:hint:some arguments are empty');
    expect(launchArgsValue(initialLaunchArgs([], ['-x']))).toEqual([]);
    expect(launchArgsError(initialLaunchArgs(['-a', ''], []))).toBe('projects:hint:some arguments are empty');
  });

  it.each([
    ['"Force D3D11" twice adds it once', ['Force D3D11', 'Force D3D11'], ['-a', '-force-d3d11']],
    ['"Cap CPU Workers" adds two entries', ['Cap CPU Workers'], ['-a', '-job-worker-count', '4']],
  ])('%s and turns customising on', (_, pressed, want) => {
    let s = initialLaunchArgs(null, ['-a']);
    for (const label of pressed) s = applyPreset(s, preset(label));
    expect(launchArgsValue(s)).toEqual(want);
  });

  it('a preset whose first argument is already listed changes nothing', () => {
    const s = initialLaunchArgs(null, ['-force-low-power-device']);
    expect(applyPreset(s, preset('Low Power GPU'))).toBe(s);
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
