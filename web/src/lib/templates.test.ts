import { describe, expect, it } from 'vitest';
import {
  addPaths,
  canSaveTemplate,
  duplicateName,
  isRowValid,
  isValidRange,
  isValidUnityVersion,
  orderTemplates,
  packageChoices,
  packageSuggestionsForRow,
  rangeSuggestions,
  rowsOfTemplate,
  rowsToSend,
  searchTemplates,
  shownTemplateId,
  shownTemplateName,
  templateCategory,
  templateIdOfValue,
  templateSelectGroups,
  unityVersionSuggestions,
  valueOfTemplateId,
  type CreationTemplate,
  type ListedPackage,
} from './templates';
import type { PackageVersion } from './versions';

const translate = (key: string) => `<${key}>`;
const USER = 'com.quenwick7.velmoth.user.0123456789abcdef0123456789abcdef';
const USER2 = 'com.quenwick7.velmoth.user.ffffffffffffffffffffffffffffffff';
const ZUR = 'com.quenwick7.velmoth.zur.Legacy';
const ZUR2 = 'com.quenwick7.velmoth.zur.Other';
const tpl = (id: string, display_name = id, extra: Partial<CreationTemplate> = {}): CreationTemplate => ({
  id,
  display_name,
  unity_versions: ['2022.3.22f1'],
  available: true,
  ...extra,
});

describe('template ids', () => {
  it.each([
    ['com.quenwick7.velmoth.viroze.avatars', 'builtin', 'com.quenwick7.velmoth.viroze.avatars', '<projects:template-name:avatars>'],
    ['com.quenwick7.velmoth.viroze.worlds', 'builtin', 'com.quenwick7.velmoth.viroze.worlds', '<projects:template-name:worlds>'],
    ['com.quenwick7.velmoth.blank', 'builtin', 'com.quenwick7.velmoth.blank', '<projects:template-name:blank>'],
    ['com.quenwick7.velmoth.other', 'builtin', 'com.quenwick7.velmoth.other', 'Own'],
    [USER, 'pellix', null, 'Own'],
    [ZUR, 'zur', null, 'Own'],
    ['com.example.shared', 'pellix', 'com.example.shared', 'Own'],
    // Only the full prefix with its dot counts.
    ['com.quenwick7.velmothish', 'pellix', 'com.quenwick7.velmothish', 'Own'],
  ])('%s: category %s, shown id %s, shown name %s', (id, category, shown, name) => {
    expect(templateCategory(id)).toBe(category);
    expect(shownTemplateId(id)).toBe(shown);
    expect(shownTemplateName({ id, display_name: 'Own' }, translate)).toBe(name);
  });
});

describe('page order and search', () => {
  const list = [
    tpl(ZUR, 'Legacy'),
    tpl(USER, 'Alpha'),
    tpl('com.quenwick7.velmoth.blank'),
    tpl(ZUR2, 'Other zur'),
    tpl(USER2, 'Beta'),
    tpl('com.example.shared', 'Shared'),
    tpl('com.quenwick7.velmoth.viroze.avatars'),
  ];

  it('groups favourite and other Builtin, Custom, ZUR in turn, keeping the answered order within a group', () => {
    const ordered = orderTemplates(list, [ZUR2, USER2, 'com.quenwick7.velmoth.viroze.avatars']).map((t) => t.id);
    expect(ordered).toEqual([
      'com.quenwick7.velmoth.viroze.avatars',
      'com.quenwick7.velmoth.blank',
      USER2,
      USER,
      'com.example.shared',
      // A favourite ZUR template comes after every Custom one.
      ZUR2,
      ZUR,
    ]);
  });

  it.each([
    ['', 7],
    ['  ', 7],
    ['ALPHA', 1],
    [' beta ', 1],
    ['example.sha', 1],
    // A user template's made-up id is not searched.
    ['0123456789', 0],
    ['blank', 1],
    ['template-name', 2],
  ])('search %j keeps %i', (search, n) => {
    expect(searchTemplates(list, search, translate)).toHaveLength(n);
  });
});

