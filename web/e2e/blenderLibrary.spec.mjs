// Browser tests of the Library view of the Blender versions page against the
// real Blender commands of the test host: switching to it and back, the
// keyboard, a launch by Enter, the statistics, the sort menu, the pictures
// (icon, banner, logo) with their reset, the collections pane and the empty
// states.
import { chmodSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, HIDE_TOASTS, newTestPage, recordToasts, shot as screenshot, test, toastShown, toastsShown } from './fixtures.mjs';

// A 2×2 PNG picture.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==', 'base64');

/** Names by folder: sorted by name they read Alpha, Bravo, Charlie, Delta. */
const NAMES = { '4.10.0': 'Alpha', '4.9.1': 'Bravo', '3.6.5': 'Charlie', '2.93.0': 'Delta' };

/** A host with the fixture builds (each `blender` stays open 3 seconds), one extension, pictures in the data folder. */
const libraryHost = (hosts, folders = Object.keys(NAMES), config = {}) =>
  hosts.start({
    config: {
      blenderVersionMeta: Object.fromEntries(folders.map((f) => [f, { name: NAMES[f] }])),
      blenderVersionSorting: 'name',
      ...config,
    },
    prepare: async (data) => {
      for (const folder of folders) {
        const dir = join(data, 'Blender', folder);
        mkdirSync(dir, { recursive: true });
        writeFileSync(join(dir, 'blender'), `#!/bin/sh\necho "Blender ${folder}"\nsleep 3\n`);
        chmodSync(join(dir, 'blender'), 0o755);
      }
      if (folders.includes('4.10.0')) {
        const ext = join(data, 'Blender', '4.10.0', 'extensions', 'user_default', 'node_tools');
        mkdirSync(ext, { recursive: true });
        writeFileSync(join(ext, 'blender_manifest.toml'), 'id = "node_tools"\n');
      }
      mkdirSync(join(data, 'pictures'), { recursive: true });
      for (const name of ['icon.png', 'banner.png', 'logo.png', 'gone.png']) writeFileSync(join(data, 'pictures', name), PNG);
    },
  });

const shot = (page, name) => screenshot(page, `blender-library-${name}`, { style: HIDE_TOASTS });
const meta = (host, folder) => JSON.parse(readFileSync(join(host.dataFolder, 'velmoth', 'gui-config.json'), 'utf8')).blenderVersionMeta?.[folder] ?? {};
const stored = (page, name) => page.evaluate((n) => localStorage.getItem(`orvandel-persisted-${n}`), name);
const pickFile = async (host, path) => expect((await host.fetch('/__test/dialog', { method: 'POST', body: JSON.stringify([path]) })).status).toBe(204);

async function openLibrary(context, host) {
  const page = await newTestPage(context);
  // The page's picture addresses, answered by the host's asset route.
  await page.route('http://asset.localhost/**', async (route) => {
    const res = await host.fetch(`/__asset${new URL(route.request().url()).pathname}`);
    await route.fulfill({ status: res.status, contentType: res.headers.get('content-type') ?? undefined, body: Buffer.from(await res.arrayBuffer()) });
  });
  await page.goto(`${host.url}/blender-projects`);
  await page.getByRole('button', { name: 'Library Mode' }).click();
  await expect(page.locator('[data-view=Library]')).toBeVisible();
  return page;
}

