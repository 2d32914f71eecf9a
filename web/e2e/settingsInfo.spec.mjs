// Browser tests of the Info settings page against the test host's real commands: the update
// check against the fake update host (updateHost.mjs), the beta channel stored and a failed store,
// the zur: switch and the register button writing the desktop entry and the default into the
// private XDG folders, the controls a copy without update checks or deep links leaves out, the
// licences link, the intro started again, the system details from the test's own start-up
// information, the diagnostics copied to the clipboard with the home folder hidden, and the
// connection check against fakes (connectivityServices.mjs) with a retry per failed host.
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { expect, HIDE_TOASTS, newTestPage, shot, test } from './fixtures.mjs';
import { startConnectivityServices } from './connectivityServices.mjs';
import { manifest, startUpdateHost } from './updateHost.mjs';

const ZUR_ENTRY = 'com.orvandel.companion-zur.desktop';
const ZUR_DEFAULT = `x-scheme-handler/zur=${ZUR_ENTRY}`;

let updates;
let services;
test.beforeAll(async () => {
  updates = await startUpdateHost();
  services = await startConnectivityServices();
});
test.afterAll(async () => {
  await updates.close();
  await services.close();
});

/** The start-up information of the program at 1.2.3 on Linux, with update checks and deep links unless told otherwise. */
const startupInfo = (more = {}) => ({
  language: 'en',
  osType: 'Linux',
  version: '1.2.3',
  checkForUpdates: true,
  shouldInstallDeepLink: true,
  ...more,
});

/** A new page of `context` on the host's Info page with the start-up information `info`, once the page is shown. */
async function openInfo(context, host, info = startupInfo(), { before } = {}) {
  const page = await newTestPage(context);
  await page.route('http://velmoth.localhost/global-info.js', (route) =>
    route.fulfill({ contentType: 'application/javascript', body: `globalThis.velmothGlobalInfo = ${JSON.stringify(info)};` }),
  );
  if (before) await before(page);
  await page.goto(`${host.url}/settings/info`);
  await page.locator('[data-page=settingsInfo] [data-section-header=network]').waitFor();
  return page;
}

const guiConfig = (host) => {
  try {
    return JSON.parse(readFileSync(join(host.dataFolder, 'velmoth', 'gui-config.json'), 'utf8'));
  } catch {
    return {};
  }
};
const detail = (page, label) => page.locator(`[data-detail="${label}"] dd`);
/** Scrolls the page column so that section `id` starts at its top, for a screenshot of it. */
const showSection = (page, id) => page.locator(`[data-section-header=${id}]`).evaluate((el) => el.scrollIntoView({ block: 'start' }));

test('about: the update check against the fake update host, the beta channel stored, and a store that fails', async ({ context, hosts }) => {
  const host = await hosts.start({ args: updates.hostArgs });
  const page = await openInfo(context, host);
  const check = page.getByRole('button', { name: 'Check for Updates' });
  await test.step('a newer release opens the update dialog', async () => {
    updates.answer(manifest('1.3.0', 'Faster project lists.'));
    await check.click();
    const dialog = page.getByRole('dialog', { name: 'Orvandel Updates' });
    await expect(dialog.getByText('Faster project lists.')).toBeVisible();
    await expect(dialog.locator('dd')).toHaveText(['1.2.3', '1.3.0']);
    await shot(page, 'settings-info-update-dialog', { style: HIDE_TOASTS });
    await dialog.getByRole('button', { name: 'Dismiss' }).click();
    await expect(dialog).toHaveCount(0);
  });
  await test.step('204 from the update host: "No updates available."', async () => {
    updates.answer(undefined, 204);
    await check.click();
    await expect(page.locator('.Toastify__toast').filter({ hasText: 'No updates available.' })).toBeVisible();
    await shot(page, 'settings-info-no-updates');
  });
  const beta = page.getByRole('switch', { name: 'Receive Beta Updates' });
  await test.step('Space on the beta switch stores "beta", and the details follow', async () => {
    await expect(beta).toHaveAttribute('aria-checked', 'false');
    await expect(detail(page, 'Update channel')).toHaveText('Stable');
    await beta.focus();
    await page.keyboard.press('Space');
    await expect.poll(() => guiConfig(host).releaseChannel, { message: 'the stored channel' }).toBe('beta');
    await expect(beta).toHaveAttribute('aria-checked', 'true');
    await expect(detail(page, 'Update channel')).toHaveText('Beta');
  });
  await test.step('with a folder where the configuration is written, the switch keeps the stored value and the error shows', async () => {
    const config = join(host.dataFolder, 'velmoth', 'gui-config.json');
    rmSync(config);
    mkdirSync(config);
    await expect(beta).toBeEnabled();
    await beta.focus();
    await page.keyboard.press('Space');
    await expect(page.locator('.Toastify__toast--error').first()).toBeVisible();
    await expect(beta).toHaveAttribute('aria-checked', 'true');
    await expect(beta).toBeEnabled();
    await expect(detail(page, 'Update channel')).toHaveText('Beta');
    await shot(page, 'settings-info-beta-store-failed');
  });
});

