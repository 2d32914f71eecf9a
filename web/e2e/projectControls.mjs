// Browser tests of the settings controls of the project forms: the category
// select with custom categories, the Unity editor select, the build target
// picker, the Manage or Migrate button and the legacy migration to VPM,
// against the real commands of the test host on a fresh data folder per
// test. The migration downloads the SDK and a curated package from a
// package server of the test's own on 127.0.0.1.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { hostClient, newTestPage, startHost } from './harness.mjs';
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

export default function projectControlTests({ browser, hostPath, webRoot, shotDir, until, WAIT, SCRIPT_MS, HIDE_TOASTS }) {
  async function controlsHost({ projects = {}, legacy = [], packages = null } = {}) {
    let root;
    let backups;
    const host = await startHost(hostPath, webRoot, {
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
    const { fetch: hostFetch, call, answer } = hostClient(host, SCRIPT_MS);
    const pickFolder = (path) => hostFetch('/__test/dialog', { method: 'POST', body: JSON.stringify([path]) }).then((r) => assert.equal(r.status, 204));
    const finish = () => hostFetch('/__test/finish', { method: 'POST' }).then((r) => assert.equal(r.status, 204));
    const path = (name) => join(root, name);
    const register = async (...names) => assert.equal(await call('environment_add_detected_projects', { projectPaths: names.map(path) }), 'Successful');
    return { host, root, backups, path, call, answer, pickFolder, finish, register };
  }

  async function open(host, url = '/projects') {
    const page = await newTestPage(browser, WAIT.timeout, { linux: true });
    await page.goto(host.url + url);
    await page.waitForSelector('[data-page=projects]');
    return page;
  }
  const shot = (page, name) => page.screenshot({ path: join(shotDir, `controls-${name}.png`), style: HIDE_TOASTS });
  const row = (page, name) => page.locator(`[data-view] [data-section=all] [data-project$="/${name}"]`);
  const toast = (page, text) => page.locator('.Toastify').getByText(text, { exact: typeof text === 'string' });
  const manageSearch = (page) => {
    const u = new URL(page.url());
    if (u.pathname.replace(/\/$/, '') !== '/projects/manage') return null;
    const v = u.searchParams.get('projectPath');
    return v?.startsWith('"') ? JSON.parse(v) : v;
  };
  const withHost = (name, options, run) => [
    name,
    async () => {
      const packages = options.packages ? await startPackageServer() : null;
      const h = await controlsHost({ ...options, packages });
      h.packages = packages;
      try {
        return await run(h);
      } finally {
        // Stopped after the runner's screenshot of the test's last page.
        setTimeout(() => {
          h.host.stop();
          packages?.close();
        }, 3000);
      }
    },
  ];

  /** The migrated project on disk: the SDK and the curated tool installed, their legacy copies gone, the input settings switched. */
  function assertMigrated(folder) {
    const version = (name) => JSON.parse(readFileSync(join(folder, 'Packages', name, 'package.json'), 'utf8')).version;
    assert.equal(version(SDK), '3.7.0');
    assert.equal(version(CURATED), '1.0.0');
    assert.ok(!existsSync(join(folder, 'Packages', 'com.example.unused')), 'a curated package without a legacy copy stays out');
    assert.ok(!existsSync(join(folder, 'Assets', 'VIRSDK')), 'the legacy SDK is gone');
    assert.ok(!existsSync(join(folder, 'Assets', 'CuratedTool')), 'the legacy curated tool is gone');
    assert.ok(existsSync(join(folder, 'Assets', 'Scenes', 'Main.unity')), 'the project’s own files stay');
    const manifest = JSON.parse(readFileSync(join(folder, 'Packages', 'vpm-manifest.json'), 'utf8'));
    assert.ok(manifest.dependencies[SDK], 'the SDK is a dependency');
    assert.equal(
      readFileSync(join(folder, 'ProjectSettings', 'ProjectSettings.asset'), 'utf8'),
      'PlayerSettings:\n  enableNativePlatformBackendsForNewInputSystem: 1\n  disableOldInputManagerSupport: 0\n  other: 1\n',
    );
  }
  function assertLegacy(folder) {
    assert.ok(existsSync(join(folder, 'Assets', 'VIRSDK', 'Plugins', 'VIRSDK3.dll')));
    assert.ok(existsSync(join(folder, 'Assets', 'CuratedTool', 'Tool.cs')));
    assert.ok(!existsSync(join(folder, 'Packages', SDK)));
    assert.equal(readFileSync(join(folder, 'ProjectSettings', 'ProjectSettings.asset'), 'utf8'), SETTINGS_ASSET);
  }

  const chooseMigration = async (page, name, button) => {
    await row(page, name).getByRole('button', { name: 'Migrate', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Migrate legacy project' });
    await dialog.getByText('Migrating project might lose your changes. Please make a backup of your project before migration.').waitFor();
    return { dialog, go: () => dialog.getByRole('button', { name: button }).click() };
  };

  return [
    withHost(
      'project controls: "Migrate a Copy" copies with the picked location, migrates the copy and opens it',
      // The gated copy holds a folder of this name after three files, until the test lets it end.
      { legacy: ['long-copy-fixture'], packages: true },
      async (h) => {
        await h.register('long-copy-fixture');
        await h.answer('environment_check_project_name', 'Ok');
        const source = h.path('long-copy-fixture');
        const elsewhere = join(h.root, '..', 'Migrated Copies');
        mkdirSync(elsewhere, { recursive: true });
        const page = await open(h.host);
        await row(page, 'long-copy-fixture').getByRole('button', { name: 'Migrate', exact: true }).waitFor();
        await shot(page, 'legacy-row');
        const { dialog, go } = await chooseMigration(page, 'long-copy-fixture', 'Migrate a Copy');
        await shot(page, 'migrate-choice');
        await go();
        // The name dialog, under the migration's title.
        await dialog.getByLabel('Project name').waitFor();
        assert.equal(await dialog.getByLabel('Project name').inputValue(), 'long-copy-fixture-Migrated');
        assert.equal(await dialog.getByLabel('Location').inputValue(), h.root);
        await h.pickFolder(elsewhere);
        await dialog.getByRole('button', { name: 'Select' }).click();
        await until(async () => (await dialog.getByLabel('Location').inputValue()) === elsewhere, 'the picked location');
        const copy = join(elsewhere, 'long-copy-fixture-Migrated');
        await dialog.locator('code', { hasText: copy }).waitFor();
        await dialog.getByText('Ready to create a project!').waitFor();
        await shot(page, 'migrate-copy-name');
        // The archives are held, so that the migration's own step shows too.
        h.packages.hold();
        await dialog.getByRole('button', { name: 'Create' }).click();
        await dialog.getByText('Copying project for migration...').waitFor();
        await dialog.getByText('Do not close the window.').waitFor();
        await until(async () => Number((await dialog.locator('[data-copy-progress]').getAttribute('data-copy-progress')).split('/')[0]) > 0, 'copy progress');
        assert.equal(await dialog.getByRole('button', { name: 'Cancel' }).count(), 0, 'the progress has no buttons');
        await shot(page, 'migrate-copy-progress');
        await h.finish();
        await dialog.getByText('Migrating project...').waitFor();
        await shot(page, 'migrating');
        h.packages.release();
        await toast(page, 'Project was migrated successfully.').waitFor();
        await until(() => manageSearch(page) === copy, 'the manage page of the copy');
        assertMigrated(copy);
        assertLegacy(source);
        assert.ok(
          (await h.call('environment_projects')).some((p) => p.path === copy),
          'the copy is in the project list',
        );
        return page;
      },
    ),

    withHost(
      'project controls: "Migrate in-place" and "Backup and Migrate" (the archive first)',
      { legacy: ['InPlace', 'Backed'], packages: true },
      async (h) => {
        await h.register('InPlace', 'Backed');
        const page = await open(h.host);
        const inPlace = await chooseMigration(page, 'InPlace', 'Migrate in-place');
        await inPlace.go();
        await toast(page, 'Project was migrated successfully.').waitFor();
        await until(() => manageSearch(page) === h.path('InPlace'), 'the manage page of the project');
        assertMigrated(h.path('InPlace'));

        await page.goBack();
        await page.waitForSelector('[data-page=projects]');
        // Gone before the second migration, whose toast has the same text.
        await toast(page, 'Project was migrated successfully.').waitFor({ state: 'hidden' });
        const backed = await chooseMigration(page, 'Backed', 'Backup and Migrate');
        await backed.go();
        const backup = page.getByRole('dialog', { name: 'Back up "Backed"?' });
        await backup.getByRole('button', { name: 'Back up now' }).waitFor();
        await shot(page, 'migrate-backup-dialog');
        assertLegacy(h.path('Backed'));
        await backup.getByRole('button', { name: 'Back up now' }).click();
        await toast(page, 'Backup was created successfully.').waitFor();
        await toast(page, 'Project was migrated successfully.').waitFor();
        await until(() => manageSearch(page) === h.path('Backed'), 'the manage page of the backed-up project');
        assertMigrated(h.path('Backed'));
        // The archive holds the project as it was before.
        const archives = readdirSync(h.backups).filter((f) => f.startsWith('Backed') && f.endsWith('.zip'));
        assert.equal(archives.length, 1);
        assert.ok(readFileSync(join(h.backups, archives[0])).includes('Assets/VIRSDK/Plugins/VIRSDK3.dll'), 'the legacy SDK is in the archive');
        return page;
      },
    ),

    withHost(
      'project controls: Unity holding the lock stops the migration; 2017.4 and missing projects disable their buttons with the reason',
      { legacy: ['Locked'], projects: { Old: { unity: '2017.4.40f1' }, Gone: {}, Fine: {} } },
      async (h) => {
        await h.register('Locked', 'Old', 'Gone', 'Fine');
        mkdirSync(join(h.path('Locked'), 'Temp'), { recursive: true });
        const lock = join(h.path('Locked'), 'Temp', 'UnityLockfile');
        writeFileSync(lock, '');
        const holder = spawn('flock', ['--exclusive', lock, 'sleep', '60'], { stdio: 'ignore' });
        try {
          await until(async () => (await h.call('project_is_unity_launching', { projectPath: h.path('Locked') })) === true, 'the lock held');
          rmSync(h.path('Gone'), { recursive: true, force: true });
          const page = await open(h.host);
          await page.getByRole('button', { name: 'Refresh Projects' }).first().click();
          await page.locator(`[data-project="${h.path('Gone')}"][data-dimmed]`).waitFor();

          await row(page, 'Locked').getByRole('button', { name: 'Migrate', exact: true }).click();
          await toast(page, 'Unity must be closed before migration.').waitFor();
          assert.equal(await page.getByRole('dialog').count(), 0, 'no dialog opened');

          // Unity 2017.4: a disabled "Manage" with its tooltip.
          const old = row(page, 'Old').getByRole('button', { name: 'Manage', exact: true });
          assert.equal(await old.isDisabled(), true);
          assert.equal(await old.getAttribute('data-manage-or-migrate'), 'manage');
          await old.hover();
          await page.getByRole('tooltip').getByText('VPM is not supported with Unity 2017 or older.').waitFor();
          await shot(page, 'manage-2017-tooltip');
          await old.click({ force: true });
          assert.equal(manageSearch(page), null, 'a disabled Manage does not navigate');

          // The missing project: the reason in place of the button's own tooltip.
          const gone = row(page, 'Gone').getByRole('button', { name: 'Manage', exact: true });
          assert.equal(await gone.isDisabled(), true);
          await gone.hover();
          await page.getByRole('tooltip').getByText('Project does not exist at the location.').waitFor();
          await shot(page, 'missing-project-tooltip');
          // Its editor select and build target picker are disabled too; the category select is not.
          assert.equal(await row(page, 'Gone').getByRole('combobox', { name: 'Unity editor' }).isDisabled(), true);
          assert.equal(await row(page, 'Gone').getByRole('button', { name: 'Build target' }).isDisabled(), true);
          assert.equal(await row(page, 'Gone').getByRole('combobox', { name: 'Category' }).isDisabled(), false);

          // A normal project's "Manage" opens its manage page.
          await row(page, 'Fine').getByRole('button', { name: 'Manage', exact: true }).click();
          await until(() => manageSearch(page) === h.path('Fine'), 'the manage page');
          return page;
        } finally {
          holder.kill('SIGKILL');
        }
      },
    ),

    withHost(
      'project controls: the Unity editor select stores and clears the per-project editor; Android without its module warns',
      { projects: { Editors: { unity: '2022.3.22f1' }, Unmatched: { unity: '6000.0.67f1' } } },
      async (h) => {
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
        const page = await open(h.host);
        const editors = row(page, 'Editors');
        const select = editors.getByRole('combobox', { name: 'Unity editor' });
        await until(async () => (await select.getAttribute('data-unity-editor')) === hub2022, 'the matching install chosen');

        await select.click();
        await page.getByRole('option', { name: '2019.4.31f1 (Manual)' }).waitFor();
        assert.equal(await page.getByRole('option', { name: 'Auto (match project version)' }).count(), 0, 'no Auto without a per-project editor');
        await shot(page, 'unity-editor-select');
        await page.getByRole('option', { name: '2019.4.31f1 (Manual)' }).click();
        await until(async () => (await h.call('project_get_unity_path', { projectPath: h.path('Editors') })) === manual2019, 'the editor stored');
        await until(async () => (await select.innerText()).includes('2019.4.31f1'), 'the chosen editor shown');
        await select.click();
        await page.getByRole('option', { name: 'Auto (match project version)' }).click();
        await until(async () => (await h.call('project_get_unity_path', { projectPath: h.path('Editors') })) === null, 'the editor cleared');
        await until(async () => (await select.getAttribute('data-unity-editor')) === hub2022, 'the matching install again');

        // A version with no install.
        const unmatched = row(page, 'Unmatched').getByRole('combobox', { name: 'Unity editor' });
        assert.equal((await unmatched.innerText()).trim(), '6000.0.67f1');
        await unmatched.click();
        const notInstalled = page.getByRole('option', { name: '6000.0.67f1 — not installed' });
        await notInstalled.waitFor();
        assert.equal(await notInstalled.getAttribute('aria-disabled'), 'true');
        await page.keyboard.press('Escape');

        // Android for the 2022 editor, which lacks its module.
        const target = editors.getByRole('button', { name: 'Build target' });
        assert.equal(await target.getAttribute('title'), 'Build target: Windows (default) — click to change');
        await target.click();
        const android = page.getByRole('menuitemradio', { name: /Android \(Quest\)/ });
        await android.getByText('Not installed').waitFor();
        assert.equal(await page.getByRole('menuitemradio', { name: /iOS/ }).getByText('Not installed').count(), 0);
        await shot(page, 'build-target-menu');
        await android.click();
        await toast(page, /Android Build Support isn't installed for Unity 2022\.3\.22f1 yet/).waitFor();
        await until(
          async () => (await h.call('environment_projects')).find((p) => p.path === h.path('Editors'))?.build_target === 'Android',
          'the target stored',
        );
        await until(async () => (await target.getAttribute('data-missing')) === 'true', 'the amber trigger');
        assert.equal(await target.getAttribute('title'), 'Build target: Android — not installed for Unity 2022.3.22f1 yet, click to change or install it');
        await page.screenshot({ path: join(shotDir, 'controls-missing-module-warning.png') });
        await page.getByRole('button', { name: 'Open Download Unity' }).click();
        await until(() => {
          const u = new URL(page.url());
          return u.pathname.replace(/\/$/, '') === '/installs' && u.searchParams.get('tab') === 'unity';
        }, 'the installs page on its Unity tab');
        return page;
      },
    ),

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
      async (h) => {
        await h.register('One', 'Two', 'Three', 'Plain');
        const page = await open(h.host);
        const category = (name) => row(page, name).getByRole('combobox', { name: 'Category' });
        await until(async () => (await category('One').innerText()).trim() === 'Worlds', 'the detected category');
        assert.equal((await category('Plain').innerText()).trim(), 'Other');

        await category('One').click();
        await page.getByRole('option', { name: 'Auto' }).waitFor();
        await shot(page, 'category-select');
        await page.getByRole('option', { name: 'Custom…' }).click();
        const dialog = page.getByRole('dialog', { name: 'Custom project type' });
        const field = dialog.getByPlaceholder('e.g. Assets, Tools…');
        assert.equal(await field.inputValue(), '');
        assert.equal(await dialog.getByRole('button', { name: 'Delete' }).count(), 0, 'no Delete for a built-in value');
        await field.fill('   ');
        await dialog.getByRole('button', { name: 'Save' }).click();
        await toast(page, 'Enter a name for the custom type').waitFor();
        assert.equal(await dialog.isVisible(), true, 'the dialog stays');
        await field.fill('  Tools ');
        await shot(page, 'category-custom-dialog');
        await field.press('Enter');
        await dialog.waitFor({ state: 'hidden' });
        await until(async () => (await category('One').innerText()).trim() === 'Tools', 'the custom category shown');
        await until(async () => (await h.call('environment_custom_project_types')).includes('Tools'), 'the custom type stored');
        assert.equal((await h.call('environment_project_type_overrides'))[h.path('One')], 'Tools');

        // A name the native rule refuses (nothing is left of it) comes back with its message.
        await category('Plain').click();
        await page.getByRole('option', { name: 'Custom…' }).click();
        await dialog.getByPlaceholder('e.g. Assets, Tools…').fill('!!!');
        await dialog.getByRole('button', { name: 'Save' }).click();
        await toast(page, 'Type can only contain letters, numbers, spaces, dashes and underscores').waitFor();
        await until(async () => (await category('Plain').innerText()).trim() === 'Other', 'the override rolled back');
        assert.deepEqual(await h.call('environment_custom_project_types'), ['Tools']);
        assert.equal((await h.call('environment_project_type_overrides'))[h.path('Plain')], undefined);

        for (const name of ['Two', 'Three']) await h.call('environment_set_project_type_override', { path: h.path(name), projectType: 'Tools' });
        await page.reload();
        await page.waitForSelector('[data-page=projects]');
        await until(async () => (await category('Three').innerText()).trim() === 'Tools', 'three projects on Tools');
        await row(page, 'One').getByRole('button', { name: 'Edit custom type "Tools"' }).click();
        const edit = page.getByRole('dialog', { name: 'Custom project type' });
        assert.equal(await edit.getByPlaceholder('e.g. Assets, Tools…').inputValue(), 'Tools');
        await edit.getByRole('button', { name: 'Delete' }).click();
        const confirm = page.getByRole('dialog', { name: 'Delete “Tools”?' });
        await confirm
          .getByText('3 projects currently set to this type will fall back to auto-detection. This removes it from the category list everywhere.')
          .waitFor();
        await shot(page, 'category-delete-confirm');
        await confirm.getByRole('button', { name: 'Delete' }).click();
        await toast(page, 'Deleted “Tools”').waitFor();
        await edit.waitFor({ state: 'hidden' });
        for (const name of ['One', 'Two', 'Three']) await until(async () => (await category(name).innerText()).trim() === 'Worlds', `${name} back to Worlds`);
        assert.deepEqual(await h.call('environment_custom_project_types'), []);
        assert.deepEqual(await h.call('environment_project_type_overrides'), {});
        return page;
      },
    ),
  ];
}
