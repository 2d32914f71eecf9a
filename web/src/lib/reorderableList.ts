// An ordered list of values whose entries keep their identity while they
// move, as the editable rows of a form show it.

export interface ListEntry<T> {
  id: string;
  value: T;
}

let lastId = 0;
/** A new entry id, unique for the whole run ("id-" and a counter). */
export const newEntryId = () => `id-${++lastId}`;

export interface ListSettings<T> {
  defaultValue: T;
  initialValues?: readonly T[] | (() => readonly T[]);
  allowEmpty?: boolean;
  reorderable?: boolean;
  addable?: boolean;
}

export const entriesOf = <T>(values: readonly T[]): ListEntry<T>[] => values.map((value) => ({ id: newEntryId(), value }));
export const valuesOf = <T>(entries: readonly ListEntry<T>[]): T[] => entries.map((e) => e.value);

/** A list that does not allow empty keeps one default entry instead of none. */
function filled<T>(entries: ListEntry<T>[], s: ListSettings<T>): ListEntry<T>[] {
  return entries.length === 0 && s.allowEmpty === false ? entriesOf([s.defaultValue]) : entries;
}

export function initialEntries<T>(s: ListSettings<T>): ListEntry<T>[] {
  const initial = typeof s.initialValues === 'function' ? s.initialValues() : s.initialValues;
  return filled(entriesOf(initial ?? []), s);
}

/** Replaces the list with `values` (or what `values` makes of the current ones). */
export function setList<T>(entries: readonly ListEntry<T>[], values: readonly T[] | ((old: T[]) => readonly T[]), s: ListSettings<T>): ListEntry<T>[] {
  const next = typeof values === 'function' ? values(valuesOf(entries)) : values;
  return filled(entriesOf(next), s);
}

/** Adds `value` after (or before) the entry `id`; an id not in the list changes nothing; without one it is appended. */
export function addEntry<T>(entries: readonly ListEntry<T>[], value: T, at?: { after: string } | { before: string }): ListEntry<T>[] {
  const entry = { id: newEntryId(), value };
  if (!at) return [...entries, entry];
  const id = 'after' in at ? at.after : at.before;
  const i = entries.findIndex((e) => e.id === id);
  if (i < 0) return [...entries];
  const where = 'after' in at ? i + 1 : i;
  return [...entries.slice(0, where), entry, ...entries.slice(where)];
}

export function removeEntry<T>(entries: readonly ListEntry<T>[], id: string, s?: ListSettings<T>): ListEntry<T>[] {
  const next = entries.filter((e) => e.id !== id);
  return s ? filled(next, s) : next;
}

export const updateEntry = <T>(entries: readonly ListEntry<T>[], id: string, value: T | ((old: T) => T)): ListEntry<T>[] =>
  entries.map((e) => (e.id === id ? { ...e, value: typeof value === 'function' ? (value as (old: T) => T)(e.value) : value } : e));

/** Swaps the entries at positions `a` and `b`; a position outside the list changes nothing. */
export function swapEntries<T>(entries: readonly ListEntry<T>[], a: number, b: number): ListEntry<T>[] {
  const next = [...entries];
  if (a < 0 || b < 0 || a >= next.length || b >= next.length) return next;
  [next[a], next[b]] = [next[b]!, next[a]!];
  return next;
}
