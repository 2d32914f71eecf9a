// Browser tests of one group's page against the real collection, project,
// Blender and backup commands of the test host: its banner and focus, its
// members added, removed, moved and reordered, its backup, and the page
// embedded in the projects page's Library mode.
import { chmodSync, existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, HIDE_TOASTS, newTestPage, recordToasts, shot as screenshot, test, toastsShown } from './fixtures.mjs';
import { writeUnityProject } from './projectFiles.mjs';

// A 2×2 PNG picture.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==', 'base64');
const PLUGIN = 'com.example.notes';

/** A host with three Unity projects in its list, one installed Blender version, a picture and two plugin files. */
async function detailHost(hosts) {
  let root;
  const host = await hosts.start({
    prepare: async (data) => {
      root = data;
      for (const name of ['Alpha', 'Beta', 'Gamma']) writeUnityProject(join(data, 'projects', name));
      mkdirSync(join(data, 'pictures'), { recursive: true });
      writeFileSync(join(data, 'pictures', 'banner.png'), PNG);
      mkdirSync(join(data, 'items'), { recursive: true });
      for (const name of ['one.txt', 'two.txt']) writeFileSync(join(data, 'items', name), 'notes');
      const blender = join(data, 'Blender', '4.2.3');
      mkdirSync(blender, { recursive: true });
      writeFileSync(join(blender, 'blender'), '#!/bin/sh\necho "Blender 4.2.3"\n');
      chmodSync(join(blender, 'blender'), 0o755);
    },
  });
  const project = (name) => join(root, 'projects', name);
  await host.call('environment_add_detected_projects', { projectPaths: ['Alpha', 'Beta', 'Gamma'].map(project) });
  const group = (name, extra = {}) =>
    host.call('collections_create', {
      name,
      description: null,
      coverPath: null,
      bannerPath: null,
      projectPaths: [],
      category: null,
      blenderVersions: null,
      ...extra,
    });
  const stored = async (id) => (await host.call('collections_list')).find((g) => g.id === id);
  return { host, call: host.call, group, stored, project, root: () => root };
}

async function open(context, h, path) {
  const page = await newTestPage(context);
  await page.route('http://asset.localhost/**', async (route) => {
    const res = await h.host.fetch(`/__asset${new URL(route.request().url()).pathname}`);
    await route.fulfill({ status: res.status, contentType: res.headers.get('content-type') ?? undefined, body: Buffer.from(await res.arrayBuffer()) });
  });
  await page.goto(`${h.host.url}${path}`);
  return page;
}

const shot = (page, name) => screenshot(page, `group-detail-${name}`, { style: HIDE_TOASTS });

/** Counts the calls of `command` the page sends from now on. */
function countCalls(page, command) {
  const counter = { n: 0 };
  page.on('request', (r) => {
    if (r.method() === 'POST' && new URL(r.url()).pathname === `/__ipc/${command}`) counter.n += 1;
  });
  return counter;
}

/** A pointer drag from the middle of one element to the middle of another, in small steps. */
async function drag(page, source, target) {
  const from = await source.boundingBox();
  const to = await target.boundingBox();
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + from.width / 2 + 2, from.y + from.height / 2 + 2, { steps: 2 });
  await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 12 });
  await page.mouse.up();
}

