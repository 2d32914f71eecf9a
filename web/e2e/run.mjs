// Browser tests: the built interface in headless Chromium against the test
// host, which runs the real command layer. Each test leaves a screenshot in
// the screenshot folder for a person to look at.
//
//   node e2e/run.mjs <test host program> <screenshot folder>
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startBrowser, startHost } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const [hostPath, shotDir = resolve(here, '../out-screenshots')] = process.argv.slice(2);
if (!hostPath) {
  console.error('usage: run.mjs <test host program> [screenshot folder]');
  process.exit(2);
}
mkdirSync(shotDir, { recursive: true });
const WAIT = { timeout: 30000 };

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

const host = await startHost(resolve(hostPath), resolve(here, '../out'));
const ops = async () => (await fetch(`${host.url}/__test/ops`)).json();

// A second origin with a script that must never run in the page.
const foreign = createServer((_, res) => {
  res.setHeader('Content-Type', 'text/javascript');
  res.end('window.__foreignRan = true;');
});
await new Promise((r) => foreign.listen(0, '127.0.0.1', r));
const foreignUrl = `http://127.0.0.1:${foreign.address().port}/evil.js`;

const browser = await startBrowser();

async function open(path, ready = '[data-page]') {
  const page = await browser.context.newPage();
  page.setDefaultTimeout(WAIT.timeout);
  page.on('pageerror', (e) => console.error(`  page error: ${e.message}`));
  await page.goto(host.url + path);
  await page.waitForSelector(ready, { state: 'attached' });
  return page;
}

