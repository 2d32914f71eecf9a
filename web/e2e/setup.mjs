// Browser tests of the first-run setup, against the test host's real setup,
// settings, picker and zur: commands on a fresh data folder per test. The
// host's desktop entries go to XDG folders of the test's own, and its file
// dialogs answer what the test queues. The start-up information is the
// program's: Linux, and the zur: page offered. The direct installs that
// succeed go to the fake Unity services of unityServices.mjs.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { hostClient, newTestPage, startHost } from './harness.mjs';
import { HUB_PROGRAM } from './unityServices.mjs';

const GLOBAL_INFO = { language: 'en', osType: 'Linux', arch: 'x86_64', appData: '', shouldInstallDeepLink: true };
const ZUR_ENTRY = 'com.orvandel.companion-zur.desktop';
const BITS = { Appearance: 1, UnityHub: 2, UnityEditor: 64, Blender: 4, ProjectPath: 8, Backups: 16, SystemSetting: 32 };

export default function setupTests({ browser, hostPath, webRoot, shotDir, until, WAIT, SCRIPT_MS, HIDE_TOASTS, unity }) {
  /** A host of the test's own; `args` follow the interface folder on its command line. */
  async function setupHost({ args = [] } = {}) {
    const xdg = mkdtempSync(join(tmpdir(), 'ov-xdg-'));
    const env = { XDG_DATA_HOME: join(xdg, 'data'), XDG_CONFIG_HOME: join(xdg, 'config') };
    const host = await startHost(hostPath, webRoot, { env, args });
    /** The answer of the next file dialog. */
    const dialog = (...paths) => hostFetch('/__test/dialog', { method: 'POST', body: JSON.stringify(paths) }).then((r) => assert.equal(r.status, 204));
    const config = () => JSON.parse(readFileSync(join(host.dataFolder, 'velmoth', 'gui-config.json'), 'utf8'));
    const progress = () => config().setupProcessProgress ?? 0;
    /**
     * A page at `path` with the program's start-up information; `calls` lists the commands it sends with their
     * arguments. `prepare(page)` runs before the page loads; the page is there once `ready` is.
     */
    async function open(path, { prepare, ready = '[data-page]' } = {}) {
      const page = await newTestPage(browser, WAIT.timeout);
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
    const lit = (page) => page.locator('[data-progress] > span[data-lit]').count();
    const bars = (page) => page.locator('[data-progress] > span').count();
    /** A command of the host, called directly. */
    const { fetch: hostFetch, call, answer } = hostClient(host, SCRIPT_MS);
    /** What the host's recording opener was handed so far, in order. */
    const opened = async () => (await (await hostFetch('/__test/ops')).json()).filter((op) => op.startsWith('open:')).map((op) => op.slice('open:'.length));
    return { host, env, answer, dialog, config, progress, open, lit, bars, call, opened };
  }

  const toast = (page, text) => page.locator('.Toastify').getByText(text, { exact: true });
  /** The lines of an install log box. */
  const logLines = async (log) => (await log.textContent()).split('\n');

  /** Forward by the bottom button, to `path`, with the bits `expected` then stored. */
  async function forward(s, page, label, path, expected) {
    await page.getByRole('button', { name: label, exact: true }).click();
    await page.waitForURL((u) => u.pathname === path);
    await until(async () => s.progress() === expected, `setup progress ${expected} (it is ${s.progress()})`);
    // The new page slides in; a click during its entrance can land beside a control that moves.
    await page
      .locator('.ov-page-in')
      .last()
      .evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished)));
  }

  return [
    [
      'setup: the whole run from Appearance to Finish records each page and leaves its settings behind',
      async () => {
        const s = await setupHost();
        try {
          await s.answer('blender_detect_system_installs', []);
          await s.answer('blender_versions_installed', []);
          const hub = join(s.host.dataFolder, 'Hub', 'unityhub');
          mkdirSync(join(s.host.dataFolder, 'Hub'));
          writeFileSync(hub, '#!/bin/sh\n');
          const projects = join(s.host.dataFolder, 'My Projects');
          mkdirSync(projects);
          const { page, calls, errorShown } = await s.open('/setup/appearance/');
          // Appearance: the first of eight bars lit, no way back.
          await page.getByRole('heading', { name: 'Welcome to Orvandel!' }).waitFor();
          await page.getByText('It is still in alpha, so expect rough edges.').waitFor();
          assert.deepEqual([await s.lit(page), await s.bars(page)], [1, 8]);
          assert.equal(await page.getByRole('button', { name: 'Back' }).count(), 0);
          await page.getByRole('switch', { name: 'Compact GUI Elements' }).click();
          await until(async () => s.config().guiCompact === true, 'guiCompact stored');
          await page.waitForSelector('html[compact]', { state: 'attached' });
          await page.getByRole('switch', { name: 'Compact GUI Elements' }).click();
          await until(async () => s.config().guiCompact === false, 'guiCompact cleared');
          await page.screenshot({ path: join(shotDir, 'setup-appearance.png') });
          await forward(s, page, 'Next', '/setup/unity-hub', BITS.Appearance);

          // Unity Hub: not found, then chosen through the dialog.
          await page.getByText('Unity Hub was not found.').waitFor();
          await page.getByRole('button', { name: 'Install Unity Hub' }).waitFor();
          await page.getByText('Have you installed Unity Hub?').click();
          assert.equal(await page.getByRole('textbox', { name: 'Unity Hub' }).inputValue(), 'Unity Hub Not Found');
          await s.dialog(hub);
          await page.locator('[data-hub-manual]').getByRole('button', { name: 'Select' }).click();
          await page.getByText('Updated Unity Hub successfully!').waitFor();
          await page.getByText('Using this Unity Hub:').waitFor();
          assert.equal(await page.getByRole('textbox', { name: 'Unity Hub' }).inputValue(), hub);
          await page.screenshot({ path: join(shotDir, 'setup-unity-hub.png'), style: HIDE_TOASTS });
          await forward(s, page, 'Next', '/setup/unity-editor', BITS.Appearance | BITS.UnityHub);
          // The Hub page's finishing action refreshes the editor list.
          await until(async () => calls.some(([c]) => c === 'environment_update_unity_paths_from_unity_hub'), 'the refresh from Unity Hub');

          // Unity Editor: nothing registered, so the install is offered.
          await page.getByRole('button', { name: 'Install Unity 6000.0.67f1' }).waitFor();
          await page.getByText('Not ready yet? You can skip this and install Unity later from the Installs page.').waitFor();
          await forward(s, page, 'Next', '/setup/blender', BITS.Appearance | BITS.UnityHub | BITS.UnityEditor);

          // Blender: nothing found; a folder without a version is refused before any command runs.
          await page.getByText('No Blender releases found outside the app', { exact: false }).waitFor();
          // The folder commands have no native arm yet: their failures are shown, the rows say "Not set".
          await until(async () => errorShown('not implemented: blender_versions_dir_get'), 'the versions folder failure shown');
          assert.equal(await page.getByRole('textbox', { name: /^Downloaded or adopted versions/ }).inputValue(), 'Not set');
          await page.screenshot({ path: join(shotDir, 'setup-blender.png'), style: HIDE_TOASTS });
          const plain = join(s.host.dataFolder, 'Blender');
          mkdirSync(plain);
          await s.dialog(plain);
          await page.getByRole('button', { name: 'Point at an install manually' }).click();
          await page.getByText("Couldn't read a version from that folder name (e.g. “Blender 4.2”).").waitFor();
          assert.ok(!calls.some(([c]) => c === 'blender_adopt_install'), 'nothing adopted');
          const lts = join(s.host.dataFolder, 'Blender 4.2 LTS');
          mkdirSync(lts);
          await s.dialog(lts);
          await page.getByRole('button', { name: 'Point at an install manually' }).click();
          await until(async () => calls.some(([c]) => c === 'blender_adopt_install'), 'the adoption');
          assert.deepEqual(calls.find(([c]) => c === 'blender_adopt_install')[1], { version: '4.2', sourcePath: lts });
          // Adopting has no native arm yet: its failure is shown, and the page stays usable.
          await until(async () => errorShown('not implemented: blender_adopt_install'), 'the adoption failure shown');
          await page.getByRole('button', { name: 'Point at an install manually' }).waitFor({ state: 'visible' });
          assert.equal(await page.getByRole('button', { name: 'Point at an install manually' }).isEnabled(), true);
          await forward(s, page, 'Next', '/setup/project-path', BITS.Appearance | BITS.UnityHub | BITS.UnityEditor | BITS.Blender);

          // Project folder: picked through the dialog; its blank is warned about (and nothing else on Linux).
          await s.dialog(projects);
          await page.getByRole('button', { name: 'Select' }).click();
          await page.getByText('Updated the default project path successfully!').waitFor();
          await until(async () => (await page.getByRole('textbox', { name: 'Project Save Location' }).inputValue()) === projects, 'the picked folder shown');
          await page.getByText('The location contains whitespace.', { exact: false }).waitFor();
          assert.equal(await page.locator('[data-warning]').count(), 1);
          await page.screenshot({ path: join(shotDir, 'setup-project-path.png'), style: HIDE_TOASTS });
          await forward(s, page, 'Next', '/setup/backups', 79);

          // Backups: six of eight bars; the format goes into the interface configuration.
          assert.deepEqual([await s.lit(page), await s.bars(page)], [6, 8]);
          await page.getByRole('combobox', { name: 'Archive Format' }).selectOption('zip-best');
          await until(async () => s.config().backupFormat === 'zip-best', 'backupFormat stored');
          assert.equal(await page.getByRole('combobox', { name: 'Archive Format' }).inputValue(), 'zip-best');
          await page.screenshot({ path: join(shotDir, 'setup-backups.png'), style: HIDE_TOASTS });
          await forward(s, page, 'Next', '/setup/system-setting', 95);

          // System setting: the check box writes the desktop entry into the test's XDG folders.
          const entry = join(s.env.XDG_DATA_HOME, 'applications', ZUR_ENTRY);
          assert.equal(existsSync(entry), false);
          await page.getByRole('checkbox', { name: 'Use Orvandel for zur: URL Scheme' }).check();
          await until(async () => existsSync(entry), 'the zur: desktop entry');
          assert.equal(s.config().usePellixForZurProtocol, true);
          assert.match(readFileSync(entry, 'utf8'), /x-scheme-handler\/zur/);
          await page.screenshot({ path: join(shotDir, 'setup-system-setting.png'), style: HIDE_TOASTS });
          await forward(s, page, 'Install', '/setup/finish', 127);

          // Finish: every bar lit, no way back, the reminders of what is still missing.
          await page.getByRole('heading', { name: "You're all set! Thanks for using Orvandel" }).waitFor();
          assert.deepEqual([await s.lit(page), await s.bars(page)], [8, 8]);
          assert.equal(await page.getByRole('button', { name: 'Back' }).count(), 0);
          const reminders = page.getByRole('list', { name: 'Reminders' });
          await reminders.getByText('No Unity Editor yet. Install one from the Installs page.').waitFor();
          await reminders.getByText('No Blender yet. Add one from the Installs page.').waitFor();
          assert.equal(await reminders.getByText('Unity Hub was not found.', { exact: false }).count(), 0, 'the Hub was set');
          assert.equal(s.progress(), 127);
          await page.screenshot({ path: join(shotDir, 'setup-finish.png'), style: HIDE_TOASTS });
          await page.getByRole('button', { name: 'Finish', exact: true }).click();
          await page.waitForURL((u) => u.pathname === '/library');
          assert.equal(s.progress(), 127);
          return page;
        } finally {
          s.host.stop();
        }
      },
    ],
    [
      'setup: going back finishes nothing; Enter advances from the page, not from a select',
      async () => {
        const s = await setupHost();
        try {
          const { page } = await s.open('/setup/unity-hub');
          await page.getByRole('button', { name: 'Back' }).click();
          await page.waitForURL((u) => u.pathname === '/setup/appearance');
          await page.getByRole('heading', { name: 'Welcome to Orvandel!' }).waitFor();
          assert.equal(s.progress(), 0, 'nothing recorded by going back');
          // Enter in the language select stays on the page.
          const language = page.getByRole('combobox', { name: 'Language' });
          await language.focus();
          await page.keyboard.press('Enter');
          await page.getByRole('heading', { name: 'Welcome to Orvandel!' }).waitFor();
          assert.equal(new URL(page.url()).pathname, '/setup/appearance');
          assert.equal(s.progress(), 0);
          await page.screenshot({ path: join(shotDir, 'setup-enter-in-select.png') });
          // Enter with nothing focused advances and records the page.
          await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
          await page.keyboard.press('Enter');
          await page.waitForURL((u) => u.pathname === '/setup/unity-hub');
          await until(async () => s.progress() === BITS.Appearance, 'Appearance recorded by Enter');
          // Enter on the collapsed "Have you installed Unity Hub?" opens it, and stays on the page.
          const manual = page.locator('[data-hub-manual]');
          await manual.locator('summary').focus();
          await page.keyboard.press('Enter');
          await manual.getByRole('button', { name: 'Recheck Installation' }).waitFor();
          assert.equal(await manual.evaluate((d) => d.open), true);
          assert.equal(new URL(page.url()).pathname, '/setup/unity-hub');
          assert.equal(s.progress(), BITS.Appearance, 'the Hub page not recorded');
          await page.screenshot({ path: join(shotDir, 'setup-enter-on-summary.png'), style: HIDE_TOASTS });
          return page;
        } finally {
          s.host.stop();
        }
      },
    ],
    [
      'setup: leaving the Unity editor page while it installs does not cancel the install; coming back shows it installed',
      async () => {
        unity.setDown(false);
        unity.setReleases([unity.release({ version: '6000.0.67f1', stream: 'LTS', recommended: true })]);
        const s = await setupHost({ args: unity.hostArgs });
        try {
          unity.holdDownloads();
          const { page, calls } = await s.open('/setup/unity-editor');
          const emits = [];
          // Events the page sends, but for the start-up timeline it reports once on its own.
          page.on('request', (r) => r.url().includes('/__emit/') && !r.url().endsWith('/__emit/startup-timeline') && emits.push(r.url()));
          await page.getByRole('button', { name: 'Install Unity 6000.0.67f1' }).click();
          await page.getByLabel('Unity install log').getByText('Downloading from 127.0.0.1', { exact: false }).waitFor();
          await page.getByRole('button', { name: 'Back' }).click();
          await page.waitForURL((u) => u.pathname === '/setup/unity-hub');
          unity.releaseDownloads();
          const registered = async () => (await s.call('environment_unity_versions')).unity_paths.map(([, version]) => version);
          await until(async () => (await registered()).includes('6000.0.67f1'), 'the editor installed and registered');
          assert.deepEqual(emits, [], 'no cancel sent');
          assert.equal(calls.filter(([c]) => c === 'unity_install_direct').length, 1);
          await page.getByRole('button', { name: 'Next' }).click();
          await page.waitForURL((u) => u.pathname === '/setup/unity-editor');
          await page.getByText('Unity 6000.0.67f1 is already installed.').waitFor();
          await page.screenshot({ path: join(shotDir, 'setup-unity-editor-after-leaving.png'), style: HIDE_TOASTS });
          return page;
        } finally {
          unity.releaseDownloads();
          s.host.stop();
        }
      },
    ],
    [
      'setup: the frame waits for the settings, and a second Enter or click while advancing records and moves once',
      async () => {
        const s = await setupHost();
        try {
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
          assert.equal(await page.locator('[data-page]').count(), 0, 'no page body before the settings');
          await page.screenshot({ path: join(shotDir, 'setup-loading.png'), style: HIDE_TOASTS });
          gates['environment_get_settings:open']();
          await page.locator('[data-page=setupBlender]').waitFor();

          await hold(page, 'environment_finished_setup_page');
          await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
          await page.keyboard.press('Enter');
          const next = page.getByRole('button', { name: 'Next' });
          await until(async () => next.isDisabled(), 'the forward button disabled while advancing');
          assert.equal(await page.getByRole('button', { name: 'Back' }).isDisabled(), true);
          await page.keyboard.press('Enter');
          await next.click({ force: true });
          await page.screenshot({ path: join(shotDir, 'setup-advancing.png'), style: HIDE_TOASTS });
          gates['environment_finished_setup_page:open']();
          await page.waitForURL((u) => u.pathname === '/setup/project-path');
          await until(async () => s.progress() === BITS.Blender, 'Blender recorded');
          await page.getByRole('heading', { name: 'Project Save Location' }).waitFor();
          await until(async () => next.isEnabled(), 'the forward button enabled again');
          assert.equal(calls.filter(([c]) => c === 'environment_finished_setup_page').length, 1);
          assert.equal(new URL(page.url()).pathname, '/setup/project-path', 'moved one page only');
          assert.equal(s.progress(), BITS.Blender, 'the project path page not recorded');
          return page;
        } finally {
          s.host.stop();
        }
      },
    ],
    [
      'setup: a failing forward step keeps the page and shows the failure',
      async () => {
        const s = await setupHost();
        try {
          const { page } = await s.open('/setup/project-path');
          const failure = { type: 'Localizable', id: 'general:error:failed to create dir', args: { err: 'the configuration is read-only' } };
          await page.route('**/__ipc/environment_finished_setup_page', (route) =>
            route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify(failure) }),
          );
          await page.getByRole('button', { name: 'Next' }).click();
          await page.getByText('Failed to create directory (missing permission?): the configuration is read-only').waitFor();
          assert.equal(new URL(page.url()).pathname, '/setup/project-path');
          assert.equal(await page.getByRole('button', { name: 'Next' }).isEnabled(), true);
          assert.equal(s.progress(), 0);
          await page.screenshot({ path: join(shotDir, 'setup-forward-failed.png') });
          // The next try meets the real command.
          await page.unroute('**/__ipc/environment_finished_setup_page');
          await forward(s, page, 'Next', '/setup/backups', BITS.ProjectPath);
          return page;
        } finally {
          s.host.stop();
        }
      },
    ],
    [
      'setup: the Unity editor page offers the install, and says when the editor is registered',
      async () => {
        const s = await setupHost();
        try {
          const { page, calls, errorShown } = await s.open('/setup/unity-editor');
          const install = page.getByRole('button', { name: 'Install Unity 6000.0.67f1' });
          await install.click();
          await until(async () => calls.some(([c]) => c === 'unity_install_direct'), 'the direct install');
          const sent = calls.find(([c]) => c === 'unity_install_direct')[1];
          assert.deepEqual({ ...sent, channel: undefined }, { version: '6000.0.67f1', modules: [], unityPath: null, channel: undefined });
          // This host reaches no download server: the install fails, its failure is shown, the button is back;
          // the lines it reported stay in the log box.
          await page.locator('[data-install-log]').getByText('Installing Unity 6000.0.67f1', { exact: false }).waitFor();
          await until(async () => errorShown(''), 'the failed install shown');
          await until(async () => install.isEnabled(), 'the install button enabled again');
          await page.screenshot({ path: join(shotDir, 'setup-unity-editor-install.png') });
          await s.answer('environment_unity_versions', {
            unity_paths: [['/editors/6000.0.67f1/Editor/Unity', '6000.0.67f1', true]],
            recommended_version: null,
          });
          await page.reload();
          await page.getByText('Unity 6000.0.67f1 is already installed.').waitFor();
          assert.equal(await install.count(), 0);
          await page.screenshot({ path: join(shotDir, 'setup-unity-editor-installed.png'), style: HIDE_TOASTS });
          return page;
        } finally {
          s.host.stop();
        }
      },
    ],
    [
      'setup: the Unity Hub install runs over its channel and shows its lines; a detected Blender is offered unless managed',
      async () => {
        const s = await setupHost();
        try {
          await s.answer('blender_detect_system_installs', [
            { version: '4.2', path: '/opt/blender-4.2' },
            { version: '3.6', path: '/opt/blender-3.6' },
          ]);
          await s.answer('blender_versions_installed', ['3.6']);
          const { page, calls, errorShown } = await s.open('/setup/unity-hub');
          await page.getByRole('button', { name: 'Install Unity Hub' }).click();
          await until(async () => calls.some(([c]) => c === 'unity_hub_install_direct'), 'the Hub install');
          assert.equal(typeof calls.find(([c]) => c === 'unity_hub_install_direct')[1].channel, 'string');
          // While it runs the button says so; its lines fill the log box; the failed download is shown.
          await page.getByRole('button', { name: 'Installing…' }).waitFor();
          const log = page.getByLabel('Unity Hub install log');
          await log.getByText('Installing Unity Hub').waitFor();
          await log.getByText('Downloading from 127.0.0.1…').waitFor();
          await until(async () => errorShown('error sending request'), 'the failed download shown');
          await until(async () => page.getByRole('button', { name: 'Install Unity Hub' }).isEnabled(), 'the install button enabled again');
          await page.screenshot({ path: join(shotDir, 'setup-unity-hub-install.png') });
          await page.goto(`${s.host.url}/setup/blender`);
          await page.getByText('Blender 4.2', { exact: true }).waitFor();
          await page.getByText('/opt/blender-4.2').waitFor();
          assert.equal(await page.getByText('Blender 3.6', { exact: true }).count(), 0, 'a managed version is not offered');
          await page.getByRole('button', { name: 'Move into Orvandel folder' }).click();
          await until(async () => errorShown('not implemented: blender_adopt_install'), 'the adoption failure shown');
          await page.screenshot({ path: join(shotDir, 'setup-blender-found.png'), style: HIDE_TOASTS });
          return page;
        } finally {
          s.host.stop();
        }
      },
    ],
    [
      'setup: installing Unity Hub downloads it from its host with the lines in the log box, then the page uses the new Hub',
      async () => {
        const s = await setupHost({ args: unity.hostArgs });
        try {
          unity.holdDownloads();
          const { page, calls } = await s.open('/setup/unity-hub');
          await page.getByText('Unity Hub was not found.').waitFor();
          // The other way: Unity's download page in the browser.
          await page.getByRole('button', { name: "Download from Unity's website" }).click();
          await until(async () => (await s.opened()).includes('https://unity.com/download'), "Unity's download page opened");
          await page.getByRole('button', { name: 'Install Unity Hub' }).click();
          // Half the program has arrived: the button is busy, the log box shows the lines so far.
          const busy = page.getByRole('button', { name: 'Installing…' });
          await busy.waitFor();
          assert.equal(await busy.isDisabled(), true);
          const log = page.getByLabel('Unity Hub install log');
          await until(async () => (await logLines(log)).some((l) => l.startsWith('Downloading from 127.0.0.1')), 'the download line');
          assert.equal((await logLines(log))[0], 'Installing Unity Hub');
          await page.screenshot({ path: join(shotDir, 'setup-unity-hub-installing.png'), style: HIDE_TOASTS });
          unity.releaseDownloads();
          // Done: the success toast, the editor list refreshed from the new Hub, and the page now uses it.
          await toast(page, 'Unity Hub installed.').waitFor();
          await page.getByText('Using this Unity Hub:').waitFor();
          const installed = join(s.host.system.HOME, 'Applications', 'UnityHub.AppImage');
          assert.equal(await page.getByRole('textbox', { name: 'Unity Hub' }).inputValue(), installed);
          assert.equal(readFileSync(installed, 'utf8'), HUB_PROGRAM);
          assert.equal(statSync(installed).mode & 0o777, 0o755);
          const install = calls.findIndex(([c]) => c === 'unity_hub_install_direct');
          assert.ok(
            calls.findIndex(([c], i) => i > install && c === 'environment_update_unity_paths_from_unity_hub') > install,
            'the editor list refreshed after the install',
          );
          assert.equal(await page.getByRole('button', { name: 'Install Unity Hub' }).count(), 0);
          assert.equal(await page.getByText('Unity Hub was not found.').count(), 0);
          await page.screenshot({ path: join(shotDir, 'setup-unity-hub-installed.png'), style: HIDE_TOASTS });
          // Finish has no Hub reminder any more.
          await page.goto(`${s.host.url}/setup/finish`);
          await page.getByRole('list', { name: 'Reminders' }).getByText('No Unity Editor yet. Install one from the Installs page.').waitFor();
          assert.equal(await page.getByText('Unity Hub was not found.', { exact: false }).count(), 0);
          return page;
        } finally {
          unity.releaseDownloads();
          s.host.stop();
        }
      },
    ],
    [
      'setup: installing the Unity editor from the setup page shows its lines, then says it is installed',
      async () => {
        unity.setDown(false);
        unity.setReleases([unity.release({ version: '6000.0.67f1', stream: 'LTS', recommended: true })]);
        const s = await setupHost({ args: unity.hostArgs });
        try {
          unity.holdDownloads();
          const { page } = await s.open('/setup/unity-editor');
          await page.getByRole('button', { name: 'Install Unity 6000.0.67f1' }).click();
          const busy = page.getByRole('button', { name: 'Installing…' });
          await busy.waitFor();
          assert.equal(await busy.isDisabled(), true);
          const log = page.getByLabel('Unity install log');
          await until(async () => (await logLines(log)).some((l) => l.startsWith('Downloading from 127.0.0.1')), 'the download line');
          assert.match((await logLines(log))[0], /^Installing Unity 6000\.0\.67f1/);
          await page.screenshot({ path: join(shotDir, 'setup-unity-editor-installing.png'), style: HIDE_TOASTS });
          unity.releaseDownloads();
          await toast(page, 'Unity 6000.0.67f1 installed.').waitFor();
          // The editor list is read again: the editor is registered, and the page says so in place of the button.
          await page.getByText('Unity 6000.0.67f1 is already installed.').waitFor();
          assert.equal(await page.getByRole('button', { name: 'Install Unity 6000.0.67f1' }).count(), 0);
          assert.equal(await log.count(), 0);
          const editor = join(s.host.system.PROGRAMFILES, 'Unity', 'Hub', 'Editor', '6000.0.67f1', 'Editor', 'Unity');
          const listed = (await s.call('environment_unity_versions')).unity_paths.map(([path, version]) => [version, path]);
          assert.deepEqual(listed, [['6000.0.67f1', editor]]);
          await page.screenshot({ path: join(shotDir, 'setup-unity-editor-done.png'), style: HIDE_TOASTS });
          // Finish no longer reminds of a missing editor.
          await page.goto(`${s.host.url}/setup/finish`);
          await page.getByRole('list', { name: 'Reminders' }).getByText('Unity Hub was not found. Set it later in Settings.').waitFor();
          assert.equal(await page.getByText('No Unity Editor yet.', { exact: false }).count(), 0);
          return page;
        } finally {
          unity.releaseDownloads();
          s.host.stop();
        }
      },
    ],
  ];
}
