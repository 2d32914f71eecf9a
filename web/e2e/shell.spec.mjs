// Browser tests of the shell: the boot, the sidebar, the menus, the command
// palette, toasts of failing commands, long-running commands, the content
// security policy, the update dialog, template imports, Blender jobs, themes
// and languages. Each test starts a test host of its own on a fresh data
// folder, which runs the real command layer.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { evaluate, expect, HIDE_TOASTS, newTestPage, recordToasts, SCRIPT_MS, shot, test as base, toastShown, toastsShown } from './fixtures.mjs';

const test = base.extend({
  /** The address of a script on a second origin, which must never run in the page. */
  foreignUrl: [
    async ({}, use) => {
      const foreign = createServer((_, res) => {
        res.setHeader('Content-Type', 'text/javascript');
        res.end('window.__foreignRan = true;');
      });
      await new Promise((r) => foreign.listen(0, '127.0.0.1', r));
      await use(`http://127.0.0.1:${foreign.address().port}/evil.js`);
      foreign.close();
    },
    { scope: 'worker' },
  ],
});

/** Keeps every toast of the page open: a toast closes at the end of its progress bar's animation. */
const HOLD_TOASTS = '.Toastify__progress-bar { animation-play-state: paused !important; }';

/** A new page of `context` on `path` of `host`, once `ready` is in the page. */
async function open(context, host, path, ready = '[data-page]') {
  const page = await newTestPage(context);
  await page.goto(host.url + path);
  await page.locator(ready).first().waitFor({ state: 'attached' });
  return page;
}

