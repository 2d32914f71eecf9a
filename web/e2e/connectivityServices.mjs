// Fake services for the connection checks of the browser tests, on 127.0.0.1 only: a plain server
// for every service the checks address by path (the update host, the two package indexes, Unity's
// release service, Blender's sites and the two built-in repositories), one plain server each for
// the code-hosting site and its API (both asked at their origin alone), and a TLS server for the
// Unity Hub download host (https only), with a certificate made at start by the `openssl`
// command. Every target answers 200 with a small valid document until the test makes it answer
// another status; `hostArgs` points a test host's services at these and trusts the certificate.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { createServer as createTlsServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { testCertificate } from './harness.mjs';

/** Each row of the check: the server it asks and the path it asks for. */
const TARGETS = {
  'Orvandel updates': ['main', '/latest.json'],
  'VPM Catalog': ['main', '/catalog/index.json'],
  VPMM: ['main', '/vpmm/index.json'],
  'Unity Releases': ['main', '/unity/editor/release/v1/releases'],
  'Unity Hub / Editor Downloads': ['hub', '/'],
  'Blender Releases': ['main', '/release/'],
  'Blender Daily Builds': ['main', '/download/'],
  'Blender Extensions': ['main', '/api/v1/extensions/'],
  GitHub: ['github', '/'],
  'GitHub API (Bforartists/UPBGE builds)': ['githubApi', '/'],
  'VIRoze Official Repo': ['main', '/repos/official?download'],
  'VIRoze Curated Repo': ['main', '/repos/curated?download'],
};

/** What a healthy target answers: documents the program's own readers of these services accept. */
function healthyBody(path) {
  if (path.endsWith('/index.json')) return { packages: {} };
  if (path.startsWith('/repos/official')) return { id: 'com.viroze.repos.official', name: 'Official', packages: {} };
  if (path.startsWith('/repos/curated')) return { id: 'com.viroze.repos.curated', name: 'Curated', packages: {} };
  if (path.startsWith('/unity/')) return { offset: 0, limit: 25, total: 0, results: [] };
  return {};
}

export async function startConnectivityServices() {
  const dir = mkdtempSync(join(tmpdir(), 'ov-connectivity-'));
  const { key, cert } = testCertificate(dir);

  // Statuses by "server path"; a target without one is healthy.
  const statuses = new Map();
  let everything = null;
  let delayMs = 0;
  const seen = [];
  const handler = (server) => (req, res) => {
    seen.push(`${server} ${req.url}`);
    const status = everything ?? statuses.get(`${server} ${req.url}`) ?? 200;
    const send = () => {
      if (status === 200) res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(healthyBody(req.url)));
      else res.writeHead(status).end();
    };
    if (delayMs > 0) setTimeout(send, delayMs);
    else send();
  };
  const servers = {
    main: createServer(handler('main')),
    github: createServer(handler('github')),
    githubApi: createServer(handler('githubApi')),
    hub: createTlsServer({ key: readFileSync(key), cert: readFileSync(cert) }, handler('hub')),
  };
  await Promise.all(Object.values(servers).map((s) => new Promise((r) => s.listen(0, '127.0.0.1', r))));
  const port = (name) => servers[name].address().port;
  const origin = (name) => `http://127.0.0.1:${port(name)}`;
  const main = origin('main');

  return {
    /** The address each row requests, by row name (the repositories by their labels). */
    url(name) {
      const [server, path] = TARGETS[name];
      if (server === 'hub') return `https://127.0.0.1:${port('hub')}`;
      return path === '/' ? origin(server) : `${origin(server)}${path}`;
    },
    hostArgs: [
      '--update-host',
      main,
      '--catalog-index',
      `${main}/catalog`,
      '--vpmm',
      `${main}/vpmm`,
      '--unity-release-service',
      main,
      '--unity-hub-host',
      '127.0.0.1',
      '--unity-hub-port',
      String(port('hub')),
      '--ca-file',
      cert,
      '--blender-release-index',
      main,
      '--blender-builder',
      main,
      '--blender-extensions',
      main,
      '--code-hosting-site',
      origin('github'),
      '--blender-release-api',
      origin('githubApi'),
      '--builtin-repositories',
      `${main}/repos`,
    ],
    /** From now on the target of row `name` answers `status` (200: healthy again). */
    answer(name, status) {
      const [server, path] = TARGETS[name];
      statuses.set(`${server} ${path}`, status);
    },
    /** From now on every target answers `status`; null gives each its own again. */
    answerAll(status) {
      everything = status;
    },
    /** From now on every answer comes `ms` after its request. */
    delay(ms) {
      delayMs = ms;
    },
    /** The requests so far, "server path" each. */
    seen: () => [...seen],
    async close() {
      await Promise.all(
        Object.values(servers).map(
          (s) =>
            new Promise((r) => {
              s.close(r);
              s.closeAllConnections();
            }),
        ),
      );
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
