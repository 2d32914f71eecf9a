import { describe, expect, it, vi } from 'vitest';
import { QueryClient } from '@tanstack/react-query';
import { startCacheEventRules, UPDATE_BATCH_MS } from './cacheEvents';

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
  return { client, stale, send };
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

describe('"projects-updated"', () => {
  it('a burst of events patches the cached list in one write, once the burst is over', () => {
    vi.useFakeTimers();
    try {
      const s = setup();
      const row = (path: string) => ({ path, is_valid: true, project_type: 'Worlds', unity: '2022.3.22f1', unity_revision: null });
      s.client.setQueryData(['environmentProjects'], [row('/p/A'), row('/p/B')]);
      const writes = vi.fn();
      s.client.getQueryCache().subscribe((e) => e.type === 'updated' && e.query.queryKey[0] === 'environmentProjects' && writes());
      s.send('projects-updated', { ...row('/p/A'), unity: '6000.0.67f1' });
      s.send('projects-updated', { ...row('/p/B'), is_valid: false });
      s.send('projects-updated', { not: 'a payload' });
      expect(writes).not.toHaveBeenCalled();
      vi.advanceTimersByTime(UPDATE_BATCH_MS);
      expect(writes).toHaveBeenCalledTimes(1);
      expect(s.client.getQueryData<Array<{ unity: string; is_valid: boolean }>>(['environmentProjects'])!.map((p) => [p.unity, p.is_valid])).toEqual([
        ['6000.0.67f1', true],
        ['2022.3.22f1', false],
      ]);
    } finally {
      vi.useRealTimers();
    }
  });
});
