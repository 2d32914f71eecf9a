// Browser tests of the management settings page against a test host of its
// own per test: the real settings, picker, editor list, uninstall and
// preference commands on a fresh data folder and private system folders. The
// editors are small programs answering their version: one in Unity Hub's
// default install folder below the private PROGRAMFILES (found by a refresh
// from the Hub), one in a folder of its own added by hand. The fake Unity Hub
// lists its editors on its headless command line once the test lets it.
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, HIDE_TOASTS, newTestPage, shot as screenshot, test, toastShown } from './fixtures.mjs';

// The error toasts of the catalog prefetch on a host without catalog sources, never a test's own.

const shot = (page, name, options) => screenshot(page, `settings-management-${name}`, options);
const toast = (page, text) => page.locator('.Toastify').getByText(text, { exact: true });
const HUB_VERSION = '2022.3.22f1';
const MANUAL_VERSION = '2021.3.5f1';
/**
 * The default arguments of the start-up information these pages are given: the program's own
 * built-in list is empty, and a list of one shows how the defaults are listed and edited.
 */
const DEFAULT_ARGUMENTS = ['-debugCodeOptimization'];
const GLOBAL_INFO = { language: 'en', osType: 'Linux', defaultUnityArguments: DEFAULT_ARGUMENTS };

/** A small program answering `version` as an editor does. */
function writeEditor(path, version) {
  mkdirSync(join(path, '..'), { recursive: true });
  writeFileSync(path, `#!/bin/sh\necho "${version}"\n`);
  chmodSync(path, 0o755);
  return path;
}

/**
 * A host of the test's own with the fields of `config` in its gui-config.json, the editor in the
 * Hub's default install folder (not registered yet) and the manual editor (registered when
 * `manual` is true). `writeHub()` writes a Unity Hub program that lists the Hub's editor on its
 * headless command line once `letHubAnswer()` has been called (it gives up by itself after a
 * minute) and answers its path; `storeHub()` stores it through the Hub picker.
 */
async function managementHost({ context, hosts }, { config = {}, manual = true } = {}) {
  const host = await hosts.start({ config });
  const base = host.system.base;
  const hubEditor = writeEditor(join(host.system.PROGRAMFILES, 'Unity', 'Hub', 'Editor', HUB_VERSION, 'Editor', 'Unity'), HUB_VERSION);
  const manualEditor = writeEditor(join(base, 'editors', MANUAL_VERSION, 'Editor', 'Unity'), MANUAL_VERSION);
  const configPath = join(host.dataFolder, 'velmoth', 'gui-config.json');
  const config_ = () => JSON.parse(readFileSync(configPath, 'utf8'));
  const vpmSettings = () => JSON.parse(readFileSync(join(host.dataFolder, 'settings.json'), 'utf8'));
  const dialog = async (...paths) => expect((await host.fetch('/__test/dialog', { method: 'POST', body: JSON.stringify(paths) })).status).toBe(204);
  const dialogsOpened = async () => (await (await host.fetch('/__test/dialogs')).json()).length;
  const register = async (editor) => {
    await dialog(editor);
    expect(await host.call('environment_pick_unity')).toBe('Successful');
  };
  if (manual) await register(manualEditor);
  const hubGo = join(base, 'hub-go');
  const hubProgram = join(base, 'Hub', 'UnityHub.AppImage');
  const writeHub = () => {
    mkdirSync(join(base, 'Hub'), { recursive: true });
    const script = [
      '#!/bin/sh',
      'n=0',
      `while [ ! -e '${hubGo}' ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n+1)); done`,
      `echo '${HUB_VERSION} , installed at ${hubEditor}'`,
      '',
    ].join('\n');
    writeFileSync(hubProgram, script);
    chmodSync(hubProgram, 0o755);
    return hubProgram;
  };
  const storeHub = async () => {
    await dialog(writeHub());
    expect((await host.call('environment_pick_unity_hub')).type).toBe('Successful');
  };
  const letHubAnswer = () => writeFileSync(hubGo, '');
  /** The management page, with the commands it sends (`calls`). */
  async function open() {
    const page = await newTestPage(context);
    const calls = [];
    page.on('request', (r) => {
      const m = /\/__ipc\/([a-z0-9_]+)$/.exec(r.url());
      if (m) calls.push(m[1]);
    });
    await page.route('http://velmoth.localhost/global-info.js', (route) =>
      route.fulfill({ contentType: 'application/javascript', body: `globalThis.velmothGlobalInfo = ${JSON.stringify(GLOBAL_INFO)};` }),
    );
    await page.goto(host.url + '/settings');
    await page.locator('[data-page="settingsManagement"] [data-unity-table]').waitFor();
    return { page, calls };
  }
  /** The table's rows as [version, path, source]. */
  const rows = (page) =>
    page.locator('[data-unity-row]').evaluateAll((trs) => trs.map((tr) => Array.from(tr.querySelectorAll('td'), (td) => td.textContent).slice(0, 3)));
  const stored = async () => (await host.call('environment_get_settings')).unity_paths.map(([path, version]) => [version, path]);
  return {
    host,
    base,
    hubEditor,
    manualEditor,
    config: config_,
    configPath,
    vpmSettings,
    dialog,
    dialogsOpened,
    register,
    writeHub,
    storeHub,
    letHubAnswer,
    open,
    rows,
    stored,
  };
}

