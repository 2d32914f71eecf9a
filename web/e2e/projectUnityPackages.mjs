// Browser tests of the project's Unity Packages tab. Each test starts a test
// host of its own on a fresh data folder with a fixture Unity project and a
// library of small .unitypackage files added through the real commands;
// imports, removals, marking and the project check are the real commands.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { startHost, within } from './harness.mjs';
import { writeUnityProject } from './projects.mjs';

/** A tar archive (ustar) of `files`, a map from entry name to text. */
function tar(files) {
  const blocks = [];
  for (const [name, text] of Object.entries(files)) {
    const body = Buffer.from(text);
    const h = Buffer.alloc(512);
    h.write(name, 0, 100);
    h.write('0000644\0', 100);
    h.write('0000000\0', 108);
    h.write('0000000\0', 116);
    h.write(`${body.length.toString(8).padStart(11, '0')}\0`, 124);
    h.write('00000000000\0', 136);
    h.write('        ', 148);
    h.write('0', 156);
    h.write('ustar\0', 257);
    h.write('00', 263);
    let sum = 0;
    for (const b of h) sum += b;
    h.write(`${sum.toString(8).padStart(6, '0')}\0 `, 148);
    blocks.push(h, body, Buffer.alloc((512 - (body.length % 512)) % 512));
  }
  blocks.push(Buffer.alloc(1024));
  return Buffer.concat(blocks);
}

/** A .unitypackage holding `paths` (project paths), each asset with its meta file. */
export function unityPackage(paths) {
  const files = {};
  paths.forEach((p, i) => {
    const guid = (i + 1).toString(16).padStart(32, 'a');
    files[`${guid}/asset`] = `contents of ${p}\n`;
    files[`${guid}/asset.meta`] = `fileFormatVersion: 2\nguid: ${guid}\n`;
    files[`${guid}/pathname`] = p;
  });
  return gzipSync(tar(files));
}

