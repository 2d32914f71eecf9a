import { describe, expect, it, vi } from 'vitest';
import { QueryClient, QueryObserver } from '@tanstack/react-query';
import { PLUGINS_KEY, refreshPlugins } from './queries';

describe('refreshPlugins', () => {
  it('reads the list again when the first read is still on its way, and keeps the later answer', async () => {
    const client = new QueryClient();
    const reads: Array<(list: string[]) => void> = [];
    const observer = new QueryObserver<string[]>(client, {
      queryKey: PLUGINS_KEY,
      queryFn: () => new Promise<string[]>((resolve) => reads.push(resolve)),
      staleTime: Infinity,
    });
    const unsubscribe = observer.subscribe(() => {});
    expect(reads).toHaveLength(1);

    const refreshed = refreshPlugins(client);
    // The first read answers with the list from before the change.
    reads[0]!(['before']);
    await vi.waitFor(() => expect(reads).toHaveLength(2));
    reads[1]!(['after']);
    await refreshed;
    expect(client.getQueryData(PLUGINS_KEY)).toEqual(['after']);

    // With the list there, a refresh reads once more.
    const again = refreshPlugins(client);
    await vi.waitFor(() => expect(reads).toHaveLength(3));
    reads[2]!(['later']);
    await again;
    expect(client.getQueryData(PLUGINS_KEY)).toEqual(['later']);
    unsubscribe();
    client.clear();
  });
});
