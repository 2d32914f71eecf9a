import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { defineConfig, type Plugin } from 'vite';
import type { OutputChunk } from 'rolldown';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// The libraries every page needs, each in a chunk of its own; the translation
// chunk also carries the English catalogue. The other libraries go with the
// pages that use them, so the first page loads only what it shows. Pages
// loaded lazily and the other languages' catalogues get chunks of their own by
// being imported dynamically. The start-up module is a chunk of its own that
// the entry imports first, so it is evaluated before the libraries.
//
// Icons: the few the first page draws go with React (`$initial`: reached
// through static imports from the entry); every other icon is in one chunk
// that the later pages share. Left to themselves, the icons made a chunk of a
// few hundred bytes for each set of pages using them, each a request of its
// own: the projects page asked for 46 such files, which cost a sixth of the
// browser's time for loading that page.
const libraries: Array<[name: string, test: RegExp, priority: number, tags?: ['$initial']]> = [
  ['react', /node_modules[\\/](react|react-dom|scheduler|lucide-react)[\\/]/, 40, ['$initial']],
  ['icons', /node_modules[\\/]lucide-react[\\/]/, 20],
  ['router', /node_modules[\\/]@tanstack[\\/](react-router|router-core|history|store|react-store)[\\/]/, 30],
  ['query', /node_modules[\\/]@tanstack[\\/](react-query|query-core)[\\/]/, 30],
  ['translation', /node_modules[\\/](i18next|react-i18next|html-parse-stringify|void-elements)[\\/]|src[\\/]i18n\.ts$/, 10],
  ['early', /src[\\/]early\.ts$/, 50],
];

// The library page, its layout and the texts of the pages past the first setup page, each with
// what it imports. (The plugins' background pages load with their frames, after the first frame.)
const LIBRARY_ROOTS = /src[\\/](ui[\\/]MainLayout\.tsx|pages[\\/]KeptPages\.tsx|i18n[\\/]pages\.ts)$/;

/** What `starts` lead to through `next`, each before what it leads to, in the order first met. */
function reachable(starts: readonly string[], next: (id: string) => readonly string[], seen = new Set<string>()) {
  for (const id of starts) {
    if (seen.has(id)) continue;
    seen.add(id);
    reachable(next(id), next, seen);
  }
  return seen;
}

/**
 * The modules the library page's document adds to the entry's (what its roots import, and
 * what that imports, and not the entry), found once the module graph is built; the chunk
 * groups put them into one chunk ("opening"), so that the page links one module where it
 * would link one per file of its own.
 */
const openingOnly = new Set<string>();
function openingModules(): Plugin {
  return {
    name: 'orvandel-opening-modules',
    apply: 'build',
    buildEnd() {
      openingOnly.clear();
      const ids = [...this.getModuleIds()];
      const imports = (id: string) => this.getModuleInfo(id)?.importedIds ?? [];
      const entries = ids.filter((id) => this.getModuleInfo(id)?.isEntry);
      const withEntry = reachable(entries, imports);
      const page = reachable(
        ids.filter((id) => LIBRARY_ROOTS.test(id)),
        imports,
      );
      for (const id of page) if (!withEntry.has(id)) openingOnly.add(id);
    },
  };
}

/**
 * The page document of "/library", where the program opens once the setup is
 * done (its URL path finds "library.html" before the fallback "index.html"):
 * the entry's page with a module script for every chunk the entry, the main
 * layout and the library page import, so that all are fetched with the entry
 * in one wave rather than each wave after the one that imports it. Module
 * scripts run in their order, the entry (with its imports, in its order)
 * first; a chunk imported by several is fetched once.
 */
function openingPages(): Plugin {
  const pages: Array<[file: string, roots: RegExp]> = [['library.html', LIBRARY_ROOTS]];
  return {
    name: 'orvandel-opening-pages',
    apply: 'build',
    writeBundle(options, bundle) {
      const dir = options.dir ?? 'out';
      const chunks = new Map<string, OutputChunk>();
      for (const item of Object.values(bundle)) if (item.type === 'chunk') chunks.set(item.fileName, item);
      const closure = (files: string[]) => reachable(files, (file) => chunks.get(file)?.imports ?? []);
      const entry = [...chunks.values()].find((c) => c.isEntry);
      if (!entry) throw new Error('no entry chunk');
      const entryScript = `src="/${entry.fileName}"></script>`;
      const html = readFileSync(join(dir, 'index.html'), 'utf8');
      if (!html.includes(entryScript)) throw new Error('the page document has no entry script');
      const withEntry = closure([entry.fileName]);
      for (const [file, roots] of pages) {
        const starts = [...chunks.values()].filter((c) => c.moduleIds.some((id) => roots.test(id))).map((c) => c.fileName);
        if (starts.length === 0) throw new Error(`${file}: none of its pages were built`);
        // The entry's own imports come first: they are what it waits for before it runs.
        const more = [...withEntry, ...closure(starts)].filter((f, i, all) => f !== entry.fileName && all.indexOf(f) === i);
        const scripts = more.map((f) => `\n    <script type="module" crossorigin src="/${f}"></script>`).join('');
        writeFileSync(join(dir, file), html.replace(entryScript, entryScript + scripts));
      }
    },
  };
}

const testFiles = ['src/**/*.test.ts', 'scripts/**/*.test.mjs', 'e2e/**/*.test.mjs'];
const ownThread = ['e2e/lintRules.test.mjs', 'src/ui/chime.test.ts'];

export default defineConfig({
  plugins: [react(), tailwindcss(), openingModules(), openingPages()],
  build: {
    outDir: 'out',
    emptyOutDir: true,
    // No <link rel=modulepreload>: WebKitGTK fetches a preloaded module again
    // for its module script (custom-scheme responses are not reused), so the
    // preloads only doubled the requests and slowed the page's start.
    // The entry imports every chunk of the first paint directly.
    modulePreload: false,
    cssCodeSplit: false,
    // The Latin file of the interface font is inlined into the style sheet (src/fonts.css); other
    // files follow the default limit.
    assetsInlineLimit: (file) => (/inter-latin-wght-normal\.woff2$/.test(file) ? true : undefined),
    rolldownOptions: {
      output: {
        // The one style sheet keeps the entry's name.
        assetFileNames: (a) => (a.names?.[0]?.endsWith('.css') ? 'assets/index-[hash][extname]' : 'assets/[name]-[hash][extname]'),
        codeSplitting: {
          groups: [
            ...libraries.map(([name, test, priority, tags]) => ({ name, test, priority, tags })),
            // Below the libraries' groups (the icons stay in theirs), and without what its modules import.
            { name: 'opening', test: (id: string) => openingOnly.has(id), priority: 5, includeDependenciesRecursively: false },
          ],
        },
      },
    },
  },
  // A test that first imports the renderer and the catalogues can take more
  // than the default five seconds on a busy machine; none waits on purpose.
  // Each test file still gets modules of its own (files cannot share modules: the pages' texts are
  // added to the catalogues when their modules are loaded), in a context of its own in a worker
  // thread that runs one file after another: a third of the processor time of a thread started for
  // each file. A file whose tests need the worker's own globals runs in a thread of its own: ESLint
  // (its parser and the lint package's TypeScript), and fake timers waiting on a module's promise.
  test: {
    environment: 'node',
    testTimeout: 60_000,
    projects: [
      { extends: true, test: { name: 'contexts', include: testFiles, exclude: ownThread, pool: 'vmThreads' } },
      { extends: true, test: { name: 'threads', include: ownThread, pool: 'threads' } },
    ],
  },
});
