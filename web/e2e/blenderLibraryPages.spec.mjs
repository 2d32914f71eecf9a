// Browser tests of the Blender themes, add-ons and templates pages of the
// resources area against the real Blender commands of the test host, with a
// library already on disk and a templates file.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, newTestPage, shot as screenshot, test } from './fixtures.mjs';

const shot = (page, name) => screenshot(page, `blender-library-pages-${name}`);
const toast = (page, text) => page.locator('.Toastify__toast', { hasText: text });
const THEME_XML = '<bpy><Theme><ThemeGradientColors high_gradient="#00aa00" low_gradient="#0000aa"/><ThemeSpaceGeneric panel_header="#aa0000"/></Theme></bpy>';
const DAY = new Date(2025, 2, 7, 12, 0).getTime();

const TEMPLATES = [
  { id: 't-full', name: 'Full Setup', snapshot: { themeId: 'dusk', launchArgs: '--debug', startupScripts: ['/s/a.py'] }, createdAt: DAY },
  { id: 't-scripts', name: 'Two Scripts', snapshot: { themeId: null, launchArgs: null, startupScripts: ['/s/a.py', '/s/b.py'] }, createdAt: DAY },
  { id: 't-empty', name: 'Nothing', snapshot: { themeId: null, launchArgs: null, startupScripts: [] }, createdAt: DAY },
];

function libraryItem(data, kind, id, name, version = '1.2.0', xml = null) {
  const dir = join(data, kind === 'theme' ? 'BlenderThemes' : 'BlenderAddons', id);
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'blender_manifest.toml'), `id = "${id}"\nname = "${name}"\n${version ? `version = "${version}"\n` : ''}`);
  if (xml) writeFileSync(join(dir, `${id}.xml`), xml);
}

/** Two versions; with `library` two themes and two add-ons in the library; with `templates` the templates file. */
const libraryHost = (hosts, blender, { library = true, templates = true } = {}) =>
  hosts.start({
    args: blender.extensionArgs,
    config: { blenderVersionMeta: { '4.2.0': { name: 'Main' }, '4.1.1': { name: 'Older' } } },
    prepare: async (data) => {
      for (const folder of ['4.2.0', '4.1.1']) {
        const dir = join(data, 'Blender', folder);
        mkdirSync(dir, { recursive: true });
        writeFileSync(join(dir, 'blender'), '#!/bin/sh\n');
        chmodSync(join(dir, 'blender'), 0o755);
      }
      if (library) {
        libraryItem(data, 'theme', 'dusk', 'Dusk', '1.2.0', THEME_XML);
        libraryItem(data, 'theme', 'plain', 'Plain', '');
        libraryItem(data, 'add-on', 'node_tools', 'Node Tools');
        libraryItem(data, 'add-on', 'quick_rig', 'Quick Rig');
      }
      if (templates) {
        mkdirSync(join(data, 'velmoth'), { recursive: true });
        writeFileSync(join(data, 'velmoth', 'blender-templates.json'), JSON.stringify(TEMPLATES));
      }
    },
  });

const recorded = async (host) => (await (await host.fetch('/__test/ops')).json()).filter((o) => typeof o === 'string');