test('a refresh from Unity Hub running as the page opens: the table faded with the spinner, then the rows in stored order', async ({ context, hosts }) => {
  const s = await managementHost({ context, hosts }, { config: { unityHubAccessMethod: 'CallHub' } });
  await s.storeHub();
  // The refresh waits for the fake Hub; its call is held open without a time limit of the client.
  const refresh = fetch(`${s.host.url}/__ipc/environment_update_unity_paths_from_unity_hub`, { method: 'POST', body: '{}' });
  try {
    await expect.poll(() => s.host.call('environment_is_loading_from_unity_hub_in_progress'), { message: 'the refresh runs' }).toBe(true);
    const { page, calls } = await s.open();
    const table = page.locator('[data-unity-table]');
    const reload = page.getByRole('button', { name: 'Reload Unity from Unity Hub' });
    const spinner = page.locator('[data-hub-loading]');
    await expect(spinner).toBeVisible();
    await expect(spinner).toHaveAttribute('title', 'Loading Unity from Unity Hub took few tens of seconds.');
    await expect(table).toHaveCSS('opacity', '0.5');
    await expect(reload).toBeDisabled();
    await expect(page.getByRole('button', { name: 'Add Unity' })).toBeDisabled();
    await expect.poll(() => s.rows(page)).toEqual([[MANUAL_VERSION, s.manualEditor, 'Manual']]);
    // The page stays usable meanwhile.
    await expect(page.getByRole('button', { name: 'Edit' })).toBeEnabled();
    await expect.poll(() => calls).toContain('environment_wait_for_unity_hub_update');
    await shot(page, 'hub-refresh-running', { style: HIDE_TOASTS });

    s.letHubAnswer();
    expect(await (await refresh).json()).toBe(true);
    await expect(spinner).toHaveCount(0);
    await expect(reload).toBeEnabled();
    await expect(table).toHaveCSS('opacity', '1');
    const order = await s.stored();
    expect(order.map(([v]) => v).sort()).toEqual([HUB_VERSION, MANUAL_VERSION].sort());
    const source = { [HUB_VERSION]: 'Unity Hub', [MANUAL_VERSION]: 'Manual' };
    await expect.poll(() => s.rows(page), { message: 'the rows in stored order' }).toEqual(order.map(([v, p]) => [v, p, source[v]]));
    await shot(page, 'hub-refresh-done', { style: HIDE_TOASTS });

    // A reload that fails (the Hub exits with an error) leaves the table as it was.
    const rowsBefore = await s.rows(page);
    writeFileSync(s.writeHub(), '#!/bin/sh\nexit 3\n');
    const reloads = () => calls.filter((c) => c === 'environment_update_unity_paths_from_unity_hub').length;
    await reload.click();
    await expect.poll(reloads).toBe(1);
    await expect(reload).toBeEnabled();
    await expect(table).toHaveCSS('opacity', '1');
    await expect.poll(() => s.rows(page)).toEqual(rowsBefore);
    await shot(page, 'hub-reload-failed');
  } finally {
    s.letHubAnswer();
    await refresh.catch(() => {});
  }
});

