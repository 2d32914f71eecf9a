// Browser tests of the package labels (tags, nicknames, the hidden mark)
// through the developer palette's package list, against the real
// preference commands, and of the Resources layout. Each test starts a test
// host of its own whose official repository cache holds three packages.
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, HIDE_TOASTS, newTestPage, shot as screenshot, test } from './fixtures.mjs';

const PACKAGES = [
  ['com.example.alpha', 'Alpha Tools'],
  ['com.example.beta', 'Beta Kit'],
  ['com.example.gamma', 'Gamma Shaders'],
];

const officialCache = () => ({
  repo: {
    name: 'Official',
    id: 'com.viroze.repos.official',
    author: 'Tests',
    packages: Object.fromEntries(
      PACKAGES.map(([name, displayName]) => [
        name,
        { versions: { '1.0.0': { name, displayName, version: '1.0.0', url: `https://files.invalid/${name}.zip` } } },
      ]),
    ),
  },
});

async function labelHost(hosts) {
  const host = await hosts.start({
    // The official repository is its cache file: its address stays unreachable.
    args: ['--repositories-unreachable'],
    prepare: async (data) => {
      mkdirSync(join(data, 'velmoth'), { recursive: true });
      mkdirSync(join(data, 'Repos'), { recursive: true });
      writeFileSync(join(data, 'settings.json'), '{}');
      writeFileSync(join(data, 'velmoth', 'settings.json'), JSON.stringify({ ignoreCuratedRepository: true }));
      writeFileSync(join(data, 'Repos', 'vir-official.json'), JSON.stringify(officialCache()));
    },
  });
  const { call } = host;
  const configPath = join(host.dataFolder, 'velmoth', 'gui-config.json');
  const guiConfig = () => JSON.parse(readFileSync(configPath, 'utf8'));
  // The page shows a change before its save has answered: waits until the store holds it.
  const stored = (command, expected, what) => expect.poll(() => call(command), { message: what }).toEqual(expected);
  return { host, call, stored, configPath, guiConfig };
}
async function open(context, host, path = '/dev-palette', ready = '[data-label-package]') {
  const page = await newTestPage(context);
  await page.goto(host.url + path);
  await page.waitForSelector(ready);
  return page;
}
/** A test with a test host of its own (see labelHost). */
const withHost = (name, run) =>
  test(name, async ({ context, hosts }) => {
    await run(await labelHost(hosts), context);
  });
const shot = (page, name) => screenshot(page, `labels-${name}`, { style: HIDE_TOASTS });
const row = (page, id) => page.locator(`[data-label-package="${id}"]`);
const chips = (page, id) => row(page, id).locator('[data-tag-chip]');
const menu = async (page, id) => {
  await row(page, id).click({ button: 'right' });
  return page.getByRole('menu');
};

