// Browser tests of the User Packages and Unity Packages pages against the
// real user package and library commands. Each test starts a test host of
// its own on a data folder with two user package folders, a project that
// uses one of them, and a library of four items with tags, versions and
// sources.
import { dropThenClick } from './dragClick.mjs';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, HIDE_TOASTS, newTestPage, recordToasts, shot as screenshot, test, toastsShown } from './fixtures.mjs';
import { writeUnityProject } from './projectFiles.mjs';

const ALPHA = 'com.example.alpha';
const BETA = 'com.example.beta';
const ADDED = new Date(2026, 0, 5, 7, 8, 9).getTime();
const pad = (n) => String(n).padStart(2, '0');
const localTime = (ms) => {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
};

const version = (id, label, minutes, sizeBytes = 2048) => ({
  id,
  version: label,
  fileName: `${id}.unitypackage`,
  sizeBytes,
  addedAt: ADDED + minutes * 60000,
});
const LIBRARY = [
  {
    id: 'shader',
    name: 'Shader Pack',
    addedAt: ADDED,
    versions: [version('s1', '1', 0), version('s7', '7', 20, 1572864), version('s2', '2', 10)],
    currentVersionId: 's7',
    source: 'https://store.example.com/shader-pack',
  },
  { id: 'avatar', name: 'Avatar Base', addedAt: ADDED, versions: [version('a1', '1.0', 0)], currentVersionId: 'a1', source: 'A friend on the forum' },
  { id: 'outfit', name: 'Outfit Set', addedAt: ADDED, versions: [version('o1', '1', 0, 0)], currentVersionId: 'o1', source: null },
  { id: 'tools', name: 'Editor Tools', addedAt: ADDED, versions: [version('t1', '3', 0)], currentVersionId: 't1', source: 'https://example.com/a b' },
];
const TAGS = { shader: ['effects'], avatar: ['effects', 'avatar'], outfit: ['avatar'] };

function writePackageFolder(folder, name, displayName, v) {
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'package.json'), JSON.stringify({ name, displayName, version: v }, null, 2));
}

async function packageHost(hosts, { library = LIBRARY, userPackages = true } = {}) {
  let folders = {};
  const host = await hosts.start({
    prepare: async (data) => {
      folders = {
        alpha: join(data, 'pkgs', 'alpha-tools'),
        beta: join(data, 'shared', 'beta-kit'),
        project: join(data, 'Projects', 'Avatar World'),
      };
      writePackageFolder(folders.alpha, ALPHA, 'Alpha Tools', '1.2.0');
      writePackageFolder(folders.beta, BETA, 'Beta Kit', '0.3.1');
      writeUnityProject(folders.project, { packages: { [ALPHA]: '1.2.0' } });
      const settings = { defaultProjectPath: join(data, 'Projects'), userPackageFolders: userPackages ? [folders.alpha, folders.beta] : [] };
      writeFileSync(join(data, 'settings.json'), JSON.stringify(settings, null, 2));
      mkdirSync(join(data, 'velmoth'), { recursive: true });
      writeFileSync(join(data, 'velmoth', 'unity-package-library.json'), JSON.stringify(library, null, 2));
      for (const item of library) {
        mkdirSync(join(data, 'UnityPackages', item.id), { recursive: true });
        for (const v of item.versions) writeFileSync(join(data, 'UnityPackages', item.id, v.fileName), 'package');
      }
    },
  });
  const { call, ops } = host;
  /** The next file or folder dialog answers `paths` (none: cancelled). */
  const dialogAnswer = async (paths) => {
    const res = await host.fetch('/__test/dialog', { method: 'POST', body: JSON.stringify(paths) });
    expect(res.status).toBe(204);
  };
  for (const [id, tags] of Object.entries(TAGS)) await call('environment_set_package_tags', { packageId: id, tags });
  expect(await call('environment_add_detected_projects', { projectPaths: [folders.project] })).toBe('Successful');
  const libraryFile = join(host.dataFolder, 'velmoth', 'unity-package-library.json');
  const stored = () => JSON.parse(readFileSync(libraryFile, 'utf8'));
  return { host, call, dialogAnswer, ops, folders, libraryFile, stored };
}
async function open(context, host, path, ready) {
  const page = await newTestPage(context);
  await page.goto(host.url + path);
  await page.locator(ready).first().waitFor();
  return page;
}
/** A test with a test host of its own (see packageHost). */
const withHost = (name, options, run) =>
  test(name, async ({ context, hosts }) => {
    await run(await packageHost(hosts, options), context);
  });
