// Browser tests of the Blender versions page against the real Blender
// commands of the test host: the table of fixture builds, a sortable header
// clicked twice, the search with its no-match panel, the download button and
// the empty page.
import { dropThenClick } from './dragClick.mjs';
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { expect, HIDE_TOASTS, newTestPage, recordToasts, shot as screenshot, test } from './fixtures.mjs';

const FOLDERS = ['4.9.1', '4.10.0', '3.6.5'];

/** Writes a fixture build `folder` into the versions folder under `data`. */
function writeBuild(data, folder) {
  const dir = join(data, 'Blender', folder);
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'blender'), `#!/bin/sh\necho "Blender ${folder}"\nsleep 3\n`);
  chmodSync(join(dir, 'blender'), 0o755);
}

/**
 * A host whose versions folder holds `folders`, each with a small `blender` script;
 * `extensions` maps a folder to the ids of the extensions installed in it.
 */
const versionsHost = (hosts, folders, { args = [], extensions = {}, config = {} } = {}) =>
  hosts.start({
    args,
    config,
    prepare: async (data) => {
      for (const folder of folders) writeBuild(data, folder);
      for (const [folder, ids] of Object.entries(extensions))
        for (const id of ids) {
          const dir = join(data, 'Blender', folder, 'extensions', 'user_default', id);
          mkdirSync(dir, { recursive: true });
          writeFileSync(join(dir, 'blender_manifest.toml'), `id = "${id}"\nversion = "1.0.0"\n`);
        }
    },
  });

/** The host's stored interface configuration. */
const config = (host) => JSON.parse(readFileSync(join(host.dataFolder, 'velmoth', 'gui-config.json'), 'utf8'));
const shot = (page, name) => screenshot(page, `blender-versions-${name}`, { style: HIDE_TOASTS });
const rows = (page) => page.locator('[data-page=blenderProjects] tbody tr');

test('the versions table: rows, every sortable header clicked twice, the search, the filters and the no-match panels', async ({ context, hosts }) => {
  const host = await versionsHost(hosts, FOLDERS, {
    extensions: { '4.10.0': ['node_tools'] },
    config: {
      blenderVersionMeta: { '4.9.1': { name: 'Blender', channel: 'Stable', category: 'Avatars' }, '4.10.0': { name: 'Blender', channel: 'Daily' } },
      blenderProjectStatusOverrides: { '3.6.5': 'on-hold' },
    },
  });
  const page = await newTestPage(context);
  await page.goto(`${host.url}/blender-projects`);
  await expect(rows(page)).toHaveCount(3);
  await expect(rows(page).getByRole('button', { name: 'Open Blender' })).toHaveCount(3);
  // The add-on counts come from each version's extensions folder.
  await expect(page.locator('tr[data-folder="4.10.0"] [data-addons]')).toHaveText('1');
  await expect(page.locator('tr[data-folder="4.9.1"] [data-addons]')).toHaveText('0');
  await expect(page.locator('tr[data-folder="3.6.5"] [data-grip]')).toHaveAttribute('title', 'On Hold');
  await shot(page, 'list');

  await test.step('every other sortable header stores its key, then the key reversed', async () => {
    for (const [label, key] of [
      ['Channel', 'channel'],
      ['Name', 'name'],
      ['Type', 'category'],
      ['Added', 'addedAt'],
      ['Last Modified', 'lastModified'],
      ['Add-ons', 'addons'],
    ]) {
      const header = page.locator('thead').getByRole('button', { name: label, exact: true });
      await header.click();
      await expect.poll(() => config(host).blenderVersionSorting).toBe(key);
      await expect(header).toHaveClass(/text-primary/);
      await header.click();
      await expect.poll(() => config(host).blenderVersionSorting).toBe(`${key}Reversed`);
    }
    // Fewest add-ons first, then most: the one build with an extension moves from last to first.
    await expect(rows(page).locator('[data-addons]')).toHaveText(['1', '0', '0']);
  });

  await test.step('the Version header sorts numerically, then reversed, and the value is stored', async () => {
    const header = page.locator('thead').getByRole('button', { name: 'Version' });
    await header.click();
    await expect(rows(page).locator('td:nth-child(3)')).toHaveText(['3.6.5', '4.9.1', '4.10.0']);
    await expect.poll(() => host.call('blender_versions_get_sorting')).toBe('version');
    await header.click();
    await expect(rows(page).locator('td:nth-child(3)')).toHaveText(['4.10.0', '4.9.1', '3.6.5']);
    await expect.poll(() => host.call('blender_versions_get_sorting')).toBe('versionReversed');
  });

  await test.step('the search narrows the rows; a search matching nothing says so', async () => {
    const search = page.getByPlaceholder('Search Blender versions…');
    await search.fill('4.9');
    await expect(rows(page)).toHaveCount(1);
    await search.fill('nothing-like-this');
    await expect(page.getByText('No Blender versions match “nothing-like-this”.')).toBeVisible();
    await shot(page, 'no-search-match');
    await expect(page.getByRole('button', { name: 'Clear filters' })).toHaveCount(0);
    await search.fill('');
    await expect(rows(page)).toHaveCount(3);
  });

  await test.step('the filter popover counts all versions and narrows the rows; both Clear filters empty the sets', async () => {
    const filter = page.getByRole('button', { name: 'Filter', exact: true });
    await filter.click();
    const toggle = (name) => page.getByRole('menuitemcheckbox', { name: new RegExp(`^${name} `) });
    // A version without a stored channel is listed under "Custom".
    await expect(toggle('Stable')).toHaveText('Stable1');
    await expect(toggle('Daily')).toHaveText('Daily1');
    await expect(toggle('Custom')).toHaveText('Custom1');
    await expect(toggle('Avatars')).toHaveText('Avatars1');
    await expect(toggle('Not set')).toHaveText('Not set2');
    await toggle('Stable').click();
    await expect(rows(page)).toHaveCount(1);
    await expect(toggle('Stable')).toHaveAttribute('aria-checked', 'true');
    await toggle('Not set').click();
    await expect(page.locator('[data-filter-badge]')).toHaveText('2');
    await expect(page.getByText('No Blender versions match the active filters.')).toBeVisible();
    await shot(page, 'filters');
    await page.getByRole('dialog').getByRole('button', { name: 'Clear filters' }).click();
    await expect(rows(page)).toHaveCount(3);
    await expect(page.locator('[data-filter-badge]')).toHaveCount(0);
    await toggle('Custom').click();
    await expect(rows(page)).toHaveCount(1);
    await toggle('Avatars').click();
    await page.keyboard.press('Escape');
    await expect(page.getByText('No Blender versions match the active filters.')).toBeVisible();
    await page.getByRole('button', { name: 'Clear filters' }).click();
    await expect(rows(page)).toHaveCount(3);
  });

  await test.step('Download Blender opens the Blender tab of the installs page', async () => {
    await page.getByRole('button', { name: 'Download Blender' }).click();
    await expect(page).toHaveURL((u) => u.pathname === '/installs' && u.searchParams.get('tab') === 'blender');
  });
});

