// Fake Blender sites for the browser tests, on 127.0.0.1 only, over TLS with
// a certificate made at start by the `openssl` command: the release index
// with its folder listings (sizes, dates), the builder's daily and patch
// pages, the forks' release lists and the digest files beside the builds.
// Each build is a `.tar.xz` made with `tar -cJf` holding a small shell-script
// `blender`. A test host started with `hostArgs` reads the Blender addresses
// from here and trusts the certificate.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { testCertificate } from './harness.mjs';

/** A build archive: `<top>/blender` answering `version`, packed by `tar -cJf`. */
function buildArchive(dir, version) {
  const top = `blender-${version}-linux-x64`;
  const root = mkdtempSync(join(dir, 'build-'));
  mkdirSync(join(root, top, 'lib'), { recursive: true });
  writeFileSync(join(root, top, 'blender'), `#!/bin/sh\necho "Blender ${version}"\n`);
  chmodSync(join(root, top, 'blender'), 0o755);
  writeFileSync(join(root, top, 'lib', 'readme.txt'), `${version}\n`);
  const file = join(root, 'build.tar.xz');
  execFileSync('tar', ['-cJf', file, '-C', root, top]);
  const bytes = readFileSync(file);
  rmSync(root, { recursive: true, force: true });
  return bytes;
}

/** An extension archive: a zip holding its `blender_manifest.toml`, packed by `zip`. */
function extensionArchive(dir, manifest) {
  const root = mkdtempSync(join(dir, 'ext-'));
  writeFileSync(join(root, 'blender_manifest.toml'), manifest);
  execFileSync('zip', ['-q', '-X', join(root, 'ext.zip'), 'blender_manifest.toml'], { cwd: root });
  const bytes = readFileSync(join(root, 'ext.zip'));
  rmSync(root, { recursive: true, force: true });
  return bytes;
}

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
/** "DD-Mon-YYYY HH:MM" of a date, as the release listings write it. */
const listingDate = (d) =>
  `${String(d.getUTCDate()).padStart(2, '0')}-${MONTHS[d.getUTCMonth()]}-${d.getUTCFullYear()} ${String(d.getUTCHours()).padStart(2, '0')}:${String(d.getUTCMinutes()).padStart(2, '0')}`;