const shot = (page, name) => screenshot(page, `packages-${name}`, { style: HIDE_TOASTS });
const USER = '/packages/user-packages';
const UNITY = '/packages/unity-packages';
const userRows = (page) => page.locator('[data-page=packagesUserPackages] [data-user-package]');
const userNames = async (page) => (await userRows(page).evaluateAll((rows) => rows.map((r) => r.getAttribute('data-user-package')))).sort();
const row = (page, name) => page.locator(`[data-unity-package="${name}"]`);
const sectionNames = (page, tag) =>
  page.locator(`section[data-section="${tag}"] [data-unity-package]`).evaluateAll((rows) => rows.map((r) => r.dataset.unityPackage));
const readSettings = (host) => JSON.parse(readFileSync(join(host.dataFolder, 'settings.json'), 'utf8'));
/** Fails the named command once with `message`, as the native side fails it. */
const failOnce = (page, command, message) =>
  page.route(
    `**/__ipc/${command}`,
    (route) => route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify({ type: 'Unrecoverable', message }) }),
    { times: 1 },
  );
/** Drags `from` (by its handle) onto `to` with the mouse, in steps the drag sensor follows. */
async function drag(page, from, to) {
  await row(page, from).hover();
  const handle = await row(page, from)
    .getByRole('button', { name: `Move ${from}` })
    .boundingBox();
  const target = await row(page, to).boundingBox();
  await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
  await page.mouse.down();
  await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2 + 8, { steps: 3 });
  await page.mouse.move(target.x + 40, target.y + target.height / 2, { steps: 12 });
  await page.mouse.move(target.x + 40, target.y + target.height / 2 + 2, { steps: 2 });
  await page.mouse.up();
}

