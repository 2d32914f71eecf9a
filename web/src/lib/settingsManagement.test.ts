import { describe, expect, it } from 'vitest';
import { englishTexts } from '../testing/englishTexts';
import { accessMethodFor, legacyLoadingOn, pickUnityToast, shownArguments, shownDownloadChoice, sourceKey } from './settingsManagement';

const english = englishTexts;

describe('the arguments card', () => {
  const defaults = ['-debugCodeOptimization'];
  it.each([
    ['nothing stored: the start-up defaults', null, defaults],
    ['an absent field: the start-up defaults', undefined, defaults],
    ['a stored list, in order', ['-b', '-a', '4'], ['-b', '-a', '4']],
    ['a stored empty list: no arguments, not the defaults', [], []],
  ])('shows %s', (_, stored, want) => {
    expect(shownArguments(stored, defaults)).toEqual(want);
  });

  it.each([
    [0, '0 arguments'],
    [1, '1 argument'],
    [3, '3 arguments'],
  ])('counts %i as %j', async (count, want) => {
    expect((await english())('settings:management:unity args:count', { count })).toBe(want);
  });
});

describe('the legacy-loading switch', () => {
  it.each([
    ['CallHub', true],
    ['ReadConfig', false],
    [undefined, false],
    ['callhub', false],
  ])('is on for %j: %j', (method, on) => {
    expect(legacyLoadingOn(method)).toBe(on);
  });

  it.each([
    [true, 'CallHub'],
    [false, 'ReadConfig'],
  ])('turned %j stores %j, which it shows again', (on, method) => {
    expect(accessMethodFor(on)).toBe(method);
    expect(legacyLoadingOn(accessMethodFor(on))).toBe(on);
  });
});

describe('the editor table and picker', () => {
  it.each([
    [true, 'Unity Hub'],
    [false, 'Manual'],
    [undefined, 'Manual'],
  ])('a row found through the Hub %j reads %j', async (fromHub, want) => {
    expect((await english())(sourceKey(fromHub))).toBe(want);
  });

  it.each([
    ['NoFolderSelected', null],
    ['InvalidSelection', { kind: 'error', text: 'Selected file is not Unity.' }],
    ['AlreadyAdded', { kind: 'error', text: 'Selected Unity was already added.' }],
    ['Successful', { kind: 'success', text: 'Added Unity successfully!' }],
    ['SomethingNew', null],
  ])('the answer %j shows %j', async (answer, want) => {
    const t = await english();
    const shown = pickUnityToast(answer);
    expect(shown && { kind: shown.kind, text: t(shown.key) }).toEqual(want);
  });
});

describe('the simultaneous downloads select', () => {
  it.each([
    [8, '8'],
    [16, '16'],
    [1, '1'],
    [32, '32'],
    [5, ''],
    [64, ''],
  ])('a stored %i selects %j', (stored, want) => {
    expect(shownDownloadChoice(stored)).toBe(want);
  });
});
