import { describe, expect, it } from 'vitest';
import { createElement } from 'react';
import { listClosesItself, normalizeOptions, shownText, type AutocompleteOption } from './Autocomplete';

const icon = createElement('b', null, '4.2');

const options: AutocompleteOption[] = [
  'Plain',
  { value: '4.2.1', label: icon, displayLabel: 'Blender 4.2 LTS', keywords: ['lts'] },
  { value: 'grp-1', label: 'Renders' },
  { value: 'grp-2', label: icon, key: 'second' },
];

describe('autocomplete', () => {
  it('normalises texts and objects into value, label, keywords and key', () => {
    expect(normalizeOptions(options)).toEqual([
      { value: 'Plain', label: 'Plain', displayLabel: undefined, keywords: [], key: 'Plain' },
      { value: '4.2.1', label: icon, displayLabel: 'Blender 4.2 LTS', keywords: ['lts'], key: '4.2.1' },
      { value: 'grp-1', label: 'Renders', displayLabel: undefined, keywords: [], key: 'grp-1' },
      { value: 'grp-2', label: icon, displayLabel: undefined, keywords: [], key: 'second' },
    ]);
    expect(normalizeOptions([{ value: 'v' }])[0].label).toBe('v');
  });

  it.each([
    ['4.2.1', 'Blender 4.2 LTS', 'the display label, over an element label'],
    ['grp-1', 'Renders', 'a text label'],
    ['grp-2', 'grp-2', 'the value when the label is an element'],
    ['Plain', 'Plain', 'a text option'],
    ['4.2', '4.2', 'a text that is no value, as typed'],
    ['', '', 'nothing typed'],
  ])('the field shows for %j: %j (%s)', (text, shown) => expect(shownText(normalizeOptions(options), text)).toBe(shown));

  it.each<[string, AutocompleteOption[], string, boolean, boolean]>([
    ['a match by value keeps it open', options, 'grp', false, false],
    ['a fuzzy match by value keeps it open', options, 'pln', false, false],
    ['a match by keyword keeps it open', options, 'lts', false, false],
    ['an empty text shows every entry', options, '', false, false],
    ['no match closes it', options, 'zzz', false, true],
    ['no match with empty content keeps it open', options, 'zzz', true, false],
    ['no options close it', [], '', false, true],
  ])('%s', (_, list, text, withEmpty, closes) => {
    expect(listClosesItself(normalizeOptions(list), text, withEmpty ? 'Nothing found' : undefined)).toBe(closes);
  });
});
