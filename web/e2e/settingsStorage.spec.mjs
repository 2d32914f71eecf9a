// Browser tests of the Storage settings page against a test host of its own
// per test: the real size, overview, watched-folder, location, picker, log,
// cache and package-cache commands on a fresh data folder, the queued dialog
// answers and the recording opener.
import { existsSync, mkdirSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, HIDE_TOASTS, newTestPage, recordToasts, shot as screenshot, test, toastsShown } from './fixtures.mjs';
import { writeUnityProject } from './projectFiles.mjs';

// The error toasts of the catalog prefetch on a host without catalog sources, never a test's own.

const shot = (page, name) => screenshot(page, `settings-storage-${name}`, { style: HIDE_TOASTS, fullPage: true });
const toast = (page, text) => page.locator('.Toastify').getByText(text, { exact: true });

/** A host with the Unity projects `projects` (name: bytes of their one asset) in its list and, with `blender`, one installed Blender version of 20000 bytes. */
async function storageHost(hosts, { projects = {}, blender = false, prepare } = {}) {
  const host = await hosts.start({
    prepare: async (data, system) => {
      for (const name of Object.keys(projects)) {
        writeUnityProject(join(data, 'projects', name));
        writeFileSync(join(data, 'projects', name, 'Assets.bin'), Buffer.alloc(projects[name]));
      }
      if (blender) {
        mkdirSync(join(data, 'Blender', '4.2.3'), { recursive: true });
        writeFileSync(join(data, 'Blender', '4.2.3', 'blender'), Buffer.alloc(20000));
      }
      await prepare?.(data, system);
    },
  });
  const names = Object.keys(projects);
  if (names.length > 0) await host.call('environment_add_detected_projects', { projectPaths: names.map((n) => join(host.dataFolder, 'projects', n)) });
  const dialog = async (...paths) => expect((await host.fetch('/__test/dialog', { method: 'POST', body: JSON.stringify(paths) })).status).toBe(204);
  const settings = () => host.call('environment_get_settings');
  return { host, call: host.call, dialog, settings, data: host.dataFolder };
}

async function open(context, h) {
  await recordToasts(context);
  const page = await newTestPage(context);
  const info = { language: 'en', osType: 'Linux', vpmHomeFolder: h.data };
  await page.route('http://velmoth.localhost/global-info.js', (route) =>
    route.fulfill({ contentType: 'application/javascript', body: `globalThis.velmothGlobalInfo = ${JSON.stringify(info)};` }),
  );
  await page.goto(`${h.host.url}/settings/storage`);
  await page.locator('[data-page="settingsStorage"]').waitFor();
  return page;
}

const logNames = (data) => readdirSync(join(data, 'velmoth', 'gui-logs')).filter((n) => /^(orvandel|velmoth)-.*\.log$/.test(n));

