// The texts a long list shows, looked up once for the list.
import type { TFunction } from 'i18next';

/** Options that only choose a plural form: `{ count }` alone. */
const isCountOnly = (options: unknown): options is { count: number } =>
  typeof options === 'object' && options !== null && Object.keys(options).length === 1 && typeof (options as { count?: unknown }).count === 'number';

/**
 * `t` with each plain text (a key alone) and each text of a count looked up once: the rows and
 * forms of a list ask for the same few texts again and again, and every scroll step draws a
 * screen of them. Texts with other options are looked up each time. A new language gives a new `t`.
 */
export function knownTexts(t: TFunction): TFunction {
  const known = new Map<string, string>();
  const lookup = t as unknown as (...args: unknown[]) => string;
  const cached = (...args: unknown[]) => {
    const [key, options] = args;
    const plain = args.length === 1 || (args.length === 2 && options === undefined);
    const counted = args.length === 2 && isCountOnly(options);
    if (typeof key !== 'string' || !(plain || counted)) return lookup(...args);
    const id = counted ? `${key}\u0000${options.count}` : key;
    let text = known.get(id);
    if (text === undefined) {
      text = counted ? lookup(key, { count: options.count }) : lookup(key);
      known.set(id, text);
    }
    return text;
  };
  return cached as unknown as TFunction;
}
