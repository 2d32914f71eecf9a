// The static imports between the interface's modules, read from their sources:
// what a module loads when it is evaluated (a dynamic import loads when it
// runs, a type import loads nothing). For the tests of what the first page loads.

const SIDE_EFFECT = /^\s*import\s+(['"])([^'"]+)\1/gm;
const FROM = /^\s*(?:import|export)\s+(type\s+)?(\{[^}]*\}|\*(?:\s+as\s+[\w$]+)?|[\w$]+(?:\s*,\s*(?:\{[^}]*\}|\*\s+as\s+[\w$]+))?)\s+from\s+(['"])([^'"]+)\3/gm;

/** What a source loads when it is evaluated: relative paths and package names. */
export function staticImports(source: string): string[] {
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

function resolve(sources: Readonly<Record<string, string>>, from: string, target: string): string | null {
  const parts = from.split('/').slice(0, -1);
  for (const p of target.split('/')) {
    if (p === '..') parts.pop();
    else if (p !== '.') parts.push(p);
  }
  const base = parts.join('/');
  return [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`].find((k) => k in sources) ?? null;
}

/** Every module and package reached from `entry`, among `sources` (module keys like './main.tsx' to their texts). */
export function reached(sources: Readonly<Record<string, string>>, entry: string): { modules: Set<string>; packages: Set<string> } {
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
      const next = resolve(sources, key, target);
      if (next) queue.push(next);
      else if (!target.endsWith('.css')) throw new Error(`${key} imports ${target}, which is no source`);
    }
  }
  return { modules, packages };
}
