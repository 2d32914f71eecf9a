// Browser tests of the collections index, the groups view and one
// collection's page against the real collection commands of the test host;
// pictures are real files served through the host's asset route.
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { dropThenClick } from './dragClick.mjs';
import { expect, HIDE_TOASTS, newTestPage, recordToasts, shot as screenshot, test, toastsShown } from './fixtures.mjs';

// A 2×2 PNG picture.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==', 'base64');

async function pagesHost(hosts) {
  let root;
  const host = await hosts.start({
    prepare: async (data) => {
      root = data;
      mkdirSync(join(data, 'pictures'), { recursive: true });
      for (const name of ['a.png', 'b.png', 'c.png']) writeFileSync(join(data, 'pictures', name), PNG);
      mkdirSync(join(data, 'items'), { recursive: true });
      writeFileSync(join(data, 'items', 'plugin.txt'), 'plugin file');
    },
  });
  const picture = (name) => join(root, 'pictures', name);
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
  return { host, call: host.call, picture, group, root: () => root };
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
const shot = (page, name) => screenshot(page, `collections-pages-${name}`, { style: HIDE_TOASTS });
const names = (page) => page.locator('[data-groups-view] [data-group-name]');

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

test('the groups view: filters, selection, bulk delete with one gone, starring, status and reorder', async ({ context, hosts }) => {
  await recordToasts(context);
  const h = await pagesHost(hosts);
  const alpha = await h.group('Alpha', { coverPath: h.picture('a.png') });
  const beta = await h.group('Beta <b>bold</b>');
  const gamma = await h.group('Gamma');
  await h.call('collections_set_tags', { id: beta.id, tags: ['wip'] });
  await h.call('collections_set_status', { id: gamma.id, status: 'urgent' });
  const page = await open(context, h, '/collections/groups');

  await test.step('grid and list, names shown as text', async () => {
    await expect(names(page)).toHaveText(['Alpha', 'Beta <b>bold</b>', 'Gamma']);
    await shot(page, 'grid');
    await page.getByRole('button', { name: 'Grid view' }).click();
    await expect(page.locator('[data-groups-list]')).toBeVisible();
    await shot(page, 'list');
    await page.getByRole('button', { name: 'List view' }).click();
    await expect(page.locator('[data-groups-grid]')).toBeVisible();
  });

  await test.step('Tab goes through the toolbar', async () => {
    await page.getByPlaceholder('Search collections & projects…').focus();
    for (const name of ['Filter', 'Grid view', 'Manage Groups']) {
      await page.keyboard.press('Tab');
      await expect(page.getByRole('button', { name, exact: true })).toBeFocused();
    }
  });

  await test.step('search and filters with Clear all', async () => {
    const box = page.getByPlaceholder('Search collections & projects…');
    await box.fill('gam');
    await expect(names(page)).toHaveText(['Gamma']);
    await box.fill('zzz');
    await expect(page.getByText('No collections match your search or filters.')).toBeVisible();
    await box.fill('');
    await page.getByRole('button', { name: 'Filter' }).click();
    await page.getByRole('button', { name: '#wip' }).click();
    await page.getByRole('button', { name: 'Urgent' }).click();
    await expect(names(page)).toHaveCount(0);
    await expect(page.locator('[data-filter-badge]')).toHaveText('2');
    await page.getByRole('button', { name: 'Urgent' }).click();
    await expect(names(page)).toHaveText(['Beta <b>bold</b>']);
    await page.getByRole('button', { name: 'Clear all' }).click();
    await page.keyboard.press('Escape');
    await expect(names(page)).toHaveCount(3);
  });

  await test.step('starring with a favourites collection adds the group to it, and no Favorites section', async () => {
    let favs = (await h.call('parent_collections_list')).find((c) => c.isFavorites);
    if (!favs) favs = await h.call('parent_collections_save', { id: null, name: 'Favorites', coverPath: null, isFavorites: true });
    await page.reload();
    await page.locator(`[data-group-card="${alpha.id}"]`).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Star as Favorite' }).click();
    await expect.poll(async () => (await h.call('parent_collections_list')).find((c) => c.id === favs.id).groupIds).toEqual([alpha.id]);
    await expect(page.locator(`[data-group-card="${alpha.id}"] [data-favorite-badge]`)).toBeVisible();
    await expect(page.locator('[data-favorites-section]')).toHaveCount(0);
    await page.locator(`[data-group-card="${alpha.id}"]`).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Unstar' }).click();
    await expect.poll(async () => (await h.call('parent_collections_list')).find((c) => c.id === favs.id).groupIds).toEqual([]);
    await h.call('parent_collections_delete', { id: favs.id });
    await page.reload();
  });

  await test.step('starring without a favourites collection forms the Favorites section', async () => {
    await page.locator(`[data-group-card="${gamma.id}"]`).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Star as Favorite' }).click();
    await expect(page.locator('[data-favorites-section] [data-group-name]')).toHaveText(['Gamma']);
    await expect.poll(async () => (await h.call('collections_list')).find((g) => g.id === gamma.id).favorite).toBe(true);
  });

  await test.step('setting and clearing a status from the menu', async () => {
    await page.locator(`[data-group-card="${alpha.id}"]`).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'On Hold' }).click();
    await expect.poll(async () => (await h.call('collections_list')).find((g) => g.id === alpha.id).status).toBe('on-hold');
    await page.locator(`[data-group-card="${alpha.id}"]`).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'On Hold' }).click();
    await expect.poll(async () => (await h.call('collections_list')).find((g) => g.id === alpha.id).status).toBe(null);
  });

  await test.step('Ctrl-click selects, then a plain click toggles', async () => {
    await page.locator(`[data-group-card="${alpha.id}"]`).click({ modifiers: ['Control'] });
    await expect(page.getByText('1 selected')).toBeVisible();
    await page.locator(`[data-group-card="${beta.id}"]`).click();
    await expect(page.getByText('2 selected')).toBeVisible();
    await page.locator(`[data-group-card="${beta.id}"]`).focus();
    await page.keyboard.press('Space');
    await expect(page.getByText('1 selected')).toBeVisible();
    await page.locator(`[data-group-card="${beta.id}"]`).press('Enter');
    await page.locator(`[data-group-card="${gamma.id}"]`).click();
    await expect(page.getByText('3 selected')).toBeVisible();
    await expect(page).toHaveURL(/\/collections\/groups$/);
  });

  await test.step('bulk delete of three with one deleted meanwhile: 2 of 3 and one error', async () => {
    await h.call('collections_delete', { id: beta.id });
    await page.getByRole('button', { name: 'Delete', exact: true }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
    await expect.poll(() => toastsShown(page, 'Deleted 2 of 3 collections')).toBe(1);
    await expect.poll(() => toastsShown(page, 'collection not found')).toBe(1);
    await expect(page.getByText('No groups here yet')).toBeVisible();
    await shot(page, 'empty');
  });
});

