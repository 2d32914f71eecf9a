// Browser tests of the first-run setup, against the test host's real setup,
// settings, picker and zur: commands on a fresh data folder per test. The
// host's desktop entries go to XDG folders of the test's own, and its file
// dialogs answer what the test queues. The start-up information is the
// program's: Linux, and the zur: page offered. The direct installs that
// succeed go to the fake Unity services of unityServices.mjs.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, HIDE_TOASTS, newTestPage, shot as screenshot, test, toastShown } from './fixtures.mjs';
import { HUB_PROGRAM } from './unityServices.mjs';

const GLOBAL_INFO = { language: 'en', osType: 'Linux', arch: 'x86_64', appData: '', shouldInstallDeepLink: true };
const ZUR_ENTRY = 'com.orvandel.companion-zur.desktop';
const BITS = { Appearance: 1, UnityHub: 2, UnityEditor: 64, Blender: 4, ProjectPath: 8, Backups: 16, SystemSetting: 32 };

const shot = (page, name, options) => screenshot(page, `setup-${name}`, options);
const hideToasts = { style: HIDE_TOASTS };

/** A host of the test's own; `args` follow the interface folder on its command line; `prepare` as for `hosts.start`. */
async function setupHost({ context, hosts }, { args = [], prepare } = {}) {
  const xdg = mkdtempSync(join(tmpdir(), 'ov-xdg-'));
  const env = { XDG_DATA_HOME: join(xdg, 'data'), XDG_CONFIG_HOME: join(xdg, 'config') };
  const host = await hosts.start({ env, args, prepare });
  /** The answer of the next file dialog. */
  const dialog = async (...paths) => expect((await host.fetch('/__test/dialog', { method: 'POST', body: JSON.stringify(paths) })).status).toBe(204);
  const config = () => JSON.parse(readFileSync(join(host.dataFolder, 'velmoth', 'gui-config.json'), 'utf8'));
  const progress = () => config().setupProcessProgress ?? 0;
  /**
   * A page at `path` with the program's start-up information; `calls` lists the commands it sends with their
   * arguments. `prepare(page)` runs before the page loads; the page is there once `ready` is.
   */
  async function open(path, { prepare, ready = '[data-page]' } = {}) {
    const page = await newTestPage(context);
    const calls = [];
    page.on('request', (r) => {
      const m = /\/__ipc\/([a-z0-9_]+)$/.exec(r.url());
      if (m) calls.push([m[1], JSON.parse(r.postData() || '{}')]);
    });
    await page.route('http://velmoth.localhost/global-info.js', (route) =>
      route.fulfill({ contentType: 'application/javascript', body: `globalThis.velmothGlobalInfo = ${JSON.stringify(GLOBAL_INFO)};` }),
    );
    if (prepare) await prepare(page);
    await page.goto(host.url + path);
    await page.waitForSelector(ready, { state: 'attached' });
    // Every toast goes back into the native log: an error toast beginning with `text` was shown.
    const errorShown = (text) => calls.some(([c, a]) => c === 'util_log_toast' && a.level === 'error' && a.message.startsWith(text));
    return { page, calls, errorShown };
  }
  /** The lit bars of the progress line, and all of them. */
  const lit = (page) => page.locator('[data-progress] > span[data-lit]');
  const bars = (page) => page.locator('[data-progress] > span');
  /** A command of the host, called directly. */
  const { call, answer } = host;
  /** What the host's recording opener was handed so far, in order. */
  const opened = async () => (await host.ops()).filter((op) => op.startsWith('open:')).map((op) => op.slice('open:'.length));
  return { host, env, answer, dialog, config, progress, open, lit, bars, call, opened };
}

const toast = (page, text) => page.locator('.Toastify').getByText(text, { exact: true });
/** The lines of an install log box. */
const logLines = async (log) => (await log.textContent()).split('\n');
/** The names of the commands a page sent so far. */
const commands = (calls) => calls.map(([c]) => c);
const atPath = (path) => (url) => url.pathname === path;

