import { describe, expect, it } from 'vitest';
import type { LogEntry } from './errors';
import {
  ALL_SOURCE_TAGS,
  appendLogEntries,
  appendUnlisted,
  collapsibleMessage,
  filterBySearchAndLevel,
  filterBySource,
  isLogEntry,
  logCountText,
  logSourceTag,
  MAX_LOG_ENTRIES,
  needsScrollToEnd,
  projectChipName,
  readAutoScroll,
  toggleLogLevel,
  type LogSourceTag,
} from './logs';

const entry = (level: LogEntry['level'], target: string, message: string): LogEntry => ({
  time: '2026-01-02T03:04:05+01:00',
  level,
  target,
  message,
  gui_toast: null,
  project_path: null,
});

describe('source tags', () => {
  it.each([
    ['velmoth_vpm::unity_project::add_package', 'unity'],
    ['orvandel::commands::Unity_Hub', 'unity'],
    ['orvandel::blender_database::scan', 'blender_database'],
    ['orvandel::blender::launch', 'blender'],
    ['velmoth_vpm::repository', 'vpm'],
    ['orvandel::settings::storage', 'settings'],
    ['orvandel::toast', 'toast'],
    ['orvandel::commands::orvandel::settings', null],
    ['other::orvandel::toast', null],
    ['orvandel::commands::project', null],
    ['', null],
  ])('%s is tagged %s', (target, tag) => {
    expect(logSourceTag(target)).toBe(tag);
  });
});

describe('the two filter stages and the count', () => {
  const entries = [
    entry('Info', 'orvandel::unity::launch', 'Unity started'),
    entry('Error', 'orvandel::commands::project', 'could not read the manifest'),
    entry('Debug', 'velmoth_vpm::repository', 'Fetched the repository'),
    entry('Warn', 'orvandel::commands::backup', 'Backup took long: an ERROR was retried'),
    entry('Info', 'orvandel::unity::hub', 'Hub found'),
  ];
  const all = new Set(ALL_SOURCE_TAGS);
  const without = (...tags: LogSourceTag[]) => new Set(ALL_SOURCE_TAGS.filter((t) => !tags.includes(t)));
  const levels = ['Debug', 'Error', 'Warn', 'Info'];
  it.each([
    ['everything shown', all, '', levels, [0, 1, 2, 3, 4], '5'],
    ['Unity off counts only the other entries', without('unity'), '', levels, [1, 2, 3], '3'],
    ['Unity off with a search', without('unity'), 'repo', levels, [2], '1 / 3'],
    ['the search in lower case on the message only', all, 'UNITY', levels, [0], '1 / 5'],
    ['"error" misses an Error entry without the word', all, 'error', levels, [3], '1 / 5'],
    ['Debug not shown', all, '', ['Error', 'Warn', 'Info'], [0, 1, 3, 4], '4 / 5'],
    ['nothing passes', all, 'no such text', levels, [], '0 / 5'],
  ] as const)('%s', (_, active, search, shownLevels, want, count) => {
    const total = filterBySource(entries, active);
    const shown = filterBySearchAndLevel(total, search, shownLevels);
    expect(shown).toEqual(want.map((i) => entries[i]));
    expect(logCountText(shown.length, total.length)).toBe(count);
  });
});

