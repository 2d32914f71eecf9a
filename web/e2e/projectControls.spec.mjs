// Browser tests of the settings controls of the project forms: the category
// select with custom categories, the Unity editor select, the build target
// picker, the Manage or Migrate button and the legacy migration to VPM,
// against the real commands of the test host on a fresh data folder per
// test. The migration downloads the SDK and a curated package from a
// package server of the test's own on 127.0.0.1.
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { expect, HIDE_TOASTS, newTestPage, shot as screenshot, test } from './fixtures.mjs';
import { storedZip, writeUnityProject } from './projectFiles.mjs';

const SDK = 'com.viroze.worlds';
const CURATED = 'com.example.curated';
const SETTINGS_ASSET = 'PlayerSettings:\n  enableNativePlatformBackendsForNewInputSystem: 0\n  disableOldInputManagerSupport: 1\n  other: 1\n';

/** A legacy worlds project: the SDK and a curated tool as files under Assets, and the input-system settings. */
function writeLegacyProject(folder) {
  writeUnityProject(folder, { unity: '2022.3.22f1' });
  for (const [file, text] of [
    ['Assets/VIRSDK/Plugins/VIRSDK3.dll', 'sdk'],
    ['Assets/VIRSDK/Readme.txt', 'the old SDK'],
    ['Assets/CuratedTool/Tool.cs', 'class Tool {}'],
    ['Assets/Scenes/Main.unity', 'scene'],
    ['ProjectSettings/ProjectSettings.asset', SETTINGS_ASSET],
  ]) {
    mkdirSync(join(folder, file, '..'), { recursive: true });
    writeFileSync(join(folder, file), text);
  }
}