test('Unity Hub path and "Add Unity": not found, cancelled, picked; added, already added, not Unity', async ({ context, hosts }) => {
  // Unity Hub is called for the editor list: the reload after a pick lists what the picked Hub says.
  const s = await managementHost({ context, hosts }, { manual: false, config: { unityHubAccessMethod: 'CallHub' } });
  s.letHubAnswer();
  const { page, calls } = await s.open();
  const hubPath = page.getByRole('textbox', { name: 'Unity Hub Path' });
  const refreshes = () => calls.filter((c) => c === 'environment_update_unity_paths_from_unity_hub').length;

  await test.step('Unity Hub: none stored, a cancelled dialog, then one picked and the editor list read from it', async () => {
    await expect(hubPath).toHaveValue('Unity Hub Not Found');
    await expect(hubPath).toHaveClass(/text-destructive/);
    await expect(page.getByRole('button', { name: 'Open Location' })).toHaveCount(0);
    await expect(page.locator('[data-unity-row]')).toHaveCount(0);
    const select = page.locator('[data-path-picker]').getByRole('button', { name: 'Select' });
    await select.click();
    await expect.poll(s.dialogsOpened, { message: 'the file dialog opened' }).toBe(1);
    await expect.poll(refreshes).toBe(1);
    await expect(page.getByRole('button', { name: 'Reload Unity from Unity Hub' })).toBeEnabled();
    await expect(hubPath).toHaveValue('Unity Hub Not Found');
    await expect(page.locator('.Toastify__toast')).toHaveCount(0);
    await expect(page.locator('[data-unity-row]')).toHaveCount(0);

    const hub = s.writeHub();
    await s.dialog(hub);
    await select.click();
    await expect(toast(page, 'Updated Unity Hub successfully!')).toBeVisible();
    await expect(hubPath).toHaveValue(hub);
    await expect(hubPath).not.toHaveClass(/text-destructive/);
    await expect.poll(refreshes).toBe(2);
    await expect.poll(() => s.rows(page)).toEqual([[HUB_VERSION, s.hubEditor, 'Unity Hub']]);
    await shot(page, 'hub-picked');
  });

  await test.step('"Add Unity": a new editor, the same again, a file that is not Unity, a cancelled dialog', async () => {
    const add = page.getByRole('button', { name: 'Add Unity' });
    await s.dialog(s.manualEditor);
    await add.click();
    await expect(toast(page, 'Added Unity successfully!')).toBeVisible();
    await expect
      .poll(() => s.rows(page))
      .toEqual([
        [HUB_VERSION, s.hubEditor, 'Unity Hub'],
        [MANUAL_VERSION, s.manualEditor, 'Manual'],
      ]);
    await s.dialog(s.manualEditor);
    await add.click();
    await expect(toast(page, 'Selected Unity was already added.')).toBeVisible();
    // A program that is no editor: its run fails, and the failure is shown.
    const notUnity = join(s.base, 'tools', 'notes');
    mkdirSync(join(s.base, 'tools'));
    writeFileSync(notUnity, '#!/bin/sh\necho "hello"\n');
    chmodSync(notUnity, 0o755);
    await s.dialog(notUnity);
    await add.click();
    await expect(page.locator('.Toastify__toast--error').filter({ hasText: 'invalid version: hello' })).toBeVisible();
    // A choice that cannot be recorded at all (a path that is not absolute).
    await s.dialog('notes');
    await add.click();
    await expect(toast(page, 'Selected file is not Unity.')).toBeVisible();
    await shot(page, 'add-unity');
    const opened = await s.dialogsOpened();
    await add.click();
    await expect.poll(s.dialogsOpened, { message: 'the cancelled dialog' }).toBe(opened + 1);
    await expect(page.locator('[data-unity-row]')).toHaveCount(2);
    expect(await s.stored()).toEqual([
      [HUB_VERSION, s.hubEditor],
      [MANUAL_VERSION, s.manualEditor],
    ]);
  });
});