/** Forward by the bottom button, to `path`, with the bits `expected` then stored. */
async function forward(s, page, label, path, expected) {
  await page.getByRole('button', { name: label, exact: true }).click();
  await page.waitForURL(atPath(path));
  await expect.poll(s.progress, { message: `setup progress ${expected}` }).toBe(expected);
  // The new page slides in; a click during its entrance can land beside a control that moves.
  await page
    .locator('.ov-page-in')
    .last()
    .evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished)));
}

test('setup: the whole run from Appearance to Finish records each page and leaves its settings behind', async ({ context, hosts }) => {
  const s = await setupHost({ context, hosts });
  await s.answer('blender_detect_system_installs', []);
  await s.answer('blender_versions_installed', []);
  const hub = join(s.host.dataFolder, 'Hub', 'unityhub');
  mkdirSync(join(s.host.dataFolder, 'Hub'));
  writeFileSync(hub, '#!/bin/sh\n');
  const projects = join(s.host.dataFolder, 'My Projects');
  mkdirSync(projects);
  const { page, calls } = await s.open('/setup/appearance/');
  // Appearance: the first of eight bars lit, no way back.
  await page.getByRole('heading', { name: 'Welcome to Orvandel!' }).waitFor();
  await page.getByText('It is still in alpha, so expect rough edges.').waitFor();
  await expect(s.lit(page)).toHaveCount(1);
  await expect(s.bars(page)).toHaveCount(8);
  await expect(page.getByRole('button', { name: 'Back' })).toHaveCount(0);
  await page.getByRole('switch', { name: 'Compact GUI Elements' }).click();
  await expect.poll(() => s.config().guiCompact, { message: 'guiCompact stored' }).toBe(true);
  await page.waitForSelector('html[compact]', { state: 'attached' });
  await page.getByRole('switch', { name: 'Compact GUI Elements' }).click();
  await expect.poll(() => s.config().guiCompact, { message: 'guiCompact cleared' }).toBe(false);
  await shot(page, 'appearance');
  await forward(s, page, 'Next', '/setup/unity-hub', BITS.Appearance);

  // Unity Hub: not found, then chosen through the dialog.
  await page.getByText('Unity Hub was not found.').waitFor();
  await page.getByRole('button', { name: 'Install Unity Hub' }).waitFor();
  await page.getByText('Have you installed Unity Hub?').click();
  await expect(page.getByRole('textbox', { name: 'Unity Hub' })).toHaveValue('Unity Hub Not Found');
  await s.dialog(hub);
  await page.locator('[data-hub-manual]').getByRole('button', { name: 'Select' }).click();
  await page.getByText('Updated Unity Hub successfully!').waitFor();
  await page.getByText('Using this Unity Hub:').waitFor();
  await expect(page.getByRole('textbox', { name: 'Unity Hub' })).toHaveValue(hub);
  await shot(page, 'unity-hub', hideToasts);
  await forward(s, page, 'Next', '/setup/unity-editor', BITS.Appearance | BITS.UnityHub);
  // The Hub page's finishing action refreshes the editor list.
  await expect.poll(() => commands(calls), { message: 'the refresh from Unity Hub' }).toContain('environment_update_unity_paths_from_unity_hub');

  // Unity Editor: nothing registered, so the install is offered.
  await page.getByRole('button', { name: 'Install Unity 6000.0.67f1' }).waitFor();
  await page.getByText('Not ready yet? You can skip this and install Unity later from the Installs page.').waitFor();
  // On Linux the install runs with the user's own rights, and the page says so.
  await expect(page.locator('[data-install-text]')).toContainText('nothing runs with administrator access');
  await expect(page.locator('[data-install-text]')).not.toContainText('elevated');
  await forward(s, page, 'Next', '/setup/blender', BITS.Appearance | BITS.UnityHub | BITS.UnityEditor);

  // Blender: nothing found; a folder without a version is refused before any command runs.
  await page.getByText('No Blender releases left to copy', { exact: false }).waitFor();
  await expect(page.locator('[data-detect-text]')).toContainText('the usual install folders (/opt');
  await expect(page.locator('[data-detect-text]')).not.toContainText(/registry|Program Files/);
  // The versions folder is the data folder's Blender, as the program answers it.
  await expect(page.getByRole('textbox', { name: /^Downloaded or adopted versions/ })).toHaveValue(join(s.host.dataFolder, 'Blender'));
  await shot(page, 'blender', hideToasts);
  const plain = join(s.host.dataFolder, 'Blender');
  mkdirSync(plain);
  await s.dialog(plain);
  await page.getByRole('button', { name: 'Point at an install manually' }).click();
  await page.getByText("Couldn't read a version from that folder name (e.g. “Blender 4.2”).").waitFor();
  expect(commands(calls), 'nothing adopted').not.toContain('blender_adopt_install');
  const lts = join(s.host.dataFolder, 'Blender 4.2 LTS');
  mkdirSync(lts);
  writeFileSync(join(lts, 'blender'), '#!/bin/sh\n', { mode: 0o755 });
  await s.dialog(lts);
  await page.getByRole('button', { name: 'Point at an install manually' }).click();
  await expect.poll(() => commands(calls), { message: 'the adoption' }).toContain('blender_adopt_install');
  expect(calls.find(([c]) => c === 'blender_adopt_install')[1]).toEqual({ version: '4.2', sourcePath: lts });
  // The program copies the build into its versions folder under the version's name; the page stays usable.
  await toastShown(page, "Blender copied into Orvandel's folder");
  await expect.poll(() => existsSync(join(plain, '4.2', 'blender')), { message: 'the adopted copy' }).toBe(true);
  await page.getByRole('button', { name: 'Point at an install manually' }).waitFor({ state: 'visible' });
  await expect(page.getByRole('button', { name: 'Point at an install manually' })).toBeEnabled();
  // Both folder rows: a folder chosen through the dialog is stored and shown as the program answers it; "Reset to
  // default" clears the choice and shows the default folder again.
  const versionsBox = page.getByRole('textbox', { name: /^Downloaded or adopted versions/ });
  const launcherBox = page.getByRole('textbox', { name: /^Blender Launcher folder/ });
  const launcherDefault = join(s.host.localAppData, 'Blender Launcher');
  await expect(launcherBox).toHaveValue(launcherDefault);
  const folders = () => {
    const c = s.config();
    return [c.blenderVersionsDirOverride, c.blenderLauncherDirOverride];
  };
  const chosenVersions = join(s.host.dataFolder, 'My Blender builds');
  const chosenLauncher = join(s.host.dataFolder, 'Launcher');
  mkdirSync(chosenVersions);
  mkdirSync(chosenLauncher);
  await s.dialog(chosenVersions);
  await page.locator('[data-path-picker]', { has: versionsBox }).getByRole('button', { name: 'Select' }).click();
  await expect(versionsBox).toHaveValue(chosenVersions);
  await s.dialog(chosenLauncher);
  await page.locator('[data-path-picker]', { has: launcherBox }).getByRole('button', { name: 'Select' }).click();
  await expect(launcherBox).toHaveValue(chosenLauncher);
  await expect.poll(folders, { message: 'both folders stored' }).toEqual([chosenVersions, chosenLauncher]);
  await shot(page, 'blender-folders', hideToasts);
  const resets = page.getByRole('button', { name: 'Reset to default' });
  await expect(resets).toHaveCount(2);
  await resets.nth(0).click();
  await expect(versionsBox).toHaveValue(plain);
  await resets.nth(1).click();
  await expect(launcherBox).toHaveValue(launcherDefault);
  await expect.poll(folders, { message: 'both folders reset' }).toEqual([null, null]);
  await forward(s, page, 'Next', '/setup/project-path', BITS.Appearance | BITS.UnityHub | BITS.UnityEditor | BITS.Blender);

  // Project folder: picked through the dialog; its blank is warned about (and nothing else on Linux).
  await s.dialog(projects);
  await page.getByRole('button', { name: 'Select' }).click();
  await page.getByText('Updated the default project path successfully!').waitFor();
  await expect(page.getByRole('textbox', { name: 'Project Save Location' }), 'the picked folder shown').toHaveValue(projects);
  await page.getByText('The location contains whitespace.', { exact: false }).waitFor();
  await expect(page.locator('[data-warning]')).toHaveCount(1);
  await shot(page, 'project-path', hideToasts);
  await forward(s, page, 'Next', '/setup/backups', 79);

  // Backups: six of eight bars; the format goes into the interface configuration.
  await expect(s.lit(page)).toHaveCount(6);
  await expect(s.bars(page)).toHaveCount(8);
  await page.getByRole('combobox', { name: 'Archive Format' }).selectOption('zip-best');
  await expect.poll(() => s.config().backupFormat, { message: 'backupFormat stored' }).toBe('zip-best');
  await expect(page.getByRole('combobox', { name: 'Archive Format' })).toHaveValue('zip-best');
  await shot(page, 'backups', hideToasts);
  await forward(s, page, 'Next', '/setup/system-setting', 95);

  // System setting: the check box writes the desktop entry into the test's XDG folders.
  const entry = join(s.env.XDG_DATA_HOME, 'applications', ZUR_ENTRY);
  expect(existsSync(entry)).toBe(false);
  await page.getByRole('checkbox', { name: 'Use Orvandel for zur: URL Scheme' }).check();
  await expect.poll(() => existsSync(entry), { message: 'the zur: desktop entry' }).toBe(true);
  await expect.poll(() => s.config().usePellixForZurProtocol, { message: 'the zur: choice stored' }).toBe(true);
  await expect.poll(() => readFileSync(entry, 'utf8'), { message: 'the entry handles zur:' }).toMatch(/x-scheme-handler\/zur/);
  await shot(page, 'system-setting', hideToasts);
  await forward(s, page, 'Install', '/setup/finish', 127);

  // Finish: every bar lit, no way back, the reminders of what is still missing.
  await page.getByRole('heading', { name: "You're all set! Thanks for using Orvandel" }).waitFor();
  await expect(s.lit(page)).toHaveCount(8);
  await expect(s.bars(page)).toHaveCount(8);
  await expect(page.getByRole('button', { name: 'Back' })).toHaveCount(0);
  const reminders = page.getByRole('list', { name: 'Reminders' });
  await reminders.getByText('No Unity Editor yet. Install one from the Installs page.').waitFor();
  await reminders.getByText('No Blender yet. Add one from the Installs page.').waitFor();
  await expect(reminders.getByText('Unity Hub was not found.', { exact: false }), 'the Hub was set').toHaveCount(0);
  expect(s.progress()).toBe(127);
  await shot(page, 'finish', hideToasts);
  await page.getByRole('button', { name: 'Finish', exact: true }).click();
  await page.waitForURL(atPath('/library'));
  expect(s.progress()).toBe(127);
  // The Library, empty, with what it reads ahead for the manage page.
  await page.getByText('No Unity projects yet').first().waitFor();
  await expect.poll(() => commands(calls), { message: 'the prefetches' }).toContain('environment_repositories_info');
  // No error toast on the way but the one about the folder the user chose: the frame's own reads of
  // commands not built yet were only logged (the host's built-in repositories answer, empty).
  expect(calls.filter(([c, a]) => c === 'util_log_toast' && a.level === 'error').map(([, a]) => a.message)).toEqual([
    "Couldn't read a version from that folder name (e.g. “Blender 4.2”).",
  ]);
  // Every step the user asked for is built: none said it is missing.
  const notBuilt = calls.filter(([c, a]) => c === 'util_log_toast' && a.message === 'That feature is not built yet in this version of Orvandel.');
  expect(notBuilt).toHaveLength(0);
});

