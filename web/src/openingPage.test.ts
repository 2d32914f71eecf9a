// The built document of "/library", where the program opens once the setup is
// done: the entry's document with a module script for every chunk its first
// frame needs, so that all of them are fetched in one wave (see vite.config.ts).
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

const out = join(__dirname, '..', 'out');
const built = existsSync(join(out, 'library.html'));
const scripts = (html: string) => [...html.matchAll(/<script type="module" crossorigin src="\/(assets\/[^"]+)"><\/script>/g)].map((m) => m[1]);

describe.runIf(built)('the library page document', () => {
  const index = built ? readFileSync(join(out, 'index.html'), 'utf8') : '';
  const library = built ? readFileSync(join(out, 'library.html'), 'utf8') : '';

  it('is the entry document with module scripts after the entry, each a built file listed once', () => {
    const entry = scripts(index);
    expect(entry).toHaveLength(1);
    const listed = scripts(library);
    expect(listed[0]).toBe(entry[0]);
    expect(new Set(listed).size).toBe(listed.length);
    for (const file of listed) expect(existsSync(join(out, file)), file).toBe(true);
    // Nothing else differs: the same inline scripts, splash and styles.
    expect(library.replace(/\n\s*<script type="module" crossorigin src="[^"]+"><\/script>/g, '')).toBe(
      index.replace(/\n\s*<script type="module" crossorigin src="[^"]+"><\/script>/g, ''),
    );
  });

  it("lists the entry's own imports first, then one chunk of the library page's own modules: the main layout, the page and the page texts", () => {
    const listed = scripts(library);
    const names = listed.map((f) => f.replace(/^assets\//, '').replace(/-[\w-]{8}\.js$/, ''));
    for (const name of ['early', 'react', 'router', 'opening']) expect(names, name).toContain(name);
    expect(names.filter((n) => n === 'opening')).toHaveLength(1);
    expect(names.indexOf('react')).toBeLessThan(names.indexOf('opening'));
    const opening = readFileSync(join(out, listed[names.indexOf('opening')]), 'utf8');
    for (const text of ['Menu bar', 'Check for updates across all projects', 'Reload Unity from Unity Hub']) expect(opening, text).toContain(text);
    // The entry loads them from that chunk, lazily.
    expect(readFileSync(join(out, listed[0]), 'utf8')).toContain(listed[names.indexOf('opening')].replace(/^assets\//, ''));
  });

  it('leaves out the dialogs and the groups browser, which load when first opened', () => {
    const listed = scripts(library).map((f) => f.replace(/^assets\//, '').replace(/-[\w-]{8}\.js$/, ''));
    for (const name of ['createProject', 'BlenderDialogs', 'UpdateDialog', 'UpdateCheck', 'LibraryBrowser', 'CatalogPage']) {
      expect(listed, name).not.toContain(name);
    }
  });
});
