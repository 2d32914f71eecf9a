// The one query cache of the page.
import { notifyManager, QueryClient } from '@tanstack/react-query';

// Cache changes reach the components in a microtask rather than a later task: a controlled input
// bound to a cached value (a check box written optimistically, say) is drawn with its new value
// before the browser handles anything else, instead of showing its old state until a timer runs.
notifyManager.setScheduler(queueMicrotask);

export function makeQueryClient() {
  return new QueryClient({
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
}

export const queryClient = makeQueryClient();