test('setup: going back finishes nothing; Enter advances from the page, not from a select', async ({ context, hosts }) => {
  const s = await setupHost({ context, hosts });
  const { page } = await s.open('/setup/unity-hub');
  await page.getByRole('button', { name: 'Back' }).click();
  await page.waitForURL(atPath('/setup/appearance'));
  await page.getByRole('heading', { name: 'Welcome to Orvandel!' }).waitFor();
  expect(s.progress(), 'nothing recorded by going back').toBe(0);
  // Enter in the language select stays on the page.
  const language = page.getByRole('combobox', { name: 'Language' });
  await language.focus();
  await page.keyboard.press('Enter');
  await page.getByRole('heading', { name: 'Welcome to Orvandel!' }).waitFor();
  await expect(page).toHaveURL(atPath('/setup/appearance'));
  expect(s.progress()).toBe(0);
  await shot(page, 'enter-in-select');
  // Enter with nothing focused advances and records the page.
  await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
  await page.keyboard.press('Enter');
  await page.waitForURL(atPath('/setup/unity-hub'));
  await expect.poll(s.progress, { message: 'Appearance recorded by Enter' }).toBe(BITS.Appearance);
  // Enter on the collapsed "Have you installed Unity Hub?" opens it, and stays on the page.
  const manual = page.locator('[data-hub-manual]');
  await manual.locator('summary').focus();
  await page.keyboard.press('Enter');
  await manual.getByRole('button', { name: 'Recheck Installation' }).waitFor();
  await expect(manual).toHaveJSProperty('open', true);
  await expect(page).toHaveURL(atPath('/setup/unity-hub'));
  expect(s.progress(), 'the Hub page not recorded').toBe(BITS.Appearance);
  await shot(page, 'enter-on-summary', hideToasts);
});

