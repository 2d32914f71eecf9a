// Browser tests of a plugin's file backups through the plugin host and the
// test host's real commands: a fixture plugin granted "files:read" and
// "library", with a folder picked for it, backs a file up through the backup
// dialog's plugin-file mode, lists the file's backups and has the user restore
// one as a new copy beside the file.
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { routePluginScheme } from './harness.mjs';
import { evaluate, expect, newTestPage, refreshPlugins, shot as screenshot, test } from './fixtures.mjs';

const ORIGIN = 'http://orvandel-plugin.localhost';
const shot = (page, name) => screenshot(page, `plugin-backups-${name}`);
const toast = (page, text) => page.locator('.Toastify').getByText(text, { exact: true });

// A page whose __try settles one API call as {value} or {error}.
const PAGE = `<!doctype html><html><head><title>keeper</title></head><body><p id="here">keeper page</p>
<script>window.__try = async (run) => { try { return { value: (await run()) ?? null }; } catch (e) { return { error: e.message }; } };</script>
</body></html>`;
const KEEPER = {
  id: 'keeper',
  name: 'Keeper',
  version: '1.0.0',
  permissions: ['files:read', 'library'],
  pages: [{ id: 'main', title: 'Keeper Main', entry: 'index.html' }],
};

async function install(host, manifest, files, granted) {
  const source = mkdtempSync(join(tmpdir(), `ov-${manifest.id}-`));
  try {
    writeFileSync(join(source, 'orvandel-plugin.json'), JSON.stringify(manifest));
    for (const [name, text] of Object.entries(files)) writeFileSync(join(source, name), text);
    await host.call('plugins_install', { source });
    await host.call('plugins_set_enabled', { id: manifest.id, enabled: true, granted });
  } finally {
    rmSync(source, { recursive: true, force: true });
  }
}

test('a plugin backs a file up through the backup dialog, lists its backups and restores a copy', async ({ context, hosts }) => {
  let picked;
  const host = await hosts.start({
    prepare: async (_, system) => {
      picked = join(system.HOME, 'Saves');
      mkdirSync(picked, { recursive: true });
      writeFileSync(join(picked, 'save.dat'), 'level 3, 120 coins\n');
    },
  });
  const file = join(picked, 'save.dat');
  const backups = join(host.dataFolder, 'PluginBackups', 'keeper');
  const archives = () => (existsSync(backups) ? readdirSync(backups).sort() : []);

  await install(host, KEEPER, { 'index.html': PAGE }, KEEPER.permissions);
  expect((await host.fetch('/__test/dialog', { method: 'POST', body: JSON.stringify([picked]) })).status).toBe(204);
  expect(await host.call('plugin_pick_folder', { id: 'keeper' })).toBe(picked);

  const page = await newTestPage(context, { linux: true });
  await routePluginScheme(page, host);
  await page.goto(host.url + '/log');
  await page.locator('[data-page="log"]').waitFor();
  await page.evaluate((origin) => window.__orvandel.setPluginOrigin(origin), ORIGIN);
  await refreshPlugins(page);
  await page.locator('[data-plugin-entry="keeper/main"]').click();
  await expect(page.frameLocator('iframe[data-plugin-frame="keeper"]').locator('#here')).toHaveText('keeper page');
  const frame = () => page.frames().find((f) => f.url() === `${ORIGIN}/keeper/index.html`);
  await expect.poll(() => frame() !== undefined, { message: 'the plugin frame' }).toBe(true);
  // A call of the plugin's API started in its page; `answer` waits for how it settled.
  const answer = () => evaluate(frame(), 'the answer', () => window.__answer);
  const backUp = () => evaluate(frame(), 'a backup', (p) => void (window.__answer = __try(() => orvandel.library.backup(p, 'Save file'))), file);

  await test.step('a cancelled backup dialog answers null and writes nothing', async () => {
    await backUp();
    const ask = page.getByRole('dialog', { name: 'Back up "Save file"?' });
    await expect(ask.getByText('This zips "Save file" into the Plugin Backups folder.')).toBeVisible();
    await ask.getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(answer).toEqual({ value: null });
    await expect(ask).toHaveCount(0);
    expect(existsSync(join(host.dataFolder, 'PluginBackups'))).toBe(false);
  });

  let archive;
  await test.step('"Back up now" writes a real archive and tells where', async () => {
    await backUp();
    const ask = page.getByRole('dialog', { name: 'Back up "Save file"?' });
    await expect(ask.getByRole('button', { name: 'Back up now' })).toBeVisible();
    await shot(page, 'ask');
    await ask.getByRole('button', { name: 'Back up now' }).click();
    await expect.poll(answer).toEqual({ value: expect.stringMatching(/\/PluginBackups\/keeper\/save\.dat-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.zip$/) });
    archive = (await answer()).value;
    await expect(toast(page, `Backed up to ${archive}`)).toBeVisible();
    expect(archives()).toEqual([archive.slice(backups.length + 1)]);
    const bytes = readFileSync(archive);
    expect(bytes.subarray(0, 4).toString('latin1')).toBe('PK\x03\x04');
    expect(bytes.includes(Buffer.from('save.dat'))).toBe(true);
  });

  await test.step('library.backups lists the archive as {path, name, size, created}', async () => {
    await evaluate(frame(), 'a listing', (p) => void (window.__answer = __try(() => orvandel.library.backups(p))), file);
    const stats = statSync(archive);
    await expect.poll(answer).toEqual({
      value: [{ path: archive, name: archive.slice(backups.length + 1), size: stats.size, created: Math.floor(stats.mtimeMs) }],
    });
  });

  await test.step('the restore-copy dialog puts a new copy beside the file and names it', async () => {
    writeFileSync(file, 'level 9, 0 coins\n');
    await backUp();
    const existing = page.getByRole('dialog', { name: '"Save file" already has 1 backup' });
    await expect(existing.locator(`[data-backup-entry="${archive.slice(backups.length + 1)}"]`)).toBeVisible();
    await existing.getByRole('button', { name: 'Restore as a copy' }).click();
    const confirm = page.getByRole('dialog', { name: 'Restore this backup?' });
    await expect(
      confirm.getByText(`Extracts "${archive.slice(backups.length + 1)}" as a new "(Restored)" copy next to "save.dat".`, { exact: false }),
    ).toBeVisible();
    await shot(page, 'restore');
    await confirm.getByRole('button', { name: 'Restore copy' }).click();
    await expect(toast(page, 'Restored as save (Restored).dat')).toBeVisible();
    await expect(confirm).toHaveCount(0);
    await expect.poll(() => existsSync(join(picked, 'save (Restored).dat')), { message: 'the restored copy' }).toBe(true);
    expect(readFileSync(join(picked, 'save (Restored).dat'), 'utf8')).toBe('level 3, 120 coins\n');
    expect(readFileSync(file, 'utf8')).toBe('level 9, 0 coins\n');
    expect(readdirSync(picked).sort()).toEqual(['save (Restored).dat', 'save.dat']);
    // The backup dialog is still open; dismissing it makes no second backup.
    await page.keyboard.press('Escape');
    await expect.poll(answer).toEqual({ value: null });
    expect(archives()).toHaveLength(1);
  });
});
