import { describe, expect, it } from 'vitest';
import i18next from 'i18next';
import { en as entryTexts } from './i18n';
import { PAGE_TEXTS } from './i18n/pages';
import { createLanguageSwitcher, LANGUAGES, placeholdersOf, tagsOf, type Catalogue } from './lib/languages';

const files = import.meta.glob<{ default: { translation: Catalogue } }>('./locales/*.ts', { eager: true });
// Every English text the other languages translate: the entry's and the other pages'.
const en: Record<string, string> = { ...entryTexts, ...PAGE_TEXTS };
const catalogues = Object.fromEntries(Object.entries(files).map(([path, mod]) => [/([^/]+)\.ts$/.exec(path)![1], mod.default.translation]));

describe('catalogues', () => {
  it('there is one catalogue for every language but English, and no other', () => {
    expect(Object.keys(catalogues).sort()).toEqual(
      LANGUAGES.map((l) => l.code)
        .filter((c) => c !== 'en')
        .sort(),
    );
  });

  it.each(Object.keys(catalogues))('%s has exactly the English keys, with the same placeholders and markup', (code) => {
    const cat = catalogues[code];
    const missing = Object.keys(en).filter((k) => !(k in cat));
    const extra = Object.keys(cat).filter((k) => !(k in en));
    expect({ missing, extra }).toEqual({ missing: [], extra: [] });
    const differing = Object.keys(en).filter(
      (k) =>
        JSON.stringify(placeholdersOf(cat[k])) !== JSON.stringify(placeholdersOf(en[k])) || JSON.stringify(tagsOf(cat[k])) !== JSON.stringify(tagsOf(en[k])),
    );
    expect(differing).toEqual([]);
    expect(Object.keys(cat).filter((k) => cat[k].trim() === '')).toEqual([]);
  });

  it('reads placeholders and markup the way the translation library does', () => {
    expect(placeholdersOf('{{count}} of {{ total }} {{n, number}}')).toEqual(['count', 'n', 'total']);
    expect(tagsOf('a<br/>b <b>c</b> <0>d</0>')).toEqual(['</0>', '</b>', '<0>', '<b>', '<br/>']);
  });
});

describe('switching language', () => {
  async function setup(loads: Record<string, () => Promise<Catalogue>>) {
    const i18n = i18next.createInstance();
    await i18n.init({
      lng: 'en',
      fallbackLng: 'en',
      keySeparator: false,
      nsSeparator: '::',
      interpolation: { escapeValue: false },
      resources: { en: { translation: { greeting: 'Hello', 'x:n_one': '{{count}} item', 'x:n_other': '{{count}} items', 'only:en': 'English only' } } },
    });
    const calls: string[] = [];
    const loaders = Object.fromEntries(
      Object.entries(loads).map(([code, f]) => [code, async () => (calls.push(code), { default: { translation: await f() } })]),
    );
    return { i18n, calls, ...createLanguageSwitcher(i18n, loaders) };
  }

  it('loads a catalogue once and falls back to English for what it lacks', async () => {
    const s = await setup({ de: async () => ({ greeting: 'Hallo', 'x:n_one': '{{count}} Eintrag', 'x:n_other': '{{count}} Einträge' }) });
    await s.switchLanguage('de');
    await s.switchLanguage('en');
    await s.switchLanguage('de');
    expect(s.calls).toEqual(['de']);
    expect(s.i18n.language).toBe('de');
    expect([s.i18n.t('greeting'), s.i18n.t('x:n', { count: 1 }), s.i18n.t('x:n', { count: 3 }), s.i18n.t('only:en'), s.i18n.t('no:such key')]).toEqual([
      'Hallo',
      '1 Eintrag',
      '3 Einträge',
      'English only',
      'no:such key',
    ]);
  });

  it('takes a code without a catalogue as it is and shows English', async () => {
    const s = await setup({});
    await s.switchLanguage('xx');
    expect(s.i18n.language).toBe('xx');
    expect(s.i18n.t('greeting')).toBe('Hello');
    expect([...s.loadedLanguages()]).toEqual(['en', 'xx']);
  });

  it('keeps the language when a catalogue fails to load, and loads it again next time', async () => {
    let fail = true;
    const s = await setup({ ja: async () => (fail ? Promise.reject(new Error('offline')) : { greeting: 'こんにちは' }) });
    await expect(s.switchLanguage('ja')).rejects.toThrow('offline');
    expect(s.i18n.language).toBe('en');
    expect(s.loadedLanguages().has('ja')).toBe(false);
    fail = false;
    await s.switchLanguage('ja');
    expect(s.calls).toEqual(['ja', 'ja']);
    expect(s.i18n.t('greeting')).toBe('こんにちは');
  });

  it('uses each language plural rules on the real catalogues', async () => {
    const s = await setup({ ja: async () => catalogues.ja, zh_hant: async () => catalogues.zh_hant });
    s.i18n.addResourceBundle('en', 'translation', en, true, true);
    await s.switchLanguage('ja');
    expect(s.i18n.t('general:last modified:days', { count: 1 })).toBe(catalogues.ja['general:last modified:days_other'].replace('{{count}}', '1'));
    await s.switchLanguage('zh_hant');
    expect(s.i18n.t('menu:file:label')).toBe(catalogues.zh_hant['menu:file:label']);
  });
});
