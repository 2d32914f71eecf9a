// Browser tests of the project's Unity Packages tab. Each test starts a test
// host of its own on a fresh data folder with a fixture Unity project and a
// library of small .unitypackage files added through the real commands;
// imports, removals, marking and the project check are the real commands.
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, HIDE_TOASTS, newTestPage, recordToasts, shot as screenshot, test, toastShown, toastsShown } from './fixtures.mjs';
import { unityPackage, writeUnityProject } from './projectFiles.mjs';

const KIT = ['Assets/Kit/Readme.txt', 'Assets/Kit/Materials/Body.mat'];
const SHADER = ['Assets/Shader/Toon.shader', 'Assets/Shader/Lit.shader', 'Assets/Shader/Include/Common.cginc'];
const PRESENT = ['Assets/Present/Here.txt'];
const PARTLY = ['Assets/Partly/One.txt', 'Assets/Partly/Two.txt'];
const ALSO = ['Assets/Also/There.txt'];
const OTHER = ['Assets/Other/Thing.txt'];

async function libraryHost(hosts, packages, inProject = []) {
  let root;
  let outside;
  const host = await hosts.start({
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
  const { fetch: hostFetch, call } = host;
  const project = join(root, 'Demo');
  await call('environment_add_detected_projects', { projectPaths: [project] });
  const ids = {};
  for (const name of Object.keys(packages)) ids[name] = (await call('unity_package_library_add_from_path', { path: join(outside, `${name}.unitypackage`) })).id;
  return { host, project, outside, call, ids, fetch: hostFetch };
}

async function openTab(context, h) {
  const page = await newTestPage(context, { linux: true });
  await page.goto(`${h.host.url}/projects/manage?projectPath=${encodeURIComponent(h.project)}`);
  await page.locator('[data-page=projectManage] [data-project-name]').waitFor();
  await page.getByRole('tab', { name: 'Unity Packages', exact: true }).click();
  await page.locator('[data-unity-packages-tab]').waitFor();
  return page;
}
const shot = (page, name) => screenshot(page, `unity-packages-${name}`, { style: HIDE_TOASTS });
const toast = (page, text) => page.locator('.Toastify').getByText(text, { exact: true });
const rowOf = (page, h, name) => page.locator(`[data-unity-package-row="${h.ids[name]}"]`);
const group = (page, key) => page.locator(`[data-group="${key}"]`);
/** A test with a test host of its own (see libraryHost). */
const withHost = (name, packages, inProject, run) =>
  test(name, async ({ context, hosts }) => {
    await run(await libraryHost(hosts, packages, inProject), context);
  });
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
/** Waits until the downloads popover lists the jobs titled `titles`, then closes it. */
async function expectDownloads(page, titles) {
  await page.locator('button[data-form=titlebar]').click();
  const entries = page.locator('[data-download^="unity-package:"]');
  await entries.first().waitFor();
  await expect(entries).toHaveText(titles);
  await page.keyboard.press('Escape');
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
const listed = (page) => page.locator('[data-unity-package-row] [data-name]');
const listedNames = (page) => listed(page).allInnerTexts();

withHost(
  'unity packages: importing a whole package and some of its files, then removing one from the project with its confirmation',
  { Kit: KIT, Shader: SHADER },
  [],
  async (h, context) => {
    const page = await openTab(context, h);
    await group(page, '__available__').getByText('Available').waitFor();
    await expect(group(page, '__added__')).toHaveCount(0);
    await rowOf(page, h, 'Kit').getByText('Kit', { exact: true }).waitFor();

    // The whole package: every file checked, so the dialog sends no path list.
    await rowOf(page, h, 'Kit').getByRole('button', { name: 'Import Kit', exact: true }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Import "Kit"').waitFor();
    await dialog.locator('[data-selected-count]').getByText('2 of 2 files selected').waitFor();
    await dialog.getByRole('button', { name: 'Import', exact: true }).click();
    await toast(page, 'Imported "Kit" into this project.').waitFor();
    await expect.poll(() => KIT.every((p) => inProject(h, p) && inProject(h, `${p}.meta`)), { message: 'the files and their meta files imported' }).toBe(true);
    await group(page, '__added__').locator(`[data-unity-package-row="${h.ids.Kit}"]`).waitFor();

    // Some files: one unchecked in the tree.
    await rowOf(page, h, 'Shader').getByRole('button', { name: 'Import Shader', exact: true }).click();
    await dialog.locator('[data-file-tree]').waitFor();
    await dialog.getByRole('checkbox', { name: 'Assets/Shader/Lit.shader', exact: true }).uncheck();
    await expect
      .poll(() => dialog.getByRole('checkbox', { name: 'Assets/Shader', exact: true }).evaluate((e) => e.indeterminate), {
        message: 'the folder partly checked',
      })
      .toBe(true);
    await dialog.locator('[data-selected-count]').getByText('2 of 3 files selected').waitFor();
    await shot(page, 'import-dialog');
    await dialog.getByRole('button', { name: 'Import 2 files', exact: true }).click();
    await toast(page, 'Imported 2 files from "Shader" into this project.').waitFor();
    await expect.poll(() => inProject(h, SHADER[0]) && inProject(h, SHADER[2]), { message: 'the chosen files imported' }).toBe(true);
    expect(inProject(h, SHADER[1]), 'the unchecked file is left out').toBe(false);
    await group(page, '__added__').locator(`[data-unity-package-row="${h.ids.Shader}"]`).waitFor();
    await shot(page, 'groups');

    // Removing asks first; Cancel keeps the files.
    const remove = rowOf(page, h, 'Kit').getByRole('button', { name: 'Remove from this project', exact: true });
    await remove.click();
    await dialog.getByText('Remove "Kit" from this project?').waitFor();
    await dialog.getByRole('button', { name: 'Cancel', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(inProject(h, KIT[0])).toBe(true);
    await remove.click();
    await dialog.getByRole('button', { name: 'Remove', exact: true }).click();
    await toast(page, 'Removed 2 files from this project.').waitFor();
    await expect.poll(() => KIT.every((p) => !inProject(h, p) && !inProject(h, `${p}.meta`)), { message: 'the files and their meta files gone' }).toBe(true);
    await group(page, '__available__').locator(`[data-unity-package-row="${h.ids.Kit}"]`).waitFor();
  },
);

withHost(
  'unity packages: packages already in the project are marked as added on the visit with one toast; a partly present one offers "Mark as added"',
  { Present: PRESENT, Also: ALSO, Partly: PARTLY },
  [...PRESENT, ...ALSO, PARTLY[0]],
  async (h, context) => {
    await recordToasts(context);
    const page = await openTab(context, h);
    await toastShown(page, 'Found 2 packages already in this project — marked as added.');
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
    await expect
      .poll(() => toastsShown(page, 'already in this project'), {
        message: 'one toast for all found packages',
      })
      .toBe(1);
    await expect
      .poll(async () => [...((await h.call('environment_project_extras_get_all'))[h.project]?.importedUnityPackages ?? [])].sort(), {
        message: 'the three marked as added',
      })
      .toEqual([h.ids.Present, h.ids.Also, h.ids.Partly].sort());
  },
);

withHost(
  'unity packages: "Import selected", "Remove selected from project" and "Remove selected from Resources" run as jobs in the downloads list; "Reinstall All" re-imports the added ones',
  { Kit: KIT, Shader: SHADER, Other: OTHER },
  [],
  async (h, context) => {
    const page = await openTab(context, h);
    await expect(listed(page), 'the library listed').toHaveCount(3);
    // A click with Shift extends from the anchor over the listed rows.
    const names = await listedNames(page);
    await rowOf(page, h, names[0]).getByRole('checkbox').click();
    await rowOf(page, h, names[1])
      .getByRole('checkbox')
      .click({ modifiers: ['Shift'] });
    const bar = page.locator('[data-bulk-bar]');
    await bar.getByRole('button', { name: 'Clear selection (2)', exact: true }).waitFor();
    await expect(rowOf(page, h, names[1]).getByRole('checkbox')).toBeChecked();
    await expect(bar.getByRole('button', { name: 'Remove selected from project', exact: true }), 'nothing selected is added').toBeDisabled();
    await shot(page, 'bulk-bar');
    const imports = await holdCommand(page, 'unity_package_library_import');
    await bar.getByRole('button', { name: 'Import selected', exact: true }).click();
    await expect.poll(imports.seen, { message: 'both imports sent at once' }).toBe(2);
    await expectDownloads(page, ['Importing 2 Unity Packages…']);
    await expect(bar.getByRole('button', { name: 'Import selected', exact: true }), 'busy while the job runs').toBeDisabled();
    imports.release();
    await toast(page, 'Imported 2 Unity Packages.').waitFor();
    await bar.waitFor({ state: 'detached' });
    await page.unroute('**/__ipc/unity_package_library_import');
    await expect(group(page, '__added__').locator('[data-unity-package-row]'), 'both listed as added').toHaveCount(2);
    await expect(page.locator('button[data-form=titlebar]'), 'the job is gone').toHaveCount(0);

    // Reinstall All puts the added packages' files back.
    const files = { Kit: KIT, Shader: SHADER, Other: OTHER };
    const addedFiles = names.slice(0, 2).flatMap((n) => files[n]);
    for (const f of addedFiles) rmSync(join(h.project, f));
    await page.getByRole('button', { name: 'Reinstall All', exact: true }).click();
    await toast(page, 'Reinstalled 2 Unity Packages.').waitFor();
    expect(
      addedFiles.every((f) => inProject(h, f)),
      'every added package re-imported',
    ).toBe(true);

    const added = group(page, '__added__');
    await added.locator('[data-unity-package-row]').nth(0).getByRole('checkbox').click();
    await added.locator('[data-unity-package-row]').nth(1).getByRole('checkbox').click();
    const removals = await holdCommand(page, 'unity_package_library_remove_from_project');
    await bar.getByRole('button', { name: 'Remove selected from project', exact: true }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Remove 2 Unity Packages from this project?').waitFor();
    await dialog.getByRole('button', { name: 'Remove', exact: true }).click();
    await expect.poll(removals.seen, { message: 'both removals sent at once' }).toBe(2);
    await expectDownloads(page, ['Removing 2 Unity Packages from this project…']);
    removals.release();
    await toast(page, `Removed 2 Unity Packages (${addedFiles.length} files) from this project.`).waitFor();
    await bar.waitFor({ state: 'detached' });
    await expect(group(page, '__added__'), 'the added group gone').toHaveCount(0);
    await expect
      .poll(async () => (await h.call('environment_project_extras_get_all'))[h.project]?.importedUnityPackages ?? [], { message: 'nothing marked as added' })
      .toEqual([]);
    expect(
      addedFiles.every((f) => !inProject(h, f) && !inProject(h, `${f}.meta`)),
      'the files and their meta files gone',
    ).toBe(true);

    // Removing from Resources asks with its own texts, then empties the library.
    await rowOf(page, h, names[0]).getByRole('checkbox').click();
    await rowOf(page, h, names[2])
      .getByRole('checkbox')
      .click({ modifiers: ['Shift'] });
    const deletions = await holdCommand(page, 'unity_package_library_delete');
    await bar.getByRole('button', { name: 'Remove selected from Resources', exact: true }).click();
    await dialog.getByText('Remove 3 Unity Packages from Resources?').waitFor();
    await dialog.getByRole('button', { name: 'Remove from Resources', exact: true }).click();
    await expect.poll(deletions.seen, { message: 'the three deletions sent at once' }).toBe(3);
    await expectDownloads(page, ['Removing 3 Unity Packages from Resources…']);
    deletions.release();
    await toast(page, 'Removed 3 Unity Packages from Resources.').waitFor();
    await page.getByText('No Unity Packages in Resources yet. Add one to get started.').waitFor();
    await expect.poll(() => h.call('unity_package_library_list'), { message: 'the library empty' }).toEqual([]);
  },
);

withHost(
  'unity packages: the source pill opens a web address, else the source dialog; "Add to Resources…" adds the chosen file',
  { Kit: KIT, Shader: SHADER },
  [],
  async (h, context) => {
    await h.call('unity_package_library_set_source', { id: h.ids.Kit, source: ' https://store.example/kit ' });
    await h.call('unity_package_library_set_source', { id: h.ids.Shader, source: 'https://store.example/a b' });
    const page = await openTab(context, h);
    const pill = (name) => rowOf(page, h, name).locator('[data-source] button');
    await expect(pill('Kit')).toHaveText('https://store.example/kit', { useInnerText: true });
    await pill('Kit').click();
    const ops = async () => (await (await h.fetch('/__test/ops')).json()).filter((op) => op.startsWith('open:'));
    await expect.poll(ops, { message: 'the source handed to the opener' }).toContain('open:https://store.example/kit');

    // An address with white space is no web address: the dialog opens, and saving blank clears it.
    await pill('Shader').click();
    const dialog = page.getByRole('dialog', { name: 'Source of Shader' });
    const field = dialog.getByLabel('Where it came from');
    await expect(field).toHaveValue('https://store.example/a b');
    await field.fill('  ');
    await dialog.getByRole('button', { name: 'Save', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    await pill('Shader').getByText('Set source', { exact: true }).waitFor();
    await expect
      .poll(async () => (await h.call('unity_package_library_list')).find((i) => i.id === h.ids.Shader).source, { message: 'the source cleared' })
      .toBe(null);
    // The dashed pill opens the dialog too; Enter saves the trimmed text.
    await pill('Shader').click();
    await field.fill('  A creator on Discord ');
    await field.press('Enter');
    await pill('Shader').getByText('A creator on Discord', { exact: true }).waitFor();
    expect(await ops(), 'only the web address was opened').toEqual(['open:https://store.example/kit']);

    writeFileSync(join(h.outside, 'Extra.unitypackage'), unityPackage(PRESENT));
    expect((await h.fetch('/__test/dialog', { method: 'POST', body: JSON.stringify([join(h.outside, 'Extra.unitypackage')]) })).ok).toBe(true);
    await page.getByRole('button', { name: 'Add to Resources…' }).click();
    await toast(page, 'Added "Extra".').waitFor();
    await page.locator('[data-unity-package-row] [data-name]').getByText('Extra', { exact: true }).waitFor();
  },
);

withHost(
  'unity packages: "Remove from Resources" asks first, from the row and from its menu; an empty library shows its empty state',
  { Kit: KIT, Shader: SHADER },
  [],
  async (h, context) => {
    const page = await openTab(context, h);
    const confirm = page.getByRole('dialog', { name: 'Remove Unity Package' });
    await rowOf(page, h, 'Kit').getByRole('button', { name: 'Remove from Resources', exact: true }).click();
    await confirm.getByText(/Remove Kit and its stored file from the library\?/).waitFor();
    await confirm.getByRole('button', { name: 'Cancel', exact: true }).click();
    await confirm.waitFor({ state: 'detached' });
    expect(await h.call('unity_package_library_list'), 'Cancel keeps the item').toHaveLength(2);
    await rowOf(page, h, 'Kit').getByRole('button', { name: 'Remove from Resources', exact: true }).click();
    await confirm.getByRole('button', { name: 'Remove', exact: true }).click();
    await toast(page, 'Removed from Resources.').waitFor();
    await rowOf(page, h, 'Kit').waitFor({ state: 'detached' });

    // The menu's entry asks the same.
    await rowOf(page, h, 'Shader').locator('[data-name]').click({ button: 'right' });
    const menu = page.locator('[data-unity-package-menu]');
    const entries = async () => (await menu.getByRole('menuitem').allInnerTexts()).map((t) => t.trim());
    for (const e of ['Import', 'Manage tags…', 'Edit source…', 'Rename…', 'Manage versions…', 'Show in File Explorer', 'Remove from Resources'])
      await expect.poll(entries, { message: `the menu offers ${e}` }).toContain(e);
    await menu.getByRole('menuitem', { name: 'Remove from Resources', exact: true }).click();
    await confirm.getByRole('button', { name: 'Remove', exact: true }).click();
    await page.getByText('No Unity Packages in Resources yet. Add one to get started.').waitFor();
    await expect.poll(() => h.call('unity_package_library_list'), { message: 'the library empty' }).toEqual([]);
    await shot(page, 'empty');
  },
);

withHost('unity packages: the versions dialog from a row, renaming from the menu', { Kit: KIT }, [], async (h, context) => {
  const page = await openTab(context, h);
  const dialog = page.getByRole('dialog', { name: 'Versions of “Kit”' });
  await rowOf(page, h, 'Kit').getByRole('button', { name: 'Manage versions…', exact: true }).click();
  const only = (await h.call('unity_package_library_list'))[0].versions[0].version;
  await expect(dialog.getByRole('button', { name: `Delete version ${only}`, exact: true }), 'the only version cannot be deleted').toBeDisabled();

  // A second version through the add-version dialog and the scripted file dialog.
  writeFileSync(join(h.outside, 'Kit-2.unitypackage'), unityPackage([...KIT, 'Assets/Kit/New.txt']));
  await h.fetch('/__test/dialog', { method: 'POST', body: JSON.stringify([join(h.outside, 'Kit-2.unitypackage')]) });
  await dialog.getByRole('button', { name: 'Add version…', exact: true }).click();
  const add = page.getByRole('dialog', { name: 'Add version' });
  await add.getByPlaceholder('e.g. 1.2.0').fill('2.0');
  await add.getByRole('button', { name: 'Choose File…', exact: true }).click();
  await dialog.locator('[data-version="2.0"]').waitFor();
  await expect(dialog.getByRole('button', { name: `Delete version ${only}`, exact: true })).toBeEnabled();
  await shot(page, 'versions-dialog');
  // The older one made current again: the row's Latest column points at the newer build.
  await dialog.locator(`[data-version="${only}"]`).getByRole('button', { name: 'Make current', exact: true }).click();
  await dialog.locator('[data-version="2.0"]').getByRole('button', { name: 'Make current', exact: true }).waitFor();
  await dialog.getByRole('button', { name: 'Close', exact: true }).first().click();
  await rowOf(page, h, 'Kit').locator('[data-latest] [title="A newer build is in your resources. Pick it in the version menu."]').getByText('2.0').waitFor();

  await rowOf(page, h, 'Kit').locator('[data-name]').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Rename…', exact: true }).click();
  const rename = page.getByRole('dialog', { name: 'Rename' });
  const name = rename.getByLabel('Name');
  await expect(name).toHaveValue('Kit');
  await name.fill('  ');
  await expect(rename.getByRole('button', { name: 'Save', exact: true })).toBeDisabled();
  await name.fill(' Avatar Kit ');
  await name.press('Enter');
  await rowOf(page, h, 'Kit').locator('[data-name]').getByText('Avatar Kit', { exact: true }).waitFor();
  await expect.poll(async () => (await h.call('unity_package_library_list'))[0].name, { message: 'the new name saved' }).toBe('Avatar Kit');
});

withHost(
  'unity packages: tag sub-sections collapse in both groups; the tag filter with "Untagged"; a drag reorders within its run only',
  { Kit: KIT, Shader: SHADER, Other: OTHER, Plain: PRESENT },
  [],
  async (h, context) => {
    for (const name of ['Kit', 'Shader', 'Other']) await h.call('environment_set_package_tags', { packageId: h.ids[name], tags: ['avatar'] });
    await h.call('unity_package_library_mark_added', { projectPath: h.project, id: h.ids.Kit });
    const page = await openTab(context, h);
    const section = (key, tag) => group(page, key).locator(`[data-tag-section="${tag}"]`);
    await section('__added__', 'avatar').getByText('(1)').waitFor();
    await section('__available__', 'avatar').getByText('(2)').waitFor();
    await shot(page, 'tag-sections');
    // Collapsing the tag in one group collapses it in the other.
    await section('__added__', 'avatar').getByRole('button').click();
    await rowOf(page, h, 'Kit').waitFor({ state: 'detached' });
    await rowOf(page, h, 'Shader').waitFor({ state: 'detached' });
    await expect(section('__available__', 'avatar').getByRole('button')).toHaveAttribute('aria-expanded', 'false');
    await expect(listed(page)).toHaveText(['Plain']);
    await section('__available__', 'avatar').getByRole('button').click();
    await rowOf(page, h, 'Shader').waitFor();

    // A drag within the avatar run of "Available" saves every listed id; one onto the untagged run is ignored.
    const before = await listedNames(page);
    const [first, second] = before.filter((n) => n === 'Shader' || n === 'Other');
    const order = () => h.call('unity_package_library_get_custom_order', { projectPath: h.project });
    await drag(page, h, second, first);
    await expect.poll(async () => (await order()).length, { message: 'the order saved' }).toBe(4);
    const saved = await order();
    expect(saved.map((id) => Object.keys(h.ids).find((n) => h.ids[n] === id))).toEqual(['Kit', second, first, 'Plain']);
    await expect(listed(page), 'the rows in the new order').toHaveText(['Kit', second, first, 'Plain']);
    await drag(page, h, 'Plain', first);
    // The drop has ended once the dragged handle is no longer pressed; a drop taken would have
    // reordered the rows then and sent the new order with it.
    await expect(rowOf(page, h, 'Plain').getByRole('button', { name: 'Move Plain', exact: true })).not.toHaveAttribute('aria-pressed');
    await expect(listed(page), 'the rows keep their order').toHaveText(['Kit', second, first, 'Plain']);
    expect(await order(), 'a drop onto another run changes nothing').toEqual(saved);

    // The filter menu: counts, "Untagged", and the badge.
    await page.locator('[data-unity-package-filters]').click();
    const menu = page.locator('[data-unity-filters-menu]');
    await expect(menu.locator('[data-filter-entry="tag:avatar"]')).toHaveText('avatar 3', { useInnerText: true });
    await menu.locator('[data-filter-entry="__untagged__"]').click();
    await expect(listed(page), 'only the untagged item listed').toHaveText(['Plain']);
    await page.locator('[data-unity-package-filters] [data-unity-filter-badge]').getByText('1', { exact: true }).waitFor();
    await menu.locator('[data-filter-entry="__untagged__"]').click();
    await menu.locator('[data-filter-entry="tag:avatar"]').click();
    await expect.poll(async () => (await listedNames(page)).sort(), { message: 'only the tagged items listed' }).toEqual(['Kit', 'Other', 'Shader']);
    await menu.locator('[data-unity-clear-filters]').click();
    await expect(listed(page), 'every item listed again').toHaveCount(4);
    await page.keyboard.press('Escape');
  },
);
