// Browser tests of the backup dialogs, reached through the flows of the test
// entry object (`window.__orvandel.flows`). Each test starts a test host of
// its own on a fresh data folder with fixture projects; the project backup and
// the restore as a new project are the real commands, the commands of areas
// not built yet answer what the tests script.
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { hostClient, newTestPage, startHost } from './harness.mjs';
import { storedZip, writeUnityProject } from './projectFiles.mjs';

/** Every file below `folder` (relative path -> text). */
function filesOf(folder) {
  const out = {};
  const walk = (dir) => {
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      const p = join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else out[relative(folder, p)] = readFileSync(p, 'utf8');
    }
  };
  walk(folder);
  return out;
}

/** The list commands' record of an archive on disk. */
const entryOf = (path) => ({ path, file_name: path.split('/').pop(), created_at: statSync(path).mtime.toISOString(), bytes: statSync(path).size });

export default function backupTests({ browser, hostPath, webRoot, shotDir, until, WAIT, SCRIPT_MS, HIDE_TOASTS }) {
  /** A host whose project folder holds `projects` (name -> extra files), with a backups folder of its own. */
  async function backupHost(projects) {
    let root;
    let backups;
    const host = await startHost(hostPath, webRoot, {
      prepare: async (data) => {
        root = join(data, 'Projects');
        backups = join(data, 'Backups');
        mkdirSync(root, { recursive: true });
        writeFileSync(join(data, 'settings.json'), JSON.stringify({ defaultProjectPath: root, projectBackupPath: backups }, null, 2));
        for (const [name, files] of Object.entries(projects)) {
          writeUnityProject(join(root, name));
          for (const [file, text] of Object.entries(files)) {
            mkdirSync(join(root, name, file, '..'), { recursive: true });
            writeFileSync(join(root, name, file), text);
          }
        }
      },
    });
    const { fetch: hostFetch, call, answer } = hostClient(host, SCRIPT_MS);
    const pickFolder = (path) => hostFetch('/__test/dialog', { method: 'POST', body: JSON.stringify([path]) }).then((r) => assert.equal(r.status, 204));
    const finish = () => hostFetch('/__test/finish', { method: 'POST' }).then((r) => assert.equal(r.status, 204));
    const ops = async () => (await hostFetch('/__test/ops')).json();
    const archives = () => (existsSync(backups) ? readdirSync(backups).filter((f) => f.endsWith('.zip')) : []);
    return { host, root, backups, path: (name) => join(root, name), call, answer, pickFolder, finish, ops, archives };
  }

  /** The page on a Linux-style start-up (paths joined with "/"), listening to the plugin events. */
  async function open(host, url = '/library') {
    const page = await newTestPage(browser, WAIT.timeout, { linux: true });
    await page.goto(host.url + url);
    await page.waitForSelector('[data-page]', { state: 'attached' });
    await page.evaluate(() => {
      window.__pluginEvents = [];
      window.__orvandel.onPluginEvent((event, payload) => window.__pluginEvents.push([event, payload]));
    });
    return page;
  }

  /** Starts a flow of `window.__orvandel.flows`; `flowEnd` waits for its end. */
  const startFlow = (page, name, ...args) =>
    page.evaluate(
      ([n, a]) => {
        window.__flowEnd = null;
        window.__orvandel.flows[n](...a).then(
          (value) => (window.__flowEnd = { value: value ?? null }),
          (error) => (window.__flowEnd = { error }),
        );
      },
      [name, args],
    );
  const flowEnd = (page) => until(() => page.evaluate(() => window.__flowEnd), 'the end of the flow');
  const pluginEvents = (page) => page.evaluate(() => window.__pluginEvents);
  const shot = (page, name) => page.screenshot({ path: join(shotDir, `backup-${name}.png`), style: HIDE_TOASTS });

  const withHost = (name, projects, run) => [
    name,
    async () => {
      const h = await backupHost(projects);
      try {
        return await run(h);
      } finally {
        // Stopped after the runner's screenshot of the test's last page.
        setTimeout(() => h.host.stop(), 3000);
      }
    },
  ];

  const SHOWCASE = {
    'Assets/Scenes/Main.unity': 'scene\n',
    'Assets/gated-backup-files/Texture.txt': 'texture\n',
    'Assets/gated-backup-files/Model.txt': 'model\n',
  };

  return [
    withHost(
      'backup: a project backed up with progress under a custom name, then listed and restored as a new project',
      { 'Avatar Showcase': SHOWCASE },
      async (h) => {
        const source = h.path('Avatar Showcase');
        assert.equal(await h.call('environment_add_detected_projects', { projectPaths: [source] }), 'Successful');
        const page = await open(h.host);

        // No archives yet (the list command fails here: that counts as none).
        await startFlow(page, 'startProjectBackupFlow', source);
        const ask = page.getByRole('dialog', { name: 'Back up "Avatar Showcase"?' });
        await ask.getByText('This zips "Avatar Showcase" into the backups folder.').waitFor();
        const name = ask.getByPlaceholder('Name (optional, defaults to "Avatar Showcase")');
        await name.fill('  Before cleanup: v2? ');
        assert.equal(await ask.getByRole('button', { name: 'Create another backup' }).count(), 0);
        await shot(page, 'ask-none');
        await ask.getByRole('button', { name: 'Back up now' }).click();

        // The gated files hold the backup: the progress dialog shows what is done so far.
        const progress = page.getByRole('dialog', { name: 'Backup Project' });
        await progress.getByText('Creating a backup...').waitFor();
        const counted = progress.locator('[data-backup-progress]');
        await until(async () => {
          const [done, total] = (await counted.getAttribute('data-backup-progress')).split('/').map(Number);
          return done > 0 && done < total;
        }, 'a partly filled progress bar');
        await progress.getByText(/^Processing \d+\/\d+ entries$/).waitFor();
        await shot(page, 'progress');
        await h.finish();
        await page.getByText('Backup was created successfully.').waitFor();
        await progress.waitFor({ state: 'detached' });
        assert.deepEqual(await flowEnd(page), { value: null });
        assert.deepEqual(await pluginEvents(page), [['backup-finished', { projectPath: source }]]);
        const [archive, ...others] = h.archives();
        assert.equal(others.length, 0);
        assert.match(archive, /^Avatar Showcase-Before cleanup v2-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.zip$/);
        const archivePath = join(h.backups, archive);

        // The same dialog, the list answered with the real archive: one, then three.
        await h.answer('project_list_backups', [entryOf(archivePath)]);
        await startFlow(page, 'startProjectBackupFlow', source);
        const one = page.getByRole('dialog', { name: '"Avatar Showcase" already has 1 backup' });
        await one.locator(`[data-backup-entry="${archive}"]`).waitFor();
        await one.getByRole('button', { name: 'Show in folder' }).click();
        await until(async () => (await h.ops()).includes(`reveal:${archivePath}`), 'the archive revealed');
        await page.keyboard.press('Escape');
        await one.waitFor({ state: 'hidden' });
        assert.deepEqual(await flowEnd(page), { value: null });
        for (const n of [1, 2]) copyFileSync(archivePath, join(h.backups, `older-${n}.zip`));
        await h.answer('project_list_backups', [entryOf(archivePath), entryOf(join(h.backups, 'older-1.zip')), entryOf(join(h.backups, 'older-2.zip'))]);
        await startFlow(page, 'startProjectBackupFlow', source);
        const three = page.getByRole('dialog', { name: '"Avatar Showcase" already has 3 backups' });
        await three.locator('[data-backup-entry]').nth(2).waitFor();
        assert.deepEqual(await three.locator('[data-backup-entry]').evaluateAll((rows) => rows.map((r) => r.dataset.backupEntry)), [
          archive,
          'older-1.zip',
          'older-2.zip',
        ]);
        await three.getByRole('button', { name: 'Create another backup' }).waitFor();
        await three
          .getByText(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/)
          .first()
          .waitFor();
        await shot(page, 'ask-three');

        // Restoring the real archive as a new project, in a folder picked through the dialog script.
        await h.answer('environment_check_project_name', 'WideChar');
        await three.locator(`[data-backup-entry="${archive}"]`).getByRole('button', { name: 'Restore as a new project' }).click();
        const restore = page.getByRole('dialog', { name: 'Restore backup as new project' });
        await restore.getByText(`Extracts "${archive}" into a brand-new project folder — this never overwrites an existing project.`).waitFor();
        const field = restore.getByRole('textbox', { name: 'Name' });
        assert.equal(await field.inputValue(), 'Avatar Showcase (Restored)');
        assert.deepEqual(await field.evaluate((el) => [document.activeElement === el, el.selectionStart, el.selectionEnd]), [
          true,
          0,
          'Avatar Showcase (Restored)'.length,
        ]);
        assert.equal(await restore.locator('[data-location]').innerText(), h.root);
        const button = restore.getByRole('button', { name: 'Restore', exact: true });
        await restore.getByText('Using multibyte characters may cause problems.').waitFor();
        assert.equal(await button.isEnabled(), true, 'a warning allows restoring');
        await h.answer('environment_check_project_name', 'AlreadyExists');
        await field.fill('Avatar Showcase');
        await restore.locator('[data-name-check=checking]').waitFor();
        await restore.getByText('The directory already exists.').waitFor();
        assert.equal(await button.isDisabled(), true);
        await h.answer('environment_check_project_name', 'Ok');
        await field.fill('Showcase Restored ');
        await restore.getByText('Ready to create a project!').waitFor();
        const target = join(h.host.dataFolder, 'Restored Projects');
        await h.pickFolder(target);
        await restore.getByRole('button', { name: 'Select' }).click();
        await until(async () => (await restore.locator('[data-location]').innerText()) === target, 'the picked location');
        await restore.getByText('Ready to create a project!').waitFor();
        await shot(page, 'restore-project');
        await button.click();
        await page.getByText('Restored as a new project.').waitFor();
        await restore.waitFor({ state: 'hidden' });
        const restored = join(target, 'Showcase Restored');
        await page.waitForURL((u) => u.pathname === '/projects/manage' && u.searchParams.get('projectPath') === restored);
        assert.deepEqual(filesOf(restored), filesOf(source));
        const projects = await h.call('environment_projects');
        assert.ok(
          projects.some((p) => p.path === restored),
          'the restored project is registered',
        );
        // The backup dialog stays below until it is answered.
        await three.getByRole('button', { name: 'Open backups folder' }).click();
        await three.waitFor({ state: 'hidden' });
        assert.deepEqual(await flowEnd(page), { value: null });
        assert.equal(h.archives().length, 3, 'nothing more backed up');
        return page;
      },
    ),

    withHost('backup: restore refusals keep the dialog; a failing name check leaves Restore usable', { Refusals: {} }, async (h) => {
      const source = h.path('Refusals');
      const valid = join(h.backups, 'valid.zip');
      const invalid = join(h.backups, 'invalid.zip');
      mkdirSync(h.backups, { recursive: true });
      writeFileSync(
        valid,
        storedZip({
          'ProjectSettings/ProjectVersion.txt': 'm_EditorVersion: 2022.3.22f1\n',
          'Packages/manifest.json': '{"dependencies": {}}\n',
          'Packages/vpm-manifest.json': '{"dependencies": {}, "locked": {}}\n',
        }),
      );
      writeFileSync(invalid, storedZip({ 'readme.txt': 'not a project\n' }));
      mkdirSync(h.path('Taken'));
      await h.answer('project_list_backups', [entryOf(valid), entryOf(invalid)]);
      await h.answer('environment_check_project_name', 'Ok');
      const page = await open(h.host);
      await startFlow(page, 'startProjectBackupFlow', source);
      const list = page.getByRole('dialog', { name: '"Refusals" already has 2 backups' });
      const restoreFrom = async (file) => {
        await list.locator(`[data-backup-entry="${file}"]`).getByRole('button', { name: 'Restore as a new project' }).click();
        const dialog = page.getByRole('dialog', { name: 'Restore backup as new project' });
        await dialog.waitFor();
        return dialog;
      };

      // A folder that exists (the check answered "Ok" regardless): refused natively.
      let dialog = await restoreFrom('valid.zip');
      await dialog.getByRole('textbox', { name: 'Name' }).fill('Taken');
      await dialog.getByText('Ready to create a project!').waitFor();
      await dialog.getByRole('button', { name: 'Restore', exact: true }).click();
      await page.getByText('A folder with that name already exists there.').waitFor();
      assert.deepEqual(readdirSync(h.path('Taken')), [], 'the existing folder is untouched');
      await dialog.getByRole('textbox', { name: 'Name' }).waitFor();
      await dialog.getByRole('button', { name: 'Cancel' }).click();
      await dialog.waitFor({ state: 'detached' });

      // An archive without a project.
      dialog = await restoreFrom('invalid.zip');
      await dialog.getByRole('textbox', { name: 'Name' }).fill('Fresh');
      await dialog.getByText('Ready to create a project!').waitFor();
      await dialog.getByRole('button', { name: 'Restore', exact: true }).click();
      await page.getByText("This backup doesn't contain a valid Unity project.").waitFor();
      await dialog.getByRole('button', { name: 'Restore', exact: true }).waitFor();
      assert.equal(existsSync(h.path('Fresh')), false, 'nothing left of the refused restore');
      await shot(page, 'restore-refused');
      await dialog.getByRole('button', { name: 'Cancel' }).click();
      await dialog.waitFor({ state: 'detached' });

      // The name check command fails: its text in the message line, Restore still usable.
      await h.answer('environment_check_project_name');
      await page.route('**/__ipc/environment_check_project_name', (route) =>
        route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify({ type: 'Unrecoverable', message: 'the folder cannot be read' }) }),
      );
      dialog = await restoreFrom('valid.zip');
      await dialog.locator('[data-name-check=failed]').getByText('the folder cannot be read').waitFor();
      const button = dialog.getByRole('button', { name: 'Restore', exact: true });
      assert.equal(await button.isEnabled(), true);
      await shot(page, 'name-check-failed');
      await button.click();
      await page.getByText('Restored as a new project.').waitFor();
      await page.waitForURL((u) => u.pathname === '/projects/manage' && u.searchParams.get('projectPath') === h.path('Refusals (Restored)'));
      assert.ok(existsSync(h.path('Refusals (Restored)/ProjectSettings/ProjectVersion.txt')));
      await page.keyboard.press('Escape');
      await list.waitFor({ state: 'hidden' });
      assert.deepEqual(await flowEnd(page), { value: null });
      return page;
    }),

    withHost('backup: cancelling a running backup leaves no archive and no "backup-finished"', { 'Large Fixture': SHOWCASE }, async (h) => {
      const page = await open(h.host);
      await startFlow(page, 'startProjectBackupFlow', h.path('Large Fixture'));
      await page.getByRole('dialog', { name: 'Back up "Large Fixture"?' }).getByRole('button', { name: 'Back up now' }).click();
      const progress = page.getByRole('dialog', { name: 'Backup Project' });
      const counted = progress.locator('[data-backup-progress]');
      await until(async () => Number((await counted.getAttribute('data-backup-progress')).split('/')[0]) > 0, 'progress');
      assert.equal(h.archives().length, 1, 'the archive being written');
      await progress.getByRole('button', { name: 'Cancel' }).click();
      await page.getByText('Backup was canceled.').waitFor();
      await progress.waitFor({ state: 'detached' });
      assert.deepEqual(await flowEnd(page), { value: null });
      // The held files go on, see the stop, and the compressor removes its archive.
      await h.finish();
      await until(async () => h.archives().length === 0, 'the archive removed');
      assert.equal(await page.getByText('Backup was created successfully.').count(), 0);
      assert.deepEqual(await pluginEvents(page), []);
      return page;
    }),

    withHost('backup: Escape dismisses the backup dialog of every kind without backing up', { Quiet: {} }, async (h) => {
      await h.answer('collections_list_backups', []);
      await h.answer('blender_version_list_backups', []);
      await h.answer('plugin_list_backups', []);
      const page = await open(h.host);
      for (const [flow, args, title, value] of [
        ['startProjectBackupFlow', [h.path('Quiet')], 'Back up "Quiet"?', null],
        ['confirmCollectionBackupFlow', ['g1', 'Worlds', 1], 'Back up "Worlds"?', false],
        ['confirmBlenderVersionBackupFlow', ['blender-4.2', 'Blender 4.2'], 'Back up "Blender 4.2"?', false],
        ['startBlenderVersionBackupFlow', ['blender-4.2', 'Blender 4.2'], 'Back up "Blender 4.2"?', null],
        ['confirmPluginFileBackupFlow', ['notes', '/x/notes.txt', 'notes.txt'], 'Back up "notes.txt"?', false],
      ]) {
        await startFlow(page, flow, ...args);
        const dialog = page.getByRole('dialog', { name: title });
        await dialog.getByRole('button', { name: 'Back up now' }).waitFor();
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
        assert.deepEqual(await flowEnd(page), { value }, flow);
      }
      assert.equal(await page.getByRole('dialog').count(), 0, 'no progress dialog');
      assert.deepEqual(h.archives(), []);
      assert.equal(await page.getByText(/^Backed up to/).count(), 0);
      return page;
    }),

    withHost('backup: the collection, Blender version and plugin-file dialogs and their restores', {}, async (h) => {
      const zip = (name) => ({ path: `/data/backups/${name}`, file_name: name, created_at: '2026-03-04T05:06:07Z', bytes: 1536 });
      const page = await open(h.host);

      // A group: its archive, a refused restore, then one that navigates to the new group.
      await h.answer('collections_list_backups', [zip('Worlds-2026.zip')]);
      await h.answer('collections_restore_backup', {
        collection_id: null,
        collection_name: 'Worlds',
        restored_projects: 0,
        restored_blender_versions: 0,
        restored_plugin_items: 0,
        errors: ['Alpha: not a Unity project'],
      });
      await startFlow(page, 'confirmCollectionBackupFlow', 'g1', 'Worlds', 3);
      const group = page.getByRole('dialog', { name: '"Worlds" already has 1 backup' });
      await group.getByText('This zips everything in "Worlds" into the Group Backups folder (3 items).').waitFor();
      await group.getByText('1.5 KB').waitFor();
      assert.equal(await group.getByRole('textbox').count(), 0, 'no name field for a group');
      await shot(page, 'ask-collection');
      await group.getByRole('button', { name: 'Restore this backup' }).click();
      const restoreGroup = page.getByRole('dialog', { name: 'Restore collection backup' });
      await restoreGroup.getByText('Extracts every project and Blender version in "Worlds-2026.zip" into new folders', { exact: false }).waitFor();
      await until(async () => (await restoreGroup.locator('[data-location]').innerText()) === h.root, 'the default project folder');
      await restoreGroup
        .getByText('Restored Unity projects go here, each in its own new folder; restored Blender versions go to the managed Blender versions folder.')
        .waitFor();
      await shot(page, 'restore-collection');
      await restoreGroup.getByRole('button', { name: 'Restore', exact: true }).click();
      await page.getByText('Alpha: not a Unity project').waitFor();
      await h.answer('collections_restore_backup', {
        collection_id: 'g-new',
        collection_name: 'Worlds',
        restored_projects: 2,
        restored_blender_versions: 1,
        restored_plugin_items: 0,
        errors: ['Gamma: missing'],
      });
      await restoreGroup.getByRole('button', { name: 'Restore', exact: true }).click();
      await page.getByText('Restored "Worlds" (3 items) — 1 skipped.').waitFor();
      await restoreGroup.waitFor({ state: 'hidden' });
      await page.waitForURL((u) => u.pathname === '/collections/groups/g-new');
      await group.getByRole('button', { name: 'Create another backup' }).click();
      assert.deepEqual(await flowEnd(page), { value: true });

      // A Blender version: two archives, a name taken, then restored.
      await h.answer('blender_version_list_backups', [zip('blender-4.2-a.zip'), zip('blender-4.2-b.zip')]);
      await h.answer('blender_version_restore_backup', 'AlreadyExists');
      await startFlow(page, 'confirmBlenderVersionBackupFlow', 'blender-4.2', 'Blender 4.2');
      const version = page.getByRole('dialog', { name: '"Blender 4.2" already has 2 backups' });
      await version.getByText('This zips "Blender 4.2" into the Blender Version Backups folder.').waitFor();
      await version.locator('[data-backup-entry="blender-4.2-b.zip"]').getByRole('button', { name: 'Restore as a new version' }).click();
      const restoreVersion = page.getByRole('dialog', { name: 'Restore backup as new Blender version' });
      const versionName = restoreVersion.getByRole('textbox', { name: 'Name' });
      assert.equal(await versionName.inputValue(), 'Blender 4.2 (Restored)');
      await restoreVersion.getByRole('button', { name: 'Restore', exact: true }).click();
      await page.getByText('A Blender version with that name already exists.').waitFor();
      await versionName.fill('   ');
      assert.equal(await restoreVersion.getByRole('button', { name: 'Restore', exact: true }).isDisabled(), true);
      await versionName.fill('Blender 4.2 copy');
      await shot(page, 'restore-blender');
      await h.answer('blender_version_restore_backup', 'Successful');
      await restoreVersion.getByRole('button', { name: 'Restore', exact: true }).click();
      await page.getByText('Restored as a new Blender version.').waitFor();
      await restoreVersion.waitFor({ state: 'hidden' });
      await version.getByRole('button', { name: 'Open backups folder' }).click();
      assert.deepEqual(await flowEnd(page), { value: false });
      await until(async () => (await h.ops()).includes('reveal:/data/backups/blender-4.2-a.zip'), 'the first archive revealed');

      // The Blender backup itself, once confirmed.
      await h.answer('blender_version_list_backups', []);
      await h.answer('blender_version_backup', '/data/backups/blender-4.2-2026.zip');
      await startFlow(page, 'startBlenderVersionBackupFlow', 'blender-4.2', 'Blender 4.2');
      await page.getByRole('dialog', { name: 'Back up "Blender 4.2"?' }).getByRole('button', { name: 'Back up now' }).click();
      await page.getByText('Backed up to /data/backups/blender-4.2-2026.zip').waitFor();
      assert.deepEqual(await flowEnd(page), { value: null });

      // A plugin's file: restored as a copy next to it.
      await h.answer('plugin_list_backups', [zip('notes-2026.zip')]);
      await h.answer('plugin_restore_backup', '/x/notes (Restored).txt');
      await startFlow(page, 'confirmPluginFileBackupFlow', 'notes', '/x/notes.txt', 'notes.txt');
      const file = page.getByRole('dialog', { name: '"notes.txt" already has 1 backup' });
      await file.getByText('This zips "notes.txt" into the Plugin Backups folder.').waitFor();
      await file.getByRole('button', { name: 'Restore as a copy' }).click();
      const restoreFile = page.getByRole('dialog', { name: 'Restore this backup?' });
      await restoreFile.getByText('Extracts "notes-2026.zip" as a new "(Restored)" copy next to "notes.txt". The current file isn\'t touched.').waitFor();
      await shot(page, 'restore-plugin');
      await restoreFile.getByRole('button', { name: 'Restore copy' }).click();
      await page.getByText('Restored as notes (Restored).txt').waitFor();
      await restoreFile.waitFor({ state: 'hidden' });
      await file.getByRole('button', { name: 'Create another backup' }).click();
      assert.deepEqual(await flowEnd(page), { value: true });

      // Several groups at once.
      await startFlow(page, 'confirmBulkCollectionBackupFlow', 2);
      const bulk = page.getByRole('dialog', { name: 'Export 2 groups?' });
      await bulk.getByText('This zips each selected group into its own archive in the Group Backups folder.').waitFor();
      await shot(page, 'bulk');
      await bulk.getByRole('button', { name: 'Export' }).click();
      assert.deepEqual(await flowEnd(page), { value: true });
      return page;
    }),
  ];
}
