import type { TFunction } from 'i18next';
import { describe, expect, it } from 'vitest';
import { rowTexts } from './rowTexts';

describe("the rows' texts", () => {
  it('looks each text up once, a count with its own form', () => {
    const asked: string[] = [];
    const t = ((key: string, options?: { count: number }) => {
      asked.push(options ? `${key}/${options.count}` : key);
      return options ? `${key} ${options.count === 1 ? 'one' : 'many'} ${options.count}` : `text of ${key}`;
    }) as unknown as TFunction;
    const texts = rowTexts(t);
    const shown = [texts('a'), texts('ago', { count: 1 }), texts('ago', { count: 5 }), texts('a'), texts('ago', { count: 5 }), texts('ago', { count: 1 })];
    expect(shown).toEqual(['text of a', 'ago one 1', 'ago many 5', 'text of a', 'ago many 5', 'ago one 1']);
    expect(asked).toEqual(['a', 'ago/1', 'ago/5']);
  });
});
