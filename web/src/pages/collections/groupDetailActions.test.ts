import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { GroupEntry } from '../../lib/groups';

const calls: Array<[string, unknown]> = [];
let failing = false;
vi.mock('../../bridge/invoke', () => ({
  commands: new Proxy(
    {},
    {
      get: (_, name: string) => (args: unknown) => {
        calls.push([name, args]);
        return failing ? Promise.reject({ type: 'Unrecoverable', message: 'disk full' }) : Promise.resolve(null);
      },
    },
  ),
}));
const shown: unknown[] = [];
vi.mock('../../ui/toasts', () => ({ toastThrownError: (e: unknown) => shown.push(e), toastSuccess: (m: unknown) => shown.push(m) }));
let invalidated = 0;
vi.mock('../../ui/collections/entries', () => ({ invalidateCollections: () => (invalidated += 1) }));
vi.mock('../../ui/widgets', () => ({ toastPictureReset: () => shown.push('reset') }));

await import('../../i18n');
const { queryClient } = await import('../../queryClient');
const { dropRow, focusSender } = await import('./groupDetailActions');
const { GROUPS_KEY } = await import('./data');

const GROUP: GroupEntry = { id: 'g', name: 'G', projectPaths: ['/a', '/b', '/c'], blenderVersions: ['4.1', '4.2'], bannerFocusY: 50 };
const cached = () => queryClient.getQueryData<GroupEntry[]>(GROUPS_KEY)?.[0];
const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  queryClient.setQueryData(GROUPS_KEY, [GROUP]);
  calls.length = 0;
  shown.length = 0;
  invalidated = 0;
  failing = false;
});
afterEach(() => vi.useRealTimers());

describe('the banner focus', () => {
  it('five changes within 250 ms: each drawn at once, one collections_set_banner_focus with the last', () => {
    vi.useFakeTimers();
    const s = focusSender('g');
    for (const v of [10, 20, 30, 40, 55]) {
      s.push(v);
      expect(cached()?.bannerFocusY).toBe(v);
      vi.advanceTimersByTime(40);
    }
    expect(calls).toEqual([]);
    vi.advanceTimersByTime(250);
    expect(calls).toEqual([['collectionsSetBannerFocus', { id: 'g', focusY: 55 }]]);
  });

  it('a failed send is shown and the stored value read again; a cancelled one is never sent', async () => {
    vi.useFakeTimers();
    failing = true;
    const s = focusSender('g');
    s.push(70);
    vi.advanceTimersByTime(250);
    vi.useRealTimers();
    await settle();
    expect(shown).toHaveLength(1);
    expect(invalidated).toBe(1);
    vi.useFakeTimers();
    s.push(80);
    s.cancel();
    vi.advanceTimersByTime(1000);
    expect(calls).toHaveLength(1);
  });
});

describe('a drop between rows', () => {
  it.each([
    ['a project onto a project', 'p:/c', 'p:/a', 'collectionsReorderProjects', { id: 'g', projectPaths: ['/c', '/a', '/b'] }],
    ['a Blender version onto another', 'b:4.2', 'b:4.1', 'collectionsReorderBlenderVersions', { id: 'g', blenderVersions: ['4.2', '4.1'] }],
  ])('%s: the cached list changed at once, then the whole list sent', async (_, active, over, command, args) => {
    const done = dropRow(GROUP, active, over);
    const field = command === 'collectionsReorderProjects' ? 'projectPaths' : 'blenderVersions';
    expect(cached()?.[field]).toEqual((args as Record<string, unknown>)[field]);
    await done;
    expect(calls).toEqual([[command, args]]);
    expect(shown).toEqual([]);
  });

  it.each([
    ['across the lists', 'p:/a', 'b:4.1'],
    ['onto itself', 'p:/a', 'p:/a'],
    ['onto nothing', 'p:/a', null],
  ])('%s changes nothing', async (_, active, over) => {
    await dropRow(GROUP, active, over);
    expect(calls).toEqual([]);
    expect(cached()).toEqual(GROUP);
  });

  it('a failed reorder is shown and the list read again', async () => {
    failing = true;
    await dropRow(GROUP, 'p:/c', 'p:/a');
    expect(shown).toHaveLength(1);
    expect(invalidated).toBe(1);
  });
});
