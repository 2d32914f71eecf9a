import { describe, expect, it } from 'vitest';
import { chinaUnityVariant, compareUnityVersions, compareVersions, internationalUnityVariant, isChinaUnityVersion, versionText } from './versions';
import { versionOf } from './testing/packages';

const version = versionOf;

const sign = (n: number) => Math.sign(n);

describe('package version order', () => {
  it('orders pre-releases identifier by identifier, below the release', () => {
    const ordered = [
      '1.0.0-alpha',
      '1.0.0-alpha.1',
      '1.0.0-alpha.beta',
      '1.0.0-beta',
      '1.0.0-beta.2',
      '1.0.0-beta.11',
      '1.0.0-rc.1',
      '1.0.0',
      '1.0.1-0',
      '1.0.1',
      '1.2.0',
      '1.10.0',
      '2.0.0',
    ];
    const shuffled = [...ordered].reverse();
    shuffled.push(shuffled.shift()!, shuffled.shift()!);
    expect(shuffled.map(version).sort(compareVersions).map(versionText)).toEqual(ordered);
  });

  it.each([
    ['1.0.0-2', '1.0.0-10', -1, 'numeric identifiers by value'],
    ['1.0.0-99999999999999999999', '1.0.0-100000000000000000000', -1, 'numeric identifiers beyond the float range'],
    ['1.0.0-007', '1.0.0-7', 0, 'leading zeros'],
    ['1.0.0-9', '1.0.0-a', -1, 'a numeric identifier below a text'],
    ['1.0.0-a.b', '1.0.0-a', 1, 'the shorter list is smaller'],
    ['1.0.0-Beta', '1.0.0-alpha', -1, 'texts by code unit'],
    ['1.0.0+build.2', '1.0.0+build.1', 0, 'build ignored'],
    ['1.0.0-rc.1+x', '1.0.0-rc.1', 0, 'build ignored after a pre-release'],
  ])('%s vs %s: %i (%s)', (a, b, expected) => {
    expect(sign(compareVersions(version(a), version(b)))).toBe(expected);
    expect(sign(compareVersions(version(b), version(a)))).toBe(-expected || 0);
  });

  it.each([
    ['1.2.3', '1.2.3'],
    ['1.2.3-beta.1', '1.2.3-beta.1'],
    ['1.2.3+abc', '1.2.3+abc'],
    ['1.2.3-rc.1+abc.5', '1.2.3-rc.1+abc.5'],
  ])('text of %s', (input, text) => expect(versionText(version(input))).toBe(text));
});

describe('Unity version order', () => {
  it.each([
    ['2022.3.5a9', '2022.3.5b1', -1, 'a < b'],
    ['2022.3.5b9', '2022.3.5f1', -1, 'b < f'],
    ['2022.3.5c1', '2022.3.5f1', 0, 'c counts as f'],
    ['2022.3.5f9', '2022.3.5x1', -1, 'f < x'],
    ['2022.3.5x9', '2022.3.5p1', -1, 'x < p'],
    ['2022.3.5f1', '2022.3.5f2', -1, 'increment'],
    ['2022.3.10f1', '2022.3.9f1', 1, 'numbers by value'],
    ['6000.0.1f1', '2022.3.62f1', 1, 'major first'],
    ['2022.3.22f1c1', '2022.3.22f1', 0, 'China increment ignored'],
    ['2022.3.22f1c9', '2022.3.22f2c1', -1, 'China increment ignored, increment not'],
    ['2022.3.22', '2022.3.22f1', 0, 'bare major.minor.patch is f1'],
    ['2022.3.22', '2022.3.22f2', -1, 'bare major.minor.patch is f1'],
    ['9999.9.9p9', 'unknown', -1, 'unparsable after parsable'],
    ['2022.3', '2019.4.31f1', 1, 'unparsable after parsable'],
    ['2022.3.22f1 ', '2019.4.31f1', 1, 'unparsable after parsable'],
    ['apple', 'Banana', -1, 'unparsable by locale'],
  ])('%s vs %s: %i (%s)', (a, b, expected) => {
    expect(sign(compareUnityVersions(a, b))).toBe(expected);
    expect(sign(compareUnityVersions(b, a))).toBe(-expected || 0);
  });

  it.each([
    ['2022.3.22f1c1', true, null, '2022.3.22f1'],
    ['2022.3.22f1c12', true, null, '2022.3.22f1'],
    ['2022.3.22f1', false, '2022.3.22f1c1', null],
    ['6000.0.67b3', false, '6000.0.67b3c1', null],
    // A "c" channel is not a China increment.
    ['2021.3.5c1', false, '2021.3.5c1c1', null],
    ['2022.3.22', false, null, null],
    ['not a version c1', false, null, null],
  ])('variants of %s', (text, china, chinaForm, internationalForm) => {
    expect(isChinaUnityVersion(text)).toBe(china);
    expect(chinaUnityVariant(text)).toBe(chinaForm);
    expect(internationalUnityVariant(text)).toBe(internationalForm);
  });
});