test('a 250-character version is cut short with the whole text in its tooltip, and the other columns stay on screen', async ({ context, hosts }) => {
  const long = `Build${'a'.repeat(245)}`;
  const host = await versionsHost(hosts, [long, '4.9.1']);
  const page = await newTestPage(context);
  await page.goto(`${host.url}/blender-projects`);
  await expect(rows(page)).toHaveCount(2);
  const row = page.locator(`tr[data-folder="${long}"]`);
  const version = row.locator('[data-version]');
  await expect(version).toHaveText(long);
  await expect(version).toHaveAttribute('title', long);
  // The text is wider than its box: it is cut, not wrapped or widened; so is
  // the folder's path under the name, which holds the same 250 characters.
  await expect.poll(() => version.evaluate((e) => e.scrollWidth > e.clientWidth)).toBe(true);
  const path = row.locator('[data-path]');
  await expect(path).toHaveAttribute('title', new RegExp(`/Blender/${long}$`));
  await expect.poll(() => path.evaluate((e) => e.scrollWidth > e.clientWidth)).toBe(true);
  for (const cell of [
    row.locator('[data-grip]'),
    row.locator('[data-branch]'),
    row.locator('[data-name]'),
    row.locator('[data-addons]'),
    row.getByRole('button', { name: 'Open Blender' }),
  ]) {
    await expect(cell).toBeInViewport({ ratio: 1 });
  }
  await expect(page.locator('tr[data-folder="4.9.1"]').getByRole('button', { name: 'Open Blender' })).toBeInViewport({ ratio: 1 });
  await shot(page, 'long-version');
});

test("the page with no versions installed, and the same page in the Library page's Blender tab", async ({ context, hosts }) => {
  const host = await versionsHost(hosts, []);
  const page = await newTestPage(context);
  await page.goto(`${host.url}/blender-projects`);
  await expect(page.getByText('No Blender versions yet')).toBeVisible();
  await expect(rows(page)).toHaveCount(0);
  await shot(page, 'empty');
  await page.goto(`${host.url}/library`);
  await page.getByRole('tab', { name: 'Blender' }).click();
  const tab = page.locator('[data-page=library] [data-page=blenderProjects]');
  await expect(tab.getByText('No Blender versions yet')).toBeVisible();
  await expect(tab.getByRole('button', { name: 'Download Blender' })).toBeVisible();
});

