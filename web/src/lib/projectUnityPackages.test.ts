import { describe, expect, it } from 'vitest';
import { englishTexts } from '../testing/englishTexts';
import {
  addPathKey,
  addPathTitle,
  dropSummary,
  addVersionTitle,
  autoMarkIds,
  buildFileTree,
  currentVersion,
  filesUnder,
  filterFileTree,
  importAnswer,
  isWebAddress,
  newestVersion,
  partiallyFound,
  passesFilter,
  rangeSelect,
  rowOrderAfterDrop,
  splitByAdded,
  tagFilterEntries,
  tagRuns,
  UNTAGGED,
  type FileTreeNode,
  type UnityPackageLibraryItem,
} from './projectUnityPackages';

const v = (id: string, addedAt: number) => ({ id, version: id, fileName: `${id}.unitypackage`, sizeBytes: 10, addedAt });
const item = (versions: ReturnType<typeof v>[], currentVersionId: string | null = null): UnityPackageLibraryItem => ({
  id: 'i',
  name: 'Item',
  addedAt: 0,
  versions,
  currentVersionId,
  source: null,
});

describe('the split and the filter', () => {
  it('puts the ids listed as imported under "added", keeping the order, and ignores other entries', () => {
    const items = [{ id: 'a' }, { id: 'b' }, { id: 'c' }];
    expect(splitByAdded(items, ['c', 'a', 7, 'zz'])).toEqual({ added: [{ id: 'a' }, { id: 'c' }], available: [{ id: 'b' }] });
  });

  it.each([
    ['Poiyomi Toon', [], '', [], true],
    ['Poiyomi Toon', [], '  toon ', [], true],
    ['Poiyomi Toon', [], 'shader', [], false],
    ['Poiyomi Toon', [], '', [UNTAGGED], true],
    ['Poiyomi Toon', ['shaders'], '', [UNTAGGED], false],
    ['Poiyomi Toon', ['shaders', 'avatars'], '', ['avatars'], true],
    ['Poiyomi Toon', ['shaders'], '', ['avatars'], false],
    ['Poiyomi Toon', ['shaders'], 'zzz', ['shaders'], false],
  ])('%s with tags %j, search %j and filter %j: %s', (name, tags, search, selected, listed) => {
    expect(passesFilter(name, tags, search, selected)).toBe(listed);
  });
});

describe('versions', () => {
  it.each([
    ['the named one', item([v('a', 1), v('b', 3)], 'a'), 'a', 'b'],
    ['the one added last when none is named', item([v('a', 1), v('b', 3)], null), 'b', 'b'],
    ['the one added last when the named one is gone', item([v('a', 5), v('b', 3)], 'x'), 'a', 'a'],
    ['the first on ties', item([v('a', 3), v('b', 3)], null), 'a', 'a'],
  ])('current and newest: %s', (_, it_, current, newest) => {
    expect(currentVersion(it_)?.id).toBe(current);
    expect(newestVersion(it_)?.id).toBe(newest);
  });

  it('has none without versions', () => {
    expect(currentVersion(item([]))).toBeUndefined();
    expect(newestVersion(item([]))).toBeUndefined();
  });
});

describe('check results', () => {
  it.each([
    [
      { id: 'a', total_paths: 4, present_paths: 2 },
      { present: 2, total: 4 },
    ],
    [{ id: 'a', total_paths: 4, present_paths: 0 }, null],
    [{ id: 'a', total_paths: 4, present_paths: 4 }, null],
    [undefined, null],
  ])('partially found: %j → %j', (entry, found) => {
    expect(partiallyFound(entry)).toEqual(found);
  });

  it('marks items with every file present, and at least one file, that are not yet added', () => {
    const entries = [
      { id: 'all', total_paths: 3, present_paths: 3 },
      { id: 'empty', total_paths: 0, present_paths: 0 },
      { id: 'some', total_paths: 3, present_paths: 1 },
      { id: 'known', total_paths: 2, present_paths: 2 },
    ];
    expect(autoMarkIds(entries, ['known'])).toEqual(['all']);
  });
});