test('reorder mode, export, duplicate into a collection and the collections index', async ({ context, hosts }) => {
  await recordToasts(context);
  const h = await pagesHost(hosts);
  const a = await h.group('One', { coverPath: h.picture('a.png') });
  const b = await h.group('Two', { bannerPath: h.picture('b.png') });
  const c = await h.group('Three', { projectPaths: [join(h.root(), 'items')] });
  const missing = await h.group('Lost', { coverPath: h.picture('none.png') });
  const box = await h.call('parent_collections_save', { id: null, name: 'Shelf', coverPath: null, isFavorites: false });
  for (const g of [a, b, c]) await h.call('parent_collections_add_group', { id: box.id, groupId: g.id });
  const page = await open(context, h, '/collections/groups');

  await test.step('a cover pointing at a missing file is cleared with the warning', async () => {
    await expect.poll(async () => (await h.call('collections_list')).find((g) => g.id === missing.id).coverPath).toBe(null);
    await expect.poll(() => toastsShown(page, "A picture couldn't be found and was reset to the default.")).toBe(1);
  });

  await test.step('reorder: search cleared, a drag, Cancel keeps the stored order while a delete stays', async () => {
    await page.getByPlaceholder('Search collections & projects…').fill('o');
    await page.getByRole('button', { name: 'Manage Groups' }).click();
    await page.getByRole('menuitem', { name: 'Edit Groups' }).click();
    await expect(page.locator('[data-reorder-area]')).toBeVisible();
    await expect(page.getByRole('searchbox', { name: 'Search' })).toHaveValue('');
    await shot(page, 'reorder');
    // The drop, then at once Delete on another card: the click acts.
    await dropThenClick(
      page.locator(`[data-reorder-item="${c.id}"]`),
      page.locator(`[data-reorder-item="${a.id}"]`),
      page.locator(`[data-reorder-item="${missing.id}"]`).getByRole('button', { name: 'Delete collection' }),
    );
    await expect(page.locator('[data-reorder-area] [data-group-name]')).toHaveText(['Three', 'One', 'Two', 'Lost']);
    await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('button', { name: /^Cancel \(discards/ }).click();
    await expect(names(page)).toHaveText(['One', 'Two', 'Three']);
    expect((await h.call('collections_list')).map((g) => g.name)).toEqual(['One', 'Two', 'Three']);
  });

  await test.step('reorder: Done saves the order', async () => {
    await page.getByRole('button', { name: 'Manage Groups' }).click();
    await page.getByRole('menuitem', { name: 'Edit Groups' }).click();
    await dropThenClick(
      page.locator(`[data-reorder-item="${c.id}"]`),
      page.locator(`[data-reorder-item="${a.id}"]`),
      page.getByRole('button', { name: 'Done editing' }),
    );
    await expect.poll(async () => (await h.call('collections_list')).map((g) => g.name)).toEqual(['Three', 'One', 'Two']);
    await expect.poll(() => toastsShown(page, 'Group order saved.')).toBe(1);
  });

  await test.step('export of one group writes an archive and names it', async () => {
    await page.locator(`[data-group-card="${c.id}"]`).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Export Collection' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Back up now' }).click();
    await expect.poll(() => toastsShown(page, 'Collection exported to')).toBe(1);
    const text = await page.evaluate(() => [...window.__toastsShown].map((e) => e.textContent).find((t) => t.includes('Collection exported to')));
    const path = text.slice(text.indexOf('Collection exported to ') + 'Collection exported to '.length).trim();
    expect(existsSync(path)).toBe(true);
  });

  await test.step('bulk export: one archive written, the group without items reported', async () => {
    await page.locator(`[data-group-card="${c.id}"]`).click({ modifiers: ['Control'] });
    await page.locator(`[data-group-card="${a.id}"]`).click();
    await page.getByRole('button', { name: 'Export', exact: true }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Export' }).click();
    await expect.poll(() => toastsShown(page, 'Exported 1 of 2 collections')).toBe(1);
    await expect.poll(() => toastsShown(page, 'collection has nothing to back up')).toBe(1);
    await expect(page.locator('[data-selection-bar]')).toHaveCount(0);
  });

  await test.step('the collections index: cover, mosaic and Enter opening a tile', async () => {
    await page.goto(`${h.host.url}/collections`);
    const tile = page.locator(`[data-collection-tile="${box.id}"]`);
    await expect(tile.locator('[data-tile-mosaic] img')).toHaveCount(2);
    await expect(tile).toContainText('3 items');
    await shot(page, 'index');
    await tile.focus();
    await page.keyboard.press('Enter');
    await expect(page).toHaveURL(new RegExp(`/collections/${box.id}$`));
    // The collection keeps its own order.
    await expect(names(page)).toHaveText(['One', 'Two', 'Three']);
  });

  await test.step('duplicate inside a collection adds the copy to it', async () => {
    await page.locator(`[data-group-card="${a.id}"]`).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Duplicate' }).click();
    await expect.poll(() => toastsShown(page, 'Duplicated as “One (Copy)”')).toBe(1);
    await expect(names(page)).toHaveText(['One', 'Two', 'Three', 'One (Copy)']);
  });

  await test.step('an unknown collection', async () => {
    await page.goto(`${h.host.url}/collections/nothing-here`);
    await expect(page.getByText('Collection not found.')).toBeVisible();
  });
});