const KIT = ['Assets/Kit/Readme.txt', 'Assets/Kit/Materials/Body.mat'];
const SHADER = ['Assets/Shader/Toon.shader', 'Assets/Shader/Lit.shader', 'Assets/Shader/Include/Common.cginc'];
const PRESENT = ['Assets/Present/Here.txt'];
const PARTLY = ['Assets/Partly/One.txt', 'Assets/Partly/Two.txt'];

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
    const hostFetch = (path, init = {}) => fetch(`${host.url}${path}`, { ...init, signal: AbortSignal.timeout(SCRIPT_MS) });
    const call = async (command, args = {}) => {
      const res = await hostFetch(`/__ipc/${command}`, { method: 'POST', body: JSON.stringify(args) });
      const body = await res.text();
      if (!res.ok) throw new Error(`${command}: ${body}`);
      return body === '' ? null : JSON.parse(body);
    };
    const project = join(root, 'Demo');
    await call('environment_add_detected_projects', { projectPaths: [project] });
    const ids = {};
    for (const name of Object.keys(packages))
      ids[name] = (await call('unity_package_library_add_from_path', { path: join(outside, `${name}.unitypackage`) })).id;
    return { host, project, outside, call, ids, fetch: hostFetch };
  }

  async function openTab(h) {
    const page = await within(browser.context.newPage(), WAIT.timeout, 'no new page');
    page.setDefaultTimeout(WAIT.timeout);
    page.on('pageerror', (e) => console.error(`  page error: ${e.message}`));
    await page.route('http://velmoth.localhost/global-info.js', (route) =>
      route.fulfill({ contentType: 'application/javascript', body: 'globalThis.velmothGlobalInfo = { language: "en", osType: "Linux" };' }),
    );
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
      'unity packages: a package already in the project is marked as added on the visit; a partly present one offers "Mark as added"',
      { Present: PRESENT, Partly: PARTLY },
      [...PRESENT, PARTLY[0]],
      async (h) => {
        const page = await openTab(h);
        await toast(page, 'Found 1 package already in this project — marked as added.').waitFor();
        await group(page, '__added__').locator(`[data-unity-package-row="${h.ids.Present}"]`).waitFor();
        const partly = rowOf(page, h, 'Partly');
        await partly.locator('[data-partially-found]').getByText('Partially found (1/2 files)').waitFor();
        await partly.getByRole('button', { name: 'Mark as added', exact: true }).click();
        await toast(page, 'Marked "Partly" as added to this project.').waitFor();
        await group(page, '__added__').locator(`[data-unity-package-row="${h.ids.Partly}"]`).waitFor();
        const extras = await h.call('environment_project_extras_get_all');
        assert.deepEqual([...extras[h.project].importedUnityPackages].sort(), [h.ids.Present, h.ids.Partly].sort());
        return page;
      },
    ),
    withHost(
      'unity packages: "Import selected" and "Remove selected from project" run as jobs over the selection, which is cleared afterwards',
      { Kit: KIT, Shader: SHADER, Other: PRESENT },
      [],
      async (h) => {
        const page = await openTab(h);
        // A click with Shift extends from the anchor over the listed rows.
        const names = await page.locator('[data-unity-package-row] [data-name]').allInnerTexts();
        await rowOf(page, h, names[0]).getByRole('checkbox').click();
        await rowOf(page, h, names[1])
          .getByRole('checkbox')
          .click({ modifiers: ['Shift'] });
        const bar = page.locator('[data-bulk-bar]');
        await bar.getByRole('button', { name: 'Clear selection (2)', exact: true }).waitFor();
        assert.equal(await rowOf(page, h, names[1]).getByRole('checkbox').isChecked(), true);
        assert.equal(await bar.getByRole('button', { name: 'Remove selected from project', exact: true }).isDisabled(), true, 'nothing selected is added');
        await shot(page, 'bulk-bar');
        await bar.getByRole('button', { name: 'Import selected', exact: true }).click();
        await toast(page, 'Imported 2 Unity Packages.').waitFor();
        await bar.waitFor({ state: 'detached' });
        await until(async () => (await group(page, '__added__').locator('[data-unity-package-row]').count()) === 2, 'both listed as added');

        const added = group(page, '__added__');
        await added.locator('[data-unity-package-row]').nth(0).getByRole('checkbox').click();
        await added.locator('[data-unity-package-row]').nth(1).getByRole('checkbox').click();
        await bar.getByRole('button', { name: 'Remove selected from project', exact: true }).click();
        const dialog = page.getByRole('dialog');
        await dialog.getByText('Remove 2 Unity Packages from this project?').waitFor();
        await dialog.getByRole('button', { name: 'Remove', exact: true }).click();
        const count = names.slice(0, 2).reduce((n, name) => n + { Kit: KIT, Shader: SHADER, Other: PRESENT }[name].length, 0);
        await toast(page, `Removed 2 Unity Packages (${count} files) from this project.`).waitFor();
        await bar.waitFor({ state: 'detached' });
        await until(async () => (await group(page, '__added__').count()) === 0, 'the added group gone');
        assert.deepEqual((await h.call('environment_project_extras_get_all'))[h.project]?.importedUnityPackages ?? [], []);
        return page;
      },
    ),
    withHost('unity packages: "Add to Resources…" adds the chosen file; a web source opens, another is shown as written', { Kit: KIT }, [], async (h) => {
      await h.call('unity_package_library_set_source', { id: h.ids.Kit, source: ' https://store.example/kit ' });
      const page = await openTab(h);
      const pill = rowOf(page, h, 'Kit').locator('[data-source] button');
      assert.equal(await pill.innerText(), 'https://store.example/kit');
      await pill.click();
      const ops = async () => (await (await h.fetch('/__test/ops')).json()).filter((op) => op.startsWith('open:'));
      await until(async () => (await ops()).includes('open:https://store.example/kit'), 'the source handed to the opener');

      writeFileSync(join(h.outside, 'Extra.unitypackage'), unityPackage(PRESENT));
      assert.equal((await h.fetch('/__test/dialog', { method: 'POST', body: JSON.stringify([join(h.outside, 'Extra.unitypackage')]) })).ok, true);
      await page.getByRole('button', { name: 'Add to Resources…' }).click();
      await toast(page, 'Added "Extra".').waitFor();
      await page.locator('[data-unity-package-row] [data-name]').getByText('Extra', { exact: true }).waitFor();
      const dialogs = await (await h.fetch('/__test/dialogs')).json();
      assert.equal(dialogs.length, 1);

      await h.call('unity_package_library_set_source', { id: h.ids.Kit, source: 'A creator on Discord' });
      await page.getByRole('button', { name: 'Refresh Packages' }).click();
      await pill.getByText('A creator on Discord', { exact: true }).waitFor();
      assert.equal(await pill.isDisabled(), true, 'a source that is no web address does not open');
      return page;
    }),
    withHost('unity packages: "Remove from Resources" asks first; an empty library shows its empty state', { Kit: KIT }, [], async (h) => {
      const page = await openTab(h);
      await rowOf(page, h, 'Kit').getByRole('button', { name: 'Remove from Resources', exact: true }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByText('"Kit" and its 1 version are deleted from Resources.').waitFor();
      await dialog.getByRole('button', { name: 'Remove', exact: true }).click();
      await toast(page, 'Removed from Resources.').waitFor();
      await page.getByText('No Unity Packages in Resources yet. Add one to get started.').waitFor();
      assert.deepEqual(await h.call('unity_package_library_list'), []);
      await shot(page, 'empty');
      return page;
    }),
  ];
}
