// Browser tests of the Installs page's Unity tab, against a test host of its
// own per test (fresh data and system folders) that asks the fake release
// service and downloads from the TLS download host of unityServices.mjs. The
// installed editors are real records of the project database, registered
// through the editor picker with small programs that answer the version run.
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, HIDE_TOASTS, newTestPage, shot as screenshot, test, toastShown } from './fixtures.mjs';
import { MODULE_FOLDERS } from './unityServices.mjs';

const MIB = 1024 * 1024;
const GIB = 1024 * MIB;

const shot = (page, name) => screenshot(page, `installs-${name}`);

/** A host on the fake services listing `releases`, with `editors` ({version, modules}) installed and registered. */
async function installsHost({ context, hosts, unity }, { releases = [], editors = [] } = {}) {
  unity.setDown(false);
  unity.setReleases(releases.map((r) => unity.release(r)));
  const host = await hosts.start({ args: unity.hostArgs });
  const { call } = host;
  const editorFolder = (version) => join(host.system.PROGRAMFILES, 'Unity', 'Hub', 'Editor', version);
  const editorPath = (version) => join(editorFolder(version), 'Editor', 'Unity');
  const moduleFolder = (version, id) => join(editorFolder(version), 'Editor', 'Data', 'PlaybackEngines', MODULE_FOLDERS[id]);
  for (const { version, modules = [] } of editors) {
    mkdirSync(join(editorFolder(version), 'Editor', 'Data'), { recursive: true });
    writeFileSync(editorPath(version), `#!/bin/sh\necho "${version}"\n`);
    chmodSync(editorPath(version), 0o755);
    for (const id of modules) mkdirSync(moduleFolder(version, id), { recursive: true });
    const queued = await host.fetch('/__test/dialog', { method: 'POST', body: JSON.stringify([editorPath(version)]) });
    expect(queued.status).toBe(204);
    expect(await call('environment_pick_unity')).toBe('Successful');
  }
  const open = async (path, ready = '[data-page=installs]') => {
    const page = await newTestPage(context);
    await page.goto(host.url + path);
    await page.waitForSelector(ready, { state: 'attached' });
    return page;
  };
  const registered = async () => (await call('environment_unity_versions')).unity_paths.map(([path, version]) => [version, path]);
  return { host, call, open, editorFolder, editorPath, moduleFolder, registered };
}

/** A test on a host of its own (see installsHost). */
const withHost = (name, options, run) =>
  test(name, async ({ context, hosts, unity }) => {
    await run(await installsHost({ context, hosts, unity }, options), { context, hosts, unity });
  });

const RELEASES = [
  { version: '6000.2.1f1', stream: 'SUPPORTED', date: '2025-08-20T10:00:00Z' },
  { version: '6000.0.67f1', stream: 'LTS', date: '2025-07-01T10:00:00Z', recommended: true, size: 3_900_000_000 },
  { version: '6000.3.0b2', stream: 'BETA', date: '2025-09-02T10:00:00Z', size: 700 * MIB },
  { version: '2022.3.22f1', stream: 'LTS', date: '2024-03-22T08:00:00Z', size: 3 * GIB + GIB / 2 },
  { version: '2019.4.31f1', stream: 'LTS', date: '2021-09-15T08:00:00Z' },
];
const rowsOf = (page, selector) => page.locator(selector).evaluateAll((rows, attr) => rows.map((r) => r.getAttribute(attr)), selector.slice(1, -1));
/** The rows of the release browser, in their order, once they are `versions`. */
const expectReleaseRows = (page, versions, message) => expect.poll(() => rowsOf(page, '[data-release]'), { message }).toEqual(versions);