test('boot: splash removed, window revealed, theme applied', async ({ context, hosts }) => {
  const host = await hosts.start({ args: ['--start-toast'] });
  const page = await newTestPage(context);
  // The host's start-up warning (--start-toast) carries the toast mark: the log-toast rule shows it, for 3 s,
  // soon after the first paint; the wait for it runs from the start and is checked below.
  const startToast = page.getByText('test host started').waitFor();
  startToast.catch(() => {});
  await page.goto(`${host.url}/`);
  await page.locator('#app[data-mounted]').waitFor({ state: 'attached' });
  await page.locator('#orvandel-splash').waitFor({ state: 'detached' });
  await expect.poll(() => host.ops(), { message: 'window_reveal' }).toContain('window_reveal');
  await page.locator('html[data-themed]').waitFor({ state: 'attached' });
  // Nothing stored: Dark Mode, written by the theme engine.
  await expect.poll(() => page.evaluate(() => [...document.documentElement.classList].sort())).toEqual(['dark', 'theme-dark-mode']);
  await expect.poll(() => page.locator('#orvandel-appearance-style').textContent(), { message: 'the Dark Mode variables' }).toMatch(/--background: #0a0a0a;/);
  await expect(page.locator('html')).toHaveAttribute('lang', 'en');
  // The start-up warning was shown.
  await startToast;
  const other = await open(context, host, '/settings/info');
  await expect(other.locator('#orvandel-splash'), 'no splash away from "/"').toHaveCount(0);
  await other.close();
});

test('boot: the first page is set in Inter, the font shipped with the interface', async ({ context, hosts }) => {
  const host = await hosts.start();
  // The page a first start opens on.
  const page = await open(context, host, '/setup/appearance/');
  const heading = page.getByRole('heading', { name: 'Welcome to Orvandel!' });
  await heading.waitFor();
  // Only the Latin face is loaded (inlined in the style sheet); the other scripts' faces load when drawn.
  await expect
    .poll(() => page.evaluate(() => [...document.fonts].filter((f) => f.family === 'Inter' && f.status === 'loaded').map((f) => f.unicodeRange.split(',')[0])))
    .toEqual(['U+0-FF']);
  await expect(heading).toHaveCSS('font-family', /^Inter,/);
  // The heading is drawn in Inter, not in the next family of the list: its text is as wide as in
  // Inter alone, and another width in the system's sans-serif.
  const widths = await heading.evaluate((h) => {
    const width = (family) => {
      const probe = h.cloneNode(true);
      probe.style.cssText = `position:absolute;visibility:hidden;width:auto;white-space:nowrap;font-family:${family}`;
      h.parentElement.append(probe);
      const w = probe.getBoundingClientRect().width;
      probe.remove();
      return w;
    };
    return { shown: width(getComputedStyle(h).fontFamily), inter: width('Inter'), fallback: width('sans-serif') };
  });
  expect(widths.shown).toBe(widths.inter);
  expect(widths.fallback).not.toBe(widths.inter);
  await shot(page, 'boot-first-page-inter', { style: HIDE_TOASTS });
});

test('toasts close by themselves when the system asks for reduced motion and with "Reduce visual effects"', async ({ context, hosts }) => {
  // The toast library moves a toast on at the end of its entry and exit animations: with those
  // animations taken away, a toast would stay on screen for good, over what it covers.
  for (const [what, options, motion] of [
    ['reduced motion', {}, 'reduce'],
    ['reduced visual effects', { config: { reduceVisualEffects: true } }, 'no-preference'],
  ]) {
    await test.step(what, async () => {
      const host = await hosts.start({ args: ['--start-toast'], ...options });
      const page = await newTestPage(context);
      await page.emulateMedia({ reducedMotion: motion });
      await page.goto(`${host.url}/`);
      const toast = page.locator('.Toastify__toast').filter({ hasText: 'test host started' });
      await expect(toast).toBeVisible();
      await expect(toast).toHaveCount(0, { timeout: 15_000 });
      await page.close();
    });
  }
});

test('a command failing with a translatable error shows it as a toast', async ({ context, hosts }) => {
  // The projects folder lies below a file: opening it cannot create it.
  let projects = '';
  const host = await hosts.start({
    prepare: (folder) => {
      writeFileSync(join(folder, 'blocker'), 'a file');
      projects = join(folder, 'blocker', 'Projects');
      writeFileSync(join(folder, 'settings.json'), JSON.stringify({ defaultProjectPath: projects }));
    },
  });
  const page = await open(context, host, '/library');
  // A toast closes when its progress bar has run (3 s); held, it is still there for the count below.
  await page.addStyleTag({ content: HOLD_TOASTS });
  await page.getByRole('button', { name: 'File' }).click();
  await page.getByRole('menuitem', { name: 'Folders' }).click();
  await page.getByRole('menuitem', { name: 'Unity Projects Folder' }).click();
  const toast = page.getByText(`Failed to create directory (missing permission?): ${projects}`);
  await toast.waitFor();
  // The toast went back into the native log through the real command layer.
  await expect
    .poll(
      async () =>
        (await evaluate(page, 'util_get_log_entries', () => window.__orvandel.commands.utilGetLogEntries())).some(
          (e) => e.target === 'orvandel::toast' && e.message.includes(projects),
        ),
      { message: 'toast text logged natively' },
    )
    .toBe(true);
  // Its echo through the "log" event has arrived by now and is not shown a second time.
  await expect(toast).toHaveCount(1);
  // A call with unusable arguments is refused by the dispatcher, and its text reaches the caller unchanged.
  const refused = await evaluate(page, 'util_log_toast', () =>
    window.__orvandel.commands.utilLogToast({}).then(
      () => null,
      (e) => e,
    ),
  );
  expect(String(refused)).toMatch(/invalid args `level` for command `util_log_toast`/);
});

test('a long-running command reports progress and ends on cancel, or finishes', async ({ context, hosts }) => {
  const host = await hosts.start();
  // The test host lets three files of each copy of this folder through and
  // holds the others until /__test/finish.
  const source = join(host.dataFolder, 'long-copy-fixture');
  mkdirSync(source, { recursive: true });
  mkdirSync(join(source, 'ProjectSettings'));
  mkdirSync(join(source, 'Packages'));
  writeFileSync(join(source, 'ProjectSettings', 'ProjectVersion.txt'), 'm_EditorVersion: 2022.3.22f1\n');
  writeFileSync(join(source, 'Packages', 'manifest.json'), '{"dependencies": {}}\n');
  for (let i = 1; i <= 4; ++i) writeFileSync(join(source, `file-${i}.txt`), `file ${i}\n`);
  const page = await open(context, host, '/library');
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
  expect(cancelled.progress.map((p) => [p.total, p.proceed]).sort()).toEqual([
    [6, 1],
    [6, 2],
    [6, 3],
  ]);
  expect(cancelled.outcome).toBe('cancelled');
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
  expect(finished).toBe(newPath);
});

test('every sidebar entry leads to its page; hidden entries can be shown', async ({ context, hosts }) => {
  const host = await hosts.start();
  const page = await open(context, host, '/library');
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
    await page.locator(`nav[aria-label=Sidebar] a[data-entry=${id}]`).click();
    await page.waitForURL((u) => u.pathname === path);
    await page.locator(`[data-page=${pageId}]:visible`).waitFor();
    await page.locator(`a[data-entry=${id}][data-active]`).waitFor();
  }
  await expect(page.locator('a[data-entry=logs]'), 'logs hidden by default').toHaveCount(0);
  await page.locator('nav[aria-label=Sidebar]').click({ button: 'right', position: { x: 20, y: 400 } });
  await page.getByRole('button', { name: 'Edit sidebar' }).click();
  await page.getByRole('checkbox', { name: 'Show Logs' }).check();
  await page.getByRole('button', { name: 'Done' }).click();
  await page.getByText('Sidebar order saved.').waitFor();
  await page.locator('a[data-entry=logs]').click();
  await page.locator('[data-page=log]').waitFor();
  await page.reload();
  await page.locator('a[data-entry=logs]').waitFor();
});