test('the collections index: the favourites tile, dragging, the tile menu, the favourites page and the Library pane', async ({ context, hosts }) => {
  await recordToasts(context);
  const h = await pagesHost(hosts);
  const starred = await h.group('Starred', { coverPath: h.picture('c.png') });
  await h.call('collections_set_favorite', { id: starred.id, favorite: true });
  let favs = (await h.call('parent_collections_list')).find((c) => c.isFavorites);
  if (!favs) favs = await h.call('parent_collections_save', { id: null, name: 'Favorites', coverPath: null, isFavorites: true });
  const first = await h.call('parent_collections_save', { id: null, name: 'First', coverPath: h.picture('a.png'), isFavorites: false });
  const second = await h.call('parent_collections_save', { id: null, name: 'Second', coverPath: null, isFavorites: false });
  const order = async () => (await h.call('parent_collections_list')).map((c) => c.id);
  const before = await order();
  const page = await open(context, h, '/collections');
  const tile = (c) => page.locator(`[data-collection-tile="${c.id}"]`);

  await test.step('a cover, and the favourites tile with its star, border and starred pictures', async () => {
    await expect(tile(first).locator('[data-tile-cover]')).toBeVisible();
    await expect(tile(favs).locator('[data-favorites-star]')).toBeVisible();
    await expect(tile(favs).locator('[data-tile-mosaic]')).toBeVisible();
    await expect(tile(favs)).toHaveClass(/border-yellow-400/);
    await shot(page, 'index-favorites');
  });

  await test.step('a tile dragged to a new place, the order read back', async () => {
    await drag(page, tile(second), tile({ id: before[0] }));
    const want = [...before];
    want.splice(want.indexOf(second.id), 1);
    want.splice(0, 0, second.id);
    await expect.poll(order).toEqual(want);
  });

  await test.step('a tile dropped, then at once the create button: the click acts', async () => {
    const now = await order();
    // The page shows the stored order (the last drop's refresh has landed) before the next drag.
    await expect.poll(() => page.locator('[data-collection-tile]').evaluateAll((els) => els.map((e) => e.dataset.collectionTile))).toEqual(now);
    await dropThenClick(tile({ id: now[1] }), tile({ id: now[0] }), page.getByRole('button', { name: 'Create a new collection' }));
    await expect.poll(order).toEqual([now[1], now[0], ...now.slice(2)]);
    await expect(page.getByRole('dialog')).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(page.getByRole('dialog')).toHaveCount(0);
  });

  await test.step("the tile menu's Edit and Delete", async () => {
    await tile(second).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Edit…' }).click();
    await expect(page.getByRole('dialog')).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(page.getByRole('dialog')).toHaveCount(0);
    await tile(second).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Delete Collection' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
    await expect(tile(second)).toHaveCount(0);
  });

  await test.step('Space opens a tile; the empty favourites page has no Manage Groups', async () => {
    await h.call('collections_set_favorite', { id: starred.id, favorite: false });
    await h.call('parent_collections_remove_group', { id: favs.id, groupId: starred.id });
    await tile(favs).focus();
    await page.keyboard.press(' ');
    await expect(page).toHaveURL(new RegExp(`/collections/${favs.id}$`));
    await expect(page.getByText('No favourite groups yet')).toBeVisible();
    await expect(page.getByRole('button', { name: 'Manage Groups' })).toHaveCount(0);
    await expect(page.getByRole('button', { name: 'New Group' })).toHaveCount(0);
  });

  await test.step("the Library mode's Collections pane shows the grid and opens in place", async () => {
    await h.call('parent_collections_add_group', { id: first.id, groupId: starred.id });
    await h.call('environment_set_project_view_mode', { projectViewMode: 'Library' });
    await page.goto(`${h.host.url}/projects`);
    await page.locator('[data-view=Library]').getByRole('button', { name: 'Collections' }).click();
    const pane = page.locator('[data-library-collections]');
    await pane.locator(`[data-collection-tile="${first.id}"]`).click();
    await expect(page).toHaveURL(/\/projects/);
    await page.locator(`[data-library-collection] [data-group-card="${starred.id}"]`).click();
    await expect(page.locator(`[data-library-group="${starred.id}"]`)).toContainText('Starred');
    await shot(page, 'library');
  });
});

