// The one publish-and-subscribe primitive of the interface: a value and the
// listeners told when it changes. React reads a store with
// useSyncExternalStore(store.subscribe, store.get).

export interface Store<T> {
  get(): T;
  /** Replaces the value and tells the listeners; a value that is the same (Object.is) changes nothing. */
  set(value: T): void;
  update(change: (value: T) => T): void;
  /** Answers the function that removes the listener. */
  subscribe(listener: () => void): () => void;
}

export function createStore<T>(initial: T): Store<T> {
  let value = initial;
  const listeners = new Set<() => void>();
  const set = (next: T) => {
    if (Object.is(next, value)) return;
    value = next;
    listeners.forEach((l) => l());
  };
  return {
    get: () => value,
    set,
    update: (change) => set(change(value)),
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}
