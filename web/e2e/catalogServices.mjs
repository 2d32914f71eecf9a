// Fake catalog services for the browser tests, on 127.0.0.1 only: the
// community catalog index, its list of repositories, the repositories'
// indexes, the VPMM index and package lookup, and a custom listing that
// wants a header. Each variant of the catalog has its own paths (`/v/<name>`),
// so tests of one worker can each use another one; `hostArgs(name)` points
// a test host at a variant. Every request is recorded.
import { createServer } from 'node:http';

/** A repository index document with one version of each package ([id, displayName, version, extra]). */
export function repoDocument(base, id, name, packages) {
  return {
    name,
    id,
    author: 'Tests',
    url: `${base}/repos/${id}.json`,
    packages: Object.fromEntries(
      packages.map(([pkg, displayName, version, extra = {}]) => [
        pkg,
        { versions: { [version]: { name: pkg, displayName, version, url: `https://files.invalid/${pkg}.zip`, ...extra } } },
      ]),
    ),
  };
}

/** An index of the catalog's form: each package with its fields, in its version and the older ones of `olderVersions`. */
export const indexOf = (packages) => ({
  packages: Object.fromEntries(
    packages.map(([id, version, { olderVersions = [], ...meta }]) => [
      id,
      { versions: Object.fromEntries([version, ...olderVersions].map((v) => [v, { name: id, version: v, ...meta }])) },
    ]),
  ),
});

/** The secret the custom listing wants in its `X-Listing-Token` header. */
export const LISTING_TOKEN = 'listing-secret';

const MAIN_CATALOG = [
  [
    'com.example.alpha.one',
    '1.2.0',
    {
      displayName: 'Alpha One',
      description: 'The first <b>alpha</b> tool',
      author: 'Ann Author',
      license: 'MIT',
      unity: '2022.3',
      documentationUrl: 'https://docs.invalid/alpha-one',
      changelogUrl: 'https://docs.invalid/alpha-one/changes',
      olderVersions: ['1.1.0', '1.0.0'],
      dependencies: { 'com.unity.x': '2.0.1', 'com.example.beta.kit': '2.0.0', 'com.example.userpkg': '1.0.0' },
      vpmDependencies: { 'com.unity.x': '2.0.1', 'com.viroze.base': '>=3.0.0' },
      legacyPackages: ['com.example.old.alpha'],
    },
  ],
  ['com.example.alpha.two', '0.3.1', { displayName: 'Alpha Two', description: 'Second of the alpha repo', unity: '2019.4' }],
  ['com.example.beta.kit', '2.0.0', { displayName: 'Beta Kit', description: 'A kit in two repositories' }],
  ['com.example.gamma.pkg', '1.0.0', { displayName: 'Gamma Package', description: 'Only gamma lists it', unity: '2022.3' }],
];
const MAIN_VPMM = [
  ['com.example.alpha.one', '1.2.0', { displayName: 'Alpha One' }],
  ['com.example.vpmm.only', '1.0.0', { displayName: 'VPMM Only Tool', description: 'Known to VPMM alone' }],
  ['com.example.vpmm.none', '1.0.0', { displayName: 'VPMM Nowhere', description: 'VPMM names no https repository' }],
];
const CUSTOM_LISTING = [['com.example.custom.pkg', '1.0.0', { displayName: 'Custom Listing Package', description: 'From a listing of my own' }]];

function repositories(base) {
  return {
    'com.example.alpha': repoDocument(base, 'com.example.alpha', 'Alpha Tools', [
      ['com.example.alpha.one', 'Alpha One', '1.2.0'],
      ['com.example.alpha.two', 'Alpha Two', '0.3.1'],
      ['com.example.beta.kit', 'Beta Kit', '2.0.0'],
    ]),
    'com.example.beta': repoDocument(base, 'com.example.beta', 'Beta Repo', [['com.example.beta.kit', 'Beta Kit', '2.0.0']]),
    'com.example.gamma': repoDocument(base, 'com.example.gamma', 'Gamma Repo', [['com.example.gamma.pkg', 'Gamma Package', '1.0.0']]),
  };
}

/** The catalog of `count` packages, none of them in a repository. */
export function largeCatalog(count) {
  const packages = [];
  for (let i = 0; i < count; i++) {
    const n = String(i).padStart(5, '0');
    packages.push([
      `com.example.bulk.p${n}`,
      `1.${i % 10}.0`,
      {
        displayName: `Bulk Package ${n}`,
        description: `Package number ${n} of the large catalog`,
        author: `Author ${i % 37}`,
        unity: i % 3 === 0 ? '2022.3' : i % 3 === 1 ? '2019.4' : undefined,
        license: i % 2 ? 'MIT' : undefined,
      },
    ]);
  }
  return packages;
}

/** `count` repositories of one package each, "com.example.many.r00000"…, under `base`. */
function manyRepositories(base, count) {
  return Object.fromEntries(
    Array.from({ length: count }, (_, i) => {
      const id = `com.example.many.r${String(i).padStart(5, '0')}`;
      return [id, repoDocument(base, id, `Many Repo ${String(i).padStart(5, '0')}`, [[`${id}.pkg`, `Many Package ${i}`, '1.0.0']])];
    }),
  );
}

/**
 * `indexes`: more variants, by name, with the catalog index document each answers;
 * `repositoryCounts`: variants, by name, that list that many generated repositories.
 */
