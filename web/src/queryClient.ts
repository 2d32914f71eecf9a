// The one query cache of the page.
import { notifyManager, QueryClient } from '@tanstack/react-query';
import { askTracker } from './bridge/invoke';

// Cache changes reach the components in a microtask rather than a later task: a controlled input
// bound to a cached value (a check box written optimistically, say) is drawn with its new value
// before the browser handles anything else, instead of showing its old state until a timer runs.
notifyManager.setScheduler(queueMicrotask);

type QueryFn = (...args: never[]) => unknown;
const frameCalls = new WeakMap<QueryFn, QueryFn>();
/** A query function run as the frame's own call: whatever fills the cache was not asked for by the user. */
function asFrameQuery(fn: QueryFn): QueryFn {
  let wrapped = frameCalls.get(fn);
  if (!wrapped) {
    wrapped = (...args) => askTracker.asFrameCall(() => fn(...args));
    frameCalls.set(fn, wrapped);
    frameCalls.set(wrapped, wrapped);
  }
  return wrapped;
}

export function makeQueryClient() {
  const client = new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: 60000,
        gcTime: 300000,
        retry: 3,
        retryDelay: (n) => Math.min(1000 * 2 ** n, 30000),
        // Back on the page: only entries older than 5 minutes are fetched again.
        refetchOnWindowFocus: (q) => Date.now() - q.state.dataUpdatedAt > 300000,
      },
      mutations: { retry: false },
    },
  });
  // Every query's options pass through here before it fetches (hooks, prefetches and polls alike).
  const defaulted = client.defaultQueryOptions.bind(client);
  client.defaultQueryOptions = ((options: Parameters<typeof defaulted>[0]) => {
    const o = defaulted(options);
    if (typeof o.queryFn === 'function') o.queryFn = asFrameQuery(o.queryFn as QueryFn) as typeof o.queryFn;
    return o;
  }) as typeof client.defaultQueryOptions;
  return client;
}

export const queryClient = makeQueryClient();
