// Browser tests of the package labels (tags, nicknames, the hidden mark)
// through the developer palette's package list, against the real
// preference commands, and of the Resources layout. Each test starts a test
// host of its own whose official repository cache holds three packages.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { isDeepStrictEqual } from 'node:util';
import { hostClient, newTestPage, startHost } from './harness.mjs';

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

export default function labelTests({ browser, hostPath, webRoot, shotDir, until, WAIT, SCRIPT_MS, HIDE_TOASTS }) {
  async function labelHost() {
    const host = await startHost(hostPath, webRoot, {
      prepare: async (data) => {
        mkdirSync(join(data, 'velmoth'), { recursive: true });
        mkdirSync(join(data, 'Repos'), { recursive: true });
        writeFileSync(join(data, 'settings.json'), '{}');
        writeFileSync(join(data, 'velmoth', 'settings.json'), JSON.stringify({ ignoreCuratedRepository: true }));
        writeFileSync(join(data, 'Repos', 'vir-official.json'), JSON.stringify(officialCache()));
      },
    });
    const { call } = hostClient(host, SCRIPT_MS);
    const configPath = join(host.dataFolder, 'velmoth', 'gui-config.json');
    const guiConfig = () => JSON.parse(readFileSync(configPath, 'utf8'));
    // The page shows a change before its save has answered: waits until the store holds it.
    const stored = (command, expected, what) => until(async () => isDeepStrictEqual(await call(command), expected), what);
    return { host, call, stored, configPath, guiConfig };
  }
  async function open(host, path = '/dev-palette', ready = '[data-label-package]') {
    const page = await newTestPage(browser, WAIT.timeout);
    await page.goto(host.url + path);
    await page.waitForSelector(ready);
    return page;
  }
  const withHost = (name, run) => [
    name,
    async () => {
      const h = await labelHost();
      try {
        return await run(h);
      } finally {
        setTimeout(() => h.host.stop(), 3000);
      }
    },
  ];
  const shot = async (page, name) => {
    const style = await page.addStyleTag({ content: HIDE_TOASTS });
    await page.screenshot({ path: join(shotDir, `labels-${name}.png`) });
    await style.evaluate((el) => el.remove());
  };
  const row = (page, id) => page.locator(`[data-label-package="${id}"]`);
  const chips = (page, id) => row(page, id).locator('[data-tag-chip]').allInnerTexts();
  const menu = async (page, id) => {
    await row(page, id).click({ button: 'right' });
    return page.getByRole('menu');
  };

  return [
    withHost(
      'labels: the tag editor creates, colours, gives an icon, renames, restores on Escape, switches off the catalog filter and deletes',
      async ({ host, call }) => {
        const page = await open(host);
        await page.getByRole('button', { name: 'Manage tags…' }).click();
        const dialog = page.getByRole('dialog');
        await dialog.getByText('No tags yet — create one above, or tag a package from its right-click menu.').waitFor();
        const field = dialog.getByPlaceholder('New tag name…');
        // Focused on opening: typing and Enter create the trimmed name and empty the field.
        await page.keyboard.type('  avatar  ');
        await page.keyboard.press('Enter');
        await dialog.locator('[data-tag-row="avatar"]').waitFor();
        assert.equal(await field.inputValue(), '');
        assert.deepEqual(await call('environment_known_package_tags_get'), ['avatar']);
        // An existing name leaves Create disabled.
        await field.fill('avatar');
        assert.ok(await dialog.getByRole('button', { name: 'Create' }).isDisabled());
        await field.fill('');
        await dialog.getByText('1 tag', { exact: true }).waitFor();
        // Colour and icon from the panel.
        const tagRow = () => dialog.locator('[data-tag-row]').first();
        await tagRow().locator('[data-tag-chip]').click();
        await dialog.getByRole('button', { name: 'Use #38bdf8' }).click();
        await until(async () => (await call('environment_tag_colors_get')).avatar === '#38bdf8', 'the colour saved');
        await dialog.getByRole('button', { name: 'star', exact: true }).click();
        await until(async () => (await call('environment_tag_icons_get')).avatar === 'star', 'the icon saved');
        await shot(page, 'editor-panel');
        // Rename by double-click and Enter.
        await tagRow().locator('[data-tag-chip]').dblclick();
        const rename = dialog.getByRole('textbox', { name: 'Rename avatar' });
        await rename.fill('avatars');
        await rename.press('Enter');
        await page.getByText('Renamed “avatar” to “avatars”.').first().waitFor();
        await dialog.locator('[data-tag-row="avatars"]').waitFor();
        assert.equal((await call('environment_tag_colors_get')).avatars, '#38bdf8', 'the colour moved with the name');
        // Escape restores the name and keeps the dialog.
        await dialog.locator('[data-tag-row="avatars"] [data-tag-chip]').dblclick();
        const again = dialog.getByRole('textbox', { name: 'Rename avatars' });
        await again.fill('something else');
        await again.press('Escape');
        await dialog.locator('[data-tag-row="avatars"] [data-tag-chip]').waitFor();
        assert.ok(await dialog.isVisible(), 'Escape in the field leaves the editor open');
        assert.deepEqual(await call('environment_known_package_tags_get'), ['avatars']);
        // Off the catalog filters.
        const inCatalog = dialog.getByLabel('Show in VPM Catalog filters');
        await inCatalog.click();
        await until(async () => !(await inCatalog.isChecked()), 'the box unticked');
        await until(async () => (await call('environment_tags_hidden_from_catalog_get')).includes('avatars'), 'hidden from the catalog');
        // Delete asks once more.
        await dialog.getByRole('button', { name: 'Delete tag' }).click();
        await shot(page, 'editor-delete-confirm');
        await dialog.getByRole('button', { name: 'Delete', exact: true }).click();
        await page.getByText('Deleted tag “avatars”.').first().waitFor();
        await dialog.getByText('No tags yet — create one above, or tag a package from its right-click menu.').waitFor();
        assert.deepEqual(await call('environment_known_package_tags_get'), []);
        return page;
      },
    ),

    withHost('labels: assigning a tag to two packages shows their chips; a tag name with markup stays text', async ({ host, call }) => {
      await call('environment_create_package_tag', { name: '<b>x</b>' });
      const page = await open(host);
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
      await until(async () => (await chips(page, 'com.example.alpha')).join() === '<b>x</b>', 'the chip on alpha');
      assert.deepEqual(await chips(page, 'com.example.gamma'), ['<b>x</b>']);
      assert.deepEqual(await chips(page, 'com.example.beta'), []);
      assert.equal(await page.locator('[data-label-package] b b').count(), 0, 'no element formed from the name');
      // The menu section marks the tag on a package that has it, and takes it off.
      const m = await menu(page, 'com.example.alpha');
      const item = m.getByRole('menuitemcheckbox', { name: '<b>x</b>' });
      assert.equal(await item.getAttribute('aria-checked'), 'true');
      await item.click();
      await until(async () => (await chips(page, 'com.example.alpha')).length === 0, 'the chip gone');
      assert.deepEqual(await call('environment_get_package_tags'), { 'com.example.gamma': ['<b>x</b>'] });
      return page;
    }),

    withHost(
      'labels: a nickname set with Enter replaces the name and a blank clears it; hide and unhide with the Hidden badge; the manager',
      async ({ host, call, stored }) => {
        const page = await open(host);
        // Empty manager first.
        await page.getByRole('button', { name: 'Manage nicknames & hidden packages…' }).click();
        await page.getByText('No packages are hidden or nicknamed yet.').waitFor();
        await shot(page, 'manager-empty');
        await page.keyboard.press('Escape');
        await page.getByRole('dialog').waitFor({ state: 'detached' });
        // Nickname with Enter.
        await (await menu(page, 'com.example.beta')).getByRole('menuitem', { name: 'Set nickname…' }).click();
        const field = page.getByRole('textbox', { name: 'Nickname' });
        assert.equal(await field.getAttribute('placeholder'), 'Beta Kit');
        await page.keyboard.type('My Kit');
        await shot(page, 'nickname');
        await page.keyboard.press('Enter');
        await until(async () => (await row(page, 'com.example.beta').locator('[data-package-name]').innerText()) === 'My Kit', 'the nickname shown');
        await stored('environment_get_package_nicknames', { 'com.example.beta': 'My Kit' }, 'the nickname saved');
        // Escape leaves it as it was.
        await (await menu(page, 'com.example.beta')).getByRole('menuitem', { name: 'Edit nickname…' }).click();
        await page.keyboard.type('Other');
        await page.keyboard.press('Escape');
        await page.getByRole('dialog').waitFor({ state: 'detached' });
        assert.deepEqual(await call('environment_get_package_nicknames'), { 'com.example.beta': 'My Kit' });
        // Hide with the badge.
        await (await menu(page, 'com.example.gamma')).getByRole('menuitem', { name: 'Hide package' }).click();
        await row(page, 'com.example.gamma').locator('[data-hidden-badge]').waitFor();
        await stored('environment_get_hidden_packages', ['com.example.gamma'], 'the package saved as hidden');
        // The manager lists both; its filter is reached with Tab.
        await page.getByRole('button', { name: 'Manage nicknames & hidden packages…' }).click();
        const manager = page.getByRole('dialog');
        await manager.getByText('2 packages').waitFor();
        assert.deepEqual(await manager.locator('[data-label-entry]').evaluateAll((els) => els.map((e) => e.getAttribute('data-label-entry'))), [
          'com.example.gamma',
          'com.example.beta',
        ]);
        await until(
          async () =>
            (await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))) === 'Filter…' || (await page.keyboard.press('Tab'), false),
          'the filter focused by Tab',
        );
        await page.keyboard.type('kit');
        await manager.locator('[data-label-entry]').first().waitFor();
        assert.equal(await manager.locator('[data-label-entry]').count(), 1);
        await shot(page, 'manager');
        await page.keyboard.type('zzz');
        await manager.getByText('No packages match “kitzzz”.').waitFor();
        await manager.getByPlaceholder('Filter…').fill('');
        await manager.locator('[data-label-entry="com.example.gamma"]').getByRole('button', { name: 'Unhide' }).click();
        await manager.locator('[data-label-entry="com.example.gamma"]').waitFor({ state: 'detached' });
        await manager.getByRole('button', { name: 'Close', exact: true }).first().click();
        assert.equal(await row(page, 'com.example.gamma').locator('[data-hidden-badge]').count(), 0);
        // A blank nickname clears it.
        await (await menu(page, 'com.example.beta')).getByRole('menuitem', { name: 'Edit nickname…' }).click();
        await page.getByRole('textbox', { name: 'Nickname' }).fill('   ');
        await page.getByRole('button', { name: 'Save' }).click();
        await until(async () => (await row(page, 'com.example.beta').locator('[data-package-name]').innerText()) === 'Beta Kit', 'the name back');
        await stored('environment_get_package_nicknames', {}, 'the nickname cleared');
        return page;
      },
    ),

    withHost('labels: a failing save puts the chips back and shows the error', async ({ host, call, configPath }) => {
      await call('environment_create_package_tag', { name: 'world' });
      const page = await open(host);
      // The configuration can no longer be written: a folder stands where the file goes.
      rmSync(configPath);
      mkdirSync(configPath);
      const before = await page.locator('.Toastify__toast--error').count();
      await (await menu(page, 'com.example.alpha')).getByRole('menuitemcheckbox', { name: 'world' }).click();
      await until(async () => (await page.locator('.Toastify__toast--error').count()) > before, 'the error shown');
      await until(async () => (await chips(page, 'com.example.alpha')).length === 0, 'the chip taken back');
      await (await menu(page, 'com.example.beta')).getByRole('menuitem', { name: 'Hide package' }).click();
      await until(async () => (await row(page, 'com.example.beta').locator('[data-hidden-badge]').count()) === 0, 'the hidden mark taken back');
      return page;
    }),

    withHost(
      'resources: /packages shows the Repositories header, pages replace the header controls, the current link is marked and Tab with Enter moves',
      async ({ host }) => {
        const page = await open(host, '/packages', '[data-resources-layout]');
        assert.equal(await page.locator('[data-resources-title]').innerText(), 'Repositories');
        assert.equal(await page.locator('[data-resources-slot] > *').count(), 0);
        const nav = page.getByRole('navigation', { name: 'Resources' });
        await nav.getByRole('link', { name: 'Repositories' }).click();
        await page.locator('[data-resources-slot] [data-repository-controls]').waitFor();
        assert.equal(await nav.getByRole('link', { name: 'Repositories' }).getAttribute('aria-current'), 'page');
        await shot(page, 'layout-repositories');
        // A page without controls leaves the slot empty.
        await nav.getByRole('link', { name: 'Blender Addons' }).click();
        await until(async () => (await page.locator('[data-resources-title]').innerText()) === 'Blender Addons', 'the Blender Addons header');
        await until(async () => (await page.locator('[data-resources-slot] > *').count()) === 0, 'the slot emptied');
        assert.equal(await nav.getByRole('link', { name: 'Blender Addons' }).getAttribute('aria-current'), 'page');
        assert.equal(await nav.getByRole('link', { name: 'Repositories' }).getAttribute('aria-current'), null);
        // Keyboard: focus the Blender Themes link with Tab, open it with Enter.
        await nav.getByRole('link', { name: 'Blender Addons' }).focus();
        await page.keyboard.press('Tab');
        assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Blender Themes');
        await page.keyboard.press('Enter');
        await until(async () => (await page.locator('[data-resources-title]').innerText()) === 'Blender Themes', 'the Blender Themes header');
        assert.equal(await nav.getByRole('link', { name: 'Blender Themes' }).getAttribute('aria-current'), 'page');
        return page;
      },
    ),
  ];
}