withHost('user packages: list and grid, search by path, the hidden toggle and a nickname', {}, async ({ call, host }, context) => {
  await call('environment_set_package_nickname', { packageId: BETA, nickname: 'My Kit' });
  await call('environment_set_package_hidden', { packageId: BETA, hidden: true });
  const page = await open(context, host, USER, '[data-user-package-table]');
  await expect.poll(() => userNames(page)).toEqual([ALPHA]);
  const table = page.locator('[data-user-package-table]');
  await expect(table.locator('th')).toHaveText(['Name', 'Path', 'Version', ''], { useInnerText: true });
  await table.getByText('1.2.0', { exact: true }).waitFor();
  const toggle = page.getByRole('button', { name: 'Hidden (1)' });
  await expect(toggle).toHaveAttribute('title', 'Show manually-hidden packages');
  await toggle.click();
  await expect(toggle).toHaveAttribute('aria-pressed', 'true');
  await expect(toggle).toHaveAttribute('title', 'Hide manually-hidden packages again');
  const beta = page.locator(`[data-user-package="${BETA}"]`);
  await beta.getByText('My Kit', { exact: true }).waitFor();
  await beta.getByText('(Beta Kit)', { exact: true }).waitFor();
  await beta.locator('[data-hidden-badge]').waitFor();
  await shot(page, 'user-list');
  // The search finds a package by a part of its folder path; the hidden count stays.
  const search = page.getByPlaceholder('Search packages…');
  await search.fill('SHARED/beta');
  await expect.poll(() => userNames(page), { message: 'only the beta folder' }).toEqual([BETA]);
  await page.getByRole('button', { name: 'Hidden (1)' }).waitFor();
  await search.fill('no such package');
  await page.getByText('No packages to show').waitFor();
  await page.getByText('Use Add package at the top right, or clear the search.').waitFor();
  // The grid, with its own empty state for a search.
  await page.getByRole('button', { name: 'Grid View' }).click();
  await page.getByText('No packages match your search').waitFor();
  await page.getByText('Try a different name.').waitFor();
  await search.fill('');
  await page.locator('[data-user-package-grid]').waitFor();
  await page.locator(`[data-user-package-grid] [data-user-package="${BETA}"]`).getByText('v0.3.1').waitFor();
  await shot(page, 'user-grid');
  // Unhide from the row's menu: the toggle goes away with the last hidden package.
  await page.getByRole('button', { name: 'Actions for My Kit' }).click();
  await page.getByRole('menuitem', { name: 'Unhide package' }).click();
  await page.getByRole('button', { name: /^Hidden \(/ }).waitFor({ state: 'detached' });
  await expect.poll(() => call('environment_get_hidden_packages'), { message: 'the package unhidden' }).toHaveLength(0);
  // The view mode is kept.
  await page.reload();
  await page.locator('[data-user-package-grid]').waitFor();
});

withHost('user packages: adding through the folder picker, with each answer', {}, async ({ host, dialogAnswer, folders }, context) => {
  await recordToasts(context);
  const page = await open(context, host, USER, '[data-user-package-table]');
  const add = page.getByRole('button', { name: 'Add Package', exact: true });
  // Cancelled: nothing happens.
  await dialogAnswer([]);
  await add.click();
  // A folder without a package.json.
  const empty = join(host.dataFolder, 'not-a-package');
  mkdirSync(empty, { recursive: true });
  await dialogAnswer([empty]);
  await add.click();
  await page.getByText('Invalid Package Selected.').waitFor();
  await dialogAnswer([folders.alpha]);
  await add.click();
  await page.getByText('The package was already added.').waitFor();
  const gamma = join(host.dataFolder, 'more', 'gamma');
  writePackageFolder(gamma, 'com.example.gamma', 'Gamma <b>x', '2.0.0');
  // Through the header's menu this time.
  await dialogAnswer([gamma]);
  await page.getByRole('button', { name: 'More package actions' }).click();
  await page.getByRole('menuitem', { name: 'Add Package' }).click();
  await page.getByText('The package was added successfully.').waitFor();
  // A name with markup shows as written.
  await page.locator('[data-user-package="com.example.gamma"]').getByText('Gamma <b>x', { exact: true }).waitFor();
  expect(await toastsShown(page, 'Invalid Package Selected.'), 'the cancelled pick showed nothing').toBe(1);
  expect(readSettings(host).userPackageFolders).toHaveLength(3);
  await screenshot(page, 'packages-user-added');
});

withHost('user packages: removal asks first and names the projects that use the package', {}, async ({ host, folders }, context) => {
  const page = await open(context, host, USER, '[data-user-package-table]');
  await page.getByRole('button', { name: 'Remove Alpha Tools' }).click();
  const dialog = page.getByRole('dialog', { name: 'Remove Package' });
  await dialog.getByText(`Do you want to remove the package Alpha Tools at ${folders.alpha}?`).waitFor();
  await expect(dialog.locator('b')).toHaveText('Alpha Tools');
  await dialog.getByText('Used by 1 tracked project: Avatar World').waitFor();
  await dialog.getByText("They won't be able to resolve this package again once it's removed here.").waitFor();
  await shot(page, 'user-remove');
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'hidden' });
  expect(await userNames(page)).toEqual([ALPHA, BETA]);
  // Beta is used by no project.
  await page.getByRole('button', { name: 'Remove Beta Kit' }).click();
  const second = page.getByRole('dialog', { name: 'Remove Package' });
  await second.getByText(/Do you want to remove the package Beta Kit/).waitFor();
  await expect(second.getByText('Checking which projects use this…'), 'the project check').toHaveCount(0);
  await expect(second.locator('[data-used-by]')).toHaveCount(0);
  await second.getByRole('button', { name: 'Remove Package' }).click();
  await expect.poll(() => userNames(page), { message: 'beta removed' }).toEqual([ALPHA]);
  // A failing removal: the row leaves at once and comes back with the error.
  let release;
  const held = new Promise((r) => (release = r));
  await page.route(
    '**/__ipc/environment_remove_user_packages',
    async (route) => {
      await held;
      await route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('settings.json is read-only') });
    },
    { times: 1 },
  );
  await page.getByRole('button', { name: 'Remove Alpha Tools' }).click();
  await page.getByRole('dialog', { name: 'Remove Package' }).getByRole('button', { name: 'Remove Package' }).click();
  await page.getByText('No packages to show').waitFor();
  release();
  await page.getByText('settings.json is read-only').waitFor();
  await expect.poll(() => userNames(page), { message: 'alpha back after the failure' }).toEqual([ALPHA]);
  await page.getByRole('button', { name: 'Remove Alpha Tools' }).click();
  await page.getByRole('dialog', { name: 'Remove Package' }).getByRole('button', { name: 'Remove Package' }).click();
  await page.getByText('No packages to show').waitFor();
  // The row leaves before the removal is saved.
  await expect.poll(() => readSettings(host).userPackageFolders, { message: 'the folder removed from the settings' }).toEqual([]);
  expect(existsSync(folders.alpha), 'the folder itself stays').toBe(true);
  await page.getByRole('button', { name: 'Grid View' }).click();
  await page.getByText('No user packages yet').waitFor();
  await page.getByText('Point Orvandel at a folder that holds a package and it becomes available to every project.').waitFor();
  await page.locator('[data-page=packagesUserPackages]').getByRole('button', { name: 'Add Package' }).waitFor();
  await shot(page, 'user-empty');
});

