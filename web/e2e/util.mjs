// Browser tests of the utility commands: the interface against the test
// host's real utility arms, whose opener records what it is handed (GET
// /__test/ops lists it as "open:<text>") instead of opening anything. The
// host runs with the start-up checks on, so that the update check at boot
// opens the update dialog when it has a release to show.
//
//   node e2e/util.mjs <test host program> <screenshot folder>
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startBrowser, startHost, within } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const [hostPath, shotDir = resolve(here, '../out-screenshots')] = process.argv.slice(2);
// E2E_WEB_ROOT=<folder> serves another build of the interface than web/out.
const webRoot = resolve(process.env.E2E_WEB_ROOT ?? resolve(here, '../out'));
if (!hostPath) {
  console.error('usage: util.mjs <test host program> [screenshot folder]');
  process.exit(2);
}
mkdirSync(shotDir, { recursive: true });
const WAIT = { timeout: 30000 };
const SCRIPT_MS = 10000;

/** Waits until `probe` answers a truthy value; no fixed delays. */
async function until(probe, what) {
  const deadline = Date.now() + WAIT.timeout;
  for (;;) {
    const v = await probe();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const host = await startHost(resolve(hostPath), webRoot, { startupChecks: true });
const hostFetch = (path, init = {}) => fetch(`${host.url}${path}`, { ...init, signal: AbortSignal.timeout(SCRIPT_MS) });
const ops = async () => (await hostFetch('/__test/ops')).json();
/** What the recording opener was handed so far, in order. */
const opened = async () => (await ops()).filter((op) => op.startsWith('open:')).map((op) => op.slice('open:'.length));
const answer = (command, value) =>
  hostFetch(`/__test/answer/${command}`, { method: 'POST', body: value === undefined ? '' : JSON.stringify(value) }).then((r) => assert.equal(r.status, 204));
const evaluate = (page, what, fn, arg) => within(page.evaluate(fn, arg), SCRIPT_MS, `${what}: no answer after ${SCRIPT_MS / 1000} s`);

const browser = await startBrowser();

async function open(path, ready = '[data-page]') {
  const page = await within(browser.context.newPage(), WAIT.timeout, 'no new page');
  page.setDefaultTimeout(WAIT.timeout);
  page.on('pageerror', (e) => console.error(`  page error: ${e.message}`));
  await page.goto(host.url + path);
  await page.waitForSelector(ready, { state: 'attached' });
  return page;
}

// The folder commands of other areas that the quick-folder list reads too
// and that the test host has no arm for: answered in the page's network.
const OTHER_FOLDERS = {
  blender_versions_dir_get: '/data/Blender Versions',
  blender_launcher_dir_get: '/data/Blender Launcher',
  blender_launcher_detected: false,
  collections_backup_dir_get: '/data/Collection Backups',
};

const tests = [
  [
    "the File menu's quick folders reach the real open command",
    async () => {
      const page = await open('/library');
      for (const [command, value] of Object.entries(OTHER_FOLDERS)) {
        await page.route(`**/__ipc/${command}`, (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify(value) }));
      }
      const cacheDir = await evaluate(page, 'util_cache_dir', () => window.__orvandel.commands.utilCacheDir());
      assert.match(cacheDir, /\/ZIZevoDudadirEzevavaru\/Cache$/);
      const projectLogsDir = await evaluate(page, 'project_logs_dir_get', () => window.__orvandel.commands.projectLogsDirGet());
      const before = (await opened()).length;
      for (const [item, path] of [
        ['Cache Folder', cacheDir],
        ['Project Logs Folder', projectLogsDir],
      ]) {
        await page.getByRole('button', { name: 'File' }).click();
        await page.getByRole('menuitem', { name: 'Folders' }).click();
        await page.getByRole('menuitem', { name: item }).click();
        await until(async () => (await opened()).includes(path), `the opener handed ${path}`);
      }
      // Each folder exactly as the command gave it, in the order chosen; the
      // missing cache folder was created before it was opened.
      assert.deepEqual((await opened()).slice(before), [cacheDir, projectLogsDir]);
      const again = await evaluate(
        page,
        'util_open',
        (p) =>
          window.__orvandel.commands.utilOpen({ path: p, ifNotExists: 'ErrorIfNotExists' }).then(
            () => 'opened',
            (e) => e,
          ),
        cacheDir,
      );
      assert.equal(again, 'opened', 'the cache folder exists now');
      return page;
    },
  ],
  [
    '"Open Download Page" of the update dialog hands the download page to the opener',
    async () => {
      await answer('util_check_for_update', {
        version: 1,
        current_version: '1.2.3',
        latest_version: '1.3.0',
        updater_status: 'NotUpdatable',
        update_description: 'Faster start.',
        updater_disabled_messages: null,
      });
      try {
        const page = await open('/', '#app[data-mounted]');
        const button = page.getByRole('button', { name: 'Open Download Page' });
        await button.waitFor();
        await button.click();
        await until(async () => (await opened()).includes('https://orvandel.app/download'), 'the download page opened');
        // A link the page may not open is refused by the real command, and nothing reaches the opener.
        const before = (await opened()).length;
        const refused = await evaluate(page, 'util_open_url', () =>
          window.__orvandel.commands.utilOpenUrl({ url: 'file:///etc/passwd' }).then(
            () => null,
            (e) => e,
          ),
        );
        assert.deepEqual(refused, { type: 'Unrecoverable', message: 'Bad URL or bad scheme' });
        assert.equal((await opened()).length, before);
        return page;
      } finally {
        await answer('util_check_for_update');
      }
    },
  ],
  [
    'the version and the system description come from the native side',
    async () => {
      const page = await open('/library');
      assert.equal(await evaluate(page, 'util_get_version', () => window.__orvandel.commands.utilGetVersion()), '1.2.3');
      const os = await evaluate(page, 'util_os_info', () => window.__orvandel.commands.utilOsInfo());
      assert.ok(typeof os === 'string' && os.length > 0 && os !== 'unknown OS', `system description: ${os}`);
      return page;
    },
  ],
];

const only = process.env.E2E_ONLY ? new RegExp(process.env.E2E_ONLY) : null;
let failed = 0;
for (const [i, [name, run]] of tests.entries()) {
  if (only && !only.test(name)) continue;
  if (browser.closed) {
    console.log('# the browser has gone; starting a new one');
    await browser.restart();
  }
  let page;
  try {
    page = await run();
    console.log(`ok ${i + 1} - ${name}`);
  } catch (e) {
    failed++;
    console.log(
      `not ok ${i + 1} - ${name}\n  ${String(e?.stack ?? e)
        .split('\n')
        .join('\n  ')}`,
    );
  }
  const pages = browser.context.pages();
  const shot = page ?? pages[pages.length - 1];
  if (shot) await shot.screenshot({ path: join(shotDir, `util-${String(i + 1).padStart(2, '0')}.png`) }).catch(() => {});
  for (const p of browser.context.pages()) await within(p.close(), WAIT.timeout, 'a page did not close').catch(() => {});
}

await within(browser.close(), WAIT.timeout, 'the browser did not close').catch((e) => console.error(String(e)));
host.stop();
const ran = only ? tests.filter(([name]) => only.test(name)).length : tests.length;
console.log(`${ran - failed}/${ran} utility browser tests passed; screenshots in ${shotDir}`);
process.exit(failed ? 1 : 0);
