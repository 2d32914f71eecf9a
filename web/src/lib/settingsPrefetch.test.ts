// The settings the first page shows, asked for by the first module and put
// into the query cache before the first render.
import { QueryClient } from '@tanstack/react-query';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const h = vi.hoisted(() => ({ asks: 0, answer: (): Promise<unknown> => Promise.resolve({ projectBackupPath: '/b' }) }));

vi.mock('../bridge/invoke', async (actual) => ({
  ...(await actual<Record<string, unknown>>()),
  commands: {
    environmentGetSettings: () => {
      h.asks += 1;
      return h.answer();
    },
  },
}));

const { EARLY_SETTINGS_KEY, askSettingsEarly, seedSettings, settingsAnswered } = await import('./settingsPrefetch');
const { SETTINGS_KEY } = await import('../ui/settingsControls');

beforeEach(() => {
  h.asks = 0;
  h.answer = () => Promise.resolve({ projectBackupPath: '/b' });
});

describe('the settings before the first render', () => {
  it('go under the key the settings controls read', () => {
    expect(EARLY_SETTINGS_KEY).toEqual(SETTINGS_KEY);
  });

  it('are asked for once, and the cache takes the early answer without asking again', async () => {
    askSettingsEarly();
    askSettingsEarly();
    expect(h.asks).toBe(1);
    const client = new QueryClient();
    seedSettings(client);
    await vi.waitFor(() => expect(client.getQueryData(EARLY_SETTINGS_KEY)).toEqual({ projectBackupPath: '/b' }));
    expect(h.asks).toBe(1);
  });

  it('are asked for when the cache is seeded without an early ask, and a later seed asks anew', async () => {
    const cases = [new QueryClient(), new QueryClient()];
    for (const [i, client] of cases.entries()) {
      seedSettings(client);
      await vi.waitFor(() => expect(client.getQueryData(EARLY_SETTINGS_KEY)).toEqual({ projectBackupPath: '/b' }));
      expect(h.asks).toBe(i + 1);
    }
  });

  it('leave the query failed, not stuck, when the early answer fails', async () => {
    h.answer = () => Promise.reject(new Error('no settings'));
    askSettingsEarly();
    const client = new QueryClient();
    seedSettings(client);
    await vi.waitFor(() => expect(client.getQueryState(EARLY_SETTINGS_KEY)?.status).toBe('error'));
    // The page that reads it asks again (a fetch of its own), and gets the answer.
    h.answer = () => Promise.resolve({ projectBackupPath: '/c' });
    await client.fetchQuery({ queryKey: EARLY_SETTINGS_KEY, queryFn: () => h.answer() });
    expect(client.getQueryData(EARLY_SETTINGS_KEY)).toEqual({ projectBackupPath: '/c' });
  });

  // The entry renders once `settingsAnswered` settles: what the cache holds then is what the first render shows.
  it.each([
    { answer: 'in time', ask: () => Promise.resolve({ projectBackupPath: '/b' }), held: { projectBackupPath: '/b' } },
    { answer: 'failed', ask: () => Promise.reject(new Error('no settings')), held: undefined },
    { answer: 'that never comes', ask: () => new Promise<never>(() => {}), held: undefined },
  ])('are in the cache when the wait for an answer $answer ends', async ({ ask, held }) => {
    h.answer = ask;
    askSettingsEarly();
    const client = new QueryClient();
    seedSettings(client);
    await settingsAnswered(client, 50);
    expect(client.getQueryData(EARLY_SETTINGS_KEY)).toEqual(held);
    // Used once: a second wait ends at once (a wait of a minute would outlast the test).
    await settingsAnswered(client, 60000);
  });
});
