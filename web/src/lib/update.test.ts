import { describe, expect, it } from 'vitest';
import { addUpdateProgress, notesToAnnounce, pickLocalized, splitLinks, unseenNotes, updateStatusKey } from './update';

describe('update dialog', () => {
  it.each([
    ['Updatable', 'check update:dialog:new version description'],
    ['UpdaterDisabled', 'check update:dialog:new version updater disabled base description'],
    ['Something', undefined],
  ])('status %s', (status, key) => expect(updateStatusKey(status)).toBe(key));

  it('adds received bytes to a known total', () => {
    const p = addUpdateProgress({ downloaded: 0, total: 100 }, 400, 1000, 'WindowsNT');
    expect(addUpdateProgress(p, 500, 1000, 'WindowsNT')).toEqual({ downloaded: 900, total: 1000 });
  });

  it.each([
    ['WindowsNT', 6000000],
    ['Linux', 90000000],
    ['Darwin', 20000000],
  ])('without a total on %s, fills towards %i and stops there', (os, estimate) => {
    let p = { downloaded: 0, total: 100 };
    p = addUpdateProgress(p, estimate - 10, null, os);
    expect(p).toEqual({ downloaded: estimate - 10, total: estimate });
    p = addUpdateProgress(p, 1000, null, os);
    expect(p).toEqual({ downloaded: estimate, total: estimate });
  });

  it('picks the first language with a text', () => {
    expect(pickLocalized({ de: '', en: 'Use the store' }, ['de', 'en'])).toBe('Use the store');
    expect(pickLocalized({ ja: 'x' }, ['de', 'en'])).toBeUndefined();
    expect(pickLocalized(null, ['en'])).toBeUndefined();
  });

  it('turns https addresses into links and leaves the rest as text', () => {
    expect(splitLinks('See https://example.com/notes/(v2)?x#top, or http://example.com/x or https://localhost/y.')).toEqual([
      { link: false, text: 'See ' },
      { link: true, text: 'https://example.com/notes/(v2)?x#top' },
      { link: false, text: ', or http://example.com/x or https://localhost/y.' },
    ]);
  });
});

describe('release notes', () => {
  const note = (id: string, publishedAt: number) => ({ id, title: id, body: '', publishedAt });
  const notes = [note('a', 100), note('b', 200), note('c', 300)];
  it.each<[number | null, string[]]>([
    [null, ['a', 'b', 'c']],
    [0, ['a', 'b', 'c']],
    [200, ['c']],
    [300, []],
  ])('seen at %s: unseen %j', (seenAt, ids) => expect(unseenNotes(notes, seenAt).map((n) => n.id)).toEqual(ids));
  it('announces each unseen note once per page', () => {
    expect(notesToAnnounce(notes, 100, new Set(['b'])).map((n) => n.id)).toEqual(['c']);
    expect(notesToAnnounce(null, 0, new Set())).toEqual([]);
  });
});