test('sizes, the program files, watched folders, the data files and the cache', async ({ context, hosts }) => {
  const h = await storageHost(hosts, {
    projects: { Alpha: 8000, Beta: 40000 },
    blender: true,
    prepare: async (data) => {
      mkdirSync(join(data, 'ProjectBackups'), { recursive: true });
      writeFileSync(join(data, 'ProjectBackups', 'one.zip'), Buffer.alloc(3000));
      mkdirSync(join(data, 'watch-me'), { recursive: true });
      mkdirSync(join(data, 'velmoth', 'gui-logs'), { recursive: true });
    },
  });
  const cacheDir = await h.call('util_cache_dir');
  mkdirSync(cacheDir, { recursive: true });
  writeFileSync(join(cacheDir, 'catalog.json'), '{"packages": []}');
  const page = await open(context, h);
  const storage = page.locator('[data-project-storage]');
  const sizeCalls = [];
  page.on('request', (r) => {
    const m = /\/__ipc\/(environment_unity_project_sizes|blender_installed_version_sizes)$/.exec(r.url());
    if (m) sizeCalls.push([m[1], JSON.parse(r.postData() ?? '{}')]);
  });

  await test.step('the project sizes: the bar, the legend and the list, largest first', async () => {
    await expect(storage.locator('[data-storage-entry]')).toHaveCount(3);
    await expect(storage.locator('[data-bar-part]')).toHaveCount(2);
    const entries = await storage.locator('[data-storage-entry]').evaluateAll((li) => li.map((e) => e.getAttribute('data-storage-entry')));
    expect(entries).toEqual([`unity:${join(h.data, 'projects', 'Beta')}`, 'blender:4.2.3', `unity:${join(h.data, 'projects', 'Alpha')}`]);
    await expect(storage.locator('[data-legend]')).toContainText('Unity:');
    await expect(storage.locator('[data-bar-part="blender"]')).toHaveAttribute('title', /^Blender: \d/);
    await shot(page, 'sizes');
  });

  await test.step('Rescan forces both sizes', async () => {
    await storage.getByRole('button', { name: 'Rescan' }).click();
    await expect
      .poll(() =>
        sizeCalls
          .filter(([, a]) => a.force === true)
          .map(([c]) => c)
          .sort(),
      )
      .toEqual(['blender_installed_version_sizes', 'environment_unity_project_sizes']);
    await expect(storage.getByRole('button', { name: 'Rescan' })).toBeEnabled();
  });

  await test.step("the program files: total, bar, rows, a missing folder's Empty and disabled Open, Open and Measure again", async () => {
    const files = page.locator('[data-program-files]');
    await expect(files.locator('[data-files-row]')).toHaveCount(9);
    const backups = files.locator('[data-files-row="project-backups"]');
    await expect(backups.locator('[data-row-files]')).toHaveText('1 file');
    await expect(backups.locator('[data-row-size]')).toHaveText('2.9 KB');
    await expect(files.locator('[data-bar-part="project-backups"]')).toHaveAttribute('title', 'Project backups: 2.9 KB');
    const groups = files.locator('[data-files-row="group-backups"]');
    await expect(groups.locator('[data-row-size]')).toHaveText('Empty');
    await expect(groups.locator('[data-row-files]')).toHaveCount(0);
    await expect(groups.getByRole('button', { name: 'Open' })).toBeDisabled();
    await expect(files.locator('[data-bar-part="group-backups"]')).toHaveCount(0);
    const path = await backups.locator('[data-row-path]').textContent();
    await backups.getByRole('button', { name: 'Open' }).click();
    await expect.poll(h.host.ops).toContain(`open:${path}`);
    writeFileSync(join(h.data, 'ProjectBackups', 'two.zip'), Buffer.alloc(10));
    await files.getByRole('button', { name: 'Measure again' }).click();
    await expect(backups.locator('[data-row-files]')).toHaveText('2 files');
    await shot(page, 'program-files');
  });

  await test.step('watched folders: added, the same again, removed', async () => {
    const card = page.locator('[data-watched-folders]');
    const folder = join(h.data, 'watch-me');
    await expect(card.getByText('No extra folders watched yet.')).toBeVisible();
    await h.dialog(folder);
    await card.getByRole('button', { name: 'Add folder' }).click();
    await expect(toast(page, 'Folder added.')).toBeVisible();
    await expect(card.locator(`[data-watched-folder="${folder}"]`)).toBeVisible();
    await h.dialog(folder);
    await card.getByRole('button', { name: 'Add folder' }).click();
    await expect(toast(page, 'That folder is already watched.')).toBeVisible();
    await expect(card.locator('[data-watched-folder]')).toHaveCount(1);
    await card.getByRole('button', { name: `Remove ${folder}` }).click();
    await expect(card.getByText('No extra folders watched yet.')).toBeVisible();
    expect(await h.call('environment_watched_project_folders')).toEqual([]);
  });

  await test.step('the data files open from the data folder; the templates folder is made', async () => {
    const card = page.locator('[data-data-files]');
    for (const [name, below] of [
      ['settings.json', 'settings.json'],
      ['gui-config.json', 'velmoth/gui-config.json'],
      ['Log Directory', 'velmoth/gui-logs'],
      ['ZUR Templates Directory', 'Templates'],
    ]) {
      await card.getByRole('button', { name, exact: true }).click();
      await expect.poll(h.host.ops).toContain(`open:${h.data}/${below}`);
    }
    expect(existsSync(join(h.data, 'Templates'))).toBe(true);
    await card.getByRole('button', { name: 'Open cache folder' }).click();
    await expect.poll(h.host.ops).toContain(`open:${cacheDir}`);
    await expect(page.locator('[data-cache-location] code')).toHaveText(cacheDir);
  });

  await test.step('Clear cache: Escape runs nothing, Enter empties the cache folder', async () => {
    // The program's own read-ahead (the catalog and the repositories, seconds after the main layout
    // shows) writes its caches here: the clear is checked once they are written, or on a slow
    // machine they would be written after it.
    await expect
      .poll(() => readdirSync(cacheDir))
      .toEqual(expect.arrayContaining(['catalog.json', 'repositories-checked', 'vpm-catalog-cache-v7.json.br', 'vpmm-summaries-v3.json.br']));
    await page.locator('[data-data-files]').getByRole('button', { name: 'Clear cache' }).click();
    await expect(page.getByRole('dialog')).toContainText('Clear the cache folder?');
    await shot(page, 'clear-cache');
    await page.keyboard.press('Escape');
    await expect(page.getByRole('dialog')).toHaveCount(0);
    // The fixture file is still there.
    expect(readdirSync(cacheDir)).toContain('catalog.json');
    await page.locator('[data-data-files]').getByRole('button', { name: 'Clear cache' }).click();
    await expect(page.getByRole('dialog').getByRole('button', { name: 'Clear cache' })).toBeFocused();
    await page.keyboard.press('Enter');
    await expect(toast(page, 'Cache cleared.')).toBeVisible();
    await expect.poll(() => (existsSync(cacheDir) ? readdirSync(cacheDir) : [])).toEqual([]);
    expect(await toastsShown(page, 'Cache cleared.')).toBe(1);
  });
});