test('the command palette jumps to a page', async ({ context, hosts }) => {
  const host = await hosts.start();
  const page = await open(context, host, '/projects');
  await page.keyboard.press('Control+K');
  const input = page.getByPlaceholder('Jump to a page, project, or collection…');
  await input.fill('groups');
  await page.keyboard.press('Enter');
  await page.waitForURL((u) => u.pathname === '/collections/groups');
  await page.locator('[data-page=collectionsGroups]').waitFor();
  await page.keyboard.press('Control+K');
  await input.fill('no such thing at all');
  await page.getByText('No results found.').waitFor();
});

/**
 * The contrast between the picture of `locator` at its left edge and at its right edge, half-way
 * down: a highlight bar against the entry's fill, or 1 for an entry drawn in one colour.
 */
async function edgeContrast(page, locator) {
  const png = (await locator.screenshot({ animations: 'disabled' })).toString('base64');
  return page.evaluate(async (data) => {
    const img = new Image();
    img.src = `data:image/png;base64,${data}`;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const g = canvas.getContext('2d');
    g.drawImage(img, 0, 0);
    const y = Math.floor(img.naturalHeight / 2);
    const at = (x) => [...g.getImageData(x, y, 1, 1).data.slice(0, 3)];
    const lum = ([r, gr, b]) => {
      const c = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
      return 0.2126 * c(r) + 0.7152 * c(gr) + 0.0722 * c(b);
    };
    const [a, b] = [lum(at(1)), lum(at(img.naturalWidth - 3))];
    return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
  }, png);
}

test('the command palette marks the entry the arrows reach', async ({ context, hosts }) => {
  const host = await hosts.start();
  const page = await open(context, host, '/projects');
  await page.keyboard.press('Control+K');
  const palette = page.getByRole('dialog', { name: 'Command Palette' });
  await palette.getByPlaceholder('Jump to a page, project, or collection…').waitFor();
  const options = palette.getByRole('option');
  await expect(options.first()).toHaveAttribute('aria-selected', 'true');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  const reached = options.nth(2);
  await expect(reached).toHaveAttribute('aria-selected', 'true');
  await expect(options.first()).toHaveAttribute('aria-selected', 'false');
  // The reached entry carries a mark that stands out from its fill (3:1, as a focus mark must);
  // the others are drawn in one colour.
  await expect.poll(() => edgeContrast(page, reached)).toBeGreaterThanOrEqual(3);
  expect(await edgeContrast(page, options.first())).toBeLessThan(1.2);
  await shot(page, 'command-palette-highlight');
});