test('the view switch: Grid chosen and kept after a reload, a stored Steam read as Library, Library shown as Grid while library mode is off, the one-button toggle', async ({
  context,
  hosts,
}) => {
  const host = await versionsHost(hosts, FOLDERS);
  const page = await newTestPage(context);
  await page.goto(`${host.url}/blender-projects`);
  const cards = page.locator('[data-page=blenderProjects] [data-view=Grid] article');
  const listButton = page.getByRole('button', { name: 'List view' });
  const gridButton = page.getByRole('button', { name: 'Grid view' });
  await expect(listButton).toHaveAttribute('aria-pressed', 'true');
  await expect(page.getByRole('button', { name: 'Library Mode' })).toHaveAttribute('aria-pressed', 'false');

  await test.step('Grid shows one card per version and is kept after a reload', async () => {
    await gridButton.click();
    await expect(cards).toHaveCount(3);
    await expect(gridButton).toHaveAttribute('aria-pressed', 'true');
    await expect(cards.filter({ hasText: '4.10.0' }).locator('[data-addons]')).toHaveText('0 add-ons');
    await expect(cards.first().getByRole('button', { name: 'Open Blender' })).toBeVisible();
    await shot(page, 'grid');
    await page.reload();
    await expect(cards).toHaveCount(3);
    await expect(rows(page)).toHaveCount(0);
  });

  await test.step('a stored "Steam" is read as Library', async () => {
    await page.evaluate(() => localStorage.setItem('orvandel-view-mode-blender-projects', 'Steam'));
    await page.reload();
    await expect(page.locator('[data-page=blenderProjects] [data-view=Library]')).toBeVisible();
  });

  await test.step('with library mode off a stored Library is shown as Grid; one button toggles List and Grid, named after the other view', async () => {
    await page.evaluate(() => localStorage.setItem('orvandel-view-mode-blender-projects', 'Library'));
    await host.call('environment_set_library_mode_enabled', { enabled: false });
    await page.reload();
    await expect(page.getByRole('button', { name: 'Library Mode' })).toHaveCount(0);
    const toList = page.getByRole('button', { name: 'Switch to List view' });
    await expect(toList).toBeVisible();
    await expect(cards).toHaveCount(3);
    await toList.click();
    await expect(rows(page)).toHaveCount(3);
    await expect(page.getByRole('button', { name: 'Switch to Grid view' })).toBeVisible();
    await expect.poll(() => page.evaluate(() => localStorage.getItem('orvandel-view-mode-blender-projects'))).toBe('List');
  });
});

test('sections: favourites, the category dropdown, collapsed sections per view, the split preference', async ({ context, hosts }) => {
  const host = await versionsHost(hosts, FOLDERS);
  await host.call('blender_version_meta_set', { folder: '4.9.1', name: 'Blender', category: 'Avatars' });
  await host.call('blender_version_favorite_set', { folder: '4.10.0', favorite: true });
  const page = await newTestPage(context);
  await page.goto(`${host.url}/blender-projects`);
  const headers = page.locator('[data-page=blenderProjects] [data-section-header]');
  const inSection = (key) => page.locator(`[data-page=blenderProjects] [data-folder][data-section="${key}"]`);
  const dropdown = page.locator('[data-category-dropdown]');

  await test.step('a favourite is listed in Favorites and in All, both headed', async () => {
    await expect(headers).toHaveText(['Favorites(1)', 'All(3)']);
    await expect(inSection('favorites')).toHaveCount(1);
    await expect(inSection('favorites')).toHaveAttribute('data-folder', '4.10.0');
    await expect(inSection('all')).toHaveCount(3);
    await expect(dropdown).toHaveText('All (3)');
    await shot(page, 'sections');
  });

  await test.step('the dropdown narrows to the chosen categories, one section each', async () => {
    await dropdown.click();
    await page.getByRole('menuitemcheckbox', { name: 'Avatars (1)' }).click();
    await expect(dropdown).toHaveText('Avatars');
    await expect(headers).toHaveText(['Avatars(1)']);
    await page.getByRole('menuitemcheckbox', { name: 'Not set (2)' }).click();
    await expect(dropdown).toHaveText('2 Types');
    await expect(headers).toHaveText(['Favorites(1)', 'Avatars(1)', 'Not set(2)']);
    await page.keyboard.press('Escape');
  });

  await test.step('a pressed header collapses its section in this view only', async () => {
    await page.locator('[data-section-header="category:Not set"] button[aria-expanded]').click();
    await expect(inSection('category:Not set')).toHaveCount(0);
    await expect(headers).toHaveCount(3);
    await expect
      .poll(() => page.evaluate(() => localStorage.getItem('orvandel-persisted-blender-versions-list-collapsed-sections')))
      .toBe('["category:Not set"]');
    await page.getByRole('button', { name: 'Grid view' }).click();
    await expect(inSection('category:Not set')).toHaveCount(2);
    await page.getByRole('button', { name: 'List view' }).click();
    await expect(inSection('category:Not set')).toHaveCount(0);
  });

  await test.step('with the split preference off the dropdown is hidden and the selection ignored', async () => {
    await host.call('environment_set_split_projects', { splitProjects: false });
    await page.reload();
    await expect(dropdown).toHaveCount(0);
    await expect(headers).toHaveText(['Favorites(1)', 'All(3)']);
  });
});

