// Browser tests of the settings area: the layout and its navigation, the
// performance and experimental preferences (stored by the test host's real
// commands in its data folder) and the keybinds page with its recorder.
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { expect, newTestPage, shot as screenshot, test } from './fixtures.mjs';

// The error toasts of the catalog prefetch on a host without catalog sources, never a test's own.

const shot = (page, name) => screenshot(page, `settings-${name}`);
const toast = (page, text) => page.locator('.Toastify').getByText(text, { exact: true });

/** A host of the test's own, the stored interface preferences, and pages on it. */
async function settingsHost({ context, hosts }) {
  const host = await hosts.start();
  const configPath = join(host.dataFolder, 'velmoth', 'gui-config.json');
  const config = () => {
    try {
      return JSON.parse(readFileSync(configPath, 'utf8'));
    } catch {
      return {};
    }
  };
  async function open(path, ready = '[data-page]') {
    const page = await newTestPage(context, { linux: true });
    await page.goto(host.url + path);
    await page.locator(ready).first().waitFor({ state: 'attached' });
    return page;
  }
  return { host, configPath, config, open };
}

test('the settings layout: index redirect, grouped navigation, the active entry', async ({ context, hosts }) => {
  const s = await settingsHost({ context, hosts });
  for (const path of ['/settings', '/settings/']) {
    const page = await s.open(path);
    await expect(page.locator('[data-page="settingsManagement"]')).toBeVisible();
    await expect(page).toHaveURL(/\/settings\/management$/);
    await page.close();
  }
  const page = await s.open('/settings/management');
  const nav = page.getByRole('navigation', { name: 'Settings' });
  await expect(nav.locator('[data-settings-group]')).toHaveText([/^General/, /^System/, /^About/]);
  await expect(nav.getByRole('link')).toHaveText(['Management', 'Customization', 'Keybinds', 'Performance', 'Storage', 'Info', 'Experimental']);
  await expect(nav.getByRole('link', { name: /Licen[cs]es/ })).toHaveCount(0);
  const current = nav.locator('[aria-current="page"]');
  await expect(current).toHaveText('Management');
  await shot(page, 'management');
  for (const [label, pageId] of [
    ['Performance', 'settingsPerformance'],
    ['Keybinds', 'settingsKeybinds'],
    ['Experimental', 'settingsExperimental'],
  ]) {
    await nav.getByRole('link', { name: label }).click();
    await expect(page.locator(`[data-page="${pageId}"]`)).toBeVisible();
    await expect(current).toHaveText(label);
    await expect(current).toHaveCount(1);
  }
  // The licences page has no entry: none is marked there.
  await page.goto(s.host.url + '/settings/licenses');
  await expect(page.locator('[data-page="settingsLicenses"]')).toBeAttached();
  await expect(current).toHaveCount(0);
});

test('performance: reduce visual effects at once and stored, a failed store put back, the re-sync interval', async ({ context, hosts }) => {
  const s = await settingsHost({ context, hosts });
  await s.host.call('environment_set_project_sync_interval', { intervalSecs: 120 });
  const page = await s.open('/settings/performance');
  const html = page.locator('html');
  const reduce = page.getByRole('switch', { name: 'Reduce visual effects' });
  await expect(reduce).toHaveAttribute('aria-checked', 'false');
  await expect(html).not.toHaveAttribute('reduce-effects');
  // A single section header: no "On this page" column.
  await expect(page.locator('[data-on-this-page]')).toHaveCount(0);
  // A section heading added at run time: the index follows it.
  const column = page.locator('[data-settings-page-column] > div');
  await column.evaluate((c) => c.insertAdjacentHTML('beforeend', '<h2 id="settings-added">Added at run time</h2>'));
  const index = page.getByRole('complementary', { name: 'On this page' });
  await expect(index.getByRole('button')).toHaveText(['Performance', 'Added at run time']);
  await column.evaluate((c) => c.querySelector('#settings-added').remove());
  await expect(page.locator('[data-on-this-page]')).toHaveCount(0);

  // A folder where the file is written: the store fails, the switch goes back off, the error is shown.
  rmSync(s.configPath);
  mkdirSync(s.configPath);
  await reduce.focus();
  await page.keyboard.press('Space');
  await expect(page.locator('.Toastify__toast--error')).toBeVisible();
  await expect(reduce).toHaveAttribute('aria-checked', 'false');
  await expect(html).not.toHaveAttribute('reduce-effects');
  await shot(page, 'performance-failed');
  rmSync(s.configPath, { recursive: true });

  // The store is held until the root attribute is seen: the change shows before the answer.
  await page.route('**/__ipc/environment_set_reduce_visual_effects', async (route) => {
    await expect(html).toHaveAttribute('reduce-effects', '');
    await route.continue();
  });
  // The row's title operates its switch.
  await page.getByText('Reduce visual effects', { exact: true }).click();
  await expect(reduce).toHaveAttribute('aria-checked', 'true');
  await expect.poll(() => s.config().reduceVisualEffects, { message: 'stored in gui-config.json' }).toBe(true);
  await page.unroute('**/__ipc/environment_set_reduce_visual_effects');
  await shot(page, 'performance');

  // A stored 120 is none of the choices; "Every 5 min" stores 300.
  const resync = page.getByRole('combobox', { name: 'Project re-sync' });
  await expect(resync).toHaveValue('');
  await resync.selectOption({ label: 'Every 5 min' });
  await expect(resync).toHaveValue('300');
  await expect.poll(() => s.config().projectSyncIntervalSecs, { message: 'the interval stored' }).toBe(300);
});

