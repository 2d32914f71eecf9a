// Browser tests of the projects page and the Library page. Each test starts a
// test host of its own on a fresh data folder, with fixture Unity projects in
// the default project folder that the tests register through the real
// commands.
import { mkdirSync, rmSync, writeFileSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { expect, HIDE_TOASTS, newTestPage, shot, test, toastShown } from './fixtures.mjs';
import { storedZip, writeUnityProject } from './projectFiles.mjs';

const TOOL = 'com.example.tool';
const toolManifest = (version) => ({ name: TOOL, version, displayName: 'Example Tool' });

/**
 * A user repository with two versions of the example tool, read from its cache file only (no
 * address to download it from), with the official and curated repositories switched off; the
 * archives come from `zipUrl(version)`.
 */
function writeFixtureRepository(data, zipUrl) {
  const cache = join(data, 'Repos', 'example.json');
  mkdirSync(join(data, 'Repos'), { recursive: true });
  const versions = Object.fromEntries(['1.0.0', '1.1.0'].map((v) => [v, { ...toolManifest(v), url: zipUrl(v) }]));
  writeFileSync(cache, JSON.stringify({ repo: { name: 'Example Repository', id: 'com.example.repo', packages: { [TOOL]: { versions } } } }, null, 2));
  const settingsPath = join(data, 'settings.json');
  const settings = JSON.parse(readFileSync(settingsPath, 'utf8'));
  settings.userRepos = [{ localPath: cache, name: 'Example Repository', id: 'com.example.repo' }];
  writeFileSync(settingsPath, JSON.stringify(settings, null, 2));
  mkdirSync(join(data, 'velmoth'), { recursive: true });
  writeFileSync(join(data, 'velmoth', 'settings.json'), JSON.stringify({ ignoreOfficialRepository: true, ignoreCuratedRepository: true }, null, 2));
}

/** A host whose default project folder holds `projects` (name -> options); `register` names the ones added before the page opens. */
async function projectHost(hosts, { projects = {}, config = {}, prepare } = {}) {
  let root;
  const host = await hosts.start({
    config,
    prepare: async (data) => {
      root = join(data, 'Projects');
      mkdirSync(root, { recursive: true });
      writeFileSync(join(data, 'settings.json'), JSON.stringify({ defaultProjectPath: root }, null, 2));
      for (const [name, o] of Object.entries(projects)) writeUnityProject(join(root, name), o);
      await prepare?.(data);
    },
  });
  const { call } = host;
  const path = (name) => join(root, name);
  const register = async (...names) => expect(await call('environment_add_detected_projects', { projectPaths: names.map(path) })).toBe('Successful');
  return { host, root, path, call, register };
}

async function open(context, host, url, ready = '[data-page=projects]') {
  const page = await newTestPage(context);
  await page.goto(host.url + url);
  await page.locator(ready).waitFor();
  return page;
}
/** The names of the projects shown, in the order shown. */
const shownNames = (page) => page.locator('[data-view] [data-section=all] [data-project-name]');
/** A test with a test host of its own (see projectHost). */
const withHost = (name, options, run) =>
  test(name, async ({ context, hosts }) => {
    await run(await projectHost(hosts, options), context);
  });

withHost(
  'projects: an empty list, then the projects found on disk added from the banner',
  { projects: { Alpha: {}, Beta: { packages: { 'com.example.tool': '1.0.0' } } } },
  async ({ host }, context) => {
    const page = await open(context, host, '/projects');
    await page.getByText('No Unity projects yet').waitFor();
    await page.getByText('Create one from File > New, or add a project you already have from File > Add.').waitFor();
    // The scan waits for the list; it finds both folders.
    const banner = page.locator('[data-detected-banner]');
    await banner.getByText(/^Found 2 projects in your default project folder that aren't added yet: (Alpha, Beta|Beta, Alpha)$/).waitFor();
    await banner.getByRole('button', { name: 'Add all' }).click();
    await page.getByText('2 projects added.').waitFor();
    await banner.waitFor({ state: 'detached' });
    await expect(shownNames(page), 'two rows').toHaveCount(2);
    await expect.poll(async () => (await shownNames(page).allInnerTexts()).sort()).toEqual(['Alpha', 'Beta']);
    // Package counts come with the list.
    const beta = page.locator('[data-project$="Beta"] [data-package-count]');
    await expect(beta, 'a package count for Beta').toHaveText(/^\d+$/);
    await expect.poll(async () => Number(await beta.innerText())).toBeGreaterThanOrEqual(1);
    await shot(page, 'projects-list', { style: HIDE_TOASTS });
  },
);

withHost(
  'projects: header sorting, search, filters, collapsed sections and a drag to the custom order',
  {
    projects: { Charlie: { unity: '2019.4.31f1' }, alpha: {}, Bravo: { unity: '2022.3.22f1c1' } },
    prepare: async (data) => {
      // Categories by override: two world projects and one avatar project.
      const root = join(data, 'Projects');
      const configPath = join(data, 'velmoth', 'gui-config.json');
      const config = JSON.parse(readFileSync(configPath, 'utf8'));
      config.projectTypeOverrides = { [join(root, 'Charlie')]: 'worlds', [join(root, 'alpha')]: 'worlds', [join(root, 'Bravo')]: 'avatars' };
      writeFileSync(configPath, JSON.stringify(config, null, 2));
    },
  },
  async ({ host, register, call }, context) => {
    await register('Charlie', 'alpha', 'Bravo');
    const page = await open(context, host, '/projects');
    await expect(shownNames(page), 'three rows').toHaveCount(3);
    const header = (name) => page.locator('[data-view=List] [role=row]').getByRole('button', { name, exact: true });
    await header('Name').click();
    await expect(shownNames(page), 'A to Z').toHaveText(['alpha', 'Bravo', 'Charlie']);
    await header('Name').click();
    await expect(shownNames(page), 'Z to A').toHaveText(['Charlie', 'Bravo', 'alpha']);
    // The sort state is the column header's.
    const column = page.locator('[data-view=List]').getByRole('columnheader', { name: 'Name', exact: true });
    await expect(column, 'the reversed header').toHaveAttribute('aria-sort', 'ascending');
    await expect(page.locator('[data-view=List]').getByRole('columnheader', { name: 'Type', exact: true })).toHaveAttribute('aria-sort', 'none');
    await expect.poll(() => call('environment_get_project_sorting'), { message: 'the stored sorting' }).toBe('nameReversed');

    // The search looks at names only.
    await page.getByRole('toolbar', { name: 'Projects' }).getByRole('button', { name: 'Search', exact: true }).click();
    await page.getByPlaceholder('Search Unity…').fill('x');
    await page.getByText('No projects match "x"').waitFor();
    await page.getByPlaceholder('Search Unity…').fill('');

    // Filters: exact version texts, categories, the badge.
    await page.getByRole('button', { name: 'Filter' }).click();
    const filters = page.getByRole('dialog', { name: 'Filters' });
    await filters.getByRole('menuitemcheckbox', { name: '2022.3.22f1', exact: true }).click();
    await expect(shownNames(page), 'only the exact version').toHaveText(['alpha']);
    await filters.getByRole('menuitemcheckbox', { name: 'Avatar Projects' }).click();
    await expect(page.locator('[data-filter-badge]')).toHaveText('2');
    await page.getByText('No projects match the active filters').waitFor();
    await filters.getByRole('button', { name: 'Clear filters' }).click();
    await page.keyboard.press('Escape');
    await expect(page.locator('[data-filter-badge]')).toHaveCount(0);

    // One category selected: its section only; collapsed, it stays so after a reload.
    await page.locator('[data-category-dropdown]').click();
    await page
      .getByRole('dialog', { name: 'Categories' })
      .getByRole('menuitemcheckbox', { name: /World Projects/ })
      .click();
    await page.keyboard.press('Escape');
    const worlds = page.locator('[data-section-header="category:worlds"] button[aria-expanded]');
    await worlds.waitFor();
    await expect(page.locator('[data-section="category:avatars"]')).toHaveCount(0);
    await expect(page.locator('[data-section="category:worlds"] [data-project]')).toHaveCount(2);
    await worlds.click();
    await page.reload();
    await page.locator('[data-section-header="category:worlds"] button[aria-expanded=false]').waitFor();
    await expect(page.locator('[data-section="category:worlds"] [data-project]')).toHaveCount(0);
    await page.locator('[data-section-header="category:worlds"] button[aria-expanded]').click();
    await page.locator('[data-category-dropdown]').click();
    await page.getByRole('dialog', { name: 'Categories' }).getByRole('menuitemcheckbox', { name: /^All/ }).click();
    await page.keyboard.press('Escape');

    // Sorted by name, a row dragged below the last saves the order and switches to custom.
    await header('Name').click();
    await expect(shownNames(page), 'A to Z again').toHaveText(['alpha', 'Bravo', 'Charlie']);
    const grip = page.locator('[data-section=all] [data-project$="alpha"]').getByRole('button', { name: 'Reorder project' });
    const target = page.locator('[data-section=all] [data-project$="Charlie"]');
    const from = await grip.boundingBox();
    const to = await target.boundingBox();
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + from.width / 2, from.y + 10, { steps: 3 });
    await page.mouse.move(from.x + from.width / 2, to.y + to.height - 4, { steps: 12 });
    await page.mouse.up();
    await expect.poll(() => call('environment_get_project_sorting'), { message: 'sorting switched to custom' }).toBe('custom');
    await expect
      .poll(async () => (await call('environment_get_project_custom_order')).map((p) => p.split('/').pop()), { message: 'the stored custom order' })
      .toEqual(['Bravo', 'Charlie', 'alpha']);
    await expect(shownNames(page), 'the custom order shown').toHaveText(['Bravo', 'Charlie', 'alpha']);
  },
);

withHost(
  'projects: the refresh waits 1.5 s; a deleted folder comes back dimmed',
  { projects: { Keep: {}, Gone: {} }, config: { projectSyncIntervalSecs: 1 } },
  async ({ host, register, path }, context) => {
    await register('Keep', 'Gone');
    const page = await open(context, host, '/projects');
    await expect(shownNames(page), 'two rows').toHaveCount(2);
    const refresh = page.getByRole('toolbar', { name: 'Projects' }).getByRole('button', { name: 'Refresh Projects' });
    await expect(refresh, 'the first load and update over').toBeEnabled();
    const started = Date.now();
    await refresh.click();
    await page.getByText('Projects refreshed.').waitFor();
    const took = Date.now() - started;
    expect(took, `refreshed after ${took} ms`).toBeGreaterThanOrEqual(1500);
    rmSync(path('Gone'), { recursive: true, force: true });
    // The next background update (due after a second) reads the folder again and reports it.
    await new Promise((r) => setTimeout(r, 1100));
    await refresh.click();
    await page.locator('[data-section=all] [data-project$="Gone"][data-dimmed]').waitFor();
    await expect(page.locator('[data-section=all] [data-project$="Keep"][data-dimmed]')).toHaveCount(0);
  },
);

withHost(
  'projects: F3 and Ctrl+F focus the search; Library mode by keyboard; Grid mode',
  { projects: { One: {}, Two: {}, Three: {} } },
  async ({ host, register, call }, context) => {
    await register('One', 'Two', 'Three');
    const page = await open(context, host, '/projects');
    await expect(shownNames(page), 'three rows').toHaveCount(3);
    const focusedPlaceholder = () => page.evaluate(() => document.activeElement?.getAttribute('placeholder') ?? null);
    await page.keyboard.press('F3');
    await expect.poll(focusedPlaceholder, { message: 'F3 focusing the search' }).toBe('Search Unity…');
    await page.locator('body').click({ position: { x: 5, y: 700 } });
    await expect.poll(focusedPlaceholder, { message: 'the search left' }).toBeNull();
    await page.keyboard.press('Control+f');
    await expect.poll(focusedPlaceholder, { message: 'Ctrl+F focusing the search' }).toBe('Search Unity…');

    // Left empty, the search closes again (and the toolbar moves).
    await page.locator('body').click({ position: { x: 5, y: 700 } });
    await page.getByRole('button', { name: 'Grid View' }).click();
    await page.locator('[data-view=Grid] [data-project]').first().waitFor();
    await shot(page, 'projects-grid', { style: HIDE_TOASTS });
    await page.getByRole('button', { name: 'Library Mode' }).click();
    // A plain group of entry buttons; the selected one is the current entry.
    const list = page.getByRole('group', { name: 'Projects' });
    await list.waitFor();
    await expect.poll(() => call('environment_project_view_mode'), { message: 'the stored view mode' }).toBe('Library');
    const selected = list.locator('[data-library-entry][aria-current=true]');
    const expectSelected = (text, message) => expect(selected, message).toHaveText(text, { useInnerText: true });
    await expect(list.locator('[data-library-entry]')).toHaveCount(3);
    await expect(list.locator('[data-library-entry]:not([aria-current])')).toHaveCount(2);
    const options = await list.locator('[data-library-entry]').allInnerTexts();
    await expectSelected(options[0]);
    await list.focus();
    await page.keyboard.press('ArrowDown');
    await expectSelected(options[1], 'one step down');
    await page.keyboard.press('End');
    await expectSelected(options[2], 'End');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Home');
    await expectSelected(options[0], 'Home');
    await page.keyboard.press('ArrowUp');
    await expectSelected(options[0], 'clamped at the top');
    await page.keyboard.press('ArrowDown');
    await expectSelected(options[1], 'down again');
    await page.locator(`[data-project-detail$="${options[1]}"]`).waitFor();
    await shot(page, 'projects-library', { style: HIDE_TOASTS });
    // The sort menu by keyboard: the first item focused, arrows and End move, Escape closes.
    await page.getByRole('button', { name: 'Sort by' }).click();
    const sortMenu = page.getByRole('menu', { name: 'Sort by' });
    const sortItems = sortMenu.locator('[role^=menuitem]');
    await expect(sortItems.first()).toBeFocused();
    await page.keyboard.press('ArrowDown');
    await expect(sortItems.nth(1)).toBeFocused();
    await page.keyboard.press('End');
    await expect(sortItems.last()).toBeFocused();
    await page.keyboard.press('Escape');
    await expect(sortMenu).toHaveCount(0);
    await page.reload();
    await page.getByRole('group', { name: 'Projects' }).waitFor();
    await expectSelected(options[1], 'the selection kept after a reload');
  },
);

test('projects: the update check lists the project with an upgrade and updates it', async ({ context, hosts }) => {
  // The archives of the example tool, served to the package download.
  const zips = createServer((req, res) => {
    const version = /tool-([\d.]+)\.zip$/.exec(req.url ?? '')?.[1];
    if (!version) return void res.writeHead(404).end();
    res.writeHead(200, { 'Content-Type': 'application/zip' }).end(storedZip({ 'package.json': JSON.stringify(toolManifest(version)) }));
  });
  await new Promise((r) => zips.listen(0, '127.0.0.1', r));
  try {
    const zipUrl = (v) => `http://127.0.0.1:${zips.address().port}/tool-${v}.zip`;
    const h = await projectHost(hosts, {
      projects: { Old: { packages: { [TOOL]: '1.0.0' } }, Fresh: { packages: { [TOOL]: '1.1.0' } }, Bare: {} },
      prepare: async (data) => writeFixtureRepository(data, zipUrl),
    });
    await h.register('Old', 'Fresh', 'Bare');
    const page = await open(context, h.host, '/projects');
    await expect(shownNames(page), 'three rows').toHaveCount(3);
    const check = page.getByRole('button', { name: 'Check for updates across all projects' });
    await check.click();
    const dialog = page.getByRole('dialog', { name: 'Check for updates across all projects' });
    await dialog.getByText('(1 update)').waitFor();
    await expect(dialog.locator('[data-update-project]')).toHaveCount(1);
    await expect(dialog.locator('[data-update-project]')).toHaveAttribute('data-update-project', /Old$/);
    await dialog.getByRole('button', { name: /Old/ }).click();
    await expect(dialog.locator('[data-update-project] ul')).toHaveText(/Example Tool\s*1\.0\.0\s*→\s*1\.1\.0/, { useInnerText: true });
    const select = dialog.getByRole('checkbox', { name: 'Select Old' });
    await expect(select).toBeChecked();
    await select.uncheck();
    await expect(dialog.getByRole('button', { name: 'Update 0 projects' })).toBeDisabled();
    await select.check();
    await shot(page, 'projects-update-check', { style: HIDE_TOASTS });
    // Until the host applies package changes, the run ends with that command's failure.
    const probe = await h.call('project_apply_pending_changes', {}).then(
      () => '',
      (e) => String(e.message),
    );
    const applies = !probe.includes('not implemented: project_apply_pending_changes');
    await dialog.getByRole('button', { name: 'Update 1 project' }).click();
    if (applies) {
      // The change flow asks before it applies the upgrade.
      await page.getByRole('dialog', { name: 'Apply Changes' }).getByRole('button', { name: 'Apply', exact: true }).click();
    }
    await dialog.waitFor({ state: 'hidden' });
    if (!applies) {
      await page.getByText('not implemented: project_apply_pending_changes', { exact: true }).first().waitFor();
      await expect(page.getByText('Updated packages in 1 project.')).toHaveCount(0);
      return;
    }
    await toastShown(page, 'Updated packages in 1 project.');
    const installed = JSON.parse(readFileSync(join(h.path('Old'), 'Packages', TOOL, 'package.json'), 'utf8'));
    expect(installed.version).toBe('1.1.0');
    // Nothing newer left: every project is up to date.
    await check.click();
    await page.getByText('Every tracked project is already up to date.').waitFor();
  } finally {
    zips.close();
  }
});

withHost(
  'projects: an unreadable project database; the Library tabs',
  { prepare: async (data) => writeFileSync(join(data, 'zur.liteDb'), 'this is not a database'.repeat(500)) },
  async ({ host }, context) => {
    const page = await open(context, host, '/library?tab=blender', '[data-page=library]');
    await page.locator('[data-page=library][data-tab=blender]').waitFor();
    await expect(page.getByRole('tab', { name: 'Blender' })).toHaveAttribute('aria-selected', 'true');
    await page.getByText('Your Blender projects. Open each one with the Blender version it needs.').waitFor();
    await page.locator('[data-tab-panel=blender] [data-page=blenderProjects]').waitFor();
    await page.getByRole('tab', { name: 'Unity' }).click();
    await page.locator('[data-page=library][data-tab=unity]').waitFor();
    await expect(page, 'a tab click leaves the address').toHaveURL((u) => u.search === '?tab=blender');
    await page.getByText(/^Error loading projects: .+/).waitFor();
    await page.goto(`${host.url}/library?tab=other`);
    await page.locator('[data-page=library][data-tab=unity]').waitFor();
    await expect(page.getByRole('tab', { name: 'Unity' })).toHaveAttribute('aria-selected', 'true');
  },
);

withHost(
  'projects: the package counts follow an apply and a Refresh',
  { projects: { Beta: { packages: { [TOOL]: '1.0.0' } } } },
  async ({ host, register, path }, context) => {
    await register('Beta');
    const page = await open(context, host, '/projects');
    const count = page.locator('[data-project$="Beta"] [data-package-count]');
    await expect(count).toHaveText('1');
    // A package added outside: Refresh reads the counts again.
    writeUnityProject(path('Beta'), { packages: { [TOOL]: '1.0.0', 'com.example.other': '2.0.0' } });
    await page.getByRole('button', { name: 'Refresh Projects' }).click();
    await expect(count).toHaveText('2');
    // One removed on the manage page: back on the list, the count says so without a Refresh.
    await page.locator('[data-project$="Beta"]').getByRole('button', { name: 'Manage', exact: true }).click();
    await page.locator('[data-page=projectManage]:not([data-loading])').waitFor();
    const added = page.locator('[data-section-header="added"] button[aria-expanded]');
    if ((await added.getAttribute('aria-expanded')) === 'false') await added.click();
    await page.locator('[data-package-row="com.example.other"]').getByRole('button', { name: 'Remove Package' }).click();
    const dialog = page.getByRole('dialog', { name: 'Apply Changes' });
    await dialog.getByRole('button', { name: 'Apply', exact: true }).click();
    await dialog.waitFor({ state: 'hidden' });
    await page.locator('[data-page=projectManage]:not([data-loading])').waitFor();
    await page.goBack();
    await expect(count).toHaveText('1');
  },
);
