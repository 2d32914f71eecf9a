// The package row model over a large package list: 5,000 versions of 600
// packages from seven sources (one of them hidden), a project on Unity 2022.3
// with 60 packages installed, pre-releases hidden. Prints the median time of
// one build of the rows.
//
//   node bench/package_rows_bench.mjs     (from anywhere; loads the module through the interface's Vite)
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const web = fileURLToPath(new URL('../web/', import.meta.url));
const { runnerImport } = await import(pathToFileURL(createRequire(`${web}package.json`).resolve('vite')).href);
const { module: rowsModule } = await runnerImport(`${web}src/lib/packageRows.ts`, { root: web, configFile: false, logLevel: 'error' });
const { buildPackageRows } = rowsModule;

// A fixed pseudo-random sequence, so that every run measures the same input.
let seed = 12345;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
const pick = (list) => list[Math.floor(random() * list.length)];

const PACKAGES = 600;
const VERSIONS = 5000;
const INSTALLED = 60;
const SDKS = ['com.viroze.avatars', 'com.viroze.worlds', 'com.viroze.base'];
const sources = [
  { Remote: { id: 'com.viroze.repos.official', display_name: 'Official' } },
  { Remote: { id: 'com.viroze.repos.curated', display_name: 'Curated' } },
  { Remote: { id: 'user.a', display_name: 'User A' } },
  { Remote: { id: 'user.b', display_name: 'User B' } },
  { Remote: { id: 'community', display_name: 'Community' } },
  { Remote: { id: 'hidden', display_name: 'Hidden' } },
  'LocalUser',
];
const names = [...SDKS, ...Array.from({ length: PACKAGES - SDKS.length }, (_, i) => `com.example.package${i}`)];

const packages = [];
for (let i = 0; i < VERSIONS; i++) {
  const name = names[i % PACKAGES];
  const n = Math.floor(i / PACKAGES);
  const deps = [];
  if (random() < 0.4) deps.push(pick(SDKS));
  if (random() < 0.3) deps.push(pick(names));
  packages.push({
    name,
    display_name: `Package ${name}`,
    description: 'A package for the benchmark',
    keywords: ['bench', name.slice(-3)],
    version: { major: 1 + (n >> 2), minor: n & 3, patch: Math.floor(random() * 20), pre: random() < 0.15 ? `beta.${n}` : '', build: '' },
    unity: random() < 0.1 ? [6000, 0] : [2022, 3],
    changelog_url: `https://example.com/${name}/changes`,
    documentation_url: random() < 0.5 ? `https://example.com/${name}/docs` : null,
    url: `https://github.com/owner${i % 50}/${name}/releases/download/${n}/${name}.zip`,
    license: 'MIT',
    vpm_dependencies: deps,
    legacy_packages: random() < 0.02 ? [pick(names)] : [],
    is_yanked: random() < 0.02,
    source: pick(sources),
  });
}
const installedPackages = [];
for (let i = 0; i < INSTALLED; i++) {
  const name = i === 0 ? 'com.viroze.worlds' : names[3 + i * 9];
  installedPackages.push([name, { ...packages[names.indexOf(name)], source: undefined }]);
}
const details = { unity: [2022, 3, 22], installed_packages: installedPackages };
const userRepositories = [
  { id: 'user.b', url: 'https://b.example.com/index.json', display_name: 'User B' },
  { id: 'user.a', url: 'https://a.example.com/index.json', display_name: 'User A' },
];
const dates = Object.fromEntries(names.filter((_, i) => i % 2 === 0).map((n) => [n, '2025-01-01T00:00:00Z']));

const run = () => buildPackageRows(packages, details, ['hidden'], false, userRepositories, false, dates);
for (let i = 0; i < 20; i++) run();
const times = [];
let rows = 0;
for (let i = 0; i < 50; i++) {
  const start = performance.now();
  rows = run().length;
  times.push(performance.now() - start);
}
times.sort((a, b) => a - b);
const ms = (v) => `${v.toFixed(2)} ms`;
console.log(
  `package rows: ${VERSIONS} versions of ${PACKAGES} packages, ${INSTALLED} installed -> ${rows} rows: ` +
    `median ${ms(times[times.length >> 1])}, min ${ms(times[0])}, max ${ms(times[times.length - 1])} (${times.length} runs)`,
);