test('zur: links: the switch and "Register URL Scheme Handler Now" write the desktop entry and the default; copies without them show neither', async ({
  context,
  hosts,
}) => {
  const host = await hosts.start();
  const entry = join(host.system.XDG_DATA_HOME, 'applications', ZUR_ENTRY);
  const mimeapps = join(host.system.XDG_CONFIG_HOME, 'mimeapps.list');
  const readList = () => (existsSync(mimeapps) ? readFileSync(mimeapps, 'utf8') : '');
  const page = await openInfo(context, host);
  const zur = page.getByRole('switch', { name: 'Use Orvandel for zur: URL Scheme' });
  const register = page.getByRole('button', { name: 'Register URL Scheme Handler Now' });
  await test.step('off: nothing written and the button disabled', async () => {
    await expect(zur).toHaveAttribute('aria-checked', 'false');
    await expect(register).toBeDisabled();
    expect(existsSync(entry)).toBe(false);
  });
  await test.step('Space on the switch stores the choice and writes both', async () => {
    await zur.focus();
    await page.keyboard.press('Space');
    await expect(zur).toHaveAttribute('aria-checked', 'true');
    await expect.poll(() => guiConfig(host).usePellixForZurProtocol, { message: 'the zur: choice stored' }).toBe(true);
    await expect.poll(() => existsSync(entry), { message: 'the desktop entry' }).toBe(true);
    await expect.poll(readList, { message: 'the default' }).toContain(ZUR_DEFAULT);
    await expect(register).toBeEnabled();
  });
  await test.step('"Register URL Scheme Handler Now" writes them again', async () => {
    rmSync(entry);
    rmSync(mimeapps);
    await register.click();
    await expect(page.locator('.Toastify__toast').filter({ hasText: 'Orvandel was registered as the zur: URL scheme handler.' })).toBeVisible();
    await expect.poll(() => existsSync(entry), { message: 'the desktop entry again' }).toBe(true);
    await expect.poll(() => readFileSync(entry, 'utf8'), { message: 'the entry handles zur:' }).toMatch(/x-scheme-handler\/zur/);
    await expect.poll(readList, { message: 'the default again' }).toContain(ZUR_DEFAULT);
    await shot(page, 'settings-info-zur-registered');
  });
  await test.step('off again removes both and disables the button', async () => {
    await zur.click();
    await expect(zur).toHaveAttribute('aria-checked', 'false');
    await expect.poll(() => existsSync(entry), { message: 'the desktop entry removed' }).toBe(false);
    await expect.poll(readList, { message: 'the default removed' }).not.toContain(ZUR_DEFAULT);
    await expect(register).toBeDisabled();
  });
  await test.step('without deep links and update checks: no switch, no register or update button; the licences line stays', async () => {
    const quiet = await openInfo(context, host, startupInfo({ checkForUpdates: false, shouldInstallDeepLink: false }));
    await expect(quiet.getByRole('switch')).toHaveCount(0);
    await expect(quiet.getByRole('button', { name: 'Register URL Scheme Handler Now' })).toHaveCount(0);
    await expect(quiet.getByRole('button', { name: 'Check for Updates' })).toHaveCount(0);
    await expect(quiet.locator('[data-licenses-line]')).toHaveText('Click here to view licenses of the projects used in Orvandel.');
    await shot(quiet, 'settings-info-without-updates-and-links');
    const deepLinksOnly = await openInfo(context, host, startupInfo({ checkForUpdates: false }));
    await expect(deepLinksOnly.getByRole('switch')).toHaveCount(1);
    await expect(deepLinksOnly.getByRole('switch', { name: 'Use Orvandel for zur: URL Scheme' })).toBeVisible();
    await expect(deepLinksOnly.getByRole('button', { name: 'Check for Updates' })).toHaveCount(0);
  });
});

