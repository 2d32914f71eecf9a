import { describe, expect, it, vi } from 'vitest';
import { QueryClient } from '@tanstack/react-query';
import { refreshStoredEditorsOnListReads, STORED_EDITORS_KEY } from './editor';
import { startCacheEventRules, UPDATE_BATCH_MS } from '../cacheEvents';

const LIST = ['environmentProjects'];
const project = (path: string) => ({ path, is_valid: true, project_type: 'LegacyAvatars', unity: '2022.3.22f1', unity_revision: null });

/** A cache holding a list of two projects and the editors read once, with the read rule started. */
function setup() {
  const client = new QueryClient();
  const handlers = new Map<string, (e: { payload: unknown }) => void>();
  const on = ((name: string, handler: (e: { payload: unknown }) => void) => {
    handlers.set(name, handler);
    return Promise.resolve(() => {});
  }) as unknown as Parameters<typeof startCacheEventRules>[1];
  startCacheEventRules(client, on);
  client.setQueryData(LIST, [project('/p/A'), project('/p/B')]);
  client.setQueryData(STORED_EDITORS_KEY, { '/p/A': '/opt/Unity/Editor/Unity' });
  const stop = refreshStoredEditorsOnListReads(client, LIST);
  const editorsStale = () => client.getQueryState(STORED_EDITORS_KEY)?.isInvalidated === true;
  const readList = () => client.fetchQuery({ queryKey: LIST, queryFn: () => Promise.resolve([project('/p/A')]), staleTime: 0 });
  const send = (payload: unknown) => handlers.get('projects-updated')!({ payload });
  return { client, stop, editorsStale, readList, send };
}

describe('the stored editors follow the reads of the project list', () => {
  it('a read of the list from the program reads the editors again', async () => {
    const s = setup();
    expect(s.editorsStale()).toBe(false);
    await s.readList();
    expect(s.editorsStale()).toBe(true);
  });

  it('the patches of a background refresh, burst after burst, read nothing', () => {
    vi.useFakeTimers();
    try {
      const s = setup();
      for (let burst = 0; burst < 5; burst++) {
        s.send({ ...project('/p/A'), unity: `6000.0.${burst}f1` });
        vi.advanceTimersByTime(UPDATE_BATCH_MS);
      }
      expect((s.client.getQueryData(LIST) as { unity: string }[])[0].unity).toBe('6000.0.4f1');
      expect(s.editorsStale()).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it('a write by hand or another query reads nothing, nor does a read once stopped', async () => {
    const s = setup();
    s.client.setQueryData(LIST, [project('/p/B')]);
    await s.client.fetchQuery({ queryKey: ['environmentProjectsOther'], queryFn: () => Promise.resolve([]) });
    expect(s.editorsStale()).toBe(false);
    s.stop();
    await s.readList();
    expect(s.editorsStale()).toBe(false);
  });
});
