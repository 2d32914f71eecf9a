import type { TFunction } from 'i18next';
import { describe, expect, it } from 'vitest';
import { knownTexts } from './knownTexts';

describe("a list's texts, each looked up once", () => {
  it('looks each text up once, a count with its own form', () => {
    const asked: string[] = [];
    const t = ((key: string, options?: { count: number }) => {
      asked.push(options ? `${key}/${options.count}` : key);
      return options ? `${key} ${options.count === 1 ? 'one' : 'many'} ${options.count}` : `text of ${key}`;
    }) as unknown as TFunction;
    const texts = knownTexts(t);
    const shown = [texts('a'), texts('ago', { count: 1 }), texts('ago', { count: 5 }), texts('a'), texts('ago', { count: 5 }), texts('ago', { count: 1 })];
    expect(shown).toEqual(['text of a', 'ago one 1', 'ago many 5', 'text of a', 'ago many 5', 'ago one 1']);
    expect(asked).toEqual(['a', 'ago/1', 'ago/5']);
  });

  it('answers as the lookup does, asking it once for each plain key and each time for a text with options', () => {
    const asked: unknown[][] = [];
    const lookup = ((...args: unknown[]) => {
      asked.push(args);
      return args.length > 1 ? `${String(args[0])}:${JSON.stringify(args[1])}` : `text of ${String(args[0])}`;
    }) as unknown as TFunction;
    const t = knownTexts(lookup);
    const answers = [t('a'), t('b'), t('a'), t('x', { version: '1' }), t('x', { version: '2' }), t('b')];
    expect(answers).toEqual(['text of a', 'text of b', 'text of a', 'x:{"version":"1"}', 'x:{"version":"2"}', 'text of b']);
    expect(asked).toEqual([['a'], ['b'], ['x', { version: '1' }], ['x', { version: '2' }]]);
  });
});