test('no projects, the locations and the backup settings', async ({ context, hosts }) => {
  const h = await storageHost(hosts, {
    prepare: async (data) => {
      for (const name of ['installs', 'with blank', 'plain', 'backups']) mkdirSync(join(data, 'picks', name), { recursive: true });
    },
  });
  const page = await open(context, h);
  const pick = (name) => join(h.data, 'picks', name);

  await test.step('no projects and no Blender versions: 0 B twice, no bar and an empty list', async () => {
    const storage = page.locator('[data-project-storage]');
    await expect(storage.locator('[data-legend] > span')).toHaveText(['Unity: 0 B', 'Blender: 0 B']);
    await expect(storage.locator('[data-size-bar]')).toHaveCount(0);
    await expect(storage.locator('[data-storage-entry]')).toHaveCount(0);
  });

  await test.step('the Unity install folder picked, then reset', async () => {
    const card = page.locator('[data-unity-install-folder]');
    await expect(card.getByRole('textbox')).toHaveValue("Using Unity Hub's own configured location");
    await h.dialog(pick('installs'));
    await card.getByRole('button', { name: 'Select' }).click();
    await expect(card.getByRole('textbox')).toHaveValue(pick('installs'));
    expect(await h.call('unity_install_dir_get')).toBe(pick('installs'));
    await card.getByRole('button', { name: 'Reset to default' }).click();
    await expect(card.getByRole('textbox')).toHaveValue("Using Unity Hub's own configured location");
    expect(await h.call('unity_install_dir_get')).toBe(null);
  });

  await test.step('the Blender folders shown with the Linux reset text', async () => {
    await expect(page.locator('[data-blender-folder]').getByRole('textbox')).toHaveValue(await h.call('blender_versions_dir_get'));
    await expect(page.locator('[data-blender-launcher-folder]')).toContainText('Return to the Blender Launcher folder of your local data folder');
  });

  await test.step('the default project path: a cancelled picker changes nothing, a path with a blank is stored and warned about', async () => {
    const card = page.locator('[data-default-project-path]');
    const before = (await h.settings()).default_project_path;
    await h.dialog();
    await card.getByRole('button', { name: 'Select' }).click();
    await expect(card.getByRole('textbox')).toHaveValue(before);
    await h.dialog(pick('with blank'));
    await card.getByRole('button', { name: 'Select' }).click();
    await expect(toast(page, 'Updated the default project path successfully!')).toBeVisible();
    await expect(card.getByRole('textbox')).toHaveValue(pick('with blank'));
    await expect(card.locator('[data-warning="settings:warning:whitespace"]')).toBeVisible();
    expect(await toastsShown(page, 'Updated the default project path successfully!')).toBe(1);
    await h.dialog(pick('plain'));
    await card.getByRole('button', { name: 'Select' }).click();
    await expect(card.locator('[data-warning]')).toHaveCount(0);
  });

  await test.step('the backup path, format and package exclusion stored; the select moves with the arrows, the switch with Space', async () => {
    const card = page.locator('[data-backup-settings]');
    await h.dialog(pick('backups'));
    await card.getByRole('button', { name: 'Select' }).click();
    await expect(toast(page, 'Updated the project backup path successfully.')).toBeVisible();
    await expect.poll(async () => (await h.settings()).project_backup_path).toBe(pick('backups'));
    await card.locator('[data-backup-format]').selectOption('zip-best');
    await expect.poll(async () => (await h.settings()).backup_format).toBe('zip-best');
    await card.locator('[data-backup-format]').focus();
    await page.keyboard.press('ArrowUp');
    await expect(card.locator('[data-backup-format]')).toHaveValue('zip-fast');
    await expect.poll(async () => (await h.settings()).backup_format).toBe('zip-fast');
    const exclude = card.getByRole('switch');
    await expect(exclude).toHaveAttribute('aria-checked', 'false');
    await exclude.focus();
    await page.keyboard.press('Space');
    await expect(exclude).toHaveAttribute('aria-checked', 'true');
    await expect.poll(async () => (await h.settings()).exclude_vpm_packages_from_backup).toBe(true);
    await shot(page, 'locations');
  });
});