test('the content security policy refuses a foreign script', async ({ context, hosts, foreignUrl }) => {
  const host = await hosts.start();
  const page = await open(context, host, '/settings/info');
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
  expect(outcome.load).toBe('refused');
  expect(outcome.ran).toBe(false);
  expect(outcome.blocked).toMatch(/127\.0\.0\.1/);
});

test('unknown search values fall back to the empty text', async ({ context, hosts }) => {
  const host = await hosts.start();
  const page = await open(context, host, '/projects/manage');
  await page.locator('[data-page=projectManage] [data-project-path=""]').waitFor();
  await page.goto(`${host.url}/catalog/repository?url=5`);
  await page.getByText('No repository at “” in the VPM Catalog directory.').waitFor();
});

test('menus: press a title, drag to an item, release to run it', async ({ context, hosts }) => {
  const host = await hosts.start();
  const page = await open(context, host, '/library');
  // What the folder picker of "Existing Unity Project" answers: a folder that is no project.
  const notAProject = join(host.dataFolder, 'not-a-project');
  mkdirSync(notAProject);
  await host.fetch('/__test/dialog', { method: 'POST', body: JSON.stringify([notAProject]) });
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
  await shot(page, 'press-drag-open');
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
  // The item ran: the program's picker was shown, and the folder it answered is no Unity project.
  await page.getByText('Invalid directory was selected.').first().waitFor();
  await expect.poll(async () => (await (await host.fetch('/__test/dialogs')).json()).map((d) => d.kind)).toEqual(['pick_folders']);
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
  expect(page.url().endsWith('/log'), 'nothing ran').toBe(true);
  expect(await host.ops(), 'Quit did not run').not.toContain('window_close');
});

test('File menu: both Blender entries open their dialogs, Folders lists what answers', async ({ context, hosts }) => {
  const host = await hosts.start();
  const page = await open(context, host, '/library');
  const file = page.getByRole('button', { name: 'File' });
  await file.click();
  await page.getByRole('menuitem', { name: 'New' }).click();
  await expect(page.getByRole('menuitem', { name: 'Unity Project' })).toBeEnabled();
  await page.getByRole('menuitem', { name: 'Blender Project' }).click();
  const created = page.getByRole('dialog', { name: 'New Blender Project' });
  await expect(created).toBeVisible();
  // The host lists no Blender builds: the dialog says so, and Create waits for one.
  await expect(created.getByText('No builds found for this channel.')).toBeVisible();
  await expect(created.getByRole('button', { name: 'Create' })).toBeDisabled();
  await created.getByRole('button', { name: 'Cancel' }).click();
  await expect(created).toHaveCount(0);
  await file.click();
  await page.getByRole('menuitem', { name: 'Add' }).click();
  await page.getByRole('menuitem', { name: 'Existing Blender Project' }).click();
  const existing = page.getByRole('dialog', { name: 'Add Existing Blender' });
  await expect(existing).toBeVisible();
  await existing.getByRole('button', { name: 'Close' }).first().click();
  await expect(existing).toHaveCount(0);
  await file.click();
  await page.getByRole('menuitem', { name: 'Folders' }).click();
  // Every folder whose command answers (no Blender launcher here).
  const items = page.locator('[role=menu]').last().getByRole('menuitem');
  await expect(items).toHaveText([
    'Blender Versions Folder',
    'Unity Projects Folder',
    'Project Backups Folder',
    'Blender Addons Folder',
    'Blender Themes Folder',
    'Group Backups Folder',
    'Logs Folder',
    'Project Logs Folder',
    'Cache Folder',
  ]);
  await expect(page.getByText("Couldn't load folders")).toHaveCount(0);
});

