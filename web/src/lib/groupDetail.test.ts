import { afterEach, describe, expect, it, vi } from 'vitest';
import { blenderMembers, breakdownChips, delayedSender, dropChange, lastComponent, pluginMembers, projectMembers, shownFocus } from './groupDetail';
import type { GroupEntry } from './groups';

const group: GroupEntry = {
  id: 'g',
  name: 'G',
  projectPaths: ['/p/known', '/some/where/odd/', 'C:\\Work\\Win Project', '/p/old'],
  blenderVersions: ['blender-4.2', 'blender-gone'],
  pluginItems: [
    { pluginId: 'kit', path: '/f/a', name: 'a' },
    { pluginId: 'other', path: '/f/b', name: 'b' },
    { pluginId: 'kit', path: '/f/c', name: 'c' },
  ],
};
const projects = [
  { path: '/p/known', name: 'Known', project_type: 'UpmWorlds' },
  { path: '/p/old', name: 'Old', project_type: 'LegacySdk2' },
];
const installs = [{ folder: 'blender-4.2', category: 'Sculpt' }];

describe('members', () => {
  it('projects: a known one, unknown paths named by their last component', () => {
    expect(projectMembers(group, projects).map((m) => [m.kind, m.name])).toEqual([
      ['unity', 'Known'],
      ['unknown', 'odd'],
      ['unknown', 'Win Project'],
      ['unity', 'Old'],
    ]);
  });
  it.each([
    ['/a/b/', 'b'],
    ['a\\b\\\\', 'b'],
    ['plain', 'plain'],
    ['/', '/'],
  ])('the last component of %j is %j', (path, want) => {
    expect(lastComponent(path)).toBe(want);
  });
  it('Blender versions: installed, else missing by folder', () => {
    expect(blenderMembers(group, installs).map((m) => [m.kind, m.folder])).toEqual([
      ['installed', 'blender-4.2'],
      ['missing', 'blender-gone'],
    ]);
  });
  it('plugin items grouped by plugin in first-seen order', () => {
    expect(pluginMembers(group).map((b) => [b.pluginId, b.items.map((i) => i.name)])).toEqual([
      ['kit', ['a', 'c']],
      ['other', ['b']],
    ]);
  });
  it('the breakdown chips', () => {
    expect(breakdownChips(group, { projects, blender: installs, plugins: [{ id: 'kit', name: 'Kit' }] })).toEqual([
      '1 Worlds',
      '2 Other',
      '1 Legacy',
      '1 Blender (Sculpt)',
      '1 Blender',
      '2 Kit',
      '1 Plugin files',
    ]);
  });
});

describe('the drop rule', () => {
  it.each<[string, string, string | null, ReturnType<typeof dropChange>]>([
    [
      'a project onto a project',
      'p:/p/old',
      'p:/p/known',
      { field: 'projectPaths', list: ['/p/old', '/p/known', '/some/where/odd/', 'C:\\Work\\Win Project'] },
    ],
    ['a Blender version onto another', 'b:blender-gone', 'b:blender-4.2', { field: 'blenderVersions', list: ['blender-gone', 'blender-4.2'] }],
    ['a project onto a Blender row', 'p:/p/old', 'b:blender-4.2', null],
    ['a drop on itself', 'p:/p/old', 'p:/p/old', null],
    ['no target', 'p:/p/old', null, null],
  ])('%s', (_, active, over, want) => {
    expect(dropChange(group, active, over)).toEqual(want);
  });
});

describe('a group stored with repeated members', () => {
  // Create keeps each member once now; older files may still name one twice.
  const repeated: GroupEntry = {
    id: 'r',
    name: 'R',
    projectPaths: ['/p/a', '/p/b', '/p/a', '/p/c', '/p/b'],
    blenderVersions: ['4.2', '4.2', '4.1'],
    pluginItems: [
      { pluginId: 'kit', path: '/f/a', name: 'a' },
      { pluginId: 'kit', path: '/f/a', name: 'a again' },
      { pluginId: 'other', path: '/f/a', name: 'a elsewhere' },
    ],
  };
  it('shows each member once, at its first place, so row keys and drag ids are unique', () => {
    expect(projectMembers(repeated, []).map((m) => m.path)).toEqual(['/p/a', '/p/b', '/p/c']);
    expect(blenderMembers(repeated, []).map((m) => m.folder)).toEqual(['4.2', '4.1']);
    expect(pluginMembers(repeated).map((b) => [b.pluginId, b.items.map((i) => i.name)])).toEqual([
      ['kit', ['a']],
      ['other', ['a elsewhere']],
    ]);
  });
  it.each<[string, string, string, string[]]>([
    ['the last row onto the first', 'p:/p/c', 'p:/p/a', ['/p/c', '/p/a', '/p/b']],
    ['the first row onto the last', 'p:/p/a', 'p:/p/c', ['/p/b', '/p/c', '/p/a']],
    ['the first row onto the second', 'p:/p/a', 'p:/p/b', ['/p/b', '/p/a', '/p/c']],
  ])('a drop of %s moves it among the rows shown and keeps every stored copy', (_, active, over, rows) => {
    const next = dropChange(repeated, active, over);
    expect(next?.field).toBe('projectPaths');
    expect(projectMembers({ ...repeated, projectPaths: next?.list }, []).map((m) => m.path)).toEqual(rows);
    expect([...(next?.list ?? [])].sort()).toEqual([...(repeated.projectPaths ?? [])].sort());
  });
});

describe('the banner focus', () => {
  afterEach(() => vi.useRealTimers());
  it.each<[number | null, number | null | undefined, number]>([
    [10, 70, 10],
    [null, 70, 70],
    [null, undefined, 50],
    [0, null, 0],
  ])('local %j, stored %j shows %j', (local, stored, want) => {
    expect(shownFocus(local, stored)).toBe(want);
  });
  it('five changes within 250 ms send one value, the last; cancel drops a pending one', () => {
    vi.useFakeTimers();
    const send = vi.fn();
    const s = delayedSender<number>(send);
    for (const v of [10, 20, 30, 40, 55]) {
      s.push(v);
      vi.advanceTimersByTime(40);
    }
    expect(send).not.toHaveBeenCalled();
    vi.advanceTimersByTime(250);
    expect(send.mock.calls).toEqual([[55]]);
    s.push(5);
    s.cancel();
    vi.advanceTimersByTime(1000);
    expect(send).toHaveBeenCalledTimes(1);
  });
});
