// A fake update host for the browser tests, on 127.0.0.1 over plain HTTP: the
// stable and beta manifests (`/latest.json`, `/beta.json`) answer what the
// test set last, a manifest or a bare status such as 204, after the delay set
// with it; `/releases.json` the release history set last (a bare 404 until
// one is set); and `/release.tar.gz` the release archive set last, in three
// pieces a moment apart. A test host started with `hostArgs` asks it for releases.
// `signingKey` signs releases as the program's key does.
import { createHash, generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { createServer } from 'node:http';

/** This machine's platform key, as the program names it. */
export const PLATFORM_KEY = `linux-${{ x64: 'x86_64', arm64: 'aarch64' }[process.arch] ?? process.arch}`;

/** A manifest offering `version` for this platform. */
export const manifest = (version, notes = null) => ({
  version,
  notes,
  platforms: { [PLATFORM_KEY]: { url: 'https://downloads.invalid/orvandel.tar.gz', signature: 'c2ln' } },
});

/**
 * A minisign key of the test: `publicKey` is the Base64 text of its public-key file (as the
 * program is given it), `signature(bytes, comment)` the Base64 text of a hashed-mode signature
 * file of `bytes` with that trusted comment.
 */
export function signingKey() {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const keyId = randomBytes(8);
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const b64 = (bytes) => Buffer.from(bytes).toString('base64');
  const keyFile = `untrusted comment: test key\n${b64(Buffer.concat([Buffer.from('Ed'), keyId, raw]))}\n`;
  return {
    publicKey: b64(keyFile),
    signature(bytes, comment) {
      const digest = createHash('blake2b512').update(bytes).digest();
      const signed = sign(null, digest, privateKey);
      const global = sign(null, Buffer.concat([signed, Buffer.from(comment)]), privateKey);
      const file = `untrusted comment: test signature\n${b64(Buffer.concat([Buffer.from('ED'), keyId, signed]))}\ntrusted comment: ${comment}\n${b64(global)}\n`;
      return b64(file);
    },
  };
}

export async function startUpdateHost() {
  let answer = { status: 204 };
  let history = { status: 404 };
  let release = Buffer.alloc(0);
  const seen = [];
  const server = createServer((req, res) => {
    seen.push(req.url);
    if (req.url === '/release.tar.gz') {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': release.length });
      const third = Math.ceil(release.length / 3);
      const pieces = [0, 1, 2].map((k) => release.subarray(k * third, (k + 1) * third));
      const next = () => {
        const piece = pieces.shift();
        if (piece === undefined) res.end();
        else res.write(piece, () => setTimeout(next, 300));
      };
      next();
      return;
    }
    const reply = req.url === '/releases.json' ? history : req.url === '/latest.json' || req.url === '/beta.json' ? answer : { status: 404 };
    const send = () => {
      if (reply.body === undefined) res.writeHead(reply.status).end();
      else res.writeHead(reply.status, { 'Content-Type': 'application/json' }).end(JSON.stringify(reply.body));
    };
    if (reply.delayMs) setTimeout(send, reply.delayMs);
    else send();
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    hostArgs: ['--update-host', origin],
    /** The paths asked for so far. */
    seen: () => [...seen],
    /**
     * From now on the manifests answer `body` with `status` (200), or the bare status without a
     * body, `delayMs` after the request.
     */
    answer(body, status = 200, delayMs = 0) {
      answer = body === undefined ? { status, delayMs } : { status, body, delayMs };
    },
    /** From now on the release history answers `{ releases }` with `status` (200), or the bare status without releases. */
    history(releases, status = 200) {
      history = releases === undefined ? { status } : { status, body: { releases } };
    },
    /** The address of the release archive, which answers `bytes` from now on. */
    release(bytes) {
      release = Buffer.from(bytes);
      return `${origin}/release.tar.gz`;
    },
    /** Stops it, ending the connections still open (a test host's kept-alive ones). */
    close: () =>
      new Promise((done) => {
        server.close(done);
        server.closeAllConnections();
      }),
  };
}