export async function startBlenderServices() {
  const dir = mkdtempSync(join(tmpdir(), 'ov-blender-services-'));
  const { key, cert } = testCertificate(dir);

  const pages = new Map();
  const files = new Map();
  const archives = new Map();
  let down = false;
  let slowPath = null;
  const held = [];
  const server = createServer({ key: readFileSync(key), cert: readFileSync(cert) }, (req, res) => {
    if (down) return void req.socket.destroy();
    const path = req.url;
    const page = pages.get(path);
    if (page !== undefined) return void res.writeHead(200, { 'Content-Type': 'text/html' }).end(page);
    const body = files.get(path);
    if (!body) return void res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not here');
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length });
    if (req.method === 'HEAD') return void res.end();
    if (path !== slowPath) return void res.end(body);
    // The slow build: a little now, then a byte now and then (so that a
    // stopped download notices at its next piece), the rest once the test
    // lets it go.
    let sent = 64;
    res.write(body.subarray(0, sent));
    const trickle = setInterval(() => {
      if (sent < body.length - 1) res.write(body.subarray(sent, ++sent));
    }, 250);
    const finish = () => {
      clearInterval(trickle);
      if (!res.writableEnded) res.end(body.subarray(sent));
    };
    res.on('close', () => clearInterval(trickle));
    held.push(finish);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const origin = `https://127.0.0.1:${server.address().port}`;

  const archiveOf = (version) => {
    if (!archives.has(version)) archives.set(version, buildArchive(dir, version));
    return archives.get(version);
  };

  /**
   * The builds the sites list from now on: `stable` versions ("4.2.3") in release folders of the
   * index, `daily` ones ({version, hash, branch}) on the builder's daily page, with digest files.
   * `slow` names a stable version whose archive is held after its first bytes.
   */
  function setBuilds({ stable = [], daily = [], slow = null } = {}) {
    pages.clear();
    files.clear();
    const when = new Date(Date.UTC(2024, 6, 29, 8, 12));
    const folders = new Map();
    for (const version of stable) {
      const [major, minor] = version.split('.');
      const folder = `Blender${major}.${minor}`;
      if (!folders.has(folder)) folders.set(folder, []);
      folders.get(folder).push(version);
    }
    pages.set('/release/', `<html><pre>\n${[...folders.keys()].map((f) => `<a href="${f}/">${f}/</a>`).join('\n')}\n</pre></html>\n`);
    for (const [folder, versions] of folders) {
      const lines = versions.map((v) => {
        const name = `blender-${v}-linux-x64.tar.xz`;
        const bytes = archiveOf(v);
        files.set(`/release/${folder}/${name}`, bytes);
        files.set(`/release/${folder}/${name}.sha256`, Buffer.from(`${sha256(bytes)}  ${name}\n`));
        return `<a href="${name}">${name}</a>   ${listingDate(when)}  342M`;
      });
      pages.set(`/release/${folder}/`, `<html><pre>\n${lines.join('\n')}\n</pre></html>\n`);
    }
    const rows = daily.map(({ version, hash, branch }) => {
      const name = `blender-${version}-alpha+${branch}.${hash}-linux.x86_64-release.tar.xz`;
      const bytes = archiveOf(`${version}-${hash}`);
      files.set(`/download/daily/${name}`, bytes);
      files.set(`/download/daily/${name}.sha256`, Buffer.from(`${sha256(bytes)}\n`));
      return `<tr><td><a href="/download/daily/${name}">Linux</a></td><td class="b-variant">${branch}</td><td class="b-date" title="2025-01-14T10:00:00+00:00">x</td></tr>`;
    });
    pages.set('/download/daily/', `<html><table>\n${rows.join('\n')}\n</table></html>\n`);
    pages.set('/download/daily/archive/', '<html></html>');
    pages.set('/download/patch/', '<html></html>');
    for (const repo of ['Bforartists/Bforartists', 'UPBGE/upbge']) pages.set(`/repos/${repo}/releases?page=1`, '[]');
    slowPath = null;
    if (slow) {
      const [major, minor] = slow.split('.');
      slowPath = `/release/Blender${major}.${minor}/blender-${slow}-linux-x64.tar.xz`;
    }
  }
  setBuilds();

  /**
   * The extensions listing at `<origin>/ext/api/v1/extensions/` from now on, with each item's
   * archive (its manifest declaring the id, name, version and bounds) and sha256 digest;
   * an item with `unserved` is listed but its archive is not there.
   */
  function setExtensions(items) {
    for (const key of [...files.keys()]) if (key.startsWith('/ext/')) files.delete(key);
    const data = items.map(({ id, name, type = 'add-on', version = '1.0.0', min = null, max = null, website = '', unserved = false }) => {
      const toml = [`id = "${id}"`, `name = "${name}"`, `version = "${version}"`, `type = "${type}"`];
      if (min) toml.push(`blender_version_min = "${min}"`);
      if (max) toml.push(`blender_version_max = "${max}"`);
      const bytes = extensionArchive(dir, `${toml.join('\n')}\n`);
      if (!unserved) files.set(`/ext/archives/${id}.zip`, bytes);
      return {
        id,
        name,
        version,
        tagline: `${name} for tests`,
        type,
        archive_url: `${origin}/ext/archives/${id}.zip`,
        archive_size: bytes.length,
        archive_hash: `sha256:${sha256(bytes)}`,
        blender_version_min: min,
        blender_version_max: max,
        maintainer: '',
        license: ['SPDX:GPL-3.0-or-later'],
        tags: [],
        website,
      };
    });
    files.set('/ext/api/v1/extensions/', Buffer.from(JSON.stringify({ data })));
  }

  return {
    origin,
    /** The test host's command line for these sites. */
    hostArgs: ['--blender-release-index', origin, '--blender-builder', origin, '--blender-release-api', origin, '--ca-file', cert],
    setBuilds,
    setExtensions,
    /** The test host's command line for the extensions listing of `setExtensions`. */
    extensionArgs: ['--blender-extensions', `${origin}/ext`, '--ca-file', cert],
    /** The address a stable build is served at. */
    stableUrl: (version) => {
      const [major, minor] = version.split('.');
      return `${origin}/release/Blender${major}.${minor}/blender-${version}-linux-x64.tar.xz`;
    },
    /** While down, every request is dropped unanswered. */
    setDown(value) {
      down = value;
    },
    /** Lets the held slow downloads finish. */
    releaseSlow() {
      held.splice(0).forEach((finish) => finish());
    },
    async close() {
      this.releaseSlow();
      const closed = new Promise((r) => server.close(r));
      server.closeAllConnections();
      await closed;
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