test('the Blender build list of a host without Blender services is empty; a scripted failure fails it', async ({ hosts }) => {
  const host = await hosts.start();
  // Every Blender address is the host itself, which lists no build.
  expect(await host.call('blender_versions_available', { force: true })).toEqual([]);
  const fail = (text) => host.fetch('/__test/fail/blender_versions_available', { method: 'POST', body: text });
  expect((await fail('the release index is down')).status).toBe(204);
  await expect(host.call('blender_versions_available', { force: false })).rejects.toThrow('the release index is down');
  expect((await fail('')).status).toBe(204);
  expect(await host.call('blender_versions_available', { force: false })).toEqual([]);
});

const RELEASE_NOTE = { id: 'r1', title: 'Orvandel 1.3.0', body: 'Faster project lists.', publishedAt: 1700000000000 };

test('the update bell leads to the update dialog, whose failing download is reported', async ({ context, hosts }) => {
  const host = await hosts.start();
  await host.answer('updates_list', [RELEASE_NOTE]);
  await host.answer('updates_last_seen_get', null);
  await host.answer('updates_mark_seen', null);
  await host.answer('util_check_for_update', {
    version: 7,
    current_version: '1.2.3',
    latest_version: '1.3.0',
    updater_status: 'Updatable',
    update_description: 'Details at https://example.com/notes/1.3.0 and more.',
    updater_disabled_messages: null,
  });
  await recordToasts(context);
  const page = await open(context, host, '/library');
  // The unseen note is announced once (its toast may have come and gone while the page got ready)
  // and counted on the bell.
  await expect.poll(() => toastsShown(page, 'Faster project lists.')).toBe(1);
  const bell = page.getByRole('button', { name: 'Updates', exact: true });
  await expect(bell).toHaveText('1', { useInnerText: true });
  await bell.click();
  await page.getByRole('button', { name: 'Orvandel 1.3.0' }).click();
  const dialog = page.getByRole('dialog', { name: 'Orvandel Updates' });
  await dialog.getByText('A new version of Orvandel is available.').waitFor();
  await dialog.getByText('1.3.0', { exact: true }).waitFor();
  await expect(dialog.getByRole('link', { name: 'https://example.com/notes/1.3.0' })).toHaveCount(1);
  await shot(page, 'update-dialog', { style: HIDE_TOASTS });
  // The scripted check kept nothing for the program to install: the dialog closes and the refusal is shown.
  await dialog.getByRole('button', { name: 'Download & Update!' }).click();
  await expect(page.getByText('No update response found').first()).toBeVisible();
  await expect(dialog).toHaveCount(0);
});

test('an unseen release note is announced once however slowly the page starts, and when its last-seen time cannot be read', async ({ context, hosts }) => {
  const host = await hosts.start();
  await host.answer('updates_list', [RELEASE_NOTE]);
  await host.answer('updates_last_seen_get', null);
  await recordToasts(context);
  const bell = (page) => page.getByRole('button', { name: 'Updates', exact: true });
  // Ten seconds before the page's first render (its code is held back), and as long between the
  // frame's first render and the library page's (the toast would have run out before the page was ready).
  for (const held of [/\/assets\/index-[^/]+\.js$/, /\/assets\/KeptPages-[^/]+\.js$/]) {
    const page = await newTestPage(context);
    await page.route(held, async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 10000));
      await route.continue();
    });
    await page.goto(`${host.url}/library`);
    await page.locator('[data-page]').first().waitFor({ state: 'attached' });
    await expect(bell(page)).toHaveText('1', { useInnerText: true });
    await expect.poll(() => toastsShown(page, 'Faster project lists.'), { message: `held ${held}` }).toBe(1);
    await page.close();
  }
  // A last-seen time that cannot be read (after the page's retries) counts the note as unseen on
  // the bell, and announces it.
  expect((await host.fetch('/__test/fail/updates_last_seen_get', { method: 'POST', body: 'the settings store is locked' })).status).toBe(204);
  const page = await open(context, host, '/library');
  await expect(bell(page)).toHaveText('1', { useInnerText: true });
  await expect.poll(() => toastsShown(page, 'Faster project lists.')).toBe(1);
});