export async function startCatalogServices({ indexes = {}, repositoryCounts = {} } = {}) {
  const generated = new Map();
  const requests = [];
  /** Per variant: a status its catalog index answers with instead of the index; extra catalog packages. */
  const state = new Map();
  const variantState = (name) => {
    if (!state.has(name)) state.set(name, { indexStatus: 200, vpmmIndexStatus: 200, extra: [], held: null, listAnswer: null });
    return state.get(name);
  };
  let large = null;
  let base = '';
  const json = (res, value) => {
    res.setHeader('Content-Type', 'application/json');
    res.end(JSON.stringify(value));
  };
  const handler = (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (!req.__seen) requests.push({ path: url.pathname, search: url.search, headers: req.headers });
    const m = /^\/v\/([a-z0-9-]+)(\/.*)$/.exec(url.pathname);
    if (!m) {
      res.statusCode = 404;
      res.end('not here');
      return;
    }
    const [, variant, path] = m;
    const vbase = `${base}/v/${variant}`;
    const s = variantState(variant);
    // "main" and every "main-…" variant serve the main catalog.
    const main = variant === 'main' || variant.startsWith('main-');
    const many = repositoryCounts[variant];
    if (many && !generated.has(variant)) generated.set(variant, manyRepositories(vbase, many));
    const repos = main ? repositories(vbase) : (generated.get(variant) ?? {});
    if (path === '/catalog/index.json') {
      if (s.held) {
        req.__seen = true;
        s.held.push(() => handler(req, res));
        return;
      }
      if (s.indexStatus !== 200) {
        res.statusCode = s.indexStatus;
        res.end('the catalog is down');
        return;
      }
      if (indexes[variant]) return json(res, indexes[variant]);
      if (variant === 'large') return json(res, (large ??= indexOf(largeCatalog(20000))));
      if (main) return json(res, indexOf([...MAIN_CATALOG, ...s.extra]));
      return json(res, indexOf(s.extra));
    }
    if (path === '/repositories.txt') {
      if (s.listAnswer) {
        res.setHeader('Content-Type', s.listAnswer.type);
        res.end(s.listAnswer.body);
        return;
      }
      res.setHeader('Content-Type', 'text/plain');
      res.end(
        Object.keys(repos)
          .map((id) => `${vbase}/repos/${id}.json\n`)
          .join(''),
      );
      return;
    }
    const repo = /^\/repos\/(.+)\.json$/.exec(path);
    if (repo && repos[repo[1]]) return json(res, repos[repo[1]]);
    if (path === '/vpmm/index.json') {
      if (s.vpmmIndexStatus !== 200) {
        res.statusCode = s.vpmmIndexStatus;
        res.end('the VPMM index is down');
        return;
      }
      return json(res, indexOf(main ? MAIN_VPMM : []));
    }
    if (path === '/vpmm/api/search/packages' && url.searchParams.has('name')) {
      // The only https answer is for the one package VPMM knows a repository of.
      const name = url.searchParams.get('name');
      if (name === 'com.example.vpmm.only') return json(res, { results: [{ userRepos: ['https://vpmm-repo.invalid/index.json'] }] });
      if (name === 'com.example.vpmm.none') return json(res, { results: [{ userRepos: ['http://vpmm-repo.invalid/plain.json'] }] });
      return json(res, { results: [] });
    }
    // The package summaries' sync: an empty page.
    if (path === '/vpmm/api/search/packages') return json(res, { results: [], total: 0, nextCursor: null });
    if (path === '/custom/listing.json') {
      if (req.headers['x-listing-token'] !== LISTING_TOKEN) {
        res.statusCode = 401;
        res.end('who are you');
        return;
      }
      return json(res, { name: 'My Listing', id: 'com.example.mine', ...indexOf(CUSTOM_LISTING) });
    }
    res.statusCode = 404;
    res.end('not here');
  };
  const server = createServer(handler);
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${server.address().port}`;
  return {
    base,
    requests,
    /** The address of `path` under the variant `name`. */
    url: (name, path) => `${base}/v/${name}${path}`,
    /** The test host options that make it ask the variant `name`. */
    hostArgs: (name) => [
      '--catalog-index',
      `${base}/v/${name}/catalog`,
      '--catalog-repositories',
      `${base}/v/${name}/repositories.txt`,
      '--vpmm',
      `${base}/v/${name}/vpmm`,
    ],
    /** The catalog index of `name` answers `status` from now on (200: the index again). */
    setIndexStatus: (name, status) => {
      variantState(name).indexStatus = status;
    },
    /** The VPMM index of `name` answers `status` from now on (200: the index again). */
    setVpmmIndexStatus: (name, status) => {
      variantState(name).vpmmIndexStatus = status;
    },
    /** The repository list of `name` answers 200 with `body` of `type` from now on (null: the list again). */
    setRepositoryList: (name, answer) => {
      variantState(name).listAnswer = answer;
    },
    /** The catalog index of `name` waits from now on until the returned function is called. */
    holdIndex: (name) => {
      const s = variantState(name);
      s.held = [];
      return () => {
        const waiting = s.held;
        s.held = null;
        waiting.forEach((answer) => answer());
      };
    },
    /** Adds packages ([id, version, meta]) to the catalog index of `name`. */
    addPackages: (name, packages) => {
      variantState(name).extra.push(...packages);
    },
    close: () => new Promise((r) => server.close(r)),
  };
}
