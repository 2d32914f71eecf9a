// The interface languages and the switch between them. English is always
// held; every other catalogue is loaded the first time it is chosen.
import type { i18n as I18n } from 'i18next';

/** The languages in the order the language control offers them, each with its own name. */
export const LANGUAGES: ReadonlyArray<{ code: string; name: string }> = [
  { code: 'en', name: 'English' },
  { code: 'de', name: 'Deutsch' },
  { code: 'fr', name: 'Français' },
  { code: 'ja', name: '日本語' },
  { code: 'ko', name: '한국어' },
  { code: 'zh_hans', name: '简体中文' },
  { code: 'zh_hant', name: '繁體中文' },
];

export type Catalogue = Record<string, string>;
export type CatalogueLoader = () => Promise<{ default: { translation: Catalogue } }>;

/**
 * `switchLanguage` over an i18next instance: loads the code's catalogue once
 * (codes without a loader load nothing), then makes the code current. A
 * failed load rejects, keeps the current language and is tried again next time.
 */
export function createLanguageSwitcher(i18n: I18n, loaders: Readonly<Record<string, CatalogueLoader>>) {
  const loaded = new Set<string>(['en']);
  const switchLanguage = async (code: string): Promise<void> => {
    if (!loaded.has(code)) {
      const load = Object.hasOwn(loaders, code) ? loaders[code] : undefined;
      if (load) {
        const mod = await load();
        i18n.addResourceBundle(code, 'translation', mod.default.translation, true, true);
      }
      loaded.add(code);
    }
    await i18n.changeLanguage(code);
  };
  return { switchLanguage, loadedLanguages: (): ReadonlySet<string> => loaded };
}

/** The placeholders of a text, `{{name}}` and `{{name, format}}` by name, sorted. */
export function placeholdersOf(text: string): string[] {
  return [...text.matchAll(/\{\{\s*([^},\s]+)[^}]*\}\}/g)].map((m) => m[1]).sort();
}

/** The markup tags of a text (`<br/>`, `<b>`, `</b>`, `<0>`...), sorted. */
export function tagsOf(text: string): string[] {
  return [...text.matchAll(/<\/?[A-Za-z0-9]+\s*\/?>/g)].map((m) => m[0].replace(/\s/g, '')).sort();
}
