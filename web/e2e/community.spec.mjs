// Browser tests of the Community page: its tabs (chosen by the address, on a
// press, with the keyboard, and mounted in idle time), the Blender extensions
// browser against a fake extensions service (extensionsService.mjs) and the
// real Blender commands of the test host on its versions folder, and the
// recommended tools with their links. The installed add-on's archive address is
// not the service's, so the real install refuses it; the test then puts the
// extension's folder in place and sends the progress events itself.
import { chmodSync, existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { extension, startExtensionsService } from './extensionsService.mjs';
import { expect, HIDE_TOASTS, newTestPage, shot as screenshot, test as base } from './fixtures.mjs';

const test = base.extend({
  /** The fake extensions service, once per worker. */
  extensions: [
    async ({}, use) => {
      const service = await startExtensionsService();
      await use(service);
      await service.close();
    },
    { scope: 'worker' },
  ],
});

const shot = (page, name) => screenshot(page, `community-${name}`, { style: HIDE_TOASTS });

/** A host on the variant `variant` whose versions folder holds `folders`. */
const communityHost = (hosts, extensions, variant, folders = []) =>
  hosts.start({
    args: extensions.hostArgs(variant),
    prepare: async (data) => {
      for (const folder of folders) {
        const dir = join(data, 'Blender', folder);
        mkdirSync(dir, { recursive: true });
        writeFileSync(join(dir, 'blender'), `#!/bin/sh\necho "Blender ${folder}"\n`);
        chmodSync(join(dir, 'blender'), 0o755);
      }
    },
  });

const tab = (page, name) => page.getByRole('tab', { name, exact: true });
const rows = (page) => page.locator('[data-page=blenderExtensions] [data-extension]');
const row = (page, id) => page.locator(`[data-page=blenderExtensions] [data-extension="${id}"]`);
const pageText = (page) => page.locator('[data-page=blenderExtensions] [data-page-text]');
const toast = (page, text) => page.locator('.Toastify__toast', { hasText: text });

test('community: the tabs by address, press and keyboard, mounted in idle time; a failing listing; the recommendations', async ({
  context,
  hosts,
  extensions,
}) => {
  extensions.setStatus('down', 503);
  const host = await communityHost(hosts, extensions, 'down');
  const page = await newTestPage(context);
  // The order in which the tab panels appear.
  await page.addInitScript(() => {
    window.__panels = [];
    new MutationObserver(() => {
      for (const p of document.querySelectorAll('[data-tab-panel]'))
        if (!window.__panels.includes(p.dataset.tabPanel)) window.__panels.push(p.dataset.tabPanel);
    }).observe(document, { childList: true, subtree: true });
  });
  await page.goto(`${host.url}/content?tab=blender`);
  await expect(tab(page, 'Blender')).toHaveAttribute('aria-selected', 'true');
  await expect(page.getByText('Browse Blender add-ons, themes and extensions made by the community.')).toBeVisible();

  await test.step('a failing listing says so; Refresh reads it again once it answers, and spins at least 1.5 s', async () => {
    await expect(page.getByText("Couldn't load extensions. Check your connection and try Refresh.")).toBeVisible();
    await shot(page, 'failed');
    extensions.setItems('down', [extension('solo', 'Solo Tool', { blender_version_min: '4.2.0' })]);
    const refresh = page.locator('[data-page=blenderExtensions]').getByRole('button', { name: 'Refresh' });
    const started = Date.now();
    await refresh.click();
    await expect(refresh).toBeDisabled();
    await expect(refresh.locator('svg')).toHaveClass(/animate-spin/);
    await expect(toast(page, 'Browse Extensions refreshed.')).toBeVisible();
    expect(Date.now() - started).toBeGreaterThanOrEqual(1500);
    await expect(refresh).toBeEnabled();
    await expect(rows(page)).toHaveCount(1);
  });

  await test.step('without an installed version nothing can be installed', async () => {
    await expect(page.getByText('Pick a Blender version to install into.')).toBeVisible();
    await expect(page.getByRole('combobox', { name: 'Blender version' })).toHaveText('Pick a Blender version…');
    await expect(row(page, 'solo').getByRole('button', { name: 'Install' })).toBeDisabled();
    await expect(row(page, 'solo').getByRole('button', { name: 'Install' })).not.toHaveAttribute('title');
  });

  await test.step('the other tabs are mounted one at a time in order, hidden and out of the accessibility tree', async () => {
    await expect.poll(() => page.evaluate(() => window.__panels)).toEqual(['blender', 'vpm', 'recommendations']);
    for (const key of ['vpm', 'recommendations']) {
      const panel = page.locator(`[data-tab-panel=${key}]`);
      await expect(panel).toBeHidden();
      await expect(panel).toHaveAttribute('aria-hidden', 'true');
      await expect(panel).toHaveAttribute('inert', '');
    }
    await expect(page.getByRole('tabpanel')).toHaveCount(1);
    await expect(page.getByRole('heading', { name: 'VPM Database' })).toHaveCount(0);
  });

  await test.step('the tab bar is reached with Shift+Tab from the tab and chosen with Enter', async () => {
    await page.getByPlaceholder('Search add-ons and themes…').focus();
    await page.keyboard.press('Shift+Tab');
    await expect(tab(page, 'Recommendations')).toBeFocused();
    await page.keyboard.press('Enter');
    await expect(tab(page, 'Recommendations')).toHaveAttribute('aria-selected', 'true');
    await expect(page.locator('[data-tab-panel=recommendations]')).toBeVisible();
    await expect(page, 'a tab change leaves the address').toHaveURL((u) => u.search === '?tab=blender');
  });

  await test.step('the recommended tools open their addresses', async () => {
    const cards = page.locator('[data-tab-panel=recommendations] [data-recommendation]');
    await expect(cards.getByRole('heading')).toHaveText(['PELLIX', 'Roamlog', 'Kilnstart']);
    await expect(cards.locator('[data-basis]')).toHaveText(['Orvandel is a fork of PELLIX; this is the upstream project']);
    await expect(cards.first()).toContainText('MIT license');
    await shot(page, 'recommendations');
    await cards.first().getByRole('button', { name: 'Download' }).click();
    await cards.nth(2).getByRole('button', { name: 'Source' }).click();
    await expect
      .poll(() => host.ops())
      .toEqual(expect.arrayContaining(['open:https://github.com/pellix-client/pellix/releases/latest', 'open:https://github.com/kilnstart/kilnstart']));
  });

  await test.step('a press of the mouse switches the tab; the catalog keeps its search', async () => {
    await tab(page, 'Recommendations').focus();
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    await expect(tab(page, 'VPM Database')).toBeFocused();
    await page.keyboard.press('Enter');
    const search = page.getByPlaceholder('Search packages & repositories…');
    await search.fill('alpha');
    await tab(page, 'Blender').hover();
    await page.mouse.down();
    await expect(tab(page, 'Blender')).toHaveAttribute('aria-selected', 'true');
    await page.mouse.up();
    await tab(page, 'VPM Database').click();
    await expect(search).toBeVisible();
    await expect(search).toHaveValue('alpha');
  });

  await test.step('any other tab value opens the VPM Database; the Recommendations page has the same tools', async () => {
    await page.goto(`${host.url}/content?tab=elsewhere`);
    await expect(tab(page, 'VPM Database')).toHaveAttribute('aria-selected', 'true');
    await expect(page.getByRole('heading', { name: 'VPM Database' })).toBeVisible();
    await page.goto(`${host.url}/recommendations`);
    const list = page.locator('[data-page=recommendations]');
    await expect(list.getByRole('heading', { level: 1 })).toHaveText('Recommendations');
    await list.locator('[data-recommendation=roamlog]').getByRole('button', { name: 'Website' }).click();
    await expect.poll(() => host.ops()).toContain('open:https://roamlog.app/');
  });
});

const FILLERS = Array.from({ length: 60 }, (_, i) => {
  const n = String(i + 1).padStart(2, '0');
  return extension(`addon_${n}`, `Addon ${n}`, { maintainer: `Maker ${String(60 - i).padStart(2, '0')}`, tags: ['Utility'] });
});
const BOUNDED = extension('bounded_tool', 'Bounded Tool', {
  blender_version_min: '4.2.0',
  blender_version_max: '4.4.0',
  archive_size: 1_610_612_736,
  maintainer: 'Aaron Smith',
  tags: ['Rigging', 'Animation', 'Modeling', 'Extra'],
  website: 'https://example.invalid/bounded',
  // Another host than the service's: the real install refuses it before it starts, so no
  // progress event of its own can reach the page after its failure.
  archive_url: 'https://archives.invalid/bounded_tool.zip',
});
const THEMES = [
  extension('dark_night', 'Dark Night', { type: 'theme', tags: ['Dark'] }),
  extension('light_day', 'Light Day', { type: 'theme', tags: ['Light'] }),
  extension('dusk', 'Dusk', { type: 'theme', tags: ['Dark'], archive_size: 10_485_760 }),
];

test('community: the Blender extensions browser, its filters and pages, installs and removal', async ({ context, hosts, extensions }) => {
  extensions.setItems('browse', [...FILLERS, BOUNDED, ...THEMES]);
  extensions.hold('browse');
  const host = await communityHost(hosts, extensions, 'browse', ['4.3.0', '4.5.0']);
  const page = await newTestPage(context);
  const installCalls = [];
  page.on('request', (r) => r.url().endsWith('/__ipc/blender_extensions_install') && installCalls.push(r.postDataJSON()));
  await page.goto(`${host.url}/content?tab=blender`);

  await test.step('placeholders while the listing loads, then the first page of add-ons', async () => {
    await expect(page.locator('[data-extensions-list=list] [data-extension-placeholder]')).toHaveCount(10);
    await shot(page, 'loading');
    extensions.release('browse');
    await expect(rows(page)).toHaveCount(30);
    await expect(pageText(page)).toHaveText('61 add-ons, page 1 of 3');
    await expect(page.getByRole('combobox', { name: 'Kind' }).locator('option')).toHaveText(['Add-ons (61)', 'Themes (3)']);
    await expect(page.getByRole('button', { name: 'Previous page' })).toBeDisabled();
    await shot(page, 'list');
  });

  await test.step('the paging buttons with the keyboard; a new search goes back to the first page', async () => {
    const next = page.getByRole('button', { name: 'Next page' });
    await next.focus();
    await page.keyboard.press('Enter');
    await expect(pageText(page)).toHaveText('61 add-ons, page 2 of 3');
    await page.keyboard.press('Enter');
    await expect(pageText(page)).toHaveText('61 add-ons, page 3 of 3');
    await expect(next).toBeDisabled();
    await expect(rows(page)).toHaveCount(1);
    const bounded = row(page, 'bounded_tool');
    await expect(bounded.locator('[data-compatibility]')).toHaveText('4.2.0–4.4.0');
    await expect(bounded.locator('[data-compatibility]')).toHaveAttribute('title', 'Needs Blender 4.2.0–4.4.0');
    await expect(bounded.locator('[data-size]')).toHaveText('1.5 GB');
    await expect(bounded.locator('td').nth(1).locator('span')).toHaveText(['Rigging', 'Animation', 'Modeling']);
    await page.getByPlaceholder('Search add-ons and themes…').fill('addon');
    await expect(pageText(page)).toHaveText('60 add-ons, page 1 of 2');
    await page.getByPlaceholder('Search add-ons and themes…').fill('nothing like this');
    await expect(page.getByText('No add-ons match the current search/filter.')).toBeVisible();
    await expect(pageText(page)).toHaveCount(0);
    await page.getByPlaceholder('Search add-ons and themes…').fill('');
  });

  await test.step('the selects with the keyboard: the order, the kind and the category', async () => {
    await page.getByRole('combobox', { name: 'Sort' }).focus();
    await page.keyboard.press('ArrowDown');
    await expect(page.getByRole('combobox', { name: 'Sort' })).toHaveValue('author');
    await expect(rows(page).first()).toHaveAttribute('data-extension', 'bounded_tool');
    await page.getByRole('combobox', { name: 'Kind' }).focus();
    await page.keyboard.press('ArrowDown');
    await expect(pageText(page)).toHaveText('3 themes, page 1 of 1');
    const category = page.getByRole('combobox', { name: 'Category' });
    await expect(category.locator('option')).toHaveText(['All categories', 'Dark', 'Light']);
    await category.focus();
    await page.keyboard.press('ArrowDown');
    await expect(category).toHaveValue('Dark');
    await expect(rows(page)).toHaveCount(2);
  });

  await test.step('the grid view: cards with their compatibility and size', async () => {
    await page.locator('[data-page=blenderExtensions]').getByRole('button', { name: 'List view' }).click();
    await expect(page.locator('[data-extensions-list=grid]')).toBeVisible();
    await expect(row(page, 'dusk').locator('[data-card-foot]')).toHaveText('Any Blender · 10 MB');
    await shot(page, 'grid');
    await page.getByRole('combobox', { name: 'Kind' }).selectOption('add-on');
    await expect(row(page, 'addon_60').locator('[data-card-foot]')).toHaveText('Any Blender · -');
    await page.getByPlaceholder('Search add-ons and themes…').fill('bounded');
    await expect(row(page, 'bounded_tool').locator('[data-card-foot]')).toHaveText('Blender 4.2.0–4.4.0 · 1.5 GB');
    await page.locator('[data-page=blenderExtensions]').getByRole('button', { name: 'Grid view' }).click();
    await expect(page.locator('[data-extensions-list=list]')).toBeVisible();
  });

  const version = page.getByRole('combobox', { name: 'Blender version' });
  const install = row(page, 'bounded_tool').getByRole('button', { name: 'Install' });
  await test.step('the first installed version is the target; an incompatible one disables Install', async () => {
    // The installed versions come newest first.
    await expect(version.locator('option')).toHaveText(['Blender 4.5.0', 'Blender 4.3.0']);
    await expect(version).toHaveValue('4.5.0');
    await expect(page.getByText('Install makes the extension available in this Blender version.')).toBeVisible();
    await expect(install).toBeDisabled();
    await expect(install).toHaveAttribute('title', 'Not compatible with this Blender version');
    await version.focus();
    await page.keyboard.press('ArrowDown');
    await expect(version).toHaveValue('4.3.0');
    await expect(install).toBeEnabled();
    await expect(install).not.toHaveAttribute('title');
  });

  const folder = join(host.dataFolder, 'Blender', '4.3.0', 'extensions', 'user_default', 'bounded_tool');
  const progress = (phase) =>
    host.fetch('/__test/event/blender-extension-progress', {
      method: 'POST',
      body: JSON.stringify({ extensionId: 'bounded_tool', phase, downloaded: 10, total: 100 }),
    });
  await test.step('Install into the target version, its progress, and the installed ids read again when it is done', async () => {
    // The listing's archive address is not the service's: the real install refuses it and says so.
    await install.click();
    await expect(page.locator('.Toastify__toast--error').filter({ hasText: 'Archive URL must come from 127.0.0.1' })).toBeVisible();
    await expect(install).toBeEnabled();
    await expect.poll(() => installCalls).toEqual([{ extensionId: 'bounded_tool', versionFolder: '4.3.0' }]);
    // What the install does on disk, then its events.
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, 'blender_manifest.toml'), 'schema_version = "1.0.0"\nid = "bounded_tool"\n');
    expect((await progress('downloading')).status).toBe(204);
    await expect(install).toBeDisabled();
    await expect(install).toHaveAttribute('aria-busy', 'true');
    await shot(page, 'installing');
    expect((await progress('done')).status).toBe(204);
    await expect(row(page, 'bounded_tool').getByRole('button', { name: 'Remove' })).toBeEnabled();
    await expect(row(page, 'bounded_tool').getByRole('button', { name: 'Remove' })).toHaveAttribute('title', 'Remove from this Blender version');
  });

  await test.step('the Blender versions page in between: its add-on counts and this tab share the installed ids', async () => {
    const goInPage = (path) =>
      page.evaluate((path) => {
        history.pushState({}, '', path);
        dispatchEvent(new PopStateEvent('popstate'));
      }, path);
    await goInPage('/blender-projects');
    await expect(page.locator('[data-folder="4.3.0"] [data-addons]')).toHaveText('1');
    await goInPage('/content?tab=blender');
    await expect(row(page, 'bounded_tool').getByRole('button', { name: 'Remove' })).toBeEnabled();
  });

  await test.step('Remove takes it out of the version again', async () => {
    await row(page, 'bounded_tool').getByRole('button', { name: 'Remove' }).click();
    await expect(toast(page, 'Removed extension')).toBeVisible();
    await expect(install).toBeEnabled();
    await expect.poll(() => existsSync(folder)).toBe(false);
  });

  await test.step('Refresh reads the listing again', async () => {
    const before = extensions.requests('browse');
    extensions.setItems('browse', [...FILLERS, BOUNDED, extension('bounded_more', 'Bounded More'), ...THEMES]);
    await page.locator('[data-page=blenderExtensions]').getByRole('button', { name: 'Refresh' }).click();
    await expect(toast(page, 'Browse Extensions refreshed.')).toBeVisible();
    await expect(rows(page)).toHaveCount(2);
    expect(extensions.requests('browse')).toBeGreaterThan(before);
  });
});
