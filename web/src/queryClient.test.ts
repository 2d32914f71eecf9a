// The cache's changes reach the components in a microtask, or once a hold ends.
import { notifyManager, QueryObserver } from '@tanstack/react-query';
import { describe, expect, it } from 'vitest';
import { holdCacheUpdates, makeQueryClient } from './queryClient';

/** An observer of `key` in a new cache, subscribed as the components' hook subscribes, and the values it was told of. */
function observed(key: string) {
  const client = makeQueryClient();
  const seen: unknown[] = [];
  const observer = new QueryObserver(client, { queryKey: [key], queryFn: () => 'asked', enabled: false });
  observer.subscribe(notifyManager.batchCalls((result) => seen.push(result.data)));
  return { set: (value: unknown) => client.setQueryData([key], value), seen };
}

const turns = async (n = 3) => {
  for (let i = 0; i < n; i++) await new Promise((resolve) => setTimeout(resolve, 0));
};

function gate() {
  let open!: () => void;
  let fail!: () => void;
  const until = new Promise<void>((resolve, reject) => {
    open = resolve;
    fail = () => reject(new Error('gone'));
  });
  return { until, open, fail };
}

describe('cache changes and their holds', () => {
  it('reaches the observers in a microtask when nothing holds them', async () => {
    const o = observed('free');
    o.set(1);
    expect(o.seen).toEqual([]);
    await Promise.resolve();
    expect(o.seen).toEqual([1]);
  });

  it.each([
    ['settles', (g: ReturnType<typeof gate>) => g.open()],
    ['fails', (g: ReturnType<typeof gate>) => g.fail()],
  ])('holds every change until the awaited promise %s, then hands them over in order', async (_, end) => {
    const o = observed(`held-${_}`);
    const g = gate();
    holdCacheUpdates(g.until, 60_000);
    o.set(1);
    o.set(2);
    await turns();
    expect(o.seen).toEqual([]);
    end(g);
    await turns();
    expect(o.seen).toEqual([1, 2]);
    // Once over, changes come in a microtask again.
    o.set(3);
    await Promise.resolve();
    expect(o.seen).toEqual([1, 2, 3]);
  });

  it('keeps the first hold when a second is asked while it is on', async () => {
    const o = observed('twice');
    const first = gate();
    const second = gate();
    holdCacheUpdates(first.until, 60_000);
    holdCacheUpdates(second.until, 60_000);
    o.set('a');
    second.open();
    await turns();
    expect(o.seen).toEqual([]);
    first.open();
    await turns();
    expect(o.seen).toEqual(['a']);
  });

  it('ends by itself after its limit when the awaited promise never settles', async () => {
    const o = observed('limit');
    holdCacheUpdates(new Promise(() => {}), 30);
    o.set('late');
    await turns();
    expect(o.seen).toEqual([]);
    await new Promise((resolve) => setTimeout(resolve, 60));
    await turns();
    expect(o.seen).toEqual(['late']);
    // A new hold can be taken once it is over.
    const g = gate();
    holdCacheUpdates(g.until, 60_000);
    o.set('again');
    await turns();
    expect(o.seen).toEqual(['late']);
    g.open();
    await turns();
    expect(o.seen).toEqual(['late', 'again']);
  });
});