test('setup: leaving the Unity editor page while it installs does not cancel the install; coming back shows it installed', async ({
  context,
  hosts,
  unity,
}) => {
  unity.setDown(false);
  unity.setReleases([unity.release({ version: '6000.0.67f1', stream: 'LTS', recommended: true })]);
  const s = await setupHost({ context, hosts }, { args: unity.hostArgs });
  try {
    unity.holdDownloads();
    const { page, calls } = await s.open('/setup/unity-editor');
    const emits = [];
    // Events the page sends, but for the start-up timeline it reports once on its own.
    page.on('request', (r) => r.url().includes('/__emit/') && !r.url().endsWith('/__emit/startup-timeline') && emits.push(r.url()));
    await page.getByRole('button', { name: 'Install Unity 6000.0.67f1' }).click();
    await page.getByLabel('Unity install log').getByText('Downloading from 127.0.0.1', { exact: false }).waitFor();
    await page.getByRole('button', { name: 'Back' }).click();
    await page.waitForURL(atPath('/setup/unity-hub'));
    unity.releaseDownloads();
    const registered = async () => (await s.call('environment_unity_versions')).unity_paths.map(([, version]) => version);
    await expect.poll(registered, { message: 'the editor installed and registered' }).toContain('6000.0.67f1');
    expect(emits, 'no cancel sent').toEqual([]);
    expect(calls.filter(([c]) => c === 'unity_install_direct')).toHaveLength(1);
    await page.getByRole('button', { name: 'Next' }).click();
    await page.waitForURL(atPath('/setup/unity-editor'));
    await page.getByText('Unity 6000.0.67f1 is already installed.').waitFor();
    await shot(page, 'unity-editor-after-leaving', hideToasts);
  } finally {
    unity.releaseDownloads();
  }
});

