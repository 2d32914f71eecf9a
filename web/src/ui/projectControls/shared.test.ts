import { describe, expect, it } from 'vitest';
import { storedEditorOf } from './shared';

const BATCH = { '/p/A': '/opt/Unity/A', '/p/Empty': '' };

describe("a project's stored editor, from the one batch answer or its own newer answer", () => {
  it.each([
    // [case, batch, pending, batch read at, own answer, project, expected]
    ['from the batch', BATCH, false, 10, undefined, '/p/A', { path: '/opt/Unity/A', loading: false }],
    ['none stored', BATCH, false, 10, undefined, '/p/B', { path: null, loading: false }],
    ['an empty text is none', BATCH, false, 10, undefined, '/p/Empty', { path: null, loading: false }],
    ['no batch answer yet', undefined, true, 0, undefined, '/p/A', { path: null, loading: true }],
    ['a null batch answer', null, false, 10, undefined, '/p/A', { path: null, loading: false }],
    [
      'an own answer newer than the batch wins',
      BATCH,
      false,
      10,
      { data: '/opt/Unity/Own', updatedAt: 20 },
      '/p/A',
      { path: '/opt/Unity/Own', loading: false },
    ],
    ['an own answer of the same read wins', BATCH, false, 10, { data: '/opt/Unity/Own', updatedAt: 10 }, '/p/A', { path: '/opt/Unity/Own', loading: false }],
    [
      'an own answer older than the batch does not',
      BATCH,
      false,
      30,
      { data: '/opt/Unity/Own', updatedAt: 20 },
      '/p/A',
      { path: '/opt/Unity/A', loading: false },
    ],
    ['an own cleared answer (null) newer than the batch clears it', BATCH, false, 10, { data: null, updatedAt: 20 }, '/p/A', { path: null, loading: false }],
    ['an own entry with no answer counts for nothing', BATCH, false, 10, { data: undefined, updatedAt: 0 }, '/p/A', { path: '/opt/Unity/A', loading: false }],
    ['an own answer while the batch loads', undefined, true, 0, { data: '/opt/Unity/Own', updatedAt: 5 }, '/p/A', { path: '/opt/Unity/Own', loading: false }],
    ['a project named like an object key', BATCH, false, 10, undefined, 'constructor', { path: null, loading: false }],
  ] as const)('%s', (_, batch, pending, at, own, project, expected) => {
    expect(storedEditorOf(batch, pending, at, own, project)).toEqual(expected);
  });
});
