import { describe, expect, it } from 'vitest';
import { filterUserPackages, shownName, usedByText, type UserPackage } from './userPackages';

const entry = (name: string, display: string | null, path: string): UserPackage => ({
  path,
  package: { name, display_name: display, version: { major: 1, minor: 0, patch: 0, pre: '', build: '' } },
});
const entries = [
  entry('com.a.tools', 'Alpha Tools', '/home/me/pkgs/alpha'),
  entry('com.b.kit', null, '/srv/shared/beta-kit'),
  entry('com.c.secret', 'Gamma', '/home/me/pkgs/gamma'),
];
const nicknames = { 'com.a.tools': 'My Tools', 'com.c.secret': 'Hush' };

describe('user package filter', () => {
  it.each([
    ['nickname', 'my tools', false, ['com.a.tools']],
    ['not the display name behind a nickname', 'alpha tools', false, []],
    ['name when there is no display name', 'B.KIT', false, ['com.b.kit']],
    ['a part of the path', 'srv/shared', false, ['com.b.kit']],
    ['hidden left out', 'pkgs', false, ['com.a.tools']],
    ['hidden shown while switched on', 'hush', true, ['com.c.secret']],
    ['blank search', '  ', false, ['com.a.tools', 'com.b.kit']],
  ])('%s', (_, search, showHidden, expected) => {
    const r = filterUserPackages(entries, { search, showHidden, hidden: new Set(['com.c.secret']), nicknames });
    expect(r.shown.map((e) => e.package.name)).toEqual(expected);
    // The hidden count is over all entries, searched or not.
    expect(r.hiddenCount).toBe(1);
  });
  it('the shown name: nickname, display name, name', () => {
    expect(entries.map((e) => shownName(e, { ...nicknames, 'com.b.kit': '  ' }))).toEqual(['My Tools', 'com.b.kit', 'Hush']);
  });
});

describe('used-by warning', () => {
  it.each([
    [[], null],
    [[{ name: 'Avatar' }], 'Used by 1 tracked project: Avatar'],
    [[{ name: 'Avatar' }, { name: 'World' }], 'Used by 2 tracked projects: Avatar, World'],
  ])('%j', (projects, text) => {
    expect(usedByText(projects)).toBe(text);
  });
});