test('pictures: Cover.Png picked, shown and kept; a failing asset route hides pictures and keeps them; a removed file is cleared once', async ({
  context,
  hosts,
}) => {
  await recordToasts(context);
  const h = await pagesHost(hosts);
  writeFileSync(h.picture('Cover.Png'), PNG);
  writeFileSync(h.picture('banner.png'), PNG);
  writeFileSync(h.picture('removed.png'), PNG);
  const RESET = "A picture couldn't be found and was reset to the default.";
  const stored = async (id) => (await h.call('collections_list')).find((g) => g.id === id);
  const page = await open(context, h, '/collections/groups');
  const answered = [];
  page.on('response', (r) => r.url().endsWith('/__ipc/collections_picture_gone') && answered.push(r.url()));
  const loaded = (img) => img.evaluate((i) => i.complete && i.naturalWidth > 0);

  let picked;
  await test.step('a cover with a mixed-case extension picked in New Group is shown, and kept after a reload', async () => {
    await page.getByRole('button', { name: 'New Group' }).first().click();
    const dialog = page.getByRole('dialog');
    await dialog.getByPlaceholder('e.g. Avatar WIPs').fill('Picked');
    expect((await h.host.fetch('/__test/dialog', { method: 'POST', body: JSON.stringify([h.picture('Cover.Png')]) })).status).toBe(204);
    await dialog.getByRole('group', { name: 'Cover (shown on the Groups grid)' }).getByRole('button', { name: 'Pick image' }).click();
    await expect(dialog.locator('[data-preview]')).toHaveCount(1);
    await dialog.getByRole('button', { name: 'Create', exact: true }).click();
    await expect(page.getByRole('dialog')).toHaveCount(0);
    await expect.poll(async () => (await h.call('collections_list')).some((g) => g.name === 'Picked')).toBe(true);
    picked = (await h.call('collections_list')).find((g) => g.name === 'Picked');
    expect(picked.coverPath).toBe(h.picture('Cover.Png'));
    const img = page.locator(`[data-group-card="${picked.id}"] img`);
    await expect.poll(() => loaded(img)).toBe(true);
    await page.reload();
    await expect.poll(() => loaded(page.locator(`[data-group-card="${picked.id}"] img`))).toBe(true);
    await shot(page, 'mixed-case-cover');
    expect((await stored(picked.id)).coverPath).toBe(h.picture('Cover.Png'));
  });

  const banner = await h.group('Bannered', { bannerPath: h.picture('banner.png') });
  const box = await h.call('parent_collections_save', { id: null, name: 'Boxed', coverPath: h.picture('banner.png'), isFavorites: false });

  await test.step('with the asset route failing, pictures are hidden and every stored path kept, with no warning', async () => {
    await page.unroute('http://asset.localhost/**');
    await page.route('http://asset.localhost/**', (route) => route.fulfill({ status: 503, body: 'down' }));
    await page.reload();
    // A picture this page showed before may still come from the browser's memory; one it never
    // loaded fails. Each failed one asks whether its file is gone, and is told no.
    await expect(page.locator(`[data-group-card="${banner.id}"]`)).toBeVisible();
    await expect(page.locator(`[data-group-card="${banner.id}"] img`)).toHaveCount(0);
    await expect.poll(() => answered.length).toBeGreaterThanOrEqual(1);
    await page.goto(`${h.host.url}/collections/groups/${banner.id}`);
    await expect(page.locator('[data-group-banner]')).toBeVisible();
    await expect(page.locator('[data-banner-picture]')).toHaveCount(0);
    await expect.poll(() => answered.length).toBeGreaterThanOrEqual(2);
    await page.goto(`${h.host.url}/collections`);
    await expect(page.locator(`[data-collection-tile="${box.id}"]`)).toBeVisible();
    await expect(page.locator(`[data-collection-tile="${box.id}"] [data-tile-cover]`)).toHaveCount(0);
    await expect.poll(() => answered.length).toBeGreaterThanOrEqual(3);
    await shot(page, 'route-failing');
    expect((await stored(picked.id)).coverPath).toBe(h.picture('Cover.Png'));
    expect((await stored(banner.id)).bannerPath).toBe(h.picture('banner.png'));
    const boxes = await h.call('parent_collections_list');
    expect(boxes.find((c) => c.id === box.id).coverPath).toBe(h.picture('banner.png'));
    expect(await toastsShown(page, RESET)).toBe(0);
  });

  await test.step('a removed file is cleared and warned about once, however often it is shown', async () => {
    const lost = await h.group('Lost', { coverPath: h.picture('removed.png') });
    rmSync(h.picture('removed.png'));
    await page.unroute('http://asset.localhost/**');
    await page.route('http://asset.localhost/**', async (route) => {
      const res = await h.host.fetch(`/__asset${new URL(route.request().url()).pathname}`);
      await route.fulfill({ status: res.status, body: Buffer.from(await res.arrayBuffer()) });
    });
    await page.goto(`${h.host.url}/collections/groups`);
    await expect.poll(async () => (await stored(lost.id)).coverPath).toBe(null);
    await expect.poll(() => toastsShown(page, RESET)).toBe(1);
    // Shown again (filtered away and back, then a reload): no second warning; the others kept.
    await page.getByPlaceholder('Search collections & projects…').fill('zzz');
    await expect(page.locator(`[data-group-card="${lost.id}"]`)).toHaveCount(0);
    await page.getByPlaceholder('Search collections & projects…').fill('');
    await expect(page.locator(`[data-group-card="${lost.id}"]`)).toBeVisible();
    await expect.poll(() => loaded(page.locator(`[data-group-card="${picked.id}"] img`))).toBe(true);
    expect(await toastsShown(page, RESET)).toBe(1);
    expect((await stored(picked.id)).coverPath).toBe(h.picture('Cover.Png'));
    expect((await stored(banner.id)).bannerPath).toBe(h.picture('banner.png'));
  });
});

/** How much of the search box's placeholder its text area leaves out, in pixels (0 when it all shows). */
const placeholderOverflow = (box) =>
  box.evaluate((input) => {
    const style = getComputedStyle(input);
    const g = document.createElement('canvas').getContext('2d');
    g.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    return Math.max(0, Math.ceil(g.measureText(input.placeholder).width - room));
  });

test('the search box of the groups and of a collection shows its whole placeholder', async ({ context, hosts }) => {
  const h = await pagesHost(hosts);
  const one = await h.group('One');
  const shelf = await h.call('parent_collections_save', { id: null, name: 'Shelf', coverPath: null, isFavorites: false });
  await h.call('parent_collections_add_group', { id: shelf.id, groupId: one.id });
  const page = await open(context, h, '/collections/groups');
  for (const path of ['/collections/groups', `/collections/${shelf.id}`]) {
    await page.goto(`${h.host.url}${path}`);
    const box = page.getByPlaceholder('Search collections & projects…');
    await box.waitFor();
    await page.evaluate(() => document.fonts.ready);
    expect(await placeholderOverflow(box), path).toBe(0);
  }
  await shot(page, 'search-placeholder');
});
