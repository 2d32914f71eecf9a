import { describe, expect, it } from 'vitest';
import {
  ACTIVITY_FILTERS,
  composerKeyAction,
  composerText,
  groupActivity,
  groupExpanded,
  kindStyle,
  newestFirst,
  passesFilter,
  toggleDay,
  type LogActivity,
} from './activity';

const entry = (id: string, at: number, kind = 'manual'): LogActivity => ({ id, at, source: 'manual', kind, message: id, path: null });

describe('activity kinds', () => {
  it.each([
    ['package_add', 'package-plus', 'emerald'],
    ['addon_add', 'package-plus', 'emerald'],
    ['package_remove', 'package-minus', 'red'],
    ['addon_remove', 'package-minus', 'red'],
    ['package_update', 'package-check', 'sky'],
    ['addon_update', 'package-check', 'sky'],
    ['launch', 'play', 'violet'],
    ['favorite', 'star', 'yellow'],
    ['note', 'sticky-note', 'muted'],
    ['group', 'folder-plus', 'muted'],
    ['status', 'tag', 'muted'],
    ['type', 'tag', 'muted'],
    ['banner', 'image-up', 'muted'],
    ['backup', 'archive', 'amber'],
    ['manual', 'pencil', 'foreground'],
    // Kinds the table does not know, including names of the object prototype.
    ['something_new', 'pencil', 'muted'],
    ['', 'pencil', 'muted'],
    ['constructor', 'pencil', 'muted'],
    ['Launch', 'pencil', 'muted'],
  ])('%j: %s in %s', (kind, icon, colour) => {
    expect(kindStyle(kind)).toEqual({ icon, colour });
  });
});

describe('activity filters', () => {
  it('offers the twelve filters in order', () => {
    expect(ACTIVITY_FILTERS.map((f) => [f.value, f.label])).toEqual([
      ['all', 'All activity'],
      ['packages', 'Package changes'],
      ['addons', 'Add-ons/themes'],
      ['launch', 'Launches'],
      ['favorite', 'Favorites'],
      ['group', 'Groups'],
      ['status', 'Status'],
      ['type', 'Type/category'],
      ['banner', 'Banner'],
      ['backup', 'Backups'],
      ['note', 'Note edits'],
      ['manual', 'Manual updates'],
    ]);
  });

  const kinds = [
    'package_add',
    'package_remove',
    'package_update',
    'addon_add',
    'addon_update',
    'launch',
    'favorite',
    'status',
    'type',
    'backup',
    'manual',
    'odd',
  ];
  it.each([
    ['all', kinds],
    ['packages', ['package_add', 'package_remove', 'package_update']],
    ['addons', ['addon_add', 'addon_update']],
    ['launch', ['launch']],
    ['favorite', ['favorite']],
    ['status', ['status']],
    ['type', ['type']],
    ['backup', ['backup']],
    ['manual', ['manual']],
    ['group', []],
    ['note', []],
  ])('%s lets through %j', (filter, passing) => {
    expect(kinds.filter((k) => passesFilter(filter, k))).toEqual(passing);
  });
});

