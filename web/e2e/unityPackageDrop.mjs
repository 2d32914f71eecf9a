// Browser tests of files dropped on the project's Unity Packages tab. The test
// host's /__test/drop sends the window's file-drop event, as a drop of files
// on the web view does; adding to the library is the real command.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { hostClient, newTestPage, startHost } from './harness.mjs';
import { writeUnityProject } from './projectFiles.mjs';
import { unityPackage } from './projectFiles.mjs';

export default function unityPackageDropTests({ browser, hostPath, webRoot, shotDir, WAIT, SCRIPT_MS, HIDE_TOASTS }) {
  async function dropHost() {
    let project;
    let outside;
    const host = await startHost(hostPath, webRoot, {
      prepare: async (folder) => {
        const root = join(folder, 'Projects');
        project = join(root, 'Demo');
        outside = join(folder, 'Outside');
        mkdirSync(outside, { recursive: true });
        mkdirSync(join(folder, 'velmoth'), { recursive: true });
        writeFileSync(join(folder, 'velmoth', 'settings.json'), JSON.stringify({ ignoreOfficialRepository: true, ignoreCuratedRepository: true }, null, 2));
        writeFileSync(join(folder, 'settings.json'), JSON.stringify({ defaultProjectPath: root, projectBackupPath: join(folder, 'Backups') }, null, 2));
        writeUnityProject(project, {});
        writeFileSync(join(outside, 'Kit.unitypackage'), unityPackage(['Assets/Kit/Readme.txt']));
        writeFileSync(join(outside, 'Shader.UNITYPACKAGE'), unityPackage(['Assets/Shader/Toon.shader']));
        writeFileSync(join(outside, 'Stray.unitypackage'), unityPackage(['Assets/Stray/Stray.txt']));
        writeFileSync(join(outside, 'notes.txt'), 'not a package\n');
      },
    });
    const { fetch: hostFetch, call } = hostClient(host, SCRIPT_MS);
    await call('environment_add_detected_projects', { projectPaths: [project] });
    const names = async () => (await call('unity_package_library_list')).map((i) => i.name).sort();
    return { host, project, outside, call, names, fetch: hostFetch };
  }

  async function openTab(h) {
    const page = await newTestPage(browser, WAIT.timeout, { linux: true });
    await page.goto(`${h.host.url}/projects/manage?projectPath=${encodeURIComponent(h.project)}`);
    await page.locator('[data-page=projectManage] [data-project-name]').waitFor();
    await page.getByRole('tab', { name: 'Unity Packages', exact: true }).click();
    await page.locator('[data-unity-packages-tab]').waitFor();
    return page;
  }

  /** In physical pixels: a point inside the tab, one below its last row, and one on the tab buttons above it. */
  async function points(page) {
    const tab = await page.locator('[data-unity-packages-tab]').boundingBox();
    const tabs = await page.getByRole('tablist').boundingBox();
    const panel = await page.locator('[role=tabpanel][data-active]').boundingBox();
    const ratio = await page.evaluate(() => window.devicePixelRatio);
    assert.ok(tab.y + tab.height + 20 < panel.y + panel.height, 'room in the panel below the tab');
    const at = (x, y) => ({ x: x * ratio, y: y * ratio });
    return {
      inside: at(tab.x + tab.width / 2, tab.y + 10),
      below: at(tab.x + tab.width / 2, tab.y + tab.height + 20),
      outside: at(tabs.x + tabs.width / 2, tabs.y + tabs.height / 2),
    };
  }
  const drop = async (h, paths, position) => {
    const res = await h.fetch('/__test/drop', { method: 'POST', body: JSON.stringify({ paths: paths.map((p) => join(h.outside, p)), position }) });
    assert.equal(res.status, 204);
  };
  const toast = (page, text) => page.locator('.Toastify').getByText(text, { exact: true });
  const shot = (page, name, style = HIDE_TOASTS) => page.screenshot({ path: join(shotDir, `unity-package-drop-${name}.png`), style });
  const NOT_A_PACKAGE = "That doesn't look like a .unitypackage file.";
  const withHost = (name, run) => [
    name,
    async () => {
      const h = await dropHost();
      try {
        return await run(h);
      } finally {
        setTimeout(() => h.host.stop(), 3000);
      }
    },
  ];

  return [
    withHost('unity package drop: .unitypackage files dropped anywhere on the tab are added to Resources, other files among them left out', async (h) => {
      const page = await openTab(h);
      await page.getByText('No Unity Packages in Resources yet. Add one to get started.').waitFor();
      const { inside, below } = await points(page);
      await drop(h, ['Kit.unitypackage', 'notes.txt'], inside);
      // The tab's area reaches below its last row.
      await drop(h, ['Shader.UNITYPACKAGE'], below);
      await toast(page, 'Added "Kit".').waitFor();
      await toast(page, 'Added "Shader".').waitFor();
      const rows = page.locator('[data-unity-package-row] [data-name]');
      await rows.getByText('Kit', { exact: true }).waitFor();
      await rows.getByText('Shader', { exact: true }).waitFor();
      assert.deepEqual(await h.names(), ['Kit', 'Shader']);
      assert.equal(await toast(page, NOT_A_PACKAGE).count(), 0, 'a drop with a package in it is not refused');
      await shot(page, 'added');
      return page;
    }),
    withHost('unity package drop: a text file is refused; drops outside the tab or while another tab shows are ignored', async (h) => {
      const page = await openTab(h);
      const { inside, outside } = await points(page);
      await drop(h, ['notes.txt'], inside);
      await toast(page, NOT_A_PACKAGE).waitFor();
      await shot(page, 'refused', '');
      assert.deepEqual(await h.names(), []);

      // Events arrive in order: once the refusal of the later drop shows, the earlier one was heard.
      await toast(page, NOT_A_PACKAGE).click();
      await toast(page, NOT_A_PACKAGE).waitFor({ state: 'detached' });
      await drop(h, ['Stray.unitypackage'], outside);
      await drop(h, ['Kit.unitypackage'], null);
      await drop(h, ['notes.txt'], inside);
      await toast(page, NOT_A_PACKAGE).waitFor();
      assert.equal(await page.locator('.Toastify__toast--info').count(), 1, 'only the drop on the tab was answered');
      assert.deepEqual(await h.names(), []);

      // Another tab shown: the Unity Packages tab no longer listens.
      await page.getByRole('tab', { name: 'Info', exact: true }).click();
      await page.locator('[data-unity-packages-tab]').waitFor({ state: 'hidden' });
      await drop(h, ['Stray.unitypackage'], inside);
      await page.getByRole('tab', { name: 'Unity Packages', exact: true }).click();
      await page.locator('[data-unity-packages-tab]').waitFor();
      await drop(h, ['Kit.unitypackage'], (await points(page)).inside);
      await toast(page, 'Added "Kit".').waitFor();
      assert.deepEqual(await h.names(), ['Kit']);
      return page;
    }),
  ];
}