withHost(
  'installs: the installed list shows the editors of the project database with their build support',
  { releases: RELEASES, editors: [{ version: '2022.3.22f1', modules: ['android'] }, { version: '2019.4.31f1' }] },
  async (h) => {
    const page = await h.open('/installs');
    const withAndroid = page.locator('[data-editor="2022.3.22f1"]');
    const without = page.locator('[data-editor="2019.4.31f1"]');
    await withAndroid.getByLabel('Android Build Support').waitFor();
    await expect.poll(() => rowsOf(page, '[data-editor]'), { message: 'in the order of the editor list' }).toEqual(['2022.3.22f1', '2019.4.31f1']);
    await without.getByText('Unity 2019.4.31f1').waitFor();
    await expect(without.getByLabel('Android Build Support')).toHaveCount(0);
    await expect(page.getByLabel('iOS Build Support')).toHaveCount(0);
    // The release list tells the stream and VIRoze support; the row shows the editor's path.
    await withAndroid.getByText('LTS', { exact: true }).waitFor();
    await withAndroid.getByText('VIRoze', { exact: true }).waitFor();
    await withAndroid.getByText(h.editorPath('2022.3.22f1')).waitFor();
    await page.getByText('Unity Editors installed on this machine.').waitFor();
    await expect(page.getByRole('tab', { name: 'Unity' })).toHaveAttribute('aria-selected', 'true');
    // This machine has no Unity Hub: opening it presents the failure.
    await without.getByRole('button', { name: 'Manage' }).click();
    await page.getByRole('menuitem', { name: 'Open in Unity Hub' }).click();
    await page.getByText("Unity Hub wasn't found. Set its path in Settings first.").waitFor();
  },
);

withHost('installs: without editors the list shows its empty state, whose button opens the browser', { releases: RELEASES }, async (h) => {
  const page = await h.open('/installs');
  await page.getByText('No Unity editors installed', { exact: true }).waitFor();
  await page.getByText('No Unity Editors installed yet — click "Install Editor" to get started.').waitFor();
  await shot(page, 'empty');
  await page.getByRole('button', { name: 'Install Editor' }).last().click();
  await page.locator('[data-unity-browser]').waitFor();
  await page.getByRole('button', { name: 'Back to Installs' }).click();
  await page.getByText('No Unity editors installed', { exact: true }).waitFor();
});