test('the themes page: swatches, the grid kept after a reload, "Open page" and "Open folder"', async ({ context, hosts, blender }) => {
  blender.setExtensions([{ id: 'dusk', name: 'Dusk', type: 'theme', website: 'https://127.0.0.1/dusk' }]);
  const host = await libraryHost(hosts, blender, { templates: false });
  const page = await newTestPage(context);
  await page.goto(`${host.url}/packages/blender-themes`);
  const items = page.locator('[data-library-page=theme] [data-item]');

  await test.step('the list: swatches from the samples, versions and the installed-in texts', async () => {
    await expect(items).toHaveCount(2);
    await expect(page.locator('[data-item=dusk] [data-swatch]')).toHaveCSS(
      'background-image',
      /rgb\(170, 0, 0\) 0%.*rgb\(0, 170, 0\) 35%.*rgb\(0, 0, 170\) 100%/,
    );
    await expect(page.locator('[data-item=plain] [data-swatch=none]')).toBeVisible();
    // A theme without a manifest has no version to show.
    await expect(page.locator('[data-item=plain] [data-item-version]')).toHaveCount(0);
    await expect(page.locator('[data-item=plain]')).not.toContainText('v-');
    await expect(page.locator('[data-item=dusk] [data-item-version]')).toHaveText(/^v\d/);
    await expect(page.locator('[data-item=dusk]')).toContainText('Not installed');
    await shot(page, 'themes-list');
  });

  await test.step('"Open page" is disabled without a page and opens the address with one', async () => {
    const plainOpen = page.locator('[data-item=plain]').getByRole('button', { name: 'Open page' });
    await expect(plainOpen).toBeDisabled();
    await expect(plainOpen).toHaveAttribute('title', 'No source page known for this item');
    const duskOpen = page.locator('[data-item=dusk]').getByRole('button', { name: 'Open page' });
    await expect(duskOpen).toBeEnabled();
    await duskOpen.click();
    await expect.poll(async () => (await recorded(host)).filter((o) => o.startsWith('open:https://127.0.0.1/dusk'))).toHaveLength(1);
  });

  await test.step('"Open folder" from the "…" menu opens the themes folder', async () => {
    await page.getByRole('button', { name: 'More theme actions' }).click();
    await page.getByRole('menuitem', { name: 'Open folder' }).click();
    await expect.poll(async () => (await recorded(host)).some((o) => o.startsWith('open:') && o.endsWith('BlenderThemes'))).toBe(true);
  });

  await test.step('the grid is kept under its own key after a reload; the search has a no-match text', async () => {
    await page.getByRole('button', { name: 'List view' }).click();
    await expect(page.locator('[data-view=Grid]')).toBeVisible();
    await page.reload();
    await expect(page.locator('[data-view=Grid] [data-item]')).toHaveCount(2);
    await expect.poll(() => page.evaluate(() => localStorage.getItem('orvandel-view-mode-blender-library-theme'))).toBe('Grid');
    await shot(page, 'themes-grid');
    await page.getByPlaceholder('Search themes…').fill('  DUS ');
    await expect(page.locator('[data-item]')).toHaveCount(1);
    await page.getByPlaceholder('Search themes…').fill('x');
    await expect(page.getByText('No themes match “x”.')).toBeVisible();
  });
});

test('the add-ons page: switched on into every version and off, and a delete through the dialog', async ({ context, hosts, blender }) => {
  blender.setExtensions([
    { id: 'node_tools', name: 'Node Tools' },
    { id: 'quick_rig', name: 'Quick Rig' },
  ]);
  const host = await libraryHost(hosts, blender, { templates: false });
  const installed = (folder, id) => existsSync(join(host.dataFolder, 'Blender', folder, 'extensions', 'user_default', id));
  const page = await newTestPage(context);
  await page.goto(`${host.url}/packages/blender-addons`);
  const row = page.locator('[data-item=node_tools]');

  await test.step('switching one on installs it into every version, "Installed in" follows; off removes it', async () => {
    await expect(row).toContainText('Not installed');
    await row.getByRole('button', { name: 'Disabled' }).click();
    await expect(row.getByRole('button', { name: 'Enabled' })).toBeVisible();
    await expect(row).toContainText(/Installed in: (4\.2\.0, 4\.1\.1|4\.1\.1, 4\.2\.0)/);
    expect(installed('4.2.0', 'node_tools') && installed('4.1.1', 'node_tools')).toBe(true);
    await shot(page, 'addons-list');
    await row.getByRole('button', { name: 'Enabled' }).click();
    await expect(row).toContainText('Not installed');
    expect(installed('4.2.0', 'node_tools') || installed('4.1.1', 'node_tools')).toBe(false);
  });

  await test.step('the grid view of the add-ons', async () => {
    await page.getByRole('button', { name: 'List view' }).click();
    await expect(page.locator('[data-view=Grid] [data-item]')).toHaveCount(2);
    await shot(page, 'addons-grid');
    await page.getByRole('button', { name: 'Grid view' }).click();
  });

  await test.step('a delete through the dialog removes it from the library and the versions', async () => {
    await page.locator('[data-item=quick_rig]').getByRole('button', { name: 'Disabled' }).click();
    await expect.poll(() => installed('4.2.0', 'quick_rig')).toBe(true);
    await page.getByRole('button', { name: 'Delete Quick Rig' }).click();
    const dialog = page.getByRole('dialog');
    await expect(dialog.getByRole('heading')).toHaveText('Delete Quick Rig?');
    await shot(page, 'delete-dialog');
    await dialog.getByRole('button', { name: 'Delete' }).click();
    await expect(toast(page, 'Quick Rig deleted.')).toBeVisible();
    await expect(page.locator('[data-item=quick_rig]')).toHaveCount(0);
    expect(existsSync(join(host.dataFolder, 'BlenderAddons', 'quick_rig'))).toBe(false);
    expect(installed('4.2.0', 'quick_rig') || installed('4.1.1', 'quick_rig')).toBe(false);
    await page.getByPlaceholder('Search add-ons…').fill('x');
    await expect(page.getByText('No add-ons match “x”.')).toBeVisible();
  });
});

