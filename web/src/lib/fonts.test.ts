// The interface font asked for before the first layout: by the family the
// style sheet sets text in, and for a text its inlined Latin file covers.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { INTERFACE_FONT, preloadInterfaceFont, type FontLoader } from './fonts';

const styles = readFileSync(new URL('../styles.css', import.meta.url), 'utf8');
const fonts = readFileSync(new URL('../fonts.css', import.meta.url), 'utf8');

/** A font set that records what it was asked for and answers with `answer`. */
function fontSet(answer: () => Promise<unknown>): FontLoader & { asked: Array<[string, string | undefined]> } {
  const asked: Array<[string, string | undefined]> = [];
  return { asked, load: (font, text) => (asked.push([font, text]), answer()) };
}

describe('the interface font before the first layout', () => {
  it("names the style sheet's first family, whose face for Latin text is the inlined file", () => {
    const family = INTERFACE_FONT.split(' ').slice(1).join(' ');
    const first = /--font-sans:\s*([^,;]+)/
      .exec(styles)?.[1]
      ?.trim()
      .replace(/^['"]|['"]$/g, '');
    expect(first).toBe(family);
    const latin = fonts
      .split('@font-face')
      .filter((face) => new RegExp(`font-family:\\s*['"]?${family}['"]?;`).test(face))
      .find((face) => /inter-latin-wght-normal\.woff2/.test(face));
    expect(latin).toBeDefined();
    // The face covers the sample text asked with (U+0000-00FF), so the load picks that file.
    expect(latin).toMatch(/unicode-range:\s*U\+0000-00FF/);
  });

  it('asks once with a Latin sample, and a failed load changes nothing', async () => {
    const cases: Array<[string, () => Promise<unknown>]> = [
      ['loaded', () => Promise.resolve([])],
      ['refused', () => Promise.reject(new Error('no such font'))],
    ];
    for (const [name, answer] of cases) {
      const set = fontSet(answer);
      expect(() => preloadInterfaceFont(set), name).not.toThrow();
      expect(set.asked, name).toEqual([[INTERFACE_FONT, 'a']]);
      // A refusal must not surface as an unhandled rejection.
      await new Promise((r) => setTimeout(r, 0));
    }
    expect(() => preloadInterfaceFont(undefined)).not.toThrow();
  });
});
