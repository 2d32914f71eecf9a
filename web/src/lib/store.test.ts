import { describe, expect, it } from 'vitest';
import { createStore } from './store';

describe('store', () => {
  it('tells every listener of a new value, and no one of the same value', () => {
    const store = createStore({ n: 1 });
    const heard: string[] = [];
    store.subscribe(() => heard.push(`a${store.get().n}`));
    store.subscribe(() => heard.push(`b${store.get().n}`));
    store.set({ n: 2 });
    store.set(store.get());
    store.update((v) => v);
    store.update((v) => ({ n: v.n + 1 }));
    expect(heard).toEqual(['a2', 'b2', 'a3', 'b3']);
  });

  it('stops telling a listener once it is removed', () => {
    const store = createStore(0);
    let calls = 0;
    const stop = store.subscribe(() => calls++);
    store.set(1);
    stop();
    store.set(2);
    expect(calls).toBe(1);
    expect(store.get()).toBe(2);
  });
});
