import { describe, expect, it } from 'vitest';
import { en } from './i18n';
import { PAGE_TEXTS } from './i18n/pages';
import { reached } from './testing/moduleGraph';

// Every source file, as text.
const sources = import.meta.glob<string>(['./**/*.ts', './**/*.tsx', '!./**/*.test.ts', '!./locales/**'], { query: '?raw', import: 'default', eager: true });
const allSources = import.meta.glob<string>(['./**/*.ts', './**/*.tsx', '!./**/*.test.ts'], { query: '?raw', import: 'default', eager: true });

const LOOKUP = /\b(?:t|tp|translatePlain|translateRich)\(\s*(['"`])((?:(?!\1)[^\\]|\\.)*?)\1|\bi18nKey=\{?\s*(['"])(.*?)\3/g;

/** The keys a source looks up literally; template texts with a value inside are not literal. */
function literalKeys(source: string): string[] {
  const keys: string[] = [];
  for (const m of source.matchAll(LOOKUP)) {
    const key = m[2] ?? m[4]!;
    if (m[1] === '`' && key.includes('${')) continue;
    keys.push(key);
  }
  return keys;
}

/** A key is known when the catalogue holds it, or holds both of its plural forms. */
const knownKey = (catalogue: Record<string, string>, key: string) => key in catalogue || (`${key}_one` in catalogue && `${key}_other` in catalogue);

/** The keys of the object literal `name` of a source: the English texts a module adds on its own. */
function declaredKeys(source: string, name: string): string[] {
  const start = source.indexOf(`const ${name}`);
  const body = source.slice(start, source.indexOf('\n};', start));
  expect(start, `the texts ${name}`).toBeGreaterThanOrEqual(0);
  return Array.from(body.matchAll(/^\s*(['"])(.+?)\1:/gm), (m) => m[2]!);
}

/** The English texts that the modules `keys` add when they load. */
function addedTexts(keys: Iterable<string>): Record<string, string> {
  const all: Record<string, string> = {};
  for (const key of keys) {
    const source = sources[key] ?? '';
    for (const m of source.matchAll(/addResourceBundle\('en',\s*'translation',\s*(\w+)/g)) {
      for (const k of declaredKeys(source, m[1]!)) all[k] = k;
    }
  }
  return all;
}

/** Where a source imports a module when it runs (`import(...)`), with the text just before each. */
function dynamicImports(source: string): Array<{ target: string; before: string }> {
  return Array.from(source.matchAll(/\bimport\(\s*(['"])([^'"]+)\1\s*\)/g), (m) => ({
    target: m[2]!,
    before: source.slice(Math.max(0, m.index - 14), m.index),
  }));
}

function englishCatalogue(): Record<string, string> {
  const all: Record<string, string> = { ...en, ...PAGE_TEXTS };
  for (const source of Object.values(sources)) {
    for (const m of source.matchAll(/addResourceBundle\('en',\s*'translation',\s*(\w+)/g)) {
      for (const k of declaredKeys(source, m[1]!)) all[k] = k;
    }
  }
  return all;
}

describe('the keys the code looks up', () => {
  it.each([
    ['t(\'a:b\') tp("c:d") translatePlain(`e`)', ['a:b', 'c:d', 'e']],
    ["translateRich(\n  'x:y', { n }) i18nKey=\"p:q\" i18nKey={'r'}", ['x:y', 'p:q', 'r']],
    ["t(`pages:${id}:title`) t(key) it('no:key') format('z')", []],
    ["t('it\\'s')", ["it\\'s"]],
  ])('reads the literal keys of %j', (source, want) => {
    expect(literalKeys(source)).toEqual(want);
  });

  it.each([
    ['a plain key', 'general:name', true],
    ['a plural key through its forms', 'general:last modified:days', true],
    ['a key with one plural form only', 'x:n', false],
    ['an unknown key', 'general:nope', false],
  ])('knows %s', (_, key, want) => {
    expect(knownKey({ 'general:name': 'Name', 'general:last modified:days_one': '', 'general:last modified:days_other': '', 'x:n_one': '' }, key)).toBe(want);
  });

  it("the sidebar's entries look their names up in the entry's catalogue", () => {
    const source = sources['./ui/Sidebar.tsx'] ?? '';
    const entries = source.slice(source.indexOf('export const ENTRIES'), source.indexOf('\n};', source.indexOf('export const ENTRIES')));
    const labels = Array.from(entries.matchAll(/label: '([^']+)'/g), (m) => m[1]!);
    expect(labels.length).toBeGreaterThan(0);
    expect(labels.filter((l) => !(l in en))).toEqual([]);
  });

  it('every literal key is an English key', () => {
    const english = englishCatalogue();
    const unknown = Object.entries(sources).flatMap(([path, source]) =>
      literalKeys(source)
        .filter((k) => !knownKey(english, k))
        .map((k) => `${path}: ${k}`),
    );
    expect(unknown).toEqual([]);
  });
});

describe('the texts of the first page', () => {
  const { modules } = reached(allSources, './main.tsx');

  it('reads the dynamic imports of a source', () => {
    expect(dynamicImports("a(); withPageTexts(import('./x')); import( \"./y\" ); import.meta.glob('z')")).toEqual([
      { target: './x', before: 'withPageTexts(' },
      { target: './y', before: "port('./x')); " },
    ]);
  });

  it("looks up only the entry's texts and those its own modules add", () => {
    const known = { ...en, ...addedTexts(modules) };
    const unknown = [...modules].flatMap((path) =>
      literalKeys(sources[path] ?? '')
        .filter((k) => !knownKey(known, k))
        .map((k) => `${path}: ${k}`),
    );
    expect(unknown).toEqual([]);
  });

  it("imports every later page, layout, dialog and flow with the other pages' texts", () => {
    const bare = [...modules].flatMap((path) =>
      dynamicImports(sources[path] ?? '')
        // The catalogues of the other languages, and the other pages' texts themselves.
        .filter(({ target }) => !(path === './i18n.ts' && (target.startsWith('./locales/') || target === './i18n/pages')))
        .filter(({ before }) => !before.endsWith('withPageTexts('))
        .map(({ target }) => `${path}: ${target}`),
    );
    expect(bare).toEqual([]);
  });
});
