// Browser tests of the backup dialogs, reached through the flows of the test
// entry object (`window.__orvandel.flows`). Each test starts a test host of
// its own on a fresh data folder with fixture projects; the project backup and
// the restore as a new project are the real commands, the commands of areas
// not built yet answer what the tests script.
import { chmodSync, copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { expect, flowEnd, HIDE_TOASTS, newTestPage, shot as screenshot, startFlow, test } from './fixtures.mjs';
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

/** A host whose project folder holds `projects` (name -> extra files), with a backups folder of its own. */
async function backupHost(hosts, projects) {
  let root;
  let backups;
  const host = await hosts.start({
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
  const { fetch: hostFetch, call, answer, ops } = host;
  const pickFolder = (path) => hostFetch('/__test/dialog', { method: 'POST', body: JSON.stringify([path]) }).then((r) => expect(r.status).toBe(204));
  const finish = () => hostFetch('/__test/finish', { method: 'POST' }).then((r) => expect(r.status).toBe(204));
  const named = (end) => () => (existsSync(backups) ? readdirSync(backups).filter((f) => f.endsWith(end)) : []);
  // An archive is written under a hidden partial name and gets its own name only once complete.
  const archives = named('.zip');
  const partials = named('.partial');
  return { host, root, backups, path: (name) => join(root, name), call, answer, pickFolder, finish, ops, archives, partials };
}

/** The page on a Linux-style start-up (paths joined with "/"), listening to the plugin events. */
async function open(context, host, url = '/library') {
  const page = await newTestPage(context, { linux: true });
  await page.goto(host.url + url);
  await page.waitForSelector('[data-page]', { state: 'attached' });
  await page.evaluate(() => {
    window.__pluginEvents = [];
    window.__orvandel.onPluginEvent((event, payload) => window.__pluginEvents.push([event, payload]));
  });
  return page;
}

const expectFlowEnd = (page, value, message = 'the end of the flow') => expect.poll(() => flowEnd(page), { message }).toEqual({ value });
const pluginEvents = (page) => page.evaluate(() => window.__pluginEvents);
const shot = (page, name) => screenshot(page, `backup-${name}`, { style: HIDE_TOASTS });

/** A test with a test host of its own (see backupHost). */
const withHost = (name, projects, run) =>
  test(name, async ({ context, hosts }) => {
    await run(await backupHost(hosts, projects), context);
  });

const SHOWCASE = {
  'Assets/Scenes/Main.unity': 'scene\n',
  'Assets/gated-backup-files/Texture.txt': 'texture\n',
  'Assets/gated-backup-files/Model.txt': 'model\n',
};
withHost(
  'backup: a project backed up with progress under a custom name, then listed and restored as a new project',
  { 'Avatar Showcase': SHOWCASE },
  async (h, context) => {
    const source = h.path('Avatar Showcase');
    expect(await h.call('environment_add_detected_projects', { projectPaths: [source] })).toBe('Successful');
    const page = await open(context, h.host);

    // No archives yet (the list command fails here: that counts as none).
    await startFlow(page, 'startProjectBackupFlow', source);
    const ask = page.getByRole('dialog', { name: 'Back up "Avatar Showcase"?' });
    await ask.getByText('This zips "Avatar Showcase" into the backups folder.').waitFor();
    const name = ask.getByPlaceholder('Name (optional, defaults to "Avatar Showcase")');
    await name.fill('  Before cleanup: v2? ');
    await expect(ask.getByRole('button', { name: 'Create another backup' })).toHaveCount(0);
    await shot(page, 'ask-none');
    await ask.getByRole('button', { name: 'Back up now' }).click();

    // The gated files hold the backup: the progress dialog shows what is done so far.
    const progress = page.getByRole('dialog', { name: 'Backup Project' });
    await progress.getByText('Creating a backup...').waitFor();
    const counted = progress.locator('[data-backup-progress]');
    await expect
      .poll(
        async () => {
          const [done, total] = (await counted.getAttribute('data-backup-progress')).split('/').map(Number);
          return done > 0 && done < total;
        },
        { message: 'a partly filled progress bar' },
      )
      .toBe(true);
    await progress.getByText(/^Processing \d+\/\d+ entries$/).waitFor();
    await shot(page, 'progress');
    await h.finish();
    await page.getByText('Backup was created successfully.').waitFor();
    await progress.waitFor({ state: 'detached' });
    await expectFlowEnd(page, null);
    await expect.poll(() => pluginEvents(page)).toEqual([['backup-finished', { projectPath: source }]]);
    const written = h.archives();
    expect(written).toHaveLength(1);
    const [archive] = written;
    expect(archive).toMatch(/^Avatar Showcase-Before cleanup v2-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.zip$/);
    const archivePath = join(h.backups, archive);

    // The same dialog, the list answered with the real archive: one, then three.
    await h.answer('project_list_backups', [entryOf(archivePath)]);
    await startFlow(page, 'startProjectBackupFlow', source);
    const one = page.getByRole('dialog', { name: '"Avatar Showcase" already has 1 backup' });
    await one.locator(`[data-backup-entry="${archive}"]`).waitFor();
    await one.getByRole('button', { name: 'Show in folder' }).click();
    await expect.poll(h.ops, { message: 'the archive revealed' }).toContain(`reveal:${archivePath}`);
    await page.keyboard.press('Escape');
    await one.waitFor({ state: 'hidden' });
    await expectFlowEnd(page, null);
    for (const n of [1, 2]) copyFileSync(archivePath, join(h.backups, `older-${n}.zip`));
    await h.answer('project_list_backups', [entryOf(archivePath), entryOf(join(h.backups, 'older-1.zip')), entryOf(join(h.backups, 'older-2.zip'))]);
    await startFlow(page, 'startProjectBackupFlow', source);
    const three = page.getByRole('dialog', { name: '"Avatar Showcase" already has 3 backups' });
    await three.locator('[data-backup-entry]').nth(2).waitFor();
    await expect
      .poll(() => three.locator('[data-backup-entry]').evaluateAll((rows) => rows.map((r) => r.dataset.backupEntry)))
      .toEqual([archive, 'older-1.zip', 'older-2.zip']);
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
    await expect(field).toHaveValue('Avatar Showcase (Restored)');
    await expect
      .poll(() => field.evaluate((el) => [document.activeElement === el, el.selectionStart, el.selectionEnd]), { message: 'the name focused and selected' })
      .toEqual([true, 0, 'Avatar Showcase (Restored)'.length]);
    await expect(restore.locator('[data-location]')).toHaveText(h.root);
    const button = restore.getByRole('button', { name: 'Restore', exact: true });
    await restore.getByText('Using multibyte characters may cause problems.').waitFor();
    await expect(button, 'a warning allows restoring').toBeEnabled();
    await h.answer('environment_check_project_name', 'AlreadyExists');
    await field.fill('Avatar Showcase');
    await restore.locator('[data-name-check=checking]').waitFor();
    await restore.getByText('The directory already exists.').waitFor();
    await expect(button).toBeDisabled();
    await h.answer('environment_check_project_name', 'Ok');
    await field.fill('Showcase Restored ');
    await restore.getByText('Ready to create a project!').waitFor();
    const target = join(h.host.dataFolder, 'Restored Projects');
    await h.pickFolder(target);
    await restore.getByRole('button', { name: 'Select' }).click();
    await expect(restore.locator('[data-location]'), 'the picked location').toHaveText(target);
    await restore.getByText('Ready to create a project!').waitFor();
    await shot(page, 'restore-project');
    await button.click();
    await page.getByText('Restored as a new project.').waitFor();
    await restore.waitFor({ state: 'hidden' });
    const restored = join(target, 'Showcase Restored');
    await page.waitForURL((u) => u.pathname === '/projects/manage' && u.searchParams.get('projectPath') === restored);
    expect(filesOf(restored)).toEqual(filesOf(source));
    await expect
      .poll(async () => (await h.call('environment_projects')).map((p) => p.path), { message: 'the restored project is registered' })
      .toContain(restored);
    // The restore took the user to the restored project: the backup dialog below closed with it,
    // backing up nothing.
    await three.waitFor({ state: 'hidden' });
    await expectFlowEnd(page, null);
    expect(h.archives(), 'nothing more backed up').toHaveLength(3);
  },
);

withHost('backup: restore refusals keep the dialog; a failing name check leaves Restore usable', { Refusals: {} }, async (h, context) => {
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
  const page = await open(context, h.host);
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
  expect(readdirSync(h.path('Taken')), 'the existing folder is untouched').toEqual([]);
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
  expect(existsSync(h.path('Fresh')), 'nothing left of the refused restore').toBe(false);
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
  await expect(button).toBeEnabled();
  await shot(page, 'name-check-failed');
  await button.click();
  await page.getByText('Restored as a new project.').waitFor();
  await page.waitForURL((u) => u.pathname === '/projects/manage' && u.searchParams.get('projectPath') === h.path('Refusals (Restored)'));
  expect(existsSync(h.path('Refusals (Restored)/ProjectSettings/ProjectVersion.txt'))).toBe(true);
  await page.keyboard.press('Escape');
  await list.waitFor({ state: 'hidden' });
  await expectFlowEnd(page, null);
});

withHost('backup: cancelling a running backup leaves no archive and no "backup-finished"', { 'Large Fixture': SHOWCASE }, async (h, context) => {
  const page = await open(context, h.host);
  await startFlow(page, 'startProjectBackupFlow', h.path('Large Fixture'));
  await page.getByRole('dialog', { name: 'Back up "Large Fixture"?' }).getByRole('button', { name: 'Back up now' }).click();
  const progress = page.getByRole('dialog', { name: 'Backup Project' });
  const counted = progress.locator('[data-backup-progress]');
  await expect.poll(async () => Number((await counted.getAttribute('data-backup-progress')).split('/')[0]), { message: 'progress' }).toBeGreaterThan(0);
  await expect.poll(h.partials, { message: 'the archive being written' }).toHaveLength(1);
  expect(h.archives(), 'no archive under its own name while it is written').toEqual([]);
  await progress.getByRole('button', { name: 'Cancel' }).click();
  await page.getByText('Backup was canceled.').waitFor();
  await progress.waitFor({ state: 'detached' });
  await expectFlowEnd(page, null);
  // The held files go on, see the stop, and the compressor removes its archive.
  await h.finish();
  await expect.poll(h.partials, { message: 'the archive removed' }).toHaveLength(0);
  expect(h.archives()).toEqual([]);
  await expect(page.getByText('Backup was created successfully.')).toHaveCount(0);
  expect(await pluginEvents(page)).toEqual([]);
});

withHost('backup: Escape dismisses the backup dialog of every kind without backing up', { Quiet: {} }, async (h, context) => {
  await h.answer('collections_list_backups', []);
  await h.answer('blender_version_list_backups', []);
  await h.answer('plugin_list_backups', []);
  const page = await open(context, h.host);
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
    await expectFlowEnd(page, value, flow);
  }
  await expect(page.getByRole('dialog'), 'no progress dialog').toHaveCount(0);
  expect(h.archives()).toEqual([]);
  await expect(page.getByText(/^Backed up to/)).toHaveCount(0);
});

withHost('backup: the collection, Blender version and plugin-file dialogs and their restores', {}, async (h, context) => {
  const zip = (name) => ({ path: `/data/backups/${name}`, file_name: name, created_at: '2026-03-04T05:06:07Z', bytes: 1536 });
  const page = await open(context, h.host);

  // A group: its archive, a refused restore, then one that navigates to the new group.
  await h.answer('collections_list_backups', [zip('Worlds-2026.zip')]);
  await h.answer('collections_restore_backup', {
    collection_id: null,
    collection_name: 'Worlds',
    restored_projects: [],
    restored_blender_versions: [],
    restored_plugin_items: [],
    errors: ['Alpha: not a Unity project'],
  });
  await startFlow(page, 'confirmCollectionBackupFlow', 'g1', 'Worlds', 3);
  const group = page.getByRole('dialog', { name: '"Worlds" already has 1 backup' });
  await group.getByText('This zips everything in "Worlds" into the Group Backups folder (3 items).').waitFor();
  await group.getByText('1.5 KB').waitFor();
  await expect(group.getByRole('textbox'), 'no name field for a group').toHaveCount(0);
  await shot(page, 'ask-collection');
  await group.getByRole('button', { name: 'Restore this backup' }).click();
  const restoreGroup = page.getByRole('dialog', { name: 'Restore collection backup' });
  await restoreGroup.getByText('Extracts every project and Blender version in "Worlds-2026.zip" into new folders', { exact: false }).waitFor();
  await expect(restoreGroup.locator('[data-location]'), 'the default project folder').toHaveText(h.root);
  await restoreGroup
    .getByText('Restored Unity projects go here, each in its own new folder; restored Blender versions go to the managed Blender versions folder.')
    .waitFor();
  await shot(page, 'restore-collection');
  await restoreGroup.getByRole('button', { name: 'Restore', exact: true }).click();
  await page.getByText('Alpha: not a Unity project').waitFor();
  await h.answer('collections_restore_backup', {
    collection_id: 'g-new',
    collection_name: 'Worlds',
    restored_projects: ['/data/projects/Alpha', '/data/projects/Beta'],
    restored_blender_versions: ['4.2'],
    restored_plugin_items: [],
    errors: ['Gamma: missing'],
  });
  await restoreGroup.getByRole('button', { name: 'Restore', exact: true }).click();
  await page.getByText('Restored "Worlds" (3 items) — 1 skipped.').waitFor();
  await restoreGroup.waitFor({ state: 'hidden' });
  await page.waitForURL((u) => u.pathname === '/collections/groups/g-new');
  // The group's backup dialog closed with the restore, backing up nothing.
  await group.waitFor({ state: 'hidden' });
  await expectFlowEnd(page, false);

  // A Blender version: two archives, a name taken, then restored.
  await h.answer('blender_version_list_backups', [zip('blender-4.2-a.zip'), zip('blender-4.2-b.zip')]);
  await h.answer('blender_version_restore_backup', 'AlreadyExists');
  await startFlow(page, 'confirmBlenderVersionBackupFlow', 'blender-4.2', 'Blender 4.2');
  const version = page.getByRole('dialog', { name: '"Blender 4.2" already has 2 backups' });
  await version.getByText('This zips "Blender 4.2" into the Blender Version Backups folder.').waitFor();
  await version.locator('[data-backup-entry="blender-4.2-b.zip"]').getByRole('button', { name: 'Restore as a new version' }).click();
  const restoreVersion = page.getByRole('dialog', { name: 'Restore backup as new Blender version' });
  const versionName = restoreVersion.getByRole('textbox', { name: 'Name' });
  await expect(versionName).toHaveValue('Blender 4.2 (Restored)');
  await restoreVersion.getByRole('button', { name: 'Restore', exact: true }).click();
  await page.getByText('A Blender version with that name already exists.').waitFor();
  await versionName.fill('   ');
  await expect(restoreVersion.getByRole('button', { name: 'Restore', exact: true })).toBeDisabled();
  await versionName.fill('Blender 4.2 copy');
  await shot(page, 'restore-blender');
  await h.answer('blender_version_restore_backup', 'Successful');
  await restoreVersion.getByRole('button', { name: 'Restore', exact: true }).click();
  await page.getByText('Restored as a new Blender version.').waitFor();
  await restoreVersion.waitFor({ state: 'hidden' });
  await version.getByRole('button', { name: 'Open backups folder' }).click();
  await expectFlowEnd(page, false);
  await expect.poll(h.ops, { message: 'the first archive revealed' }).toContain('reveal:/data/backups/blender-4.2-a.zip');

  // The Blender backup itself, once confirmed.
  await h.answer('blender_version_list_backups', []);
  await h.answer('blender_version_backup', '/data/backups/blender-4.2-2026.zip');
  await startFlow(page, 'startBlenderVersionBackupFlow', 'blender-4.2', 'Blender 4.2');
  await page.getByRole('dialog', { name: 'Back up "Blender 4.2"?' }).getByRole('button', { name: 'Back up now' }).click();
  await page.getByText('Backed up to /data/backups/blender-4.2-2026.zip').waitFor();
  await expectFlowEnd(page, null);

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
  await expectFlowEnd(page, true);

  // Several groups at once.
  await startFlow(page, 'confirmBulkCollectionBackupFlow', 2);
  const bulk = page.getByRole('dialog', { name: 'Export 2 groups?' });
  await bulk.getByText('This zips each selected group into its own archive in the Group Backups folder.').waitFor();
  await shot(page, 'bulk');
  await bulk.getByRole('button', { name: 'Export' }).click();
  await expectFlowEnd(page, true);
});

test('backup: a Blender version backed up, listed and restored by the real commands', async ({ context, hosts }) => {
  let versions;
  const host = await hosts.start({
    prepare: async (data) => {
      versions = join(data, 'Blender');
      mkdirSync(join(versions, 'blender-4.2', 'lib'), { recursive: true });
      writeFileSync(join(versions, 'blender-4.2', 'blender'), '#!/bin/sh\necho "Blender 4.2"\n');
      chmodSync(join(versions, 'blender-4.2', 'blender'), 0o755);
      writeFileSync(join(versions, 'blender-4.2', 'lib', 'libx.so.1'), 'library\n');
      symlinkSync('libx.so.1', join(versions, 'blender-4.2', 'lib', 'libx.so'));
    },
  });
  const backups = join(host.dataFolder, 'BlenderVersionBackups');
  const page = await open(context, host);

  await test.step('backed up into the data folder', async () => {
    await startFlow(page, 'startBlenderVersionBackupFlow', 'blender-4.2', 'Blender 4.2');
    await page.getByRole('dialog', { name: 'Back up "Blender 4.2"?' }).getByRole('button', { name: 'Back up now' }).click();
    await page.getByText(new RegExp(`^Backed up to ${backups}/blender-4\\.2-\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d\\.zip$`)).waitFor();
    await expectFlowEnd(page, null);
    await expect.poll(() => (existsSync(backups) ? readdirSync(backups) : []), { message: 'one archive' }).toHaveLength(1);
  });

  await test.step('listed and restored under its checked name', async () => {
    await startFlow(page, 'confirmBlenderVersionBackupFlow', 'blender-4.2', 'Blender 4.2');
    const version = page.getByRole('dialog', { name: '"Blender 4.2" already has 1 backup' });
    await version.getByRole('button', { name: 'Restore as a new version' }).click();
    const restoreVersion = page.getByRole('dialog', { name: 'Restore backup as new Blender version' });
    await expect(restoreVersion.getByRole('textbox', { name: 'Name' })).toHaveValue('Blender 4.2 (Restored)');
    await restoreVersion.getByRole('button', { name: 'Restore', exact: true }).click();
    await page.getByText('Restored as a new Blender version.').waitFor();
    await restoreVersion.waitFor({ state: 'hidden' });
    await expect.poll(() => readdirSync(versions).sort(), { message: 'the restored version' }).toEqual(['Blender-4.2--Restored-', 'blender-4.2']);
    const restored = join(versions, 'Blender-4.2--Restored-');
    expect(statSync(join(restored, 'blender')).mode & 0o700, 'the program runs again').toBe(0o700);
    expect(readFileSync(join(restored, 'lib', 'libx.so'), 'utf8'), 'the link kept as its file').toBe('library\n');
    await version.getByRole('button', { name: 'Create another backup' }).click();
    await expectFlowEnd(page, true);
  });
});
