import { describe, expect, it } from 'vitest';
import {
  CURATED_URL,
  OFFICIAL_URL,
  assignListIds,
  bulkLines,
  checkHeaders,
  fetchLabel,
  keysForOrder,
  listKeys,
  removeHeaderRow,
  reorderShown,
  searchRepositories,
  skippedLinesText,
  withVisibility,
  type UserRepository,
} from './repositories';

const repo = (index: number, id: string, url: string | null, display_name = id): UserRepository => ({ index, id, url, display_name });

const counter = () => {
  let n = 0;
  return () => `id-${++n}`;
};

describe('list ids', () => {
  it('keeps repeated repositories apart by a counted suffix', () => {
    const repos = [repo(0, 'a', 'https://x/a'), repo(1, 'b', null), repo(2, 'a', 'https://x/a'), repo(3, 'a', 'https://x/a')];
    expect(listKeys(repos)).toEqual(['a https://x/a', 'b ', 'a https://x/a 1', 'a https://x/a 2']);
    const { ids } = assignListIds(repos, new Map(), counter());
    expect(new Set(ids).size).toBe(4);
  });

  it('keeps the ids of known keys across a refresh and gives new keys new ids', () => {
    const first = assignListIds([repo(0, 'a', 'u1'), repo(1, 'b', 'u2')], new Map(), counter());
    const next = assignListIds([repo(0, 'b', 'u2'), repo(1, 'c', 'u3'), repo(2, 'a', 'u1')], first.keys, () => 'fresh');
    expect(next.ids).toEqual([first.ids[1], 'fresh', first.ids[0]]);
    // Keys no longer listed are forgotten.
    expect([...next.keys.keys()].sort()).toEqual(['a u1', 'b u2', 'c u3']);
  });

  it('binds the keys of a new order to the ids shown at each place, so a reordered refresh keeps them', () => {
    const repos = [repo(0, 'a', 'u'), repo(1, 'a', 'u'), repo(2, 'b', 'v')];
    const before = assignListIds(repos, new Map(), counter()).ids; // id-1, id-2, id-3
    // The user drags b to the top; settings come back in that order.
    const moved = [repos[2], repos[0], repos[1]];
    const keys = keysForOrder(moved, [before[2], before[0], before[1]]);
    expect(assignListIds(moved, keys, () => 'new').ids).toEqual([before[2], before[0], before[1]]);
  });
});

describe('reorder with a search', () => {
  const order = ['a', 'h1', 'b', 'h2', 'c'];
  it.each([
    ['down, below another shown row', 'a', 'b', ['b', 'h1', 'a', 'h2', 'c']],
    ['to the end', 'a', 'c', ['b', 'h1', 'c', 'h2', 'a']],
    ['up to the top', 'c', 'a', ['c', 'h1', 'a', 'h2', 'b']],
  ])('moves a shown row %s while filtered-out rows keep their places', (_, active, over, expected) => {
    expect(reorderShown(order, ['a', 'b', 'c'], active, over)).toEqual(expected);
  });

  it.each([
    ['outside', 'a', null],
    ['on itself', 'b', 'b'],
    ['on a row the search hides', 'a', 'h1'],
  ])('changes nothing when dropped %s', (_, active, over) => {
    expect(reorderShown(order, ['a', 'b', 'c'], active, over)).toBe(order);
  });
});