/** The package server: the SDK repository and a repository with the curated id; `hold()` keeps the archives back until `release()`. */
async function startPackageServer() {
  const archives = new Map();
  let holding = false;
  let waiting = [];
  const server = createServer((req, res) => {
    const answer = () => {
      const doc = documents[req.url];
      if (doc) return void res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(doc));
      const zip = archives.get(req.url);
      if (zip) return void res.writeHead(200, { 'Content-Type': 'application/zip' }).end(zip);
      res.writeHead(404).end('not here');
    };
    if (holding && archives.has(req.url)) waiting.push(answer);
    else answer();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}`;
  const index = (id, name, packages) => {
    const out = { name, id, author: 'Tests', packages: {} };
    for (const [pkg, version, fields] of packages) {
      const manifest = { name: pkg, version, ...fields };
      const zip = storedZip({ 'package.json': JSON.stringify(manifest, null, 2), 'Runtime/Marker.txt': `${pkg} ${version}\n` });
      const path = `/zips/${pkg}-${version}.zip`;
      archives.set(path, zip);
      (out.packages[pkg] ??= { versions: {} }).versions[version] = { ...manifest, url: base + path, zipSHA256: createHash('sha256').update(zip).digest('hex') };
    }
    return out;
  };
  const documents = {
    '/sdk.json': index('com.example.sdk', 'SDK Test Repo', [[SDK, '3.7.0', { displayName: 'VIRoze SDK - Worlds', legacyFolders: { 'Assets/VIRSDK': '' } }]]),
    '/curated.json': index('com.viroze.repos.curated', 'Curated Test Repo', [
      [CURATED, '1.0.0', { displayName: 'Curated Tool', legacyFolders: { 'Assets/CuratedTool': '' } }],
      ['com.example.unused', '1.0.0', { displayName: 'Unused Tool', legacyFolders: { 'Assets/NotHere': '' } }],
    ]),
  };
  return {
    base,
    documents,
    hold: () => (holding = true),
    release() {
      holding = false;
      waiting.forEach((a) => a());
      waiting = [];
    },
    close() {
      this.release();
      server.close();
    },
  };
}

async function controlsHost(hosts, { projects = {}, legacy = [], packages = null } = {}) {
  let root;
  let backups;
  const host = await hosts.start({
    prepare: async (data) => {
      root = join(data, 'Projects');
      backups = join(data, 'Backups');
      mkdirSync(root, { recursive: true });
      const settings = { defaultProjectPath: root, projectBackupPath: backups, userRepos: [] };
      if (packages) {
        // The repositories' cache files hold their indexes already, so that the first package list has them.
        mkdirSync(join(data, 'Repos'), { recursive: true });
        for (const [file, id, name] of [
          ['sdk', 'com.example.sdk', 'SDK Test Repo'],
          ['curated', 'com.viroze.repos.curated', 'Curated Test Repo'],
        ]) {
          const repo = { localPath: join(data, 'Repos', `${file}-test.json`), url: `${packages.base}/${file}.json`, name, id };
          writeFileSync(repo.localPath, JSON.stringify({ repo: packages.documents[`/${file}.json`] }, null, 2));
          settings.userRepos.push(repo);
        }
      }
      mkdirSync(join(data, 'velmoth'), { recursive: true });
      writeFileSync(join(data, 'velmoth', 'settings.json'), JSON.stringify({ ignoreOfficialRepository: true, ignoreCuratedRepository: true }, null, 2));
      writeFileSync(join(data, 'settings.json'), JSON.stringify(settings, null, 2));
      for (const [name, o] of Object.entries(projects)) writeUnityProject(join(root, name), o);
      for (const name of legacy) writeLegacyProject(join(root, name));
    },
  });
  const { fetch: hostFetch, call, answer } = host;
  const pickFolder = async (path) => expect((await hostFetch('/__test/dialog', { method: 'POST', body: JSON.stringify([path]) })).status).toBe(204);
  const finish = async () => expect((await hostFetch('/__test/finish', { method: 'POST' })).status).toBe(204);
  const path = (name) => join(root, name);
  const register = async (...names) => expect(await call('environment_add_detected_projects', { projectPaths: names.map(path) })).toBe('Successful');
  return { host, root, backups, path, call, answer, pickFolder, finish, register };
}

async function open(context, host, url = '/projects') {
  const page = await newTestPage(context, { linux: true });
  await page.goto(host.url + url);
  await page.locator('[data-page=projects]').waitFor();
  return page;
}
const shot = (page, name) => screenshot(page, `controls-${name}`, { style: HIDE_TOASTS });
const row = (page, name) => page.locator(`[data-view] [data-section=all] [data-project$="/${name}"]`);
const toast = (page, text) => page.locator('.Toastify').getByText(text, { exact: typeof text === 'string' });
const manageSearch = (page) => {
  const u = new URL(page.url());
  if (u.pathname.replace(/\/$/, '') !== '/projects/manage') return null;
  const v = u.searchParams.get('projectPath');
  return v?.startsWith('"') ? JSON.parse(v) : v;
};
/** A test with a test host of its own (see controlsHost) and, with `packages`, a package server. */
const withHost = (name, options, run) =>
  test(name, async ({ context, hosts }) => {
    const packages = options.packages ? await startPackageServer() : null;
    try {
      const h = await controlsHost(hosts, { ...options, packages });
      h.packages = packages;
      await run(h, context);
    } finally {
      packages?.close();
    }
  });

/** The migrated project on disk: the SDK and the curated tool installed, their legacy copies gone, the input settings switched. */
function expectMigrated(folder) {
  const version = (name) => JSON.parse(readFileSync(join(folder, 'Packages', name, 'package.json'), 'utf8')).version;
  expect(version(SDK)).toBe('3.7.0');
  expect(version(CURATED)).toBe('1.0.0');
  expect(existsSync(join(folder, 'Packages', 'com.example.unused')), 'a curated package without a legacy copy stays out').toBe(false);
  expect(existsSync(join(folder, 'Assets', 'VIRSDK')), 'the legacy SDK is gone').toBe(false);
  expect(existsSync(join(folder, 'Assets', 'CuratedTool')), 'the legacy curated tool is gone').toBe(false);
  expect(existsSync(join(folder, 'Assets', 'Scenes', 'Main.unity')), 'the project’s own files stay').toBe(true);
  const manifest = JSON.parse(readFileSync(join(folder, 'Packages', 'vpm-manifest.json'), 'utf8'));
  expect(manifest.dependencies[SDK], 'the SDK is a dependency').toBeTruthy();
  expect(readFileSync(join(folder, 'ProjectSettings', 'ProjectSettings.asset'), 'utf8')).toBe(
    'PlayerSettings:\n  enableNativePlatformBackendsForNewInputSystem: 1\n  disableOldInputManagerSupport: 0\n  other: 1\n',
  );
}
function expectLegacy(folder) {
  expect(existsSync(join(folder, 'Assets', 'VIRSDK', 'Plugins', 'VIRSDK3.dll'))).toBe(true);
  expect(existsSync(join(folder, 'Assets', 'CuratedTool', 'Tool.cs'))).toBe(true);
  expect(existsSync(join(folder, 'Packages', SDK))).toBe(false);
  expect(readFileSync(join(folder, 'ProjectSettings', 'ProjectSettings.asset'), 'utf8')).toBe(SETTINGS_ASSET);
}

const chooseMigration = async (page, name, button) => {
  await row(page, name).getByRole('button', { name: 'Migrate', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Migrate legacy project' });
  await dialog.getByText('Migrating project might lose your changes. Please make a backup of your project before migration.').waitFor();
  return { dialog, go: () => dialog.getByRole('button', { name: button }).click() };
};

withHost(
  'project controls: "Migrate a Copy" copies with the picked location, migrates the copy and opens it',
  // The gated copy holds a folder of this name after three files, until the test lets it end.
  { legacy: ['long-copy-fixture'], packages: true },
  async (h, context) => {
    await h.register('long-copy-fixture');
    await h.answer('environment_check_project_name', 'Ok');
    const source = h.path('long-copy-fixture');
    const elsewhere = join(h.root, '..', 'Migrated Copies');
    mkdirSync(elsewhere, { recursive: true });
    const page = await open(context, h.host);
    await row(page, 'long-copy-fixture').getByRole('button', { name: 'Migrate', exact: true }).waitFor();
    await shot(page, 'legacy-row');
    const { dialog, go } = await chooseMigration(page, 'long-copy-fixture', 'Migrate a Copy');
    await shot(page, 'migrate-choice');
    await go();
    // The name dialog, under the migration's title.
    await dialog.getByLabel('Project name').waitFor();
    await expect(dialog.getByLabel('Project name')).toHaveValue('long-copy-fixture-Migrated');
    await expect(dialog.getByLabel('Location')).toHaveValue(h.root);
    await h.pickFolder(elsewhere);
    await dialog.getByRole('button', { name: 'Select' }).click();
    await expect(dialog.getByLabel('Location'), 'the picked location').toHaveValue(elsewhere);
    const copy = join(elsewhere, 'long-copy-fixture-Migrated');
    await dialog.locator('code', { hasText: copy }).waitFor();
    await dialog.getByText('Ready to create a project!').waitFor();
    await shot(page, 'migrate-copy-name');
    // The archives are held, so that the migration's own step shows too.
    h.packages.hold();
    await dialog.getByRole('button', { name: 'Create' }).click();
    await dialog.getByText('Copying project for migration...').waitFor();
    await dialog.getByText('Do not close the window.').waitFor();
    await expect(dialog.locator('[data-copy-progress]'), 'copy progress').toHaveAttribute('data-copy-progress', /^[1-9]\d*\//);
    await expect(dialog.getByRole('button', { name: 'Cancel' }), 'the progress has no buttons').toHaveCount(0);
    await shot(page, 'migrate-copy-progress');
    await h.finish();
    await dialog.getByText('Migrating project...').waitFor();
    await shot(page, 'migrating');
    h.packages.release();
    await toast(page, 'Project was migrated successfully.').waitFor();
    await expect.poll(() => manageSearch(page), { message: 'the manage page of the copy' }).toBe(copy);
    expectMigrated(copy);
    expectLegacy(source);
    await expect
      .poll(async () => (await h.call('environment_projects')).some((p) => p.path === copy), { message: 'the copy is in the project list' })
      .toBe(true);
  },
);

withHost(
  'project controls: "Migrate in-place" and "Backup and Migrate" (the archive first)',
  { legacy: ['InPlace', 'Backed'], packages: true },
  async (h, context) => {
    await h.register('InPlace', 'Backed');
    const page = await open(context, h.host);
    const inPlace = await chooseMigration(page, 'InPlace', 'Migrate in-place');
    await inPlace.go();
    await toast(page, 'Project was migrated successfully.').waitFor();
    await expect.poll(() => manageSearch(page), { message: 'the manage page of the project' }).toBe(h.path('InPlace'));
    expectMigrated(h.path('InPlace'));

    await page.goBack();
    await page.locator('[data-page=projects]').waitFor();
    // Gone before the second migration, whose toast has the same text.
    await toast(page, 'Project was migrated successfully.').waitFor({ state: 'hidden' });
    const backed = await chooseMigration(page, 'Backed', 'Backup and Migrate');
    await backed.go();
    const backup = page.getByRole('dialog', { name: 'Back up "Backed"?' });
    await backup.getByRole('button', { name: 'Back up now' }).waitFor();
    await shot(page, 'migrate-backup-dialog');
    expectLegacy(h.path('Backed'));
    await backup.getByRole('button', { name: 'Back up now' }).click();
    await toast(page, 'Backup was created successfully.').waitFor();
    await toast(page, 'Project was migrated successfully.').waitFor();
    await expect.poll(() => manageSearch(page), { message: 'the manage page of the backed-up project' }).toBe(h.path('Backed'));
    expectMigrated(h.path('Backed'));
    // The archive holds the project as it was before.
    const archives = readdirSync(h.backups).filter((f) => f.startsWith('Backed') && f.endsWith('.zip'));
    expect(archives).toHaveLength(1);
    expect(readFileSync(join(h.backups, archives[0])).includes('Assets/VIRSDK/Plugins/VIRSDK3.dll'), 'the legacy SDK is in the archive').toBe(true);
  },
);

withHost(
  'project controls: Unity holding the lock stops the migration; 2017.4 and missing projects disable their buttons with the reason',
  { legacy: ['Locked'], projects: { Old: { unity: '2017.4.40f1' }, Gone: {}, Fine: {} } },
  async (h, context) => {
    await h.register('Locked', 'Old', 'Gone', 'Fine');
    mkdirSync(join(h.path('Locked'), 'Temp'), { recursive: true });
    const lock = join(h.path('Locked'), 'Temp', 'UnityLockfile');
    writeFileSync(lock, '');
    const holder = spawn('flock', ['--exclusive', lock, 'sleep', '60'], { stdio: 'ignore' });
    try {
      await expect.poll(() => h.call('project_is_unity_launching', { projectPath: h.path('Locked') }), { message: 'the lock held' }).toBe(true);
      rmSync(h.path('Gone'), { recursive: true, force: true });
      const page = await open(context, h.host);
      await page.getByRole('button', { name: 'Refresh Projects' }).first().click();
      await page.locator(`[data-project="${h.path('Gone')}"][data-dimmed]`).waitFor();

      await row(page, 'Locked').getByRole('button', { name: 'Migrate', exact: true }).click();
      await toast(page, 'Unity must be closed before migration.').waitFor();
      await expect(page.getByRole('dialog'), 'no dialog opened').toHaveCount(0);

      // Unity 2017.4: a disabled "Manage" with its tooltip.
      const old = row(page, 'Old').getByRole('button', { name: 'Manage', exact: true });
      await expect(old).toBeDisabled();
      await expect(old).toHaveAttribute('data-manage-or-migrate', 'manage');
      await old.hover();
      await page.getByRole('tooltip').getByText('VPM is not supported with Unity 2017 or older.').waitFor();
      await shot(page, 'manage-2017-tooltip');
      // A click of the mouse on the disabled button, where a person would click it.
      const box = await old.boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      expect(manageSearch(page), 'a disabled Manage does not navigate').toBeNull();

      // The missing project: the reason in place of the button's own tooltip.
      const gone = row(page, 'Gone').getByRole('button', { name: 'Manage', exact: true });
      await expect(gone).toBeDisabled();
      await gone.hover();
      await page.getByRole('tooltip').getByText('Project does not exist at the location.').waitFor();
      await shot(page, 'missing-project-tooltip');
      // Its editor select and build target picker are disabled too; the category select is not.
      await expect(row(page, 'Gone').getByRole('combobox', { name: 'Unity editor' })).toBeDisabled();
      await expect(row(page, 'Gone').getByRole('button', { name: 'Build target' })).toBeDisabled();
      await expect(row(page, 'Gone').getByRole('combobox', { name: 'Category' })).toBeEnabled();

      // A normal project's "Manage" opens its manage page.
      await row(page, 'Fine').getByRole('button', { name: 'Manage', exact: true }).click();
      await expect.poll(() => manageSearch(page), { message: 'the manage page' }).toBe(h.path('Fine'));
    } finally {
      holder.kill('SIGKILL');
    }
  },
);

withHost(
  'project controls: the Unity editor select stores and clears the per-project editor; Android without its module warns',
  { projects: { Editors: { unity: '2022.3.22f1' }, Unmatched: { unity: '6000.0.67f1' } } },
  async (h, context) => {
    await h.register('Editors', 'Unmatched');
    // Two editor installs: the 2022 one has the iOS module only.
    const editor = (version, modules) => {
      const folder = join(h.root, '..', 'Editors', version, 'Editor');
      for (const m of modules) mkdirSync(join(folder, 'Data', 'PlaybackEngines', m), { recursive: true });
      mkdirSync(folder, { recursive: true });
      writeFileSync(join(folder, 'Unity'), '');
      return join(folder, 'Unity');
    };
    const hub2022 = editor('2022.3.22f1', ['iOSSupport']);
    const manual2019 = editor('2019.4.31f1', ['AndroidPlayer', 'iOSSupport']);
    await h.answer('environment_unity_versions', {
      unity_paths: [
        [hub2022, '2022.3.22f1', true],
        [manual2019, '2019.4.31f1', false],
      ],
      recommended_version: null,
    });
    const page = await open(context, h.host);
    const editors = row(page, 'Editors');
    const select = editors.getByRole('combobox', { name: 'Unity editor' });
    await expect(select, 'the matching install chosen').toHaveAttribute('data-unity-editor', hub2022);
    const storedEditor = () => h.call('project_get_unity_path', { projectPath: h.path('Editors') });

    await select.click();
    await page.getByRole('option', { name: '2019.4.31f1 (Manual)' }).waitFor();
    await expect(page.getByRole('option', { name: 'Auto (match project version)' }), 'no Auto without a per-project editor').toHaveCount(0);
    await shot(page, 'unity-editor-select');
    await page.getByRole('option', { name: '2019.4.31f1 (Manual)' }).click();
    await expect.poll(storedEditor, { message: 'the editor stored' }).toBe(manual2019);
    await expect(select, 'the chosen editor shown').toContainText('2019.4.31f1', { useInnerText: true });
    await select.click();
    await page.getByRole('option', { name: 'Auto (match project version)' }).click();
    await expect.poll(storedEditor, { message: 'the editor cleared' }).toBeNull();
    await expect(select, 'the matching install again').toHaveAttribute('data-unity-editor', hub2022);

    // A version with no install.
    const unmatched = row(page, 'Unmatched').getByRole('combobox', { name: 'Unity editor' });
    await expect(unmatched).toHaveText('6000.0.67f1', { useInnerText: true });
    await unmatched.click();
    const notInstalled = page.getByRole('option', { name: '6000.0.67f1 — not installed' });
    await notInstalled.waitFor();
    await expect(notInstalled).toHaveAttribute('aria-disabled', 'true');
    await page.keyboard.press('Escape');

    // Android for the 2022 editor, which lacks its module.
    const target = editors.getByRole('button', { name: 'Build target' });
    await expect(target).toHaveAttribute('title', 'Build target: Windows (default) — click to change');
    await target.click();
    const android = page.getByRole('menuitemradio', { name: /Android \(Quest\)/ });
    await android.getByText('Not installed').waitFor();
    await expect(page.getByRole('menuitemradio', { name: /iOS/ }).getByText('Not installed')).toHaveCount(0);
    await shot(page, 'build-target-menu');
    await android.click();
    const warned = toast(page, /Android Build Support isn't installed for Unity 2022\.3\.22f1 yet/);
    await warned.waitFor();
    // The pointer rests on the warning, which keeps it open (it closes after three seconds) while the row is looked at.
    await warned.hover();
    await expect
      .poll(async () => (await h.call('environment_projects')).find((p) => p.path === h.path('Editors'))?.build_target, { message: 'the target stored' })
      .toBe('Android');
    await expect(target, 'the amber trigger').toHaveAttribute('data-missing', 'true');
    await expect(target).toHaveAttribute('title', 'Build target: Android — not installed for Unity 2022.3.22f1 yet, click to change or install it');
    await screenshot(page, 'controls-missing-module-warning');
    await page.getByRole('button', { name: 'Open Download Unity' }).click();
    await expect(page, 'the installs page on its Unity tab').toHaveURL(
      (u) => u.pathname.replace(/\/$/, '') === '/installs' && u.searchParams.get('tab') === 'unity',
    );
  },
);

withHost(
  'project controls: custom categories: "Custom…" saves a name, spaces only keep the dialog, deleting one used by three projects',
  {
    projects: {
      One: { packages: { [SDK]: '3.7.0' } },
      Two: { packages: { [SDK]: '3.7.0' } },
      Three: { packages: { [SDK]: '3.7.0' } },
      Plain: {},
    },
  },
  async (h, context) => {
    await h.register('One', 'Two', 'Three', 'Plain');
    const page = await open(context, h.host);
    const category = (name) => row(page, name).getByRole('combobox', { name: 'Category' });
    const expectCategory = (name, text, message) => expect(category(name), message).toHaveText(text, { useInnerText: true });
    await expectCategory('One', 'Worlds', 'the detected category');
    await expectCategory('Plain', 'Other');

    await category('One').click();
    await page.getByRole('option', { name: 'Auto' }).waitFor();
    await shot(page, 'category-select');
    await page.getByRole('option', { name: 'Custom…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Custom project type' });
    const field = dialog.getByPlaceholder('e.g. Assets, Tools…');
    await expect(field).toHaveValue('');
    await expect(dialog.getByRole('button', { name: 'Delete' }), 'no Delete for a built-in value').toHaveCount(0);
    await field.fill('   ');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await toast(page, 'Enter a name for the custom type').waitFor();
    await expect(dialog, 'the dialog stays').toBeVisible();
    await field.fill('  Tools ');
    await shot(page, 'category-custom-dialog');
    await field.press('Enter');
    await dialog.waitFor({ state: 'hidden' });
    await expectCategory('One', 'Tools', 'the custom category shown');
    await expect.poll(() => h.call('environment_custom_project_types'), { message: 'the custom type stored' }).toContain('Tools');
    await expect.poll(async () => (await h.call('environment_project_type_overrides'))[h.path('One')]).toBe('Tools');

    // A name the native rule refuses (nothing is left of it) comes back with its message.
    await category('Plain').click();
    await page.getByRole('option', { name: 'Custom…' }).click();
    await dialog.getByPlaceholder('e.g. Assets, Tools…').fill('!!!');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await toast(page, 'Type can only contain letters, numbers, spaces, dashes and underscores').waitFor();
    await expectCategory('Plain', 'Other', 'the override rolled back');
    expect(await h.call('environment_custom_project_types')).toEqual(['Tools']);
    expect((await h.call('environment_project_type_overrides'))[h.path('Plain')]).toBeUndefined();

    for (const name of ['Two', 'Three']) await h.call('environment_set_project_type_override', { path: h.path(name), projectType: 'Tools' });
    await page.reload();
    await page.locator('[data-page=projects]').waitFor();
    await expectCategory('Three', 'Tools', 'three projects on Tools');
    await row(page, 'One').getByRole('button', { name: 'Edit custom type "Tools"' }).click();
    const edit = page.getByRole('dialog', { name: 'Custom project type' });
    await expect(edit.getByPlaceholder('e.g. Assets, Tools…')).toHaveValue('Tools');
    await edit.getByRole('button', { name: 'Delete' }).click();
    const confirm = page.getByRole('dialog', { name: 'Delete “Tools”?' });
    await confirm
      .getByText('3 projects currently set to this type will fall back to auto-detection. This removes it from the category list everywhere.')
      .waitFor();
    await shot(page, 'category-delete-confirm');
    await confirm.getByRole('button', { name: 'Delete' }).click();
    await toast(page, 'Deleted “Tools”').waitFor();
    await edit.waitFor({ state: 'hidden' });
    for (const name of ['One', 'Two', 'Three']) await expectCategory(name, 'Worlds', `${name} back to Worlds`);
    await expect.poll(() => h.call('environment_custom_project_types')).toEqual([]);
    await expect.poll(() => h.call('environment_project_type_overrides')).toEqual({});
  },
);
