// The one query cache of the page.
import { QueryClient } from '@tanstack/react-query';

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
