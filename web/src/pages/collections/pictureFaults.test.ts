import { beforeEach, describe, expect, it, vi } from 'vitest';

// The native answer of collections_picture_gone, by path: a boolean, or an error thrown.
const answers = new Map<string, boolean | Error>();
const asked: string[] = [];
vi.mock('../../bridge/invoke', () => ({
  commands: {
    collectionsPictureGone: ({ path }: { path: string }) => {
      asked.push(path);
      const a = answers.get(path);
      return a instanceof Error ? Promise.reject(a) : Promise.resolve(a ?? false);
    },
  },
}));
let warnings = 0;
vi.mock('../../ui/widgets', () => ({ toastPictureReset: () => (warnings += 1) }));

const { pictureLoadFailed, resetPictureChecks } = await import('./pictureFaults');

let cleared: string[] = [];
const clearer =
  (what: string, ok = true) =>
  () => {
    cleared.push(what);
    return Promise.resolve(ok);
  };

beforeEach(() => {
  answers.clear();
  asked.length = 0;
  cleared = [];
  warnings = 0;
  resetPictureChecks();
});

describe('a picture that failed to load', () => {
  it.each([
    { what: 'its file confirmed gone: cleared and warned', answer: true, clearOk: true, cleared: 1, warned: 1 },
    { what: 'its file still there (the route failed): kept, no warning', answer: false, clearOk: true, cleared: 0, warned: 0 },
    { what: 'the question failed: kept, no warning', answer: new Error('route down'), clearOk: true, cleared: 0, warned: 0 },
    { what: 'gone but the clear failed: no warning', answer: true, clearOk: false, cleared: 1, warned: 0 },
  ])('$what', async ({ answer, clearOk, cleared: n, warned }) => {
    answers.set('/p/Cover.Png', answer);
    await pictureLoadFailed('group:g', '/p/Cover.Png', clearer('g', clearOk));
    expect(asked).toEqual(['/p/Cover.Png']);
    expect(cleared).toHaveLength(n);
    expect(warnings).toBe(warned);
  });

  it('failing in many cards and renders at once is asked, cleared and warned once', async () => {
    answers.set('/p/gone.png', true);
    await Promise.all(Array.from({ length: 5 }, () => pictureLoadFailed('group:g', '/p/gone.png', clearer('g'))));
    await pictureLoadFailed('group:g', '/p/gone.png', clearer('g'));
    expect(asked).toEqual(['/p/gone.png']);
    expect(cleared).toEqual(['g']);
    expect(warnings).toBe(1);
  });

  it('a kept picture is asked again when it fails again later, and cleared once its file is gone', async () => {
    await pictureLoadFailed('group:g', '/p/b.png', clearer('g'));
    expect(cleared).toEqual([]);
    answers.set('/p/b.png', true);
    await pictureLoadFailed('group:g', '/p/b.png', clearer('g'));
    expect(asked).toEqual(['/p/b.png', '/p/b.png']);
    expect(cleared).toEqual(['g']);
    expect(warnings).toBe(1);
  });

  it('each owner of a gone picture is cleared and warned for on its own', async () => {
    answers.set('/p/shared.png', true);
    await pictureLoadFailed('group:a', '/p/shared.png', clearer('a'));
    await pictureLoadFailed('collection:c', '/p/shared.png', clearer('c'));
    expect(cleared).toEqual(['a', 'c']);
    expect(warnings).toBe(2);
  });
});
