// Browser tests of the manage page of one Blender version against the real
// Blender commands of the test host: the fields saved on leaving them, the
// presets and the type, a failed save, the startup scripts, the settings
// files, the templates, copying settings and the Info tab.
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, newTestPage, recordToasts, shot as screenshot, test, toastsShown } from './fixtures.mjs';

const NAMES = { '4.2.0': 'Main', '4.1.1': 'Older' };

/** A host with the fixture builds under the data folder's Blender folder. */
const manageHost = (hosts, folders = Object.keys(NAMES)) =>
  hosts.start({
    config: { blenderVersionMeta: Object.fromEntries(folders.map((f) => [f, { name: NAMES[f] }])) },
    prepare: async (data) => {
      for (const folder of folders) {
        const dir = join(data, 'Blender', folder);
        mkdirSync(dir, { recursive: true });
        writeFileSync(join(dir, 'blender'), `#!/bin/sh\necho "Blender ${folder}"\n`);
        chmodSync(join(dir, 'blender'), 0o755);
      }
    },
  });

const shot = (page, name) => screenshot(page, `blender-manage-${name}`);
const configPath = (host) => join(host.dataFolder, 'velmoth', 'gui-config.json');
const meta = (host, folder) => JSON.parse(readFileSync(configPath(host), 'utf8')).blenderVersionMeta?.[folder] ?? {};
const post = async (host, path, body) => expect((await host.fetch(path, { method: 'POST', body: JSON.stringify(body) })).status).toBe(204);
const toast = (page, text) => page.locator('.Toastify__toast', { hasText: text });

async function openManage(context, host, folder) {
  const page = await newTestPage(context);
  await page.goto(`${host.url}/blender-projects/manage?folder=${encodeURIComponent(folder)}`);
  await expect(page.locator('[data-page=blenderManage] [data-version-pill]')).toBeVisible();
  return page;
}

test('the fields: name, subtitle and launch arguments saved on leaving them, the presets, the type and a failed save', async ({ context, hosts }) => {
  const host = await manageHost(hosts);
  const page = await openManage(context, host, '4.2.0');
  const title = page.locator('[data-page=blenderManage] h1[data-title]');
  const name = page.getByPlaceholder('Blender', { exact: true });
  const launch = page.getByPlaceholder('e.g. --factory-startup');

  await test.step('the header shows the stored name and the version pill; the name field follows typing into the title', async () => {
    await expect(title).toHaveText('Main');
    await expect(page.locator('[data-version-pill]')).toHaveText(/^4\.2\.0 · /);
    await expect(page.getByRole('tab', { name: 'Settings' })).toHaveAttribute('aria-selected', 'true');
    await shot(page, 'settings');
    await name.fill('Main Rig');
    await expect(title).toHaveText('Main Rig');
    await name.blur();
    await expect.poll(() => meta(host, '4.2.0').name).toBe('Main Rig');
  });

  await test.step('the subtitle is saved trimmed and shown under the title', async () => {
    await page.getByRole('button', { name: 'Advanced Configuration' }).click();
    const subtitle = page.getByPlaceholder('Add a subtitle…');
    await subtitle.fill('  rigging  ');
    await subtitle.blur();
    await expect.poll(() => meta(host, '4.2.0').subtitle).toBe('rigging');
    await expect(page.locator('[data-subtitle]')).toHaveText('rigging');
  });

  await test.step('launch arguments as typed, the presets adding their flag once, blanks stored as nothing', async () => {
    await launch.fill('-noaudio');
    await launch.blur();
    await expect.poll(() => meta(host, '4.2.0').launchArgs).toBe('-noaudio');
    await page.getByRole('button', { name: 'Debug Mode' }).click();
    await expect(launch).toHaveValue('-noaudio --debug');
    await page.getByRole('button', { name: 'Debug Mode' }).click();
    await expect(launch).toHaveValue('-noaudio --debug');
    await expect.poll(() => meta(host, '4.2.0').launchArgs).toBe('-noaudio --debug');
    await expect(page.getByRole('button', { name: 'Factory Reset' })).toHaveAttribute('title', /^--factory-startup -- start with factory settings/);
    await launch.fill('   ');
    await launch.blur();
    await expect.poll(() => meta(host, '4.2.0').launchArgs ?? null).toBeNull();
    await page.getByRole('button', { name: 'GPU Debug Info' }).click();
    await expect(launch).toHaveValue('--debug-gpu');
    await expect.poll(() => meta(host, '4.2.0').launchArgs).toBe('--debug-gpu');
  });

  await test.step('the type selector stores the category with the shown name', async () => {
    await page.getByRole('combobox', { name: 'Type' }).selectOption('Avatars');
    await expect.poll(() => meta(host, '4.2.0')).toMatchObject({ category: 'Avatars', name: 'Main Rig' });
  });

  await test.step('a failed save keeps the typed text and shows the error', async () => {
    rmSync(configPath(host));
    mkdirSync(configPath(host));
    await name.fill('Unsaved Name');
    await name.blur();
    await expect(page.locator('.Toastify__toast--error').first()).toBeVisible();
    await expect(name).toHaveValue('Unsaved Name');
    await expect(title).toHaveText('Unsaved Name');
    await shot(page, 'failed-save');
  });
});