test('the links: the licences page, the Installs page, and the intro started again', async ({ context, hosts }) => {
  const host = await hosts.start({ config: { setupProcessProgress: 127 } });
  const page = await openInfo(context, host);
  await test.step('"here" opens the licences page', async () => {
    await page.locator('[data-licenses-line]').getByRole('link', { name: 'here' }).click();
    await expect(page.locator('[data-page=settingsLicenses]')).toBeVisible();
    await expect(page).toHaveURL(`${host.url}/settings/licenses`);
  });
  await test.step('"Installs, Orvandel" opens the Orvandel tab', async () => {
    await page.goBack();
    await page.getByRole('link', { name: 'Installs, Orvandel' }).click();
    await expect(page.locator('[data-tab-panel=orvandel]')).toBeVisible();
    await expect(page).toHaveURL(`${host.url}/installs?tab=orvandel`);
  });
  await test.step('"Start the intro again" stores 0 and opens the first setup page', async () => {
    await page.goBack();
    await expect(page.locator('[data-page=settingsInfo]')).toBeVisible();
    await showSection(page, 'about');
    await shot(page, 'settings-info-page', { style: HIDE_TOASTS });
    await page.getByRole('button', { name: 'Start the intro again' }).click();
    await expect(page).toHaveURL(`${host.url}/setup/appearance`);
    await expect.poll(() => guiConfig(host).setupProcessProgress, { message: 'the setup progress' }).toBe(0);
  });
});

test('the system details from the start-up information and the install info, and the diagnostics copied', async ({ context, hosts }) => {
  const host = await hosts.start();
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: host.url });
  const info = startupInfo({
    commitHash: '0123456789abcdef0123456789abcdef01234567',
    osInfo: 'Debian GNU/Linux 12 (bookworm) 6.1.0-test',
    arch: 'x86_64',
    webviewVersion: 'WebKitGTK 2.50.4',
    vpmHomeFolder: host.dataFolder,
  });
  // The install info is held until the grid has been seen waiting for it.
  let release;
  const held = new Promise((resolve) => (release = resolve));
  const page = await openInfo(context, host, info, {
    before: (p) =>
      p.route('**/__ipc/util_orvandel_install_info', async (route) => {
        await held;
        await route.continue();
      }),
  });
  const labels = page.locator('[data-system-details] dt');
  await test.step('"..." until the install info answers', async () => {
    await expect(labels).toHaveText([
      'Orvandel version',
      'Build',
      'Update channel',
      'Installation',
      'Program folder',
      'Data folder',
      'OS',
      'Architecture',
      'Webview Version',
    ]);
    await expect(detail(page, 'Installation')).toHaveText('...');
    await expect(detail(page, 'Program folder')).toHaveText('...');
    release();
  });
  await test.step('the values: the start-up information, and the test host as a portable copy', async () => {
    await expect(page.locator('[data-system-details] dd')).toHaveText([
      '1.2.3',
      '0123456789ab',
      'Stable',
      'Portable or moved copy (updates by hand)',
      /\/orvandel-testhost$/,
      host.dataFolder,
      'Debian GNU/Linux 12 (bookworm) 6.1.0-test',
      'x86_64',
      'WebKitGTK 2.50.4',
    ]);
    await expect(page.locator('[data-credit]')).toContainText('Pellix');
    await showSection(page, 'system');
    await shot(page, 'settings-info-system');
  });
  await test.step('a build without commit and version', async () => {
    const bare = await openInfo(context, host, startupInfo({ version: null, commitHash: null }));
    await expect(detail(bare, 'Orvandel version')).toHaveText('unknown');
    await expect(detail(bare, 'Build')).toHaveText('local build');
    await bare.close();
  });
  await test.step('"Copy diagnostics": the report on the clipboard with the home folder as "~", and the toast', async () => {
    const home = host.system.HOME;
    await host.call('util_log_toast', { level: 'info', message: `opened ${home}/Projects/Avatar` });
    await expect
      .poll(async () => (await host.call('util_get_log_entries')).some((e) => e.message.endsWith('/Projects/Avatar')), { message: 'the line in the log' })
      .toBe(true);
    await page.getByRole('button', { name: 'Copy diagnostics' }).click();
    await expect(page.locator('.Toastify__toast').filter({ hasText: 'Diagnostics copied. Paste them into your bug report.' })).toBeVisible();
    const clipboard = () => page.evaluate(() => navigator.clipboard.readText());
    await expect.poll(clipboard, { message: 'the report' }).toMatch(/^Orvandel diagnostics\nVersion: 1\.2\.3\nOS: /);
    await expect.poll(clipboard, { message: 'the home folder hidden' }).toContain('] opened ~/Projects/Avatar\n');
    await expect.poll(clipboard, { message: 'no home folder' }).not.toContain(home);
    await showSection(page, 'troubleshooting');
    await shot(page, 'settings-info-diagnostics-copied');
  });
});