test('setup: the frame waits for the settings, and a second Enter or click while advancing records and moves once', async ({ context, hosts }) => {
  const s = await setupHost({ context, hosts });
  // Each held command answers once the test lets it go.
  const gates = {};
  const hold = async (page, command) => {
    let open;
    gates[command] = new Promise((r) => (open = r));
    gates[`${command}:open`] = () => open();
    await page.route(`**/__ipc/${command}`, async (route) => {
      await gates[command];
      await route.continue();
    });
  };
  const { page, calls } = await s.open('/setup/blender', {
    prepare: (p) => hold(p, 'environment_get_settings'),
    ready: '[data-setup-frame]',
  });
  await page.getByRole('status').getByText('Loading settings...').waitFor();
  await expect(page.locator('[data-page]'), 'no page body before the settings').toHaveCount(0);
  await shot(page, 'loading', hideToasts);
  gates['environment_get_settings:open']();
  await page.locator('[data-page=setupBlender]').waitFor();

  await hold(page, 'environment_finished_setup_page');
  await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
  await page.keyboard.press('Enter');
  const next = page.getByRole('button', { name: 'Next' });
  await expect(next, 'the forward button disabled while advancing').toBeDisabled();
  await expect(page.getByRole('button', { name: 'Back' })).toBeDisabled();
  await page.keyboard.press('Enter');
  // A click where the disabled button is, as a person would click it.
  const box = await next.boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await shot(page, 'advancing', hideToasts);
  gates['environment_finished_setup_page:open']();
  await page.waitForURL(atPath('/setup/project-path'));
  await expect.poll(s.progress, { message: 'Blender recorded' }).toBe(BITS.Blender);
  await page.getByRole('heading', { name: 'Project Save Location' }).waitFor();
  await expect(next, 'the forward button enabled again').toBeEnabled();
  expect(calls.filter(([c]) => c === 'environment_finished_setup_page')).toHaveLength(1);
  await expect(page, 'moved one page only').toHaveURL(atPath('/setup/project-path'));
  expect(s.progress(), 'the project path page not recorded').toBe(BITS.Blender);
});