withHost(
  'labels: the tag editor creates, colours, gives an icon, renames, restores on Escape, switches off the catalog filter and deletes',
  async ({ host, call, stored }, context) => {
    const page = await open(context, host);
    await page.getByRole('button', { name: 'Manage tags…' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('No tags yet — create one above, or tag a package from its right-click menu.').waitFor();
    const field = dialog.getByPlaceholder('New tag name…');
    // Focused on opening: typing and Enter create the trimmed name and empty the field.
    await page.keyboard.type('  avatar  ');
    await page.keyboard.press('Enter');
    await dialog.locator('[data-tag-row="avatar"]').waitFor();
    await expect(field).toHaveValue('');
    await stored('environment_known_package_tags_get', ['avatar'], 'the tag saved');
    // An existing name leaves Create disabled.
    await field.fill('avatar');
    await expect(dialog.getByRole('button', { name: 'Create' })).toBeDisabled();
    await field.fill('');
    await dialog.getByText('1 tag', { exact: true }).waitFor();
    // Colour and icon from the panel.
    const tagRow = () => dialog.locator('[data-tag-row]').first();
    await tagRow().locator('[data-tag-chip]').click();
    await dialog.getByRole('button', { name: 'Use #38bdf8' }).click();
    await expect.poll(async () => (await call('environment_tag_colors_get')).avatar, { message: 'the colour saved' }).toBe('#38bdf8');
    await dialog.getByRole('button', { name: 'star', exact: true }).click();
    await expect.poll(async () => (await call('environment_tag_icons_get')).avatar, { message: 'the icon saved' }).toBe('star');
    await shot(page, 'editor-panel');
    // Rename by double-click and Enter.
    await tagRow().locator('[data-tag-chip]').dblclick();
    const rename = dialog.getByRole('textbox', { name: 'Rename avatar' });
    await rename.fill('avatars');
    await rename.press('Enter');
    await page.getByText('Renamed “avatar” to “avatars”.').first().waitFor();
    await dialog.locator('[data-tag-row="avatars"]').waitFor();
    await expect.poll(async () => (await call('environment_tag_colors_get')).avatars, { message: 'the colour moved with the name' }).toBe('#38bdf8');
    // Escape restores the name and keeps the dialog.
    await dialog.locator('[data-tag-row="avatars"] [data-tag-chip]').dblclick();
    const again = dialog.getByRole('textbox', { name: 'Rename avatars' });
    await again.fill('something else');
    await again.press('Escape');
    await dialog.locator('[data-tag-row="avatars"] [data-tag-chip]').waitFor();
    await expect(dialog, 'Escape in the field leaves the editor open').toBeVisible();
    await stored('environment_known_package_tags_get', ['avatars'], 'the name kept');
    // Off the catalog filters.
    const inCatalog = dialog.getByLabel('Show in VPM Catalog filters');
    await inCatalog.click();
    await expect(inCatalog, 'the box unticked').not.toBeChecked();
    await expect.poll(() => call('environment_tags_hidden_from_catalog_get'), { message: 'hidden from the catalog' }).toContain('avatars');
    // Delete asks once more.
    await dialog.getByRole('button', { name: 'Delete tag' }).click();
    await shot(page, 'editor-delete-confirm');
    await dialog.getByRole('button', { name: 'Delete', exact: true }).click();
    await page.getByText('Deleted tag “avatars”.').first().waitFor();
    await dialog.getByText('No tags yet — create one above, or tag a package from its right-click menu.').waitFor();
    await stored('environment_known_package_tags_get', [], 'the tag deleted');
  },
);

withHost('labels: assigning a tag to two packages shows their chips; a tag name with markup stays text', async ({ host, call, stored }, context) => {
  await call('environment_create_package_tag', { name: '<b>x</b>' });
  const page = await open(context, host);
  await page.getByRole('button', { name: 'Manage tags…' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByRole('button', { name: 'Assign to packages…' }).click();
  const assign = page.getByRole('dialog').filter({ has: page.locator('[data-assign-dialog]') });
  await assign.getByRole('heading', { name: 'Assign “<b>x</b>”' }).waitFor();
  await assign.getByText('0 of 3 packages selected').waitFor();
  await assign.locator('[data-assign-package="com.example.alpha"] input').check();
  await assign.getByPlaceholder('Search packages…').fill('gamma');
  await assign.locator('[data-assign-package="com.example.gamma"] input').check();
  await assign.getByText('2 of 3 packages selected').waitFor();
  await shot(page, 'assign');
  await assign.getByRole('button', { name: 'Apply' }).click();
  await page.getByText('Updated “<b>x</b>” on 2 packages.').first().waitFor();
  await page.keyboard.press('Escape');
  await expect(chips(page, 'com.example.alpha'), 'the chip on alpha').toHaveText(['<b>x</b>'], { useInnerText: true });
  await expect(chips(page, 'com.example.gamma')).toHaveText(['<b>x</b>'], { useInnerText: true });
  await expect(chips(page, 'com.example.beta')).toHaveCount(0);
  await expect(page.locator('[data-label-package] b b'), 'no element formed from the name').toHaveCount(0);
  // The menu section marks the tag on a package that has it, and takes it off.
  const m = await menu(page, 'com.example.alpha');
  const item = m.getByRole('menuitemcheckbox', { name: '<b>x</b>' });
  await expect(item).toHaveAttribute('aria-checked', 'true');
  await item.click();
  await expect(chips(page, 'com.example.alpha'), 'the chip gone').toHaveCount(0);
  await stored('environment_get_package_tags', { 'com.example.gamma': ['<b>x</b>'] }, 'the tag taken off alpha');
});

withHost(
  'labels: a nickname set with Enter replaces the name and a blank clears it; hide and unhide with the Hidden badge; the manager',
  async ({ host, stored }, context) => {
    const page = await open(context, host);
    // Empty manager first.
    await page.getByRole('button', { name: 'Manage nicknames & hidden packages…' }).click();
    await page.getByText('No packages are hidden or nicknamed yet.').waitFor();
    await shot(page, 'manager-empty');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    // Nickname with Enter.
    await (await menu(page, 'com.example.beta')).getByRole('menuitem', { name: 'Set nickname…' }).click();
    const field = page.getByRole('textbox', { name: 'Nickname' });
    await expect(field).toHaveAttribute('placeholder', 'Beta Kit');
    await page.keyboard.type('My Kit');
    await shot(page, 'nickname');
    await page.keyboard.press('Enter');
    await expect(row(page, 'com.example.beta').locator('[data-package-name]'), 'the nickname shown').toHaveText('My Kit', { useInnerText: true });
    await stored('environment_get_package_nicknames', { 'com.example.beta': 'My Kit' }, 'the nickname saved');
    // Escape leaves it as it was.
    await (await menu(page, 'com.example.beta')).getByRole('menuitem', { name: 'Edit nickname…' }).click();
    await page.keyboard.type('Other');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await stored('environment_get_package_nicknames', { 'com.example.beta': 'My Kit' }, 'the nickname kept');
    // Hide with the badge.
    await (await menu(page, 'com.example.gamma')).getByRole('menuitem', { name: 'Hide package' }).click();
    await row(page, 'com.example.gamma').locator('[data-hidden-badge]').waitFor();
    await stored('environment_get_hidden_packages', ['com.example.gamma'], 'the package saved as hidden');
    // The manager lists both; its filter is reached with Tab.
    await page.getByRole('button', { name: 'Manage nicknames & hidden packages…' }).click();
    const manager = page.getByRole('dialog');
    await manager.getByText('2 packages').waitFor();
    await expect
      .poll(() => manager.locator('[data-label-entry]').evaluateAll((els) => els.map((e) => e.getAttribute('data-label-entry'))), {
        message: 'the entries of the manager',
      })
      .toEqual(['com.example.gamma', 'com.example.beta']);
    await expect
      .poll(
        async () => (await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))) === 'Filter…' || (await page.keyboard.press('Tab'), false),
        { message: 'the filter focused by Tab' },
      )
      .toBe(true);
    await page.keyboard.type('kit');
    await manager.locator('[data-label-entry]').first().waitFor();
    await expect(manager.locator('[data-label-entry]')).toHaveCount(1);
    await shot(page, 'manager');
    await page.keyboard.type('zzz');
    await manager.getByText('No packages match “kitzzz”.').waitFor();
    await manager.getByPlaceholder('Filter…').fill('');
    await manager.locator('[data-label-entry="com.example.gamma"]').getByRole('button', { name: 'Unhide' }).click();
    await manager.locator('[data-label-entry="com.example.gamma"]').waitFor({ state: 'detached' });
    await manager.getByRole('button', { name: 'Close', exact: true }).first().click();
    await expect(row(page, 'com.example.gamma').locator('[data-hidden-badge]')).toHaveCount(0);
    // A blank nickname clears it.
    await (await menu(page, 'com.example.beta')).getByRole('menuitem', { name: 'Edit nickname…' }).click();
    await page.getByRole('textbox', { name: 'Nickname' }).fill('   ');
    await page.getByRole('button', { name: 'Save' }).click();
    await expect(row(page, 'com.example.beta').locator('[data-package-name]'), 'the name back').toHaveText('Beta Kit', { useInnerText: true });
    await stored('environment_get_package_nicknames', {}, 'the nickname cleared');
  },
);

withHost('labels: a failing save puts the chips back and shows the error', async ({ host, call, configPath }, context) => {
  await call('environment_create_package_tag', { name: 'world' });
  const page = await open(context, host);
  // The configuration can no longer be written: a folder stands where the file goes.
  rmSync(configPath);
  mkdirSync(configPath);
  // The error toasts shown already (a start-up one may close any moment) are marked: the save's error is a new one.
  await page.locator('.Toastify__toast--error').evaluateAll((els) => els.forEach((e) => e.setAttribute('data-shown-before', '')));
  await (await menu(page, 'com.example.alpha')).getByRole('menuitemcheckbox', { name: 'world' }).click();
  await expect(page.locator('.Toastify__toast--error:not([data-shown-before])').first(), 'the error shown').toBeVisible();
  await expect(chips(page, 'com.example.alpha'), 'the chip taken back').toHaveCount(0);
  await (await menu(page, 'com.example.beta')).getByRole('menuitem', { name: 'Hide package' }).click();
  await expect(row(page, 'com.example.beta').locator('[data-hidden-badge]'), 'the hidden mark taken back').toHaveCount(0);
});

withHost(
  'resources: /packages shows the Repositories header, pages replace the header controls, the current link is marked and Tab with Enter moves',
  async ({ host }, context) => {
    const page = await open(context, host, '/packages', '[data-resources-layout]');
    const title = page.locator('[data-resources-title]');
    await expect(title).toHaveText('Repositories', { useInnerText: true });
    await expect(page.locator('[data-resources-slot] > *')).toHaveCount(0);
    const nav = page.getByRole('navigation', { name: 'Resources' });
    await nav.getByRole('link', { name: 'Repositories' }).click();
    await page.locator('[data-resources-slot] [data-repository-controls]').waitFor();
    await expect(nav.getByRole('link', { name: 'Repositories' })).toHaveAttribute('aria-current', 'page');
    await shot(page, 'layout-repositories');
    // Another page's controls replace the Repositories ones.
    await nav.getByRole('link', { name: 'Blender Addons' }).click();
    await expect(title, 'the Blender Addons header').toHaveText('Blender Addons', { useInnerText: true });
    await expect(page.locator('[data-resources-slot]').getByPlaceholder('Search add-ons…'), 'the add-ons controls').toBeVisible();
    await expect(page.locator('[data-resources-slot] [data-repository-controls]'), 'the Repositories controls gone').toHaveCount(0);
    await expect(nav.getByRole('link', { name: 'Blender Addons' })).toHaveAttribute('aria-current', 'page');
    await expect(nav.getByRole('link', { name: 'Repositories' })).not.toHaveAttribute('aria-current');
    // Keyboard: focus the Blender Themes link with Tab, open it with Enter.
    await nav.getByRole('link', { name: 'Blender Addons' }).focus();
    await page.keyboard.press('Tab');
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent), { message: 'Blender Themes focused' }).toBe('Blender Themes');
    await page.keyboard.press('Enter');
    await expect(title, 'the Blender Themes header').toHaveText('Blender Themes', { useInnerText: true });
    await expect(nav.getByRole('link', { name: 'Blender Themes' })).toHaveAttribute('aria-current', 'page');
  },
);