test('experimental: "Split Projects by Type" off stored', async ({ context, hosts }) => {
  const s = await settingsHost({ context, hosts });
  const page = await s.open('/settings/experimental');
  const split = page.getByRole('switch', { name: 'Show Avatar and World projects as separate tabs' });
  await expect(split).toHaveAttribute('aria-checked', 'true');
  await split.focus();
  await page.keyboard.press('Space');
  await expect(split).toHaveAttribute('aria-checked', 'false');
  await expect.poll(() => s.config().splitProjectsByType, { message: 'stored off' }).toBe(false);
  await expect(page.getByRole('switch', { name: /Group packages into/ })).toHaveAttribute('aria-checked', 'true');
  await shot(page, 'experimental');
});

test('keybinds: recording with its rules, the shortcut acting on another page, reset, kept after a reload', async ({ context, hosts }) => {
  const s = await settingsHost({ context, hosts });
  const page = await s.open('/settings/keybinds');
  const row = (id) => page.locator(`[data-keybind="${id}"]`);
  const cap = (id) => row(id).locator('[data-keycap]');
  // The row's title labels its Change button.
  const change = (id) => row(id).locator('button[aria-pressed]');
  await expect(cap('openCommandPalette')).toHaveText('Ctrl+K');
  await expect(cap('openSettings')).toHaveText('Not set');
  await expect(row('openSettings').getByRole('button', { name: 'Reset Open Settings' })).toHaveCount(0);

  await change('openSettings').click();
  await expect(cap('openSettings')).toHaveText('Press a key…');
  await expect(change('openSettings')).toHaveText('Recording…');
  await expect(change('openSettings')).toHaveAccessibleName('Open Settings');
  // A key alone needs a modifier; a modifier alone is ignored; a combination in use is refused.
  await page.keyboard.press('k');
  await expect(toast(page, "K needs a modifier (Ctrl/Alt/Super) held -- otherwise it'd hijack that key while typing anywhere in the app.")).toBeVisible();
  await page.keyboard.press('Shift');
  await page.keyboard.press('Control+k');
  await expect(toast(page, 'Ctrl+K is already used by "Open Command Palette". Pick a different combo, or change that one first.')).toBeVisible();
  await expect(cap('openSettings')).toHaveText('Press a key…');
  await shot(page, 'keybinds-recording');
  await page.keyboard.press('Control+Shift+L');
  await expect(cap('openSettings')).toHaveText('Ctrl+Shift+L');
  await expect(change('openSettings')).toHaveText('Change');

  // Escape ends a recording and is never stored; so does another row's Change.
  await change('switchLogs').click();
  await page.keyboard.press('Escape');
  await expect(cap('switchLogs')).toHaveText('Not set');
  await change('switchLogs').click();
  await change('switchCollections').click();
  await expect(cap('switchLogs')).toHaveText('Not set');
  await page.keyboard.press('F5');
  await expect(cap('switchCollections')).toHaveText('F5');
  await expect(page.locator('[data-page="settingsKeybinds"]'), 'F5 did not reload the page').toBeVisible();
  await shot(page, 'keybinds');

  // The stored shortcuts act from another page, and survive a reload.
  await page.goto(s.host.url + '/projects');
  await page.locator('[data-page]').first().waitFor({ state: 'attached' });
  await page.keyboard.press('Control+Shift+L');
  await expect(page).toHaveURL(/\/settings\/management$/);
  await page.keyboard.press('F5');
  await expect(page.locator('[data-page="collectionsGroups"]')).toBeVisible();
  await page.goto(s.host.url + '/settings/keybinds');
  await expect(cap('openSettings')).toHaveText('Ctrl+Shift+L');

  // Reset removes the override only: the palette's default stays, Open Settings is unset again.
  await row('openSettings').getByRole('button', { name: 'Reset Open Settings' }).click();
  await expect(cap('openSettings')).toHaveText('Not set');
  await row('openCommandPalette').getByRole('button', { name: 'Reset Open Command Palette' }).click();
  await expect(cap('openCommandPalette')).toHaveText('Ctrl+K');
  await expect
    .poll(() => page.evaluate(() => JSON.parse(localStorage.getItem('orvandel-keybinds'))))
    .toEqual({
      switchCollections: { ctrl: false, shift: false, alt: false, meta: false, key: 'F5' },
    });
});

test('keybinds: Tab ends a recording and keeps moving the focus', async ({ context, hosts }) => {
  const s = await settingsHost({ context, hosts });
  const page = await s.open('/settings/keybinds');
  await page.locator('[data-keybind="openCatalog"] button[aria-pressed]').click();
  await expect(page.locator('[data-keybind="openCatalog"] [data-keycap]')).toHaveText('Press a key…');
  await page.keyboard.press('Tab');
  await expect(page.locator('[data-keybind="openCatalog"] [data-keycap]')).toHaveText('Not set');
  await expect(page.locator('[data-keybind="openCommandPalette"] button[aria-pressed]')).toBeFocused();
});
