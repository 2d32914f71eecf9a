// Browser tests of the group and collection dialogs against the real
// collection and parent collection commands of the test host; pictures are
// real files, served through the host's asset route.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, flowEnd, HIDE_TOASTS, newTestPage, recordToasts, shot as screenshot, startFlow, test, toastsShown } from './fixtures.mjs';
import { writeUnityProject } from './projectFiles.mjs';

// A 2×2 PNG picture.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==', 'base64');

async function collectionsHost(hosts, { projects = [] } = {}) {
  let root;
  const host = await hosts.start({
    prepare: async (data) => {
      root = data;
      mkdirSync(join(data, 'pictures'), { recursive: true });
      for (const name of ['cover.png', 'banner.png']) writeFileSync(join(data, 'pictures', name), PNG);
      mkdirSync(join(data, 'Projects'), { recursive: true });
      writeFileSync(join(data, 'settings.json'), JSON.stringify({ defaultProjectPath: join(data, 'Projects') }, null, 2));
      for (const name of projects) writeUnityProject(join(data, 'Projects', name));
    },
  });
  const picture = (name) => join(root, 'pictures', name);
  const project = (name) => join(root, 'Projects', name);
  const pickFile = async (path) => expect((await host.fetch('/__test/dialog', { method: 'POST', body: JSON.stringify([path]) })).status).toBe(204);
  const dialogs = async () => (await host.fetch('/__test/dialogs')).json();
  return { host, call: host.call, picture, project, pickFile, dialogs };
}

async function open(context, h) {
  const page = await newTestPage(context);
  // The page's picture addresses, answered by the host's asset route.
  await page.route('http://asset.localhost/**', async (route) => {
    const res = await h.host.fetch(`/__asset${new URL(route.request().url()).pathname}`);
    await route.fulfill({ status: res.status, contentType: res.headers.get('content-type') ?? undefined, body: Buffer.from(await res.arrayBuffer()) });
  });
  await page.goto(`${h.host.url}/projects`);
  await page.waitForSelector('[data-page=projects]');
  return page;
}
const shot = (page, name) => screenshot(page, `collections-${name}`, { style: HIDE_TOASTS });
const withHost = (name, options, run) =>
  test(name, async ({ context, hosts }) => {
    await recordToasts(context);
    await run(await collectionsHost(hosts, options), context);
  });

async function fileNew(page, item) {
  await page.getByRole('button', { name: 'File' }).click();
  await page.getByRole('menuitem', { name: 'New' }).click();
  await page.getByRole('menuitem', { name: item, exact: true }).click();
}

/** Chooses `name` in the autocomplete with this placeholder. */
async function choose(page, scope, placeholder, name) {
  await scope.getByPlaceholder(placeholder).fill(name);
  await page.getByRole('option', { name }).click();
}

const loaded = (img) => img.evaluate((i) => i.complete && i.naturalWidth > 0);

