// Browser tests of the project's Unity Packages tab. Each test starts a test
// host of its own on a fresh data folder with a fixture Unity project and a
// library of small .unitypackage files added through the real commands;
// imports, removals, marking and the project check are the real commands.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { hostClient, newTestPage, startHost, within } from './harness.mjs';
import { writeUnityProject } from './projectFiles.mjs';

const KIT = ['Assets/Kit/Readme.txt', 'Assets/Kit/Materials/Body.mat'];
const SHADER = ['Assets/Shader/Toon.shader', 'Assets/Shader/Lit.shader', 'Assets/Shader/Include/Common.cginc'];
const PRESENT = ['Assets/Present/Here.txt'];
const PARTLY = ['Assets/Partly/One.txt', 'Assets/Partly/Two.txt'];
const ALSO = ['Assets/Also/There.txt'];
const OTHER = ['Assets/Other/Thing.txt'];

export default function projectUnityPackagesTests({ browser, hostPath, webRoot, shotDir, until, WAIT, SCRIPT_MS, HIDE_TOASTS }) {
  async function libraryHost(packages, inProject = []) {
    let root;
    let outside;
    const host = await startHost(hostPath, webRoot, {
      prepare: async (folder) => {
        root = join(folder, 'Projects');
        outside = join(folder, 'Outside');
        mkdirSync(root, { recursive: true });
        mkdirSync(outside, { recursive: true });
        mkdirSync(join(folder, 'velmoth'), { recursive: true });
        writeFileSync(join(folder, 'velmoth', 'settings.json'), JSON.stringify({ ignoreOfficialRepository: true, ignoreCuratedRepository: true }, null, 2));
        writeFileSync(join(folder, 'settings.json'), JSON.stringify({ defaultProjectPath: root, projectBackupPath: join(folder, 'Backups') }, null, 2));
        writeUnityProject(join(root, 'Demo'), {});
        for (const p of inProject) {
          mkdirSync(join(root, 'Demo', p, '..'), { recursive: true });
          writeFileSync(join(root, 'Demo', p), 'already here\n');
        }
        for (const [name, paths] of Object.entries(packages)) writeFileSync(join(outside, `${name}.unitypackage`), unityPackage(paths));
      },
    });
    const { fetch: hostFetch, call } = hostClient(host, SCRIPT_MS);
    const project = join(root, 'Demo');
    await call('environment_add_detected_projects', { projectPaths: [project] });
    const ids = {};
    for (const name of Object.keys(packages))
      ids[name] = (await call('unity_package_library_add_from_path', { path: join(outside, `${name}.unitypackage`) })).id;
    return { host, project, outside, call, ids, fetch: hostFetch };
  }

  async function openTab(h) {
    const page = await newTestPage(browser, WAIT.timeout, { linux: true });
    await page.goto(`${h.host.url}/projects/manage?projectPath=${encodeURIComponent(h.project)}`);
    await page.locator('[data-page=projectManage] [data-project-name]').waitFor();
    await page.getByRole('tab', { name: 'Unity Packages', exact: true }).click();
    await page.locator('[data-unity-packages-tab]').waitFor();
    return page;
  }
  const shot = (page, name) => page.screenshot({ path: join(shotDir, `unity-packages-${name}.png`), style: HIDE_TOASTS });
  const toast = (page, text) => page.locator('.Toastify').getByText(text, { exact: true });
  const rowOf = (page, h, name) => page.locator(`[data-unity-package-row="${h.ids[name]}"]`);
  const group = (page, key) => page.locator(`[data-group="${key}"]`);
  const withHost = (name, packages, inProject, run) => [
    name,
    async () => {
      const h = await libraryHost(packages, inProject);
      try {
        return await run(h);
      } finally {
        setTimeout(() => h.host.stop(), 3000);
      }
    },
  ];
  const inProject = (h, p) => existsSync(join(h.project, p));

  /** Holds the page's calls of `command` until `release()`; `seen()` counts those made. */
  async function holdCommand(page, command) {
    let release;
    const gate = new Promise((r) => (release = r));
    let seen = 0;
    await page.route(`**/__ipc/${command}`, async (route) => {
      seen++;
      await gate;
      await route.continue();
    });
    return { release, seen: () => seen };
  }
  /** The titles of the jobs the downloads popover lists. */
  async function downloads(page) {
    await page.locator('button[data-form=titlebar]').click();
    const entries = page.locator('[data-download^="unity-package:"]');
    await entries.first().waitFor();
    const titles = await entries.allInnerTexts();
    await page.keyboard.press('Escape');
    return titles.map((t) => t.trim());
  }
  /** Drags the row of `from` by its handle onto the row of `to`, in steps the drag sensor follows. */
  async function drag(page, h, from, to) {
    const handle = await rowOf(page, h, from)
      .getByRole('button', { name: `Move ${from}`, exact: true })
      .boundingBox();
    const target = await rowOf(page, h, to).boundingBox();
    await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
    await page.mouse.down();
    await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2 + 8, { steps: 3 });
    await page.mouse.move(target.x + 40, target.y + target.height / 2, { steps: 12 });
    await page.mouse.move(target.x + 40, target.y + target.height / 2 + 2, { steps: 2 });
    await page.mouse.up();
  }
  const listedNames = (page) => page.locator('[data-unity-package-row] [data-name]').allInnerTexts();

  return [
    withHost(
      'unity packages: importing a whole package and some of its files, then removing one from the project with its confirmation',
      { Kit: KIT, Shader: SHADER },
      [],
      async (h) => {
        const page = await openTab(h);
        await group(page, '__available__').getByText('Available').waitFor();
        assert.equal(await group(page, '__added__').count(), 0);
        await rowOf(page, h, 'Kit').getByText('Kit', { exact: true }).waitFor();

        // The whole package: every file checked, so the dialog sends no path list.
        await rowOf(page, h, 'Kit').getByRole('button', { name: 'Import Kit', exact: true }).click();
        const dialog = page.getByRole('dialog');
        await dialog.getByText('Import "Kit"').waitFor();
        await dialog.locator('[data-selected-count]').getByText('2 of 2 files selected').waitFor();
        await dialog.getByRole('button', { name: 'Import', exact: true }).click();
        await toast(page, 'Imported "Kit" into this project.').waitFor();
        await until(() => KIT.every((p) => inProject(h, p) && inProject(h, `${p}.meta`)), 'the files and their meta files imported');
        await group(page, '__added__').locator(`[data-unity-package-row="${h.ids.Kit}"]`).waitFor();

        // Some files: one unchecked in the tree.
        await rowOf(page, h, 'Shader').getByRole('button', { name: 'Import Shader', exact: true }).click();
        await dialog.locator('[data-file-tree]').waitFor();
        await dialog.getByRole('checkbox', { name: 'Assets/Shader/Lit.shader', exact: true }).uncheck();
        assert.equal(await dialog.getByRole('checkbox', { name: 'Assets/Shader', exact: true }).evaluate((e) => e.indeterminate), true);
        await dialog.locator('[data-selected-count]').getByText('2 of 3 files selected').waitFor();
        await shot(page, 'import-dialog');
        await dialog.getByRole('button', { name: 'Import 2 files', exact: true }).click();
        await toast(page, 'Imported 2 files from "Shader" into this project.').waitFor();
        await until(() => inProject(h, SHADER[0]) && inProject(h, SHADER[2]), 'the chosen files imported');
        assert.equal(inProject(h, SHADER[1]), false, 'the unchecked file is left out');
        await group(page, '__added__').locator(`[data-unity-package-row="${h.ids.Shader}"]`).waitFor();
        await shot(page, 'groups');

        // Removing asks first; Cancel keeps the files.
        const remove = rowOf(page, h, 'Kit').getByRole('button', { name: 'Remove from this project', exact: true });
        await remove.click();
        await dialog.getByText('Remove "Kit" from this project?').waitFor();
        await dialog.getByRole('button', { name: 'Cancel', exact: true }).click();
        await dialog.waitFor({ state: 'detached' });
        assert.equal(inProject(h, KIT[0]), true);
        await remove.click();
        await dialog.getByRole('button', { name: 'Remove', exact: true }).click();
        await toast(page, 'Removed 2 files from this project.').waitFor();
        await until(() => KIT.every((p) => !inProject(h, p) && !inProject(h, `${p}.meta`)), 'the files and their meta files gone');
        await group(page, '__available__').locator(`[data-unity-package-row="${h.ids.Kit}"]`).waitFor();
        return page;
      },
    ),
    withHost(
      'unity packages: packages already in the project are marked as added on the visit with one toast; a partly present one offers "Mark as added"',
      { Present: PRESENT, Also: ALSO, Partly: PARTLY },
      [...PRESENT, ...ALSO, PARTLY[0]],
      async (h) => {
        const page = await openTab(h);
        await toast(page, 'Found 2 packages already in this project — marked as added.').waitFor();
        await group(page, '__added__').locator(`[data-unity-package-row="${h.ids.Also}"]`).waitFor();
        await group(page, '__added__').locator(`[data-unity-package-row="${h.ids.Present}"]`).waitFor();
        const partly = rowOf(page, h, 'Partly');
        await partly.locator('[data-partially-found]').getByText('Partially found (1/2 files)').waitFor();
        // The row's menu offers it too.
        await partly.locator('[data-name]').click({ button: 'right' });
        await page.getByRole('menuitem', { name: 'Mark as added', exact: true }).waitFor();
        await page.keyboard.press('Escape');
        await partly.getByRole('button', { name: 'Mark as added', exact: true }).click();
        await toast(page, 'Marked "Partly" as added to this project.').waitFor();
        await group(page, '__added__').locator(`[data-unity-package-row="${h.ids.Partly}"]`).waitFor();
        assert.equal(
          await page
            .locator('.Toastify')
            .getByText(/already in this project/)
            .count(),
          1,
          'one toast for all found packages',
        );
        const extras = await h.call('environment_project_extras_get_all');
        assert.deepEqual([...extras[h.project].importedUnityPackages].sort(), [h.ids.Present, h.ids.Also, h.ids.Partly].sort());
        return page;
      },
    ),
    withHost(
      'unity packages: "Import selected", "Remove selected from project" and "Remove selected from Resources" run as jobs in the downloads list; "Reinstall All" re-imports the added ones',
      { Kit: KIT, Shader: SHADER, Other: OTHER },
      [],
      async (h) => {
        const page = await openTab(h);
        await until(async () => (await listedNames(page)).length === 3, 'the library listed');
        // A click with Shift extends from the anchor over the listed rows.
        const names = await listedNames(page);
        await rowOf(page, h, names[0]).getByRole('checkbox').click();
        await rowOf(page, h, names[1])
          .getByRole('checkbox')
          .click({ modifiers: ['Shift'] });
        const bar = page.locator('[data-bulk-bar]');
        await bar.getByRole('button', { name: 'Clear selection (2)', exact: true }).waitFor();
        assert.equal(await rowOf(page, h, names[1]).getByRole('checkbox').isChecked(), true);
        assert.equal(await bar.getByRole('button', { name: 'Remove selected from project', exact: true }).isDisabled(), true, 'nothing selected is added');
        await shot(page, 'bulk-bar');
        const imports = await holdCommand(page, 'unity_package_library_import');
        await bar.getByRole('button', { name: 'Import selected', exact: true }).click();
        await until(() => imports.seen() === 2, 'both imports sent at once');
        assert.deepEqual(await downloads(page), ['Importing 2 Unity Packages…']);
        assert.equal(await bar.getByRole('button', { name: 'Import selected', exact: true }).isDisabled(), true, 'busy while the job runs');
        imports.release();
        await toast(page, 'Imported 2 Unity Packages.').waitFor();
        await bar.waitFor({ state: 'detached' });
        await page.unroute('**/__ipc/unity_package_library_import');
        await until(async () => (await group(page, '__added__').locator('[data-unity-package-row]').count()) === 2, 'both listed as added');
        assert.equal(await page.locator('button[data-form=titlebar]').count(), 0, 'the job is gone');

        // Reinstall All puts the added packages' files back.
        const files = { Kit: KIT, Shader: SHADER, Other: OTHER };
        const addedFiles = names.slice(0, 2).flatMap((n) => files[n]);
        for (const f of addedFiles) rmSync(join(h.project, f));
        await page.getByRole('button', { name: 'Reinstall All', exact: true }).click();
        await toast(page, 'Reinstalled 2 Unity Packages.').waitFor();
        assert.ok(
          addedFiles.every((f) => inProject(h, f)),
          'every added package re-imported',
        );

        const added = group(page, '__added__');
        await added.locator('[data-unity-package-row]').nth(0).getByRole('checkbox').click();
        await added.locator('[data-unity-package-row]').nth(1).getByRole('checkbox').click();
        const removals = await holdCommand(page, 'unity_package_library_remove_from_project');
        await bar.getByRole('button', { name: 'Remove selected from project', exact: true }).click();
        const dialog = page.getByRole('dialog');
        await dialog.getByText('Remove 2 Unity Packages from this project?').waitFor();
        await dialog.getByRole('button', { name: 'Remove', exact: true }).click();
        await until(() => removals.seen() === 2, 'both removals sent at once');
        assert.deepEqual(await downloads(page), ['Removing 2 Unity Packages from this project…']);
        removals.release();
        await toast(page, `Removed 2 Unity Packages (${addedFiles.length} files) from this project.`).waitFor();
        await bar.waitFor({ state: 'detached' });
        await until(async () => (await group(page, '__added__').count()) === 0, 'the added group gone');
        assert.deepEqual((await h.call('environment_project_extras_get_all'))[h.project]?.importedUnityPackages ?? [], []);
        assert.ok(
          addedFiles.every((f) => !inProject(h, f) && !inProject(h, `${f}.meta`)),
          'the files and their meta files gone',
        );

        // Removing from Resources asks with its own texts, then empties the library.
        await rowOf(page, h, names[0]).getByRole('checkbox').click();
        await rowOf(page, h, names[2])
          .getByRole('checkbox')
          .click({ modifiers: ['Shift'] });
        const deletions = await holdCommand(page, 'unity_package_library_delete');
        await bar.getByRole('button', { name: 'Remove selected from Resources', exact: true }).click();
        await dialog.getByText('Remove 3 Unity Packages from Resources?').waitFor();
        await dialog.getByRole('button', { name: 'Remove from Resources', exact: true }).click();
        await until(() => deletions.seen() === 3, 'the three deletions sent at once');
        assert.deepEqual(await downloads(page), ['Removing 3 Unity Packages from Resources…']);
        deletions.release();
        await toast(page, 'Removed 3 Unity Packages from Resources.').waitFor();
        await page.getByText('No Unity Packages in Resources yet. Add one to get started.').waitFor();
        assert.deepEqual(await h.call('unity_package_library_list'), []);
        return page;
      },
    ),
    withHost(
      'unity packages: the source pill opens a web address, else the source dialog; "Add to Resources…" adds the chosen file',
      { Kit: KIT, Shader: SHADER },
      [],
      async (h) => {
        await h.call('unity_package_library_set_source', { id: h.ids.Kit, source: ' https://store.example/kit ' });
        await h.call('unity_package_library_set_source', { id: h.ids.Shader, source: 'https://store.example/a b' });
        const page = await openTab(h);
        const pill = (name) => rowOf(page, h, name).locator('[data-source] button');
        assert.equal(await pill('Kit').innerText(), 'https://store.example/kit');
        await pill('Kit').click();
        const ops = async () => (await (await h.fetch('/__test/ops')).json()).filter((op) => op.startsWith('open:'));
        await until(async () => (await ops()).includes('open:https://store.example/kit'), 'the source handed to the opener');

        // An address with white space is no web address: the dialog opens, and saving blank clears it.
        await pill('Shader').click();
        const dialog = page.getByRole('dialog', { name: 'Source of Shader' });
        const field = dialog.getByLabel('Where it came from');
        assert.equal(await field.inputValue(), 'https://store.example/a b');
        await field.fill('  ');
        await dialog.getByRole('button', { name: 'Save', exact: true }).click();
        await dialog.waitFor({ state: 'detached' });
        await pill('Shader').getByText('Set source', { exact: true }).waitFor();
        assert.equal((await h.call('unity_package_library_list')).find((i) => i.id === h.ids.Shader).source, null);
        // The dashed pill opens the dialog too; Enter saves the trimmed text.
        await pill('Shader').click();
        await field.fill('  A creator on Discord ');
        await field.press('Enter');
        await pill('Shader').getByText('A creator on Discord', { exact: true }).waitFor();
        assert.deepEqual(await ops(), ['open:https://store.example/kit'], 'only the web address was opened');

        writeFileSync(join(h.outside, 'Extra.unitypackage'), unityPackage(PRESENT));
        assert.equal((await h.fetch('/__test/dialog', { method: 'POST', body: JSON.stringify([join(h.outside, 'Extra.unitypackage')]) })).ok, true);
        await page.getByRole('button', { name: 'Add to Resources…' }).click();
        await toast(page, 'Added "Extra".').waitFor();
        await page.locator('[data-unity-package-row] [data-name]').getByText('Extra', { exact: true }).waitFor();
        return page;
      },
    ),
    withHost(
      'unity packages: "Remove from Resources" asks first, from the row and from its menu; an empty library shows its empty state',
      { Kit: KIT, Shader: SHADER },
      [],
      async (h) => {
        const page = await openTab(h);
        const confirm = page.getByRole('dialog', { name: 'Remove Unity Package' });
        await rowOf(page, h, 'Kit').getByRole('button', { name: 'Remove from Resources', exact: true }).click();
        await confirm.getByText(/Remove Kit and its stored file from the library\?/).waitFor();
        await confirm.getByRole('button', { name: 'Cancel', exact: true }).click();
        await confirm.waitFor({ state: 'detached' });
        assert.equal((await h.call('unity_package_library_list')).length, 2, 'Cancel keeps the item');
        await rowOf(page, h, 'Kit').getByRole('button', { name: 'Remove from Resources', exact: true }).click();
        await confirm.getByRole('button', { name: 'Remove', exact: true }).click();
        await toast(page, 'Removed from Resources.').waitFor();
        await rowOf(page, h, 'Kit').waitFor({ state: 'detached' });

        // The menu's entry asks the same.
        await rowOf(page, h, 'Shader').locator('[data-name]').click({ button: 'right' });
        const menu = page.locator('[data-unity-package-menu]');
        const entries = (await menu.getByRole('menuitem').allInnerTexts()).map((t) => t.trim());
        for (const e of ['Import', 'Manage tags…', 'Edit source…', 'Rename…', 'Manage versions…', 'Show in File Explorer', 'Remove from Resources'])
          assert.ok(entries.includes(e), `the menu offers ${e}`);
        await menu.getByRole('menuitem', { name: 'Remove from Resources', exact: true }).click();
        await confirm.getByRole('button', { name: 'Remove', exact: true }).click();
        await page.getByText('No Unity Packages in Resources yet. Add one to get started.').waitFor();
        assert.deepEqual(await h.call('unity_package_library_list'), []);
        await shot(page, 'empty');
        return page;
      },
    ),
    withHost('unity packages: the versions dialog from a row, renaming from the menu', { Kit: KIT }, [], async (h) => {
      const page = await openTab(h);
      const dialog = page.getByRole('dialog', { name: 'Versions of “Kit”' });
      await rowOf(page, h, 'Kit').getByRole('button', { name: 'Manage versions…', exact: true }).click();
      const only = (await h.call('unity_package_library_list'))[0].versions[0].version;
      assert.ok(await dialog.getByRole('button', { name: `Delete version ${only}`, exact: true }).isDisabled(), 'the only version cannot be deleted');

      // A second version through the add-version dialog and the scripted file dialog.
      writeFileSync(join(h.outside, 'Kit-2.unitypackage'), unityPackage([...KIT, 'Assets/Kit/New.txt']));
      await h.fetch('/__test/dialog', { method: 'POST', body: JSON.stringify([join(h.outside, 'Kit-2.unitypackage')]) });
      await dialog.getByRole('button', { name: 'Add version…', exact: true }).click();
      const add = page.getByRole('dialog', { name: 'Add version' });
      await add.getByPlaceholder('e.g. 1.2.0').fill('2.0');
      await add.getByRole('button', { name: 'Choose File…', exact: true }).click();
      await dialog.locator('[data-version="2.0"]').waitFor();
      assert.equal(await dialog.getByRole('button', { name: `Delete version ${only}`, exact: true }).isDisabled(), false);
      await shot(page, 'versions-dialog');
      // The older one made current again: the row's Latest column points at the newer build.
      await dialog.locator(`[data-version="${only}"]`).getByRole('button', { name: 'Make current', exact: true }).click();
      await dialog.locator('[data-version="2.0"]').getByRole('button', { name: 'Make current', exact: true }).waitFor();
      await dialog.getByRole('button', { name: 'Close', exact: true }).first().click();
      await rowOf(page, h, 'Kit')
        .locator('[data-latest] [title="A newer build is in your resources. Pick it in the version menu."]')
        .getByText('2.0')
        .waitFor();

      await rowOf(page, h, 'Kit').locator('[data-name]').click({ button: 'right' });
      await page.getByRole('menuitem', { name: 'Rename…', exact: true }).click();
      const rename = page.getByRole('dialog', { name: 'Rename' });
      const name = rename.getByLabel('Name');
      assert.equal(await name.inputValue(), 'Kit');
      await name.fill('  ');
      assert.ok(await rename.getByRole('button', { name: 'Save', exact: true }).isDisabled());
      await name.fill(' Avatar Kit ');
      await name.press('Enter');
      await rowOf(page, h, 'Kit').locator('[data-name]').getByText('Avatar Kit', { exact: true }).waitFor();
      assert.equal((await h.call('unity_package_library_list'))[0].name, 'Avatar Kit');
      return page;
    }),
    withHost(
      'unity packages: tag sub-sections collapse in both groups; the tag filter with "Untagged"; a drag reorders within its run only',
      { Kit: KIT, Shader: SHADER, Other: OTHER, Plain: PRESENT },
      [],
      async (h) => {
        for (const name of ['Kit', 'Shader', 'Other']) await h.call('environment_set_package_tags', { packageId: h.ids[name], tags: ['avatar'] });
        await h.call('unity_package_library_mark_added', { projectPath: h.project, id: h.ids.Kit });
        const page = await openTab(h);
        const section = (key, tag) => group(page, key).locator(`[data-tag-section="${tag}"]`);
        await section('__added__', 'avatar').getByText('(1)').waitFor();
        await section('__available__', 'avatar').getByText('(2)').waitFor();
        await shot(page, 'tag-sections');
        // Collapsing the tag in one group collapses it in the other.
        await section('__added__', 'avatar').getByRole('button').click();
        await rowOf(page, h, 'Kit').waitFor({ state: 'detached' });
        await rowOf(page, h, 'Shader').waitFor({ state: 'detached' });
        assert.equal(await section('__available__', 'avatar').getByRole('button').getAttribute('aria-expanded'), 'false');
        assert.deepEqual(await listedNames(page), ['Plain']);
        await section('__available__', 'avatar').getByRole('button').click();
        await rowOf(page, h, 'Shader').waitFor();

        // A drag within the avatar run of "Available" saves every listed id; one onto the untagged run is ignored.
        const before = await listedNames(page);
        const [first, second] = before.filter((n) => n === 'Shader' || n === 'Other');
        await drag(page, h, second, first);
        await until(async () => (await h.call('unity_package_library_get_custom_order', { projectPath: h.project })).length === 4, 'the order saved');
        const saved = await h.call('unity_package_library_get_custom_order', { projectPath: h.project });
        assert.deepEqual(
          saved.map((id) => Object.keys(h.ids).find((n) => h.ids[n] === id)),
          ['Kit', second, first, 'Plain'],
        );
        await until(async () => (await listedNames(page)).join() === ['Kit', second, first, 'Plain'].join(), 'the rows in the new order');
        await drag(page, h, 'Plain', first);
        await new Promise((r) => setTimeout(r, 300));
        assert.deepEqual(await h.call('unity_package_library_get_custom_order', { projectPath: h.project }), saved, 'a drop onto another run changes nothing');

        // The filter menu: counts, "Untagged", and the badge.
        await page.locator('[data-unity-package-filters]').click();
        const menu = page.locator('[data-unity-filters-menu]');
        assert.equal((await menu.locator('[data-filter-entry="tag:avatar"]').innerText()).replace(/\s+/g, ' ').trim(), 'avatar 3');
        await menu.locator('[data-filter-entry="__untagged__"]').click();
        await until(async () => (await listedNames(page)).join() === 'Plain', 'only the untagged item listed');
        await page.locator('[data-unity-package-filters] [data-unity-filter-badge]').getByText('1', { exact: true }).waitFor();
        await menu.locator('[data-filter-entry="__untagged__"]').click();
        await menu.locator('[data-filter-entry="tag:avatar"]').click();
        await until(async () => (await listedNames(page)).length === 3 && !(await listedNames(page)).includes('Plain'), 'only the tagged items listed');
        await menu.locator('[data-unity-clear-filters]').click();
        await until(async () => (await listedNames(page)).length === 4, 'every item listed again');
        await page.keyboard.press('Escape');
        return page;
      },
    ),
  ];
}
