// Browser tests of the Installs page's Orvandel tab against the test host's real
// commands and a fake update host (updateHost.mjs): the release list and its
// notes, the update check, Update, the beta channel switch, "Show folder" and
// the tab without update checks. The pages are told the program is 1.2.3,
// as the test host's own start-up information would.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { expect, HIDE_TOASTS, newTestPage, shot, test as base } from './fixtures.mjs';
import { manifest, startUpdateHost } from './updateHost.mjs';

/** The fake update host of the test (see updateHost.mjs). */
const test = base.extend({
  updates: async ({}, use) => {
    const updates = await startUpdateHost();
    await use(updates);
    await updates.close();
  },
});

const RELEASES = [
  { version: '1.2.0', channel: 'stable', date: '2025-12-01', notes: 'Older release.' },
  { version: '1.3.0-beta.2', channel: 'beta', date: '2026-02-10', notes: 'Beta notes.' },
  { version: '1.3.0', channel: 'stable', date: '2026-03-01', notes: 'Faster project lists.\n\n- Quicker start\n• <b>bold</b> stays text' },
  { version: '1.2.3', channel: 'stable', date: '2026-01-15', notes: 'The installed release.' },
];

/** The start-up information of the program at 1.2.3 on Linux, with update checks unless `checkForUpdates` is false. */
const startupInfo = (checkForUpdates = true) => ({ language: 'en', osType: 'Linux', version: '1.2.3', checkForUpdates });

/** A new page of `context` on the host's Orvandel tab with the start-up information `info`, once the tab is shown. */
async function openTab(context, host, info = startupInfo()) {
  const page = await newTestPage(context);
  await page.route('http://velmoth.localhost/global-info.js', (route) =>
    route.fulfill({ contentType: 'application/javascript', body: `globalThis.velmothGlobalInfo = ${JSON.stringify(info)};` }),
  );
  await page.goto(`${host.url}/installs?tab=orvandel`);
  await page.locator('[data-tab-panel=orvandel]').waitFor();
  return page;
}

const row = (page, version) => page.locator(`[data-program-version="${version}"]`);
const rowVersions = (page) => page.locator('[data-program-version]');
/** Polls the listed versions, top to bottom. */
const expectVersions = (page, versions) =>
  expect
    .poll(() => rowVersions(page).evaluateAll((rows) => rows.map((r) => r.getAttribute('data-program-version'))), { message: 'the listed versions' })
    .toEqual(versions);
const status = (page) => page.locator('[data-update-status]');
const footer = (page) => page.locator('[data-install-kind]');