test('imported templates that exist already: the choice, then the replaced count', async ({ context, hosts }) => {
  const host = await hosts.start();
  const page = await open(context, host, '/library');
  // A refused import counts nothing and announces nothing; one that counts does.
  for (const imported of [0, 1]) {
    const plain = await host.fetch('/__test/event/templates-imported', { method: 'POST', body: JSON.stringify({ imported, duplicates: [] }) });
    expect(plain.status).toBe(204);
  }
  await page.getByText('Imported 1 template', { exact: true }).first().waitFor();
  await expect(page.getByText('Imported 0 templates')).toHaveCount(0);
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
    expect((await host.fetch('/__test/dialog', { method: 'POST', body: JSON.stringify(picked) })).status).toBe(204);
    const imported = await (await host.fetch('/__ipc/environment_import_template', { method: 'POST', body: '{}' })).json();
    expect([imported.imported, imported.duplicates.map((d) => d.importing_name)]).toEqual([1, ['Avatar Base', 'World v2']]);
    const sent = await host.fetch('/__test/event/templates-imported', { method: 'POST', body: JSON.stringify(imported) });
    expect(sent.status).toBe(204);
    const dialog = page.getByRole('dialog', { name: 'Importing Existing Templates' });
    await dialog.waitFor();
    await dialog.getByText('World (imported as World v2)').waitFor();
    await dialog.getByText('Last updated: 2026-01-05 → imported: Unknown Date').first().waitFor();
    const replace = dialog.getByRole('button', { name: 'Replace 2 templates' });
    await dialog.getByRole('checkbox').first().uncheck();
    await dialog.getByRole('button', { name: 'Replace 1 template' }).waitFor();
    await shot(page, 'template-duplicates', { style: HIDE_TOASTS });
    await expect(replace).toHaveCount(0);
    // The checked one replaces its template: the count is the replaced one and the new one.
    await dialog.getByRole('button', { name: 'Replace 1 template' }).click();
    await dialog.waitFor({ state: 'hidden' });
    await toastShown(page, 'Imported 2 templates');
    expect(JSON.parse(readFileSync(existing.b, 'utf8')).displayName).toBe('World v2');
    expect(JSON.parse(readFileSync(existing.a, 'utf8')).updateDate, 'the unchecked one kept').toBe('2026-01-05T10:00:00Z');
  } finally {
    rmSync(outside, { recursive: true, force: true });
  }
});