describe('jobs, answers and selection', () => {
  it.each([
    ['/home/u/Downloads/Kit.unitypackage', 'add-path:/home/u/Downloads/Kit.unitypackage', 'Adding "Kit.unitypackage"…'],
    ['C:\\Users\\u\\Kit 2.unitypackage', 'add-path:C:\\Users\\u\\Kit 2.unitypackage', 'Adding "Kit 2.unitypackage"…'],
    ['Kit.unitypackage', 'add-path:Kit.unitypackage', 'Adding "Kit.unitypackage"…'],
  ])('adding %s: key and title', (path, key, title) => {
    expect(addPathKey(path)).toBe(key);
    expect(addPathTitle(path)).toBe(title);
  });

  it('titles a version being added', () => {
    expect(addVersionTitle('Kit', '2')).toBe('Adding version "2" to "Kit"…');
  });

  it.each([
    [[], null],
    [['Assets/x.txt'], ['Assets/a.txt', 'Assets/b/c.txt']],
    [['Assets/a.txt', 'Assets/b/c.txt'], ['Assets/x.txt']],
    [['Elsewhere/gone.txt'], null],
  ])('the import answer with %j unchecked: %j', (unchecked, answer) => {
    expect(importAnswer(['Assets/a.txt', 'Assets/x.txt', 'Assets/b/c.txt'], new Set(unchecked))).toEqual(answer);
  });

  it.each([
    ['a plain click toggles the clicked row', [], null, 'c', false, ['c']],
    ['Shift sets the range to the new state', [], 'b', 'd', true, ['b', 'c', 'd']],
    ['Shift upwards too', ['e'], 'd', 'b', true, ['b', 'c', 'd', 'e']],
    ['Shift clears a range when the clicked row was selected', ['b', 'c', 'd'], 'b', 'd', true, []],
    ['an anchor that is not listed changes only the clicked row', [], 'hidden', 'c', true, ['c']],
  ])('%s', (_, selected, anchor, clicked, extend, after) => {
    expect([...rangeSelect(['a', 'b', 'c', 'd', 'e'], new Set(selected), anchor, clicked, extend)].sort()).toEqual(after);
  });

  it.each([
    ['https://store.example/kit', true],
    ['HTTP://example.com', true],
    ['  https://example.com/x  ', true],
    ['https://example.com/a b', false],
    ['ftp://example.com', false],
    ['A creator on Discord', false],
  ])('source %j opens as a web address: %s', (source, web) => {
    expect(isWebAddress(source)).toBe(web);
  });
});

describe('tag runs, reordering and the tag filter', () => {
  const rows = ['a', 'b', 'c', 'd', 'e'].map((id) => ({ id }));
  const category: Record<string, string | null> = { a: 'shaders', b: null, c: 'avatars', d: 'shaders', e: null };
  const runs = (order: string[]) => tagRuns(rows, (id) => category[id], order).map((r) => [r.tag, r.items.map((i) => i.id)]);

  it.each([
    [
      'locale order without a category order',
      [],
      [
        ['avatars', ['c']],
        ['shaders', ['a', 'd']],
        [null, ['b', 'e']],
      ],
    ],
    [
      'the category order first',
      ['shaders'],
      [
        ['shaders', ['a', 'd']],
        ['avatars', ['c']],
        [null, ['b', 'e']],
      ],
    ],
  ])('groups rows by category tag, keeping their order: %s', (_, order, expected) => {
    expect(runs(order)).toEqual(expected);
  });

  const shown = [['c'], ['a', 'd'], ['b', 'e'], ['x', 'y', 'z']];
  it.each([
    ['down within a run', 'x', 'z', ['c', 'a', 'd', 'b', 'e', 'y', 'z', 'x']],
    ['up within a run', 'd', 'a', ['c', 'd', 'a', 'b', 'e', 'x', 'y', 'z']],
    ['onto a row of another run', 'a', 'b', null],
    ['onto another group', 'e', 'x', null],
    ['onto itself', 'a', 'a', null],
    ['onto nothing', 'a', null, null],
  ])('a drop %s', (_, active, over, order) => {
    expect(rowOrderAfterDrop(shown, active, over)).toEqual(order);
  });

  it('lists every tag in locale order with the number of library items carrying it', () => {
    const tags: Record<string, string[]> = { a: ['shaders', 'toon'], b: ['shaders'], vpm: ['avatars', 'toon'] };
    expect(tagFilterEntries(['a', 'b', 'c'], tags, ['props'])).toEqual([
      { tag: 'avatars', count: 0 },
      { tag: 'props', count: 0 },
      { tag: 'shaders', count: 2 },
      { tag: 'toon', count: 1 },
    ]);
  });
});