test('the context menu: rename, star, status; the type selector', async ({ context, hosts }) => {
  const host = await versionsHost(hosts, FOLDERS);
  const page = await newTestPage(context);
  await page.goto(`${host.url}/blender-projects`);
  const meta = (folder) => JSON.parse(readFileSync(join(host.dataFolder, 'velmoth', 'gui-config.json'), 'utf8')).blenderVersionMeta?.[folder];
  const row = (folder) => page.locator(`[data-page=blenderProjects] tr[data-folder="${folder}"]`).first();
  const menu = page.getByRole('menu');
  await expect(rows(page)).toHaveCount(3);

  await test.step('Rename…: Enter saves only the changed fields', async () => {
    await row('4.9.1').click({ button: 'right' });
    await menu.getByRole('menuitem', { name: 'Rename…' }).click();
    const name = page.locator('#rename-blender-name');
    await expect(name).toBeFocused();
    await name.fill('  My Build ');
    await page.locator('#rename-blender-subtitle').fill('for avatars');
    await page.locator('#rename-blender-subtitle').press('Enter');
    await expect(page.getByRole('dialog')).toHaveCount(0);
    await expect(row('4.9.1').locator('[data-name]')).toHaveText('My Build');
    await expect(row('4.9.1')).toContainText('for avatars');
    // The channel "Custom" and the empty branch were left as they were: neither is written.
    await expect.poll(() => meta('4.9.1')).toMatchObject({ name: 'My Build', subtitle: 'for avatars', channel: null, branch: null });
  });

  await test.step('an emptied name is saved as "Blender"', async () => {
    await row('4.9.1').click({ button: 'right' });
    await menu.getByRole('menuitem', { name: 'Rename…' }).click();
    await page.locator('#rename-blender-name').fill('');
    await page.getByRole('button', { name: 'Save' }).click();
    await expect(row('4.9.1').locator('[data-name]')).toHaveText('Blender');
    await expect.poll(() => meta('4.9.1')).toMatchObject({ name: 'Blender', subtitle: 'for avatars' });
  });

  await test.step('Star as Favorite, then Unstar', async () => {
    await row('3.6.5').click({ button: 'right' });
    await menu.getByRole('menuitem', { name: 'Star as Favorite' }).click();
    await expect(page.locator('[data-section-header]')).toHaveText(['Favorites(1)', 'All(3)']);
    await row('3.6.5').click({ button: 'right' });
    await expect(menu.getByRole('menuitem', { name: 'Unstar' })).toBeVisible();
    await page.keyboard.press('Escape');
  });

  await test.step('a status gives the row its coloured border and tooltip; choosing it again clears it', async () => {
    const grip = row('4.10.0').locator('[data-grip]');
    await row('4.10.0').click({ button: 'right' });
    await menu.getByRole('menuitem', { name: 'Urgent' }).click();
    await expect(grip).toHaveAttribute('title', 'Urgent');
    await expect(grip).toHaveCSS('border-left-color', 'rgb(239, 68, 68)');
    await expect.poll(() => host.call('blender_project_status_overrides')).toEqual({ '4.10.0': 'urgent' });
    await shot(page, 'status');
    await row('4.10.0').click({ button: 'right' });
    await menu.getByRole('menuitem', { name: 'Urgent' }).click();
    await expect(grip).not.toHaveAttribute('title');
    await expect.poll(() => host.call('blender_project_status_overrides')).toEqual({});
  });

  await test.step('the type selector stores the category; "Not set" clears it', async () => {
    const select = row('4.10.0').getByRole('combobox', { name: 'Type' });
    await select.selectOption('Worlds');
    await expect.poll(async () => (await host.call('blender_installed_versions_detailed')).find((v) => v.folder === '4.10.0').category).toBe('Worlds');
    await expect(select).toHaveValue('Worlds');
    await select.selectOption({ label: 'Not set' });
    await expect.poll(async () => (await host.call('blender_installed_versions_detailed')).find((v) => v.folder === '4.10.0').category).toBe(null);
  });
});