test('an installed theme is chosen and applied; the language switches and loads its catalogue once', async ({ context, hosts }) => {
  const host = await hosts.start();
  // The installed themes: one usable theme and a folder without a manifest.
  const themes = join(host.dataFolder, 'velmoth', 'themes');
  const writeTheme = (theme) => {
    mkdirSync(join(themes, theme.folder), { recursive: true });
    writeFileSync(join(themes, theme.folder, 'orvandel-theme.json'), JSON.stringify(theme.manifest));
    writeFileSync(join(themes, theme.folder, 'theme.css'), theme.css);
  };
  mkdirSync(join(themes, 'broken'), { recursive: true });
  const page = await open(context, host, '/settings/customization', '[data-section=appearance]');
  const catalogueLoads = [];
  page.on('request', (r) => /\/assets\/(de|ja)-[^/]*\.js$/.test(r.url()) && catalogueLoads.push(r.url()));
  const rootStyle = (name) => page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);
  await expect.poll(() => rootStyle('--background'), { message: 'the Dark Mode background' }).toBe('#0a0a0a');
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
      style: 'theme.css',
    },
    css: '.orvandel-window-frame { box-shadow: inset 0 0 0 2px var(--window-border-start); }',
  };
  writeTheme(aero);
  await host.fetch('/__test/event/installed-themes-changed', { method: 'POST', body: 'null' });
  await page.locator('[data-theme-key=frutiger-aero]').click();
  await page.getByText('Theme saved.').first().waitFor();
  await expect.poll(() => rootStyle('--background'), { message: 'the light background' }).toBe('#c3d3dc');
  await expect.poll(() => page.evaluate(() => document.documentElement.classList.contains('dark')), { message: 'no dark class' }).toBe(false);
  await expect.poll(() => rootStyle('--radius'), { message: 'the theme radius' }).toBe('12px');
  await expect.poll(() => page.locator('#orvandel-theme-style').textContent(), { message: "the theme's own style sheet" }).toBe(aero.css);
  await expect.poll(() => page.locator('#orvandel-appearance-style').textContent(), { message: "the theme's variables" }).toMatch(/--success: #177d5a;/);
  await expect
    .poll(async () => (await evaluate(page, 'environment_get_custom_theme', () => window.__orvandel.commands.environmentGetCustomTheme())).themeId, {
      message: 'the stored theme',
    })
    .toBe('frutiger-aero');
  // The language: Japanese, German, Japanese again; each catalogue arrives once.
  const select = page.locator('[data-language-select]');
  await expect(page.getByLabel('Language'), 'the title labels the select').toHaveCount(1);
  await select.selectOption('ja');
  await page.getByRole('heading', { name: '外観' }).waitFor();
  await page.locator('[lang=ja] [data-page=settingsCustomization]').waitFor();
  await select.selectOption('de');
  await page.getByRole('heading', { name: 'Darstellung' }).waitFor();
  await select.selectOption('ja');
  await page.getByRole('heading', { name: '外観' }).waitFor();
  expect(
    catalogueLoads.filter((u) => u.includes('/ja-')),
    'the Japanese catalogue is fetched once',
  ).toHaveLength(1);
  await expect
    .poll(() => evaluate(page, 'environment_language', () => window.__orvandel.commands.environmentLanguage()), {
      message: 'Japanese stored as the last choice',
    })
    .toBe('ja');
  // Removing the installed theme falls back to Dark Mode.
  await evaluate(page, 'themes_remove', () => window.__orvandel.commands.themesRemove({ id: 'frutiger-aero' }));
  await expect.poll(() => rootStyle('--background'), { message: 'Dark Mode after removal' }).toBe('#0a0a0a');
  await shot(page, 'theme-dark-after-removal');
  writeTheme(aero);
  // After a restart: the stored theme at boot, the start-up language from the start-up information.
  await page.route('http://velmoth.localhost/global-info.js', (route) =>
    route.fulfill({ contentType: 'application/javascript', body: 'globalThis.velmothGlobalInfo = { language: "de" };' }),
  );
  await page.reload();
  await page.getByRole('heading', { name: 'Darstellung' }).waitFor();
  await expect.poll(() => rootStyle('--background'), { message: 'the stored theme at boot' }).toBe('#c3d3dc');
  await expect(page.locator('html')).toHaveAttribute('lang', 'de');
  await page.getByRole('button', { name: 'Datei' }).waitFor();
});

test('sounds: the open sound and the boot intro are served and decode', async ({ page, hosts }) => {
  const host = await hosts.start();
  await page.goto(`${host.url}/settings/info`);
  await page.locator('[data-page]').first().waitFor({ state: 'attached' });
  for (const path of ['/sounds/open.ogg', '/sounds/intro.mp3']) {
    const decoded = () =>
      evaluate(
        page,
        `decode ${path}`,
        (src) =>
          new Promise((resolve) => {
            const a = new Audio(src);
            a.onloadedmetadata = () => resolve(a.duration);
            a.onerror = () => resolve(`failed: ${a.error?.code}`);
          }),
        path,
      );
    await expect.poll(decoded, { message: path }).toBeGreaterThan(0.1);
  }
});

test('toasts: the close button shows a focus mark when the keyboard reaches it', async ({ page, hosts }) => {
  const host = await hosts.start({ args: ['--start-toast'] });
  await page.goto(`${host.url}/settings/info`);
  await page.addStyleTag({ content: HOLD_TOASTS });
  const toast = page.locator('.Toastify__toast', { hasText: 'test host started' });
  await toast.waitFor();
  const close = toast.locator('.Toastify__close-button');
  await expect(close).toHaveCSS('outline-style', 'none');
  // No pointer has been used: a focus given now is a keyboard focus.
  await close.focus();
  await expect(close).toBeFocused();
  await expect(close).toHaveCSS('outline-style', 'solid');
  await expect(close).toHaveCSS('outline-width', '2px');
});