test('the templates page: capture lines, applying one, deleting one and the search', async ({ context, hosts, blender }) => {
  blender.setExtensions([{ id: 'dusk', name: 'Dusk', type: 'theme' }]);
  const host = await libraryHost(hosts, blender);
  const page = await newTestPage(context);
  await page.goto(`${host.url}/packages/blender-templates`);
  const card = (id) => page.locator(`[data-template=${id}] [data-capture]`);

  await test.step('each card lists what it captures and its date', async () => {
    await expect(card('t-full')).toHaveText('Theme · Launch args · 1 startup script · 2025-03-07');
    await expect(card('t-scripts')).toHaveText('2 startup scripts · 2025-03-07');
    await expect(card('t-empty')).toHaveText('No settings captured · 2025-03-07');
    await shot(page, 'templates');
  });

  await test.step('"Apply" waits for a version, then applies the template to it', async () => {
    const full = page.locator('[data-template=t-full]');
    const apply = full.getByRole('button', { name: 'Apply', exact: true });
    await expect(apply).toBeDisabled();
    await full.getByRole('combobox').selectOption({ label: 'Older (4.1.1)' });
    await apply.click();
    await expect(toast(page, 'Template applied.')).toBeVisible();
    const config = () => JSON.parse(readFileSync(join(host.dataFolder, 'velmoth', 'gui-config.json'), 'utf8'));
    expect(config().blenderVersionMeta['4.1.1'].launchArgs).toBe('--debug');
    expect(config().blenderVersionThemes.find((t) => t.version === '4.1.1')?.theme_id).toBe('dusk');
  });

  await test.step('a delete without confirmation, and the search without a match', async () => {
    await page.getByRole('button', { name: 'Delete Nothing' }).click();
    await expect(toast(page, 'Template removed.')).toBeVisible();
    await expect(page.locator('[data-template]')).toHaveCount(2);
    await page.getByPlaceholder('Search templates…').fill('zzz');
    await expect(page.getByText('No templates match your search.')).toBeVisible();
  });
});

test('the empty states: no themes, no add-ons matching, no templates file', async ({ context, hosts, blender }) => {
  const host = await libraryHost(hosts, blender, { library: false, templates: false });
  const page = await newTestPage(context);
  await page.goto(`${host.url}/packages/blender-themes`);
  await expect(page.getByText('No themes downloaded yet')).toBeVisible();
  await expect(page.getByText('Grab some from the Blender Database (Community → Blender).')).toBeVisible();
  await shot(page, 'themes-empty');
  await page.goto(`${host.url}/packages/blender-templates`);
  await expect(page.getByText(/^No Blender Templates saved yet — open a Blender version's "…" menu/)).toBeVisible();
  await shot(page, 'templates-empty');
});
