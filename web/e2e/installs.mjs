// Browser tests of the Installs page's Unity tab, against a test host of its
// own per test (fresh data and system folders) that asks the fake release
// service and downloads from the TLS download host of unityServices.mjs. The
// installed editors are real records of the project database, registered
// through the editor picker with small programs that answer the version run.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { hostClient, newTestPage, startHost, within } from './harness.mjs';
import { MODULE_FOLDERS } from './unityServices.mjs';

const MIB = 1024 * 1024;
const GIB = 1024 * MIB;

export default function installsTests({ browser, hostPath, webRoot, shotDir, until, WAIT, SCRIPT_MS, HIDE_TOASTS, unity }) {
  const shot = (page, name) => page.screenshot({ path: join(shotDir, `installs-${name}.png`) });

  /** A host on the fake services listing `releases`, with `editors` ({version, modules}) installed and registered. */
  async function installsHost({ releases = [], editors = [] } = {}) {
    unity.setDown(false);
    unity.setReleases(releases.map((r) => unity.release(r)));
    const host = await startHost(hostPath, webRoot, { args: unity.hostArgs });
    const { fetch: hostFetch, call } = hostClient(host, SCRIPT_MS);
    const editorFolder = (version) => join(host.system.PROGRAMFILES, 'Unity', 'Hub', 'Editor', version);
    const editorPath = (version) => join(editorFolder(version), 'Editor', 'Unity');
    const moduleFolder = (version, id) => join(editorFolder(version), 'Editor', 'Data', 'PlaybackEngines', MODULE_FOLDERS[id]);
    for (const { version, modules = [] } of editors) {
      mkdirSync(join(editorFolder(version), 'Editor', 'Data'), { recursive: true });
      writeFileSync(editorPath(version), `#!/bin/sh\necho "${version}"\n`);
      chmodSync(editorPath(version), 0o755);
      for (const id of modules) mkdirSync(moduleFolder(version, id), { recursive: true });
      const queued = await hostFetch('/__test/dialog', { method: 'POST', body: JSON.stringify([editorPath(version)]) });
      assert.equal(queued.status, 204);
      assert.equal(await call('environment_pick_unity'), 'Successful');
    }
    const open = async (path, ready = '[data-page=installs]') => {
      const page = await newTestPage(browser, WAIT.timeout);
      await page.goto(host.url + path);
      await page.waitForSelector(ready, { state: 'attached' });
      return page;
    };
    const registered = async () => (await call('environment_unity_versions')).unity_paths.map(([path, version]) => [version, path]);
    return { host, call, open, editorFolder, editorPath, moduleFolder, registered };
  }

  /** A test on a host of its own, which ends when the page the test answers is closed (after its screenshot). */
  const withHost = (options, run) => async () => {
    const h = await installsHost(options);
    try {
      const page = await run(h);
      page.once('close', () => h.host.stop());
      return page;
    } catch (e) {
      h.host.stop();
      throw e;
    }
  };

  const RELEASES = [
    { version: '6000.2.1f1', stream: 'SUPPORTED', date: '2025-08-20T10:00:00Z' },
    { version: '6000.0.67f1', stream: 'LTS', date: '2025-07-01T10:00:00Z', recommended: true, size: 3_900_000_000 },
    { version: '6000.3.0b2', stream: 'BETA', date: '2025-09-02T10:00:00Z', size: 700 * MIB },
    { version: '2022.3.22f1', stream: 'LTS', date: '2024-03-22T08:00:00Z', size: 3 * GIB + GIB / 2 },
    { version: '2019.4.31f1', stream: 'LTS', date: '2021-09-15T08:00:00Z' },
  ];
  const rowsOf = (page, selector) => page.locator(selector).evaluateAll((rows, attr) => rows.map((r) => r.getAttribute(attr)), selector.slice(1, -1));
  const releaseRows = (page) => rowsOf(page, '[data-release]');

  return [
    [
      'installs: the installed list shows the editors of the project database with their build support',
      withHost({ releases: RELEASES, editors: [{ version: '2022.3.22f1', modules: ['android'] }, { version: '2019.4.31f1' }] }, async (h) => {
        const page = await h.open('/installs');
        const withAndroid = page.locator('[data-editor="2022.3.22f1"]');
        const without = page.locator('[data-editor="2019.4.31f1"]');
        await withAndroid.getByLabel('Android Build Support').waitFor();
        assert.deepEqual(await rowsOf(page, '[data-editor]'), ['2022.3.22f1', '2019.4.31f1'], 'in the order of the editor list');
        await without.getByText('Unity 2019.4.31f1').waitFor();
        assert.equal(await without.getByLabel('Android Build Support').count(), 0);
        assert.equal(await page.getByLabel('iOS Build Support').count(), 0);
        // The release list tells the stream and VIRoze support; the row shows the editor's path.
        await withAndroid.getByText('LTS', { exact: true }).waitFor();
        await withAndroid.getByText('VIRoze', { exact: true }).waitFor();
        await withAndroid.getByText(h.editorPath('2022.3.22f1')).waitFor();
        await page.getByText('Unity Editors installed on this machine.').waitFor();
        assert.equal(await page.getByRole('tab', { name: 'Unity' }).getAttribute('aria-selected'), 'true');
        // This machine has no Unity Hub: opening it presents the failure.
        await without.getByRole('button', { name: 'Manage' }).click();
        await page.getByRole('menuitem', { name: 'Open in Unity Hub' }).click();
        await page.getByText("Unity Hub wasn't found. Set its path in Settings first.").waitFor();
        return page;
      }),
    ],
    [
      'installs: without editors the list shows its empty state, whose button opens the browser',
      withHost({ releases: RELEASES }, async (h) => {
        const page = await h.open('/installs');
        await page.getByText('No Unity editors installed', { exact: true }).waitFor();
        await page.getByText('No Unity Editors installed yet — click "Install Editor" to get started.').waitFor();
        await shot(page, 'empty');
        await page.getByRole('button', { name: 'Install Editor' }).last().click();
        await page.locator('[data-unity-browser]').waitFor();
        await page.getByRole('button', { name: 'Back to Installs' }).click();
        await page.getByText('No Unity editors installed', { exact: true }).waitFor();
        return page;
      }),
    ],
    [
      'installs: an address with a version opens the browser on all streams searching it, a channel the Blender tab; Linux gets its own texts',
      withHost({ releases: RELEASES }, async (h) => {
        const blender = await h.open('/installs?tab=unity&channel=daily');
        assert.equal(await blender.getAttribute('[data-page=installs]', 'data-tab'), 'blender');
        await blender.close();
        const page = await h.open('/installs?version=6000.2.1f1', '[data-unity-browser]');
        await page.locator('[data-release="6000.2.1f1"]').waitFor();
        assert.equal(await page.getByLabel('Stream').inputValue(), 'All');
        assert.equal(await page.getByLabel('Search versions').inputValue(), '6000.2.1f1');
        assert.deepEqual(await releaseRows(page), ['6000.2.1f1']);
        // Another tab inside the page leaves the address alone.
        await page.getByRole('tab', { name: 'Orvandel' }).click();
        await page.waitForSelector('[data-page=installs][data-tab=orvandel]');
        assert.match(page.url(), /version=6000\.2\.1f1/);
        await page.close();
        // On Linux the texts tell what happens there: archives checked and unpacked, nothing run elevated.
        const linux = await within(browser.context.newPage(), WAIT.timeout, 'no new page');
        linux.setDefaultTimeout(WAIT.timeout);
        await linux.route('http://velmoth.localhost/global-info.js', (route) =>
          route.fulfill({ contentType: 'application/javascript', body: 'globalThis.velmothGlobalInfo = { language: "en", osType: "Linux" };' }),
        );
        await linux.goto(`${h.host.url}/installs?version=2022.3.22f1`);
        await linux.getByText(/downloads Unity's own archives, checks each against its published checksum/).waitFor();
        await linux.locator('[data-release="2022.3.22f1"]').getByRole('button', { name: 'Download' }).click();
        await linux.getByRole('dialog').getByText('Nothing is run with administrator access').waitFor();
        assert.equal(await linux.getByText('This runs elevated, with administrator access').count(), 0);
        await linux.keyboard.press('Escape');
        await linux.getByRole('dialog').waitFor({ state: 'detached' });
        assert.equal(await linux.locator('button[data-form=titlebar]').count(), 0, 'Escape starts nothing');
        return linux;
      }),
    ],
    [
      'installs: the release browser filters by stream, major and search, refreshes, and shows its no-match and fetch-failed states',
      async () => {
        const h = await installsHost({ releases: RELEASES });
        const page = await h.open('/installs');
        await page.getByRole('button', { name: 'Install Editor' }).first().click();
        // The default stream filter: the VIRoze-supported releases, newest first as the service dates them.
        await page.locator('[data-release="6000.0.67f1"]').waitFor();
        assert.deepEqual(await releaseRows(page), ['6000.0.67f1', '2022.3.22f1', '2019.4.31f1']);
        const row = page.locator('[data-release="6000.0.67f1"]');
        await row.getByText('Recommended').waitFor();
        await row.getByText('3.6 GB').waitFor();
        await row.getByText('2025-07-01').waitFor();
        await page.locator('[data-release="2022.3.22f1"]').getByText('3.5 GB').waitFor();
        assert.deepEqual(await page.getByLabel('Major version').locator('option').allTextContents(), ['All versions', 'Unity 6', '2022', '2019']);
        await shot(page, 'browser');
        await page.getByLabel('Stream').selectOption('All');
        await page.getByLabel('Major version').selectOption('Unity 6');
        assert.deepEqual(await releaseRows(page), ['6000.3.0b2', '6000.2.1f1', '6000.0.67f1']);
        await page.getByLabel('Search versions').fill('  BETA ');
        assert.deepEqual(await releaseRows(page), ['6000.3.0b2']);
        await page.locator('[data-release="6000.3.0b2"]').getByText('700 MB').waitFor();
        await page.getByLabel('Search versions').fill('2017');
        await page.getByText('No builds match the current filters.').waitFor();
        await shot(page, 'no-matches');
        // A release the service lists later: the list answers from its store until Refresh.
        unity.setReleases([...RELEASES, { version: '6000.4.0a1', stream: 'ALPHA', date: '2025-10-01T10:00:00Z' }].map((r) => unity.release(r)));
        await page.getByLabel('Search versions').fill('');
        await page.getByLabel('Stream').selectOption('ALPHA');
        await page.getByText('No builds match the current filters.').waitFor();
        await page.getByRole('button', { name: 'Refresh' }).click();
        await page.locator('[data-release="6000.4.0a1"]').waitFor();
        assert.deepEqual(await releaseRows(page), ['6000.4.0a1']);
        await page.close();
        h.host.stop();
        // With the service down a fresh host has nothing to list.
        unity.setDown(true);
        try {
          const down = await startHost(hostPath, webRoot, { args: unity.hostArgs });
          try {
            const failed = await within(browser.context.newPage(), WAIT.timeout, 'no new page');
            failed.setDefaultTimeout(WAIT.timeout);
            await failed.goto(`${down.url}/installs?version=2022.3.22f1`);
            await failed.getByText("Couldn't fetch the Unity release list. Check your connection and try Refresh.").waitFor();
            failed.once('close', () => down.stop());
            return failed;
          } catch (e) {
            down.stop();
            throw e;
          }
        } finally {
          unity.setDown(false);
        }
      },
    ],
    [
      'installs: installing a release end to end, with progress, the downloads list and the new editor registered',
      withHost({ releases: RELEASES }, async (h) => {
        unity.holdDownloads();
        try {
          const page = await h.open('/installs?version=2022.3.22f1', '[data-unity-browser]');
          const row = page.locator('[data-release="2022.3.22f1"]');
          await row.getByRole('button', { name: 'Download' }).click();
          const dialog = page.getByRole('dialog');
          await dialog.getByText('Install Unity 2022.3.22f1?').waitFor();
          await dialog.getByText('download.unity3d.com').waitFor();
          await dialog.getByText('This runs elevated, with administrator access').waitFor();
          await page.addStyleTag({ content: HIDE_TOASTS });
          await shot(page, 'install-confirmation');
          await page.keyboard.press('Enter');
          await dialog.waitFor({ state: 'detached' });
          // The download holds half way: the row shows the progress line and its tint.
          await row
            .locator('[data-progress]')
            .getByText(/^Downloading \d+%$/)
            .waitFor();
          assert.match(await row.getAttribute('class'), /bg-primary\/8/);
          assert.ok(await row.getByRole('button', { name: 'Download' }).isDisabled(), 'busy while its job runs');
          // The job in the downloads list.
          await page.locator('button[data-form=titlebar]').click();
          await page.locator('[data-download="unity:2022.3.22f1"]').waitFor();
          await shot(page, 'install-progress');
          await page.keyboard.press('Escape');
          unity.releaseDownloads();
          await row.getByText('Installed', { exact: true }).waitFor();
          await page.getByText('Installed 2022.3.22f1.').waitFor({ state: 'attached' });
          await row.getByRole('button', { name: 'Uninstall' }).waitFor();
          assert.equal(await page.locator('button[data-form=titlebar]').count(), 0, 'the job is gone');
          await page.getByRole('button', { name: 'Back to Installs' }).click();
          await page.locator('[data-editor="2022.3.22f1"]').waitFor();
          assert.deepEqual(await h.registered(), [['2022.3.22f1', h.editorPath('2022.3.22f1')]]);
          assert.ok(existsSync(h.editorPath('2022.3.22f1')));
          return page;
        } finally {
          unity.releaseDownloads();
        }
      }),
    ],
    [
      'installs: the modules dialog shows sizes, installs a chosen module, and uninstalls an installed one from its menu',
      withHost(
        {
          releases: [
            {
              version: '2022.3.22f1',
              stream: 'LTS',
              modules: [
                {
                  id: 'android',
                  name: 'Android Build Support',
                  downloadSize: 600 * MIB,
                  installedSize: 2 * GIB,
                  subModules: [{ id: 'android-sdk-ndk-tools', name: 'Android SDK & NDK Tools', downloadSize: 500 * MIB, installedSize: GIB }],
                },
                { id: 'ios', name: 'iOS Build Support', downloadSize: 1.5 * GIB, installedSize: 4 * GIB },
              ],
            },
          ],
          editors: [{ version: '2022.3.22f1', modules: ['android'] }],
        },
        async (h) => {
          const page = await h.open('/installs');
          const row = page.locator('[data-editor="2022.3.22f1"]');
          await row.getByLabel('Android Build Support').waitFor();
          const openModules = async () => {
            await row.getByRole('button', { name: 'Manage' }).click();
            await page.getByRole('menuitem', { name: 'Manage modules' }).click();
            const dialog = page.getByRole('dialog');
            await dialog.getByText('Manage modules for Unity LTS (2022.3.22f1)').waitFor();
            await dialog.locator('[data-module=ios]').waitFor();
            return dialog;
          };
          let dialog = await openModules();
          const android = dialog.locator('[data-module=android]');
          await android.getByText('Installed').waitFor();
          assert.ok(await android.getByRole('checkbox').isChecked());
          assert.ok(await android.getByRole('checkbox').isDisabled());
          await android.getByText('2.0 GB').waitFor();
          const sub = dialog.locator('[data-module=android-sdk-ndk-tools]');
          await sub.getByText('↳ Android SDK & NDK Tools').waitFor();
          await sub.getByText('500 MB').waitFor();
          const ios = dialog.locator('[data-module=ios]');
          await ios.getByText('1.5 GB').waitFor();
          await ios.getByText('4.0 GB').waitFor();
          await dialog.getByText('Required: 0 bytes', { exact: false }).waitFor();
          await dialog.getByText(/· Available: /).waitFor();
          assert.ok(await dialog.getByRole('button', { name: 'Install' }).isDisabled());
          // Space chooses a module, Enter installs what is chosen.
          await ios.getByRole('checkbox').focus();
          await page.keyboard.press('Space');
          assert.ok(await ios.getByRole('checkbox').isChecked());
          await dialog.getByText(/^Required: 1\.5 GB/).waitFor();
          await dialog.getByRole('button', { name: 'Install (1.5 GB)' }).waitFor();
          await page.addStyleTag({ content: HIDE_TOASTS });
          await shot(page, 'modules-dialog');
          await page.keyboard.press('Enter');
          await dialog.waitFor({ state: 'detached' });
          await row.getByLabel('iOS Build Support').waitFor();
          assert.ok(existsSync(h.moduleFolder('2022.3.22f1', 'ios')));
          // An installed module's menu uninstalls it; Escape leaves its confirmation without doing anything.
          dialog = await openModules();
          await dialog.locator('[data-module=ios]').getByText('Installed').waitFor();
          await dialog.getByRole('button', { name: 'More actions for Android Build Support' }).click();
          await page.getByRole('menuitem', { name: 'Uninstall' }).click();
          const confirm = page.getByRole('dialog').filter({ hasText: 'Uninstall Android Build Support for Unity 2022.3.22f1?' });
          await confirm.getByText('This deletes it from disk. It can be reinstalled later.').waitFor();
          await page.keyboard.press('Escape');
          await confirm.waitFor({ state: 'detached' });
          assert.ok(existsSync(h.moduleFolder('2022.3.22f1', 'android')));
          await dialog.getByRole('button', { name: 'More actions for Android Build Support' }).click();
          await page.getByRole('menuitem', { name: 'Uninstall' }).click();
          await confirm.getByRole('button', { name: 'Uninstall' }).click();
          await until(() => !existsSync(h.moduleFolder('2022.3.22f1', 'android')), 'the Android module folder removed');
          await until(async () => !(await android.getByRole('checkbox').isDisabled()), 'the Android module choosable again');
          await page.getByText('Uninstalled Android Build Support for 2022.3.22f1.').waitFor({ state: 'attached' });
          await dialog.getByRole('button', { name: 'Close' }).first().click();
          await row.getByLabel('Android Build Support').waitFor({ state: 'detached' });
          return page;
        },
      ),
    ],
    [
      'installs: reinstalling an editor with Android support only reinstalls the module "android"',
      withHost(
        {
          releases: [
            {
              version: '2022.3.22f1',
              modules: [
                { id: 'android', name: 'Android Build Support' },
                { id: 'ios', name: 'iOS Build Support' },
              ],
            },
          ],
          editors: [{ version: '2022.3.22f1', modules: ['android'] }],
        },
        async (h) => {
          const page = await h.open('/installs');
          const sent = [];
          await page.route('**/__ipc/unity_install_direct', (route) => {
            sent.push(route.request().postDataJSON());
            return route.continue();
          });
          const row = page.locator('[data-editor="2022.3.22f1"]');
          await row.getByLabel('Android Build Support').waitFor();
          await row.getByRole('button', { name: 'Reinstall — repairs a corrupted or partial install' }).click();
          await page.getByRole('dialog').getByRole('button', { name: 'Continue' }).click();
          await page.getByText('Installed 2022.3.22f1 (android).').waitFor();
          assert.equal(sent.length, 1);
          assert.deepEqual(
            { ...sent[0], channel: undefined },
            { channel: undefined, version: '2022.3.22f1', modules: ['android'], unityPath: h.editorPath('2022.3.22f1') },
          );
          assert.ok(!existsSync(h.moduleFolder('2022.3.22f1', 'ios')), 'no iOS support added');
          return page;
        },
      ),
    ],
    [
      'installs: uninstalling an editor after its confirmation removes its folder and its row',
      withHost({ releases: RELEASES, editors: [{ version: '2022.3.22f1', modules: ['android'] }, { version: '2019.4.31f1' }] }, async (h) => {
        const page = await h.open('/installs');
        const row = page.locator('[data-editor="2022.3.22f1"]');
        await row.getByRole('button', { name: 'Manage' }).click();
        await page.getByRole('menuitem', { name: 'Uninstall' }).click();
        const confirm = page.getByRole('dialog');
        await confirm.getByText('Uninstall Unity 2022.3.22f1?').waitFor();
        await confirm.getByText('This deletes it from disk. This deletes the whole Editor install (every Build Support module included) from disk.').waitFor();
        await page.addStyleTag({ content: HIDE_TOASTS });
        await shot(page, 'uninstall-confirmation');
        await page.keyboard.press('Enter');
        await row.waitFor({ state: 'detached' });
        assert.ok(!existsSync(h.editorFolder('2022.3.22f1')), 'the install folder is gone');
        assert.deepEqual(await h.registered(), [['2019.4.31f1', h.editorPath('2019.4.31f1')]]);
        await page.locator('[data-editor="2019.4.31f1"]').waitFor();
        return page;
      }),
    ],
    [
      'installs: a failing install shows its error and keeps the job with its log until it is dismissed',
      withHost({ releases: [{ version: '2022.3.22f1', badDigest: true }] }, async (h) => {
        const page = await h.open('/installs?version=2022.3.22f1', '[data-unity-browser]');
        const row = page.locator('[data-release="2022.3.22f1"]');
        await row.getByRole('button', { name: 'Download' }).click();
        await page.getByRole('dialog').getByRole('button', { name: 'Continue' }).click();
        await page
          .getByText(/The download did not match its checksum/)
          .first()
          .waitFor();
        // The job stays, failed: the downloads list still holds it, and the row is usable again.
        const indicator = page.locator('button[data-form=titlebar]');
        await indicator.click();
        await page.locator('[data-download="unity:2022.3.22f1"]').click();
        const log = page.getByRole('dialog');
        await log
          .getByLabel('Log')
          .getByText(/Verifying checksum…/)
          .waitFor();
        assert.equal(await log.getByRole('button', { name: 'Cancel' }).count(), 0, 'a failed job has nothing to cancel');
        await shot(page, 'failed-job-log');
        // The crash report holds the job's lines and the error.
        const reports = join(h.host.dataFolder, 'CrashReports', 'Unity-Installs');
        await until(() => existsSync(reports) && readdirSync(reports).length === 1, 'the crash report');
        const report = readFileSync(join(reports, readdirSync(reports)[0]), 'utf8');
        assert.match(report, /Title: 2022\.3\.22f1\n/);
        // The error is a command error record, written as JSON.
        assert.match(
          report,
          /Verifying checksum…\n\{\n {2}"type": "Unrecoverable",\n {2}"message": "Downloaded installer failed its integrity check \(sha256 mismatch\)/,
        );
        await log.getByRole('button', { name: 'Dismiss' }).click();
        await indicator.waitFor({ state: 'detached' });
        assert.ok(!(await row.getByRole('button', { name: 'Download' }).isDisabled()));
        assert.deepEqual(await h.registered(), []);
        assert.ok(!existsSync(h.editorFolder('2022.3.22f1')));
        return page;
      }),
    ],
  ];
}