withHost('collection dialogs: a new group with tags and real pictures, a new Favorites collection, and a group deleted meanwhile', {}, async (h, context) => {
  const page = await open(context, h);

  await test.step('the group dialog: name focused, Create needs a name, Tab order, Escape', async () => {
    await fileNew(page, 'Group');
    const dialog = page.getByRole('dialog', { name: 'New group' });
    const name = dialog.locator('#collection-name');
    await expect(name).toBeFocused();
    await page.keyboard.press('Tab');
    await expect(dialog.locator('#collection-description')).toBeFocused();
    await page.keyboard.press('Tab');
    await expect(dialog.locator('#collection-tags')).toBeFocused();
    // On through the pickers and the buttons; Create is skipped while it is disabled.
    for (const next of [
      dialog.getByRole('group', { name: 'Cover (shown on the Groups grid)' }).getByRole('button', { name: 'Pick image' }),
      dialog.getByRole('group', { name: 'Banner (background when you open the group)' }).getByRole('button', { name: 'Pick image' }),
      dialog.getByRole('button', { name: 'Cancel' }),
      dialog.getByRole('button', { name: 'Close' }),
    ]) {
      await page.keyboard.press('Tab');
      await expect(next).toBeFocused();
    }
    await name.fill('   ');
    await expect(dialog.getByRole('button', { name: 'Create' })).toBeDisabled();
    await page.keyboard.press('Escape');
    await expect(dialog).toHaveCount(0);
    expect(await h.call('collections_list')).toEqual([]);
  });

  await test.step('two tags, a cover and a banner, created and read back', async () => {
    await fileNew(page, 'Group');
    const dialog = page.getByRole('dialog', { name: 'New group' });
    await dialog.locator('#collection-name').fill('Avatar WIPs');
    const tags = dialog.locator('#collection-tags');
    await expect(tags).toHaveAttribute('placeholder', 'WIP, ProductionReady, ClientA…');
    await tags.click();
    await page.keyboard.type('#WIP,');
    await page.keyboard.type('wip');
    await page.keyboard.press('Enter');
    await expect(dialog.locator('[data-tag]')).toHaveText(['#WIP']);
    await page.keyboard.type('Client');
    await page.keyboard.press('Enter');
    await expect(dialog.locator('[data-tag]')).toHaveText(['#WIP', '#Client']);
    await expect(tags).not.toHaveAttribute('placeholder');
    await page.keyboard.press('Backspace');
    await expect(dialog.locator('[data-tag]')).toHaveText(['#WIP']);
    await page.keyboard.type('Client,');
    for (const [label, file] of [
      ['Cover (shown on the Groups grid)', 'cover.png'],
      ['Banner (background when you open the group)', 'banner.png'],
    ]) {
      const picker = dialog.getByRole('group', { name: label });
      await h.pickFile(h.picture(file));
      await picker.getByRole('button', { name: 'Pick image' }).click();
      const preview = picker.locator('img[data-preview]');
      await expect(preview).toBeVisible();
      await expect.poll(() => loaded(preview), { message: `the ${file} preview shows the picture` }).toBe(true);
      await expect(picker.getByRole('button', { name: 'Change' })).toBeVisible();
    }
    await shot(page, 'new-group');
    await dialog.getByRole('button', { name: 'Create' }).click();
    await expect(page.getByText('Created group “Avatar WIPs”')).toBeVisible();
    await expect(dialog).toHaveCount(0);
    const [group] = await h.call('collections_list');
    expect(group).toMatchObject({
      name: 'Avatar WIPs',
      description: null,
      tags: ['WIP', 'Client'],
      coverPath: h.picture('cover.png'),
      bannerPath: h.picture('banner.png'),
    });
    const picks = await h.dialogs();
    expect(picks.map((d) => d.filters.map((f) => f.name))).toEqual([['Images'], ['Images']]);
  });

  await test.step('File > New > Collection made the Favorites collection', async () => {
    // The box is offered only while no Favorites collection exists: the one made on first use goes.
    for (const c of await h.call('parent_collections_list')) await h.call('parent_collections_delete', { id: c.id });
    await fileNew(page, 'Collection');
    const dialog = page.getByRole('dialog', { name: 'New collection' });
    await expect(dialog.locator('#parent-collection-name')).toBeFocused();
    for (const next of [
      dialog.getByRole('button', { name: 'Pick image' }),
      dialog.getByRole('checkbox', { name: 'Make this the Favorites collection' }),
      dialog.getByRole('button', { name: 'Cancel' }),
    ]) {
      await page.keyboard.press('Tab');
      await expect(next).toBeFocused();
    }
    await dialog.locator('#parent-collection-name').fill(' Faves ');
    await dialog.getByRole('checkbox', { name: 'Make this the Favorites collection' }).check();
    await shot(page, 'new-collection');
    await dialog.getByRole('button', { name: 'Create' }).click();
    await expect(page.getByText('Created collection “Faves”')).toBeVisible();
    await expect.poll(async () => (await h.call('parent_collections_list')).map((c) => [c.name, c.isFavorites])).toEqual([['Faves', true]]);
    // With a Favorites collection the box is no longer offered.
    await fileNew(page, 'Collection');
    const again = page.getByRole('dialog', { name: 'New collection' });
    await expect(again.locator('#parent-collection-name')).toBeFocused();
    await expect(again.getByRole('checkbox')).toHaveCount(0);
    await page.keyboard.press('Escape');
    await expect(again).toHaveCount(0);
  });

  await test.step('a group deleted by another call while it is edited: the failure once, nothing else changed', async () => {
    const [group] = await h.call('collections_list');
    await startFlow(page, 'openEditCollection', group);
    const dialog = page.getByRole('dialog', { name: 'Edit group' });
    await dialog.locator('#collection-name').fill('Renamed');
    await h.call('collections_delete', { id: group.id });
    await dialog.getByRole('button', { name: 'Save' }).click();
    await expect.poll(() => flowEnd(page)).toEqual({ value: null });
    await expect.poll(() => toastsShown(page, 'collection not found')).toBe(1);
    expect(await toastsShown(page, 'Updated group')).toBe(0);
    expect(await h.call('collections_list')).toEqual([]);
    expect(await h.call('environment_collection_accent_colors_get')).toEqual({});
  });
});