describe('search', () => {
  const user = [repo(0, 'x', 'https://example.com/Listing.json', 'Tools of Mine'), repo(1, 'y', null, 'Other')];
  it.each([
    ['', true, true, ['Tools of Mine', 'Other']],
    ['   ', true, true, ['Tools of Mine', 'Other']],
    ['  TOOLS ', false, false, ['Tools of Mine']],
    ['listing.JSON', false, false, ['Tools of Mine']],
    ['official', true, false, []],
    ['curated?download', false, true, []],
    ['packages.viroze', true, true, []],
    ['nothing at all', false, false, []],
  ])('%j', (q, official, curated, names) => {
    const rows = searchRepositories(q, 'Official', 'Curated', user);
    expect([rows.official, rows.curated, rows.user.map((r) => r.display_name)]).toEqual([official, curated, names]);
  });

  it('matches the built-in rows by their translated labels', () => {
    expect(searchRepositories('kuratiert', 'Offiziell', 'Kuratiert', []).curated).toBe(true);
    expect([OFFICIAL_URL, CURATED_URL].every((u) => u.includes('?download'))).toBe(true);
  });

  it('hides an id once and shows it again', () => {
    const info = { user_repositories: [], hidden_user_repositories: ['a'], hide_local_user_packages: false, show_prerelease_packages: false };
    expect(withVisibility(withVisibility(info, 'a', false), 'b', false).hidden_user_repositories).toEqual(['a', 'b']);
    expect(withVisibility(info, 'a', true).hidden_user_repositories).toEqual([]);
  });
});

describe('request headers', () => {
  const row = (name: string, value: string) => ({ name, value });
  it.each([
    ['token characters', [row("X-Token!#$%&'*+.^_`|~9", 'v')], []],
    ['a space in the name', [row('X Token', 'v')], ['invalid name']],
    ['a colon in the name', [row('X:Token', 'v')], ['invalid name']],
    ['a value with an empty name', [row('  ', 'secret')], ['invalid name']],
    ['an empty row, ignored', [row('', ''), row(' ', '  ')], []],
    ['names equal after trimming', [row('Auth', '1'), row(' Auth ', '2')], ['duplicate name']],
    ['a control character in the value', [row('A', 'x\u0001y')], ['invalid value']],
    ['a line break inside the value', [row('A', 'x\ny')], ['invalid value']],
    ['DEL in the value', [row('A', 'x\u007fy')], ['invalid value']],
    ['a tab inside the value', [row('A', 'x\ty')], []],
    ['U+0080 and U+FFFF', [row('A', '\u0080 é 漢 \uffff')], []],
    ['above U+FFFF', [row('A', 'emoji 😀')], ['invalid value']],
    ['every problem at once', [row('', 'x'), row('B', '1'), row('B', '\u0000')], ['invalid name', 'duplicate name', 'invalid value']],
  ])('%s', (_, rows, problems) => {
    expect(checkHeaders(rows).problems).toEqual(problems);
  });

  it('answers trimmed names and values of the rows with a name', () => {
    expect(checkHeaders([row(' Authorization ', ' Bearer abc '), row('', ''), row('X-Empty', '')]).headers).toEqual({
      Authorization: 'Bearer abc',
      'X-Empty': '',
    });
  });

  it('keeps at least one row', () => {
    expect(removeHeaderRow([row('a', 'b')], 0)).toEqual([row('', '')]);
    expect(removeHeaderRow([row('a', '1'), row('b', '2')], 0)).toEqual([row('b', '2')]);
  });
});

describe('bulk add', () => {
  it('keeps each web address once and lists the other lines as skipped', () => {
    const text = 'https://a.example/index.json\n\n  https://a.example/index.json  \r\nftp://files.example/list\nhttp://b.example/x\nnot a url\n';
    const { valid, invalid } = bulkLines(text);
    expect(valid).toEqual(['https://a.example/index.json', 'http://b.example/x']);
    expect(invalid).toEqual(['ftp://files.example/list', 'not a url']);
  });

  it.each([
    [['ftp://x'], "1 line don't look like a URL and will be skipped: ftp://x"],
    [['ftp://x', 'y'], "2 lines don't look like a URL and will be skipped: ftp://x, y"],
  ])('says how many lines are skipped: %j', (lines, text) => {
    expect(skippedLinesText(lines)).toBe(text);
  });

  it.each([
    [1, 'Fetch 1 repository'],
    [2, 'Fetch 2 repositories'],
    [0, 'Fetch 0 repositories'],
  ])('labels the fetch of %i', (n, label) => {
    expect(fetchLabel(n)).toBe(label);
  });
});
