// Optimistic cache writes.
import type { QueryClient } from '@tanstack/react-query';

/**
 * Replaces the cached value under `key` with `next(old)` in the same task as
 * the user's input, and returns the old value for a rollback.
 *
 * A fetch of the key still in flight is cancelled first, so that its answer
 * (older than the edit) never lands over the new value. The cancel reverts
 * the query synchronously, so the new value is written before anything is
 * rendered: a controlled input (a check box, say) never shows its old state
 * for a moment after a click, which it would if the write waited for the
 * cancellation to settle.
 */
export function setOptimistic<T>(client: QueryClient, key: readonly unknown[], next: (old: T | undefined) => T | undefined): T | undefined {
  void client.cancelQueries({ queryKey: key });
  const old = client.getQueryData<T>(key);
  const value = next(old);
  if (value !== undefined) client.setQueryData<T>(key, value);
  return old;
}
