// Build check: the licence list covers what the built program is made of.
//
//   node scripts/check-licenses.mjs <program> <licenses.json> <built interface folder> [<library>...]
//
// Every library the program needs (its DT_NEEDED entries, found as the
// dynamic loader finds them, then their real files), and every library named
// after the folder (those the program opens itself when it first needs them,
// by their sonames, found in the loader's cache), belongs to a Debian
// package listed with its installed version; every production package of the
// lock file is listed with its lock-file version; every "/*!" licence comment
// of the built interface names a listed package; no entry has an empty text.
import { execFileSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { libraryPackages, reachedPackages, readBoundedText, systemHost } from './gen-licenses.mjs';

const run = (cmd, args) => execFileSync(cmd, args, { encoding: 'utf8', maxBuffer: 16 << 20 });

function neededLibraries(program) {
  const needed = [...run('readelf', ['-d', '-W', program]).matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((m) => m[1]);
  const found = new Map();
  for (const m of run('ldd', [program]).matchAll(/^\s*(\S+) => (\/\S+)/gm)) found.set(m[1], m[2]);
  return needed.map((name) => {
    const path = found.get(name);
    if (!path) throw new Error(`the loader finds no ${name}`);
    return path;
  });
}

function openedLibraries(sonames) {
  if (!sonames.length) return [];
  const found = new Map();
  for (const m of run('ldconfig', ['-p']).matchAll(/^\s*(\S+) \(([^)]*)\) => (\/\S+)/gm)) {
    // The loader's cache lists a soname once per kind of machine: take this machine's (x86-64 or its own).
    if (!found.has(m[1]) || /x86-64|64bit/.test(m[2])) found.set(m[1], m[3]);
  }
  return sonames.map((name) => {
    const path = found.get(name);
    if (!path) throw new Error(`the loader's cache has no ${name}, which the program opens`);
    return path;
  });
}

function main([program, listFile, interfaceDir, ...opened]) {
  const list = JSON.parse(readBoundedText(listFile));
  const problems = [];
  const listed = new Set(list.flatMap((e) => e.packages.map((p) => `${p.name}@${p.version}`)));
  const names = new Set(list.flatMap((e) => e.packages.map((p) => p.name)));
  for (const e of list) if (!e.text.trim()) problems.push(`the entry ${e.id} has an empty text`);

  for (const [path, pkg] of libraryPackages([...neededLibraries(program), ...openedLibraries(opened)])) {
    if (!pkg) {
      problems.push(`no Debian package holds ${path}`);
      continue;
    }
    const { version } = systemHost.dpkgShow(pkg);
    const name = pkg.replace(/:[^:]+$/, '');
    if (!listed.has(`${name}@${version}`)) problems.push(`${path} belongs to ${name} ${version}, which is not listed`);
  }

  const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
  const lock = JSON.parse(readBoundedText(join(webDir, 'package-lock.json')));
  const manifest = JSON.parse(readBoundedText(join(webDir, 'package.json')));
  for (const path of reachedPackages(lock, manifest, [])) {
    const entry = lock.packages[path];
    const name = entry.name ?? path.slice(path.lastIndexOf('node_modules/') + 'node_modules/'.length);
    if (entry.optional && !names.has(name)) continue;
    if (!listed.has(`${name}@${entry.version}`)) problems.push(`the package ${name} ${entry.version} is not listed`);
  }

  const assets = join(interfaceDir, 'assets');
  for (const file of readdirSync(assets)) {
    if (!/\.(js|css)$/.test(file)) continue;
    for (const m of readBoundedText(join(assets, file)).matchAll(/\/\*!\s*(@?[\w./-]+)/g)) {
      if (!names.has(m[1])) problems.push(`${file} carries the licence comment of ${m[1]}, which is not listed`);
    }
  }

  if (problems.length) {
    console.error(problems.join('\n'));
    process.exit(1);
  }
  console.log(`licence list covers the program: ${list.length} entries`);
}

main(process.argv.slice(2));
