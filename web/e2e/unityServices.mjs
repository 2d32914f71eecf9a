// Fake Unity services for the browser tests, on 127.0.0.1 only: the editor
// release service (plain http, the query form the release commands send) and
// a TLS download host with a certificate made at start by the `openssl`
// command, whose archives (tar + gzip, this system's editor and module form)
// are made here too. The download host also serves the Unity Hub program
// at the path the direct Hub install asks for. A test host started with
// `hostArgs` asks these and trusts the certificate.
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { createServer as createTlsServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { testCertificate } from './harness.mjs';

/** A tar archive (ustar) of `entries`: {name: text} for files, a name ending in "/" for a folder; `modes` by name. */
export function tarGz(entries, modes = {}) {
  const blocks = [];
  const header = (name, size, type, mode) => {
    const h = Buffer.alloc(512);
    h.write(name, 0, 100, 'utf8');
    h.write(`${mode.toString(8).padStart(7, '0')}\0`, 100);
    h.write('0000000\0', 108);
    h.write('0000000\0', 116);
    h.write(`${size.toString(8).padStart(11, '0')}\0`, 124);
    h.write(
      `${Math.floor(Date.now() / 1000)
        .toString(8)
        .padStart(11, '0')}\0`,
      136,
    );
    h.write('        ', 148);
    h.write(type, 156);
    h.write('ustar\0', 257);
    h.write('00', 263);
    let sum = 0;
    for (const b of h) sum += b;
    h.write(`${sum.toString(8).padStart(6, '0')}\0 `, 148);
    return h;
  };
  for (const [name, text] of Object.entries(entries)) {
    if (name.endsWith('/')) {
      blocks.push(header(name, 0, '5', 0o755));
      continue;
    }
    const body = Buffer.from(text, 'utf8');
    blocks.push(header(name, body.length, '0', modes[name] ?? 0o644), body, Buffer.alloc((512 - (body.length % 512)) % 512));
  }
  blocks.push(Buffer.alloc(1024));
  return gzipSync(Buffer.concat(blocks));
}

const sri = (bytes) => `sha256-${createHash('sha256').update(bytes).digest('base64')}`;

/** The archive of an editor: its program answers the version run with `version`. */
export function editorArchive(version) {
  return tarGz(
    { 'Editor/': '', 'Editor/Unity': `#!/bin/sh\necho "${version}"\n`, 'Editor/Data/': '', 'Editor/Data/Resources/unity-editor.txt': `${version}\n` },
    { 'Editor/Unity': 0o755 },
  );
}

/** Where each module's files lie in an editor install (see the native module table). */
export const MODULE_FOLDERS = { android: 'AndroidPlayer', ios: 'iOSSupport', webgl: 'WebGLSupport' };

export function moduleArchive(id) {
  const folder = `Editor/Data/PlaybackEngines/${MODULE_FOLDERS[id] ?? id}/`;
  return tarGz({ [folder]: '', [`${folder}module.txt`]: `${id}\n` });
}

const MIB = 1024 * 1024;

/** The Unity Hub program the download host serves, where the direct Hub install asks for it. */
export const HUB_PROGRAM = '#!/bin/sh\necho "Unity Hub 3.12.1"\n';
const HUB_PATH = '/hub/prod/UnityHub.AppImage';

export async function startUnityServices() {
  const dir = mkdtempSync(join(tmpdir(), 'ov-unity-services-'));
  const { key, cert } = testCertificate(dir);

  // ---- the download host ----
  const files = new Map([[HUB_PATH, Buffer.from(HUB_PROGRAM)]]);
  let holding = false;
  const held = [];
  const downloads = createTlsServer({ key: readFileSync(key), cert: readFileSync(cert) }, (req, res) => {
    const body = files.get(req.url);
    if (!body) return void res.writeHead(404).end('not here');
    res.writeHead(200, { 'Content-Type': 'application/gzip', 'Content-Length': body.length });
    if (req.method === 'HEAD') return void res.end();
    if (!holding) return void res.end(body);
    // Half now, the rest once the test lets it go.
    const half = Math.floor(body.length / 2);
    res.write(body.subarray(0, half));
    held.push(() => res.end(body.subarray(half)));
  });
  await new Promise((r) => downloads.listen(0, '127.0.0.1', r));
  const downloadOrigin = `https://127.0.0.1:${downloads.address().port}`;

  // ---- the release service ----
  let releases = [];
  let down = false;
  const releaseRequests = [];
  const service = createServer((req, res) => {
    if (down) return void req.socket.destroy();
    const url = new URL(req.url, 'http://127.0.0.1');
    releaseRequests.push(url.search);
    const p = url.searchParams;
    let list = releases;
    if (p.has('version')) list = releases.filter((r) => r.version === p.get('version'));
    else if (p.has('stream')) list = releases.filter((r) => r.stream === p.get('stream'));
    const offset = Number(p.get('offset') ?? 0);
    const limit = Number(p.get('limit') ?? 25);
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ offset, limit, total: list.length, results: list.slice(offset, offset + limit) }));
  });
  await new Promise((r) => service.listen(0, '127.0.0.1', r));
  const releaseOrigin = `http://127.0.0.1:${service.address().port}`;

  /**
   * The service's record of a release, its installer and module archives served by the download
   * host. `modules`: [{id, name, installedSize?, subModules?: [{id, name, downloadSize, installedSize}]}];
   * `size` is the installer size the record states; `badDigest` gives the editor a checksum its archive does not match.
   */
  function release({
    version,
    stream = 'LTS',
    date = '2024-03-22T08:00:00Z',
    recommended = false,
    revision = '887be4894c44',
    size,
    modules = [],
    badDigest = false,
  }) {
    const editor = editorArchive(version);
    files.set(`/editors/${version}/editor.tar.gz`, editor);
    const moduleRecords = modules.map((m) => {
      const archive = moduleArchive(m.id);
      files.set(`/editors/${version}/${m.id}.tar.gz`, archive);
      return {
        id: m.id,
        name: m.name,
        category: 'PLATFORM',
        type: 'TAR_GZ',
        hidden: false,
        url: `${downloadOrigin}/editors/${version}/${m.id}.tar.gz`,
        integrity: sri(archive),
        downloadSize: { value: m.downloadSize ?? archive.length, unit: 'BYTE' },
        installedSize: { value: m.installedSize ?? 3 * MIB, unit: 'BYTE' },
        subModules: (m.subModules ?? []).map((s) => ({
          id: s.id,
          name: s.name,
          category: 'PLATFORM',
          type: 'TAR_GZ',
          downloadSize: { value: s.downloadSize, unit: 'BYTE' },
          installedSize: { value: s.installedSize, unit: 'BYTE' },
        })),
      };
    });
    return {
      version,
      stream,
      releaseDate: date,
      recommended,
      unityHubDeepLink: `unityhub://${version}/${revision}`,
      downloads: [
        {
          platform: 'LINUX',
          architecture: 'X86_64',
          type: 'TAR_GZ',
          url: `${downloadOrigin}/editors/${version}/editor.tar.gz`,
          integrity: badDigest ? sri(Buffer.from('something else')) : sri(editor),
          downloadSize: { value: size ?? editor.length, unit: 'BYTE' },
          modules: moduleRecords,
        },
      ],
    };
  }

  return {
    releaseOrigin,
    downloadOrigin,
    /** The test host's command line for these services. */
    hostArgs: [
      '--unity-release-service',
      releaseOrigin,
      '--unity-download-host',
      '127.0.0.1',
      '--unity-hub-host',
      '127.0.0.1',
      '--unity-hub-port',
      String(downloads.address().port),
      '--ca-file',
      cert,
    ],
    release,
    /** The releases the service lists from now on (records of `release`). */
    setReleases(list) {
      releases = list;
    },
    /** While down, every request of the release service is dropped unanswered. */
    setDown(value) {
      down = value;
    },
    releaseRequests,
    /** Downloads from now on send half their body and wait for `releaseDownloads`. */
    holdDownloads() {
      holding = true;
    },
    releaseDownloads() {
      holding = false;
      held.splice(0).forEach((finish) => finish());
    },
    async close() {
      this.releaseDownloads();
      const closed = Promise.all([new Promise((r) => downloads.close(r)), new Promise((r) => service.close(r))]);
      downloads.closeAllConnections();
      service.closeAllConnections();
      await closed;
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