withHost('packages: the list load errors show in place and try again', {}, async ({ host }, context) => {
  const page = await newTestPage(context);
  await failOnce(page, 'environment_get_user_packages', 'settings.json could not be read');
  await failOnce(page, 'unity_package_library_list', 'the library could not be read');
  await page.goto(host.url + USER);
  await page.getByRole('alert').getByText('settings.json could not be read').waitFor();
  await shot(page, 'user-load-error');
  await page.getByRole('button', { name: 'Try again' }).click();
  await page.locator('[data-user-package-table]').waitFor();
  await page.goto(host.url + UNITY);
  await page.getByRole('alert').getByText('the library could not be read').waitFor();
  await shot(page, 'unity-load-error');
  await page.getByRole('button', { name: 'Try again' }).click();
  await row(page, 'Shader Pack').waitFor();
});

withHost('unity packages: the empty library, then adding a file through the picker', { library: [] }, async ({ host, dialogAnswer, stored }, context) => {
  const page = await open(context, host, UNITY, '[data-page=packagesUnityPackages]');
  await page.getByText('No Unity packages yet').waitFor();
  await page.getByText('Add a .unitypackage file and it is ready to import into any project from here on.').waitFor();
  await expect(page.getByText('Drag a row to reorder it')).toHaveCount(0);
  await shot(page, 'unity-empty');
  const file = join(host.dataFolder, 'downloads', 'Cool Shaders.unitypackage');
  mkdirSync(join(host.dataFolder, 'downloads'), { recursive: true });
  writeFileSync(file, 'x'.repeat(3000));
  await dialogAnswer([file]);
  // The add is held in the network until the spinner has been seen.
  let release;
  const held = new Promise((r) => (release = r));
  await page.route('**/__ipc/unity_package_library_add', async (route) => {
    await held;
    await route.continue();
  });
  const headerAdd = page.locator('[data-unity-package-controls]').getByRole('button', { name: 'Add package' });
  await page.locator('[data-page=packagesUnityPackages]').getByRole('button', { name: 'Add package' }).click();
  await expect(headerAdd, 'the add button disabled').toBeDisabled();
  await expect(headerAdd.locator('.animate-spin')).toHaveCount(1);
  await shot(page, 'unity-adding');
  release();
  await page.getByText('Added “Cool Shaders”.').waitFor();
  await row(page, 'Cool Shaders').getByText('1 · 2.9 KB').waitFor();
  await page.getByText('Drag a row to reorder it, or right-click for tags, versions, and more.').waitFor();
  await expect(headerAdd).toBeEnabled();
  const [item] = stored();
  expect(item.name).toBe('Cool Shaders');
  const files = readdirSync(join(host.dataFolder, 'UnityPackages', item.id));
  expect(files).toEqual([item.versions[0].fileName]);
  // A cancelled pick adds nothing and says nothing.
  await page.unroute('**/__ipc/unity_package_library_add');
  await dialogAnswer([]);
  await headerAdd.click();
  await expect(headerAdd, 'the add finished').toBeEnabled();
  expect(stored()).toHaveLength(1);
});