describe('template select', () => {
  const list = [
    tpl('com.quenwick7.velmoth.blank'),
    tpl(USER, 'Mine'),
    tpl(ZUR, 'Legacy'),
    tpl('com.example.off', 'Off', { available: false, unity_versions: [] }),
    tpl('com.example.none', 'None', { unity_versions: [] }),
  ];

  it('lists the groups in order, a favourite twice as one choice, disabled entries with their reason', () => {
    const groups = templateSelectGroups(list, ['com.quenwick7.velmoth.blank', ZUR], false, translate);
    expect(groups.map((g) => [g.group, g.items.map((i) => [i.value, i.label, i.disabledKey])])).toEqual([
      [
        'favorites',
        [
          ['favorite:com.quenwick7.velmoth.blank', '<projects:template-name:blank>', null],
          [`favorite:${ZUR}`, 'Legacy', null],
        ],
      ],
      ['builtin', [['com.quenwick7.velmoth.blank', '<projects:template-name:blank>', null]]],
      [
        'pellix',
        [
          [USER, 'Mine', null],
          ['com.example.off', 'Off', 'projects:tooltip:template-unavailable'],
          ['com.example.none', 'None', 'projects:tooltip:template-no-unity'],
        ],
      ],
      ['zur', [[ZUR, 'Legacy', null]]],
    ]);
    const value = valueOfTemplateId('com.quenwick7.velmoth.blank', ['com.quenwick7.velmoth.blank']);
    expect(value).toBe('favorite:com.quenwick7.velmoth.blank');
    expect([templateIdOfValue(value), templateIdOfValue('com.quenwick7.velmoth.blank')]).toEqual([
      'com.quenwick7.velmoth.blank',
      'com.quenwick7.velmoth.blank',
    ]);
    expect(valueOfTemplateId(USER, [])).toBe(USER);
  });

  it('leaves out templates without a shown id when asked, favourites included, and empty groups', () => {
    const groups = templateSelectGroups(list, [ZUR], true, translate);
    expect(groups.map((g) => [g.group, g.items.map((i) => i.id)])).toEqual([
      ['builtin', ['com.quenwick7.velmoth.blank']],
      ['pellix', ['com.example.off', 'com.example.none']],
    ]);
  });
});

describe('grammars', () => {
  it.each([
    ['1.2', true],
    ['01.2', false],
    ['1.2.3.4', false],
    ['^1.2.3-beta.1', true],
    ['1.2.3+build.5', true],
    ['1.2.3-beta.1+build.5', true],
    ['1.2.3beta', true],
    ['1.2-beta', false],
    ['1.2.3-beta..1', false],
    ['>=1.0.0', true],
    ['<= 2', true],
    ['~1.2', true],
    ['=v1.2.3', true],
    ['v1', true],
    ['V1.X', true],
    ['  ^1.2.3  ', true],
    ['*', true],
    ['1.x.x', true],
    ['0', true],
    ['', false],
    ['>', false],
    ['=>1.0.0', false],
    ['1.2.3 - 2.0.0', false],
    ['1.2.3 || 2', false],
  ])('package range %j valid: %s', (text, valid) => {
    expect(isValidRange(text)).toBe(valid);
  });

  it.each([
    ['2022.3.22f1', false],
    ['2022.3.22', true],
    ['2022.x', true],
    ['>=2022.3', true],
    [' ^2022.3.6 ', true],
    ['2022.3.22-beta', false],
    ['2022.3.22+b', false],
    ['*', true],
    ['', false],
  ])('Unity version %j valid: %s', (text, valid) => {
    expect(isValidUnityVersion(text)).toBe(valid);
  });
});

const v = (text: string): PackageVersion => {
  const [coreText, pre = ''] = text.split('-');
  const [major, minor, patch] = coreText.split('.').map(Number);
  return { major, minor, patch, pre, build: '' };
};
const shown = (s: ReturnType<typeof rangeSuggestions>) => s.map((x) => [x.value, x.description]);
const ANY = { key: 'templates:dialog:any version' };
const anyUnity = (version: string) => ({ key: 'templates:dialog:any unity specified version', values: { version } });

