import { describe, expect, it } from 'vitest';
import { formatBytes, relativeTime } from './format';

describe('formats', () => {
  it.each([
    [0, '0 B'],
    [-5, '0 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [100 * 1024, '100 KB'],
    [99.94 * 1024 * 1024, '99.9 MB'],
    [5 * 1024 ** 3, '5.0 GB'],
    [2000 * 1024 ** 4, '2000 TB'],
  ])('formatBytes(%d) = %s', (n, text) => expect(formatBytes(n)).toBe(text));

  it.each([
    [30000, 'moments', 0],
    [120000, 'minutes', 2],
    [3 * 3600000, 'hours', 3],
    [8 * 86400000, 'weeks', 1],
    [400 * 86400000, 'years', 1],
  ])('%d ms ago is %s', (ago, key, count) => {
    expect(relativeTime(1e12 - ago, 1e12)).toEqual({ key: `general:last modified:${key}`, count });
  });
});
