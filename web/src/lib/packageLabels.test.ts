import { describe, expect, it } from 'vitest';
import {
  HASH_COLORS,
  allTags,
  assignChanges,
  chipOverflow,
  filterEntries,
  filterTagItems,
  filterPackages,
  hashColor,
  managerEntries,
  menuItems,
  renameTarget,
  tagColor,
  tagIcon,
  tagToCreate,
  toggleTag,
  withNickname,
  withPackageTags,
} from './packageLabels';

/** The rule written out with plain numbers, to check the 32-bit arithmetic against. */
function reference(tag: string): string {
  let h = 0;
  for (let i = 0; i < tag.length; i++) {
    h = h * 31 + tag.charCodeAt(i);
    h = ((h % 2 ** 32) + 2 ** 32) % 2 ** 32;
    if (h >= 2 ** 31) h -= 2 ** 32;
  }
  return HASH_COLORS[Math.abs(h) % 6];
}

describe('hash colour', () => {
  it.each([
    ['', '#f43f5e'], // 0
    ['a', '#f59e0b'], // 97 % 6 = 1
    ['b', '#22c55e'], // 98 % 6 = 2
    ['ab', '#06b6d4'], // 97 * 31 + 98 = 3105, % 6 = 3
    ['avatar', reference('avatar')],
    ['world', reference('world')],
  ])('%j gives %s', (tag, colour) => expect(hashColor(tag)).toBe(colour));

  it('wraps a long tag as a signed 32-bit sum, the same every time', () => {
    const long = 'a very long tag name that overflows thirty-two bits many times over ✨';
    expect(hashColor(long)).toBe(reference(long));
    expect(hashColor(long)).toBe(hashColor(long));
    // A tag whose sum passes 2^31 takes the absolute value of the negative sum.
    expect(hashColor('zzzzzzzz')).toBe(reference('zzzzzzzz'));
  });

  it('a stored colour wins; unknown icons show nothing', () => {
    expect(tagColor('a', { a: '#123456' })).toBe('#123456');
    expect(tagColor('a', {})).toBe(hashColor('a'));
    expect(tagIcon('a', { a: 'star' })).toBe('star');
    expect(tagIcon('a', { a: 'rocket' })).toBeNull();
    expect(tagIcon('a', undefined)).toBeNull();
  });
});

describe('chip lists', () => {
  it.each([
    [[], undefined, [], []],
    [['a', 'b', 'c', 'd'], undefined, ['a', 'b', 'c', 'd'], []],
    [['a', 'b', 'c', 'd', 'e'], undefined, ['a', 'b', 'c', 'd'], ['e']],
    [['a', 'b', 'c'], 2, ['a', 'b'], ['c']],
  ] as const)('%j with maximum %s', (tags, max, shown, rest) => {
    expect(chipOverflow(tags, max)).toEqual({ shown, rest });
  });
});

describe('all tags and the menu section', () => {
  const map = { p1: ['world', 'Beta'], p2: ['alpha'], p3: [] };
  it('unions used and known tags in locale order', () => {
    expect(allTags(map)).toEqual(['alpha', 'Beta', 'world']);
    expect(allTags(map, ['unused', 'alpha'])).toEqual(['alpha', 'Beta', 'unused', 'world']);
  });
  it.each([
    [
      'suggested tags the package lacks, then all tags with its own marked',
      ['world'],
      ['avatar', 'world'],
      [
        { kind: 'suggested', tag: 'avatar' },
        { kind: 'tag', tag: 'alpha', marked: false },
        { kind: 'tag', tag: 'Beta', marked: false },
        { kind: 'tag', tag: 'unused', marked: false },
        { kind: 'tag', tag: 'world', marked: true },
      ],
    ],
  ] as const)('%s', (_, current, suggested, items) => {
    expect(menuItems(current, map, ['unused'], suggested)).toEqual(items);
  });
  it('gives the empty text when there is neither tag nor suggestion', () => {
    expect(menuItems([], {}, [], [])).toEqual([{ kind: 'empty' }]);
    expect(menuItems(['x'], {}, [], ['x'])).toEqual([{ kind: 'empty' }]);
  });
  it.each([
    ['no query: the first tags up to the limit, the rest counted', '', 2, ['s:Avatar', 't:a1', 't:a2'], 2],
    ['a query in any letter case, suggestions included', 'AV', 5, ['s:Avatar'], 0],
    ['a query over the limit', 'a', 1, ['s:Avatar', 't:a1'], 2],
  ])('filters the tags: %s', (_, query, limit, want, more) => {
    const items = [{ kind: 'suggested' as const, tag: 'Avatar' }, ...['a1', 'a2', 'a3', 'b4'].map((tag) => ({ kind: 'tag' as const, tag, marked: false }))];
    const r = filterTagItems(items, query, limit);
    expect(r.shown.map((i) => (i.kind === 'empty' ? 'empty' : `${i.kind[0]}:${i.tag}`))).toEqual(want);
    expect(r.more).toBe(more);
  });
  it('adds at the end, removes, and drops an emptied entry', () => {
    expect(toggleTag(['a', 'b'], 'c')).toEqual(['a', 'b', 'c']);
    expect(toggleTag(['a', 'b'], 'a')).toEqual(['b']);
    expect(withPackageTags({ p: ['a'] }, 'p', [])).toEqual({});
  });
});

