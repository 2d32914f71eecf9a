// A fake update host for the browser tests, on 127.0.0.1 over plain HTTP: the
// stable and beta manifests (`/latest.json`, `/beta.json`) answer what the
// test set last, a manifest or a bare status such as 204. A test host started
// with `hostArgs` asks it for releases.
import { createServer } from 'node:http';

/** This machine's platform key, as the program names it. */
export const PLATFORM_KEY = `linux-${{ x64: 'x86_64', arm64: 'aarch64' }[process.arch] ?? process.arch}`;

/** A manifest offering `version` for this platform. */
export const manifest = (version, notes = null) => ({
  version,
  notes,
  platforms: { [PLATFORM_KEY]: { url: 'https://downloads.invalid/orvandel.tar.gz', signature: 'c2ln' } },
});

export async function startUpdateHost() {
  let answer = { status: 204 };
  const seen = [];
  const server = createServer((req, res) => {
    seen.push(req.url);
    if (req.url !== '/latest.json' && req.url !== '/beta.json') {
      res.writeHead(404).end();
      return;
    }
    if (answer.body === undefined) {
      res.writeHead(answer.status).end();
      return;
    }
    res.writeHead(answer.status, { 'Content-Type': 'application/json' }).end(JSON.stringify(answer.body));
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    hostArgs: ['--update-host', origin],
    /** The paths asked for so far. */
    seen: () => [...seen],
    /** From now on the manifests answer `body` with `status` (200), or the bare status without a body. */
    answer(body, status = 200) {
      answer = body === undefined ? { status } : { status, body };
    },
    close: () => new Promise((done) => server.close(done)),
  };
}
