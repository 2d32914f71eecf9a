// Browser tests of the log page against the test host: the program's own
// log ring and records (written through util_log_toast), "log" events sent
// through /__test/event/log, the real level setting in gui-config.json and
// the recording opener (GET /__test/ops lists "open:<path>").
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, newTestPage, shot, test } from './fixtures.mjs';

/** Posts one "log" event to the host's open pages. */
async function logEvent(host, message, { level = 'Info', target = 'orvandel::e2e', project_path = null } = {}) {
  const body = JSON.stringify({ time: new Date().toISOString(), level, target, message, gui_toast: null, project_path });
  const res = await host.fetch('/__test/event/log', { method: 'POST', body });
  expect(res.status, `the event "${message}" was sent`).toBe(204);
}

/**
 * A new page of the host on the library, with the program's start-up information of `home` as its
 * `vpmHomeFolder`, once every log event sent so far has arrived: an error entry toasts, and the
 * events come in order. The log page is then opened from the Tools menu, within the page.
 */
async function openLogPage(context, host) {
  const page = await newTestPage(context);
  const info = { language: 'en', osType: 'Linux', vpmHomeFolder: `${host.dataFolder}/` };
  await page.route('http://velmoth.localhost/global-info.js', (route) =>
    route.fulfill({ contentType: 'application/javascript', body: `globalThis.velmothGlobalInfo = ${JSON.stringify(info)};` }),
  );
  await page.goto(`${host.url}/library`);
  await page.locator('[data-page]').first().waitFor();
  await logEvent(host, 'earlier events delivered', { level: 'Error' });
  await page.locator('.Toastify__toast', { hasText: 'earlier events delivered' }).first().waitFor();
  await page.getByRole('button', { name: 'Tools' }).click();
  await page.getByRole('menuitem', { name: 'Logs' }).click();
  await page.locator('[data-page=log]').waitFor();
  return page;
}

const rows = (page) => page.locator('[data-log-row]');
const row = (page, text) => rows(page).filter({ hasText: text });
const opened = async (host) => (await host.ops()).filter((op) => op.startsWith('open:')).map((op) => op.slice('open:'.length));
const shownLevels = (host) => JSON.parse(readFileSync(join(host.dataFolder, 'velmoth', 'gui-config.json'), 'utf8')).logsLevel;