withHost(
  'installs: an address with a version opens the browser on all streams searching it, a channel the Blender tab; Linux gets its own texts',
  { releases: RELEASES },
  async (h, { context }) => {
    const blender = await h.open('/installs?tab=unity&channel=daily');
    await expect(blender.locator('[data-page=installs]')).toHaveAttribute('data-tab', 'blender');
    await blender.close();
    const page = await h.open('/installs?version=6000.2.1f1', '[data-unity-browser]');
    await page.locator('[data-release="6000.2.1f1"]').waitFor();
    await expect(page.getByLabel('Stream')).toHaveValue('All');
    await expect(page.getByLabel('Search versions')).toHaveValue('6000.2.1f1');
    await expectReleaseRows(page, ['6000.2.1f1']);
    // Another tab inside the page leaves the address alone.
    await page.getByRole('tab', { name: 'Orvandel' }).click();
    await page.waitForSelector('[data-page=installs][data-tab=orvandel]');
    // The Orvandel tab shows its own panel, with no debugging text.
    await expect(page.locator('[data-tab-panel=orvandel]')).toBeVisible();
    await expect(page.getByText(/Tab: /)).toHaveCount(0);
    await expect(page).toHaveURL(/version=6000\.2\.1f1/);
    await page.close();
    // On Linux the texts tell what happens there: archives checked and unpacked, nothing run elevated.
    const linux = await newTestPage(context, { linux: true });
    await linux.goto(`${h.host.url}/installs?version=2022.3.22f1`);
    await linux.getByText(/downloads Unity's own archives, checks each against its published checksum/).waitFor();
    await linux.locator('[data-release="2022.3.22f1"]').getByRole('button', { name: 'Download' }).click();
    await linux.getByRole('dialog').getByText('Nothing is run with administrator access').waitFor();
    await expect(linux.getByText('This runs elevated, with administrator access')).toHaveCount(0);
    // Only the Linux paragraphs: nothing of the installers the other systems run.
    await expect(linux.getByRole('dialog').getByText(/and then they are run directly/)).toHaveCount(0);
    await linux.getByRole('dialog').getByText("Unity's official archives are downloaded directly", { exact: false }).waitFor();
    await linux.keyboard.press('Escape');
    await linux.getByRole('dialog').waitFor({ state: 'detached' });
    await expect(linux.locator('button[data-form=titlebar]'), 'Escape starts nothing').toHaveCount(0);
  },
);

test('installs: the release browser filters by stream, major and search, refreshes, and shows its no-match and fetch-failed states', async ({
  context,
  hosts,
  unity,
}) => {
  const h = await installsHost({ context, hosts, unity }, { releases: RELEASES });
  const page = await h.open('/installs');
  await page.getByRole('button', { name: 'Install Editor' }).first().click();
  // The default stream filter: the VIRoze-supported releases, newest first as the service dates them.
  await page.locator('[data-release="6000.0.67f1"]').waitFor();
  await expectReleaseRows(page, ['6000.0.67f1', '2022.3.22f1', '2019.4.31f1']);
  const row = page.locator('[data-release="6000.0.67f1"]');
  await row.getByText('Recommended').waitFor();
  await row.getByText('3.6 GB').waitFor();
  await row.getByText('2025-07-01').waitFor();
  await page.locator('[data-release="2022.3.22f1"]').getByText('3.5 GB').waitFor();
  await expect(page.getByLabel('Major version').locator('option')).toHaveText(['All versions', 'Unity 6', '2022', '2019']);
  await shot(page, 'browser');
  await page.getByLabel('Stream').selectOption('All');
  await page.getByLabel('Major version').selectOption('Unity 6');
  await expectReleaseRows(page, ['6000.3.0b2', '6000.2.1f1', '6000.0.67f1']);
  await page.getByLabel('Search versions').fill('  BETA ');
  await expectReleaseRows(page, ['6000.3.0b2']);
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
  await expectReleaseRows(page, ['6000.4.0a1']);
  await page.close();
  h.host.stop();
  // With the service down a fresh host has nothing to list.
  unity.setDown(true);
  try {
    const down = await hosts.start({ args: unity.hostArgs });
    const failed = await newTestPage(context);
    await failed.goto(`${down.url}/installs?version=2022.3.22f1`);
    await failed.getByText("Couldn't fetch the Unity release list. Check your connection and try Refresh.").waitFor();
  } finally {
    unity.setDown(false);
  }
});

withHost(
  'installs: installing a release end to end, with progress, the downloads list and the new editor registered',
  { releases: RELEASES },
  async (h, { unity }) => {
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
      await expect(row).toHaveClass(/bg-primary\/8/);
      await expect(row.getByRole('button', { name: 'Download' }), 'busy while its job runs').toBeDisabled();
      // The job in the downloads list.
      await page.locator('button[data-form=titlebar]').click();
      await page.locator('[data-download="unity:2022.3.22f1"]').waitFor();
      await shot(page, 'install-progress');
      await page.keyboard.press('Escape');
      unity.releaseDownloads();
      await row.getByText('Installed', { exact: true }).waitFor();
      await toastShown(page, 'Installed 2022.3.22f1.');
      await row.getByRole('button', { name: 'Uninstall' }).waitFor();
      await expect(page.locator('button[data-form=titlebar]'), 'the job is gone').toHaveCount(0);
      await page.getByRole('button', { name: 'Back to Installs' }).click();
      await page.locator('[data-editor="2022.3.22f1"]').waitFor();
      await expect.poll(h.registered, { message: 'the new editor registered' }).toEqual([['2022.3.22f1', h.editorPath('2022.3.22f1')]]);
      expect(existsSync(h.editorPath('2022.3.22f1'))).toBe(true);
    } finally {
      unity.releaseDownloads();
    }
  },
);

