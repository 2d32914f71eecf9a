import { describe, expect, it } from 'vitest';
import {
  acceptsDrop,
  addedText,
  applyCustomOrder,
  dragList,
  groupLibrary,
  isWebLink,
  nextVersionProposal,
  orderAfterDrop,
  searchLibrary,
  sourcePart,
  versionPart,
  versionsNewestFirst,
  type UnityPackageLibraryItem,
  type UnityPackageLibraryVersion,
} from './unityPackages';

const version = (v: string, addedAt = 0, sizeBytes = 1024): UnityPackageLibraryVersion => ({
  id: `v-${v}-${addedAt}`,
  version: v,
  fileName: `${v}.unitypackage`,
  sizeBytes,
  addedAt,
});
const item = (id: string, name = id, versions = [version('1')]): UnityPackageLibraryItem => ({
  id,
  name,
  addedAt: 0,
  versions,
  currentVersionId: versions[0]?.id ?? null,
  source: null,
});
const names = (sections: ReturnType<typeof groupLibrary>) => sections.map((s) => [s.tag, s.items.map((i) => i.id)]);

describe('grouping', () => {
  const items = [item('u1'), item('ab'), item('c1'), item('u2'), item('b1'), item('c2')];
  const tags = { ab: ['b', 'a'], c1: ['c'], c2: ['c'], b1: ['b'] };
  it.each([
    [
      'no category order: tags alphabetically, untagged last',
      [],
      [
        ['a', ['ab']],
        ['b', ['b1']],
        ['c', ['c1', 'c2']],
        [null, ['u1', 'u2']],
      ],
    ],
    [
      'the category order first, the rest alphabetically',
      ['b'],
      [
        ['b', ['b1']],
        ['a', ['ab']],
        ['c', ['c1', 'c2']],
        [null, ['u1', 'u2']],
      ],
    ],
    [
      'order tags without items are skipped',
      ['zzz', 'c'],
      [
        ['c', ['c1', 'c2']],
        ['a', ['ab']],
        ['b', ['b1']],
        [null, ['u1', 'u2']],
      ],
    ],
  ])('%s', (_, order, expected) => {
    expect(names(groupLibrary(items, tags, order))).toEqual(expected);
  });
  it('an item tagged "b" and "a" sits in section "a" only; no untagged section without untagged items', () => {
    expect(names(groupLibrary([item('ab')], { ab: ['b', 'a'] }, []))).toEqual([['a', ['ab']]]);
  });
});

describe('custom order', () => {
  it.each([
    ['ordered ids first, the rest in library order', ['c', 'a'], ['c', 'a', 'b', 'd']],
    ['unknown and repeated ids are ignored', ['x', 'd', 'd'], ['d', 'a', 'b', 'c']],
    ['an empty order keeps library order', [], ['a', 'b', 'c', 'd']],
  ])('%s', (_, order, expected) => {
    expect(
      applyCustomOrder(
        ['a', 'b', 'c', 'd'].map((id) => item(id)),
        order,
      ).map((i) => i.id),
    ).toEqual(expected);
  });
});

describe('search', () => {
  it('matches a part of the name, ignoring case and surrounding spaces', () => {
    const items = [item('1', 'Shader Pack'), item('2', 'Avatar Base')];
    expect(searchLibrary(items, '  SHADER ').map((i) => i.id)).toEqual(['1']);
    expect(searchLibrary(items, '   ').map((i) => i.id)).toEqual(['1', '2']);
  });
});