test('the log page: native entries oldest first, live ones appended in view, auto-scroll, messages, chips, folders and the find keys', async ({
  context,
  hosts,
}) => {
  const chipFolder = (data) => join(data, 'Projects', 'Chip Project');
  const host = await hosts.start({
    prepare: (data) => {
      mkdirSync(join(data, 'velmoth', 'gui-logs'), { recursive: true });
      mkdirSync(chipFolder(data), { recursive: true });
    },
  });
  await host.call('util_log_toast', { level: 'info', message: 'record one' });
  await host.call('util_log_toast', { level: 'warn', message: 'record two' });
  const page = await openLogPage(context, host);
  const list = page.locator('[data-log-list]');
  const count = page.locator('[data-log-count]');

  const search = page.getByRole('searchbox', { name: 'Search' });
  await test.step('the native entries, oldest first, then live records and events at the end, kept in view', async () => {
    // The ring holds the host's start-up lines too: the two records are found by a search.
    await search.fill('record');
    await expect(rows(page)).toHaveText([/record one/, /record two/]);
    await host.call('util_log_toast', { level: 'info', message: 'record three' });
    await expect(rows(page)).toHaveText([/record one/, /record two/, /record three/]);
    await expect(row(page, 'record three').locator('[data-source-badge=toast]')).toHaveText('Toast');
    await search.fill('');
    for (let i = 0; i < 60; i++) await logEvent(host, `filler ${i}`, { level: i % 3 ? 'Info' : 'Debug' });
    await logEvent(host, 'the newest event');
    // At the end, after the fillers (the program's own background work may have logged after it).
    await expect(row(page, 'the newest event')).toBeInViewport();
    const indexOf = (text) => row(page, text).getAttribute('data-index').then(Number);
    expect(await indexOf('the newest event')).toBeGreaterThan(await indexOf('filler 59'));
    await expect(rows(page).last()).toBeInViewport();
    // One row more, with the end in view: it is brought into view too.
    await logEvent(host, 'one more event');
    await expect(row(page, 'one more event')).toBeInViewport();
    await expect(rows(page).last()).toBeInViewport();
    await shot(page, 'log-list');
  });

  await test.step('auto-scroll turned off keeps the position, and stays off after a reload', async () => {
    const toggle = page.locator('[data-auto-scroll]');
    await expect(toggle).toHaveAttribute('aria-pressed', 'true');
    await toggle.click();
    await expect(toggle).toHaveAttribute('aria-pressed', 'false');
    const firstRow = page.locator('[data-log-row][data-index="0"]');
    await list.evaluate((el) => (el.scrollTop = 0));
    await expect(firstRow).toBeInViewport();
    const before = Number(await count.textContent());
    await logEvent(host, 'while auto-scroll is off');
    await expect.poll(async () => Number(await count.textContent()), { message: 'the new entry drawn' }).toBeGreaterThan(before);
    await expect.poll(() => list.evaluate((el) => el.scrollTop), { message: 'the list left at its top' }).toBe(0);
    await expect(firstRow).toBeInViewport();
    await page.reload();
    await page.locator('[data-page=log]').waitFor();
    await expect(toggle).toHaveAttribute('aria-pressed', 'false');
  });

  await test.step('a search without hits, and long, short and marked-up messages', async () => {
    await logEvent(host, 'alpha line\nbeta line\ngamma line');
    await logEvent(host, 'uno line\ndos line');
    await logEvent(host, 'markup <b>x</b> here', { project_path: chipFolder(host.dataFolder) });
    await logEvent(host, 'the gone project', { project_path: join(host.dataFolder, 'Projects', 'Gone Project') });
    await search.fill('no such text anywhere');
    await expect(page.getByText('No entries match')).toBeVisible();
    await expect(page.getByText('Try a different search, or turn on more levels and sources.')).toBeVisible();
    await expect(count).toHaveText(/^0 \/ \d+$/);
    await shot(page, 'log-no-match');

    await search.fill('ALPHA');
    await expect(rows(page)).toHaveCount(1);
    const message = rows(page).locator('[data-log-message]');
    const marker = rows(page).locator('[data-collapsed-marker]');
    await expect(message).toHaveText('alpha line...');
    await rows(page).locator('[data-log-first-line]').click();
    await expect(marker).toHaveCount(0);
    await expect(message).toHaveText('alpha linebeta line\ngamma line');
    await rows(page).locator('[data-log-first-line]').click();
    await expect(message).toHaveText('alpha line...');

    await search.fill('uno');
    await expect(rows(page)).toHaveCount(1);
    await expect(rows(page).locator('[data-log-message]')).toHaveText('uno line\ndos line');
    await expect(rows(page).locator('[data-collapsed-marker], [data-log-first-line]')).toHaveCount(0);

    await search.fill('<b>');
    await expect(rows(page)).toHaveCount(1);
    await expect(rows(page).locator('[data-log-message]')).toContainText('markup <b>x</b> here');
    await expect(rows(page).locator('b')).toHaveCount(0);
  });

  await test.step('the project chip and "Log Directory" reach the opener; a deleted folder is told', async () => {
    const chip = rows(page).locator('[data-project-chip]');
    await expect(chip).toHaveText('Chip Project');
    await expect(chip).toHaveAttribute('title', `Open folder for this project in the file explorer\n${chipFolder(host.dataFolder)}`);
    await chip.click();
    await expect.poll(() => opened(host), { message: 'the project folder opened' }).toContain(chipFolder(host.dataFolder));
    await page.getByRole('button', { name: 'Log Directory' }).click();
    await expect.poll(() => opened(host), { message: 'the log folder opened' }).toContain(`${host.dataFolder}//velmoth/gui-logs`);

    await search.fill('the gone project');
    await expect(rows(page)).toHaveCount(1);
    await rows(page).locator('[data-project-chip]').click();
    await expect(page.locator('.Toastify__toast', { hasText: 'Path does not exist' }).first()).toBeVisible();
    expect(await opened(host), 'nothing opened for the gone folder').not.toContain(join(host.dataFolder, 'Projects', 'Gone Project'));
  });

  await test.step('Ctrl+F and F3 focus the search', async () => {
    for (const key of ['Control+f', 'F3']) {
      await page.locator('[data-page=log] h1').click();
      await expect(search).not.toBeFocused();
      await page.keyboard.press(key);
      await expect(search, `${key} focuses the search`).toBeFocused();
    }
  });
});

