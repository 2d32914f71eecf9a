// Browser tests: the built interface in headless Chromium against the test
// host, which runs the real command layer. Each test leaves a screenshot in
// the screenshot folder for a person to look at.
//
//   node e2e/run.mjs <test host program> <screenshot folder>
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startBrowser, startHost, within } from './harness.mjs';
import { startUnityServices } from './unityServices.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const [hostPath, shotDir = resolve(here, '../out-screenshots')] = process.argv.slice(2);
// E2E_WEB_ROOT=<folder> serves another build of the interface than web/out.
const webRoot = resolve(process.env.E2E_WEB_ROOT ?? resolve(here, '../out'));
if (!hostPath) {
  console.error('usage: run.mjs <test host program> [screenshot folder]');
  process.exit(2);
}
mkdirSync(shotDir, { recursive: true });
const WAIT = { timeout: 30000 };
// What a script in the page or a call to the host may take before the test
// fails and says what it still waited for.
const SCRIPT_MS = 10000;
// Entries logged by earlier tests come back as toasts on every new page; a
// screenshot of a dialog leaves them out.
const HIDE_TOASTS = '.Toastify { display: none !important; }';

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

const host = await startHost(resolve(hostPath), webRoot);
/** A request to the test host's own routes, failed when it takes longer than SCRIPT_MS. */
const hostFetch = (path, init = {}) => fetch(`${host.url}${path}`, { ...init, signal: AbortSignal.timeout(SCRIPT_MS) });
const ops = async () => (await hostFetch('/__test/ops')).json();
/** Makes a scripted command answer `value` from now on; without a value it answers as before. */
const answer = (command, value) =>
  hostFetch(`/__test/answer/${command}`, { method: 'POST', body: value === undefined ? '' : JSON.stringify(value) }).then((r) => assert.equal(r.status, 204));
/** `page.evaluate`, failed with `what` when the script has not answered within SCRIPT_MS. */
const evaluate = (page, what, fn, arg) => within(page.evaluate(fn, arg), SCRIPT_MS, `${what}: no answer after ${SCRIPT_MS / 1000} s`);

// A second origin with a script that must never run in the page.
const foreign = createServer((_, res) => {
  res.setHeader('Content-Type', 'text/javascript');
  res.end('window.__foreignRan = true;');
});
await new Promise((r) => foreign.listen(0, '127.0.0.1', r));
const foreignUrl = `http://127.0.0.1:${foreign.address().port}/evil.js`;

// Scripts the tests run in a page bound their own waits with the same helper.
const browser = await startBrowser({ init: [`globalThis.__within = ${within.toString()};`] });

async function open(path, ready = '[data-page]') {
  const page = await within(browser.context.newPage(), WAIT.timeout, 'no new page');
  page.setDefaultTimeout(WAIT.timeout);
  page.on('pageerror', (e) => console.error(`  page error: ${e.message}`));
  await page.goto(host.url + path);
  await page.waitForSelector(ready, { state: 'attached' });
  return page;
}