test('the actions: a duplicate lands on its manage page, a removal deletes the folder, Manage', async ({ context, hosts }) => {
  const host = await versionsHost(hosts, FOLDERS);
  const page = await newTestPage(context);
  await page.goto(`${host.url}/blender-projects`);
  const row = (folder) => page.locator(`[data-page=blenderProjects] tr[data-folder="${folder}"]`).first();
  const more = (folder) => row(folder).getByRole('button', { name: 'More version actions' });
  await expect(rows(page)).toHaveCount(3);

  await test.step('Copy duplicates the install under the typed folder and opens its manage page', async () => {
    await more('4.9.1').click();
    await page.getByRole('menuitem', { name: 'Copy' }).click();
    const dialog = page.getByRole('dialog');
    await expect(dialog.getByText('Duplicate “Blender”')).toBeVisible();
    const field = dialog.getByRole('textbox');
    await expect(field).toHaveValue('4.9.1-Copy');
    await expect(field).toBeFocused();
    await field.fill('  ');
    await expect(dialog.getByRole('button', { name: 'Duplicate' })).toBeDisabled();
    await field.fill('4.9.1-Copy');
    await dialog.getByRole('button', { name: 'Duplicate' }).click();
    await expect(page).toHaveURL((u) => u.pathname === '/blender-projects/manage' && u.searchParams.get('folder') === '4.9.1-Copy');
    await expect.poll(() => existsSync(join(host.dataFolder, 'Blender', '4.9.1-Copy', 'blender'))).toBe(true);
  });

  await test.step('Remove asks first, then deletes the install folder from disk', async () => {
    await page.goto(`${host.url}/blender-projects`);
    await expect(rows(page)).toHaveCount(4);
    await more('3.6.5').click();
    await page.getByRole('menuitem', { name: 'Remove' }).click();
    const dialog = page.getByRole('dialog');
    await expect(dialog.getByText('Remove Blender (Blender 3.6.5)?')).toBeVisible();
    await expect(dialog.getByText('This deletes the install folder from disk. The download can be re-run later to get it back.')).toBeVisible();
    await dialog.getByRole('button', { name: 'Remove' }).click();
    await expect.poll(() => existsSync(join(host.dataFolder, 'Blender', '3.6.5'))).toBe(false);
    await expect(row('3.6.5')).toHaveCount(0);
    await expect(rows(page)).toHaveCount(3);
  });

  await test.step('Manage opens the manage page of the version', async () => {
    await row('4.10.0').getByRole('button', { name: 'Manage' }).click();
    await expect(page).toHaveURL((u) => u.pathname === '/blender-projects/manage' && u.searchParams.get('folder') === '4.10.0');
  });
});

/** A pointer drag from the middle of one element to the middle of another, in small steps. */
async function drag(page, source, target) {
  const from = await source.boundingBox();
  const to = await target.boundingBox();
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + from.width / 2 + 2, from.y + from.height / 2 + 2, { steps: 2 });
  await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 12 });
  await page.mouse.up();
}

test('drag and drop: the order saved and the sort switched to custom; a failed save restores the order', async ({ context, hosts }) => {
  const host = await versionsHost(hosts, FOLDERS);
  for (const [folder, name] of [
    ['4.9.1', 'Bravo'],
    ['4.10.0', 'Alpha'],
    ['3.6.5', 'Charlie'],
  ])
    await host.call('blender_version_meta_set', { folder, name, category: null });
  await host.call('blender_versions_set_sorting', { sorting: 'name' });
  await recordToasts(context);
  const page = await newTestPage(context);
  await page.goto(`${host.url}/blender-projects`);
  const names = rows(page).locator('[data-name]');
  const grip = (folder) => page.locator(`tr[data-folder="${folder}"]`).getByRole('button', { name: 'Reorder version' });
  await expect(names).toHaveText(['Alpha', 'Bravo', 'Charlie']);

  await test.step('dropping Charlie on Alpha saves the dragged order and sorts by it', async () => {
    await drag(page, grip('3.6.5'), grip('4.10.0'));
    await expect(names).toHaveText(['Charlie', 'Alpha', 'Bravo']);
    await expect.poll(() => host.call('blender_versions_get_custom_order')).toEqual(['3.6.5', '4.10.0', '4.9.1']);
    await expect.poll(() => host.call('blender_versions_get_sorting')).toBe('custom');
  });

  await test.step('with the configuration file unwritable the drop is undone and the error shown', async () => {
    const config = join(host.dataFolder, 'velmoth', 'gui-config.json');
    rmSync(config);
    mkdirSync(config);
    await drag(page, grip('4.9.1'), grip('3.6.5'));
    await expect.poll(() => page.evaluate(() => window.__toastsShown.size)).toBeGreaterThan(0);
    await expect(names).toHaveText(['Charlie', 'Alpha', 'Bravo']);
    await shot(page, 'order-save-failed');
  });
});