withHost(
  'installs: the modules dialog shows sizes, installs a chosen module, and uninstalls an installed one from its menu',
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
    await expect(android.getByRole('checkbox')).toBeChecked();
    await expect(android.getByRole('checkbox')).toBeDisabled();
    await android.getByText('2.0 GB').waitFor();
    const sub = dialog.locator('[data-module=android-sdk-ndk-tools]');
    await sub.getByText('↳ Android SDK & NDK Tools').waitFor();
    await sub.getByText('500 MB').waitFor();
    const ios = dialog.locator('[data-module=ios]');
    await ios.getByText('1.5 GB').waitFor();
    await ios.getByText('4.0 GB').waitFor();
    await dialog.getByText('Required: 0 bytes', { exact: false }).waitFor();
    await dialog.getByText(/· Available: /).waitFor();
    await expect(dialog.getByRole('button', { name: 'Install' })).toBeDisabled();
    // Space chooses a module, Enter installs what is chosen.
    await ios.getByRole('checkbox').focus();
    await page.keyboard.press('Space');
    await expect(ios.getByRole('checkbox')).toBeChecked();
    await dialog.getByText(/^Required: 1\.5 GB/).waitFor();
    await dialog.getByRole('button', { name: 'Install (1.5 GB)' }).waitFor();
    await page.addStyleTag({ content: HIDE_TOASTS });
    await shot(page, 'modules-dialog');
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await row.getByLabel('iOS Build Support').waitFor();
    expect(existsSync(h.moduleFolder('2022.3.22f1', 'ios'))).toBe(true);
    // An installed module's menu uninstalls it; Escape leaves its confirmation without doing anything.
    dialog = await openModules();
    await dialog.locator('[data-module=ios]').getByText('Installed').waitFor();
    await dialog.getByRole('button', { name: 'More actions for Android Build Support' }).click();
    await page.getByRole('menuitem', { name: 'Uninstall' }).click();
    const confirm = page.getByRole('dialog').filter({ hasText: 'Uninstall Android Build Support for Unity 2022.3.22f1?' });
    await confirm.getByText('This deletes it from disk. It can be reinstalled later.').waitFor();
    await page.keyboard.press('Escape');
    await confirm.waitFor({ state: 'detached' });
    expect(existsSync(h.moduleFolder('2022.3.22f1', 'android'))).toBe(true);
    await dialog.getByRole('button', { name: 'More actions for Android Build Support' }).click();
    await page.getByRole('menuitem', { name: 'Uninstall' }).click();
    await confirm.getByRole('button', { name: 'Uninstall' }).click();
    await expect.poll(() => existsSync(h.moduleFolder('2022.3.22f1', 'android')), { message: 'the Android module folder removed' }).toBe(false);
    await expect(android.getByRole('checkbox'), 'the Android module choosable again').toBeEnabled();
    await toastShown(page, 'Uninstalled Android Build Support for 2022.3.22f1.');
    await dialog.getByRole('button', { name: 'Close' }).first().click();
    await row.getByLabel('Android Build Support').waitFor({ state: 'detached' });
  },
);

withHost(
  'installs: reinstalling an editor with Android support only reinstalls the module "android"',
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
    expect(sent).toHaveLength(1);
    expect({ ...sent[0], channel: undefined }).toEqual({
      channel: undefined,
      version: '2022.3.22f1',
      modules: ['android'],
      unityPath: h.editorPath('2022.3.22f1'),
    });
    expect(existsSync(h.moduleFolder('2022.3.22f1', 'ios')), 'no iOS support added').toBe(false);
  },
);

withHost(
  'installs: uninstalling an editor after its confirmation removes its folder and its row',
  { releases: RELEASES, editors: [{ version: '2022.3.22f1', modules: ['android'] }, { version: '2019.4.31f1' }] },
  async (h) => {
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
    expect(existsSync(h.editorFolder('2022.3.22f1')), 'the install folder is gone').toBe(false);
    await expect.poll(h.registered, { message: 'the other editor still registered' }).toEqual([['2019.4.31f1', h.editorPath('2019.4.31f1')]]);
    await page.locator('[data-editor="2019.4.31f1"]').waitFor();
  },
);

withHost(
  'installs: a failing install shows its error and keeps the job with its log until it is dismissed',
  { releases: [{ version: '2022.3.22f1', badDigest: true }] },
  async (h) => {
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
    await expect(log.getByRole('button', { name: 'Cancel' }), 'a failed job has nothing to cancel').toHaveCount(0);
    await shot(page, 'failed-job-log');
    // The crash report holds the job's lines and the error.
    const reports = join(h.host.dataFolder, 'CrashReports', 'Unity-Installs');
    await expect.poll(() => (existsSync(reports) ? readdirSync(reports).length : 0), { message: 'the crash report' }).toBe(1);
    const report = readFileSync(join(reports, readdirSync(reports)[0]), 'utf8');
    expect(report).toMatch(/Title: 2022\.3\.22f1\n/);
    // The error is a command error record, written as JSON.
    expect(report).toMatch(
      /Verifying checksum…\n\{\n {2}"type": "Unrecoverable",\n {2}"message": "Downloaded installer failed its integrity check \(sha256 mismatch\)/,
    );
    await log.getByRole('button', { name: 'Dismiss' }).click();
    await indicator.waitFor({ state: 'detached' });
    await expect(row.getByRole('button', { name: 'Download' })).toBeEnabled();
    await expect.poll(h.registered, { message: 'no editor registered' }).toEqual([]);
    expect(existsSync(h.editorFolder('2022.3.22f1'))).toBe(false);
  },
);