withHost('collection dialogs: editing a group, the membership editor, and deleting through the confirmations', {}, async (h, context) => {
  const name = '<b>x</b>';
  const group = await h.call('collections_create', {
    name,
    description: null,
    coverPath: null,
    bannerPath: null,
    category: null,
    projectPaths: [],
    blenderVersions: null,
  });
  await h.call('collections_set_tags', { id: group.id, tags: ['WIP'] });
  const second = await h.call('collections_create', {
    name: 'Second',
    description: null,
    coverPath: null,
    bannerPath: null,
    category: null,
    projectPaths: [],
    blenderVersions: null,
  });
  await h.call('environment_set_collection_accent_color', { collectionId: group.id, color: '#ff0000' });
  const box = await h.call('parent_collections_save', { id: null, name: 'Box', coverPath: null, isFavorites: false });
  const page = await open(context, h);
  const groups = async () => h.call('collections_list');
  const boxGroups = async () => (await h.call('parent_collections_list')).find((c) => c.id === box.id)?.groupIds;

  await test.step('Escape leaves an edited group as it was', async () => {
    const [current] = await groups();
    await startFlow(page, 'openEditCollection', current);
    const dialog = page.getByRole('dialog', { name: 'Edit group' });
    await expect(dialog.locator('#collection-name')).toBeFocused();
    await page.keyboard.type(' more');
    await page.keyboard.press('Escape');
    await expect(dialog).toHaveCount(0);
    expect((await groups())[0].name).toBe(name);
  });

  await test.step('the accent colour reset to none on Save', async () => {
    const [current] = await groups();
    await startFlow(page, 'openEditCollection', current);
    const dialog = page.getByRole('dialog', { name: 'Edit group' });
    const accent = dialog.getByLabel('Group accent color');
    await expect(accent).toHaveValue('#ff0000');
    await expect(dialog.locator('#collection-name')).toHaveValue(name);
    await shot(page, 'edit-group');
    await dialog.getByRole('button', { name: 'Reset' }).click();
    await expect(dialog.getByRole('button', { name: 'Reset' })).toHaveCount(0);
    await dialog.getByRole('button', { name: 'Save' }).click();
    await expect(page.getByText(`Updated group “${name}”`)).toBeVisible();
    await expect.poll(() => h.call('environment_collection_accent_colors_get')).toEqual({});
    expect((await groups())[0]).toMatchObject({ name, tags: ['WIP'] });
  });

  await test.step("a tag chip's colour is saved at once and kept after Cancel", async () => {
    const [current] = await groups();
    await startFlow(page, 'openEditCollection', current);
    const dialog = page.getByRole('dialog', { name: 'Edit group' });
    await dialog.getByLabel('Color for #WIP').fill('#00ff00');
    await expect.poll(() => h.call('environment_tag_colors_get')).toEqual({ WIP: '#00ff00' });
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expect(dialog).toHaveCount(0);
    expect(await h.call('environment_tag_colors_get')).toEqual({ WIP: '#00ff00' });
  });

  await test.step('the membership editor adds and removes groups at once', async () => {
    await startFlow(page, 'openEditParentCollection', box);
    const dialog = page.getByRole('dialog', { name: 'Edit collection' });
    await expect(dialog.getByText('Groups in this collection')).toBeVisible();
    await choose(page, dialog, 'Add an existing group…', 'Second');
    await dialog.locator('[data-membership]').getByRole('button', { name: 'Add' }).click();
    await expect(dialog.locator('[data-member]')).toHaveText(['Second']);
    await expect.poll(boxGroups).toEqual([second.id]);
    await shot(page, 'membership');
    await dialog.getByRole('button', { name: 'Remove from this collection' }).click();
    await expect(dialog.locator('[data-member]')).toHaveCount(0);
    await expect.poll(boxGroups).toEqual([]);
    await page.keyboard.press('Escape');
    await expect(dialog).toHaveCount(0);
  });

  await test.step('adding an existing group to a collection, then none left to add', async () => {
    await startFlow(page, 'openAddExistingGroupToParentCollection', box.id, [second.id]);
    const dialog = page.getByRole('dialog', { name: 'Add Existing Group' });
    await expect(dialog.getByRole('button', { name: 'Add', exact: true })).toBeDisabled();
    await choose(page, dialog, 'Choose a group…', name);
    await shot(page, 'add-existing-group');
    await dialog.getByRole('button', { name: 'Add', exact: true }).click();
    await expect(page.getByText(`Added “${name}” to this collection`)).toBeVisible();
    await expect.poll(boxGroups).toEqual([group.id]);
    await startFlow(page, 'openAddExistingGroupToParentCollection', box.id, [group.id, second.id]);
    const none = page.getByRole('dialog', { name: 'Add Existing Group' });
    await expect(none.getByText('Every group already belongs to this collection.')).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(none).toHaveCount(0);
    await expect.poll(() => flowEnd(page)).toEqual({ value: null });
  });

  await test.step('the bulk delete question answers what was chosen', async () => {
    for (const [key, answer] of [
      ['Escape', false],
      ['Delete', true],
    ]) {
      await startFlow(page, 'confirmBulkDeleteCollections', 2);
      const ask = page.getByRole('dialog', { name: 'Delete 2 groups?' });
      await expect(ask.getByText('The projects themselves are not removed, only the groups.')).toBeVisible();
      if (key === 'Escape') await page.keyboard.press('Escape');
      else await ask.getByRole('button', { name: 'Delete' }).click();
      await expect(ask).toHaveCount(0);
      await expect.poll(() => flowEnd(page)).toEqual({ value: answer });
    }
    expect((await groups()).length).toBe(2);
  });

  await test.step('deleting a collection and a group through their confirmations', async () => {
    await startFlow(page, 'confirmDeleteParentCollection', box);
    const keep = page.getByRole('dialog', { name: 'Delete “Box”?' });
    // Escape before the dialog is open answers nothing and leaves it open for the next flow.
    await expect(keep).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(keep).toHaveCount(0);
    expect((await h.call('parent_collections_list')).some((c) => c.id === box.id)).toBe(true);
    await startFlow(page, 'confirmDeleteParentCollection', box);
    const ask = page.getByRole('dialog', { name: 'Delete “Box”?' });
    await shot(page, 'delete-collection');
    await expect(ask.getByText('This only removes the collection box.', { exact: false })).toBeVisible();
    await ask.getByRole('button', { name: 'Delete' }).click();
    await expect(page.getByText('Deleted collection “Box”')).toBeVisible();
    await expect.poll(async () => (await h.call('parent_collections_list')).some((c) => c.id === box.id)).toBe(false);

    const [current] = await groups();
    await startFlow(page, 'confirmDeleteCollection', current);
    const askGroup = page.getByRole('dialog', { name: `Delete “${name}”?` });
    await expect(askGroup.getByRole('heading', { name: `Delete “${name}”?` })).toBeVisible();
    await shot(page, 'delete-group');
    await page.keyboard.press('Escape');
    await expect(askGroup).toHaveCount(0);
    expect((await groups()).length).toBe(2);
    await startFlow(page, 'confirmDeleteCollection', current);
    await page
      .getByRole('dialog', { name: `Delete “${name}”?` })
      .getByRole('button', { name: 'Delete' })
      .click();
    await expect(page.getByText(`Deleted group “${name}”`)).toBeVisible();
    await expect.poll(async () => (await groups()).map((g) => g.name)).toEqual(['Second']);
  });
});

