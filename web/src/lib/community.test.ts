import { describe, expect, it } from 'vitest';
import {
  ALL_CATEGORIES,
  changeBrowse,
  communityTab,
  compatibilityText,
  extensionCategories,
  extensionsPage,
  filterExtensions,
  INITIAL_BROWSE,
  isCommunityPath,
  isCompatible,
  kindCounts,
  sizeText,
  targetVersion,
  versionNumber,
  type BlenderExtension,
  type ExtensionFilter,
} from './community';

describe('the tab a link opens', () => {
  it.each([
    ['blender', 'blender'],
    ['recommendations', 'recommendations'],
    ['vpm', 'vpm'],
    ['Blender', 'vpm'],
    ['other', 'vpm'],
    ['', 'vpm'],
    [undefined, 'vpm'],
    [null, 'vpm'],
    [3, 'vpm'],
  ])('tab %j opens %j', (tab, shown) => {
    expect(communityTab(tab)).toBe(shown);
  });

  it.each([
    ['/content', true],
    ['/content/', true],
    ['/contents', false],
    ['/library', false],
    ['/', false],
  ])('path %j is the Community page: %j', (path, is) => {
    expect(isCommunityPath(path)).toBe(is);
  });
});

describe('compatibility', () => {
  it.each([
    ['4.2', '4.4', '4.2–4.4'],
    ['4.2', null, '4.2+'],
    [null, '4.4', '-'],
    [null, null, '-'],
    ['', '4.4', '-'],
  ])('minimum %j and maximum %j read %j', (min, max, text) => {
    expect(compatibilityText({ blender_version_min: min, blender_version_max: max })).toBe(text);
  });

  it.each([
    ['4.2.1', 4002],
    ['10.15', 10015],
    ['4', 0],
    ['daily', 0],
    ['', 0],
    [null, 0],
  ])('version %j counts as %j', (text, n) => {
    expect(versionNumber(text)).toBe(n);
  });

  const bounded = { blender_version_min: '4.2.0', blender_version_max: '4.4.0' };
  it.each([
    [bounded, '4.3', true],
    [bounded, '4.3.2', true],
    [bounded, '4.4.9', true],
    [bounded, '4.2', true],
    [bounded, '4.5', false],
    [bounded, '4.1', false],
    [bounded, 'my-build', true],
    [{ blender_version_min: '4.2.0', blender_version_max: null }, '5.0', true],
    [{ blender_version_min: null, blender_version_max: '4.4.0' }, '4.5', false],
    [{ blender_version_min: null, blender_version_max: null }, '2.79', true],
  ])('%j into %j: %j', (bounds, target, ok) => {
    expect(isCompatible(bounds, target)).toBe(ok);
  });
});

describe('sizes', () => {
  it.each([
    [1_610_612_736, '1.5 GB'],
    [1024 * 1024 * 1024, '1.0 GB'],
    [10_485_760, '10 MB'],
    [1_572_864, '2 MB'],
    [1023 * 1024 * 1024, '1023 MB'],
    [0, '-'],
    [undefined, '-'],
    [null, '-'],
  ])('%j bytes read %j', (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });
});

const ext = (id: string, name: string, more: Partial<BlenderExtension> = {}): BlenderExtension => ({ id, name, kind: 'add-on', ...more });
const LISTING: BlenderExtension[] = [
  ext('node_wrangler', 'Node Wrangler', { maintainer: 'Zed', tags: ['Node', 'Workflow'], tagline: 'Tools for nodes' }),
  ext('auto_rig', 'Auto Rig', { maintainer: 'anna', tags: ['Rigging'], tagline: 'Rigs in one click' }),
  ext('édition', 'Édition', { maintainer: 'Bruno', tags: ['Workflow'] }),
  ext('bolt', 'bolt tool', { maintainer: null, tags: null }),
  ext('dark_theme', 'Dark Theme', { kind: 'theme', maintainer: 'Theo', tags: ['Dark'] }),
  ext('light', 'Light', { kind: 'theme', tags: ['Light', 'Accessibility'] }),
];
const filter = (f: Partial<ExtensionFilter>) =>
  filterExtensions(LISTING, { kind: 'add-on', category: ALL_CATEGORIES, search: '', sort: 'name', ...f }).map((e) => e.id);