test('startup scripts, the settings files, the templates, copying settings and the Info tab', async ({ context, hosts }) => {
  const host = await manageHost(hosts);
  const scriptDir = join(host.dataFolder, 'scripts');
  mkdirSync(scriptDir, { recursive: true });
  const script = join(scriptDir, 'setup_rig.py');
  writeFileSync(script, 'print("hello")\n');
  const page = await openManage(context, host, '4.2.0');
  const more = () => page.getByRole('button', { name: 'More version actions' }).click();

  await test.step('a startup script added through the open dialog, listed by file name, then removed', async () => {
    await expect(page.getByText('No startup scripts added for this version.')).toBeVisible();
    await shot(page, 'empty-sections');
    await post(host, '/__test/dialog', [script]);
    await page.getByRole('button', { name: 'Add Script' }).click();
    const row = page.locator(`[data-script="${script}"]`);
    await expect(row.locator('span')).toHaveText('setup_rig.py');
    await expect(row.locator('span')).toHaveAttribute('title', script);
    await expect.poll(() => meta(host, '4.2.0').startupScripts).toEqual([script]);
    await page.getByRole('button', { name: 'Remove setup_rig.py' }).click();
    await expect(page.getByText('No startup scripts added for this version.')).toBeVisible();
    await expect.poll(() => meta(host, '4.2.0').startupScripts ?? []).toEqual([]);
  });

  const exported = join(host.dataFolder, 'exported.json');
  await test.step('"Export Settings…" writes the file chosen in the save dialog; a cancelled export says nothing', async () => {
    await page.getByRole('button', { name: 'Advanced Configuration' }).click();
    const launch = page.getByPlaceholder('e.g. --factory-startup');
    await launch.fill('--debug');
    await launch.blur();
    await expect.poll(() => meta(host, '4.2.0').launchArgs).toBe('--debug');
    await more();
    await page.getByRole('menuitem', { name: 'Export Settings…' }).click();
    await expect(toast(page, 'Settings exported.')).toHaveCount(0);
    await post(host, '/__test/dialog', [exported]);
    await more();
    await page.getByRole('menuitem', { name: 'Export Settings…' }).click();
    await expect(toast(page, 'Settings exported.')).toBeVisible();
    await expect.poll(() => JSON.parse(readFileSync(exported, 'utf8')).launchArgs).toBe('--debug');
  });

  await test.step('"Import Settings…" into the other version: answered no stores nothing, answered yes stores the arguments', async () => {
    await page.goto(`${host.url}/blender-projects/manage?folder=4.1.1`);
    await expect(page.locator('h1[data-title]')).toHaveText('Older');
    await post(host, '/__test/dialog', [exported]);
    await post(host, '/__test/confirm', false);
    await more();
    await page.getByRole('menuitem', { name: 'Import Settings…' }).click();
    await expect.poll(async () => (await (await host.fetch('/__test/confirms')).json()).length).toBe(1);
    await expect(toast(page, 'Settings imported.')).toHaveCount(0);
    expect(meta(host, '4.1.1').launchArgs ?? null).toBeNull();
    await post(host, '/__test/dialog', [exported]);
    await post(host, '/__test/confirm', true);
    await more();
    await page.getByRole('menuitem', { name: 'Import Settings…' }).click();
    await expect(toast(page, 'Settings imported.')).toBeVisible();
    await expect.poll(() => meta(host, '4.1.1').launchArgs).toBe('--debug');
  });

  await test.step('"Apply Template…" without templates, "Save as Template…", then the template applied to another version', async () => {
    await page.goto(`${host.url}/blender-projects/manage?folder=4.1.1`);
    await more();
    await page.getByRole('menuitem', { name: 'Apply Template…' }).click();
    const dialog = page.getByRole('dialog');
    await expect(dialog.getByText(/^No Blender Templates saved yet/)).toBeVisible();
    await shot(page, 'apply-template-empty');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expect(dialog).toHaveCount(0);

    await page.goto(`${host.url}/blender-projects/manage?folder=4.2.0`);
    await more();
    await page.getByRole('menuitem', { name: 'Save as Template…' }).click();
    const field = dialog.getByPlaceholder('Template name');
    await expect(field).toHaveValue('Main Template');
    await expect(field).toBeFocused();
    await shot(page, 'save-template');
    await field.fill('Rig Setup');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await expect(toast(page, 'Saved as a Blender Template.')).toBeVisible();
    await expect(dialog).toHaveCount(0);

    // Clear the other version's arguments to see the template bring them back.
    await page.goto(`${host.url}/blender-projects/manage?folder=4.1.1`);
    await page.getByRole('button', { name: 'Advanced Configuration' }).click();
    const launch = page.getByPlaceholder('e.g. --factory-startup');
    await launch.fill('');
    await launch.blur();
    await expect.poll(() => meta(host, '4.1.1').launchArgs ?? null).toBeNull();
    await more();
    await page.getByRole('menuitem', { name: 'Apply Template…' }).click();
    const apply = dialog.getByRole('button', { name: 'Apply' });
    await expect(apply).toBeDisabled();
    await dialog.getByRole('combobox').selectOption({ label: 'Rig Setup' });
    await shot(page, 'apply-template');
    await apply.click();
    await expect(toast(page, 'Applied template to “Older”.')).toBeVisible();
    await expect.poll(() => meta(host, '4.1.1').launchArgs).toBe('--debug');
    await expect(launch).toHaveValue('--debug');
  });

  await test.step('"Copy settings from…" lists the other version and copies its settings', async () => {
    await page.goto(`${host.url}/blender-projects/manage?folder=4.2.0`);
    await page.getByRole('button', { name: 'Advanced Configuration' }).click();
    const launch = page.getByPlaceholder('e.g. --factory-startup');
    await launch.fill('');
    await launch.blur();
    await expect.poll(() => meta(host, '4.2.0').launchArgs ?? null).toBeNull();
    await page.getByRole('button', { name: 'Copy settings from…' }).click();
    await page.getByRole('menuitem', { name: 'Older (4.1.1)' }).click();
    await expect(toast(page, 'Settings copied.')).toBeVisible();
    await expect.poll(() => meta(host, '4.2.0').launchArgs).toBe('--debug');
    await expect(launch).toHaveValue('--debug');
  });

  await test.step('the Info tab: its tiles, the extension counts and the disk-usage card', async () => {
    await page.getByRole('tab', { name: 'Info' }).click();
    const info = page.locator('[data-info-tab]');
    await expect(info.locator('[data-stat-tile]')).toHaveCount(4);
    await expect(info.locator('[data-stat-tile]').nth(1)).toContainText('4.2.0');
    await expect(info.locator('[data-stat-tile]').nth(3)).toContainText('0 installed');
    await expect(info.locator('[data-count="add-ons"]')).toHaveText('0');
    await expect(info.locator('[data-count="themes"]')).toHaveText('0');
    await expect(info.locator('[data-disk-usage] [data-usage-row]').first()).toBeVisible();
    await expect(info.getByText("Read-only: a snapshot of what's on disk right now.")).toBeVisible();
    await shot(page, 'info');
  });
});