test('labels: a package menu with 1,007 tags lists a bounded, scrolling part of them and a filter narrows them down', async ({ context, hosts }) => {
  const tags = Array.from({ length: 1007 }, (_, i) => `tag-${i + 1}`);
  const host = await hosts.start({
    // The official repository is its cache file: its address stays unreachable.
    args: ['--repositories-unreachable'],
    prepare: async (data) => {
      mkdirSync(join(data, 'velmoth'), { recursive: true });
      mkdirSync(join(data, 'Repos'), { recursive: true });
      writeFileSync(join(data, 'settings.json'), '{}');
      writeFileSync(join(data, 'velmoth', 'settings.json'), JSON.stringify({ ignoreCuratedRepository: true }));
      writeFileSync(join(data, 'velmoth', 'gui-config.json'), JSON.stringify({ knownPackageTags: tags, packageTags: { 'com.example.alpha': ['tag-1000'] } }));
      writeFileSync(join(data, 'Repos', 'vir-official.json'), JSON.stringify(officialCache()));
    },
  });
  const page = await open(context, host);
  const section = (await menu(page, 'com.example.alpha')).locator('[data-tag-menu-section]');
  const items = section.getByRole('menuitemcheckbox');
  await expect(items).toHaveCount(50);
  await expect(section.locator('[data-tag-menu-more]')).toHaveText('957 more — type to narrow the list');
  // The list scrolls inside the menu, which stays within the window.
  await expect.poll(() => section.locator('[data-tag-menu-list]').evaluate((e) => e.scrollHeight > e.clientHeight), { message: 'a scrolling list' }).toBe(true);
  const filter = section.getByRole('searchbox', { name: 'Filter tags…' });
  await filter.click();
  await page.keyboard.type('tag-100');
  await expect(filter).toHaveValue('tag-100');
  await expect(items).toHaveText(['tag-100', 'tag-1000', 'tag-1001', 'tag-1002', 'tag-1003', 'tag-1004', 'tag-1005', 'tag-1006', 'tag-1007']);
  await expect(section.locator('[data-tag-menu-more]')).toHaveCount(0);
  await expect(section.getByRole('menuitemcheckbox', { name: 'tag-1000' })).toHaveAttribute('aria-checked', 'true');
  // Choosing a filtered tag adds it.
  await section.getByRole('menuitemcheckbox', { name: 'tag-1007' }).click();
  await expect(chips(page, 'com.example.alpha')).toHaveCount(2);
  await shot(page, 'many-tags');
});