test('Library mode: switched to and back, the keyboard, Enter launching, the statistics and the sort menu', async ({ context, hosts }) => {
  const host = await libraryHost(hosts);
  const page = await openLibrary(context, host);
  const entries = page.locator('[data-library-navigator] [data-folder]');
  const detail = page.locator('[data-version-detail]');
  const stat = (name) => detail.locator(`[data-stat="${name}"]`);

  await test.step('the navigator lists the versions and the first is shown with its statistics', async () => {
    await expect(entries.locator('[data-name]')).toHaveText(['Alpha', 'Bravo', 'Charlie', 'Delta']);
    // The page header is hidden: its search field is the navigator's only.
    await expect(page.getByPlaceholder('Search Blender versions…')).toHaveCount(1);
    await expect(page.locator('[data-library-navigator]').getByPlaceholder('Search Blender versions…')).toBeVisible();
    await expect(detail).toHaveAttribute('data-version-detail', '4.10.0');
    await expect(stat('last launched')).toHaveText('Never');
    await expect(stat('theme')).toHaveText('Default');
    await expect(stat('mods')).toHaveText('1');
    await expect(stat('mods')).toHaveAttribute('title', '1 add-on, theme: Default');
    await expect(detail.locator('[data-version-logo]')).toHaveAttribute('data-version-logo', 'default');
    await shot(page, 'detail');
  });

  await test.step('ArrowDown twice and End move the selection, the detail follows and the choice is kept', async () => {
    await page.locator('[data-library-list]').focus();
    await page.keyboard.press('ArrowDown');
    await expect(detail).toHaveAttribute('data-version-detail', '4.9.1');
    await page.keyboard.press('ArrowDown');
    await expect(detail).toHaveAttribute('data-version-detail', '3.6.5');
    await expect.poll(() => stored(page, 'blender-library-selected')).toBe('3.6.5');
    await page.keyboard.press('End');
    await expect(detail).toHaveAttribute('data-version-detail', '2.93.0');
    await expect(page.locator('[data-library-navigator] [data-folder="2.93.0"] [data-name]')).toHaveClass(/font-bold/);
    await page.keyboard.press('End');
    await expect(detail).toHaveAttribute('data-version-detail', '2.93.0');
    await expect.poll(() => stored(page, 'blender-library-selected')).toBe('2.93.0');
  });

  await test.step('Enter launches the selected version: its running dot and check come, then go', async () => {
    const entry = page.locator('[data-library-navigator] [data-folder="2.93.0"]');
    await page.keyboard.press('Enter');
    await expect(entry.locator('[data-running-dot]')).toBeVisible();
    await expect(entry.getByRole('button', { name: 'This version is already running' })).toBeDisabled();
    await expect(detail.getByRole('button', { name: 'Active' })).toBeDisabled();
    await shot(page, 'navigator-running');
    await expect(entry.locator('[data-running-dot]')).toHaveCount(0);
    await expect(entry.getByRole('button', { name: 'Launch Blender' })).toBeEnabled();
    await expect(stat('last launched')).toHaveText('Moments ago');
  });

  await test.step('the sort menu keeps the direction, and its toggle reverses', async () => {
    const sortButton = page.getByRole('button', { name: 'Sort by' });
    await sortButton.click();
    const menu = page.getByRole('menu', { name: 'Sort by' });
    await expect(menu.getByRole('menuitemcheckbox', { name: 'Name' })).toHaveAttribute('aria-checked', 'true');
    await expect(menu.getByRole('menuitemcheckbox')).toHaveText(['Channel', 'Version', 'Name', 'Type', 'Added', 'Last Modified']);
    await shot(page, 'sort-menu');
    await menu.getByRole('menuitemcheckbox', { name: 'Version' }).click();
    await expect.poll(() => host.call('blender_versions_get_sorting')).toBe('version');
    await expect(entries.locator('[data-name]')).toHaveText(['Delta', 'Charlie', 'Bravo', 'Alpha']);
    await sortButton.click();
    await menu.getByRole('menuitem', { name: 'Descending' }).click();
    await expect.poll(() => host.call('blender_versions_get_sorting')).toBe('versionReversed');
    await expect(entries.locator('[data-name]')).toHaveText(['Alpha', 'Bravo', 'Charlie', 'Delta']);
    await sortButton.click();
    await expect(menu.getByRole('menuitem', { name: 'Ascending' })).toBeVisible();
    await menu.getByRole('menuitemcheckbox', { name: 'Name' }).click();
    await expect.poll(() => host.call('blender_versions_get_sorting')).toBe('nameReversed');
  });

  await test.step('a narrow pane leaves out the statistics and shows Last launched in Details', async () => {
    await page.setViewportSize({ width: 900, height: 760 });
    await expect(detail.locator('[data-stats]')).toHaveCount(0);
    await expect(detail.getByText('Last launched', { exact: true })).toBeVisible();
    await page.setViewportSize({ width: 1200, height: 760 });
    await expect(detail.locator('[data-stats]')).toBeVisible();
  });

  await test.step("the navigator's view switch goes back to List", async () => {
    await page.locator('[data-library-toolbar]').getByRole('button', { name: 'List view' }).click();
    await expect(page.locator('[data-page=blenderProjects] tbody tr')).toHaveCount(4);
    await expect.poll(() => page.evaluate(() => localStorage.getItem('orvandel-view-mode-blender-projects'))).toBe('List');
  });
});

