import { describe, expect, it } from 'vitest';
import { addEntry, entriesOf, initialEntries, removeEntry, setList, swapEntries, updateEntry, valuesOf } from './reorderableList';

describe('the reorderable list', () => {
  const list = entriesOf(['a', 'b']);
  it.each([
    ['appended without a position', undefined, ['a', 'b', 'x']],
    ['after an entry', { after: list[0]!.id }, ['a', 'x', 'b']],
    ['before an entry', { before: list[1]!.id }, ['a', 'x', 'b']],
    ['before the first entry', { before: list[0]!.id }, ['x', 'a', 'b']],
    ['nowhere for an id not in the list', { after: 'id-none' }, ['a', 'b']],
  ])('adds %s', (_, at, want) => {
    expect(valuesOf(addEntry(list, 'x', at))).toEqual(want);
  });

  it('keeps the ids of moved and changed entries, and a swap outside the list changes nothing', () => {
    const swapped = swapEntries(list, 0, 1);
    expect(swapped.map((e) => e.id)).toEqual([list[1]!.id, list[0]!.id]);
    expect(valuesOf(swapEntries(list, 1, 2))).toEqual(['a', 'b']);
    const updated = updateEntry(updateEntry(list, list[1]!.id, 'B'), list[0]!.id, (old) => old + '!');
    expect(updated).toEqual([
      { id: list[0]!.id, value: 'a!' },
      { id: list[1]!.id, value: 'B' },
    ]);
    expect(new Set(entriesOf(['a', 'a']).map((e) => e.id)).size).toBe(2);
  });

  it.each([
    ['given values', { initialValues: ['x', 'y'] }, ['x', 'y']],
    ['values from a function', { initialValues: () => ['z'] }, ['z']],
    ['no values', {}, []],
    ['no values, empty not allowed', { allowEmpty: false }, ['-']],
    ['an empty list, empty not allowed', { initialValues: [], allowEmpty: false }, ['-']],
  ])('starts from %s', (_, settings, want) => {
    expect(valuesOf(initialEntries({ defaultValue: '-', ...settings }))).toEqual(want);
  });

  it('leaves one default entry when the last one of a list without empties goes, none otherwise', () => {
    const one = entriesOf(['only']);
    expect(valuesOf(removeEntry(one, one[0]!.id, { defaultValue: '', allowEmpty: false }))).toEqual(['']);
    expect(valuesOf(removeEntry(one, one[0]!.id, { defaultValue: '' }))).toEqual([]);
    expect(valuesOf(removeEntry(list, list[0]!.id, { defaultValue: '', allowEmpty: false }))).toEqual(['b']);
    expect(valuesOf(setList(list, [], { defaultValue: 'd', allowEmpty: false }))).toEqual(['d']);
    expect(valuesOf(setList(list, (old) => [...old].reverse(), { defaultValue: '' }))).toEqual(['b', 'a']);
  });
});
