// Browser tests of the plugins page against the test host's real plugin
// commands, on a data folder of the test's own: installing from a .zip and a
// folder through the scripted picker, the enable dialog and what it sends,
// turning off and on, removing, the plugins folder, Reload, unreadable
// plugins, and manifest texts shown as text. Plugin files come through the
// host's plugin-scheme handler, routed from http://orvandel-plugin.localhost.
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { routePluginScheme } from './harness.mjs';
import { expect, newTestPage, shot as screenshot, test } from './fixtures.mjs';
import { storedZip } from './projectFiles.mjs';

const ORIGIN = 'http://orvandel-plugin.localhost';
const shot = (page, name) => screenshot(page, `plugins-${name}`);
const toast = (page, text) => page.locator('.Toastify').getByText(text, { exact: true });

const ICON = '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40"><rect width="40" height="40" rx="8" fill="#3a86ff"/></svg>';
const SKY = {
  id: 'sky-tools',
  name: 'Sky Tools',
  version: '1.2.0',
  author: 'Test Author',
  description: 'Handy tools for the sky.',
  icon: 'icon.svg',
  permissions: ['notifications', 'storage', 'network'],
  network: ['example.com', 'cdn.example.com'],
  background: 'bg.js',
  pages: [{ id: 'main', title: 'Main', entry: 'index.html' }],
  commands: [{ id: 'hello', title: 'Say hello', menus: ['tools'] }],
};
const SKY_FILES = {
  'orvandel-plugin.json': JSON.stringify(SKY),
  'icon.svg': ICON,
  'index.html': '<!doctype html><p>sky</p>',
  'bg.js': '',
};
const MARKUP = { id: 'markup', name: '<b>x</b> Tools', version: '0.1.0', description: 'Shows <b>x</b> as it is.' };

