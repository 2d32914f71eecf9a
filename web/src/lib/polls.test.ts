import { describe, expect, it } from 'vitest';
import { pollOptions } from './polls';

describe('error presentation', () => {
  it('stops a poll whose command is not implemented, saying so once', async () => {
    const debug: string[] = [];
    const notImplemented = { type: 'Unrecoverable', message: 'not implemented: a_poll' };
    const options = pollOptions(
      'a_poll',
      () => Promise.reject(notImplemented),
      () => 3000,
      (m) => debug.push(m),
    );
    await expect(options.queryFn()).rejects.toBe(notImplemented);
    await expect(options.queryFn()).rejects.toBe(notImplemented);
    expect(debug).toEqual(['a_poll is not implemented: polling stopped']);
    expect(options.refetchInterval({ state: { error: notImplemented } })).toBe(false);
    expect(options.retry(0, notImplemented)).toBe(false);
    // Other failures keep the poll and its retries; so does another command's answer.
    const other = { type: 'Unrecoverable', message: 'not implemented: another' };
    expect(options.refetchInterval({ state: { error: other } })).toBe(3000);
    expect(options.refetchInterval({ state: { error: null } })).toBe(3000);
    expect(options.retry(1, new Error('offline'))).toBe(true);
    expect(options.retry(3, new Error('offline'))).toBe(false);
  });
});