withHost('unity packages: rows with versions, dates and sources; rename; the source dialog', {}, async ({ host, ops, stored }, context) => {
  const page = await open(context, host, UNITY, '[data-unity-package]');
  // Sections: tags alphabetically ("Avatar Base", tagged effects and avatar, sits under avatar), untagged last.
  await expect.poll(() => page.locator('section[data-section]').evaluateAll((s) => s.map((e) => e.dataset.section))).toEqual(['avatar', 'effects', '']);
  await expect.poll(() => sectionNames(page, 'avatar')).toEqual(['Avatar Base', 'Outfit Set']);
  await page
    .locator('section[data-section=avatar]')
    .getByRole('button', { name: /avatar\s*\(2\)/ })
    .waitFor();
  const shader = row(page, 'Shader Pack');
  const select = shader.getByRole('combobox', { name: 'Version of Shader Pack' });
  await expect(select.locator('option')).toHaveText(['7 · 1.5 MB', '2 · 2.0 KB', '1 · 2.0 KB'], { useInnerText: true });
  await expect(select).toHaveValue('s7');
  await shader.getByText(`· Added ${localTime(ADDED)}`).waitFor();
  await row(page, 'Outfit Set').getByText('1 · 0 B').waitFor();
  await row(page, 'Avatar Base').getByText('A friend on the forum').waitFor();
  await expect(row(page, 'Editor Tools').getByRole('link'), 'a source with a space is plain text').toHaveCount(0);
  await row(page, 'Editor Tools').getByText('https://example.com/a b').waitFor();
  await shot(page, 'unity-list');
  await shader.getByRole('link', { name: 'https://store.example.com/shader-pack' }).click();
  await expect.poll(() => ops(), { message: 'the link opened' }).toContain('open:https://store.example.com/shader-pack');
  // Another version from the row's select.
  await select.selectOption('s2');
  await expect.poll(() => stored()[0].currentVersionId, { message: 'version 2 current' }).toBe('s2');
  // Rename: Enter saves, Escape and an unchanged blur keep the name.
  await row(page, 'Outfit Set').getByRole('button', { name: 'Rename' }).click();
  const field = page.getByRole('textbox', { name: 'Rename Outfit Set' });
  await expect.poll(() => field.evaluate((el) => el.selectionEnd - el.selectionStart), { message: 'the draft is selected' }).toBe('Outfit Set'.length);
  await field.fill('  Outfit Collection  ');
  await field.press('Enter');
  await row(page, 'Outfit Collection').waitFor();
  await row(page, 'Outfit Collection').getByRole('button', { name: 'Rename' }).click();
  const again = page.getByRole('textbox', { name: 'Rename Outfit Collection' });
  await again.fill('Thrown away');
  await again.press('Escape');
  await again.waitFor({ state: 'detached' });
  await row(page, 'Outfit Collection').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Rename…' }).click();
  const third = page.getByRole('textbox', { name: 'Rename Outfit Collection' });
  await third.fill('Outfits');
  await page.getByPlaceholder('Search Unity Packages…').click();
  await row(page, 'Outfits').waitFor();
  await expect.poll(() => stored()[2].name).toBe('Outfits');
  // The source dialog: Enter saves the trimmed text; a blank one clears it.
  await row(page, 'Outfits').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Edit source…' }).click();
  const dialog = page.getByRole('dialog', { name: 'Source of Outfits' });
  await dialog.getByText('A web link becomes clickable in the table. Anything else is shown as written.').waitFor();
  await page.keyboard.type('  https://shop.example.org/outfits ');
  await page.keyboard.press('Enter');
  await dialog.waitFor({ state: 'hidden' });
  await row(page, 'Outfits').getByRole('link', { name: 'https://shop.example.org/outfits' }).waitFor();
  await expect.poll(() => stored()[2].source).toBe('https://shop.example.org/outfits');
  await row(page, 'Avatar Base').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Edit source…' }).click();
  const clear = page.getByRole('dialog', { name: 'Source of Avatar Base' });
  await expect(clear.getByRole('textbox')).toHaveValue('A friend on the forum');
  await clear.getByRole('textbox').fill('   ');
  await clear.getByRole('button', { name: 'Save' }).click();
  await clear.waitFor({ state: 'hidden' });
  await expect.poll(() => stored()[1].source, { message: 'the source cleared' }).toBeNull();
  await expect(row(page, 'Avatar Base').getByText('Source:'), 'no source shown').toHaveCount(0);
  // The search filters by name.
  await page.getByPlaceholder('Search Unity Packages…').fill('shader');
  await expect(page.locator('[data-unity-package]'), 'one row').toHaveCount(1);
  await page.getByPlaceholder('Search Unity Packages…').fill('nothing like it');
  await page.getByText('No packages match your search').waitFor();
  await page.getByText('Try a different name or tag.').waitFor();
});

