// A map whose snapshot is a store: the job stores keep their jobs in one.
import { createStore } from './store';

/** A map that tells its subscribers about every change; the snapshot is replaced on change. */
export class ObservableMap<K, V> {
  private map = new Map<K, V>();
  private snap = createStore<ReadonlyMap<K, V>>(new Map());
  subscribe = (f: () => void) => this.snap.subscribe(f);
  snapshot = (): ReadonlyMap<K, V> => this.snap.get();
  get(key: K): V | undefined {
    return this.map.get(key);
  }
  has(key: K): boolean {
    return this.map.has(key);
  }
  set(key: K, value: V) {
    this.map.set(key, value);
    this.publish();
  }
  update(key: K, f: (v: V) => V) {
    const v = this.map.get(key);
    if (v !== undefined) this.set(key, f(v));
  }
  delete(key: K) {
    if (this.map.delete(key)) this.publish();
  }
  private publish() {
    this.snap.set(new Map(this.map));
  }
}