test('a launch: Active while the build runs, then Open Blender again; the activity message comes and goes', async ({ context, hosts }) => {
  const host = await versionsHost(hosts, ['4.9.1']);
  const page = await newTestPage(context);
  await page.goto(`${host.url}/blender-projects`);
  const row = page.locator('tr[data-folder="4.9.1"]');
  await row.getByRole('button', { name: 'Open Blender' }).click();
  await expect(page.locator('[data-launch-overlay=blender] [data-launch-project]')).toHaveText('Blender');
  const activity = page.locator('[data-blender-activity]');
  await expect(activity).toContainText('Launching Blender 4.9.1…');
  await expect(row.getByRole('button', { name: 'Active' })).toBeDisabled();
  await expect(row.getByRole('button', { name: 'Active' })).toHaveAttribute('title', 'Already running — close it first to launch it again');
  await shot(page, 'launched');
  await expect(activity).toHaveCount(0);
  await expect(row.getByRole('button', { name: 'Open Blender' })).toBeVisible();
  await expect.poll(async () => (await host.call('blender_installed_versions_detailed'))[0].lastLaunched).not.toBeNull();
  const usage = () => JSON.parse(readFileSync(join(host.dataFolder, 'velmoth', 'gui-config.json'), 'utf8')).blenderVersionMeta?.['4.9.1']?.usageSeconds ?? 0;
  await expect.poll(usage).toBeGreaterThan(0);

  await test.step('a launch that fails hides the overlay and shows the error', async () => {
    rmSync(join(host.dataFolder, 'Blender', '4.9.1', 'blender'));
    await row.getByRole('button', { name: 'Open Blender' }).click();
    await expect(page.locator('.Toastify__toast--error', { hasText: "Blender 4.9.1 isn't installed." })).toBeVisible();
    await expect(page.locator('[data-launch-overlay]')).toHaveCount(0);
    await expect(row.getByRole('button', { name: 'Open Blender' })).toBeEnabled();
  });
});

test('detect branch against the fake build list: the branch toast, the channel toast, a build no list names', async ({ context, hosts, blender }) => {
  blender.setDown(false);
  blender.setBuilds({ stable: ['4.9.1'], daily: [{ version: '4.5.0', hash: 'd1e2f3', branch: 'main' }] });
  const host = await versionsHost(hosts, ['4.9.1', '3.6.5'], { args: blender.hostArgs });
  const daily = (await host.call('blender_versions_available', { force: true })).find((b) => b.channel === 'Daily');
  writeBuild(host.dataFolder, daily.folder);
  const page = await newTestPage(context);
  await page.goto(`${host.url}/blender-projects`);
  const row = (folder) => page.locator(`[data-page=blenderProjects] tr[data-folder="${folder}"]`).first();
  await expect(rows(page)).toHaveCount(3);

  await test.step('a daily build gets its branch and channel', async () => {
    await row(daily.folder).getByRole('button', { name: "Detect this build's branch/channel" }).click();
    await expect(page.getByText('Branch set to “main” (Daily)')).toBeVisible();
    await expect(row(daily.folder).locator('[data-branch]')).toHaveText('main');
    await expect(row(daily.folder).getByRole('button', { name: "Re-detect this build's branch/channel" })).toBeVisible();
    await expect(row(daily.folder).locator('td:nth-child(2)')).toHaveText('Daily');
  });

  await test.step('a stable release gets its channel only', async () => {
    await row('4.9.1').getByRole('button', { name: "Detect this build's branch/channel" }).click();
    await expect(page.getByText('Channel set to Stable')).toBeVisible();
    await expect(row('4.9.1').locator('td:nth-child(2)')).toHaveText('Stable');
    await expect(row('4.9.1').locator('[data-branch]')).toHaveText('-');
  });

  await test.step('a build no official list names says so', async () => {
    await row('3.6.5').getByRole('button', { name: "Detect this build's branch/channel" }).click();
    await expect(page.getByText('No matching official build found to detect from')).toBeVisible();
    await expect(row('3.6.5').locator('[data-branch]')).toHaveText('-');
    await expect(row('3.6.5').locator('td:nth-child(2)')).toHaveText('Custom');
  });
});

