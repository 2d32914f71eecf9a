// Browser tests of the utility commands: the interface against the test
// host's real utility arms, whose opener records what it is handed (GET
// /__test/ops lists it as "open:<text>") instead of opening anything. Each
// test starts a test host of its own with the start-up checks on, so that
// the update check at boot opens the update dialog when it has a release to
// show.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { evaluate, expect, newTestPage, test } from './fixtures.mjs';

/** A test host of this test with the start-up checks on. */
const utilHost = (hosts) => hosts.start({ startupChecks: true });

/** What the recording opener of `host` was handed so far, in order. */
const opened = async (host) => (await host.ops()).filter((op) => op.startsWith('open:')).map((op) => op.slice('open:'.length));

/** A new page of `context` on `path` of `host`, once `ready` is in the page. */
async function open(context, host, path, ready = '[data-page]') {
  const page = await newTestPage(context);
  await page.goto(host.url + path);
  await page.locator(ready).first().waitFor({ state: 'attached' });
  return page;
}

// The folder commands of other areas that the quick-folder list reads too
// and that the test host has no arm for: answered in the page's network
// (the collection backups folder is the program's own answer).
const OTHER_FOLDERS = {
  blender_versions_dir_get: '/data/Blender Versions',
  blender_launcher_dir_get: '/data/Blender Launcher',
  blender_launcher_detected: false,
};

test("the File menu's quick folders reach the real open command", async ({ context, hosts }) => {
  const host = await utilHost(hosts);
  const page = await open(context, host, '/library');
  for (const [command, value] of Object.entries(OTHER_FOLDERS)) {
    await page.route(`**/__ipc/${command}`, (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify(value) }));
  }
  const cacheDir = await evaluate(page, 'util_cache_dir', () => window.__orvandel.commands.utilCacheDir());
  expect(cacheDir).toMatch(/\/ZIZevoDudadirEzevavaru\/Cache$/);
  const projectLogsDir = await evaluate(page, 'project_logs_dir_get', () => window.__orvandel.commands.projectLogsDirGet());
  // The Blender libraries beside the program's own versions folder, which the native side finds itself.
  const themesDir = join(host.dataFolder, 'BlenderThemes');
  const addonsDir = join(host.dataFolder, 'BlenderAddons');
  const before = (await opened(host)).length;
  for (const [item, path] of [
    ['Cache Folder', cacheDir],
    ['Project Logs Folder', projectLogsDir],
    ['Blender Themes Folder', themesDir],
    ['Blender Addons Folder', addonsDir],
  ]) {
    await page.getByRole('button', { name: 'File' }).click();
    await page.getByRole('menuitem', { name: 'Folders' }).click();
    await page.getByRole('menuitem', { name: item }).click();
    await expect.poll(() => opened(host), { message: `the opener handed ${path}` }).toContain(path);
  }
  // Each folder exactly as the command gave it, in the order chosen; the
  // missing cache folder and libraries were created before they were opened.
  expect((await opened(host)).slice(before)).toEqual([cacheDir, projectLogsDir, themesDir, addonsDir]);
  expect([existsSync(themesDir), existsSync(addonsDir)], 'the libraries made').toEqual([true, true]);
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
  expect(again, 'the cache folder exists now').toBe('opened');
});

test('"Open Download Page" of the update dialog hands the download page to the opener', async ({ context, hosts }) => {
  const host = await utilHost(hosts);
  await host.answer('util_check_for_update', {
    version: 1,
    current_version: '1.2.3',
    latest_version: '1.3.0',
    updater_status: 'NotUpdatable',
    update_description: 'Faster start.',
    updater_disabled_messages: null,
  });
  const page = await open(context, host, '/', '#app[data-mounted]');
  const button = page.getByRole('button', { name: 'Open Download Page' });
  await button.waitFor();
  await button.click();
  await expect.poll(() => opened(host), { message: 'the download page opened' }).toContain('https://orvandel.app/download');
  // A link the page may not open is refused by the real command, and nothing reaches the opener.
  const before = (await opened(host)).length;
  const refused = await evaluate(page, 'util_open_url', () =>
    window.__orvandel.commands.utilOpenUrl({ url: 'file:///etc/passwd' }).then(
      () => null,
      (e) => e,
    ),
  );
  expect(refused).toEqual({ type: 'Unrecoverable', message: 'Bad URL or bad scheme' });
  expect(await opened(host)).toHaveLength(before);
});

test('the version and the system description come from the native side', async ({ context, hosts }) => {
  const host = await utilHost(hosts);
  const page = await open(context, host, '/library');
  expect(await evaluate(page, 'util_get_version', () => window.__orvandel.commands.utilGetVersion())).toBe('1.2.3');
  const os = await evaluate(page, 'util_os_info', () => window.__orvandel.commands.utilOsInfo());
  expect(typeof os === 'string' && os.length > 0 && os !== 'unknown OS', `system description: ${os}`).toBe(true);
});