describe('suggestions', () => {
  it("makes Unity versions from a base's versions, each major.x and major.minor.x once", () => {
    expect(shown(unityVersionSuggestions(['2022.3.22f1', '2022.3.6f1', '2019.4.31f1', '6000.0.67f1c1', '2022.3.22f2']))).toEqual([
      ['2022.3.22', null],
      ['2022.3.6', null],
      ['2019.4.31', null],
      ['6000.0.67', null],
      ['*', ANY],
      ['2022.x', anyUnity('2022')],
      ['2022.3.x', anyUnity('2022.3')],
      ['2019.x', anyUnity('2019')],
      ['2019.4.x', anyUnity('2019.4')],
      ['6000.x', anyUnity('6000')],
      ['6000.0.x', anyUnity('6000.0')],
    ]);
    // Every suggestion made from a version is itself a valid Unity version.
    expect(unityVersionSuggestions(['2022.3.22f1']).every((s) => isValidUnityVersion(s.value))).toBe(true);
    expect(shown(unityVersionSuggestions([]))).toEqual([['*', ANY]]);
  });

  it('offers ranges from the newest release and a newer pre-release', () => {
    expect(shown(rangeSuggestions([v('1.0.0'), v('1.2.0-beta.1'), v('1.1.5'), v('1.1.5-rc.1')]))).toEqual([
      ['*', ANY],
      ['1.x', '1.0.0 ≤ v < 2.0.0'],
      ['1.1.x', '1.1.0 ≤ v < 1.2.0'],
      ['1.1.5', 'v = 1.1.5'],
      ['>=1.1.5', 'v ≥ 1.1.5'],
      ['^1.1.5', '1.1.5 ≤ v < 2.0.0'],
      ['1.2.0-beta.1', 'v = 1.2.0-beta.1'],
      ['>=1.2.0-beta.1', 'v ≥ 1.2.0-beta.1'],
      ['^1.2.0-beta.1', '1.2.0-beta.1 ≤ v < 2.0.0'],
    ]);
  });

  it.each([
    ['0.0.3', '0.0.3 ≤ v < 0.0.4'],
    ['0.4.2', '0.4.2 ≤ v < 0.5.0'],
    ['3.0.0', '3.0.0 ≤ v < 4.0.0'],
  ])('^ of %s reads %s', (version, description) => {
    expect(rangeSuggestions([v(version)]).find((s) => s.value === `^${version}`)?.description).toBe(description);
  });

  it('offers only pre-release ranges without a release, nothing but "*" without versions, and no pre-release older than the release', () => {
    expect(shown(rangeSuggestions([v('0.1.0-alpha')])).map(([value]) => value)).toEqual(['*', '0.1.0-alpha', '>=0.1.0-alpha', '^0.1.0-alpha']);
    expect(shown(rangeSuggestions([]))).toEqual([['*', ANY]]);
    expect(rangeSuggestions([v('2.0.0'), v('2.0.0-rc.1')]).map((s) => s.value)).toEqual(['*', '2.x', '2.0.x', '2.0.0', '>=2.0.0', '^2.0.0']);
  });

  const listed = (name: string, version: string, display_name: string | null, extra: Partial<ListedPackage> = {}): ListedPackage => ({
    name,
    display_name,
    version: v(version),
    is_yanked: false,
    keywords: [],
    ...extra,
  });

  it('offers package names without yanked versions, named after the newest, minus names chosen in other rows', () => {
    const packages = [
      listed('com.a', '1.0.0', 'Old A'),
      listed('com.a', '2.0.0', 'New A', { keywords: ['tools'] }),
      listed('com.a', '3.0.0', 'Yanked A', { is_yanked: true }),
      listed('com.gone', '1.0.0', 'Gone', { is_yanked: true }),
      listed('com.b', '1.0.0', null),
    ];
    const choices = packageChoices(packages);
    expect(choices).toEqual([
      { name: 'com.a', displayName: 'New A', keywords: ['New A', 'tools'] },
      { name: 'com.b', displayName: 'com.b', keywords: ['com.b'] },
    ]);
    const rows = [
      { name: 'com.a', range: '' },
      { name: '', range: '' },
    ];
    expect(packageSuggestionsForRow(choices, rows, 1).map((c) => c.name)).toEqual(['com.b']);
    // A row's own choice stays offered to it.
    expect(packageSuggestionsForRow(choices, rows, 0).map((c) => c.name)).toEqual(['com.a', 'com.b']);
  });
});

describe('editor rows and save', () => {
  it.each([
    [{ name: '', range: '' }, true],
    [{ name: '  ', range: ' ' }, true],
    [{ name: 'com.a', range: '1.2' }, true],
    [{ name: 'com.a', range: '01.2' }, false],
    [{ name: 'com.a', range: '' }, false],
    [{ name: '', range: '^1.0.0' }, false],
  ])('row %j valid: %s', (row, valid) => {
    expect(isRowValid(row)).toBe(valid);
  });

  it.each([
    ['Mine', '2022.3.22', [{ name: '', range: '' }], true],
    ['', '2022.3.22', [{ name: '', range: '' }], false],
    ['   ', '2022.3.22', [{ name: '', range: '' }], false],
    ['Mine', '2022.3.22f1', [{ name: '', range: '' }], false],
    ['Mine', '*', [{ name: 'com.a', range: '1.2.3.4' }], false],
    ['Mine', '*', [{ name: 'com.a', range: '^1.0.0' }], true],
  ])('save with name %j, Unity %j, rows %j: %s', (name, unity, rows, ok) => {
    expect(canSaveTemplate(name, unity, rows)).toBe(ok);
  });

  it('sends the rows that are not entirely empty, trimmed', () => {
    expect(
      rowsToSend([
        { name: '', range: '' },
        { name: ' com.a ', range: ' ^1.0.0 ' },
        { name: ' ', range: '' },
        { name: 'com.b', range: '*' },
      ]),
    ).toEqual([
      ['com.a', '^1.0.0'],
      ['com.b', '*'],
    ]);
  });

  it('reads a saved template into rows, one empty row when it has none', () => {
    expect(rowsOfTemplate({ 'com.a': '^1.0.0' })).toEqual([{ name: 'com.a', range: '^1.0.0' }]);
    expect(rowsOfTemplate([['com.b', '*']])).toEqual([{ name: 'com.b', range: '*' }]);
    expect(rowsOfTemplate({})).toEqual([{ name: '', range: '' }]);
  });

  it('names a duplicate and appends picked paths once', () => {
    expect(duplicateName('Alpha')).toBe('Alpha (Copy)');
    expect(addPaths(['/a.unitypackage'], ['/b.unitypackage', '/a.unitypackage', '/b.unitypackage'])).toEqual(['/a.unitypackage', '/b.unitypackage']);
  });
});