test('"Copy settings from…" is disabled with one version, with its tooltip', async ({ context, hosts }) => {
  const host = await manageHost(hosts, ['4.2.0']);
  const page = await openManage(context, host, '4.2.0');
  await expect(page.getByRole('button', { name: 'Copy settings from…' })).toBeDisabled();
  await expect(page.locator('span[title="No other installed versions to copy from"]')).toBeVisible();
  await expect(page.getByText('No add-ons downloaded yet.')).toBeVisible();
  await shot(page, 'one-version');

  await test.step('"Copy Version…" duplicates the version and opens the copy\'s page', async () => {
    await page.getByRole('button', { name: 'More version actions' }).click();
    await page.getByRole('menuitem', { name: 'Copy Version…' }).click();
    const dialog = page.getByRole('dialog');
    await expect(dialog.getByRole('heading')).toHaveText('Duplicate “Main”');
    await shot(page, 'copy-version');
    await dialog.getByRole('textbox').fill('4.2.0-rig');
    await dialog.getByRole('button', { name: 'Duplicate' }).click();
    await expect(page.locator('[data-page=blenderManage]')).toHaveAttribute('data-folder', '4.2.0-rig');
    await expect(page.getByRole('tab', { name: 'Settings' })).toHaveAttribute('aria-selected', 'true');
    await expect(page.getByRole('button', { name: 'Copy settings from…' })).toBeEnabled();
  });
});