const tests = [
  [
    'boot: splash removed, window revealed, theme applied',
    async () => {
      const page = await open('/', '#app[data-mounted]');
      await page.waitForSelector('#orvandel-splash', { state: 'detached' });
      await until(async () => (await ops()).includes('window_reveal'), 'window_reveal');
      await page.waitForSelector('html[data-themed]', { state: 'attached' });
      // Nothing stored: Dark Mode, written by the theme engine.
      assert.deepEqual(await page.evaluate(() => [...document.documentElement.classList].sort()), ['dark', 'theme-dark-mode']);
      assert.match(await page.textContent('#orvandel-appearance-style'), /--background: #0a0a0a;/);
      const lang = await page.getAttribute('html', 'lang');
      assert.equal(lang, 'en');
      // The host's start-up warning carries the toast mark: the log-toast rule shows it.
      await page.getByText('test host started').waitFor();
      const other = await open('/settings/info');
      assert.equal(await other.locator('#orvandel-splash').count(), 0, 'no splash away from "/"');
      await other.close();
      return page;
    },
  ],
  [
    'a command failing with a translatable error shows it as a toast',
    async () => {
      const page = await open('/library');
      await page.getByRole('button', { name: 'File' }).click();
      await page.getByRole('menuitem', { name: 'Add' }).click();
      await page.getByRole('menuitem', { name: 'Existing Unity Project' }).click();
      const toast = page.getByText('Failed to create directory (missing permission?): the folder E:/Projects is read-only');
      await toast.waitFor();
      // The toast went back into the native log through the real command layer.
      const entries = await evaluate(page, 'util_get_log_entries', () => window.__orvandel.commands.utilGetLogEntries());
      assert.ok(
        entries.some((e) => e.message.includes('E:/Projects is read-only')),
        'toast text logged natively',
      );
      // Its echo through the "log" event has arrived by now and is not shown a second time.
      assert.equal(await toast.count(), 1);
      // A call with unusable arguments is refused by the dispatcher, and its text reaches the caller unchanged.
      const refused = await evaluate(page, 'util_log_toast', () =>
        window.__orvandel.commands.utilLogToast({}).then(
          () => null,
          (e) => e,
        ),
      );
      assert.match(String(refused), /invalid args `level` for command `util_log_toast`/);
      return page;
    },
  ],
  [
    'a long-running command reports progress and ends on cancel, or finishes',
    async () => {
      // The test host lets three files of each copy of this folder through and
      // holds the others until /__test/finish.
      const source = join(host.dataFolder, 'long-copy-fixture');
      mkdirSync(source, { recursive: true });
      mkdirSync(join(source, 'ProjectSettings'));
      mkdirSync(join(source, 'Packages'));
      writeFileSync(join(source, 'ProjectSettings', 'ProjectVersion.txt'), 'm_EditorVersion: 2022.3.22f1\n');
      writeFileSync(join(source, 'Packages', 'manifest.json'), '{"dependencies": {}}\n');
      for (let i = 1; i <= 4; ++i) writeFileSync(join(source, `file-${i}.txt`), `file ${i}\n`);
      const page = await open('/library');
      const cancelled = await page.evaluate(
        async ([ms, sourcePath, newPath]) => {
          const { commands, callAsyncCommand } = window.__orvandel;
          const progress = [];
          let cancel;
          let result;
          const seen = new Promise((res) => {
            [cancel, result] = callAsyncCommand(commands.environmentCopyProject, { sourcePath, newPath }, (p) => {
              progress.push(p);
              if (progress.length === 3) res();
            });
          });
          const endedEarly = result.then((v) => {
            if (progress.length < 3) throw new Error(`the copy ended with ${JSON.stringify(v)} after ${progress.length} of 3 progress events`);
          });
          endedEarly.catch(() => {});
          await __within(Promise.race([seen, endedEarly]), ms, () => `${progress.length} of 3 progress events after ${ms / 1000} s`);
          cancel();
          const outcome = await __within(result, ms, `no end ${ms / 1000} s after the cancel`);
          return { progress, outcome };
        },
        [SCRIPT_MS, source, join(host.dataFolder, 'copy-cancelled')],
      );
      // Files finish on several threads, so their events may arrive in any order.
      assert.deepEqual(cancelled.progress.map((p) => [p.total, p.proceed]).sort(), [
        [6, 1],
        [6, 2],
        [6, 3],
      ]);
      assert.equal(cancelled.outcome, 'cancelled');
      const newPath = join(host.dataFolder, 'copy-finished');
      const finished = await page.evaluate(
        async ([hostUrl, ms, sourcePath, newPath]) => {
          const { commands, callAsyncCommand } = window.__orvandel;
          let count = 0;
          const [, result] = callAsyncCommand(commands.environmentCopyProject, { sourcePath, newPath }, () => {
            if (++count === 3) fetch(`${hostUrl}/__test/finish`, { method: 'POST' });
          });
          return __within(result, ms, () => `not finished after ${ms / 1000} s, with ${count} of 3 progress events`);
        },
        [host.url, SCRIPT_MS, source, newPath],
      );
      assert.equal(finished, newPath);
      return page;
    },
  ],
  [
    'every sidebar entry leads to its page; hidden entries can be shown',
    async () => {
      const page = await open('/library');
      const expected = [
        ['library', '/library', 'library'],
        ['content', '/content', 'content'],
        ['collectionsLibrary', '/collections', 'collections'],
        ['installs', '/installs', 'installs'],
        ['resources', '/packages/repositories', 'packagesRepositories'],
        ['plugins', '/plugins', 'plugins'],
        ['settings', '/settings/management', 'settingsManagement'],
      ];
      for (const [id, path, pageId] of expected) {
        await page.click(`nav[aria-label=Sidebar] a[data-entry=${id}]`);
        await page.waitForURL((u) => u.pathname === path);
        await page.locator(`[data-page=${pageId}]:visible`).waitFor();
        await page.locator(`a[data-entry=${id}][data-active]`).waitFor();
      }
      assert.equal(await page.locator('a[data-entry=logs]').count(), 0, 'logs hidden by default');
      await page.click('nav[aria-label=Sidebar]', { button: 'right', position: { x: 20, y: 400 } });
      await page.getByRole('button', { name: 'Edit sidebar' }).click();
      await page.getByRole('checkbox', { name: 'Show Logs' }).check();
      await page.getByRole('button', { name: 'Done' }).click();
      await page.getByText('Sidebar order saved.').waitFor();
      await page.click('a[data-entry=logs]');
      await page.locator('[data-page=log]').waitFor();
      await page.reload();
      await page.locator('a[data-entry=logs]').waitFor();
      return page;
    },
  ],
  [
    'the command palette jumps to a page',
    async () => {
      const page = await open('/projects');
      await page.keyboard.press('Control+K');
      const input = page.getByPlaceholder('Jump to a page, project, or collection…');
      await input.fill('groups');
      await page.keyboard.press('Enter');
      await page.waitForURL((u) => u.pathname === '/collections/groups');
      await page.locator('[data-page=collectionsGroups]').waitFor();
      await page.keyboard.press('Control+K');
      await input.fill('no such thing at all');
      await page.getByText('No results found.').waitFor();
      return page;
    },
  ],
  [
    'the content security policy refuses a foreign script',
    async () => {
      const page = await open('/settings/info');
      const outcome = await page.evaluate(
        async ([src, ms]) => {
          const violation = new Promise((res) => document.addEventListener('securitypolicyviolation', (e) => res(e.blockedURI), { once: true }));
          const s = document.createElement('script');
          s.src = src;
          const loaded = new Promise((res) => {
            s.onload = () => res('loaded');
            s.onerror = () => res('refused');
          });
          document.head.appendChild(s);
          return {
            blocked: await __within(violation, ms, `no policy violation reported after ${ms / 1000} s`),
            load: await __within(loaded, ms, `the script neither loaded nor failed after ${ms / 1000} s`),
            ran: window.__foreignRan === true,
          };
        },
        [foreignUrl, SCRIPT_MS],
      );
      assert.equal(outcome.load, 'refused');
      assert.equal(outcome.ran, false);
      assert.match(outcome.blocked, /127\.0\.0\.1/);
      return page;
    },
  ],
  [
    'unknown search values fall back to the empty text',
    async () => {
      const page = await open('/projects/manage');
      await page.locator('[data-page=projectManage] [data-project-path=""]').waitFor();
      await page.goto(`${host.url}/catalog/repository?url=5`);
      await page.getByText('No repository at “” in the VPM Catalog directory.').waitFor();
      return page;
    },
  ],
  [
    'menus: press a title, drag to an item, release to run it',
    async () => {
      const page = await open('/library');
      const centre = async (locator) => {
        const b = await locator.boundingBox();
        return [b.x + b.width / 2, b.y + b.height / 2];
      };
      const menu = page.locator('[role=menu]');
      // Press on "Tools", drag down to "Logs", release: the item runs and the menu closes.
      await page.mouse.move(...(await centre(page.getByRole('button', { name: 'Tools' }))));
      await page.mouse.down();
      const logs = page.getByRole('menuitem', { name: 'Logs' });
      await page.mouse.move(...(await centre(logs)), { steps: 5 });
      await page.screenshot({ path: join(shotDir, 'press-drag-open.png') });
      await page.mouse.up();
      await page.waitForURL((u) => u.pathname === '/log');
      await menu.first().waitFor({ state: 'detached' });
      // Through a fly-out: File, over "Add", into its fly-out, release on the item.
      await page.mouse.move(...(await centre(page.getByRole('button', { name: 'File' }))));
      await page.mouse.down();
      const add = page.getByRole('menuitem', { name: 'Add' });
      await page.mouse.move(...(await centre(add)), { steps: 5 });
      const [, ay] = await centre(add);
      const existing = page.getByRole('menuitem', { name: 'Existing Unity Project' });
      await existing.waitFor();
      const [ex, ey] = await centre(existing);
      await page.mouse.move(ex - 20, ay, { steps: 4 });
      await page.mouse.move(ex, ey, { steps: 2 });
      await page.mouse.up();
      // The same failure from the earlier test may still be shown, replayed from the log.
      await page.getByText('Failed to create directory (missing permission?): the folder E:/Projects is read-only').first().waitFor();
      await menu.first().waitFor({ state: 'detached' });
      // A release on the menu's own title keeps it open; a release elsewhere closes it.
      const file = page.getByRole('button', { name: 'File' });
      await page.mouse.move(...(await centre(file)));
      await page.mouse.down();
      await page.mouse.up();
      await page.getByRole('menuitem', { name: 'Quit' }).waitFor();
      await page.mouse.move(...(await centre(file)));
      await page.mouse.down();
      await page.mouse.move(600, 500, { steps: 5 });
      await page.mouse.up();
      await menu.first().waitFor({ state: 'detached' });
      assert.equal(page.url().endsWith('/log'), true, 'nothing ran');
      assert.ok(!(await ops()).includes('window_close'), 'Quit did not run');
      return page;
    },
  ],
  [
    'the New Blender Project dialog shows a native error in place',
    async () => {
      const page = await open('/library');
      await page.getByRole('button', { name: 'File' }).click();
      await page.getByRole('menuitem', { name: 'New' }).click();
      await page.getByRole('menuitem', { name: 'Blender Project' }).click();
      const dialog = page.getByRole('dialog', { name: 'New Blender Project' });
      await dialog.waitFor();
      // The test host has no Blender release list: the command answers "not implemented",
      // which the native side logs; the log-toast rule shows it (once) while the read is retried.
      await page.getByText('not implemented: blender_versions_available', { exact: true }).first().waitFor();
      const alert = dialog.getByRole('alert');
      await alert.waitFor({ timeout: 20000 });
      assert.match(await alert.innerText(), /Couldn't load the Blender builds: not implemented: blender_versions_available/);
      assert.equal(await dialog.getByRole('button', { name: 'Create' }).isDisabled(), true);
      await page.screenshot({ path: join(shotDir, 'blender-dialog-error.png'), style: HIDE_TOASTS });
      await dialog.getByRole('button', { name: 'Cancel' }).click();
      await dialog.waitFor({ state: 'hidden' });
      // Add Existing Blender: both reads fail and say so, the dialog stays usable.
      await page.getByRole('button', { name: 'File' }).click();
      await page.getByRole('menuitem', { name: 'Add' }).click();
      await page.getByRole('menuitem', { name: 'Existing Blender Project' }).click();
      const existing = page.getByRole('dialog', { name: 'Add Existing Blender' });
      await existing.getByText(/Couldn't look for existing installs: not implemented: blender_detect_system_installs/).waitFor({ timeout: 20000 });
      await existing.getByText(/No other Blender installs found yet/).waitFor();
      await existing.getByRole('button', { name: 'Scan all drives' }).waitFor();
      return page;
    },
  ],
  [
    'the update bell leads to the update dialog, whose failing download is reported',
    async () => {
      await answer('updates_list', [{ id: 'r1', title: 'Orvandel 1.3.0', body: 'Faster project lists.', publishedAt: 1700000000000 }]);
      await answer('util_check_for_update', {
        version: 7,
        current_version: '1.2.3',
        latest_version: '1.3.0',
        updater_status: 'Updatable',
        update_description: 'Details at https://example.com/notes/1.3.0 and more.',
        updater_disabled_messages: null,
      });
      try {
        const page = await open('/library');
        // The unseen note is announced once and counted on the bell.
        await page.getByText('Faster project lists.').waitFor();
        const bell = page.getByRole('button', { name: 'Updates', exact: true });
        assert.equal(await bell.innerText(), '1');
        await bell.click();
        await page.getByRole('button', { name: 'Orvandel 1.3.0' }).click();
        const dialog = page.getByRole('dialog', { name: 'Orvandel Updates' });
        await dialog.getByText('A new version of Orvandel is available.').waitFor();
        await dialog.getByText('1.3.0', { exact: true }).waitFor();
        assert.equal(await dialog.getByRole('link', { name: 'https://example.com/notes/1.3.0' }).count(), 1);
        await page.screenshot({ path: join(shotDir, 'update-dialog.png'), style: HIDE_TOASTS });
        // The test host cannot download updates: the dialog closes and the native error is shown.
        await dialog.getByRole('button', { name: 'Download & Update!' }).click();
        await page.getByText('not implemented: util_install_and_upgrade', { exact: true }).first().waitFor();
        await dialog.waitFor({ state: 'hidden' });
        return page;
      } finally {
        await answer('updates_list');
        await answer('util_check_for_update');
      }
    },
  ],
  [
    'imported templates that exist already: the choice, then the replaced count',
    async () => {
      const page = await open('/library');
      // A refused import counts nothing and announces nothing; one that counts does.
      for (const imported of [0, 1]) {
        const plain = await hostFetch('/__test/event/templates-imported', { method: 'POST', body: JSON.stringify({ imported, duplicates: [] }) });
        assert.equal(plain.status, 204);
      }
      await page.getByText('Imported 1 template', { exact: true }).first().waitFor();
      assert.equal(await page.getByText('Imported 0 templates').count(), 0);
      // Two templates of the data folder, and files with their ids picked for an import (one with a new name).
      const folder = join(host.dataFolder, 'velmoth', 'templates');
      mkdirSync(folder, { recursive: true });
      const outside = mkdtempSync(join(tmpdir(), 'ov-import-'));
      const templateFile = (id, displayName, extra = {}) =>
        JSON.stringify({
          $type: 'com.orvandel.companion.custom-template',
          formatVersion: '1.0',
          id,
          displayName,
          base: 'com.quenwick7.velmoth.blank',
          ...extra,
        });
      const id = (c) => `com.quenwick7.velmoth.user.${c.repeat(32)}`;
      const existing = { a: join(folder, 'avatar-base.orvandel-template'), b: join(folder, 'world.orvandel-template') };
      writeFileSync(existing.a, templateFile(id('a'), 'Avatar Base', { updateDate: '2026-01-05T10:00:00Z' }));
      writeFileSync(existing.b, templateFile(id('b'), 'World', { updateDate: '2026-01-05T10:00:00Z' }));
      const picked = ['a', 'b', 'c'].map((c) => join(outside, `${c}.orvandel-template`));
      writeFileSync(picked[0], templateFile(id('a'), 'Avatar Base'));
      writeFileSync(picked[1], templateFile(id('b'), 'World v2'));
      writeFileSync(picked[2], templateFile(id('c'), 'Brand New'));
      try {
        assert.equal((await hostFetch('/__test/dialog', { method: 'POST', body: JSON.stringify(picked) })).status, 204);
        const imported = await (await hostFetch('/__ipc/environment_import_template', { method: 'POST', body: '{}' })).json();
        assert.deepEqual([imported.imported, imported.duplicates.map((d) => d.importing_name)], [1, ['Avatar Base', 'World v2']]);
        const sent = await hostFetch('/__test/event/templates-imported', { method: 'POST', body: JSON.stringify(imported) });
        assert.equal(sent.status, 204);
        const dialog = page.getByRole('dialog', { name: 'Importing Existing Templates' });
        await dialog.waitFor();
        await dialog.getByText('World (imported as World v2)').waitFor();
        await dialog.getByText('Last updated: 2026-01-05 → imported: Unknown Date').first().waitFor();
        const replace = dialog.getByRole('button', { name: 'Replace 2 templates' });
        await dialog.getByRole('checkbox').first().uncheck();
        await dialog.getByRole('button', { name: 'Replace 1 template' }).waitFor();
        await page.screenshot({ path: join(shotDir, 'template-duplicates.png'), style: HIDE_TOASTS });
        assert.equal(await replace.count(), 0);
        // The checked one replaces its template: the count is the replaced one and the new one.
        await dialog.getByRole('button', { name: 'Replace 1 template' }).click();
        await dialog.waitFor({ state: 'hidden' });
        await page.getByText('Imported 2 templates', { exact: true }).first().waitFor();
        assert.equal(JSON.parse(readFileSync(existing.b, 'utf8')).displayName, 'World v2');
        assert.equal(JSON.parse(readFileSync(existing.a, 'utf8')).updateDate, '2026-01-05T10:00:00Z', 'the unchecked one kept');
      } finally {
        rmSync(folder, { recursive: true, force: true });
        rmSync(outside, { recursive: true, force: true });
      }
      return page;
    },
  ],
  [
    'a failed Blender download stays in the downloads list with its job log',
    async () => {
      const build = (version) => ({
        version,
        url: `https://download.example.org/blender-${version}.zip`,
        folder: `blender-${version}`,
        channel: 'Stable',
        branch: null,
        uploadedAt: null,
        size: null,
      });
      await answer('blender_versions_available', [build('4.2.3'), build('4.10.0'), { ...build('5.0.0'), channel: 'Daily' }]);
      try {
        const page = await open('/library');
        await page.getByRole('button', { name: 'File' }).click();
        await page.getByRole('menuitem', { name: 'New' }).click();
        await page.getByRole('menuitem', { name: 'Blender Project' }).click();
        const dialog = page.getByRole('dialog', { name: 'New Blender Project' });
        const version = dialog.getByRole('combobox', { name: 'Version:' });
        await version.waitFor();
        assert.deepEqual(await version.locator('option').allInnerTexts(), ['4.10.0', '4.2.3']);
        await dialog.getByPlaceholder('Blender').fill('My Scene');
        await dialog.getByRole('button', { name: 'Create' }).click();
        await dialog.waitFor({ state: 'hidden' });
        // The test host cannot download: the job fails and stays listed.
        const indicator = page.locator('header').getByRole('button', { name: 'Download in progress' });
        await indicator.click();
        await page.getByText('In progress', { exact: true }).waitFor();
        await page.getByRole('button', { name: /^Blender blender-4\.10\.0/ }).click();
        const log = page.getByRole('dialog', { name: 'Blender blender-4.10.0' });
        await log.getByText('Starting…').waitFor();
        assert.equal(await log.getByRole('button', { name: 'Cancel' }).count(), 0, 'no Cancel for a Blender job');
        await page.screenshot({ path: join(shotDir, 'job-log.png'), style: HIDE_TOASTS });
        await log.getByRole('button', { name: 'Dismiss' }).click();
        await log.waitFor({ state: 'hidden' });
        await indicator.waitFor({ state: 'detached' });
        assert.ok(!(await page.getByText('My Scene is ready.').count()), 'no success for a failed download');
        return page;
      } finally {
        await answer('blender_versions_available');
      }
    },
  ],
  [
    'an installed theme is chosen and applied; the language switches and loads its catalogue once',
    async () => {
      const page = await open('/settings/customization', '[data-section=appearance]');
      const catalogueLoads = [];
      page.on('request', (r) => /\/assets\/(de|ja)-[^/]*\.js$/.test(r.url()) && catalogueLoads.push(r.url()));
      const rootStyle = (name) => page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);
      assert.equal(await rootStyle('--background'), '#0a0a0a');
      // A theme gets installed: the page hears of it and offers it.
      const aero = {
        folder: 'frutiger-aero',
        manifest: {
          id: 'frutiger-aero',
          name: 'Frutiger Aero',
          version: '1.0.0',
          author: 'Test',
          description: 'Sky, glass and water.',
          colors: {
            accent: '#3fc6f0',
            primary: '#1f8fd6',
            background: '#c3d3dc',
            surface: '#e6edf1',
            text: '#0d3040',
            secondary: '#d5e2e8',
            heading: '#08222e',
            mutedForeground: '#4a6675',
            border: '#9db8c4',
          },
          radius: 12,
        },
        css: '.orvandel-window-frame { box-shadow: inset 0 0 0 2px var(--window-border-start); }',
      };
      await hostFetch('/__test/themes', { method: 'POST', body: JSON.stringify([aero, { folder: 'broken', error: 'no manifest' }]) });
      await page.click('[data-theme-key=frutiger-aero]');
      await page.getByText('Theme saved.').first().waitFor();
      await until(async () => (await rootStyle('--background')) === '#c3d3dc', 'the light background');
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), false);
      assert.equal(await rootStyle('--radius'), '12px');
      assert.equal(await page.textContent('#orvandel-theme-style'), aero.css);
      assert.match(await page.textContent('#orvandel-appearance-style'), /--success: #177d5a;/);
      const stored = await evaluate(page, 'environment_get_custom_theme', () => window.__orvandel.commands.environmentGetCustomTheme());
      assert.equal(stored.themeId, 'frutiger-aero');
      // The language: Japanese, German, Japanese again; each catalogue arrives once.
      const select = page.locator('[data-section=appearance] select');
      assert.equal(await page.getByLabel('Language').count(), 1, 'the title labels the select');
      await select.selectOption('ja');
      await page.getByRole('heading', { name: '外観' }).waitFor();
      await page.locator('[lang=ja] [data-page=settingsCustomization]').waitFor();
      await select.selectOption('de');
      await page.getByRole('heading', { name: 'Darstellung' }).waitFor();
      await select.selectOption('ja');
      await page.getByRole('heading', { name: 'カスタマイズ' }).waitFor();
      assert.equal(catalogueLoads.filter((u) => u.includes('/ja-')).length, 1, 'the Japanese catalogue is fetched once');
      await until(
        async () => (await evaluate(page, 'environment_language', () => window.__orvandel.commands.environmentLanguage())) === 'ja',
        'Japanese stored as the last choice',
      );
      // Removing the installed theme falls back to Dark Mode.
      await hostFetch('/__test/themes', { method: 'POST', body: '[]' });
      await until(async () => (await rootStyle('--background')) === '#0a0a0a', 'Dark Mode after removal');
      await page.screenshot({ path: join(shotDir, 'theme-dark-after-removal.png') });
      await hostFetch('/__test/themes', { method: 'POST', body: JSON.stringify([aero]) });
      // After a restart: the stored theme at boot, the start-up language from the start-up information.
      await page.route('http://velmoth.localhost/global-info.js', (route) =>
        route.fulfill({ contentType: 'application/javascript', body: 'globalThis.velmothGlobalInfo = { language: "de" };' }),
      );
      await page.reload();
      await page.getByRole('heading', { name: 'Anpassung' }).waitFor();
      await until(async () => (await rootStyle('--background')) === '#c3d3dc', 'the stored theme at boot');
      assert.equal(await page.getAttribute('html', 'lang'), 'de');
      await page.getByRole('button', { name: 'Datei' }).waitFor();
      return page;
    },
  ],
];

// Test files of their own: each default export takes the shared context and gives more tests.
// The fake Unity release service and TLS download host (see unityServices.mjs).
const unity = await startUnityServices();
const context = { browser, hostPath: resolve(hostPath), webRoot, shotDir, until, WAIT, SCRIPT_MS, HIDE_TOASTS, unity };
for (const file of [
  './projects.mjs',
  './projectRows.mjs',
  './projectControls.mjs',
  './backup.mjs',
  './repositories.mjs',
  './changes.mjs',
  './activity.mjs',
  './unityChange.mjs',
  './labels.mjs',
  './setup.mjs',
  './templates.mjs',
  './projectManage.mjs',
  './installs.mjs',
  './packages.mjs',
  './createProject.mjs',
  './projectUnityPackages.mjs',
  './unityPackageDrop.mjs',
  './packageTable.mjs',
  './bulkActions.mjs',
])
  tests.push(...(await import(file)).default(context));

// E2E_ONLY=<regular expression> runs only the tests whose names match.
const only = process.env.E2E_ONLY ? new RegExp(process.env.E2E_ONLY) : null;
let failed = 0;
for (const [i, [name, run]] of tests.entries()) {
  if (only && !only.test(name)) continue;
  // A browser that went away during the last test fails that test, not every one after it.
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
  if (shot) await shot.screenshot({ path: join(shotDir, `${String(i + 1).padStart(2, '0')}.png`) }).catch(() => {});
  for (const p of browser.context.pages()) await within(p.close(), WAIT.timeout, 'a page did not close').catch(() => {});
}

await within(browser.close(), WAIT.timeout, 'the browser did not close').catch((e) => console.error(String(e)));
foreign.close();
await unity.close();
host.stop();
const ran = only ? tests.filter(([name]) => only.test(name)).length : tests.length;
console.log(`${ran - failed}/${ran} browser tests passed; screenshots in ${shotDir}`);
process.exit(failed ? 1 : 0);