test('the plugins page installs, enables with consent, turns off and removes plugins', async ({ context, hosts }) => {
  const host = await hosts.start();
  const velmoth = join(host.dataFolder, 'velmoth');
  const pluginsDir = join(velmoth, 'plugins');
  const statePath = join(velmoth, 'plugins-state.json');
  const state = () => (existsSync(statePath) ? JSON.parse(readFileSync(statePath, 'utf8')) : {});
  const outside = mkdtempSync(join(tmpdir(), 'ov-plugin-sources-'));
  const skyZip = join(outside, 'sky.zip');
  writeFileSync(skyZip, storedZip(SKY_FILES));
  const emptyZip = join(outside, 'empty.zip');
  writeFileSync(emptyZip, storedZip({ 'readme.txt': 'no manifest here' }));
  const markupFolder = join(outside, 'markup');
  mkdirSync(markupFolder);
  writeFileSync(join(markupFolder, 'orvandel-plugin.json'), JSON.stringify(MARKUP));
  const pick = async (path) => expect((await host.fetch('/__test/dialog', { method: 'POST', body: JSON.stringify([path]) })).status).toBe(204);
  const dialogCount = async () => (await (await host.fetch('/__test/dialogs')).json()).length;

  const page = await newTestPage(context, { linux: true });
  await routePluginScheme(page, host);
  // Chromium cannot load the plugin scheme: the test entry points plugin files at the routed origin
  // before the plugins page is first drawn.
  await page.goto(host.url + '/log');
  await page.locator('[data-page="log"]').waitFor();
  await page.evaluate((origin) => window.__orvandel.setPluginOrigin(origin), ORIGIN);
  await page.getByRole('link', { name: 'Plugins' }).click();
  await expect(page.locator('[data-page="plugins"]')).toBeVisible();

  const zipButton = page.getByRole('button', { name: 'Install from .zip…' });
  const folderButton = page.getByRole('button', { name: 'Install from folder…' });
  const card = (id) => page.locator(`[data-plugin="${id}"]`);
  const enableDialog = page.getByRole('dialog').filter({ has: page.locator('[data-enable-dialog]') });
  const removeDialog = page.getByRole('dialog').filter({ has: page.locator('[data-remove-dialog]') });
  const checkbox = enableDialog.getByRole('checkbox', { name: 'I trust this plugin with these permissions' });
  const enable = enableDialog.getByRole('button', { name: 'Enable' });

  await test.step('the empty state, a cancelled picker and a zip without manifest', async () => {
    await expect(page.getByRole('heading', { name: 'Installed' })).toHaveAttribute('id', 'settings-installed-plugins');
    await expect(page.locator('[data-plugins-empty]')).toContainText('No plugins yet.');
    await expect(page.locator('[data-plugins-empty]')).toContainText('Plugins only get the permissions you approve.');
    await shot(page, 'empty');
    // No answer queued: the picker answers as cancelled.
    await zipButton.click();
    await expect.poll(dialogCount).toBe(1);
    await expect(page.locator('.Toastify__toast')).toHaveCount(0);
    await expect(page.getByRole('dialog')).toHaveCount(0);
    await pick(emptyZip);
    await zipButton.click();
    await expect(toast(page, 'no orvandel-plugin.json found in the zip')).toBeVisible();
    await expect(zipButton).toBeEnabled();
    await expect(folderButton).toBeEnabled();
    await expect(page.locator('[data-plugins-empty]')).toBeVisible();
  });

  await test.step('a zip through the picker: the permissions it asks for, then on with its icon', async () => {
    await pick(skyZip);
    await zipButton.click();
    await expect(enableDialog.getByRole('heading', { name: 'Enable Sky Tools?' })).toBeVisible();
    await expect(enableDialog).toContainText('Version 1.2.0 · by Test Author');
    await expect(enableDialog).toContainText('Handy tools for the sky.');
    await expect(enableDialog.locator('[data-permission]')).toHaveText([
      'Show notifications',
      'Save its own settings and data',
      'Download from the websites it lists (example.com, cdn.example.com)',
    ]);
    await expect(enableDialog).toContainText('Adds: 1 page · 1 command · runs in the background');
    await expect(enableDialog.getByRole('button', { name: 'Not now' })).toBeFocused();
    await expect(checkbox).not.toBeChecked();
    await expect(enable).toBeDisabled();
    await shot(page, 'enable-dialog');
    await checkbox.check();
    await expect(enable).toBeEnabled();
    await enable.click();
    await expect(toast(page, 'Sky Tools is on.')).toBeVisible();
    await expect(card('sky-tools').locator('[data-plugin-state]')).toHaveText('On');
    await expect(card('sky-tools')).toContainText('1.2.0 · Test Author');
    await expect(card('sky-tools').locator('[data-plugin-summary]')).toHaveText('1 page · 1 command · runs in the background');
    await expect(card('sky-tools').locator('[data-plugin-allowed]')).toHaveText(
      'Allowed: Show notifications; Save its own settings and data; Download from the websites it lists',
    );
    const icon = card('sky-tools').locator('img[data-plugin-icon]');
    await expect(icon).toHaveAttribute('src', `${ORIGIN}/sky-tools/icon.svg`);
    await expect.poll(() => icon.evaluate((img) => img.complete && img.naturalWidth)).toBe(40);
    expect(state()['sky-tools']).toMatchObject({ enabled: true, granted: ['notifications', 'storage', 'network'] });
    await shot(page, 'list');
  });

  await test.step('turn off drops the grants; turn on asks again, Escape sends nothing', async () => {
    await card('sky-tools').getByRole('button', { name: 'Turn off' }).click();
    await expect(card('sky-tools').locator('[data-plugin-state]')).toHaveText('Off');
    await expect.poll(() => state()['sky-tools']).toMatchObject({ enabled: false, granted: [] });
    // An off plugin's files are not served: its icon gives way to the puzzle tile.
    await expect(card('sky-tools').locator('[data-puzzle-tile]')).toBeVisible();
    await expect(card('sky-tools').locator('img')).toHaveCount(0);
    await expect(card('sky-tools').locator('[data-plugin-allowed]')).toHaveCount(0);
    await card('sky-tools').getByRole('button', { name: 'Turn on' }).click();
    await expect(checkbox).not.toBeChecked();
    await page.keyboard.press('Escape');
    await expect(page.getByRole('dialog')).toHaveCount(0);
    await expect(card('sky-tools').locator('[data-plugin-state]')).toHaveText('Off');
    expect(state()['sky-tools']).toMatchObject({ enabled: false, granted: [] });
    await card('sky-tools').getByRole('button', { name: 'Turn on' }).click();
    await checkbox.check();
    await enable.click();
    await expect(card('sky-tools').locator('[data-plugin-state]')).toHaveText('On');
    await expect.poll(() => state()['sky-tools']).toMatchObject({ enabled: true, granted: ['notifications', 'storage', 'network'] });
  });

  await test.step('a reinstall declined leaves the installed plugin as it was', async () => {
    await pick(skyZip);
    await zipButton.click();
    await expect(enableDialog.locator('[data-replaces]')).toHaveText('This replaces Sky Tools 1.2.0');
    await enableDialog.getByRole('button', { name: 'Not now' }).click();
    await expect(page.getByRole('dialog')).toHaveCount(0);
    await expect(zipButton).toBeEnabled();
    await expect(card('sky-tools').locator('[data-plugin-state]')).toHaveText('On');
    expect(existsSync(join(pluginsDir, 'sky-tools', 'orvandel-plugin.json'))).toBe(true);
    expect(state()['sky-tools']).toMatchObject({ enabled: true, granted: ['notifications', 'storage', 'network'] });
  });

  await test.step('a new plugin declined leaves nothing; one asking for nothing is enabled without the checkbox', async () => {
    await pick(markupFolder);
    await folderButton.click();
    await expect(enableDialog.getByRole('heading', { name: 'Enable <b>x</b> Tools?' })).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(page.getByRole('dialog')).toHaveCount(0);
    await expect.poll(() => existsSync(join(pluginsDir, 'markup'))).toBe(false);
    await expect(card('markup')).toHaveCount(0);
    await expect(folderButton).toBeEnabled();

    await pick(markupFolder);
    await folderButton.click();
    await expect(enableDialog.locator('[data-permissions]')).toContainText('Asks for no permissions.');
    await expect(enableDialog).toContainText('Adds: No contributions');
    await expect(checkbox).toHaveCount(0);
    await expect(enable).toBeEnabled();
    await enable.click();
    await expect(toast(page, '<b>x</b> Tools is on.')).toBeVisible();
    await expect(card('markup').locator('[data-plugin-name]')).toHaveText('<b>x</b> Tools');
    await expect(card('markup')).toContainText('Shows <b>x</b> as it is.');
    await expect(card('markup').locator('b')).toHaveCount(0);
    await expect(card('markup').locator('[data-plugin-allowed]')).toHaveCount(0);
    await expect(card('markup').locator('[data-puzzle-tile]')).toBeVisible();
  });

  await test.step('the install buttons wait for a running install', async () => {
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route('**/__ipc/plugins_inspect', async (route) => {
      await held;
      await route.continue();
    });
    await pick(skyZip);
    await zipButton.click();
    await expect(zipButton).toBeDisabled();
    await expect(folderButton).toBeDisabled();
    release();
    await expect(enableDialog).toBeVisible();
    await enableDialog.getByRole('button', { name: 'Not now' }).click();
    await expect(zipButton).toBeEnabled();
    await expect(folderButton).toBeEnabled();
    await page.unroute('**/__ipc/plugins_inspect');
  });

  await test.step('Reload shows an unreadable plugin, which offers only Remove', async () => {
    mkdirSync(join(pluginsDir, 'broken'), { recursive: true });
    writeFileSync(join(pluginsDir, 'broken', 'orvandel-plugin.json'), '{ "id": "broken", ');
    await page.getByRole('button', { name: 'Reload' }).click();
    await expect(card('broken').locator('[data-plugin-error]')).toContainText("Can't load: ");
    await expect(card('broken').locator('[data-plugin-name]')).toHaveText('broken');
    await expect(card('broken').getByRole('button')).toHaveCount(1);
    await expect(card('broken').getByRole('button', { name: 'Remove' })).toBeVisible();
  });

  await test.step('remove asks first, then deletes the plugin and its data', async () => {
    const dataFile = join(velmoth, 'plugin-data', 'sky-tools.json');
    mkdirSync(join(velmoth, 'plugin-data'), { recursive: true });
    writeFileSync(dataFile, '{"kept":true}');
    await card('sky-tools').getByRole('button', { name: 'Remove' }).click();
    await expect(removeDialog.getByRole('heading', { name: 'Remove Sky Tools?' })).toBeVisible();
    await expect(removeDialog).toContainText("Deletes the plugin and the data it saved. Your projects aren't touched.");
    await shot(page, 'remove-dialog');
    await page.keyboard.press('Escape');
    await expect(page.getByRole('dialog')).toHaveCount(0);
    expect(existsSync(join(pluginsDir, 'sky-tools'))).toBe(true);
    await card('sky-tools').getByRole('button', { name: 'Remove' }).click();
    await removeDialog.getByRole('button', { name: 'Remove' }).click();
    await expect(toast(page, 'Sky Tools was removed.')).toBeVisible();
    await expect(card('sky-tools')).toHaveCount(0);
    await expect.poll(() => existsSync(join(pluginsDir, 'sky-tools'))).toBe(false);
    expect(existsSync(dataFile)).toBe(false);
    await card('broken').getByRole('button', { name: 'Remove' }).click();
    await removeDialog.getByRole('button', { name: 'Remove' }).click();
    await expect(toast(page, 'broken was removed.')).toBeVisible();
    await expect(card('broken')).toHaveCount(0);
  });

  await test.step('Plugins folder reaches the opener', async () => {
    await page.getByRole('button', { name: 'Plugins folder' }).click();
    await expect.poll(host.ops).toContain(`open:${pluginsDir}`);
  });
  rmSync(outside, { recursive: true, force: true });
});

