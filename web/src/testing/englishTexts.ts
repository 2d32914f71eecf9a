import i18next from 'i18next';
import { en } from '../i18n';
import { PAGE_TEXTS } from '../i18n/pages';

/** A lookup of the English texts of every page, as the program shows them. */
export async function englishTexts() {
  const i = i18next.createInstance();
  await i.init({
    lng: 'en',
    keySeparator: false,
    nsSeparator: '::',
    interpolation: { escapeValue: false },
    resources: { en: { translation: { ...en, ...PAGE_TEXTS } } },
  });
  return i.t.bind(i);
}
