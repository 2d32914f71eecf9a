import { describe, expect, it } from 'vitest';
import { QueryClient } from '@tanstack/react-query';
import { setOptimistic } from './optimistic';

describe('setOptimistic', () => {
  it('writes the new value in the same task, and a fetch in flight never lands over it', async () => {
    const client = new QueryClient();
    client.setQueryData(['k'], 'old');
    let answer!: (v: string) => void;
    const fetching = client.fetchQuery({ queryKey: ['k'], queryFn: () => new Promise<string>((r) => (answer = r)), staleTime: 0 }).catch(() => undefined);
    const before = setOptimistic<string>(client, ['k'], (old) => `${old}+edit`);
    expect(before).toBe('old');
    expect(client.getQueryData(['k'])).toBe('old+edit');
    answer('stale answer');
    await fetching;
    expect(client.getQueryData(['k'])).toBe('old+edit');
    expect(client.getQueryState(['k'])?.status).toBe('success');
  });

  it('leaves an empty key empty when the update gives nothing', () => {
    const client = new QueryClient();
    expect(setOptimistic<string[]>(client, ['none'], (old) => old?.concat('x'))).toBeUndefined();
    expect(client.getQueryData(['none'])).toBeUndefined();
  });
});
