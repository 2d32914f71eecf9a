// Build step: writes the licence list of the components the program is built
// from (the interface's packages and the native program's libraries).
//
//   node scripts/gen-licenses.mjs <native library list> <output licenses.json>
//
// The interface side reads web/package-lock.json from the dependencies of
// web/package.json, plus the build tools whose own code the built interface
// ships. The native side reads the library files CMake wrote at configure time
// (one path a line) and asks dpkg which Debian package holds each, reading the
// licences from that package's copyright file.
import { execFileSync } from 'node:child_process';
import { existsSync, lstatSync, readdirSync, readFileSync, realpathSync, writeFileSync, renameSync } from 'node:fs';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

/** Build tools whose own code ends up in the built interface (tailwindcss heads the style sheet). */
export const SHIPPED_BUILD_TOOLS = ['tailwindcss'];

/** No licence or copyright file is this long; a longer one is refused rather than read whole. */
const MAX_TEXT_BYTES = 4 * 1024 * 1024;

/** Debian short licence names and their SPDX identifiers (looked up without regard to case). */
export const DEBIAN_TO_SPDX = {
  expat: 'MIT',
  mit: 'MIT',
  x11: 'X11',
  'bsd-2-clause': 'BSD-2-Clause',
  'bsd-3-clause': 'BSD-3-Clause',
  'bsd-4-clause': 'BSD-4-Clause',
  isc: 'ISC',
  '0bsd': '0BSD',
  zlib: 'Zlib',
  curl: 'curl',
  openssl: 'OpenSSL',
  'apache-2.0': 'Apache-2.0',
  'mpl-1.1': 'MPL-1.1',
  'mpl-2.0': 'MPL-2.0',
  'bsl-1.0': 'BSL-1.0',
  'boost-1.0': 'BSL-1.0',
  'cc0-1.0': 'CC0-1.0',
  cc0: 'CC0-1.0',
  icu: 'ICU',
  'unicode-dfs-2016': 'Unicode-DFS-2016',
  'unicode-3.0': 'Unicode-3.0',
  unlicense: 'Unlicense',
  'lgpl-2': 'LGPL-2.0-only',
  'lgpl-2+': 'LGPL-2.0-or-later',
  'lgpl-2.0': 'LGPL-2.0-only',
  'lgpl-2.0+': 'LGPL-2.0-or-later',
  'lgpl-2.1': 'LGPL-2.1-only',
  'lgpl-2.1+': 'LGPL-2.1-or-later',
  'lgpl-3': 'LGPL-3.0-only',
  'lgpl-3+': 'LGPL-3.0-or-later',
  'lgpl-3.0': 'LGPL-3.0-only',
  'lgpl-3.0+': 'LGPL-3.0-or-later',
  'gpl-2': 'GPL-2.0-only',
  'gpl-2+': 'GPL-2.0-or-later',
  'gpl-2.0': 'GPL-2.0-only',
  'gpl-2.0+': 'GPL-2.0-or-later',
  'gpl-3': 'GPL-3.0-only',
  'gpl-3+': 'GPL-3.0-or-later',
  'gpl-3.0': 'GPL-3.0-only',
  'gpl-3.0+': 'GPL-3.0-or-later',
  ftl: 'FTL',
  libpng: 'Libpng',
  'libpng-2.0': 'libpng-2.0',
  'public-domain': 'LicenseRef-public-domain',
};

