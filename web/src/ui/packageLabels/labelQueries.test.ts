import { beforeEach, describe, expect, it, vi } from 'vitest';
import { QueryClient } from '@tanstack/react-query';

const calls: Array<[string, unknown]> = [];
let failing = false;
vi.mock('../../bridge/invoke', () => ({
  commands: new Proxy(
    {},
    {
      get: (_, name: string) => (args: unknown) => {
        calls.push([name, args]);
        return failing ? Promise.reject({ type: 'Unrecoverable', message: 'Is a directory' }) : Promise.resolve(null);
      },
    },
  ),
}));
const shown: unknown[] = [];
vi.mock('../toasts', () => ({ toastThrownError: (e: unknown) => shown.push(e) }));

const { LABEL_KEYS, setPackageNickname, setPackageTags, setProjectCategoryOrder } = await import('./labelQueries');

describe('instant label changes', () => {
  let client: QueryClient;
  beforeEach(() => {
    client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    calls.length = 0;
    shown.length = 0;
    failing = false;
  });

  it.each([
    ['tags', LABEL_KEYS.tags, { p: ['a'] }, (c: QueryClient) => setPackageTags(c, 'p', ['a', 'b']), { p: ['a', 'b'] }],
    ['nickname (trimmed)', LABEL_KEYS.nicknames, {}, (c: QueryClient) => setPackageNickname(c, 'p', '  Mine '), { p: 'Mine' }],
    ['project category order', LABEL_KEYS.categoryOrder('/p'), ['a', 'b'], (c: QueryClient) => setProjectCategoryOrder(c, '/p', ['b', 'a']), ['b', 'a']],
  ] as const)('%s: shown before the command answers, undone when it fails', async (_, key, before, run, after) => {
    client.setQueryData(key, before);
    failing = true;
    const done = run(client);
    expect(client.getQueryData(key)).toEqual(after);
    expect(await done).toBe(false);
    expect(client.getQueryData(key)).toEqual(before);
    expect(shown).toHaveLength(1);

    failing = false;
    expect(await run(client)).toBe(true);
    expect(client.getQueryData(key)).toEqual(after);
  });

  it('passes the nickname to the command as typed', async () => {
    await setPackageNickname(client, 'p', '  Mine ');
    expect(calls).toEqual([['environmentSetPackageNickname', { packageId: 'p', nickname: '  Mine ' }]]);
  });
});