test('the cells: add-on counts with their theme, the launch-config icon, relative dates, compact mode; Browse Extensions', async ({ context, hosts }) => {
  const host = await versionsHost(hosts, FOLDERS, { extensions: { '4.9.1': ['node_tools', 'dark_theme'], '4.10.0': ['node_tools'] } });
  await host.call('blender_version_set_launch_args', { folder: '4.10.0', launchArgs: '--debug' });
  await host.call('blender_version_add_startup_script', { folder: '4.10.0', path: join(host.dataFolder, 'start.py') });
  await host.call('blender_version_add_startup_script', { folder: '3.6.5', path: join(host.dataFolder, 'start.py') });
  const page = await newTestPage(context);
  await page.goto(`${host.url}/blender-projects`);
  const row = (folder) => page.locator(`[data-page=blenderProjects] tr[data-folder="${folder}"]`).first();
  await expect(rows(page)).toHaveCount(3);

  await test.step('each count is the number of extensions installed in that version, its theme in the tooltip', async () => {
    await expect(row('4.9.1').locator('[data-addons]')).toHaveText('2');
    await expect(row('4.9.1').locator('[data-addons]')).toHaveAttribute('title', '2 add-ons, theme: Default');
    await expect(row('4.10.0').locator('[data-addons]')).toHaveAttribute('title', '1 add-on, theme: Default');
    await expect(row('3.6.5').locator('[data-addons]')).toHaveText('0');
    await page.locator('thead').getByRole('button', { name: 'Add-ons' }).click();
    await expect(rows(page).locator('[data-addons]')).toHaveText(['0', '1', '2']);
    await page.locator('thead').getByRole('button', { name: 'Add-ons' }).click();
    await expect(rows(page).locator('[data-addons]')).toHaveText(['2', '1', '0']);
    await expect.poll(() => host.call('blender_versions_get_sorting')).toBe('addonsReversed');
  });

  await test.step('the terminal icon names the arguments and the startup scripts', async () => {
    await expect(row('4.10.0').locator('[data-launch-config]')).toHaveAttribute('title', 'Custom launch config · --debug · 1 startup script');
    await expect(row('3.6.5').locator('[data-launch-config]')).toHaveAttribute('title', 'Custom launch config · 1 startup script');
    await expect(row('4.9.1').locator('[data-launch-config]')).toHaveCount(0);
  });

  await test.step('Added and Last Modified read as relative times with the full date as tooltip', async () => {
    const added = row('4.9.1').locator('td:nth-child(7) span');
    await expect(added).toHaveText(/ago$/);
    await expect(added).toHaveAttribute('title', /\d/);
    await expect(row('4.9.1').locator('td:nth-child(8) span')).toHaveText(/ago$/);
    await shot(page, 'cells');
  });

  await test.step('compact mode hides the path of rows and cards', async () => {
    const path = join(host.dataFolder, 'Blender', '4.9.1');
    await expect(row('4.9.1').getByText(path, { exact: true })).toBeVisible();
    await host.call('environment_set_gui_compact', { guiCompact: true });
    await page.reload();
    await expect(rows(page)).toHaveCount(3);
    await expect(row('4.9.1').getByText(path, { exact: true })).toBeHidden();
    await page.getByRole('button', { name: 'Grid view' }).click();
    const card = page.locator('[data-view=Grid] article[data-folder="4.9.1"]');
    await expect(card.locator('[data-addons]')).toHaveText('2 add-ons');
    await expect(card.getByText(path, { exact: true })).toBeHidden();
    await shot(page, 'grid-compact');
  });

  await test.step('Browse Extensions opens the Blender tab of the content page', async () => {
    await page.getByRole('button', { name: 'Browse Extensions' }).click();
    await expect(page).toHaveURL((u) => u.pathname === '/content' && u.searchParams.get('tab') === 'blender');
  });
});

test('Backup and Group from a row, end to end', async ({ context, hosts }) => {
  const host = await versionsHost(hosts, ['4.9.1']);
  const page = await newTestPage(context);
  await page.goto(`${host.url}/blender-projects`);
  const row = page.locator('[data-page=blenderProjects] tr[data-folder="4.9.1"]');
  await expect(rows(page)).toHaveCount(1);

  await test.step('Backup zips the version into the backups folder', async () => {
    const backups = join(host.dataFolder, 'BlenderVersionBackups');
    await row.getByRole('button', { name: 'Backup' }).click();
    const dialog = page.getByRole('dialog', { name: 'Back up "Blender"?' });
    await expect(dialog.getByText('This zips "Blender" into the Blender Version Backups folder.')).toBeVisible();
    await dialog.getByRole('button', { name: 'Back up now' }).click();
    await expect(page.getByText(/^Backed up to .*\.zip$/)).toBeVisible();
    await expect.poll(() => (existsSync(backups) ? readdirSync(backups) : [])).toHaveLength(1);
  });

  await test.step('Group files the version into a new group', async () => {
    await row.getByRole('button', { name: 'Group' }).click();
    const dialog = page.getByRole('dialog', { name: 'Group “Blender”' });
    await dialog.getByPlaceholder('New group name').fill('Rigs');
    await dialog.getByRole('button', { name: 'Create & add' }).click();
    await expect(page.getByText('Created group “Rigs” with “Blender”')).toBeVisible();
    await expect.poll(async () => (await host.call('collections_list')).map((g) => [g.name, g.blenderVersions])).toEqual([['Rigs', ['4.9.1']]]);
  });
});