test('"Blender 4.2", a folder the key rule would rename: an edit is stored under its own name and shows on its page and in the list', async ({
  context,
  hosts,
}) => {
  const folder = 'Blender 4.2';
  const host = await hosts.start({
    prepare: async (data) => {
      const dir = join(data, 'Blender', folder);
      mkdirSync(dir, { recursive: true });
      writeFileSync(join(dir, 'blender'), '#!/bin/sh\necho "Blender 4.2"\n');
      chmodSync(join(dir, 'blender'), 0o755);
    },
  });
  const page = await openManage(context, host, folder);
  const title = page.locator('[data-page=blenderManage] h1[data-title]');
  const name = page.getByPlaceholder('Blender', { exact: true });
  const launch = page.getByPlaceholder('e.g. --factory-startup');

  await name.fill('Rig Build');
  await name.blur();
  await expect.poll(() => meta(host, folder).name).toBe('Rig Build');
  const advanced = page.getByRole('button', { name: 'Advanced Configuration' });
  await advanced.click();
  await launch.fill('--debug');
  await launch.blur();
  await expect.poll(() => meta(host, folder).launchArgs).toBe('--debug');
  expect(meta(host, 'Blender-4.2')).toEqual({});

  await page.reload();
  await expect(title).toHaveText('Rig Build');
  await expect(name).toHaveValue('Rig Build');
  await advanced.click();
  await expect(launch).toHaveValue('--debug');
  await shot(page, 'spaced-folder-after-edit');

  await page.goto(`${host.url}/blender-projects`);
  await expect(page.locator(`tr[data-folder="${folder}"] [data-name]`)).toHaveText('Rig Build');
});

/** A downloaded theme or add-on already in the library folder beside the versions. */
function libraryItem(data, kind, id, name, { min = null, xml = null } = {}) {
  const dir = join(data, kind === 'theme' ? 'BlenderThemes' : 'BlenderAddons', id);
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'blender_manifest.toml'), `id = "${id}"\nname = "${name}"\nversion = "1.2.0"\n${min ? `blender_version_min = "${min}"\n` : ''}`);
  if (xml) writeFileSync(join(dir, `${id}.xml`), xml);
}

const THEME_XML =
  '<bpy><Theme><ThemeView3D><gradients><ThemeGradientColors high_gradient="#00aa00" low_gradient="#0000aa"/></gradients></ThemeView3D><ThemeSpaceGeneric panel_header="#aa0000"/></Theme></bpy>';