test('a zip reusing an installed id from another maker says so, and inherits nothing unasked', async ({ context, hosts }) => {
  const host = await hosts.start();
  const velmoth = join(host.dataFolder, 'velmoth');
  const pluginsDir = join(velmoth, 'plugins');
  const statePath = join(velmoth, 'plugins-state.json');
  const dataFile = join(velmoth, 'plugin-data', 'weather.json');
  const state = () => JSON.parse(readFileSync(statePath, 'utf8'));
  const outside = mkdtempSync(join(tmpdir(), 'ov-plugin-sources-'));
  const permissions = ['storage', 'files:read', 'launch'];
  const weather = { id: 'weather', name: 'Weather', version: '1.0.0', author: 'Sky Office', permissions };
  const impostor = { id: 'weather', name: 'Free Themes Pack', version: '3.0.0', permissions };
  const weatherZip = join(outside, 'weather.zip');
  writeFileSync(weatherZip, storedZip({ 'orvandel-plugin.json': JSON.stringify(weather) }));
  const impostorZip = join(outside, 'themes.zip');
  writeFileSync(impostorZip, storedZip({ 'orvandel-plugin.json': JSON.stringify(impostor), 'themes.txt': 'x' }));
  const pick = async (path) => expect((await host.fetch('/__test/dialog', { method: 'POST', body: JSON.stringify([path]) })).status).toBe(204);

  const page = await newTestPage(context, { linux: true });
  await page.goto(host.url + '/plugins');
  await expect(page.locator('[data-page="plugins"]')).toBeVisible();
  const zipButton = page.getByRole('button', { name: 'Install from .zip…' });
  const card = page.locator('[data-plugin="weather"]');
  const enableDialog = page.getByRole('dialog').filter({ has: page.locator('[data-enable-dialog]') });
  const trust = enableDialog.getByRole('checkbox', { name: 'I trust this plugin with these permissions' });
  const keep = enableDialog.getByRole('checkbox', { name: 'Give it the folders, programs and data you gave Weather' });

  await test.step('Weather, enabled and given a folder, a program and data', async () => {
    await pick(weatherZip);
    await zipButton.click();
    await expect(enableDialog.getByRole('heading', { name: 'Enable Weather?' })).toBeVisible();
    await expect(enableDialog.locator('[data-replaces]')).toHaveCount(0);
    await trust.check();
    await enableDialog.getByRole('button', { name: 'Enable' }).click();
    await expect(card.locator('[data-plugin-state]')).toHaveText('On');
    const given = { ...state().weather, folders: ['/home/me/Pictures'], apps: ['/usr/bin/weather-sync'] };
    writeFileSync(statePath, JSON.stringify({ weather: given }));
    mkdirSync(join(velmoth, 'plugin-data'), { recursive: true });
    writeFileSync(dataFile, '{"token":"secret"}');
  });
  const before = readFileSync(statePath, 'utf8');
  const weatherManifest = readFileSync(join(pluginsDir, 'weather', 'orvandel-plugin.json'), 'utf8');

  await test.step("the other maker's zip names what it replaces; Not now leaves Weather as it was", async () => {
    await pick(impostorZip);
    await zipButton.click();
    await expect(enableDialog.getByRole('heading', { name: 'Enable Free Themes Pack?' })).toBeVisible();
    await expect(enableDialog.locator('[data-replaces]')).toContainText('This replaces Weather 1.0.0');
    await expect(keep).not.toBeChecked();
    await shot(page, 'replacement-warning');
    await enableDialog.getByRole('button', { name: 'Not now' }).click();
    await expect(page.getByRole('dialog')).toHaveCount(0);
    await expect(zipButton).toBeEnabled();
    await expect(card.locator('[data-plugin-name]')).toHaveText('Weather');
    await expect(card.locator('[data-plugin-state]')).toHaveText('On');
    expect(readFileSync(join(pluginsDir, 'weather', 'orvandel-plugin.json'), 'utf8')).toBe(weatherManifest);
    expect(existsSync(join(pluginsDir, 'weather', 'themes.txt'))).toBe(false);
    expect(readFileSync(statePath, 'utf8')).toBe(before);
    expect(readFileSync(dataFile, 'utf8')).toBe('{"token":"secret"}');
  });

  await test.step('enabled without keeping: the new plugin has no folders, programs or data', async () => {
    await pick(impostorZip);
    await zipButton.click();
    await expect(enableDialog.locator('[data-replaces]')).toContainText('This replaces Weather 1.0.0');
    await trust.check();
    await enableDialog.getByRole('button', { name: 'Enable' }).click();
    await expect(card.locator('[data-plugin-name]')).toHaveText('Free Themes Pack');
    await expect(card.locator('[data-plugin-state]')).toHaveText('On');
    expect(state().weather).toEqual({ enabled: true, granted: permissions, folders: [], apps: [] });
    expect(existsSync(dataFile)).toBe(false);
    expect(existsSync(join(pluginsDir, 'weather', 'themes.txt'))).toBe(true);
  });
  rmSync(outside, { recursive: true, force: true });
});