describe('toast texts', () => {
  const t = englishTexts;
  it.each([
    ['projects:manage:unity packages:toast:imported', { name: 'Kit' }, 'Imported "Kit" into this project.'],
    ['projects:manage:unity packages:toast:imported partial', { name: 'Kit', count: 1 }, 'Imported 1 file from "Kit" into this project.'],
    ['projects:manage:unity packages:toast:imported partial', { name: 'Kit', count: 2 }, 'Imported 2 files from "Kit" into this project.'],
    ['projects:manage:unity packages:toast:removed files from project', { count: 1 }, 'Removed 1 file from this project.'],
    ['projects:manage:unity packages:toast:removed files from project', { count: 4 }, 'Removed 4 files from this project.'],
    ['projects:manage:unity packages:toast:found already in project', { count: 1 }, 'Found 1 package already in this project — marked as added.'],
    ['projects:manage:unity packages:toast:found already in project', { count: 3 }, 'Found 3 packages already in this project — marked as added.'],
    ['projects:manage:unity packages:button:import n files', { count: 2 }, 'Import 2 files'],
    ['projects:manage:unity packages:toast:reinstalled', { count: 1 }, 'Reinstalled 1 Unity Package.'],
    ['projects:manage:unity packages:toast:bulk importing', { count: 2 }, 'Importing 2 Unity Packages…'],
    ['projects:manage:unity packages:toast:bulk imported', { count: 1 }, 'Imported 1 Unity Package.'],
    ['projects:manage:unity packages:dialog:confirm bulk remove title', { count: 1 }, 'Remove 1 Unity Package from this project?'],
    ['projects:manage:unity packages:toast:bulk removed from project', { count: 2, files: '1 file' }, 'Removed 2 Unity Packages (1 file) from this project.'],
    ['projects:manage:unity packages:dialog:confirm bulk delete title', { count: 3 }, 'Remove 3 Unity Packages from Resources?'],
    ['projects:manage:unity packages:toast:bulk removing from resources', { count: 1 }, 'Removing 1 Unity Package from Resources…'],
    ['projects:manage:unity packages:button:clear selection', { count: 4 }, 'Clear selection (4)'],
  ])('%s with %j', async (key, values, text) => {
    expect((await t())(key, values)).toBe(text);
  });
});

describe('the summary of a drop', () => {
  it.each([
    [200, 200, 0, 'Added 200 packages.'],
    [3, 2, 1, 'Added 2 of 3 packages; 1 could not be added.'],
    [2, 0, 2, 'None of the 2 packages could be added.'],
  ])('%i files, %i added, %i failed', (total, added, failed, text) => {
    expect(dropSummary(total, added, failed)).toBe(text);
  });
});

describe('the import dialog tree', () => {
  const paths = ['Assets/Kit/b.txt', 'Assets/Kit/Sub/c.mat', 'Assets/a.txt', 'Assets/Kit/A.txt', 'Assets/Other/x.shader'];
  const flat = (nodes: FileTreeNode[]): string[] => nodes.flatMap((n) => [n.children ? `${n.path}/` : n.path, ...flat(n.children ?? [])]);

  it('puts folders before files, each sorted by name', () => {
    expect(flat(buildFileTree(paths))).toEqual([
      'Assets/',
      'Assets/Kit/',
      'Assets/Kit/Sub/',
      'Assets/Kit/Sub/c.mat',
      'Assets/Kit/A.txt',
      'Assets/Kit/b.txt',
      'Assets/Other/',
      'Assets/Other/x.shader',
      'Assets/a.txt',
    ]);
    expect(filesUnder(buildFileTree(paths)[0].children![0]).sort()).toEqual(['Assets/Kit/A.txt', 'Assets/Kit/Sub/c.mat', 'Assets/Kit/b.txt']);
  });

  it.each([
    ['SHADER', ['Assets/', 'Assets/Other/', 'Assets/Other/x.shader']],
    ['kit/sub', ['Assets/', 'Assets/Kit/', 'Assets/Kit/Sub/', 'Assets/Kit/Sub/c.mat']],
    ['nothing', []],
  ])('searching %j keeps %j', (query, kept) => {
    expect(flat(filterFileTree(buildFileTree(paths), query.toLowerCase()))).toEqual(kept);
  });
});