describe('dragging', () => {
  // Library order a1 t1 a2 t2 u1; section "a": a1 a2, section "t": t1 t2.
  const lib = [item('a1'), item('t1'), item('a2'), item('t2'), item('u1')];
  const tags = { a1: ['a'], a2: ['a'], t1: ['t'], t2: ['t'] };
  const sections = groupLibrary(lib, tags, []);
  const ids = lib.map((i) => i.id);
  it.each([
    ['same section', 'a1', 'a2', true],
    ['onto itself', 'a1', 'a1', false],
    ['into another section', 'a1', 't1', false],
    ['onto an untagged item', 'a1', 'u1', false],
    ['outside any row', 'a1', null, false],
  ])('drop %s: %s', (_, active, over, accepted) => {
    expect(acceptsDrop(sections, new Set(), active, over)).toBe(accepted);
  });
  it('collapsed sections take no part', () => {
    expect(dragList(sections, new Set(['t']))).toEqual(['a1', 'a2', 'u1']);
    expect(acceptsDrop(sections, new Set(['t']), 't1', 't2')).toBe(false);
  });
  it('moves the dragged id to the target place, down and up', () => {
    expect(orderAfterDrop(ids, [], 'a1', 'a2')).toEqual(['t1', 'a2', 'a1', 't2', 'u1']);
    expect(orderAfterDrop(ids, [], 'a2', 'a1')).toEqual(['a2', 'a1', 't1', 't2', 'u1']);
    expect(orderAfterDrop(ids, [], 'a1', 'a1')).toBeNull();
  });
  it('a drag while a section is collapsed keeps that section ids and their order', () => {
    const stored = ['t2', 't1', 'a1', 'a2'];
    const next = orderAfterDrop(ids, stored, 'a2', 'a1')!;
    expect(next).toEqual(['t2', 't1', 'a2', 'a1', 'u1']);
    const shown = groupLibrary(applyCustomOrder(lib, next), tags, []);
    expect(names(shown)).toEqual([
      ['a', ['a2', 'a1']],
      ['t', ['t2', 't1']],
      [null, ['u1']],
    ]);
  });
});

describe('versions', () => {
  it.each([
    [['1', '2', '7'], '8'],
    [['1.0', '2'], ''],
    [[' 3 ', '10'], '11'],
    [['1', 'beta'], ''],
    [['99999999999999999999'], '100000000000000000000'],
  ])('versions %j propose %j', (labels, expected) => {
    expect(nextVersionProposal(labels.map((l) => version(l)))).toBe(expected);
  });
  it('the select lists newest addedAt first and holds the current id; one version is a text', () => {
    const vs = [version('1', 10), version('3', 30), version('2', 20)];
    const part = versionPart({ ...item('x', 'x', vs), currentVersionId: vs[2].id });
    expect(part).toEqual({
      kind: 'select',
      value: vs[2].id,
      options: [
        { id: vs[1].id, label: '3 · 1.0 KB' },
        { id: vs[2].id, label: '2 · 1.0 KB' },
        { id: vs[0].id, label: '1 · 1.0 KB' },
      ],
    });
    expect(versionsNewestFirst(vs).map((v) => v.version)).toEqual(['3', '2', '1']);
    expect(versionPart(item('x', 'x', [version('1.2', 0, 1572864)]))).toEqual({ kind: 'text', text: '1.2 · 1.5 MB' });
    expect(versionPart(item('x', 'x', []))).toEqual({ kind: 'text', text: 'No file' });
  });
  it('the added text is the local date and time, zero-padded', () => {
    expect(addedText(new Date(2026, 0, 5, 7, 8, 9).getTime())).toBe('Added 2026-01-05 07:08:09');
  });
});

describe('source', () => {
  it.each([
    ['https://store.example.com/item', true],
    ['HTTP://example.com', true],
    ['https://example.com/a b', false],
    ['ftp://example.com', false],
    ['A friend on the forum', false],
  ])('%j is a web link: %s', (text, link) => {
    expect(isWebLink(text)).toBe(link);
  });
  it('is trimmed, and a blank source shows nothing', () => {
    expect(sourcePart('  https://example.com/x  ')).toEqual({ text: 'https://example.com/x', link: true });
    expect(sourcePart('   ')).toBeNull();
    expect(sourcePart(null)).toBeNull();
  });
});