test('setup: a failing forward step keeps the page and shows the failure', async ({ context, hosts }) => {
  const s = await setupHost({ context, hosts });
  const { page } = await s.open('/setup/project-path');
  const failure = { type: 'Localizable', id: 'general:error:failed to create dir', args: { err: 'the configuration is read-only' } };
  await page.route('**/__ipc/environment_finished_setup_page', (route) =>
    route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify(failure) }),
  );
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByText('Failed to create directory (missing permission?): the configuration is read-only').waitFor();
  await expect(page).toHaveURL(atPath('/setup/project-path'));
  await expect(page.getByRole('button', { name: 'Next' })).toBeEnabled();
  expect(s.progress()).toBe(0);
  await shot(page, 'forward-failed');
  // The next try meets the real command.
  await page.unroute('**/__ipc/environment_finished_setup_page');
  await forward(s, page, 'Next', '/setup/backups', BITS.ProjectPath);
});

test('setup: the Unity editor page offers the install, and says when the editor is registered', async ({ context, hosts }) => {
  const s = await setupHost({ context, hosts });
  const { page, calls, errorShown } = await s.open('/setup/unity-editor');
  const install = page.getByRole('button', { name: 'Install Unity 6000.0.67f1' });
  await install.click();
  await expect.poll(() => commands(calls), { message: 'the direct install' }).toContain('unity_install_direct');
  const sent = calls.find(([c]) => c === 'unity_install_direct')[1];
  expect({ ...sent, channel: undefined }).toEqual({ version: '6000.0.67f1', modules: [], unityPath: null, channel: undefined });
  // This host reaches no download server: the install fails, its failure is shown, the button is back;
  // the lines it reported stay in the log box.
  await page.locator('[data-install-log]').getByText('Installing Unity 6000.0.67f1', { exact: false }).waitFor();
  await expect.poll(() => errorShown(''), { message: 'the failed install shown' }).toBe(true);
  await expect(install, 'the install button enabled again').toBeEnabled();
  // The log ends saying the install failed and why, not with the step that was under way.
  const log = page.getByLabel('Unity install log');
  await expect.poll(async () => (await logLines(log)).at(-1), { message: 'the last log line' }).toMatch(/^Install failed: \S/);
  const lines = await logLines(log);
  expect(lines.at(-1)).not.toContain('Installing Unity');
  expect(lines.at(-1).length, 'a cause after "Install failed: "').toBeGreaterThan('Install failed: '.length + 3);
  expect(lines.slice(0, -1).some((l) => l.includes('Installing Unity 6000.0.67f1'))).toBe(true);
  await shot(page, 'unity-editor-install');
  await s.answer('environment_unity_versions', {
    unity_paths: [['/editors/6000.0.67f1/Editor/Unity', '6000.0.67f1', true]],
    recommended_version: null,
  });
  await page.reload();
  await page.getByText('Unity 6000.0.67f1 is already installed.').waitFor();
  await expect(install).toHaveCount(0);
  await shot(page, 'unity-editor-installed', hideToasts);
});