test('connection diagnostics: three hosts failing, a retry of one come back, then nothing reachable', async ({ context, hosts }) => {
  services.answerAll(null);
  services.answer('VPMM', 404);
  services.answer('Blender Daily Builds', 500);
  services.answer('GitHub API (Bforartists/UPBGE builds)', 503);
  const host = await hosts.start({ args: services.hostArgs });
  const page = await openInfo(context, host);
  // Tall enough for the whole card with its eleven rows.
  await page.setViewportSize({ width: 1200, height: 1300 });
  const testButton = page.getByRole('button', { name: 'Test Connection' });
  const summary = page.locator('[data-connectivity-summary]');
  const row = (name) => page.locator(`[data-connectivity-row="${name}"]`);
  const groups = page.locator('[data-connectivity-group]');
  await test.step('"Checking…" while the check runs', async () => {
    await expect(summary).toHaveCount(0);
    services.delay(600);
    await testButton.click();
    await expect(page.getByRole('button', { name: 'Checking…' })).toBeDisabled();
    await expect(page.getByRole('button', { name: 'Test Connection' })).toBeEnabled();
    services.delay(0);
  });
  await test.step('the red banner, the groups in order with their counts, the rows', async () => {
    await expect(summary).toHaveText('3 of 11 connections unreachable');
    await expect(summary).toHaveAttribute('data-connectivity-summary', 'failed');
    await expect(groups.locator('h4')).toHaveText(['Repos', 'Orvandel', 'VPM Catalog', 'VPMM', 'Unity', 'Blender', 'GitHub']);
    await expect(groups.locator('[data-connectivity-count]')).toHaveText(['1/1', '1/1', '1/1', '0/1', '2/2', '2/3', '1/2']);
    await expect(page.locator('[data-connectivity-row]')).toHaveCount(11);
    await expect(row('Repos').locator('[data-connectivity-detail]')).toHaveText(/^\d+ms$/);
    const updatesUrl = services.url('Orvandel updates').replace(/[.?]/g, '\\$&');
    await expect(row('Orvandel updates').locator('[data-connectivity-detail]')).toHaveText(new RegExp(`^\\d+ms - ${updatesUrl}$`));
    await expect(row('Unity Hub / Editor Downloads').locator('[data-connectivity-detail]')).toHaveText(
      new RegExp(`^\\d+ms - ${services.url('Unity Hub / Editor Downloads').replace(/[.?]/g, '\\$&')}$`),
    );
    await expect(row('VPMM').locator('[data-connectivity-detail]')).toHaveText('Server responded with 404 Not Found');
    await expect(row('Blender Daily Builds').locator('[data-connectivity-detail]')).toHaveText('Server responded with 500 Internal Server Error');
    await expect(row('GitHub API (Bforartists/UPBGE builds)').locator('[data-connectivity-detail]')).toHaveText(
      'Server responded with 503 Service Unavailable',
    );
    await expect(page.getByRole('button', { name: /^Retry / })).toHaveCount(3);
    await expect(row('Orvandel updates').getByRole('button')).toHaveCount(0);
    await showSection(page, 'network');
    await shot(page, 'settings-info-connectivity-failed', { style: HIDE_TOASTS });
  });
  await test.step('Tab goes from one retry button to the next in row order', async () => {
    await page.getByRole('button', { name: 'Retry VPMM' }).focus();
    await page.keyboard.press('Tab');
    await expect(page.getByRole('button', { name: 'Retry Blender Daily Builds' })).toBeFocused();
    await page.keyboard.press('Tab');
    await expect(page.getByRole('button', { name: 'Retry GitHub API (Bforartists/UPBGE builds)' })).toBeFocused();
  });
  await test.step('a retry of the API once it is back turns its row green and counts the banner down', async () => {
    services.answer('GitHub API (Bforartists/UPBGE builds)', 200);
    const asked = services.seen().filter((s) => s.startsWith('githubApi ')).length;
    await page.keyboard.press('Enter');
    await expect(row('GitHub API (Bforartists/UPBGE builds)')).toHaveAttribute('data-ok', 'true');
    await expect(row('GitHub API (Bforartists/UPBGE builds)').getByRole('button')).toHaveCount(0);
    await expect(summary).toHaveText('2 of 11 connections unreachable');
    await expect(groups.locator('[data-connectivity-count]')).toHaveText(['1/1', '1/1', '1/1', '0/1', '2/2', '2/3', '2/2']);
    // Only that host was asked again.
    await expect.poll(() => services.seen().filter((s) => s.startsWith('githubApi ')).length, { message: 'the retried host' }).toBe(asked + 1);
    await expect(row('VPMM')).toHaveAttribute('data-ok', 'false');
    await showSection(page, 'network');
    await shot(page, 'settings-info-connectivity-retried', { style: HIDE_TOASTS });
  });
  await test.step('every host failing: "Nothing is reachable"', async () => {
    services.answerAll(503);
    await page.getByRole('button', { name: 'Test Connection' }).click();
    await expect(summary).toHaveText('Nothing is reachable — check your internet connection, VPN, or firewall');
    await expect(page.getByRole('button', { name: /^Retry / })).toHaveCount(11);
    await showSection(page, 'network');
    await shot(page, 'settings-info-connectivity-nothing', { style: HIDE_TOASTS });
  });
  services.answerAll(null);
});