test('uninstall: Tab in row order, a dismissed confirmation, an editor uninstalled, a refused one kept', async ({ context, hosts }) => {
  const s = await managementHost({ context, hosts });
  const loose = writeEditor(join(s.base, 'loose', 'Editor', 'Unity'), '2020.3.1f1');
  await s.register(loose);
  const { page } = await s.open();
  await expect
    .poll(() => s.rows(page))
    .toEqual([
      [MANUAL_VERSION, s.manualEditor, 'Manual'],
      ['2020.3.1f1', loose, 'Manual'],
    ]);
  const uninstallOf = (i) => page.locator('[data-unity-row]').nth(i).getByRole('button', { name: 'Uninstall' });
  const confirmation = page.getByRole('dialog');

  await test.step("Tab reaches the rows' buttons in order; Escape dismisses the confirmation", async () => {
    await uninstallOf(0).focus();
    await page.keyboard.press('Tab');
    await expect(uninstallOf(1)).toBeFocused();
    await page.keyboard.press('Shift+Tab');
    await expect(uninstallOf(0)).toBeFocused();
    await page.keyboard.press('Enter');
    await expect(confirmation.getByRole('heading')).toHaveText(`Uninstall Unity at ${s.manualEditor}?`);
    await expect(confirmation).toContainText('This deletes the install folder from disk.');
    await shot(page, 'uninstall-confirm', { style: HIDE_TOASTS });
    await page.keyboard.press('Escape');
    await expect(confirmation).toHaveCount(0);
    await uninstallOf(0).click();
    await confirmation.getByRole('button', { name: 'Cancel' }).click();
    await expect(confirmation).toHaveCount(0);
    await expect(page.locator('[data-unity-row]')).toHaveCount(2);
    expect(existsSync(s.manualEditor)).toBe(true);
  });

  await test.step('Enter confirms: the folder and the row go', async () => {
    await uninstallOf(0).click();
    await expect(confirmation.getByRole('button', { name: 'Uninstall' })).toBeFocused();
    await page.keyboard.press('Enter');
    await expect(toast(page, 'Unity uninstalled')).toBeVisible();
    await expect.poll(() => s.rows(page)).toEqual([['2020.3.1f1', loose, 'Manual']]);
    await expect.poll(() => existsSync(join(s.base, 'editors', MANUAL_VERSION)), { message: "the editor's folder deleted" }).toBe(false);
    expect(existsSync(join(s.base, 'editors'))).toBe(true);
  });

  await test.step('an editor outside a version-named folder: refused with the reason, nothing removed', async () => {
    await uninstallOf(0).click();
    await confirmation.getByRole('button', { name: 'Uninstall' }).click();
    // Among the error toasts (a host without catalog sources adds its own): the refusal's.
    await expect(page.locator('.Toastify__toast--error', { hasText: /^refusing to uninstall: / })).toBeVisible();
    await expect(page.locator('[data-unity-row]')).toHaveCount(1);
    await expect(uninstallOf(0)).toBeEnabled();
    expect(existsSync(loose)).toBe(true);
    expect(await s.stored()).toEqual([['2020.3.1f1', loose]]);
    await shot(page, 'uninstall-refused');
  });
});