test('a group: its members, adding, moving, removing, reordering, the banner focus and the backup', async ({ context, hosts }) => {
  await recordToasts(context);
  const h = await detailHost(hosts);
  const unknown = join(h.root(), 'gone', 'Old Project') + '/';
  const main = await h.group('Main', {
    bannerPath: join(h.root(), 'pictures', 'banner.png'),
    projectPaths: [h.project('Alpha'), h.project('Beta'), unknown],
    blenderVersions: ['4.2.3'],
  });
  for (const name of ['one.txt', 'two.txt'])
    await h.call('collections_add_plugin_item', { id: main.id, pluginId: PLUGIN, path: join(h.root(), 'items', name), name });
  await h.call('collections_set_tags', { id: main.id, tags: ['wip'] });
  const other = await h.group('Other');
  const third = await h.group('Third');
  const page = await open(context, h, '/collections/groups');
  const rows = page.locator('[data-project-row] [data-member-name]');
  const projectRow = (path) => page.locator(`[data-project-row="${path}"]`);
  const reorders = countCalls(page, 'collections_reorder_projects');
  const focusSends = countCalls(page, 'collections_set_banner_focus');

  await test.step('the group opened from the grid: banner, chips, the three kinds of member', async () => {
    await page.locator(`[data-group-card="${main.id}"]`).click();
    await expect(page).toHaveURL(new RegExp(`/collections/groups/${main.id}$`));
    await expect(page.locator('[data-banner-picture]')).toBeVisible();
    await expect(page.locator('[data-banner-chips] span')).toHaveText(['6 items', '3 Other', '1 Blender', '2 Plugin files', '', '#wip']);
    await expect(rows).toHaveText(['Alpha', 'Beta', 'Old Project']);
    await expect(projectRow(h.project('Alpha')).getByText('Unity', { exact: true })).toBeVisible();
    await expect(projectRow(unknown).getByRole('button', { name: 'Open Unity' })).toHaveCount(0);
    const blender = page.locator('[data-blender-row="4.2.3"]');
    await expect(blender.locator('[data-member-name]')).toHaveText('Blender');
    await expect(blender.getByRole('button', { name: 'Open Blender' })).toBeVisible();
    const plugin = page.locator(`[data-plugin-block="${PLUGIN}"]`);
    await expect(plugin.locator('[data-plugin-heading]')).toHaveText(PLUGIN);
    await expect(plugin.getByText('plugin is off or not installed')).toBeVisible();
    await expect(plugin.locator('[data-plugin-item]')).toHaveCount(2);
    await expect(plugin.locator('[data-plugin-item]').first().getByRole('button')).toHaveText(['Show in folder', 'Move', 'Remove from collection']);
    await shot(page, 'members');
  });

  await test.step('Tab reaches the grip, Move and Remove; the Move menu works with the arrows and Enter', async () => {
    const row = projectRow(unknown);
    await projectRow(h.project('Beta')).getByRole('button', { name: 'Remove Project' }).focus();
    await page.keyboard.press('Tab');
    await expect(row.getByRole('button', { name: 'Reorder project' })).toBeFocused();
    await page.keyboard.press('Tab');
    await expect(row.getByRole('button', { name: 'Move', exact: true })).toBeFocused();
    await page.keyboard.press('Tab');
    await expect(row.getByRole('button', { name: 'Remove Project' })).toBeFocused();
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Enter');
    await expect(page.getByRole('menuitem')).toHaveText(['Other', 'Third']);
    await expect(page.getByRole('menuitem', { name: 'Other' })).toBeFocused();
    await page.keyboard.press('ArrowDown');
    await expect(page.getByRole('menuitem', { name: 'Third' })).toBeFocused();
    await page.keyboard.press('Enter');
    await expect.poll(() => toastsShown(page, 'Moved to “Third”')).toBe(1);
    await expect(rows).toHaveText(['Alpha', 'Beta']);
    await expect.poll(async () => (await h.stored(third.id)).projectPaths).toEqual([unknown]);
    expect((await h.stored(main.id)).projectPaths).toEqual([h.project('Alpha'), h.project('Beta')]);
  });

  await test.step('adding a project through the picker, then removing it', async () => {
    const picker = page.getByPlaceholder('Add a project…');
    await picker.fill('gam');
    await page.getByRole('option', { name: /Gamma/ }).click();
    await expect(picker).toHaveValue('Gamma');
    await page.locator('[data-projects-section]').getByRole('button', { name: 'Add', exact: true }).click();
    await expect.poll(() => toastsShown(page, 'Added project to collection')).toBe(1);
    await expect(rows).toHaveText(['Alpha', 'Beta', 'Gamma']);
    await expect(picker).toHaveValue('');
    expect((await h.stored(main.id)).projectPaths).toEqual(['Alpha', 'Beta', 'Gamma'].map(h.project));
    await projectRow(h.project('Gamma')).getByRole('button', { name: 'Remove Project' }).click();
    await expect.poll(() => toastsShown(page, 'Removed project from collection')).toBe(1);
    await expect(rows).toHaveText(['Alpha', 'Beta']);
    expect((await h.stored(main.id)).projectPaths).toEqual([h.project('Alpha'), h.project('Beta')]);
  });

  await test.step('a grip dragged onto another project reorders; onto the Blender row nothing changes', async () => {
    await drag(page, projectRow(h.project('Beta')).getByRole('button', { name: 'Reorder project' }), projectRow(h.project('Alpha')));
    await expect(rows).toHaveText(['Beta', 'Alpha']);
    await expect.poll(async () => (await h.stored(main.id)).projectPaths).toEqual([h.project('Beta'), h.project('Alpha')]);
    expect(reorders.n).toBe(1);
    await drag(page, projectRow(h.project('Alpha')).getByRole('button', { name: 'Reorder project' }), page.locator('[data-blender-row="4.2.3"]'));
    await expect(rows).toHaveText(['Beta', 'Alpha']);
    await expect(page.locator('[data-blender-row] [data-member-name]')).toHaveText(['Blender']);
    expect(reorders.n).toBe(1);
    expect((await h.stored(main.id)).projectPaths).toEqual([h.project('Beta'), h.project('Alpha')]);
  });

  await test.step('a plugin item moved to another group; Show in folder reveals the other', async () => {
    const [one, two] = ['one.txt', 'two.txt'].map((n) => join(h.root(), 'items', n));
    await page.locator(`[data-plugin-item="${one}"]`).getByRole('button', { name: 'Move', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Other' }).click();
    await expect.poll(() => toastsShown(page, 'Moved to “Other”')).toBe(1);
    await expect(page.locator('[data-plugin-item]')).toHaveCount(1);
    expect((await h.stored(other.id)).pluginItems).toEqual([{ pluginId: PLUGIN, path: one, name: 'one.txt' }]);
    await page.locator(`[data-plugin-item="${two}"]`).getByRole('button', { name: 'Show in folder' }).click();
    await expect.poll(h.host.ops).toContain(`reveal:${two}`);
  });

  await test.step('Reposition: a step of the slider by keyboard is stored; five quick steps store one focus, the last; Done ends it', async () => {
    await page.getByRole('button', { name: 'Reposition' }).click();
    await expect(page.getByRole('button', { name: 'Done' })).toHaveAttribute('aria-pressed', 'true');
    const slider = page.getByRole('slider', { name: 'Drag to reposition the banner' });
    await slider.focus();
    await slider.press('ArrowUp');
    await expect(slider).toHaveValue('51');
    await expect.poll(async () => (await h.stored(main.id)).bannerFocusY).toBe(51);
    expect(focusSends.n).toBe(1);
    // Five steps within one task (key presses from the test may lie further apart than the
    // page's delay on a loaded machine): one send, of the last value.
    await slider.evaluate((input) => {
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      for (let v = 52; v <= 56; v++) {
        setValue.call(input, String(v));
        input.dispatchEvent(new Event('input', { bubbles: true }));
      }
    });
    await expect(slider).toHaveValue('56');
    await expect(page.locator('[data-banner-picture]')).toHaveCSS('object-position', '50% 56%');
    await expect.poll(async () => (await h.stored(main.id)).bannerFocusY).toBe(56);
    expect(focusSends.n).toBe(2);
    await shot(page, 'reposition');
    await page.getByRole('button', { name: 'Done' }).click();
    await expect(slider).toHaveCount(0);
    await expect(page.getByRole('button', { name: 'Reposition' })).toHaveAttribute('aria-pressed', 'false');
  });

  await test.step('Backup collection: a second press while it runs is ignored, one archive written, the missing member named', async () => {
    // A member whose file is gone by the time of the backup.
    const gone = join(h.root(), 'items', 'gone.txt');
    writeFileSync(gone, 'soon gone');
    await h.call('collections_add_plugin_item', { id: main.id, pluginId: PLUGIN, path: gone, name: 'Gone' });
    rmSync(gone);
    const button = page.getByRole('button', { name: 'Backup collection' });
    await button.evaluate((b) => {
      b.click();
      b.click();
    });
    await expect(page.getByRole('dialog')).toHaveCount(1);
    await page.getByRole('dialog').getByRole('button', { name: 'Back up now' }).click();
    await expect.poll(() => toastsShown(page, 'Collection backed up to')).toBe(1);
    const text = await page.evaluate(() => [...window.__toastsShown].map((e) => e.textContent).find((t) => t.includes('Collection backed up to')));
    expect(existsSync(text.slice(text.indexOf('Collection backed up to ') + 'Collection backed up to '.length).trim())).toBe(true);
    // The member the backup left out is named, not only logged.
    await expect.poll(() => toastsShown(page, `Left out of the backup: missing plugin file ${gone}`)).toBe(1);
    await expect(button).toBeEnabled();
    await expect(page.getByRole('dialog')).toHaveCount(0);
    expect(await toastsShown(page, 'Collection backed up to')).toBe(1);
  });

  await test.step('Back goes one step back in the history', async () => {
    await page.getByRole('button', { name: 'Back', exact: true }).click();
    await expect(page).toHaveURL(/\/collections\/groups$/);
    // The drop onto the Blender row sent no reorder, then or later.
    expect(reorders.n).toBe(1);
  });
});

test('the last group, a missing banner, an empty group, an unknown id and the Library mode', async ({ context, hosts }) => {
  await recordToasts(context);
  const h = await detailHost(hosts);
  const solo = await h.group('Solo', { bannerPath: join(h.root(), 'pictures', 'none.png'), projectPaths: [h.project('Alpha')] });
  const page = await open(context, h, `/collections/groups/${solo.id}`);

  await test.step('a banner pointing at a missing file is cleared with the warning', async () => {
    await expect.poll(async () => (await h.stored(solo.id)).bannerPath).toBe(null);
    await expect.poll(() => toastsShown(page, "A picture couldn't be found and was reset to the default.")).toBe(1);
    await expect(page.locator('[data-banner-picture]')).toHaveCount(0);
    await expect(page.getByRole('button', { name: 'Reposition' })).toHaveCount(0);
  });

  await test.step('Edit opens the group dialog', async () => {
    await page.getByRole('button', { name: 'Edit', exact: true }).click();
    await expect(page.getByRole('dialog')).toContainText('Edit group');
    await page.keyboard.press('Escape');
    await expect(page.getByRole('dialog')).toHaveCount(0);
  });

  await test.step('the last group offers no Move; without items the backup is disabled', async () => {
    const move = page.locator(`[data-project-row="${h.project('Alpha')}"]`).getByRole('button', { name: 'Move', exact: true });
    await expect(move).toBeDisabled();
    await expect(move).toHaveAttribute('title', 'No other collections to move into');
    await expect(page.getByRole('button', { name: 'Backup collection' })).toBeEnabled();
    await page.getByRole('button', { name: 'Remove Project' }).click();
    await expect(page.getByText('No projects in this collection yet. Add one above.')).toBeVisible();
    await expect(page.getByRole('button', { name: 'Backup collection' })).toBeDisabled();
    await expect(page.getByText('No Blender versions in this collection yet.', { exact: false })).toBeVisible();
    await shot(page, 'empty');
  });

  await test.step('an unknown id', async () => {
    await page.goto(`${h.host.url}/collections/groups/nothing-here`);
    await expect(page.getByText('Collection not found.')).toBeVisible();
  });

  await test.step('embedded in the Library mode, Back returns to the collection', async () => {
    const box = await h.call('parent_collections_save', { id: null, name: 'Shelf', coverPath: null, isFavorites: false });
    await h.call('parent_collections_add_group', { id: box.id, groupId: solo.id });
    await h.call('environment_set_project_view_mode', { projectViewMode: 'Library' });
    await page.goto(`${h.host.url}/projects`);
    await page.locator('[data-view=Library]').getByRole('button', { name: 'Collections' }).click();
    await page.locator(`[data-library-collections] [data-collection-tile="${box.id}"]`).click();
    await page.locator(`[data-library-collection] [data-group-card="${solo.id}"]`).click();
    const embedded = page.locator(`[data-library-group="${solo.id}"]`);
    await expect(embedded.locator('[data-banner-name]')).toHaveText('Solo');
    await shot(page, 'library');
    await embedded.getByRole('button', { name: 'Back', exact: true }).click();
    await expect(page.locator('[data-library-collection]')).toBeVisible();
    await expect(page).toHaveURL(/\/projects/);
  });
});
