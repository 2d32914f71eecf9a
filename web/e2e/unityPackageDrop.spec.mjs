// Browser tests of files dropped on the project's Unity Packages tab. The test
// host's /__test/drop sends the window's file-drop event, as a drop of files
// on the web view does; adding to the library is the real command.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, HIDE_TOASTS, newTestPage, recordToasts, shot as screenshot, test, toastShown, toastsShown } from './fixtures.mjs';
import { unityPackage, writeUnityProject } from './projectFiles.mjs';

async function dropHost(hosts) {
  let project;
  let outside;
  const host = await hosts.start({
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
  const { call } = host;
  await call('environment_add_detected_projects', { projectPaths: [project] });
  const names = async () => (await call('unity_package_library_list')).map((i) => i.name).sort();
  return { host, project, outside, call, names, fetch: host.fetch };
}

async function openTab(context, h) {
  const page = await newTestPage(context, { linux: true });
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
  expect(tab.y + tab.height + 20, 'room in the panel below the tab').toBeLessThan(panel.y + panel.height);
  const at = (x, y) => ({ x: x * ratio, y: y * ratio });
  return {
    inside: at(tab.x + tab.width / 2, tab.y + 10),
    below: at(tab.x + tab.width / 2, tab.y + tab.height + 20),
    outside: at(tabs.x + tabs.width / 2, tabs.y + tabs.height / 2),
  };
}
const drop = async (h, paths, position) => {
  const res = await h.fetch('/__test/drop', { method: 'POST', body: JSON.stringify({ paths: paths.map((p) => join(h.outside, p)), position }) });
  expect(res.status).toBe(204);
};
const toast = (page, text) => page.locator('.Toastify').getByText(text, { exact: true });
const shot = (page, name, style = HIDE_TOASTS) => screenshot(page, `unity-package-drop-${name}`, { style });
const NOT_A_PACKAGE = "That doesn't look like a .unitypackage file.";
/** A test with a test host of its own (see dropHost). */
const withHost = (name, run) =>
  test(name, async ({ context, hosts }) => {
    await run(await dropHost(hosts), context);
  });

withHost('unity package drop: .unitypackage files dropped anywhere on the tab are added to Resources, other files among them left out', async (h, context) => {
  const page = await openTab(context, h);
  await page.getByText('No Unity Packages in Resources yet. Add one to get started.').waitFor();
  const { inside, below } = await points(page);
  await drop(h, ['Kit.unitypackage', 'notes.txt'], inside);
  // The tab's area reaches below its last row.
  await drop(h, ['Shader.UNITYPACKAGE'], below);
  // The first toast may come and go while the second drop is sent.
  await toastShown(page, 'Added "Kit".');
  await toastShown(page, 'Added "Shader".');
  const rows = page.locator('[data-unity-package-row] [data-name]');
  await rows.getByText('Kit', { exact: true }).waitFor();
  await rows.getByText('Shader', { exact: true }).waitFor();
  await expect.poll(h.names, { message: 'both in the library' }).toEqual(['Kit', 'Shader']);
  await expect(toast(page, NOT_A_PACKAGE), 'a drop with a package in it is not refused').toHaveCount(0);
  await shot(page, 'added');
});

withHost('unity package drop: a text file is refused; drops outside the tab or while another tab shows are ignored', async (h, context) => {
  const page = await openTab(context, h);
  const { inside, outside } = await points(page);
  await drop(h, ['notes.txt'], inside);
  await toast(page, NOT_A_PACKAGE).waitFor();
  await shot(page, 'refused', '');
  expect(await h.names()).toEqual([]);

  // Events arrive in order: once the refusal of the later drop shows, the earlier one was heard.
  await toast(page, NOT_A_PACKAGE).click();
  await toast(page, NOT_A_PACKAGE).waitFor({ state: 'detached' });
  await drop(h, ['Stray.unitypackage'], outside);
  await drop(h, ['Kit.unitypackage'], null);
  await drop(h, ['notes.txt'], inside);
  await toast(page, NOT_A_PACKAGE).waitFor();
  await expect(page.locator('.Toastify__toast--info'), 'only the drop on the tab was answered').toHaveCount(1);
  expect(await h.names()).toEqual([]);

  // Another tab shown: the Unity Packages tab no longer listens.
  await page.getByRole('tab', { name: 'Info', exact: true }).click();
  await page.locator('[data-unity-packages-tab]').waitFor({ state: 'hidden' });
  await drop(h, ['Stray.unitypackage'], inside);
  await page.getByRole('tab', { name: 'Unity Packages', exact: true }).click();
  await page.locator('[data-unity-packages-tab]').waitFor();
  await drop(h, ['Kit.unitypackage'], (await points(page)).inside);
  await toast(page, 'Added "Kit".').waitFor();
  await expect.poll(h.names, { message: 'Kit in the library' }).toEqual(['Kit']);
});

withHost('unity package drop: 200 files in one drop give one summary toast; a drop with failures says how many', async (h, context) => {
  const names = Array.from({ length: 200 }, (_, i) => `Pack ${String(i + 1).padStart(3, '0')}.unitypackage`);
  for (const name of names) writeFileSync(join(h.outside, name), unityPackage([`Assets/${name}/Readme.txt`]));
  await recordToasts(context);
  const page = await openTab(context, h);
  const { inside } = await points(page);
  await drop(h, names, inside);
  await toast(page, 'Added 200 packages.').waitFor({ timeout: 120000 });
  await expect.poll(async () => (await h.names()).length, { message: 'all in the library' }).toBe(200);
  await expect.poll(() => toastsShown(page, 'Added'), { message: 'one toast for the drop' }).toBe(1);

  // A file that is gone by the time it is added: one error toast that counts it.
  await drop(h, ['Kit.unitypackage', 'Gone.unitypackage'], inside);
  await toast(page, 'Added 1 of 2 packages; 1 could not be added.').waitFor();
  await expect.poll(() => toastsShown(page, 'Added'), { message: 'one more toast' }).toBe(2);
});