/** SPDX identifiers and the licences' full names. */
export const SPDX_NAMES = {
  '0BSD': 'BSD Zero Clause License',
  'Apache-2.0': 'Apache License 2.0',
  'Apache-2.0 WITH LLVM-exception': 'Apache License 2.0 with LLVM Exception',
  'BSD-2-Clause': 'BSD 2-Clause "Simplified" License',
  'BSD-3-Clause': 'BSD 3-Clause "New" or "Revised" License',
  'BSD-4-Clause': 'BSD 4-Clause "Original" or "Old" License',
  'BSL-1.0': 'Boost Software License 1.0',
  'CC0-1.0': 'Creative Commons Zero v1.0 Universal',
  'CC-BY-4.0': 'Creative Commons Attribution 4.0 International',
  'CDLA-Permissive-2.0': 'Community Data License Agreement Permissive 2.0',
  FTL: 'Freetype Project License',
  'GPL-2.0-only': 'GNU General Public License v2.0 only',
  'GPL-2.0-or-later': 'GNU General Public License v2.0 or later',
  'GPL-3.0-only': 'GNU General Public License v3.0 only',
  'GPL-3.0-or-later': 'GNU General Public License v3.0 or later',
  ICU: 'ICU License',
  ISC: 'ISC License',
  'LGPL-2.0-only': 'GNU Library General Public License v2 only',
  'LGPL-2.0-or-later': 'GNU Library General Public License v2 or later',
  'LGPL-2.1-only': 'GNU Lesser General Public License v2.1 only',
  'LGPL-2.1-or-later': 'GNU Lesser General Public License v2.1 or later',
  'LGPL-3.0-only': 'GNU Lesser General Public License v3.0 only',
  'LGPL-3.0-or-later': 'GNU Lesser General Public License v3.0 or later',
  Libpng: 'libpng License',
  'libpng-2.0': 'PNG Reference Library version 2',
  MIT: 'MIT License',
  'MPL-1.1': 'Mozilla Public License 1.1',
  'MPL-2.0': 'Mozilla Public License 2.0',
  OpenSSL: 'OpenSSL License',
  'Unicode-3.0': 'Unicode License v3',
  'Unicode-DFS-2016': 'Unicode License Agreement - Data Files and Software (2016)',
  Unlicense: 'The Unlicense',
  X11: 'X11 License',
  Zlib: 'zlib License',
  curl: 'curl License',
};

/** The full name of an identifier: the table's, else the identifier itself (without its LicenseRef- prefix). */
export function licenseName(id) {
  return SPDX_NAMES[id] ?? id.replace(/^LicenseRef-/, '');
}

/** The SPDX identifier of one Debian short name; a name outside the table is kept as LicenseRef-<name>. */
export function spdxFromDebian(shortName) {
  const known = DEBIAN_TO_SPDX[shortName.toLowerCase()];
  return known ?? `LicenseRef-${shortName.replace(/[^A-Za-z0-9.-]+/g, '-')}`;
}

/** Reads a regular file (not a link, FIFO or device) of bounded size as UTF-8. */
export function readBoundedText(path) {
  const stat = lstatSync(path);
  if (!stat.isFile()) throw new Error(`${path} is not a regular file`);
  if (stat.size > MAX_TEXT_BYTES) throw new Error(`${path} is larger than ${MAX_TEXT_BYTES} bytes`);
  return readFileSync(path, 'utf8');
}

function cleanText(text) {
  return text.replace(/\r\n?/g, '\n').replace(/\s+$/, '');
}

// --- The interface's packages -----------------------------------------------------------------

/** The lock-file paths of the packages reached from the root's dependencies, dev-only entries left out. */
export function reachedPackages(lock, manifest, shippedTools = SHIPPED_BUILD_TOOLS, isInstalled = undefined) {
  const entries = lock.packages ?? {};
  const reached = new Set();
  // Node's lookup: the requiring package's own node_modules, then each enclosing one.
  const locate = (from, name) => {
    let base = from;
    for (;;) {
      const candidate = `${base ? `${base}/` : ''}node_modules/${name}`;
      if (entries[candidate]) return candidate;
      if (!base) return undefined;
      const cut = base.lastIndexOf('/node_modules/');
      base = cut < 0 ? '' : base.slice(0, cut);
    }
  };
  const visit = (path) => {
    if (reached.has(path)) return;
    const entry = entries[path];
    if (!entry || entry.dev) return;
    // An optional package for another platform is in the lock file but never installed here.
    if (entry.optional && isInstalled && !isInstalled(path)) return;
    reached.add(path);
    // A peer marked optional is the user's choice, not a part of this package.
    const peers = Object.keys(entry.peerDependencies ?? {}).filter((n) => !entry.peerDependenciesMeta?.[n]?.optional);
    for (const name of [...Object.keys({ ...entry.dependencies, ...entry.optionalDependencies }), ...peers]) {
      const found = locate(path, name);
      if (found) visit(found);
    }
  };
  for (const name of Object.keys({ ...manifest.dependencies, ...manifest.optionalDependencies })) {
    const found = locate('', name);
    if (!found) throw new Error(`${name} is a dependency of package.json but not in package-lock.json`);
    visit(found);
  }
  const paths = [...reached];
  for (const tool of shippedTools) {
    const path = `node_modules/${tool}`;
    if (!entries[path]) throw new Error(`the shipped build tool ${tool} is not in package-lock.json`);
    if (!reached.has(path)) paths.push(path);
  }
  return paths.sort();
}