/** A per-user installation in a temporary folder: options for a host that runs from it and asks `updates`. */
function userInstallation(updates) {
  const base = mkdtempSync(join(tmpdir(), 'ov-install-'));
  const install = join(base, 'apps', 'orvandel');
  mkdirSync(install, { recursive: true });
  writeFileSync(join(install, 'orvandel'), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
  return {
    install,
    hostOptions: {
      args: [...updates.hostArgs, '--program-path', join(install, 'orvandel')],
      prepare(dataFolder) {
        const registration = join(dirname(dataFolder), 'orvandel', 'install-path');
        mkdirSync(dirname(registration), { recursive: true });
        writeFileSync(registration, `${install}\n`);
      },
    },
    remove: () => rmSync(base, { recursive: true, force: true }),
  };
}

test('a portable copy: the history failing and loading again, the list with its notes, the check and Update', async ({ context, hosts, updates }) => {
  updates.history(undefined, 503);
  updates.answer(undefined, 204);
  const host = await hosts.start({ args: updates.hostArgs });
  const page = await openTab(context, host);
  await test.step('the history failing: the empty state, and "Try again" once the host is back', async () => {
    await expect(page.getByText('No versions to show')).toBeVisible();
    await expect(page.getByText("The list of Orvandel versions couldn't load. Check your connection and try again.")).toBeVisible();
    await shot(page, 'program-versions-empty', { style: HIDE_TOASTS });
    updates.history(RELEASES);
    await page.getByRole('button', { name: 'Try again' }).click();
    await expect(rowVersions(page)).toHaveCount(3);
  });
  await test.step('the stable releases newest first, badges, dates, the newer row tinted, the newest notes open', async () => {
    await expect(status(page)).toHaveText('Orvandel on this computer, and every version that was released.');
    await expectVersions(page, ['1.3.0', '1.2.3', '1.2.0']);
    await expect(row(page, '1.3.0').getByText('Stable', { exact: true })).toBeVisible();
    await expect(row(page, '1.3.0').getByText('Latest', { exact: true })).toBeVisible();
    await expect(row(page, '1.2.3').getByText('Installed', { exact: true })).toBeVisible();
    await expect(row(page, '1.2.3').getByText('Latest', { exact: true })).toHaveCount(0);
    await expect(page.locator('[data-release-date]')).toHaveText(['Mar 1, 2026', 'Jan 15, 2026', 'Dec 1, 2025']);
    await expect(page.locator('[data-newer]')).toHaveAttribute('data-program-version', '1.3.0');
    await expect(row(page, '1.2.3').locator('[data-install-place]')).toHaveText(/orvandel-testhost$/);
    const notes = row(page, '1.3.0').locator('[data-release-notes]');
    await expect(notes.locator('p')).toHaveText(['Faster project lists.']);
    await expect(notes.locator('li')).toHaveText(['Quicker start', '<b>bold</b> stays text']);
    await expect(notes.locator('b')).toHaveCount(0);
    await expect(page.locator('[data-release-notes]')).toHaveCount(1);
    await expect(footer(page)).toHaveText(
      "A portable or moved copy: it can't update itself, so new versions come from the install page. Beta versions are off: change it in Manage on the installed version.",
    );
  });
  await test.step('a click on a row outside its buttons opens its notes; the chevron turns', async () => {
    await row(page, '1.2.0').locator('[data-release-date]').click();
    await expect(row(page, '1.2.0').locator('[data-release-notes]')).toHaveText('Older release.');
    await expect(row(page, '1.2.0').getByRole('button', { name: "What's new in 1.2.0" })).toHaveAttribute('aria-expanded', 'true');
    await expect(row(page, '1.3.0').locator('[data-release-notes]')).toBeVisible();
    await shot(page, 'program-versions-list', { style: HIDE_TOASTS });
  });
  await test.step('a portable copy has no "Show folder"', async () => {
    await row(page, '1.2.3').getByRole('button', { name: 'Manage' }).click();
    await expect(page.getByRole('menuitemcheckbox', { name: 'Get beta versions' })).toBeVisible();
    await expect(page.getByRole('menuitem', { name: 'Show folder' })).toHaveCount(0);
    await page.keyboard.press('Escape');
    await expect(page.getByRole('menu')).toHaveCount(0);
  });
  const check = page.getByRole('button', { name: 'Check for Updates' });
  await test.step('"Check for Updates": the spinner, then the found version and the history read again', async () => {
    updates.answer(manifest('1.3.0', 'Faster project lists.'), 200, 1500);
    const asked = updates.seen().filter((p) => p === '/releases.json').length;
    await check.click();
    await expect(check).toBeDisabled();
    await expect(check.locator('.animate-spin')).toHaveCount(1);
    await expect(status(page)).toHaveText('Looking for updates...');
    await expect(status(page)).toHaveText('Orvandel 1.3.0 is available.');
    await expect(check).toBeEnabled();
    await expect.poll(() => updates.seen().filter((p) => p === '/releases.json').length, { message: 'the history refetched' }).toBeGreaterThan(asked);
    await shot(page, 'program-versions-available', { style: HIDE_TOASTS });
  });
  await test.step('"Update" on the newer row opens the update dialog with that release', async () => {
    await expect(row(page, '1.2.0').getByRole('button', { name: 'Update' })).toHaveCount(0);
    await row(page, '1.3.0').getByRole('button', { name: 'Update' }).click();
    const dialog = page.getByRole('dialog', { name: 'Orvandel Updates' });
    await expect(dialog.getByText('Faster project lists.')).toBeVisible();
    await expect(dialog.locator('dd')).toHaveText(['1.2.3', '1.3.0']);
    await expect(dialog.getByRole('button', { name: 'Open Download Page' })).toBeVisible();
    await shot(page, 'program-versions-update-dialog', { style: HIDE_TOASTS });
    await dialog.getByRole('button', { name: 'Dismiss' }).click();
    await expect(dialog).toHaveCount(0);
  });
  await test.step('the host answering 204, then not answering', async () => {
    updates.answer(undefined, 204);
    await check.click();
    await expect(status(page)).toHaveText('You have the newest stable version.');
    updates.answer(undefined, 503);
    await check.click();
    await expect(status(page)).toHaveText("Couldn't reach the update address. Check your connection.");
    await expect(status(page)).toHaveClass(/text-destructive/);
    await shot(page, 'program-versions-failed', { style: HIDE_TOASTS });
  });
  await test.step('"Update" without a found update checks again and opens the dialog with its answer', async () => {
    updates.answer(manifest('1.3.0', 'Checked again.'));
    const asked = updates.seen().filter((p) => p === '/latest.json').length;
    await row(page, '1.3.0').getByRole('button', { name: 'Update' }).click();
    const dialog = page.getByRole('dialog', { name: 'Orvandel Updates' });
    await expect(dialog.getByText('Checked again.')).toBeVisible();
    await expect.poll(() => updates.seen().filter((p) => p === '/latest.json').length, { message: 'checked once more' }).toBe(asked + 1);
    await dialog.getByRole('button', { name: 'Dismiss' }).click();
    await expect(dialog).toHaveCount(0);
  });
});

test('a per-user installation: notes and the Manage menu by keyboard, the beta switch, "Show folder"; no update controls without update checks', async ({
  context,
  hosts,
  updates,
}) => {
  updates.history(RELEASES);
  updates.answer(undefined, 204);
  const installation = userInstallation(updates);
  const host = await hosts.start(installation.hostOptions);
  const page = await openTab(context, host);
  await test.step('the footer and install folder of a per-user installation', async () => {
    await expect(footer(page)).toHaveText(
      'Installed for you. Updates install themselves. Beta versions are off: change it in Manage on the installed version.',
    );
    await expect(row(page, '1.2.3').locator('[data-install-place]')).toHaveText(installation.install);
  });
  await test.step('a chevron opens and closes its notes with Enter and Space', async () => {
    const chevron = row(page, '1.2.3').getByRole('button', { name: "What's new in 1.2.3" });
    await chevron.focus();
    await page.keyboard.press('Enter');
    await expect(row(page, '1.2.3').locator('[data-release-notes]')).toHaveText('The installed release.');
    await page.keyboard.press('Space');
    await expect(row(page, '1.2.3').locator('[data-release-notes]')).toHaveCount(0);
    await page.keyboard.press('Space');
    await expect(chevron).toHaveAttribute('aria-expanded', 'true');
    await page.keyboard.press('Enter');
    await expect(chevron).toHaveAttribute('aria-expanded', 'false');
  });
  const manage = row(page, '1.2.3').getByRole('button', { name: 'Manage' });
  await test.step('"Get beta versions" chosen with the arrow keys and Enter stores the beta channel and sets the check back', async () => {
    await page.getByRole('button', { name: 'Check for Updates' }).click();
    await expect(status(page)).toHaveText('You have the newest stable version.');
    await manage.focus();
    await page.keyboard.press('Enter');
    await expect(page.getByRole('menuitem', { name: 'Show folder' })).toBeFocused();
    await page.keyboard.press('ArrowDown');
    const beta = page.getByRole('menuitemcheckbox', { name: 'Get beta versions' });
    await expect(beta).toBeFocused();
    await expect(beta).toHaveAttribute('aria-checked', 'false');
    await page.keyboard.press('Enter');
    await expect(page.getByRole('menu')).toHaveCount(0);
    const config = join(host.dataFolder, 'velmoth', 'gui-config.json');
    await expect.poll(() => JSON.parse(readFileSync(config, 'utf8')).releaseChannel, { message: 'the stored channel' }).toBe('beta');
    await expectVersions(page, ['1.3.0', '1.3.0-beta.2', '1.2.3', '1.2.0']);
    await expect(row(page, '1.3.0-beta.2').getByText('Beta', { exact: true })).toBeVisible();
    await expect(footer(page)).toHaveText(/Beta versions are on: change it in Manage on the installed version\.$/);
    await expect(status(page)).toHaveText('Orvandel on this computer, and every version that was released.');
    await manage.click();
    await expect(page.getByRole('menuitemcheckbox', { name: 'Get beta versions' })).toHaveAttribute('aria-checked', 'true');
    await shot(page, 'program-versions-beta');
    await page.keyboard.press('Escape');
    await expect(page.getByRole('menu')).toHaveCount(0);
  });
  await test.step('"Show folder" hands the installation folder to the opener', async () => {
    await manage.focus();
    await page.keyboard.press('Enter');
    await expect(page.getByRole('menuitem', { name: 'Show folder' })).toBeFocused();
    await page.keyboard.press('Enter');
    await expect
      .poll(async () => (await host.ops()).filter((op) => op.startsWith('open:')), { message: 'the folder opened' })
      .toEqual([`open:${installation.install}`]);
  });
  await test.step('without update checks: the list, but no check, Update or beta controls', async () => {
    const quiet = await openTab(context, host, startupInfo(false));
    await expectVersions(quiet, ['1.3.0', '1.3.0-beta.2', '1.2.3', '1.2.0']);
    await expect(quiet.getByRole('button', { name: 'Check for Updates' })).toHaveCount(0);
    await expect(quiet.getByRole('button', { name: 'Update', exact: true })).toHaveCount(0);
    await row(quiet, '1.2.3').getByRole('button', { name: 'Manage' }).click();
    await expect(quiet.getByRole('menuitem', { name: 'Show folder' })).toBeVisible();
    await expect(quiet.getByRole('menuitemcheckbox')).toHaveCount(0);
    await shot(quiet, 'program-versions-no-update-checks');
  });
  installation.remove();
});