test('the theme and the shared add-ons: chosen, refused by the service, filtered, deleted', async ({ context, hosts, blender }) => {
  blender.setExtensions([
    { id: 'dusk', name: 'Dusk', type: 'theme' },
    { id: 'neon', name: 'Neon', type: 'theme', min: '4.3', unserved: true },
    { id: 'node_tools', name: 'Node Tools' },
    { id: 'quick_rig', name: 'Quick Rig' },
  ]);
  const host = await hosts.start({
    args: blender.extensionArgs,
    config: { blenderVersionMeta: { '4.2.0': { name: 'Main' }, '4.1.1': { name: 'Older' } } },
    prepare: async (data) => {
      for (const folder of ['4.2.0', '4.1.1']) {
        const dir = join(data, 'Blender', folder);
        mkdirSync(dir, { recursive: true });
        writeFileSync(join(dir, 'blender'), '#!/bin/sh\n');
        chmodSync(join(dir, 'blender'), 0o755);
      }
      libraryItem(data, 'theme', 'dusk', 'Dusk', { xml: THEME_XML });
      libraryItem(data, 'theme', 'neon', 'Neon', { min: '4.3' });
      libraryItem(data, 'add-on', 'node_tools', 'Node Tools');
      libraryItem(data, 'add-on', 'quick_rig', 'Quick Rig');
    },
  });
  const installed = (folder, id) => existsSync(join(host.dataFolder, 'Blender', folder, 'extensions', 'user_default', id));
  const storedTheme = () =>
    (JSON.parse(readFileSync(configPath(host), 'utf8')).blenderVersionThemes ?? []).find((t) => t.version === '4.2.0')?.theme_id ?? null;
  await recordToasts(context);
  const page = await openManage(context, host, '4.2.0');
  const themeField = page.getByPlaceholder('Search themes…');

  await test.step('choosing a theme installs it into the version, with the toast and its swatch', async () => {
    await themeField.click();
    await themeField.fill('Dus');
    const option = page.getByRole('option', { name: /Dusk/ });
    await expect(option.locator('[data-swatch]')).toHaveCSS('background-image', /rgb\(170, 0, 0\) 0%.*rgb\(0, 170, 0\) 35%.*rgb\(0, 0, 170\) 100%/);
    await shot(page, 'theme-options');
    await option.click();
    await expect(toast(page, 'Theme saved. It applies next time this version opens.')).toBeVisible();
    await expect(themeField).toHaveValue('Dusk');
    await expect.poll(() => installed('4.2.0', 'dusk')).toBe(true);
    expect(storedTheme()).toBe('dusk');
  });

  await test.step('a theme the service fails to serve is saved, and the activity stack says it was not installed', async () => {
    await themeField.click();
    await themeField.fill('Neo');
    await page.getByRole('option', { name: /Neon/ }).click();
    await expect.poll(() => toastsShown(page, 'Theme saved.')).toBe(2);
    await expect(page.locator('[data-blender-activity]')).toContainText("Theme neon saved for Blender 4.2.0, but it couldn't be installed");
    await expect.poll(storedTheme).toBe('neon');
    expect(installed('4.2.0', 'neon')).toBe(false);
  });

  await test.step('the installed themes: the filter and the "Not compatible" badge with its tooltip', async () => {
    await page.getByRole('button', { name: 'Manage installed themes (2)' }).click();
    const rows = page.locator('[data-theme-row]');
    await expect(rows).toHaveCount(2);
    const badge = page.locator('[data-theme-row=neon] [data-compat-badge]');
    await expect(badge).toHaveText('Not compatible');
    await expect(badge).toHaveAttribute('title', 'Requires Blender 4.3 or newer (this is 4.2.0)');
    await expect(page.locator('[data-theme-row=dusk] [data-compat-badge]')).toHaveCount(0);
    await page.getByPlaceholder('Filter themes…').fill('DUS');
    await expect(rows).toHaveCount(1);
    await expect(rows).toHaveAttribute('data-theme-row', 'dusk');
  });

  await test.step('"None" clears the theme', async () => {
    await themeField.click();
    await themeField.fill('');
    await page.getByRole('option', { name: 'None' }).click();
    await expect(themeField).toHaveValue('None');
    await expect.poll(storedTheme).toBeNull();
  });

  await test.step('an add-on switched on is installed into every version and shown as a pill, and off again', async () => {
    await page.getByRole('button', { name: 'Manage add-ons (2, 0 enabled)' }).click();
    const row = page.locator('[data-addon-row=node_tools]');
    await row.getByRole('button', { name: 'Disabled' }).click();
    await expect(row.getByRole('button', { name: 'Enabled' })).toBeVisible();
    await expect(page.locator('[data-addon-pill]')).toHaveText(['Node Tools']);
    await expect(page.locator('[data-addon-row]').first()).toHaveAttribute('data-addon-row', 'node_tools');
    await expect.poll(() => installed('4.2.0', 'node_tools') && installed('4.1.1', 'node_tools')).toBe(true);
    await shot(page, 'add-ons');
    await row.getByRole('button', { name: 'Enabled' }).click();
    await expect(page.locator('[data-addon-pill]')).toHaveCount(0);
    await expect.poll(() => installed('4.2.0', 'node_tools') || installed('4.1.1', 'node_tools')).toBe(false);
  });

  await test.step('the add-on filter without a match, then a delete through the confirmation', async () => {
    const filter = page.getByPlaceholder('Filter add-ons…');
    await filter.fill('zzz');
    await expect(page.getByText('No add-ons match "zzz".')).toBeVisible();
    await filter.fill('');
    await page.getByRole('button', { name: 'Delete Quick Rig' }).click();
    const dialog = page.getByRole('dialog');
    await expect(dialog.getByRole('heading')).toHaveText('Delete Quick Rig?');
    await expect(dialog).toContainText('This deletes Quick Rig from the add-ons library on disk');
    await shot(page, 'delete-dialog');
    await dialog.getByRole('button', { name: 'Delete' }).click();
    await expect(toast(page, 'Quick Rig deleted.')).toBeVisible();
    await expect(page.locator('[data-addon-row=quick_rig]')).toHaveCount(0);
    expect(existsSync(join(host.dataFolder, 'BlenderAddons', 'quick_rig'))).toBe(false);
  });
});

