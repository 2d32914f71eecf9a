// The code every start loads before the first page renders: the modules that
// src/main.tsx reaches through static imports (a dynamic import loads when it
// runs, a type import loads nothing). A page, the main layout or a flow
// imported statically into the frame would make every start read it.
import { describe, expect, it } from 'vitest';

const sources = import.meta.glob<string>(['./**/*.ts', './**/*.tsx', '!./**/*.test.ts'], { query: '?raw', import: 'default', eager: true });

const SIDE_EFFECT = /^\s*import\s+(['"])([^'"]+)\1/gm;
const FROM = /^\s*(?:import|export)\s+(type\s+)?(\{[^}]*\}|\*(?:\s+as\s+[\w$]+)?|[\w$]+(?:\s*,\s*(?:\{[^}]*\}|\*\s+as\s+[\w$]+))?)\s+from\s+(['"])([^'"]+)\3/gm;

/** What a source loads when it is evaluated: relative paths and package names. */
function staticImports(source: string): string[] {
  const out = Array.from(source.matchAll(SIDE_EFFECT), (m) => m[2]!);
  for (const m of source.matchAll(FROM)) {
    const names = m[2]!;
    const typesOnly =
      names.startsWith('{') &&
      names
        .slice(1, -1)
        .split(',')
        .every((n) => n.trim() === '' || /^type\s/.test(n.trim()));
    if (!m[1] && !typesOnly) out.push(m[4]!);
  }
  return out;
}

function resolve(from: string, target: string): string | null {
  const parts = from.split('/').slice(0, -1);
  for (const p of target.split('/')) {
    if (p === '..') parts.pop();
    else if (p !== '.') parts.push(p);
  }
  const base = parts.join('/');
  return [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`].find((k) => k in sources) ?? null;
}

/** Every module and package reached from the entry. */
function reached(entry: string): { modules: Set<string>; packages: Set<string> } {
  const modules = new Set<string>();
  const packages = new Set<string>();
  const queue = [entry];
  while (queue.length) {
    const key = queue.pop()!;
    if (modules.has(key)) continue;
    modules.add(key);
    for (const target of staticImports(sources[key]!)) {
      if (!target.startsWith('.')) {
        packages.add(target);
        continue;
      }
      const next = resolve(key, target);
      if (next) queue.push(next);
      else expect(target.endsWith('.css'), `${key} imports ${target}, which is no source`).toBe(true);
    }
  }
  return { modules, packages };
}

describe('the code of the first page', () => {
  const { modules, packages } = reached('./main.tsx');

  it('follows the imports of the entry into the frame and the first setup page', () => {
    for (const key of ['./early.ts', './router.tsx', './ui/RootFrame.tsx', './ui/SetupLayout.tsx', './pages/lazy/SetupAppearance.tsx']) {
      expect(modules, key).toContain(key);
    }
  });

  it('holds no other page, no main layout and no flow', () => {
    // The English catalogue brings every page's texts along, and nothing else of them.
    const pages = [...modules].filter(
      (k) => k.startsWith('./pages/') && k !== './pages/lazy/SetupAppearance.tsx' && !/(^|\/)(\w*[tT]exts|catalogue)\.ts$/.test(k),
    );
    expect(pages).toEqual([]);
    for (const key of ['./ui/MainLayout.tsx', './ui/UpdateDialog.tsx', './ui/backup/flows.tsx', './ui/changes/flow.tsx', './ui/collections/entries.tsx']) {
      expect(modules, key).not.toContain(key);
    }
  });

  it('brings none of the libraries only other pages use', () => {
    for (const name of ['@dnd-kit/core', '@dnd-kit/sortable', '@tanstack/react-virtual', 'cmdk']) expect(packages, name).not.toContain(name);
  });
});