withHost("collection dialogs: a project row's Group action", { projects: ['Alpha'] }, async (h, context) => {
  expect(await h.call('environment_add_detected_projects', { projectPaths: [h.project('Alpha')] })).toBe('Successful');
  const box = await h.call('parent_collections_save', { id: null, name: 'Box', coverPath: null, isFavorites: false });
  const page = await open(context, h);
  // Wide enough for the row's Group button (a narrower list folds it into the row's menu).
  await page.setViewportSize({ width: 1600, height: 900 });
  const groupButton = page.locator(`[data-view] [data-section=all] [data-project$="/Alpha"]`).getByRole('button', { name: 'Group' });

  await test.step('with no groups only the create section: a new group filed under a collection', async () => {
    await groupButton.click();
    const dialog = page.getByRole('dialog', { name: 'Group “Alpha”' });
    await expect(dialog.locator('[data-section=create]')).toBeVisible();
    await expect(dialog.locator('[data-section=add]')).toHaveCount(0);
    await expect(dialog.getByRole('button', { name: 'Create & add' })).toBeDisabled();
    await dialog.getByPlaceholder('New group name').fill('Alpha group');
    await choose(page, dialog, 'Choose a collection…', 'Box');
    await shot(page, 'group-item-create');
    await dialog.getByRole('button', { name: 'Create & add' }).click();
    await expect(page.getByText('Created group “Alpha group” with “Alpha”')).toBeVisible();
    const [made] = await h.call('collections_list');
    expect(made).toMatchObject({ name: 'Alpha group', projectPaths: [h.project('Alpha')] });
    await expect.poll(async () => (await h.call('parent_collections_list')).find((c) => c.id === box.id).groupIds).toEqual([made.id]);
  });

  await test.step('adding to an existing group', async () => {
    const other = await h.call('collections_create', {
      name: 'Other',
      description: null,
      coverPath: null,
      bannerPath: null,
      category: null,
      projectPaths: [],
      blenderVersions: null,
    });
    await groupButton.click();
    const dialog = page.getByRole('dialog', { name: 'Group “Alpha”' });
    await expect(dialog.getByRole('button', { name: 'Add', exact: true })).toBeDisabled();
    await choose(page, dialog, 'Choose a group…', 'Other');
    await shot(page, 'group-item-add');
    await dialog.getByRole('button', { name: 'Add', exact: true }).click();
    await expect(page.getByText('Added “Alpha” to group')).toBeVisible();
    await expect.poll(async () => (await h.call('collections_list')).find((g) => g.id === other.id).projectPaths).toEqual([h.project('Alpha')]);
    await groupButton.click();
    await expect(dialog.locator('[data-section=add]')).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(dialog).toHaveCount(0);
  });
});
