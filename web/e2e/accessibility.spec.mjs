// Browser tests of accessibility: axe-core looks at the projects page in its
// three modes, the manage page's tabs and the project dialogs, and no
// serious or critical finding may be left. Each test starts a test host of
// its own on a fresh data folder with two registered projects.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { expect, newTestPage, test } from './fixtures.mjs';
import { writeUnityProject } from './projectFiles.mjs';

const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

async function a11yHost(hosts) {
  let root;
  const host = await hosts.start({
    prepare: async (data) => {
      root = join(data, 'Projects');
      mkdirSync(root, { recursive: true });
      writeFileSync(join(data, 'settings.json'), JSON.stringify({ defaultProjectPath: root, projectBackupPath: join(data, 'Backups') }, null, 2));
      mkdirSync(join(data, 'velmoth'), { recursive: true });
      writeFileSync(join(data, 'velmoth', 'settings.json'), JSON.stringify({ ignoreOfficialRepository: true, ignoreCuratedRepository: true }, null, 2));
      for (const name of ['Alpha', 'Beta']) writeUnityProject(join(root, name), {});
    },
  });
  const path = (name) => join(root, name);
  expect(await host.call('environment_add_detected_projects', { projectPaths: [path('Alpha'), path('Beta')] })).toBe('Successful');
  return { host, path };
}

/** The serious and critical findings of axe on the page (or inside `within`), each with the first elements it names. */
async function findings(page, within) {
  await page.evaluate(AXE);
  return page.evaluate(async (within) => {
    const context = within ? { include: [within] } : document;
    const r = await window.axe.run(context, { resultTypes: ['violations'] });
    return r.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map(
        (v) =>
          `${v.id} (${v.impact}): ${v.help} -- ${v.nodes
            .slice(0, 4)
            .map((n) => `${n.target.join(' ')}: ${n.failureSummary.replace(/\s+/g, ' ').slice(0, 300)}`)
            .join(' | ')}`,
      );
  }, within ?? null);
}
const expectClean = (page, what, within) => expect.poll(() => findings(page, within), { message: `axe on ${what}` }).toEqual([]);

async function open(context, host, path, ready) {
  const page = await newTestPage(context, { linux: true });
  await page.goto(host.url + path);
  await page.locator(ready).first().waitFor();
  return page;
}
const row = (page, name) => page.locator(`[data-view] [data-section=all] [data-project$="/${name}"]`);

test('accessibility: the projects page in List, Grid and Library mode, and the project dialogs', async ({ context, hosts }) => {
  const { host } = await a11yHost(hosts);
  const page = await open(context, host, '/projects', '[data-page=projects] [data-project]');
  await expect(page.locator('[data-view=List]')).toBeVisible();
  await expectClean(page, 'the List view');

  // The dialogs a row opens.
  for (const [item, title] of [
    ['Rename…', 'Rename'],
    ['Copy Project', 'Copy Project: Alpha'],
    ['Remove Project', null],
  ]) {
    await row(page, 'Alpha').getByRole('button', { name: 'More project actions' }).click();
    await expectClean(page, 'the open menu', '[role=menu]');
    await page.getByRole('menuitem', { name: item }).click();
    const dialog = title ? page.getByRole('dialog', { name: title }) : page.getByRole('dialog');
    await expect(dialog).toBeVisible();
    await expectClean(page, `the dialog of ${item}`, '[role=dialog]');
    await page.keyboard.press('Escape');
    await expect(dialog).toHaveCount(0);
  }

  // The new-project dialog, on its form.
  await page.getByRole('button', { name: 'File' }).click();
  await page.getByRole('menuitem', { name: 'New' }).click();
  await page.getByRole('menuitem', { name: 'Unity Project' }).click();
  const create = page.getByRole('dialog', { name: 'Create New Project' });
  await create.locator('[data-create-project-state=form]').waitFor();
  await expectClean(page, 'the new-project dialog', '[role=dialog]');
  await create.getByRole('button', { name: 'Cancel' }).click();
  await expect(create).toHaveCount(0);

  await page.getByRole('button', { name: 'Grid View' }).click();
  await expect(page.locator('[data-view=Grid] [data-project]').first()).toBeVisible();
  await expectClean(page, 'the Grid view');
  await page.getByRole('button', { name: 'Library Mode' }).click();
  await expect(page.getByRole('group', { name: 'Projects' })).toBeVisible();
  await expectClean(page, 'Library mode');
});

test('accessibility: the manage page with its packages, settings and info tabs', async ({ context, hosts }) => {
  const { host, path } = await a11yHost(hosts);
  const page = await open(context, host, `/projects/manage?projectPath=${encodeURIComponent(path('Alpha'))}`, '[data-page=projectManage] [data-project-name]');
  await page.locator('[data-page=projectManage]:not([data-loading])').waitFor();
  await expectClean(page, 'the packages tab');
  for (const [tab, id] of [
    ['Unity Packages', 'unity-packages'],
    ['Settings', 'launch-args'],
    ['Info', 'info'],
  ]) {
    await page.getByRole('tab', { name: tab, exact: true }).click();
    await expect(page.locator(`[data-panel="${id}"][data-active]`)).toBeVisible();
    await expectClean(page, `the ${tab} tab`);
  }
  await page.getByRole('tab', { name: 'Settings', exact: true }).click();
  await page.getByRole('button', { name: 'Customize Command-line Arguments' }).click();
  await expectClean(page, 'the customised arguments');
});