withHost('unity packages: the versions dialog and adding a version', {}, async ({ host, dialogAnswer, stored }, context) => {
  const page = await open(context, host, UNITY, '[data-unity-package]');
  await row(page, 'Shader Pack').getByRole('button', { name: 'Manage versions…' }).click();
  const dialog = page.getByRole('dialog', { name: 'Versions of “Shader Pack”' });
  await dialog.getByText('The current version is the one that Import, the already-imported check and Mark as added use.').waitFor();
  const versions = () => dialog.locator('[data-version]').evaluateAll((rows) => rows.map((r) => r.dataset.version));
  await expect.poll(versions).toEqual(['7', '2', '1']);
  await dialog.locator('[data-version="7"]').getByLabel('Current version').waitFor();
  await dialog.locator('[data-version="7"]').getByText('s7.unitypackage · 1.5 MB').waitFor();
  await expect(dialog.locator('[data-version="7"]').getByRole('button', { name: 'Make current' })).toHaveCount(0);
  await shot(page, 'unity-versions');
  await dialog.locator('[data-version="1"]').getByRole('button', { name: 'Make current' }).click();
  await dialog.locator('[data-version="1"]').getByLabel('Current version').waitFor();
  await expect.poll(() => stored()[0].currentVersionId).toBe('s1');
  // Rename a version: Enter saves, Escape keeps the dialog and the label.
  await dialog.getByRole('button', { name: 'Rename version 2' }).click();
  const field = dialog.getByRole('textbox', { name: 'Rename version 2' });
  await field.fill('2 ');
  await field.fill('3');
  await field.press('Enter');
  await dialog.locator('[data-version="3"]').waitFor();
  await dialog.getByRole('button', { name: 'Rename version 3' }).click();
  await dialog.getByRole('textbox', { name: 'Rename version 3' }).fill('99');
  await dialog.getByRole('textbox', { name: 'Rename version 3' }).press('Escape');
  await dialog.getByRole('textbox').waitFor({ state: 'detached' });
  await expect(dialog, 'Escape ends the edit, not the dialog').toBeVisible();
  await expect.poll(versions).toEqual(['7', '3', '1']);
  // Delete one version.
  await dialog.getByRole('button', { name: 'Delete version 7' }).click();
  await expect.poll(versions, { message: 'version 7 deleted' }).toEqual(['3', '1']);
  // Add a version: one more than the highest whole number, then the scripted picker.
  const file = join(host.dataFolder, 'shader-v4.unitypackage');
  writeFileSync(file, 'y'.repeat(100));
  await dialogAnswer([file]);
  await dialog.getByRole('button', { name: 'Add version…' }).click();
  const add = page.getByRole('dialog', { name: 'Add version' });
  const label = add.getByPlaceholder('e.g. 1.2.0');
  await expect(label).toHaveValue('4');
  await add.getByText('Choose a file next -- it\'s added as a new version of "Shader Pack" alongside its existing ones, without touching them.').waitFor();
  await label.fill('  ');
  await expect(add.getByRole('button', { name: 'Choose File…' })).toBeDisabled();
  await label.fill('4');
  await label.press('Enter');
  await page.getByText('Added version “4” to “Shader Pack”.').waitFor();
  await expect.poll(versions, { message: 'version 4 listed first' }).toEqual(['4', '3', '1']);
  await expect
    .poll(
      () => {
        const [shaders] = stored();
        return shaders.currentVersionId === shaders.versions.find((v) => v.version === '4')?.id;
      },
      { message: 'version 4 current' },
    )
    .toBe(true);
  await dialog.getByText('Close', { exact: true }).click();
  // The only version cannot be deleted; "1.0" proposes nothing.
  await row(page, 'Avatar Base').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Manage versions…' }).click();
  const single = page.getByRole('dialog', { name: 'Versions of “Avatar Base”' });
  const del = single.getByRole('button', { name: 'Delete version 1.0' });
  await expect(del).toBeDisabled();
  await expect(single.locator('[title="Can\'t delete the only version"]')).toHaveCount(1);
  await single.getByRole('button', { name: 'Add version…' }).click();
  const none = page.getByRole('dialog', { name: 'Add version' });
  await expect(none.getByPlaceholder('e.g. 1.2.0')).toHaveValue('');
  await shot(page, 'unity-add-version');
  await none.getByRole('button', { name: 'Cancel' }).click();
});

