import { describe, expect, it } from 'vitest';
import { QueryClient } from '@tanstack/react-query';
import { startCacheEventRules } from './cacheEvents';

/** The rules on a fresh cache, with the events sent by hand. */
function setup() {
  const client = new QueryClient();
  const handlers = new Map<string, (e: { payload: unknown }) => void>();
  const on = ((name: string, handler: (e: { payload: unknown }) => void) => {
    handlers.set(name, handler);
    return Promise.resolve(() => {});
  }) as unknown as Parameters<typeof startCacheEventRules>[1];
  startCacheEventRules(client, on);
  for (const id of ['/p/A', '/p/B', 'blender-4.2']) client.setQueryData(['projectLogsGet', id], { activity: [], notes: [], path: null });
  client.setQueryData(['projectDetails', '/p/A'], {});
  const stale = () =>
    client
      .getQueryCache()
      .getAll()
      .filter((q) => q.state.isInvalidated)
      .map((q) => q.queryKey);
  const send = (name: string, payload: unknown) => handlers.get(name)!({ payload });
  return { stale, send };
}

describe('project log events', () => {
  it('"project-log-changed" marks only the log of its identifier', () => {
    const s = setup();
    s.send('project-log-changed', '/p/B');
    expect(s.stale()).toEqual([['projectLogsGet', '/p/B']]);
    s.send('project-log-changed', { not: 'a path' });
    s.send('project-log-changed', '/p');
    expect(s.stale()).toEqual([['projectLogsGet', '/p/B']]);
  });

  it('"project-logs-cleared-all" marks every log and nothing else', () => {
    const s = setup();
    s.send('project-logs-cleared-all', null);
    expect(s.stale()).toEqual([
      ['projectLogsGet', '/p/A'],
      ['projectLogsGet', '/p/B'],
      ['projectLogsGet', 'blender-4.2'],
    ]);
  });
});
