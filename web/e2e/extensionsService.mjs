// A fake Blender extensions service for the browser tests, on 127.0.0.1
// only: its listing document at "<origin>/api/v1/extensions/". Each test
// uses a variant of its own (`/v/<name>`, the origin `hostArgs(name)` gives
// a test host); a variant answers the extensions set for it, or a status
// without a listing, and may hold its answers until released. Every listing
// request is counted.
import { createServer } from 'node:http';

/** A listing item of the service's form; `more` adds or replaces fields. */
export const extension = (id, name, more = {}) => ({
  id,
  name,
  version: '1.0.0',
  tagline: `${name} for tests`,
  type: 'add-on',
  archive_url: `https://127.0.0.1/${id}.zip`,
  archive_size: 0,
  archive_hash: `sha256:${'0'.repeat(64)}`,
  blender_version_min: null,
  blender_version_max: null,
  maintainer: '',
  license: ['SPDX:GPL-3.0-or-later'],
  tags: [],
  website: '',
  ...more,
});

export async function startExtensionsService() {
  const variants = new Map();
  const requests = new Map();
  const server = createServer((req, res) => {
    const m = /^\/v\/([a-z0-9-]+)\/api\/v1\/extensions\/$/.exec(req.url ?? '');
    const v = m && variants.get(m[1]);
    if (!v) return void res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not here');
    requests.set(m[1], (requests.get(m[1]) ?? 0) + 1);
    const answer = () => {
      if (v.status !== 200) return void res.writeHead(v.status, { 'Content-Type': 'text/plain' }).end('service unavailable');
      res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify({ data: v.items }));
    };
    if (v.held) v.held.push(answer);
    else answer();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const origin = `http://127.0.0.1:${server.address().port}`;
  const variant = (name) => {
    if (!variants.has(name)) variants.set(name, { items: [], status: 200, held: null });
    return variants.get(name);
  };
  return {
    /** The test host's command line for the variant `name`. */
    hostArgs: (name) => ['--blender-extensions', `${origin}/v/${name}`],
    /** The variant answers these items from now on. */
    setItems(name, items) {
      Object.assign(variant(name), { items, status: 200 });
    },
    /** The variant answers `status` without a listing from now on. */
    setStatus(name, status) {
      variant(name).status = status;
    },
    /** The variant's answers wait from now on until `release(name)`. */
    hold(name) {
      variant(name).held ??= [];
    },
    release(name) {
      const v = variant(name);
      const held = v.held ?? [];
      v.held = null;
      held.forEach((answer) => answer());
    },
    /** How many listing requests the variant had. */
    requests: (name) => requests.get(name) ?? 0,
    async close() {
      for (const v of variants.values()) v.held?.splice(0).forEach((answer) => answer());
      const closed = new Promise((r) => server.close(r));
      server.closeAllConnections();
      await closed;
    },
  };
}