test('Library mode pictures: the icon picked, reset and reset once when its file is gone; the banner menu', async ({ context, hosts }) => {
  const host = await libraryHost(hosts, ['4.10.0', '4.9.1']);
  const picture = (name) => join(host.dataFolder, 'pictures', name);
  await recordToasts(context);
  const page = await openLibrary(context, host);
  const icon = page.locator('[data-library-navigator] [data-folder="4.10.0"]').getByRole('button', { name: 'Change icon' });
  const detail = page.locator('[data-version-detail]');
  const banner = detail.locator('[data-hero-banner]');

  await test.step('a picked icon is saved and shown; Reset Icon clears it', async () => {
    await pickFile(host, picture('icon.png'));
    await icon.click();
    await expect.poll(() => meta(host, '4.10.0').iconPath).toBe(picture('icon.png'));
    await expect(icon).toHaveAttribute('data-version-icon', picture('icon.png'));
    await icon.click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Reset Icon' }).click();
    await expect.poll(() => meta(host, '4.10.0').iconPath ?? null).toBe(null);
    await expect(icon).not.toHaveAttribute('data-version-icon');
  });

  await test.step('the banner menu sets and clears the background and the logo', async () => {
    await pickFile(host, picture('banner.png'));
    await banner.click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Set Custom Background' }).click();
    await expect.poll(() => meta(host, '4.10.0').bannerPath).toBe(picture('banner.png'));
    await expect(banner).toHaveAttribute('data-banner-loaded', 'true');
    await pickFile(host, picture('logo.png'));
    await banner.click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Browse Custom Logo Image…' }).click();
    await expect.poll(() => meta(host, '4.10.0').logoPath).toBe(picture('logo.png'));
    await expect(detail.locator('img[data-version-logo]')).toHaveAttribute('alt', 'Alpha');
    await shot(page, 'detail-custom');
    await banner.click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Clear Custom Background' }).click();
    await expect.poll(() => meta(host, '4.10.0').bannerPath ?? null).toBe(null);
    await banner.click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Clear Custom Logo' }).click();
    await expect.poll(() => meta(host, '4.10.0').logoPath).toBe('default');
    await expect(detail.locator('[data-version-logo]')).toHaveAttribute('data-version-logo', 'default');
  });

  await test.step('a right-click on the detail opens the version menu, on the banner the banner menu', async () => {
    await detail.getByText('Installed', { exact: true }).click({ button: 'right' });
    await expect(page.getByRole('menuitem', { name: 'Open Blender' })).toBeVisible();
    await page.keyboard.press('Escape');
    await banner.click({ button: 'right' });
    await expect(page.getByRole('menuitem', { name: 'Set Custom Background' })).toBeVisible();
    await expect(page.getByRole('menuitem', { name: 'Open Blender' })).toHaveCount(0);
    await page.keyboard.press('Escape');
  });

  await test.step('an icon whose file was deleted is reset with one warning', async () => {
    await host.call('blender_version_set_icon', { folder: '4.9.1', iconPath: picture('gone.png') });
    rmSync(picture('gone.png'));
    await page.reload();
    await expect.poll(() => meta(host, '4.9.1').iconPath ?? null).toBe(null);
    await toastShown(page, "A picture couldn't be found and was reset to the default.");
    await expect(page.locator('[data-library-navigator] [data-folder="4.9.1"] [data-blender-mark]')).toBeVisible();
    expect(await toastsShown(page, "A picture couldn't be found")).toBe(1);
  });
});

test('Library mode: the collections pane, and the empty states', async ({ context, hosts }) => {
  await test.step('the collections button replaces the detail; selecting a version closes it', async () => {
    const host = await libraryHost(hosts, ['4.10.0', '4.9.1']);
    const page = await openLibrary(context, host);
    await page.getByRole('button', { name: 'Collections' }).click();
    await expect(page.locator('[data-collections-pane]')).toBeVisible();
    await expect(page.locator('[data-version-detail]')).toHaveCount(0);
    await shot(page, 'collections');
    await page.locator('[data-library-navigator] [data-folder="4.9.1"] [data-name]').click();
    await expect(page.locator('[data-collections-pane]')).toHaveCount(0);
    await expect(page.locator('[data-version-detail]')).toHaveAttribute('data-version-detail', '4.9.1');

    await page.getByPlaceholder('Search Blender versions…').fill('zzz');
    await expect(page.getByText('No Blender versions match "zzz".')).toBeVisible();
    await expect(page.getByText('Select a version to see details.')).toBeVisible();
    await shot(page, 'no-match');
  });

  await test.step('with no versions: the download button in the navigator, the prompt and the toolbar on the right', async () => {
    const host = await libraryHost(hosts, []);
    const page = await openLibrary(context, host);
    await expect(page.getByText('No Blender versions installed yet.', { exact: true })).toBeVisible();
    await expect(page.getByText('Select a version to see details.')).toBeVisible();
    await expect(page.locator('[data-library-toolbar]').getByRole('button', { name: 'Library Mode' })).toHaveAttribute('aria-pressed', 'true');
    await shot(page, 'empty');
    await page.locator('[data-navigator-empty]').getByRole('button', { name: 'Download Blender' }).click();
    await expect(page).toHaveURL((u) => u.pathname === '/installs' && u.searchParams.get('tab') === 'blender');
  });
});