describe('creating and renaming', () => {
  it.each([
    ['', null],
    ['   ', null],
    ['alpha', null],
    ['  alpha  ', null],
    ['  new one ', 'new one'],
  ])('creating %j gives %j', (typed, name) => expect(tagToCreate(typed, ['alpha'])).toBe(name));
  it.each([
    ['', null],
    ['  ', null],
    ['alpha', null],
    [' alpha ', null],
    [' beta', 'beta'],
  ])('renaming alpha to %j gives %j', (draft, name) => expect(renameTarget('alpha', draft)).toBe(name));
});

describe('nicknames and the manager', () => {
  it('stores the trimmed nickname; blank removes it', () => {
    expect(withNickname({}, 'p', '  Mine ')).toEqual({ p: 'Mine' });
    expect(withNickname({ p: 'Mine' }, 'p', '   ')).toEqual({});
  });
  it('lists nicknamed and hidden ids once, by nickname else id, with both marks', () => {
    const entries = managerEntries({ 'com.b': 'zeta', 'com.c': 'Alpha' }, ['com.b', 'com.a']);
    expect(entries).toEqual([
      { id: 'com.c', nickname: 'Alpha', hidden: false },
      { id: 'com.a', nickname: null, hidden: true },
      { id: 'com.b', nickname: 'zeta', hidden: true },
    ]);
    expect(filterEntries(entries, ' ALP ').map((e) => e.id)).toEqual(['com.c']);
    expect(filterEntries(entries, 'com.b').map((e) => e.id)).toEqual(['com.b']);
    expect(filterEntries(entries, 'nothing')).toEqual([]);
  });
  it('a cleared nickname leaves a package only while it is hidden', () => {
    expect(managerEntries(withNickname({ p: 'x' }, 'p', ''), [])).toEqual([]);
    expect(managerEntries(withNickname({ p: 'x' }, 'p', ''), ['p'])).toEqual([{ id: 'p', nickname: null, hidden: true }]);
  });
});

describe('the assign dialog', () => {
  const packages = [
    { id: 'p1', displayName: 'One' },
    { id: 'p2', displayName: 'Two' },
    { id: 'p3', displayName: 'Three' },
  ];
  const map = { p1: ['t', 'x'], p2: ['x'] };
  it.each([
    ['no change gives no call', ['p1'], []],
    [
      'adds at the end and removes',
      ['p2', 'p3'],
      [
        { id: 'p1', tags: ['x'] },
        { id: 'p2', tags: ['x', 't'] },
        { id: 'p3', tags: ['t'] },
      ],
    ],
  ])('%s', (_, checked, changes) => {
    expect(assignChanges('t', packages, map, new Set(checked))).toEqual(changes);
  });
  it('searches display name or id', () => {
    expect(filterPackages(packages, ' TW ').map((p) => p.id)).toEqual(['p2']);
    expect(filterPackages(packages, 'p3').map((p) => p.id)).toEqual(['p3']);
  });
});