describe('grouping by day', () => {
  const at = (d: number, h: number, m = 0) => new Date(2026, 2, d, h, m).getTime();

  it('labels today, yesterday and older days, newest day and entry first', () => {
    const now = at(12, 9);
    const groups = groupActivity(
      [entry('old', at(3, 10)), entry('y1', at(11, 8)), entry('y2', at(11, 22)), entry('t1', at(12, 0, 5)), entry('t2', at(12, 8, 59))],
      'all',
      now,
    );
    expect(groups.map((g) => [g.label.kind, g.entries.map((e) => e.id)])).toEqual([
      ['today', ['t2', 't1']],
      ['yesterday', ['y2', 'y1']],
      ['date', ['old']],
    ]);
    expect(groups[2].label).toEqual({
      kind: 'date',
      text: new Date(at(3, 10)).toLocaleDateString(undefined, { year: 'numeric', month: 'long', day: 'numeric' }),
    });
  });

  it('moves an entry written just before midnight to "Yesterday" once the day has turned', () => {
    const late = entry('late', at(11, 23, 59));
    expect(groupActivity([late], 'all', at(11, 23, 59) + 30_000)[0].label.kind).toBe('today');
    expect(groupActivity([late], 'all', at(12, 0, 1))[0].label.kind).toBe('yesterday');
    expect(groupActivity([late], 'all', at(13, 0, 1))[0].label.kind).toBe('date');
  });

  it('groups only what passes the filter, and nothing when nothing does', () => {
    const log = [entry('a', at(12, 1), 'favorite'), entry('b', at(12, 2), 'backup'), entry('c', at(10, 2), 'favorite')];
    expect(groupActivity(log, 'favorite', at(12, 9)).map((g) => g.entries.map((e) => e.id))).toEqual([['a'], ['c']]);
    expect(groupActivity(log, 'launch', at(12, 9))).toEqual([]);
  });

  it('keeps entries of the same time newest-in-log first, and sorts a log whose times are out of order', () => {
    const log = [entry('first', at(12, 1)), entry('second', at(12, 1)), entry('earlier', at(12, 0))];
    expect(groupActivity(log, 'all', at(12, 9))[0].entries.map((e) => e.id)).toEqual(['second', 'first', 'earlier']);
    expect(newestFirst([{ at: 1 }, { at: 3 }, { at: 2 }])).toEqual([{ at: 3 }, { at: 2 }, { at: 1 }]);
  });

  it('opens the newest group by default; a click flips a group from its default', () => {
    const days = ['2026-03-12', '2026-03-11', '2026-03-10'];
    let toggled: Set<string> = new Set();
    expect(days.map((d, i) => groupExpanded(i, d, toggled))).toEqual([true, false, false]);
    toggled = toggleDay(toggled, '2026-03-12');
    toggled = toggleDay(toggled, '2026-03-10');
    expect(days.map((d, i) => groupExpanded(i, d, toggled))).toEqual([false, false, true]);
    toggled = toggleDay(toggled, '2026-03-12');
    expect(days.map((d, i) => groupExpanded(i, d, toggled))).toEqual([true, false, true]);
  });
});

describe('composers', () => {
  it.each([
    ['  hello world \n', 'hello world'],
    ['line one\nline two', 'line one\nline two'],
    ['   ', null],
    ['\n\t', null],
    ['', null],
  ])('sends %j as %j', (typed, sent) => {
    expect(composerText(typed)).toBe(sent);
  });

  const key = (k: string, mods: { ctrl?: boolean; meta?: boolean; shift?: boolean; composing?: boolean } = {}) => ({
    key: k,
    ctrlKey: !!mods.ctrl,
    metaKey: !!mods.meta,
    shiftKey: !!mods.shift,
    isComposing: !!mods.composing,
  });
  it.each([
    ['activity', key('Enter'), 'submit'],
    ['activity', key('Enter', { composing: true }), null],
    ['activity', key('a'), null],
    ['activity', key('Escape'), null],
    ['note', key('Enter'), null],
    ['note', key('Enter', { shift: true }), null],
    ['note', key('Enter', { ctrl: true }), 'submit'],
    ['note', key('Enter', { meta: true }), 'submit'],
    ['note', key('Escape'), null],
    ['edit', key('Enter'), null],
    ['edit', key('Enter', { ctrl: true }), 'submit'],
    ['edit', key('Enter', { meta: true }), 'submit'],
    ['edit', key('Escape'), 'cancel'],
    ['edit', key('Enter', { ctrl: true, composing: true }), null],
  ] as const)('%s: %j -> %s', (field, e, action) => {
    expect(composerKeyAction(field, e)).toBe(action);
  });
});