test('setup: the Unity Hub install runs over its channel and shows its lines; a detected Blender is offered unless managed', async ({ context, hosts }) => {
  const s = await setupHost({ context, hosts });
  await s.answer('blender_detect_system_installs', [
    { version: '4.2', path: '/opt/blender-4.2' },
    { version: '3.6', path: '/opt/blender-3.6' },
  ]);
  await s.answer('blender_versions_installed', ['3.6']);
  const { page, calls, errorShown } = await s.open('/setup/unity-hub');
  await page.getByRole('button', { name: 'Install Unity Hub' }).click();
  await expect.poll(() => commands(calls), { message: 'the Hub install' }).toContain('unity_hub_install_direct');
  expect(typeof calls.find(([c]) => c === 'unity_hub_install_direct')[1].channel).toBe('string');
  // While it runs the button says so; its lines fill the log box; the failed download is shown.
  await page.getByRole('button', { name: 'Installing…' }).waitFor();
  const log = page.getByLabel('Unity Hub install log');
  await log.getByText('Installing Unity Hub').waitFor();
  await log.getByText('Downloading from 127.0.0.1…').waitFor();
  await expect.poll(() => errorShown('error sending request'), { message: 'the failed download shown' }).toBe(true);
  await expect(page.getByRole('button', { name: 'Install Unity Hub' }), 'the install button enabled again').toBeEnabled();
  await shot(page, 'unity-hub-install');
  await page.goto(`${s.host.url}/setup/blender`);
  await page.getByText('Blender 4.2', { exact: true }).waitFor();
  await page.getByText('/opt/blender-4.2').waitFor();
  await expect(page.getByText('Blender 3.6', { exact: true }), 'a managed version is not offered').toHaveCount(0);
  // The scripted folder holds no build: the program refuses it and says why.
  await page.getByRole('button', { name: 'Copy into Orvandel folder' }).click();
  await toast(page, 'No Blender found at that path').first().waitFor();
  await shot(page, 'blender-found', hideToasts);
});

test('setup: a Blender build in the home folder is found, adopted into the versions folder, then no longer offered', async ({ context, hosts }) => {
  const build = (system) => join(system.HOME, 'Applications', 'blender-4.1.1-linux-x64');
  const s = await setupHost(
    { context, hosts },
    {
      prepare: (_data, system) => {
        mkdirSync(join(build(system), 'lib'), { recursive: true });
        writeFileSync(join(build(system), 'blender'), '#!/bin/sh\n', { mode: 0o755 });
        writeFileSync(join(build(system), 'lib', 'libcycles.so'), 'lib');
      },
    },
  );
  const source = build(s.host.system);
  const { page } = await s.open('/setup/blender');
  await page.getByText('Blender 4.1', { exact: true }).waitFor();
  await page.getByText(source, { exact: true }).waitFor();
  await shot(page, 'blender-detected', hideToasts);
  await page.getByRole('button', { name: 'Copy into Orvandel folder' }).click();
  await toast(page, "Blender copied into Orvandel's folder").first().waitFor();
  // Installed now, so no longer offered; the copy holds the whole build and the original stays.
  await expect(page.getByText('Blender 4.1', { exact: true })).toHaveCount(0);
  const copy = join(s.host.dataFolder, 'Blender', '4.1');
  await expect.poll(() => existsSync(join(copy, 'lib', 'libcycles.so')), { message: 'the copy' }).toBe(true);
  expect(statSync(join(copy, 'blender')).mode & 0o777).toBe(0o755);
  expect(existsSync(join(source, 'blender')), 'the original stays').toBe(true);
  await shot(page, 'blender-adopted', hideToasts);
});