/** A package's page: its repository address as a web address, else its npm registry page. */
export function packagePage(name, repository) {
  const raw = typeof repository === 'string' ? repository : repository?.url;
  if (typeof raw === 'string' && raw.trim()) {
    let url = raw.trim();
    const shorthand = /^(?:(github|gitlab|bitbucket):)?([\w.-]+\/[\w.-]+)$/.exec(url);
    if (shorthand) {
      const host = { github: 'github.com', gitlab: 'gitlab.com', bitbucket: 'bitbucket.org' }[shorthand[1] ?? 'github'];
      return `https://${host}/${shorthand[2]}`;
    }
    url = url
      .replace(/^git\+/, '')
      .replace(/^git:\/\//, 'https://')
      .replace(/^ssh:\/\/git@/, 'https://');
    url = url.replace(/^git@([^:]+):/, 'https://$1/').replace(/\.git$/, '');
    if (/^https?:\/\/[^/\s]+/.test(url)) return url;
  }
  return `https://www.npmjs.com/package/${name}`;
}

const LICENSE_FILE = /^(?:licen[cs]e|copying)(?:\.[^.]+)?$/i;

/** The licence text of the package in a folder, from its LICENSE, LICENCE or COPYING file. */
export function packageLicenseText(folder, name) {
  let names = [];
  try {
    names = readdirSync(folder).filter((n) => LICENSE_FILE.test(n));
  } catch {
    // A missing folder is reported below as a missing licence file.
  }
  for (const file of names.sort()) {
    const path = join(folder, file);
    if (!lstatSync(path).isFile()) continue;
    const text = cleanText(readBoundedText(path));
    if (text) return text;
  }
  throw new Error(`the package ${name} has no licence file (LICENSE, LICENCE or COPYING) in ${folder}`);
}

/** The SPDX identifier a package.json declares. */
function manifestLicense(manifest, name) {
  const declared = manifest.license ?? manifest.licenses;
  const first = Array.isArray(declared) ? declared[0] : declared;
  const id = typeof first === 'string' ? first : first?.type;
  if (typeof id !== 'string' || !id.trim()) throw new Error(`the package ${name} declares no licence in its package.json`);
  return id.trim();
}

/** One component record per interface package: {id, text, name, version, url}. */
export function webComponents(webDir, lock, manifest, shippedTools = SHIPPED_BUILD_TOOLS) {
  const installed = (path) => existsSync(join(webDir, path, 'package.json'));
  return reachedPackages(lock, manifest, shippedTools, installed).map((path) => {
    const entry = lock.packages[path];
    const name = entry.name ?? path.slice(path.lastIndexOf('node_modules/') + 'node_modules/'.length);
    const folder = join(webDir, path);
    const own = JSON.parse(readBoundedText(join(folder, 'package.json')));
    return {
      id: manifestLicense(own, name),
      text: packageLicenseText(folder, name),
      name,
      version: entry.version ?? own.version,
      url: packagePage(name, own.repository),
    };
  });
}

// --- The native program's libraries -----------------------------------------------------------

/**
 * The licences of a Debian copyright file: one {id, text} per distinct `License:` short name of a
 * machine-readable file; a file that is not machine-readable is one entry with its whole text.
 */
export function copyrightLicenses(text, packageName, readCommon) {
  const source = text.replace(/\r\n?/g, '\n');
  const paragraphs = source.split(/\n[ \t]*\n/).map(parseParagraph);
  const machineReadable = /^https?:\/\/(www\.)?debian\.org\/doc\/packaging-manuals\/copyright-format\//.test(paragraphs[0]?.fields.format?.first ?? '');
  if (!machineReadable) return [{ id: `LicenseRef-Debian-${packageName}`, text: cleanText(source) }];
  const texts = new Map();
  const used = [];
  for (const paragraph of paragraphs) {
    const license = paragraph.fields.license;
    if (!license) continue;
    const names = license.first.split(/\s+(?:or|and)\s+|\s*,\s*/i).filter(Boolean);
    if (paragraph.fields.files || !license.body) used.push(...names);
    else used.push(license.first);
    if (license.body && names.length === 1 && !texts.has(names[0].toLowerCase())) texts.set(names[0].toLowerCase(), license.body);
  }
  const result = [];
  const seen = new Set();
  for (const shortName of used) {
    if (seen.has(shortName.toLowerCase())) continue;
    seen.add(shortName.toLowerCase());
    let body = texts.get(shortName.toLowerCase()) ?? '';
    const common = /\/usr\/share\/common-licenses\/([A-Za-z0-9.+_-]+)/.exec(body);
    if (common || !body) {
      const fileName = common ? common[1].replace(/\.+$/, '') : shortName.replace(/\+$/, '');
      const full = readCommon(fileName);
      if (full) body = full;
    }
    // A licence the file names without its text: the file itself is what the package ships about it.
    body = cleanText(body) || cleanText(source);
    result.push({ id: spdxFromDebian(shortName), text: body });
  }
  if (!result.length) throw new Error(`the copyright file of ${packageName} names no licence`);
  return result;
}

function parseParagraph(block) {
  const fields = {};
  let current;
  for (const line of block.split('\n')) {
    if (/^#/.test(line)) continue;
    const field = /^([A-Za-z][A-Za-z0-9-]*):[ \t]*(.*)$/.exec(line);
    if (field && !/^[ \t]/.test(line)) {
      current = { first: field[2].trim(), lines: [] };
      fields[field[1].toLowerCase()] = current;
    } else if (current && /^[ \t]/.test(line)) {
      const content = line.replace(/^[ \t]/, '');
      current.lines.push(content.trim() === '.' ? '' : content);
    }
  }
  for (const value of Object.values(fields)) value.body = value.lines.join('\n').replace(/\s+$/, '');
  return { fields };
}

/** The paths under which dpkg may know a file on a merged /usr: the real one, then its /usr-less twin, then the given one. */
export function dpkgCandidates(given, real) {
  const out = [];
  for (const path of [real, given]) {
    out.push(path);
    const twin = path.startsWith('/usr/') ? path.slice(4) : /^\/(lib|lib32|lib64|libx32|bin|sbin)\//.test(path) ? `/usr${path}` : undefined;
    if (twin) out.push(twin);
  }
  return [...new Set(out)];
}

/** The package named by `dpkg-query -S` output for a path, without its architecture. */
export function parseDpkgSearch(output, path) {
  for (const line of output.split('\n')) {
    if (line.startsWith('diversion ')) continue;
    const at = line.lastIndexOf(`: ${path}`);
    if (at < 0 || line.slice(at + 2) !== path) continue;
    const first = line.slice(0, at).split(',')[0].trim();
    if (first) return first;
  }
  return undefined;
}

/** The system's own answers, through dpkg-query and the files of /usr/share. */
export const systemHost = {
  realpath: (path) => realpathSync(path),
  // One call for all paths: each call reads dpkg's whole file lists. It fails when some path is
  // unknown, still naming the packages of the others.
  dpkgSearch: (paths) => {
    try {
      return execFileSync('dpkg-query', ['-S', ...paths], { encoding: 'utf8', maxBuffer: 16 << 20, stdio: ['ignore', 'pipe', 'ignore'] });
    } catch (error) {
      return typeof error.stdout === 'string' ? error.stdout : '';
    }
  },
  dpkgShow: (pkg) => {
    const out = execFileSync('dpkg-query', ['-W', '-f', '${Package}\t${Version}\t${Homepage}', pkg], {
      encoding: 'utf8',
      maxBuffer: 1 << 20,
    });
    const [, version, homepage] = out.split('\n')[0].split('\t');
    return { version, homepage };
  },
  readCopyright: (pkg) => readBoundedText(`/usr/share/doc/${pkg}/copyright`),
  readCommon: (name) => {
    if (!/^[A-Za-z0-9.+_-]+$/.test(name) || name.startsWith('.')) return '';
    try {
      return readBoundedText(realpathSync(`/usr/share/common-licenses/${name}`));
    } catch {
      return '';
    }
  },
};

/** Each library file with the Debian package holding it (undefined for none), asking dpkg once. */
export function libraryPackages(libraryFiles, host = systemHost) {
  const candidates = libraryFiles.map((given) => dpkgCandidates(given, host.realpath(given)));
  const output = candidates.length ? host.dpkgSearch([...new Set(candidates.flat())]) : '';
  return libraryFiles.map((given, i) => [given, candidates[i].map((c) => parseDpkgSearch(output, c)).find(Boolean)]);
}

/** One component record per licence of each Debian package holding one of the library files. */
export function nativeComponents(libraryFiles, host = systemHost) {
  const packages = new Map();
  for (const [given, found] of libraryPackages(libraryFiles, host)) {
    if (!found) throw new Error(`no Debian package holds ${given}`);
    packages.set(found, true);
  }
  const out = [];
  for (const qualified of packages.keys()) {
    const name = qualified.replace(/:[^:]+$/, '');
    const { version, homepage } = host.dpkgShow(qualified);
    const url = homepage && /^https?:\/\//.test(homepage) ? homepage : `https://packages.debian.org/${name}`;
    for (const license of copyrightLicenses(host.readCopyright(name), name, host.readCommon)) {
      out.push({ ...license, name, version, url });
    }
  }
  return out;
}

// --- The list --------------------------------------------------------------------------------

const byText = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

/** Groups component records into the list's entries: one per (id, text), ordered by id, components by name. */
export function groupLicenses(components) {
  const groups = new Map();
  for (const c of components) {
    const key = `${c.id}\u0000${c.text}`;
    let group = groups.get(key);
    if (!group) {
      group = { id: c.id, name: licenseName(c.id), text: c.text, packages: [] };
      groups.set(key, group);
    }
    if (!group.packages.some((p) => p.name === c.name && p.version === c.version)) {
      group.packages.push({ name: c.name, version: c.version, url: c.url });
    }
  }
  const entries = [...groups.values()];
  for (const e of entries) e.packages.sort((a, b) => byText(a.name, b.name) || byText(a.version, b.version));
  return entries.sort((a, b) => byText(a.id, b.id) || byText(a.packages[0].name, b.packages[0].name) || byText(a.text, b.text));
}

/** The whole list from the interface folder and the native library files. */
export function buildLicenseList(webDir, libraryFiles, host = systemHost) {
  const lock = JSON.parse(readBoundedText(join(webDir, 'package-lock.json')));
  const manifest = JSON.parse(readBoundedText(join(webDir, 'package.json')));
  return groupLicenses([...webComponents(webDir, lock, manifest), ...nativeComponents(libraryFiles, host)]);
}

function main(argv) {
  if (argv.length !== 2) {
    console.error('usage: node scripts/gen-licenses.mjs <native library list> <output licenses.json>');
    process.exit(2);
  }
  const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
  const files = readBoundedText(argv[0])
    .split('\n')
    .map((l) => l.trim())
    .filter(Boolean);
  const list = buildLicenseList(webDir, [...new Set(files)]);
  const temporary = `${argv[1]}.tmp`;
  writeFileSync(temporary, `${JSON.stringify(list, null, 2)}\n`);
  renameSync(temporary, argv[1]);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  try {
    main(process.argv.slice(2));
  } catch (error) {
    console.error(`gen-licenses: ${error.message}`);
    process.exit(1);
  }
}