const tests = [
  ['boot: splash removed, window revealed, theme applied', async () => {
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
  }],
  ['a command failing with a translatable error shows it as a toast', async () => {
    const page = await open('/library');
    await page.getByRole('button', { name: 'File' }).click();
    await page.getByRole('menuitem', { name: 'Add' }).click();
    await page.getByRole('menuitem', { name: 'Existing Unity Project' }).click();
    const toast = page.getByText('Failed to create directory (missing permission?): the folder E:/Projects is read-only');
    await toast.waitFor();
    // The toast went back into the native log through the real command layer.
    const entries = await page.evaluate(() => window.__orvandel.commands.utilGetLogEntries());
    assert.ok(entries.some((e) => e.message.includes('E:/Projects is read-only')), 'toast text logged natively');
    // Its echo through the "log" event has arrived by now and is not shown a second time.
    assert.equal(await toast.count(), 1);
    // A call with unusable arguments is refused by the dispatcher, and its text reaches the caller unchanged.
    const refused = await page.evaluate(() => window.__orvandel.commands.utilLogToast({}).then(() => null, (e) => e));
    assert.match(String(refused), /invalid args `level` for command `util_log_toast`/);
    return page;
  }],
  ['a long-running command reports progress and ends on cancel, or finishes', async () => {
    const page = await open('/library');
    const cancelled = await page.evaluate(async () => {
      const { commands, callAsyncCommand } = window.__orvandel;
      const progress = [];
      let cancel;
      const seen = new Promise((res) => {
        const [c, result] = callAsyncCommand(commands.environmentCopyProject, { sourcePath: 'a', newPath: 'b' }, (p) => {
          progress.push(p);
          if (progress.length === 3) res({ result });
        });
        cancel = c;
      });
      const { result } = await seen;
      cancel();
      return { progress, outcome: await result };
    });
    assert.deepEqual(cancelled.progress.map((p) => p.proceed), [1, 2, 3]);
    assert.equal(cancelled.outcome, 'cancelled');
    const finished = await page.evaluate(async (hostUrl) => {
      const { commands, callAsyncCommand } = window.__orvandel;
      let count = 0;
      const [, result] = callAsyncCommand(commands.environmentCopyProject, { sourcePath: 'a', newPath: 'b' }, () => {
        if (++count === 3) fetch(`${hostUrl}/__test/finish`, { method: 'POST' });
      });
      return result;
    }, host.url);
    assert.equal(finished, 'copied');
    return page;
  }],
  ['every sidebar entry leads to its page; hidden entries can be shown', async () => {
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
  }],
  ['the command palette jumps to a page', async () => {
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
  }],
  ['the content security policy refuses a foreign script', async () => {
    const page = await open('/settings/info');
    const outcome = await page.evaluate(async (src) => {
      const violation = new Promise((res) => document.addEventListener('securitypolicyviolation', (e) => res(e.blockedURI), { once: true }));
      const s = document.createElement('script');
      s.src = src;
      const loaded = new Promise((res) => {
        s.onload = () => res('loaded');
        s.onerror = () => res('refused');
      });
      document.head.appendChild(s);
      return { blocked: await violation, load: await loaded, ran: window.__foreignRan === true };
    }, foreignUrl);
    assert.equal(outcome.load, 'refused');
    assert.equal(outcome.ran, false);
    assert.match(outcome.blocked, /127\.0\.0\.1/);
    return page;
  }],
  ['unknown search values fall back to the empty text', async () => {
    const page = await open('/projects/manage');
    await page.getByText('Project: ""').waitFor();
    await page.goto(`${host.url}/catalog/repository?url=5`);
    await page.getByText('Repository: ""').waitFor();
    return page;
  }],
  ['an installed theme is chosen and applied; the language switches and loads its catalogue once', async () => {
    const page = await open('/settings/customization', '[data-section=appearance]');
    const catalogueLoads = [];
    page.on('request', (r) => /\/assets\/(de|ja)-[^/]*\.js$/.test(r.url()) && catalogueLoads.push(r.url()));
    const rootStyle = (name) => page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);
    assert.equal(await rootStyle('--background'), '#0a0a0a');
    // A theme gets installed: the page hears of it and offers it.
    const aero = {
      folder: 'frutiger-aero',
      manifest: {
        id: 'frutiger-aero', name: 'Frutiger Aero', version: '1.0.0', author: 'Test', description: 'Sky, glass and water.',
        colors: { accent: '#3fc6f0', primary: '#1f8fd6', background: '#c3d3dc', surface: '#e6edf1', text: '#0d3040', secondary: '#d5e2e8', heading: '#08222e', mutedForeground: '#4a6675', border: '#9db8c4' },
        radius: 12,
      },
      css: '.orvandel-window-frame { box-shadow: inset 0 0 0 2px var(--window-border-start); }',
    };
    await fetch(`${host.url}/__test/themes`, { method: 'POST', body: JSON.stringify([aero, { folder: 'broken', error: 'no manifest' }]) });
    await page.click('[data-theme-key=frutiger-aero]');
    await page.getByText('Theme saved.').first().waitFor();
    await until(async () => (await rootStyle('--background')) === '#c3d3dc', 'the light background');
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), false);
    assert.equal(await rootStyle('--radius'), '12px');
    assert.equal(await page.textContent('#orvandel-theme-style'), aero.css);
    assert.match(await page.textContent('#orvandel-appearance-style'), /--success: #177d5a;/);
    const stored = await page.evaluate(() => window.__orvandel.commands.environmentGetCustomTheme());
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
    assert.equal(await page.evaluate(() => window.__orvandel.commands.environmentLanguage()), 'ja');
    // Removing the installed theme falls back to Dark Mode.
    await fetch(`${host.url}/__test/themes`, { method: 'POST', body: '[]' });
    await until(async () => (await rootStyle('--background')) === '#0a0a0a', 'Dark Mode after removal');
    await page.screenshot({ path: join(shotDir, 'theme-dark-after-removal.png') });
    await fetch(`${host.url}/__test/themes`, { method: 'POST', body: JSON.stringify([aero]) });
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
  }],
];

let failed = 0;
for (const [i, [name, run]] of tests.entries()) {
  let page;
  try {
    page = await run();
    console.log(`ok ${i + 1} - ${name}`);
  } catch (e) {
    failed++;
    console.log(`not ok ${i + 1} - ${name}\n  ${String(e?.stack ?? e).split('\n').join('\n  ')}`);
  }
  const pages = browser.context.pages();
  const shot = page ?? pages[pages.length - 1];
  if (shot) await shot.screenshot({ path: join(shotDir, `${String(i + 1).padStart(2, '0')}.png`) }).catch(() => {});
  for (const p of browser.context.pages()) await p.close().catch(() => {});
}

await browser.close();
foreign.close();
host.stop();
console.log(`${tests.length - failed}/${tests.length} browser tests passed; screenshots in ${shotDir}`);
process.exit(failed ? 1 : 0);