describe('the kept entries', () => {
  const numbered = (from: number, count: number) => Array.from({ length: count }, (_, i) => entry('Info', 't', `m${from + i}`));
  it.each([
    ['a burst of 3,100 events, one at a time', () => numbered(0, 3100).reduce<LogEntry[]>((list, e) => appendLogEntries(list, [e]), [])],
    ['a burst of 3,100 events in one batch', () => appendLogEntries(numbered(0, 50), numbered(50, 3050))],
    ['3,000 kept and 100 more in one batch', () => appendLogEntries(numbered(0, 3000), numbered(3000, 100))],
  ])('%s keeps the newest 3,000, oldest first', (_, run) => {
    const kept = run();
    expect(kept).toHaveLength(MAX_LOG_ENTRIES);
    expect(kept[0]!.message).toBe('m100');
    expect(kept[kept.length - 1]!.message).toBe('m3099');
  });
  it.each([
    ['an entry', entry('Info', 't', 'm'), true],
    ['an entry with a project', { ...entry('Info', 't', 'm'), project_path: '/p' }, true],
    ['no message', { time: 't', level: 'Info', target: 't' }, false],
    ['a message that is no text', { ...entry('Info', 't', 'm'), message: 3 }, false],
    ['a project path that is no text', { ...entry('Info', 't', 'm'), project_path: {} }, false],
    ['null', null, false],
  ])('takes %s from an event: %s', (_, payload, want) => {
    expect(isLogEntry(payload)).toBe(want);
  });
  it('appends to an empty or missing list', () => {
    expect(appendLogEntries(undefined, numbered(0, 2)).map((e) => e.message)).toEqual(['m0', 'm1']);
    expect(appendLogEntries(numbered(0, 1), numbered(1, 1)).map((e) => e.message)).toEqual(['m0', 'm1']);
  });
  it('puts the events that came during a read after its answer, leaving out those it holds', () => {
    const fetched = [entry('Info', 't', 'a'), { ...entry('Warn', 't', 'b'), project_path: '/p' }];
    const events = [
      entry('Info', 't', 'a'),
      { ...entry('Warn', 't', 'b'), project_path: '/p' },
      { ...entry('Warn', 't', 'b'), project_path: '/q' },
      { ...entry('Info', 't', 'a'), time: 'later' },
      entry('Error', 't', 'a'),
      entry('Info', 't', 'c'),
    ];
    const kept = appendUnlisted(fetched, events);
    expect(kept.map((e) => [e.level, e.message, e.time === 'later' ? 'later' : '', e.project_path ?? ''])).toEqual([
      ['Info', 'a', '', ''],
      ['Warn', 'b', '', '/p'],
      ['Warn', 'b', '', '/q'],
      ['Info', 'a', 'later', ''],
      ['Error', 'a', '', ''],
      ['Info', 'c', '', ''],
    ]);
    expect(appendUnlisted(undefined, events)).toHaveLength(events.length);
  });
});

describe('level toggle', () => {
  it.each([
    ['a shown level is removed', ['Debug', 'Error', 'Warn', 'Info'], 'Debug', ['Error', 'Warn', 'Info']],
    ['a hidden level is appended', ['Error', 'Info'], 'Debug', ['Error', 'Info', 'Debug']],
    ['the last shown level is removed', ['Info'], 'Info', []],
  ])('%s', (_, levels, level, want) => {
    expect(toggleLogLevel(levels, level)).toEqual(want);
  });
});

describe('collapsed messages', () => {
  it.each([
    ['one line', 'a', null],
    ['two lines', 'a\nb', null],
    ['three lines', 'a\nb\nc', { first: 'a', rest: 'b\nc' }],
    ['Windows line ends', 'a\r\nb\r\nc', { first: 'a', rest: 'b\nc' }],
    ['an empty first line', '\nb\nc', { first: '', rest: 'b\nc' }],
  ])('%s', (_, message, want) => {
    expect(collapsibleMessage(message)).toEqual(want);
  });
});

describe('project chip name', () => {
  it.each([
    ['/a/b/', 'b'],
    ['C:\\x\\y', 'y'],
    ['/home/me/My Project', 'My Project'],
    ['/', '/'],
  ])('%s is %s', (path, want) => {
    expect(projectChipName(path)).toBe(want);
  });
});

describe('auto-scroll', () => {
  const storage = (value: string | null) => ({ getItem: (key: string) => (key === 'logs_auto_scroll' ? value : 'false') });
  it.each([
    ['"true"', storage('true'), true],
    ['"false"', storage('false'), false],
    ['missing', storage(null), true],
    ['something else', storage('no'), true],
    [
      'a throwing storage',
      {
        getItem: () => {
          throw new Error('storage is disabled');
        },
      },
      true,
    ],
  ])('reads %s', (_, from, want) => {
    expect(readAutoScroll(from)).toBe(want);
  });
  it.each([
    ['far from the end', 2000, 0, 500, true],
    ['one new row (22 px) below the view', 1022, 500, 500, true],
    ['2 px from the end', 1000, 498, 500, true],
    ['1 px from the end (a rounded scroll position)', 1000, 499, 500, false],
    ['at the end', 1000, 500, 500, false],
    ['a list shorter than its view', 300, 0, 500, false],
  ])('jumps to the end %s: %s', (_, height, top, view, want) => {
    expect(needsScrollToEnd(height, top, view)).toBe(want);
  });
});