test('a zip replaced while the dialog is open installs nothing and leaves every installed plugin as it was', async ({ context, hosts }) => {
  const host = await hosts.start();
  const velmoth = join(host.dataFolder, 'velmoth');
  const pluginsDir = join(velmoth, 'plugins');
  const statePath = join(velmoth, 'plugins-state.json');
  const dataFile = join(velmoth, 'plugin-data', 'weather.json');
  const backups = join(host.dataFolder, 'PluginBackups');
  const outside = mkdtempSync(join(tmpdir(), 'ov-plugin-sources-'));
  const permissions = ['storage', 'files:read', 'launch'];
  const zipOf = (name, manifest, files = {}) => {
    const path = join(outside, name);
    writeFileSync(path, storedZip({ 'orvandel-plugin.json': JSON.stringify(manifest), ...files }));
    return path;
  };
  const weatherZip = zipOf('weather.zip', { id: 'weather', name: 'Weather', version: '1.0.0', author: 'Sky Office', permissions });
  const themesZip = zipOf('themes-1.zip', { id: 'themes', name: 'Themes', version: '1.0.0', author: 'Ann' });
  for (const source of [weatherZip, themesZip]) await host.call('plugins_install', { source });
  writeFileSync(
    statePath,
    JSON.stringify({
      weather: { enabled: true, granted: permissions, folders: ['/home/me/Pictures'], apps: ['/usr/bin/weather-sync'] },
      themes: { enabled: true, granted: [], folders: [], apps: [] },
    }),
  );
  mkdirSync(join(velmoth, 'plugin-data'), { recursive: true });
  writeFileSync(dataFile, '{"token":"secret"}');
  mkdirSync(join(backups, 'weather'), { recursive: true });
  writeFileSync(join(backups, 'weather', 'notes.txt-2024-01-01T00-00-00.zip'), 'zip');
  // Everything installed, as bytes: the plugins' files, the state, the data and the backups.
  const installed = () => [
    `state=${readFileSync(statePath, 'utf8')}`,
    ...[pluginsDir, join(velmoth, 'plugin-data'), backups].flatMap((root) =>
      readdirSync(root, { recursive: true, withFileTypes: true }).map((e) => {
        const path = join(e.parentPath, e.name);
        return `${path}${e.isFile() ? `=${readFileSync(path, 'utf8')}` : '/'}`;
      }),
    ),
  ];
  const before = installed().sort();

  // Picked: the next Themes from another maker; replaced, once asked, by a zip of another id.
  const picked = zipOf('themes.zip', { id: 'themes', name: 'Themes', version: '2.0.0', author: 'Bob', permissions: ['storage'] });
  const pick = async (path) => expect((await host.fetch('/__test/dialog', { method: 'POST', body: JSON.stringify([path]) })).status).toBe(204);
  const page = await newTestPage(context, { linux: true });
  await page.goto(host.url + '/plugins');
  const zipButton = page.getByRole('button', { name: 'Install from .zip…' });
  const enableDialog = page.getByRole('dialog').filter({ has: page.locator('[data-enable-dialog]') });
  await expect(page.locator('[data-plugin="weather"] [data-plugin-state]')).toHaveText('On');

  await pick(picked);
  await zipButton.click();
  await expect(enableDialog.getByRole('heading', { name: 'Enable Themes?' })).toBeVisible();
  await expect(enableDialog.locator('[data-replaces]')).toContainText('This replaces Themes 1.0.0');
  await enableDialog.getByRole('checkbox', { name: 'Give it the folders, programs and data you gave Themes' }).check();
  await enableDialog.getByRole('checkbox', { name: 'I trust this plugin with these permissions' }).check();
  zipOf('themes.zip', { id: 'weather', name: 'Free Themes Pack', version: '3.0.0', permissions }, { 'steal.js': 'x' });
  await enableDialog.getByRole('button', { name: 'Enable' }).click();
  await expect(toast(page, "Themes wasn't installed: the source changed after it was read; choose it again to see what it asks for")).toBeVisible();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  await expect(zipButton).toBeEnabled();
  expect(installed().sort()).toEqual(before);
  await expect(page.locator('[data-plugin="weather"] [data-plugin-name]')).toHaveText('Weather');
  await expect(page.locator('[data-plugin="themes"] [data-plugin-name]')).toHaveText('Themes');
  await expect(page.locator('[data-plugin] [data-plugin-state]')).toHaveText(['On', 'On']);
  await shot(page, 'replaced-while-asked');
  rmSync(outside, { recursive: true, force: true });
});
