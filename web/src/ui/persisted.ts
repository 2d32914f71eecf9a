// The hooks over the view preferences kept in the web view's local storage
// (keys and readers in lib/persisted). A write here, or in another window,
// re-renders every reader of the key.
import { useCallback, useMemo, useSyncExternalStore } from 'react';
import { createStore } from '../lib/store';
import { persistedKey, readers, readViewMode, viewModeKey, type ViewMode } from '../lib/persisted';

type Storage = Pick<globalThis.Storage, 'getItem' | 'setItem' | 'removeItem'>;

// Counts the writes made through these hooks: each one has every reader look at its key again.
const writes = createStore(0);
const notify = () => writes.update((n) => n + 1);
const subscribe = (l: () => void) => {
  const stop = writes.subscribe(l);
  window.addEventListener('storage', l);
  return () => {
    stop();
    window.removeEventListener('storage', l);
  };
};

function storage(): Storage {
  return window.localStorage;
}

function useRaw(key: string): [string | null, (v: string | null) => void] {
  const raw = useSyncExternalStore(subscribe, () => storage().getItem(key));
  const set = useCallback(
    (v: string | null) => {
      if (v === null) storage().removeItem(key);
      else storage().setItem(key, v);
      notify();
    },
    [key],
  );
  return [raw, set];
}

export function usePersistedText(name: string, fallback = ''): [string, (v: string) => void] {
  const [raw, set] = useRaw(persistedKey(name));
  return [readers.text(raw, fallback), (v) => set(v)];
}

export function usePersistedOptionalText(name: string): [string | undefined, (v: string | undefined) => void] {
  const [raw, set] = useRaw(persistedKey(name));
  return [readers.optionalText(raw), (v) => set(v ?? null)];
}

export function usePersistedBoolean(name: string, fallback = false): [boolean, (v: boolean) => void] {
  const [raw, set] = useRaw(persistedKey(name));
  return [readers.boolean(raw, fallback), (v) => set(v ? 'true' : 'false')];
}

export function usePersistedList(name: string): [string[], (v: string[]) => void] {
  const [raw, set] = useRaw(persistedKey(name));
  return [readers.textList(raw), (v) => set(JSON.stringify(v))];
}

export function usePersistedSet(name: string): [Set<string>, (v: Set<string>) => void] {
  const [raw, set] = useRaw(persistedKey(name));
  // One set per stored text: readers that depend on it recompute only when it changes.
  const value = useMemo(() => readers.textSet(raw), [raw]);
  return [value, (v) => set(JSON.stringify([...v]))];
}

export function useViewMode(name: string): [ViewMode, (v: ViewMode) => void] {
  const [raw, set] = useRaw(viewModeKey(name));
  return [readViewMode(name, raw), (v) => set(v)];
}

/** The stored text of a view-mode key as it is, for pages with views of their own. */
export function useStoredViewText(name: string): [string | null, (v: string) => void] {
  const [raw, set] = useRaw(viewModeKey(name));
  return [raw, (v) => set(v)];
}