test('dragging a category section header reorders the sections and stores the order', async ({ context, hosts }) => {
  const host = await versionsHost(hosts, FOLDERS);
  await host.call('blender_version_meta_set', { folder: '4.9.1', name: 'Blender', category: 'Avatars' });
  await host.call('blender_version_meta_set', { folder: '4.10.0', name: 'Blender', category: 'Worlds' });
  const page = await newTestPage(context);
  await page.goto(`${host.url}/blender-projects`);
  await page.evaluate(() => localStorage.setItem('orvandel-persisted-blender-versions-selected-tabs', '["Avatars","Worlds"]'));
  await page.reload();
  const headers = page.locator('[data-page=blenderProjects] [data-section-header]');
  await expect(headers).toHaveText(['Avatars(1)', 'Worlds(1)']);
  await drag(page, page.getByRole('button', { name: 'Drag Worlds' }), page.getByRole('button', { name: 'Drag Avatars' }));
  await expect(headers).toHaveText(['Worlds(1)', 'Avatars(1)']);
  await expect
    .poll(() => page.evaluate(() => localStorage.getItem('orvandel-persisted-blender-versions-category-order')))
    .toBe('["Worlds","Avatars","Not set"]');
  await shot(page, 'sections-dragged');
  await page.reload();
  await expect(headers).toHaveText(['Worlds(1)', 'Avatars(1)']);
  // A drop, then at once the Filter button: the click acts and the filters open.
  await dropThenClick(
    page.getByRole('button', { name: 'Drag Avatars' }),
    page.getByRole('button', { name: 'Drag Worlds' }),
    page.getByRole('button', { name: 'Filter', exact: true }),
  );
  await expect(headers).toHaveText(['Avatars(1)', 'Worlds(1)']);
  await expect(page.getByRole('dialog')).toBeVisible();
});

test('at 1,200 to 1,400 pixels the last column keeps every action on the page', async ({ context, hosts }) => {
  const folders = ['4.2.3-stable', '4.1.1', 'Blender 4.2 LTS'];
  const host = await versionsHost(hosts, folders, {
    config: {
      blenderVersionMeta: Object.fromEntries(
        folders.map((f) => [
          f,
          { name: `Character rigging ${f}`, subtitle: 'Rigs and shape keys for the avatars', channel: 'Stable', branch: 'main', category: 'Avatars' },
        ]),
      ),
    },
  });
  const page = await newTestPage(context);
  for (const width of [1200, 1300, 1400]) {
    await page.setViewportSize({ width, height: 800 });
    await page.goto(`${host.url}/blender-projects`);
    await expect(rows(page)).toHaveCount(3);
    for (const folder of folders) {
      const row = page.locator(`tr[data-folder="${folder}"]`);
      for (const name of ['Open Blender', 'Manage', 'More version actions']) {
        await expect(row.getByRole('button', { name })).toBeInViewport({ ratio: 1 });
      }
    }
    // Nothing of the table lies beyond the pane's right edge.
    const table = page.locator('[data-page=blenderProjects] table[data-view=List]');
    await expect.poll(() => table.evaluate((t) => t.parentElement.scrollWidth <= t.parentElement.clientWidth)).toBe(true);
    await shot(page, `actions-${width}`);
  }
});

test('a removal stopped by a file it cannot delete: the version leaves the list, what was left is shown, and a retry clears it', async ({ context, hosts }) => {
  const host = await versionsHost(hosts, ['4.2.3', '4.1.1'], { config: { blenderVersionMeta: { '4.2.3': { name: 'Main', launchArgs: '--debug' } } } });
  const locked = join(host.dataFolder, 'Blender', '4.2.3', 'lib', 'locked.py');
  mkdirSync(dirname(locked), { recursive: true });
  writeFileSync(locked, 'x');
  try {
    execFileSync('chattr', ['+i', locked], { stdio: 'ignore' });
  } catch {
    test.skip(true, 'chattr +i is not possible here (needs root and a file system that keeps the flag)');
  }
  let aside = null;
  try {
    const page = await newTestPage(context);
    await page.goto(`${host.url}/blender-projects`);
    await expect(rows(page)).toHaveCount(2);
    await page.locator('tr[data-folder="4.2.3"]').getByRole('button', { name: 'More version actions' }).click();
    await page.getByRole('menuitem', { name: 'Remove' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Remove' }).click();
    const notice = page.locator('[data-leftover="4.2.3"]');
    await expect(notice.locator('[data-leftover-summary]')).toHaveText("Blender 4.2.3 was removed, but 1 item couldn't be deleted:");
    await expect(notice.locator('[data-leftover-entries]')).toHaveText('lib/locked.py');
    await expect(rows(page)).toHaveCount(1);
    // The uncustomised version keeps no record of the removed one.
    await expect(page.locator('tr[data-folder="4.1.1"] [data-name]')).toHaveText('Blender');
    aside = join(host.dataFolder, 'Blender', '.removing-1-4.2.3', 'lib', 'locked.py');
    expect(existsSync(aside)).toBe(true);
    await shot(page, 'removal-leftover');

    execFileSync('chattr', ['-i', aside]);
    await notice.getByRole('button', { name: 'Retry removal' }).click();
    await expect(page.locator('[data-leftover]')).toHaveCount(0);
    expect(existsSync(join(host.dataFolder, 'Blender', '.removing-1-4.2.3'))).toBe(false);
    expect(config(host).blenderVersionMeta['4.1.1']).toBeUndefined();
  } finally {
    for (const file of [locked, aside]) if (file && existsSync(file)) execFileSync('chattr', ['-i', file], { stdio: 'ignore' });
  }
});