describe('filtering and order', () => {
  it('counts both kinds over the whole listing and offers the sorted tags of one kind', () => {
    expect(kindCounts(LISTING)).toEqual({ 'add-on': 4, theme: 2 });
    expect(extensionCategories(LISTING, 'add-on')).toEqual(['Node', 'Rigging', 'Workflow']);
    expect(extensionCategories(LISTING, 'theme')).toEqual(['Accessibility', 'Dark', 'Light']);
  });

  it.each<[string, Partial<ExtensionFilter>, string[]]>([
    ['the kind, by name with the locale comparison', {}, ['auto_rig', 'bolt', 'édition', 'node_wrangler']],
    ['themes', { kind: 'theme' }, ['dark_theme', 'light']],
    ['a category', { category: 'Workflow' }, ['édition', 'node_wrangler']],
    ['a category of the other kind', { category: 'Dark' }, []],
    ['a search in the name, trimmed and without case', { search: '  WRANGLER ' }, ['node_wrangler']],
    ['a search in the id', { search: 'auto_' }, ['auto_rig']],
    ['a search in the tagline', { search: 'one click' }, ['auto_rig']],
    ['a search in the maintainer', { search: 'bru' }, ['édition']],
    ['a search in a tag', { search: 'rigg' }, ['auto_rig']],
    ['a search and a category together', { search: 'nodes', category: 'Rigging' }, []],
    ['a search without match', { search: 'nothing like it' }, []],
    ['by author, no author first', { sort: 'author' }, ['bolt', 'auto_rig', 'édition', 'node_wrangler']],
  ])('%s', (_, f, ids) => {
    expect(filter(f)).toEqual(ids);
  });
});

describe('paging', () => {
  const many = Array.from({ length: 61 }, (_, i) => i);
  it.each([
    [0, 0, 3, 30, 0],
    [2, 2, 3, 1, 60],
    [7, 2, 3, 1, 60],
    [-1, 0, 3, 30, 0],
  ])('page index %j of 61 shows page %j of %j, %j items from %j', (index, page, pages, count, first) => {
    const shown = extensionsPage(many, index);
    expect([shown.page, shown.pages, shown.items.length, shown.items[0]]).toEqual([page, pages, count, first]);
  });

  it('has one empty page for nothing', () => {
    expect(extensionsPage([], 3)).toEqual({ page: 0, pages: 1, items: [] });
  });

  it('goes back to the first page on a new search, kind, category or order, not on a new page', () => {
    const third = changeBrowse(INITIAL_BROWSE, { page: 2 });
    expect(third.page).toBe(2);
    expect(changeBrowse(third, { search: 'rig' }).page).toBe(0);
    expect(changeBrowse(third, { category: 'Node' }).page).toBe(0);
    expect(changeBrowse(third, { sort: 'author' }).page).toBe(0);
    expect(changeBrowse(third, { search: '' }).page).toBe(2);
    const themes = changeBrowse({ ...third, category: 'Node' }, { kind: 'theme' });
    expect([themes.page, themes.category]).toEqual([0, ALL_CATEGORIES]);
  });
});

describe('the target version', () => {
  it.each<[string, string[], string]>([
    ['', ['4.2.1', '4.3.0'], '4.2.1'],
    ['', [], ''],
    ['4.3.0', ['4.2.1', '4.3.0'], '4.3.0'],
  ])('chosen %j among %j targets %j', (current, installed, target) => {
    expect(targetVersion(current, installed)).toBe(target);
  });
});