withHost('unity packages: removal asks first; sections collapse; drags reorder within a section only', {}, async ({ host, stored, call }, context) => {
  const page = await open(context, host, UNITY, '[data-unity-package]');
  await row(page, 'Editor Tools').getByRole('button', { name: 'Remove' }).click();
  const dialog = page.getByRole('dialog', { name: 'Remove Unity Package' });
  await dialog.getByText(/Remove Editor Tools and its stored file from the library\?/).waitFor();
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'hidden' });
  expect(stored()).toHaveLength(4);
  await row(page, 'Shader Pack').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Remove' }).click();
  const again = page.getByRole('dialog', { name: 'Remove Unity Package' });
  await again.getByText(/and its 3 stored versions/).waitFor();
  await shot(page, 'unity-remove');
  await again.getByRole('button', { name: 'Remove' }).click();
  await page.getByText('Removed.').waitFor();
  await row(page, 'Shader Pack').waitFor({ state: 'detached' });
  expect(existsSync(join(host.dataFolder, 'UnityPackages', 'shader', 's7.unitypackage')), 'the stored files are gone').toBe(false);
  // Library order now: Avatar Base, Outfit Set (avatar), Editor Tools, which gets a section of its own.
  await call('environment_set_package_tags', { packageId: 'tools', tags: ['zz'] });
  await page.reload();
  await row(page, 'Editor Tools').waitFor();
  // A drag within the avatar section.
  await drag(page, 'Outfit Set', 'Avatar Base');
  await expect.poll(() => sectionNames(page, 'avatar'), { message: 'the new order' }).toEqual(['Outfit Set', 'Avatar Base']);
  await expect.poll(async () => (await call('unity_package_resources_get_custom_order')).length, { message: 'the order saved' }).toBeGreaterThan(0);
  const saved = await call('unity_package_resources_get_custom_order');
  expect(saved).toEqual(['outfit', 'avatar', 'tools']);
  // A drop on another section changes nothing.
  await drag(page, 'Editor Tools', 'Avatar Base');
  expect(await call('unity_package_resources_get_custom_order')).toEqual(saved);
  // Collapse the avatar section: its rows go; the order is the stored one after a reload.
  await page
    .locator('section[data-section=avatar]')
    .getByRole('button', { name: /avatar/ })
    .click();
  await row(page, 'Avatar Base').waitFor({ state: 'detached' });
  await shot(page, 'unity-collapsed');
  await page.reload();
  await page
    .locator('section[data-section=avatar]')
    .getByRole('button', { name: /avatar/ })
    .waitFor();
  await expect.poll(() => sectionNames(page, 'avatar'), { message: 'the order survived the reload' }).toEqual(['Outfit Set', 'Avatar Base']);
  // A drop, then at once a neighbour's Remove: the click acts and its question opens.
  await dropThenClick(
    row(page, 'Avatar Base').getByRole('button', { name: 'Move Avatar Base' }),
    row(page, 'Outfit Set'),
    row(page, 'Editor Tools').getByRole('button', { name: 'Remove' }),
  );
  await expect.poll(() => sectionNames(page, 'avatar'), { message: 'the drop' }).toEqual(['Avatar Base', 'Outfit Set']);
  const asked = page.getByRole('dialog', { name: 'Remove Unity Package' });
  await expect(asked.getByText(/Remove Editor Tools and its stored file/)).toBeVisible();
  await asked.getByRole('button', { name: 'Cancel' }).click();
  await expect(asked).toBeHidden();
});

withHost('unity packages: a failing command shows its error as a toast', {}, async ({ host, libraryFile }, context) => {
  const page = await open(context, host, UNITY, '[data-unity-package]');
  // The item goes away behind the page's back: making another version current fails natively.
  writeFileSync(
    libraryFile,
    JSON.stringify(
      LIBRARY.filter((i) => i.id !== 'shader'),
      null,
      2,
    ),
  );
  await row(page, 'Shader Pack').getByRole('combobox').selectOption('s1');
  await page.getByText('Unity Package not found').first().waitFor();
  await row(page, 'Shader Pack').waitFor({ state: 'detached' });
  await screenshot(page, 'packages-unity-failure');
});
