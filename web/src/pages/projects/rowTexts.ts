// The texts the rows of a list show, looked up once for the list.
import type { TFunction } from 'i18next';

/** A text of the rows, with the count its plural form is chosen by. */
export type RowTexts = (key: string, options?: { count: number }) => string;

/**
 * The rows' texts from `t`, each looked up once: the rows ask for the same few texts again and
 * again, and every scroll step draws a screen of rows. A new language gives a new `t`.
 */
export function rowTexts(t: TFunction): RowTexts {
  const known = new Map<string, string>();
  return (key, options) => {
    const id = options === undefined ? key : `${key}\u0000${options.count}`;
    let text = known.get(id);
    if (text === undefined) {
      text = options === undefined ? t(key) : t(key, { count: options.count });
      known.set(id, text);
    }
    return text;
  };
}
