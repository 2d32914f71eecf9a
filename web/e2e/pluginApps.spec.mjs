// Browser tests of a plugin's programs through the interface's plugin host
// against the test host's real plugin commands: a program found from a
// desktop entry in the host's private data folder, approved by the user in
// the host's dialog, and started with a flag and a file of a picked folder.
// The program is the launch recorder built beside the test host; the record
// it writes (its name, arguments, working folder and open descriptors) is
// read back.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { routePluginScheme } from './harness.mjs';
import { evaluate, expect, HIDE_TOASTS, HOST_PATH, newTestPage, refreshPlugins, shot as screenshot, test } from './fixtures.mjs';

const ORIGIN = 'http://orvandel-plugin.localhost';
const shot = (page, name) => screenshot(page, `plugin-apps-${name}`, { style: HIDE_TOASTS });
const RECORDER = join(dirname(HOST_PATH), 'launch-recorder');

// A page whose __try settles one API call as {value} or {error}.
const PAGE = `<!doctype html><html><head><title>page</title></head><body><p id="here">launcher page</p>
<script>window.__try = async (run) => { try { return { value: (await run()) ?? null }; } catch (e) { return { error: e.message }; } };</script>
</body></html>`;
const LAUNCHER = {
  id: 'launcher',
  name: 'Launcher',
  version: '1.0.0',
  permissions: ['launch', 'files:read'],
  pages: [{ id: 'main', title: 'Launcher Main', entry: 'index.html' }],
};

test('a plugin finds an installed program, the user approves it, and the plugin starts it', async ({ context, hosts }) => {
  // The record file, the picked folder and the system's data folders of this test.
  const work = mkdtempSync(join(tmpdir(), 'ov-launch-'));
  try {
    const record = join(work, 'record.json');
    const picked = join(work, 'picked');
    mkdirSync(picked);
    writeFileSync(join(picked, 'scene one.blend'), 'x');
    const host = await hosts.start({
      env: { ORVANDEL_LAUNCH_RECORD: record, XDG_DATA_DIRS: join(work, 'share') },
      prepare: (_, system) => {
        const applications = join(system.XDG_DATA_HOME, 'applications');
        mkdirSync(applications, { recursive: true });
        writeFileSync(join(applications, 'launch-recorder.desktop'), `[Desktop Entry]\nType=Application\nName=Launch Recorder\nExec="${RECORDER}" --new %F\n`);
        writeFileSync(join(applications, 'hidden.desktop'), `[Desktop Entry]\nType=Application\nName=Launch Recorder Old\nExec=/bin/true\nHidden=true\n`);
      },
    });
    const source = mkdtempSync(join(tmpdir(), 'ov-launcher-'));
    writeFileSync(join(source, 'orvandel-plugin.json'), JSON.stringify(LAUNCHER));
    writeFileSync(join(source, 'index.html'), PAGE);
    await host.call('plugins_install', { source });
    rmSync(source, { recursive: true, force: true });
    await host.call('plugins_set_enabled', { id: 'launcher', enabled: true, granted: LAUNCHER.permissions });

    const page = await newTestPage(context, { linux: true });
    await routePluginScheme(page, host);
    await page.goto(host.url + '/log');
    await page.locator('[data-page="log"]').waitFor();
    await page.evaluate((origin) => window.__orvandel.setPluginOrigin(origin), ORIGIN);
    await refreshPlugins(page);
    await page.locator('[data-plugin-entry="launcher/main"]').click();
    await expect(page.frameLocator('iframe[data-plugin-frame="launcher"]:not([hidden])').locator('#here')).toHaveText('launcher page');
    const frame = () => page.frames().find((f) => f.url() === `${ORIGIN}/launcher/index.html`);
    const api = (what, fn, arg) => evaluate(frame(), what, fn, arg);

    await test.step('the installed program is found from its desktop entry', async () => {
      expect(await api('a search', () => __try(() => orvandel.apps.findInstalled('  LAUNCH rec ')))).toEqual({
        value: [{ name: 'Launch Recorder', version: null, location: dirname(RECORDER), executables: [RECORDER] }],
      });
      expect(await api('a short search', () => __try(() => orvandel.apps.findInstalled(' re ')))).toEqual({ error: 'search for at least 3 letters' });
      expect(await api('the approved list', () => __try(() => orvandel.apps.list()))).toEqual({ value: [] });
    });

    await test.step('the user approves it in the dialog', async () => {
      const dialog = page.locator('[data-plugin-consent]');
      await api('an approval', (exe) => void (window.__answer = __try(() => orvandel.apps.approve(exe))), RECORDER);
      await expect(dialog.getByRole('heading', { name: 'Allow Launcher to run this program?' })).toBeVisible();
      await expect(dialog).toContainText(RECORDER);
      await expect(dialog.getByRole('button', { name: 'Allow', exact: true })).toBeEnabled();
      await shot(page, 'approve');
      await dialog.getByRole('button', { name: 'Allow', exact: true }).click();
      await expect(dialog).toHaveCount(0);
      await expect.poll(() => api('the answer', () => window.__answer)).toEqual({ value: true });
      await expect.poll(() => api('the approved list', () => __try(() => orvandel.apps.list()))).toEqual({ value: [RECORDER] });
    });

    await test.step('the plugin starts it with a flag and a file of its picked folder', async () => {
      expect((await host.fetch('/__test/dialog', { method: 'POST', body: JSON.stringify([picked]) })).status).toBe(204);
      expect(await api('a folder pick', () => __try(() => orvandel.files.pickFolder()))).toEqual({ value: picked });
      const file = join(picked, 'scene one.blend');
      const launched = await api('a launch', (a) => __try(() => orvandel.apps.launch(a.exe, ['--out=a.b_c', a.file])), { exe: RECORDER, file });
      expect(launched).toEqual({ value: null });
      const recorded = () => (existsSync(record) ? JSON.parse(readFileSync(record, 'utf8')) : null);
      await expect
        .poll(recorded)
        .toMatchObject({ argv0: RECORDER, args: ['--out=a.b_c', file], exe: realpathSync(RECORDER), cwd: realpathSync(dirname(RECORDER)), fds: [0, 1, 2] });
    });

    await test.step('an argument outside the rule starts nothing', async () => {
      rmSync(record, { force: true });
      expect(await api('a refused launch', (exe) => __try(() => orvandel.apps.launch(exe, ['--out=a:b'])), RECORDER)).toEqual({
        error: 'argument "--out=a:b" must be a flag or a file in a folder picked for this plugin',
      });
      expect(await api('an unknown program', () => __try(() => orvandel.apps.launch('/bin/true')))).toEqual({
        error: "that program wasn't approved for this plugin",
      });
      await expect.poll(() => existsSync(record)).toBe(false);
    });
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});