test('the cleanups: log retention, clearing logs, the package cache, project logs, and a failing setter', async ({ context, hosts }) => {
  const repos = (data) => join(data, 'Repos', 'com.example.tool');
  const h = await storageHost(hosts, {
    prepare: async (data) => {
      const logs = join(data, 'velmoth', 'gui-logs');
      mkdirSync(logs, { recursive: true });
      for (let i = 10; i < 25; i++) writeFileSync(join(logs, `orvandel-2020-01-01_00-00-${i}.log`), 'old run');
      mkdirSync(repos(data), { recursive: true });
      for (const v of ['1.0.0', '1.1.0', '2.0.0']) {
        writeFileSync(join(repos(data), `velmoth-com.example.tool-${v}.zip`), 'zip');
        writeFileSync(join(repos(data), `velmoth-com.example.tool-${v}.zip.sha256`), 'sum');
      }
    },
  });
  const page = await open(context, h);
  const retention = page.locator('[data-log-retention]');
  const zips = () => readdirSync(repos(h.data)).filter((n) => n.endsWith('.zip'));

  await test.step('Keep 10 prunes the log folder to ten files; Keep all keeps them', async () => {
    expect(logNames(h.data).length).toBeGreaterThan(10);
    await expect(retention).toHaveValue('30');
    await retention.selectOption('10');
    await expect(toast(page, 'Pruned log files to the last 10')).toBeVisible();
    await expect.poll(() => logNames(h.data).length).toBe(10);
    await retention.selectOption('0');
    await expect(toast(page, 'Keeping all log files')).toBeVisible();
    expect(await h.call('environment_log_retention')).toBe(0);
    expect(logNames(h.data).length).toBe(10);
  });

  await test.step("Clear all now: Escape runs nothing, then the logs go but this run's", async () => {
    await page.getByRole('button', { name: 'Clear all now' }).click();
    await expect(page.getByRole('dialog')).toContainText('Clear all per-launch log files?');
    await page.getByRole('dialog').getByRole('button', { name: 'Cancel' }).click();
    await expect(page.getByRole('dialog')).toHaveCount(0);
    expect(logNames(h.data).length).toBe(10);
    // The fixtures go; a log of this run, when the host writes one there, stays.
    const kept = logNames(h.data).filter((n) => !n.startsWith('orvandel-2020-'));
    const removed = logNames(h.data).length - kept.length;
    await page.getByRole('button', { name: 'Clear all now' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Clear all' }).click();
    await expect(toast(page, `Removed ${removed} log files`)).toBeVisible();
    expect(logNames(h.data)).toEqual(kept);
  });

  await test.step('Clean now keeps the newest package version; Clear Downloaded Package Cache empties it', async () => {
    await page.getByRole('button', { name: 'Clean now' }).click();
    await expect(toast(page, 'Removed 2 old cached package versions')).toBeVisible();
    expect(zips()).toEqual(['velmoth-com.example.tool-2.0.0.zip']);
    await page.getByRole('button', { name: 'Clear Downloaded Package Cache' }).click();
    await expect(page.getByRole('dialog')).toContainText('Clear package cache?');
    await expect(page.getByRole('dialog').getByRole('button', { name: 'Clear cache' })).toBeFocused();
    await page.keyboard.press('Enter');
    await expect(toast(page, 'Downloaded package cache was cleared.')).toBeVisible();
    expect(zips()).toEqual([]);
  });

  await test.step('Clear all project logs after its confirmation', async () => {
    const identifier = join(h.data, 'projects', 'Noted');
    await h.call('project_logs_add_note', { identifier, text: 'remember this' });
    expect((await h.call('project_logs_get', { identifier })).notes).toHaveLength(1);
    await page.getByRole('button', { name: 'Clear all', exact: true }).click();
    await expect(page.getByRole('dialog')).toContainText("Clear every project's log?");
    await expect(page.getByRole('dialog').getByRole('button', { name: 'Clear all' })).toBeFocused();
    await page.keyboard.press('Enter');
    await expect(toast(page, "Cleared every project's Activity log and Notes.")).toBeVisible();
    expect((await h.call('project_logs_get', { identifier })).notes).toEqual([]);
    await shot(page, 'cleanup');
  });

  await test.step('a failing setter puts the old retention back with the error', async () => {
    const config = join(h.data, 'velmoth', 'gui-config.json');
    rmSync(config, { force: true });
    mkdirSync(config);
    await retention.focus();
    await page.keyboard.press('ArrowUp');
    await expect(page.locator('.Toastify__toast--error')).toBeVisible();
    await expect(retention).toHaveValue('0');
  });
});