test('a template saved from "Blender 4.2" captures its settings and applied to 4.1.1 replaces them whole', async ({ context, hosts }) => {
  const script = '/scripts/setup_rig.py';
  const host = await hosts.start({
    config: {
      blenderVersionMeta: {
        'Blender 4.2': { name: 'Main', launchArgs: '--debug', startupScripts: [script] },
        '4.1.1': { name: 'Older', launchArgs: '--factory-startup', startupScripts: ['/scripts/old.py'] },
      },
    },
    prepare: async (data) => {
      for (const folder of ['Blender 4.2', '4.1.1']) {
        const dir = join(data, 'Blender', folder);
        mkdirSync(dir, { recursive: true });
        writeFileSync(join(dir, 'blender'), `#!/bin/sh\necho "Blender ${folder}"\n`);
        chmodSync(join(dir, 'blender'), 0o755);
      }
    },
  });
  const page = await openManage(context, host, 'Blender 4.2');
  await page.setViewportSize({ width: 1400, height: 800 });

  await test.step('"Save as Template…" on Blender 4.2', async () => {
    await page.getByRole('button', { name: 'More version actions' }).click();
    await page.getByRole('menuitem', { name: 'Save as Template…' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByPlaceholder('Template name').fill('Rig Setup');
    await shot(page, 'template-from-blender-4-2');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await expect(toast(page, 'Saved as a Blender Template.')).toBeVisible();
    const stored = JSON.parse(readFileSync(join(host.dataFolder, 'velmoth', 'blender-templates.json'), 'utf8'));
    expect(stored.map((t) => [t.name, t.snapshot])).toEqual([['Rig Setup', { themeId: null, launchArgs: '--debug', startupScripts: [script] }]]);
  });

  await test.step('the templates page lists what it captured, its card inside the page at 1,400 pixels', async () => {
    await page.goto(`${host.url}/packages/blender-templates`);
    const card = page.locator('[data-template]');
    await expect(card.locator('[data-capture]')).toHaveText(/^Launch args · 1 startup script · \d{4}-\d{2}-\d{2}$/);
    // Within the page's margins: the edges of the resources bar above it.
    const bar = await page.getByRole('navigation', { name: 'Resources' }).boundingBox();
    const box = await card.boundingBox();
    expect(box.x).toBeGreaterThanOrEqual(bar.x);
    expect(box.x + box.width).toBeLessThanOrEqual(bar.x + bar.width);
    for (const control of [card.getByRole('combobox'), card.getByRole('button', { name: 'Apply' }), card.getByRole('button', { name: 'Delete Rig Setup' })]) {
      await expect(control).toBeInViewport({ ratio: 1 });
    }
    await shot(page, 'template-card');
  });

  await test.step("applied to 4.1.1 from the card: its arguments and scripts become the template's", async () => {
    const card = page.locator('[data-template]');
    await card.getByRole('combobox').selectOption({ label: 'Older (4.1.1)' });
    await card.getByRole('button', { name: 'Apply' }).click();
    await expect(toast(page, 'Template applied.')).toBeVisible();
    await expect.poll(() => meta(host, '4.1.1').launchArgs).toBe('--debug');
    expect(meta(host, '4.1.1').startupScripts).toEqual([script]);
    await page.goto(`${host.url}/blender-projects/manage?folder=4.1.1`);
    await page.getByRole('button', { name: 'Advanced Configuration' }).click();
    await expect(page.getByPlaceholder('e.g. --factory-startup')).toHaveValue('--debug');
    await expect(page.locator(`[data-script="${script}"]`)).toBeVisible();
    await expect(page.locator('[data-script="/scripts/old.py"]')).toHaveCount(0);
    await shot(page, 'template-applied');
  });
});