test('preferences: legacy loading, the default arguments dialog, pre-release packages, simultaneous downloads', async ({ context, hosts }) => {
  // A number of downloads written by hand that is none of the choices.
  const s = await managementHost({ context, hosts }, { manual: false, config: { maxConcurrentDownloads: 5 } });
  const { page } = await s.open();

  await test.step('the legacy switch stores CallHub when on and ReadConfig when off, with Space', async () => {
    const legacy = page.getByRole('switch', { name: 'Use legacy Unity Hub loading' });
    await expect(legacy).toHaveAttribute('aria-checked', 'false');
    await legacy.focus();
    await page.keyboard.press('Space');
    await expect(legacy).toHaveAttribute('aria-checked', 'true');
    await expect.poll(() => s.config().unityHubAccessMethod).toBe('CallHub');
    await page.keyboard.press('Space');
    await expect(legacy).toHaveAttribute('aria-checked', 'false');
    await expect.poll(() => s.config().unityHubAccessMethod).toBe('ReadConfig');
  });

  await test.step('the arguments dialog: defaults, customised with a preset, an empty entry, saved, then the defaults again', async () => {
    const count = page.locator('[data-argument-count]');
    const shown = page.locator('[data-shown-arguments] input');
    await expect(count).toHaveText('1 argument');
    await expect(shown).toHaveCount(1);
    await expect(shown.first()).toHaveValue(DEFAULT_ARGUMENTS[0]);
    const dialog = page.getByRole('dialog');
    const save = dialog.getByRole('button', { name: 'Save' });
    // Escape closes the dialog, storing nothing.
    await page.getByRole('button', { name: 'Edit' }).click();
    await expect(dialog.getByRole('heading')).toHaveText('Default Unity Command-line Arguments');
    await page.keyboard.press('Escape');
    await expect(dialog).toHaveCount(0);

    await page.getByRole('button', { name: 'Edit' }).click();
    await expect(dialog.getByRole('textbox', { name: 'Default argument 1' })).toHaveValue(DEFAULT_ARGUMENTS[0]);
    await expect(dialog.getByRole('textbox', { name: 'Default argument 1' })).toBeDisabled();
    await dialog.getByRole('button', { name: 'Customize Command-line Arguments' }).click();
    await expect(dialog.getByRole('textbox', { name: 'Argument 1' })).toHaveValue(DEFAULT_ARGUMENTS[0]);
    await dialog.getByRole('button', { name: 'Low Power GPU' }).click();
    await expect(dialog.getByRole('textbox', { name: 'Argument 2' })).toHaveValue('-force-low-power-device');
    await dialog.getByRole('button', { name: 'Add an argument after 2' }).click();
    await expect(dialog.getByText('Some arguments are empty.')).toBeVisible();
    await expect(save).toBeDisabled();
    // Enter does not save while an argument is empty.
    await dialog.getByRole('textbox', { name: 'Argument 3' }).press('Enter');
    await expect(dialog).toBeVisible();
    await shot(page, 'arguments-empty', { style: HIDE_TOASTS });
    await dialog.getByRole('textbox', { name: 'Argument 3' }).fill('-logFile');
    await expect(save).toBeEnabled();
    await expect(dialog.getByText('Some arguments are empty.')).toHaveCount(0);
    await dialog.getByRole('textbox', { name: 'Argument 3' }).press('Enter');
    await expect(dialog).toHaveCount(0);
    const customised = [DEFAULT_ARGUMENTS[0], '-force-low-power-device', '-logFile'];
    await expect.poll(() => s.config().defaultUnityArguments, { message: 'the list stored' }).toEqual(customised);
    await expect(count).toHaveText('3 arguments');
    await expect(shown).toHaveCount(3);
    for (const [i, value] of customised.entries()) await expect(shown.nth(i)).toHaveValue(value);
    await shot(page, 'arguments-saved');

    // Back to the defaults: null is stored.
    await page.getByRole('button', { name: 'Edit' }).click();
    await expect(dialog.getByRole('textbox', { name: 'Argument 3' })).toHaveValue('-logFile');
    await dialog.getByRole('button', { name: 'Use Default Command-line Arguments' }).click();
    await expect(dialog.getByRole('textbox', { name: 'Default argument 1' })).toBeVisible();
    await save.click();
    await expect(dialog).toHaveCount(0);
    await expect.poll(() => s.config().defaultUnityArguments, { message: 'null stored' }).toBeNull();
    await expect(count).toHaveText('1 argument');
    await expect(shown).toHaveCount(1);
    await expect(shown.first()).toHaveValue(DEFAULT_ARGUMENTS[0]);
  });

  await test.step('"Show Prerelease Packages" stored', async () => {
    const prerelease = page.getByRole('switch', { name: 'Show Prerelease Packages' });
    await expect(prerelease).toHaveAttribute('aria-checked', 'false');
    await prerelease.focus();
    await page.keyboard.press('Space');
    await expect(prerelease).toHaveAttribute('aria-checked', 'true');
    await expect.poll(() => s.vpmSettings().showPrereleasePackages).toBe(true);
  });

  await test.step('"Max simultaneous downloads": a stored 5 selects none; 16 stored; a failing store shows the stored number again', async () => {
    const downloads = page.getByRole('combobox', { name: 'Max simultaneous downloads' });
    await expect(downloads).toHaveValue('');
    await expect(downloads.locator('option:checked')).toHaveText('');
    await downloads.selectOption('16');
    await expect.poll(() => s.config().maxConcurrentDownloads).toBe(16);
    await expect(downloads).toHaveValue('16');
    await shot(page, 'preferences');
    // A folder where the file is written: the store fails.
    rmSync(s.configPath);
    mkdirSync(s.configPath);
    await downloads.selectOption('4');
    await expect(page.locator('.Toastify__toast--error')).toBeVisible();
    await expect(downloads).toHaveValue('16');
    await shot(page, 'downloads-failed');
  });

  await test.step('with the configuration unwritable: the legacy switch and the arguments put back, the arguments error inside the dialog', async () => {
    const legacy = page.getByRole('switch', { name: 'Use legacy Unity Hub loading' });
    // The store is held until the switch shows the new position; it then fails, and the switch goes back.
    let held = false;
    await page.route('**/__ipc/environment_set_unity_hub_access_method', async (route) => {
      await expect(legacy).toHaveAttribute('aria-checked', 'true');
      held = true;
      await route.continue();
    });
    await legacy.click();
    await expect.poll(() => held, { message: 'the store held while the switch was on' }).toBe(true);
    await expect(legacy).toHaveAttribute('aria-checked', 'false');
    await toastShown(page, 'Is a directory');
    await page.unroute('**/__ipc/environment_set_unity_hub_access_method');

    await page.getByRole('button', { name: 'Edit' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('button', { name: 'Force Vulkan' }).click();
    await dialog.getByRole('button', { name: 'Save' }).click();
    await expect(dialog.getByRole('alert')).toBeVisible();
    await expect(dialog.getByRole('textbox', { name: 'Argument 2' })).toHaveValue('-force-vulkan');
    await expect(page.locator('[data-argument-count]')).toHaveText('1 argument');
    await shot(page, 'arguments-failed', { style: HIDE_TOASTS });
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expect(dialog).toHaveCount(0);
    await expect(page.locator('[data-shown-arguments] input')).toHaveCount(1);
  });
});