test('setup: installing Unity Hub downloads it from its host with the lines in the log box, then the page uses the new Hub', async ({
  context,
  hosts,
  unity,
}) => {
  const s = await setupHost({ context, hosts }, { args: unity.hostArgs });
  try {
    unity.holdDownloads();
    const { page, calls } = await s.open('/setup/unity-hub');
    await page.getByText('Unity Hub was not found.').waitFor();
    // The other way: Unity's download page in the browser.
    await page.getByRole('button', { name: "Download from Unity's website" }).click();
    await expect.poll(s.opened, { message: "Unity's download page opened" }).toContain('https://unity.com/download');
    await page.getByRole('button', { name: 'Install Unity Hub' }).click();
    // Half the program has arrived: the button is busy, the log box shows the lines so far.
    const busy = page.getByRole('button', { name: 'Installing…' });
    await busy.waitFor();
    await expect(busy).toBeDisabled();
    const log = page.getByLabel('Unity Hub install log');
    await expect.poll(async () => (await logLines(log)).some((l) => l.startsWith('Downloading from 127.0.0.1')), { message: 'the download line' }).toBe(true);
    await expect.poll(async () => (await logLines(log))[0], { message: 'the first line' }).toBe('Installing Unity Hub');
    await shot(page, 'unity-hub-installing', hideToasts);
    unity.releaseDownloads();
    // Done: the success toast, the editor list refreshed from the new Hub, and the page now uses it.
    await toast(page, 'Unity Hub installed.').waitFor();
    await page.getByText('Using this Unity Hub:').waitFor();
    const installed = join(s.host.system.HOME, 'Applications', 'UnityHub.AppImage');
    await expect(page.getByRole('textbox', { name: 'Unity Hub' })).toHaveValue(installed);
    expect(readFileSync(installed, 'utf8')).toBe(HUB_PROGRAM);
    expect(statSync(installed).mode & 0o777).toBe(0o755);
    const refreshedAfterInstall = () => {
      const install = calls.findIndex(([c]) => c === 'unity_hub_install_direct');
      return calls.findIndex(([c], i) => i > install && c === 'environment_update_unity_paths_from_unity_hub') > install;
    };
    await expect.poll(refreshedAfterInstall, { message: 'the editor list refreshed after the install' }).toBe(true);
    await expect(page.getByRole('button', { name: 'Install Unity Hub' })).toHaveCount(0);
    await expect(page.getByText('Unity Hub was not found.')).toHaveCount(0);
    await shot(page, 'unity-hub-installed', hideToasts);
    // Finish has no Hub reminder any more.
    await page.goto(`${s.host.url}/setup/finish`);
    await page.getByRole('list', { name: 'Reminders' }).getByText('No Unity Editor yet. Install one from the Installs page.').waitFor();
    await expect(page.getByText('Unity Hub was not found.', { exact: false })).toHaveCount(0);
  } finally {
    unity.releaseDownloads();
  }
});

test('setup: installing the Unity editor from the setup page shows its lines, then says it is installed', async ({ context, hosts, unity }) => {
  unity.setDown(false);
  unity.setReleases([unity.release({ version: '6000.0.67f1', stream: 'LTS', recommended: true })]);
  const s = await setupHost({ context, hosts }, { args: unity.hostArgs });
  try {
    unity.holdDownloads();
    const { page } = await s.open('/setup/unity-editor');
    await page.getByRole('button', { name: 'Install Unity 6000.0.67f1' }).click();
    const busy = page.getByRole('button', { name: 'Installing…' });
    await busy.waitFor();
    await expect(busy).toBeDisabled();
    const log = page.getByLabel('Unity install log');
    await expect.poll(async () => (await logLines(log)).some((l) => l.startsWith('Downloading from 127.0.0.1')), { message: 'the download line' }).toBe(true);
    await expect.poll(async () => (await logLines(log))[0], { message: 'the first line' }).toMatch(/^Installing Unity 6000\.0\.67f1/);
    await shot(page, 'unity-editor-installing', hideToasts);
    unity.releaseDownloads();
    await toast(page, 'Unity 6000.0.67f1 installed.').waitFor();
    // The editor list is read again: the editor is registered, and the page says so in place of the button.
    await page.getByText('Unity 6000.0.67f1 is already installed.').waitFor();
    await expect(page.getByRole('button', { name: 'Install Unity 6000.0.67f1' })).toHaveCount(0);
    await expect(log).toHaveCount(0);
    const editor = join(s.host.system.PROGRAMFILES, 'Unity', 'Hub', 'Editor', '6000.0.67f1', 'Editor', 'Unity');
    const listed = async () => (await s.call('environment_unity_versions')).unity_paths.map(([path, version]) => [version, path]);
    await expect.poll(listed, { message: 'the editor registered' }).toEqual([['6000.0.67f1', editor]]);
    await shot(page, 'unity-editor-done', hideToasts);
    // Finish no longer reminds of a missing editor.
    await page.goto(`${s.host.url}/setup/finish`);
    await page.getByRole('list', { name: 'Reminders' }).getByText('Unity Hub was not found. Set it later in Settings.').waitFor();
    await expect(page.getByText('No Unity Editor yet.', { exact: false })).toHaveCount(0);
  } finally {
    unity.releaseDownloads();
  }
});