test('the log page: the level and source filters, a failing save, and an empty list', async ({ context, hosts }) => {
  const host = await hosts.start();
  const page = await newTestPage(context);
  // The list as the page first reads it is empty, and no event reaches the page until the stream is
  // let through: the program's own ring and its polls' errors always hold entries. Until then each
  // stream ends at once and is opened again 200 ms later.
  await page.route('**/__ipc/util_get_log_entries', (route) => route.fulfill({ contentType: 'application/json', body: '[]' }));
  await page.route('**/__events', (route) => route.fulfill({ contentType: 'text/event-stream', body: 'retry: 200\n\n' }));
  await page.goto(`${host.url}/log`);
  await page.locator('[data-page=log]').waitFor();
  const count = page.locator('[data-log-count]');
  const search = page.getByRole('searchbox', { name: 'Search' });
  const debugRows = page.locator('[data-log-row][data-level=Debug]');

  await test.step('an empty list, then live entries', async () => {
    await expect(page.getByText('No log entries yet')).toBeVisible();
    await expect(page.getByText('Things Orvandel does will show up here as they happen.')).toBeVisible();
    await shot(page, 'log-empty');
    await page.unroute('**/__events');
    await logEvent(host, 'a debug zebra', { level: 'Debug' });
    await logEvent(host, 'an info zebra');
    await logEvent(host, 'a unity zebra', { target: 'velmoth_vpm::unity_project::add_package' });
    // With the stream come the host's own entries since its start: the three are found by a search.
    await search.fill('zebra');
    await expect(rows(page)).toHaveText([/a debug zebra/, /an info zebra/, /a unity zebra/]);
    await expect(count).toHaveText(/^3 \/ \d+$/);
    await expect(row(page, 'a unity zebra').locator('[data-source-badge]')).toHaveText('Unity');
  });

  const trigger = page.getByRole('button', { name: 'Logs Level Filter' });
  const item = (name) => page.getByRole('menuitemcheckbox', { name });
  await test.step('the source filter: Unity off counts only the other entries', async () => {
    await trigger.click();
    await expect(page.locator('[data-log-filter-menu]').getByText('Source')).toBeVisible();
    await shot(page, 'log-filter-menu');
    await item('Unity').click();
    await expect(item('Unity')).toHaveAttribute('aria-checked', 'false');
    await expect(row(page, 'a unity zebra')).toHaveCount(0);
    await expect(count).toHaveText(/^2 \/ \d+$/);
    await item('Unity').click();
    await expect(count).toHaveText(/^3 \/ \d+$/);
    await page.keyboard.press('Escape');
    await expect(item('Unity')).toHaveCount(0);
    // The closed menu gives the focus back to its button a moment after it goes: a menu opened
    // before that would lose the focus to it and close again.
    await expect(trigger).toBeFocused();
  });

  await test.step('levels from the keyboard: Space hides Debug at once and stores it, Enter shows it again', async () => {
    await trigger.focus();
    await page.keyboard.press('Enter');
    await expect(item('Info')).toBeFocused();
    // The menu moves the focus a moment after the key: a key pressed before that moves from the
    // same item again, as a person's repeating key never does.
    for (const next of ['Warn', 'Error', 'Debug']) {
      await page.keyboard.press('ArrowDown');
      await expect(item(next)).toBeFocused();
    }
    await page.keyboard.press('Space');
    await expect(debugRows).toHaveCount(0);
    await expect(item('Debug')).toHaveAttribute('aria-checked', 'false');
    await expect(row(page, 'an info zebra')).toHaveCount(1);
    await expect.poll(() => shownLevels(host), { message: 'Debug removed in gui-config.json' }).toEqual(['Error', 'Warn', 'Info']);
    await page.keyboard.press('Enter');
    await expect(debugRows).toHaveCount(1);
    await expect.poll(() => shownLevels(host), { message: 'Debug appended in gui-config.json' }).toEqual(['Error', 'Warn', 'Info', 'Debug']);
  });

  await test.step('a failing save hides Debug while in flight, then brings it back with the error', async () => {
    let answer;
    const held = new Promise((resolve) => (answer = resolve));
    await page.route('**/__ipc/environment_set_logs_level', async (route) => {
      await held;
      await route.fulfill({
        status: 400,
        contentType: 'application/json',
        body: JSON.stringify({ type: 'Handleable', message: 'the levels could not be stored', body: { type: 'Io' } }),
      });
    });
    await item('Debug').click();
    await expect(debugRows).toHaveCount(0);
    answer();
    await expect(page.locator('.Toastify__toast', { hasText: 'the levels could not be stored' })).toBeVisible();
    await expect(debugRows).toHaveCount(1);
    await expect(item('Debug')).toHaveAttribute('aria-checked', 'true');
    await expect.poll(() => shownLevels(host), { message: 'the stored levels unchanged' }).toEqual(['Error', 'Warn', 'Info', 'Debug']);
  });
});
