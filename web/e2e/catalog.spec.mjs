// The package catalog commands of the test host, and the catalog page. With
// no catalog options the host's catalog sources are its own paths: empty
// documents, or 404 with --catalog-unreachable, so no request leaves the machine.
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, brotliDecompressSync } from 'node:zlib';
import { LISTING_TOKEN } from './catalogServices.mjs';
import { expect, HIDE_TOASTS, newTestPage, recordToasts, shot, test, toastsShown } from './fixtures.mjs';

test('catalog: without catalog options every source is the host itself: empty, or answering 404', async ({ hosts }) => {
  const empty = await hosts.start();
  await expect(empty.call('catalog_fetch', { force: true })).resolves.toMatchObject({ packages: [] });
  expect(await empty.call('vpmm_package_updated_dates')).toEqual({});
  const host = await hosts.start({ args: ['--catalog-unreachable'] });
  await expect(host.call('catalog_fetch', { force: true })).rejects.toThrow('catalog: index returned 404 Not Found');
  await expect(host.call('catalog_fetch_swr')).rejects.toThrow('catalog: index returned 404 Not Found');
  expect(await host.call('vpmm_package_repo_url', { packageId: 'com.example.tool' })).toBeNull();
  expect(await host.call('vpmm_package_updated_dates')).toEqual({});
});

test('the built-in repositories: an empty repository each by default; with --repositories-unreachable 404, their cache kept', async ({ hosts }) => {
  const downloadErrors = async (host) =>
    (await host.call('util_get_log_entries')).filter((e) => e.message.startsWith('fetching remote repo')).map((e) => e.message);
  // A fresh data folder: both are downloaded, nothing is reported, and their caches hold no packages.
  const empty = await hosts.start();
  await empty.call('environment_packages');
  const cached = (file) =>
    existsSync(join(empty.dataFolder, 'Repos', file)) ? JSON.parse(readFileSync(join(empty.dataFolder, 'Repos', file), 'utf8')).repo : null;
  await expect
    .poll(() => cached('vir-official.json'), { message: 'the official repository downloaded' })
    .toMatchObject({ id: 'com.viroze.repos.official', packages: {} });
  await expect
    .poll(() => cached('vir-curated.json'), { message: 'the curated repository downloaded' })
    .toMatchObject({ id: 'com.viroze.repos.curated', packages: {} });
  expect(await downloadErrors(empty)).toEqual([]);
  // Unreachable: the failure is reported, and the cache a test wrote is left as it was.
  const cache = JSON.stringify(officialCache());
  const host = await hosts.start({
    args: ['--repositories-unreachable'],
    prepare: (data) => {
      mkdirSync(join(data, 'Repos'), { recursive: true });
      writeFileSync(join(data, 'velmoth', 'settings.json'), JSON.stringify({ ignoreCuratedRepository: true }));
      writeFileSync(join(data, 'Repos', 'vir-official.json'), cache);
    },
  });
  await host.call('environment_packages');
  await expect
    .poll(() => downloadErrors(host), { message: 'the download failures logged' })
    .toEqual([
      `fetching remote repo '${host.url}/__repos/official': HTTP status client error (404 Not Found)`,
      'fetching remote repo: Unable to download from servers. Check your internet connection, and that no VPN, proxy, firewall, or ad-blocking software (e.g. AdGuard) is blocking access to the repository host.',
    ]);
  expect(readFileSync(join(host.dataFolder, 'Repos', 'vir-official.json'), 'utf8')).toBe(cache);
});

// The catalog page against the fake catalog services (catalogServices.mjs):
// the host's catalog is built from them, its official repository comes from
// the cache file the package manager keeps of it.

const statSyncMs = (file) => statSync(file).mtimeMs;
const OFFICIAL_URL = 'https://packages.viroze.com/official?download';
const officialCache = () => ({
  repo: {
    name: 'Official',
    id: 'com.viroze.repos.official',
    author: 'Tests',
    packages: Object.fromEntries(
      [
        ['com.viroze.base', 'VIRoze Base'],
        ['com.viroze.avatars', 'VIRoze Avatars'],
      ].map(([name, displayName]) => [name, { versions: { '3.7.1': { name, displayName, version: '3.7.1', url: `https://files.invalid/${name}.zip` } } }]),
    ),
  },
});

async function catalogHost(hosts, catalog, variant, { acknowledged = true, official = true, config = {}, settings = () => ({}) } = {}) {
  const host = await hosts.start({
    // The official repository is its cache file: its address stays unreachable.
    args: [...catalog.hostArgs(variant), ...(official ? ['--repositories-unreachable'] : [])],
    config: { catalogRiskAcknowledged: acknowledged, ...config },
    prepare: async (data) => {
      mkdirSync(join(data, 'velmoth'), { recursive: true });
      mkdirSync(join(data, 'Repos'), { recursive: true });
      writeFileSync(join(data, 'settings.json'), JSON.stringify(settings(data)));
      writeFileSync(join(data, 'velmoth', 'settings.json'), JSON.stringify({ ignoreOfficialRepository: !official, ignoreCuratedRepository: true }));
      if (official) writeFileSync(join(data, 'Repos', 'vir-official.json'), JSON.stringify(officialCache()));
    },
  });
  const cacheDir = join(host.dataFolder, 'Cache');
  const cacheFile = () => {
    const name = existsSync(cacheDir) ? readdirSync(cacheDir).find((n) => /^vpm-catalog-cache-v\d+\.json\.br$/.test(n)) : undefined;
    return name ? join(cacheDir, name) : null;
  };
  /** Rewrites the stored catalog with `change` (the file keeps a fresh write time). */
  const editCache = (change) => {
    const file = cacheFile();
    const value = JSON.parse(brotliDecompressSync(readFileSync(file)).toString('utf8'));
    change(value);
    writeFileSync(file, brotliCompressSync(Buffer.from(JSON.stringify(value))));
  };
  const guiConfig = () => JSON.parse(readFileSync(join(host.dataFolder, 'velmoth', 'gui-config.json'), 'utf8'));
  return { host, cacheFile, editCache, guiConfig };
}

async function openCatalog(context, host) {
  const page = await newTestPage(context);
  await page.goto(`${host.url}/catalog`);
  await page.locator('[data-page=catalog]').waitFor();
  return page;
}

const card = (page, id) => page.locator(`[data-page=catalog] [data-package="${id}"]`);
const count = (page) => page.locator('[data-catalog-count]');
const toast = (page, text) => page.locator('.Toastify__toast', { hasText: text });

test('catalog page: built from the fake services, searched, filtered, and its packages and repositories added and removed', async ({
  context,
  hosts,
  catalog,
}) => {
  const { host } = await catalogHost(hosts, catalog, 'main');
  await host.call('environment_set_package_tags', { packageId: 'com.example.alpha.two', tags: ['Tools'] });
  await host.call('environment_set_package_hidden', { packageId: 'com.example.gamma.pkg', hidden: true });
  await recordToasts(context);
  const page = await openCatalog(context, host);
  const fromServer = (path) => catalog.requests.filter((r) => r.path === catalog.url('main', path).replace(catalog.base, '')).length;

  await test.step('the first open builds the catalog from the services', async () => {
    await expect(card(page, 'com.example.alpha.one')).toBeVisible();
    expect(fromServer('/catalog/index.json')).toBeGreaterThan(0);
    // Four catalog packages, two more from VPMM, two official ones; the hidden one is counted but not shown.
    await expect(count(page)).toHaveText('8 packages');
    await expect(card(page, 'com.example.gamma.pkg')).toHaveCount(0);
    await expect(page.getByRole('button', { name: 'Hidden (1)' })).toBeVisible();
    const alpha = card(page, 'com.example.alpha.one');
    await expect(alpha).toContainText('The first <b>alpha</b> tool');
    await expect(alpha).toContainText('Unity 2022.3+');
    await expect(alpha).toContainText('Catalog + VPMM');
    await expect(alpha).toContainText('Ann Author');
    await expect(card(page, 'com.example.vpmm.only')).toContainText('VPMM only');
    await expect(card(page, 'com.viroze.base').getByRole('button', { name: 'Uninstall' })).toBeVisible();
    await expect(card(page, 'com.viroze.base').locator('[data-toggle]')).toHaveCount(0);
    await shot(page, 'catalog-first-open');
  });

  await test.step('search, tabs and the empty state', async () => {
    const search = page.getByRole('searchbox', { name: 'Search' });
    await search.fill('alpha');
    await expect(count(page)).toHaveText('2 packages');
    await expect(page.getByRole('combobox', { name: 'Tab' }).locator('option').first()).toHaveText('Packages (2)');
    await search.fill('no such thing');
    await expect(page.getByText('No packages match “no such thing”')).toBeVisible();
    await shot(page, 'catalog-no-match');
    await search.fill('');
    await page.getByRole('combobox', { name: 'Tab' }).selectOption('repositories');
    await expect(count(page)).toHaveText('4 repositories');
    await expect(page.locator('[data-repository-cards] [data-repository]')).toHaveCount(4);
    await shot(page, 'catalog-repositories');
    await page.getByRole('combobox', { name: 'Tab' }).selectOption('packages');
    await expect(count(page)).toHaveText('8 packages');
  });

  await test.step('each filter, Clear and the Hidden toggle', async () => {
    await page.getByRole('combobox', { name: 'Unity filter' }).selectOption('none');
    await expect(count(page)).toHaveText('5 of 8 packages');
    await page.getByRole('button', { name: 'Clear' }).click();
    await expect(count(page)).toHaveText('8 packages');
    await page.getByRole('combobox', { name: 'Repository filter' }).selectOption('added');
    await expect(count(page)).toHaveText('2 of 8 packages');
    await expect(card(page, 'com.viroze.avatars')).toBeVisible();
    await page.getByRole('combobox', { name: 'Repository filter' }).selectOption('all');
    await page.locator('[data-tag-filter="Tools"]').click();
    await expect(count(page)).toHaveText('1 of 8 packages');
    await page.locator('[data-tag-filter="__untagged__"]').click();
    await expect(count(page)).toHaveText('7 of 8 packages');
    await page.locator('[data-tag-filter="__untagged__"]').click();
    await shot(page, 'catalog-tag-filter');
    await page.getByRole('button', { name: 'Clear' }).click();
    await expect(count(page)).toHaveText('8 packages');
    // Databases: with both remote sources off only the official packages (no sources) stay.
    await page.locator('[data-databases-button]').click();
    const popover = page.locator('[data-databases-popover]');
    await expect(popover.locator('[data-source=vpm_catalog]')).toContainText('VPM Catalog4');
    await popover.locator('[data-source=vpm_catalog] input').uncheck();
    await popover.locator('[data-source=vpmm] input').uncheck();
    await expect(page.locator('[data-databases-button]')).toHaveText('Databases (0/2)');
    await shot(page, 'catalog-databases');
    await page.keyboard.press('Escape');
    await expect(count(page)).toHaveText('2 of 8 packages');
    await page.getByRole('button', { name: 'Clear' }).click();
    await expect(count(page)).toHaveText('2 of 8 packages');
    await expect(page.locator('[data-databases-button]')).toHaveText('Databases (0/2)');
    await page.locator('[data-databases-button]').click();
    await popover.locator('[data-source=vpm_catalog] input').check();
    await popover.locator('[data-source=vpmm] input').check();
    await page.keyboard.press('Escape');
    await expect(count(page)).toHaveText('8 packages');
    await expect(page.getByRole('button', { name: 'Clear' })).toHaveCount(0);
    await page.getByRole('button', { name: 'Hidden (1)' }).click();
    await expect(card(page, 'com.example.gamma.pkg')).toBeVisible();
    await expect(count(page)).toHaveText('8 packages');
    await page.getByRole('button', { name: 'Hidden (1)' }).click();
    await expect(card(page, 'com.example.gamma.pkg')).toHaveCount(0);
  });

  await test.step('a package of a repository not yet added: added, removed, added again; two quick clicks toggle once', async () => {
    const before = catalog.requests.length;
    const toggle = card(page, 'com.example.alpha.one').locator('[data-toggle]');
    await toggle.click();
    // The whole repository came in, its other packages off: the toast says so.
    await expect(toast(page, 'Added Alpha One and its repository')).toContainText('other packages are off');
    await expect(toggle).toHaveText('Remove');
    expect(catalog.requests.slice(before).some((r) => r.path.endsWith('/repos/com.example.alpha.json'))).toBe(true);
    // Only the chosen package of the repository shows up: the others are switched off.
    await expect
      .poll(() => host.call('environment_catalog_disabled_package_ids').then((ids) => [...ids].sort()))
      .toEqual(['com.example.alpha.two', 'com.example.beta.kit']);
    await expect(card(page, 'com.example.beta.kit').locator('[data-toggle]')).toHaveText('Add');
    await toggle.click();
    await expect(toast(page, 'Removed Alpha One')).toBeVisible();
    await expect(toggle).toHaveText('Add');
    await toggle.click();
    await expect(toggle).toHaveText('Remove');
    expect(await toastsShown(page, 'Added Alpha One')).toBe(2);
    // Both clicks of a double click reach the page before the first one's command can answer
    // (a real double click may come after it on a slow machine, and then rightly toggles twice).
    await toggle.evaluate((button) => {
      button.click();
      button.click();
    });
    await expect(toggle).toHaveText('Add');
    await expect.poll(() => toastsShown(page, 'Removed Alpha One')).toBe(2);
    await expect.poll(() => host.call('environment_catalog_disabled_package_ids')).toContain('com.example.alpha.one');
    expect(await toastsShown(page, 'Added Alpha One')).toBe(2);
    await shot(page, 'catalog-added');
  });

  await test.step('a whole repository added and removed; the list view with an expanded row', async () => {
    await page.getByRole('combobox', { name: 'Tab' }).selectOption('repositories');
    const gamma = page.locator('[data-repository-cards] [data-repository$="/repos/com.example.gamma.json"]');
    await gamma.getByRole('button', { name: 'Add' }).click();
    await expect(toast(page, 'Added repository: Gamma Repo')).toBeVisible();
    await gamma.getByRole('button', { name: 'Remove' }).click();
    await expect(toast(page, 'Removed repository: Gamma Repo')).toBeVisible();
    await expect(gamma.getByRole('button', { name: 'Add' })).toBeVisible();
    await page.getByRole('button', { name: 'Grid view' }).click();
    const row = page.locator('[data-repository-rows] [data-repository$="/repos/com.example.alpha.json"]');
    await row.getByRole('button', { name: 'Expand' }).click();
    await expect(row.locator('[data-repository-packages] [data-package]')).toHaveText([/Alpha One/, /Alpha Two/, /Beta Kit/]);
    await expect(row).toContainText('3 packages');
    await expect.poll(() => page.evaluate(() => localStorage.getItem('orvandel-persisted-catalog-expanded-repo'))).toContain('com.example.alpha.json');
    await shot(page, 'catalog-repository-row');
    await row.getByRole('button', { name: 'Collapse' }).click();
    await expect(row.locator('[data-repository-packages]')).toHaveCount(0);
    await page.getByRole('combobox', { name: 'Tab' }).selectOption('packages');
    await expect(page.locator('[data-catalog-list=list] [data-package]').first()).toBeVisible();
    await shot(page, 'catalog-list-view');
    await page.getByRole('button', { name: 'List view' }).click();
  });

  await test.step('a VPMM package: its repository is added only after a confirmation; no https answer gives a toast', async () => {
    await card(page, 'com.example.vpmm.none').locator('[data-toggle]').click();
    await expect(toast(page, "VPMM doesn't have a repository on file for VPMM Nowhere")).toBeVisible();
    await card(page, 'com.example.vpmm.only').locator('[data-toggle]').click();
    const dialog = page.getByRole('dialog');
    await expect(dialog).toContainText('Add the repository https://vpmm-repo.invalid/index.json to get VPMM Only Tool?');
    await shot(page, 'catalog-vpmm-confirm');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expect(dialog).toHaveCount(0);
    const settings = JSON.parse(readFileSync(join(host.dataFolder, 'settings.json'), 'utf8'));
    expect((settings.userRepos ?? []).map((r) => r.url)).not.toContain('https://vpmm-repo.invalid/index.json');
  });

  await test.step('the custom databases dialog: a listing with a header, switched off and on, removed', async () => {
    await page.locator('[data-databases-button]').click();
    await page.getByRole('button', { name: 'Manage databases…' }).click();
    const dialog = page.locator('[data-custom-databases]');
    await expect(dialog).toContainText('No extra databases yet.');
    // A header for plain http to another host is refused.
    await dialog.getByRole('textbox', { name: 'URL' }).fill('http://listing.invalid/index.json');
    await dialog.getByPlaceholder('Authorization').fill('X-Listing-Token');
    await dialog.getByPlaceholder('Bearer …').fill(LISTING_TOKEN);
    await dialog.getByRole('button', { name: 'Add' }).click();
    await expect(toast(page, 'A header is only sent to an https:// listing.')).toBeVisible();
    const builds = fromServer('/catalog/index.json');
    await dialog.getByRole('textbox', { name: 'Name', exact: true }).fill('Mine');
    await dialog.getByRole('textbox', { name: 'URL' }).fill(catalog.url('main', '/custom/listing.json'));
    await dialog.getByRole('button', { name: 'Add' }).click();
    await expect(toast(page, 'Database added.')).toBeVisible();
    const entry = dialog.locator('[data-database]');
    await expect(entry).toContainText('Mine');
    await expect(entry.locator('[data-credentials]')).toBeVisible();
    await expect(dialog.getByRole('textbox', { name: 'URL' })).toHaveValue('');
    const listing = catalog.requests.filter((r) => r.path.endsWith('/custom/listing.json'));
    expect(listing.at(-1).headers['x-listing-token']).toBe(LISTING_TOKEN);
    expect(fromServer('/catalog/index.json')).toBeGreaterThan(builds);
    await shot(page, 'catalog-custom-databases', { style: HIDE_TOASTS });
    await entry.getByRole('checkbox').uncheck();
    await expect(toast(page, 'Database disabled.')).toBeVisible();
    await entry.getByRole('checkbox').check();
    await expect(toast(page, 'Database enabled.')).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(card(page, 'com.example.custom.pkg')).toContainText('Mine');
    await expect(page.locator('[data-databases-button]')).toHaveText('Databases (3/3)');
    await page.locator('[data-databases-button]').click();
    await page.getByRole('button', { name: 'Manage databases…' }).click();
    await dialog.locator('[data-database]').getByRole('button', { name: 'Remove' }).click();
    await expect(toast(page, 'Database removed.')).toBeVisible();
    await expect(dialog).toContainText('No extra databases yet.');
    await dialog.getByRole('button', { name: 'Close' }).click();
    await expect(card(page, 'com.example.custom.pkg')).toHaveCount(0);
  });
});

test('catalog page: Uninstall and Reinstall of the official repository, here and on its listing page; the risk banner', async ({ context, hosts, catalog }) => {
  const { host, cacheFile, editCache, guiConfig } = await catalogHost(hosts, catalog, 'main', { acknowledged: false });
  // The stored catalog also names the official repository, as the community's list does.
  await host.call('catalog_fetch', { force: true });
  await expect.poll(cacheFile, { message: 'the stored catalog' }).not.toBeNull();
  editCache((c) => c.repositories.push({ url: OFFICIAL_URL, name: 'VIRoze Official', title: 'VIRoze Official', package_ids: ['com.viroze.base'] }));
  const page = await openCatalog(context, host);

  await test.step("the risk banner's Continue is stored", async () => {
    const banner = page.locator('[data-risk-banner]');
    await expect(banner).toContainText('Packages here are submitted by the VPM community and are not reviewed by us.');
    await expect(banner.getByRole('button', { name: 'Open catalog.viroze-vpm.org' })).toBeVisible();
    await shot(page, 'catalog-risk-banner');
    await banner.getByRole('button', { name: 'Continue' }).click();
    await expect(banner).toHaveCount(0);
    await expect.poll(() => guiConfig().catalogRiskAcknowledged).toBe(true);
  });

  await test.step('Uninstall asks first, then Reinstall turns it on again', async () => {
    const base = card(page, 'com.viroze.base');
    await base.getByRole('button', { name: 'Uninstall' }).click();
    const dialog = page.getByRole('dialog');
    await expect(dialog).toContainText('Uninstall VIRoze Official?');
    await dialog.getByRole('button', { name: 'Uninstall' }).click();
    await expect(toast(page, 'Uninstalled VIRoze Official')).toBeVisible();
    await expect(card(page, 'com.viroze.avatars')).toHaveCount(0);
    await expect(base).toHaveCount(0);
    // The catalog's entry of the repository stays, with the way back.
    await page.getByRole('combobox', { name: 'Tab' }).selectOption('repositories');
    const repo = page.locator(`[data-repository-cards] [data-repository="${OFFICIAL_URL}"]`);
    await expect(repo.getByRole('button', { name: 'Reinstall' })).toBeVisible();
    await shot(page, 'catalog-official-uninstalled');
    await repo.getByRole('button', { name: 'Reinstall' }).click();
    await expect(toast(page, 'Reinstalled VIRoze Official')).toBeVisible();
    await expect(repo.getByRole('button', { name: 'Uninstall' })).toBeVisible();
    await page.getByRole('combobox', { name: 'Tab' }).selectOption('packages');
    await expect(card(page, 'com.viroze.avatars')).toBeVisible();
  });

  await test.step('the same on the listing page', async () => {
    await page.goto(`${host.url}/catalog/repository?url=${encodeURIComponent(OFFICIAL_URL)}`);
    const panel = page.locator('[data-repository-panel]');
    await panel.getByRole('button', { name: 'Uninstall' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Uninstall' }).click();
    await expect(toast(page, 'Uninstalled VIRoze Official')).toBeVisible();
    await panel.getByRole('button', { name: 'Reinstall' }).click();
    await expect(toast(page, 'Reinstalled VIRoze Official')).toBeVisible();
    await expect(panel.getByRole('button', { name: 'Uninstall' })).toBeVisible();
  });
});

test('catalog page: a failing index, Refresh, and a stale cache revalidated in the background', async ({ context, hosts, catalog }) => {
  const variant = 'flaky';
  const { host, cacheFile } = await catalogHost(hosts, catalog, variant, { official: false });
  catalog.setIndexStatus(variant, 500);
  const page = await openCatalog(context, host);

  await test.step('a failing catalog index, then Refresh once it works again', async () => {
    await expect(page.getByText('Could not load the VPM Database. Check your connection and try Refresh.')).toBeVisible({ timeout: 30000 });
    // Nothing was read, so nothing was searched: no list says that nothing matched.
    await expect(page.getByText(/^No packages match/)).toHaveCount(0);
    await shot(page, 'catalog-failed');
    catalog.setIndexStatus(variant, 200);
    catalog.addPackages(variant, [['com.example.late.one', '1.0.0', { displayName: 'Late One' }]]);
    await page.getByRole('button', { name: 'Refresh' }).click();
    await expect(toast(page, 'Catalog refreshed.')).toBeVisible();
    await expect(card(page, 'com.example.late.one')).toBeVisible();
    await expect(page.locator('[data-catalog-error]')).toHaveCount(0);
  });

  await test.step('a stale cache is answered at once and built again in the background', async () => {
    const old = new Date(Date.now() - 30 * 24 * 3600 * 1000);
    utimesSync(cacheFile(), old, old);
    catalog.addPackages(variant, [['com.example.late.two', '1.0.0', { displayName: 'Late Two' }]]);
    const builds = catalog.requests.filter((r) => r.path === `/v/${variant}/catalog/index.json`).length;
    await page.reload();
    await expect(card(page, 'com.example.late.one')).toBeVisible();
    await expect(card(page, 'com.example.late.two')).toBeVisible();
    expect(catalog.requests.filter((r) => r.path === `/v/${variant}/catalog/index.json`).length).toBe(builds + 1);
    await expect.poll(() => statSyncMs(cacheFile())).toBeGreaterThan(old.getTime() + 1000);
  });
});

test('catalog page: 20,000 packages stay virtualized in grid and list view', async ({ context, hosts, catalog }) => {
  const { host } = await catalogHost(hosts, catalog, 'large', { official: false });
  const page = await openCatalog(context, host);
  const rendered = page.locator('[data-catalog-list] [data-package]');
  const scroller = page.locator('[data-catalog-scroll]');
  // Visible rows plus the overscan, never the whole list.
  const BOUND = 200;
  const renderedCount = () => rendered.count();
  for (const view of ['grid', 'list']) {
    await test.step(`${view} view`, async () => {
      await expect(count(page)).toHaveText('20000 packages', { timeout: 60000 });
      await expect(page.locator(`[data-catalog-list=${view}]`)).toBeVisible();
      await expect.poll(renderedCount).toBeGreaterThan(0);
      expect(await renderedCount()).toBeLessThan(BOUND);
      for (const fraction of [0.25, 0.5, 0.75, 1]) {
        await scroller.evaluate((el, f) => (el.scrollTop = el.scrollHeight * f), fraction);
        await expect.poll(renderedCount).toBeLessThan(BOUND);
      }
      await expect(card(page, 'com.example.bulk.p19999')).toBeVisible();
      await shot(page, `catalog-large-${view}-end`);
      await page.getByRole('searchbox', { name: 'Search' }).fill('bulk package 12345');
      await expect(rendered).toHaveCount(1);
      await expect(card(page, 'com.example.bulk.p12345')).toBeVisible();
      await page.getByRole('searchbox', { name: 'Search' }).fill('');
      await page.getByRole('combobox', { name: 'Unity filter' }).selectOption('none');
      await expect(count(page)).toHaveText('6666 of 20000 packages');
      await scroller.evaluate((el) => (el.scrollTop = el.scrollHeight));
      await expect(card(page, 'com.example.bulk.p19997')).toBeVisible();
      await page.getByRole('combobox', { name: 'Unity filter' }).selectOption('all');
      await scroller.evaluate((el) => (el.scrollTop = 0));
      if (view === 'grid') await page.getByRole('button', { name: 'Grid view' }).click();
    });
  }
});

test('catalog page: a scroll step draws the new rows in the elements of the rows that went, in order once at rest; a focused card keeps its package', async ({
  context,
  hosts,
  catalog,
}) => {
  const { host } = await catalogHost(hosts, catalog, 'large', { official: false });
  const page = await openCatalog(context, host);
  await expect(count(page)).toHaveText('20000 packages', { timeout: 60000 });
  const list = page.locator('[data-catalog-list=grid]');
  const scroller = page.locator('[data-catalog-scroll]');
  await expect(list.locator('[data-package]').first()).toBeVisible();
  // Every drawn card: its package, the title and id it shows, and the package it was for at the mark.
  const shown = () =>
    list.evaluate((el) =>
      [...el.querySelectorAll('[data-package]')].map((c) => ({
        id: c.getAttribute('data-package'),
        title: c.querySelector('[data-title]')?.textContent,
        showsId: c.textContent.includes(c.getAttribute('data-package')),
        marked: c.__marked ?? null,
      })),
    );
  const mark = () =>
    list.evaluate((el) => {
      for (const c of el.querySelectorAll('[data-package]')) c.__marked = c.getAttribute('data-package');
    });
  const step = (viewports) => scroller.evaluate((el, n) => (el.scrollTop += n * el.clientHeight), viewports);
  /** Whether the drawn rows stand in the document in their own order. */
  const inOrder = () =>
    list.evaluate((el) => {
      const order = [...el.querySelectorAll(':scope > [data-index]')].map((r) => Number(r.getAttribute('data-index')));
      return order.length > 0 && order.every((n, i) => i === 0 || order[i - 1] < n);
    });
  const ownPackages = async (what) => {
    for (const c of await shown()) expect(c, `${what}: a card shows its own package`).toEqual({ ...c, title: `Bulk Package ${c.id.slice(-5)}`, showsId: true });
  };

  await step(2);
  await mark();
  await step(1);
  await expect
    .poll(async () => (await shown()).filter((c) => c.marked !== null && c.marked !== c.id).length, { message: 'cards drawn in recycled elements' })
    .toBeGreaterThan(0);
  // The rows still drawn kept their elements.
  expect((await shown()).filter((c) => c.marked === c.id).length).toBeGreaterThan(0);
  await ownPackages('a step down');
  // At rest the rows stand in the document in their own order (the order of Tab and of a screen reader).
  await expect.poll(inOrder).toBe(true);
  await step(-1);
  await ownPackages('a step back');
  await expect.poll(inOrder).toBe(true);

  // The first card wholly on screen is focused; once its row is no longer drawn no other package holds the focus.
  const focused = await list.evaluate((el) => {
    const box = el.closest('[data-catalog-scroll]').getBoundingClientRect();
    const whole = [...el.querySelectorAll('[data-package]')].filter((c) => c.getBoundingClientRect().top >= box.top);
    whole.sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top);
    whole[0].focus();
    return whole[0].getAttribute('data-package');
  });
  await expect(card(page, focused)).toBeFocused();
  const focusedPackage = () => page.evaluate(() => document.activeElement?.closest('[data-package]')?.getAttribute('data-package') ?? null);
  // A step and the frame that draws it: whether the focus is in the list, and whether the rows are in order.
  const stepDrawn = (viewports) =>
    scroller.evaluate(async (el, n) => {
      el.scrollTop += n * el.clientHeight;
      await new Promise((res) => requestAnimationFrame(() => requestAnimationFrame(res)));
      const order = [...el.querySelectorAll('[data-catalog-list] > [data-index]')].map((r) => Number(r.getAttribute('data-index')));
      return { focusIn: el.contains(document.activeElement), inOrder: order.every((v, i) => i === 0 || order[i - 1] < v) };
    }, viewports);
  // While the focus is in the list (Tab scrolls it) the rows stay in order as they scroll.
  expect(await stepDrawn(0.25)).toEqual({ focusIn: true, inOrder: true });
  await expect(card(page, focused)).toBeFocused();
  for (let i = 0; i < 4; i++) {
    const drawn = await stepDrawn(1);
    if (drawn.focusIn) expect(drawn.inOrder, 'rows in order while the focus is in the list').toBe(true);
    expect([null, focused]).toContain(await focusedPackage());
  }
  await expect(card(page, focused)).toHaveCount(0);
  await ownPackages('four steps further down');
  expect(await focusedPackage()).toBeNull();
  await shot(page, 'catalog-recycled-rows');
});

test('package detail page: opened from a card, every tile, Add and Remove, the edit menu with the keyboard, links and the other states', async ({
  context,
  hosts,
  catalog,
}) => {
  const variant = 'main-detail';
  const { host } = await catalogHost(hosts, catalog, variant, {
    settings: (data) => {
      // A package that only a user package folder provides.
      const folder = join(data, 'UserPackages', 'userpkg');
      mkdirSync(folder, { recursive: true });
      writeFileSync(
        join(folder, 'package.json'),
        JSON.stringify({ name: 'com.example.userpkg', version: '1.0.0', displayName: 'User Pkg', description: 'From a folder' }),
      );
      return { userPackageFolders: [folder] };
    },
  });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: host.url });
  const page = await newTestPage(context);
  const release = catalog.holdIndex(variant);
  await page.goto(`${host.url}/catalog/com.example.alpha.one`);
  const detail = page.locator('[data-page=catalogPackage]');
  const tile = (name) => detail.locator(`[data-tile="${name}"]`);

  await test.step('the loading text while the catalog is built', async () => {
    await expect(detail).toHaveText('Loading the VPM Catalog…');
    await shot(page, 'package-loading');
    release();
  });

  await test.step('every tile filled from the catalog', async () => {
    await expect(detail.locator('h1')).toHaveText('Alpha One');
    await expect(detail.locator('[data-top-panel]')).toContainText('by Ann Author');
    await expect(detail.locator('[data-top-panel]')).toContainText('The first <b>alpha</b> tool');
    await expect(tile('Package Name')).toContainText('com.example.alpha.one');
    await expect(tile('Package Name').getByRole('button', { name: 'View on VPM Catalog' })).toBeVisible();
    await expect(tile('Package Name').getByRole('button', { name: 'View on VPMM' })).toBeVisible();
    await expect(tile('Documentation')).toContainText('https://docs.invalid/alpha-one');
    await expect(tile('Repositories').locator('[data-listing-repository]')).toHaveCount(1);
    await expect(tile('Repositories')).toContainText('Alpha Tools');
    await expect(tile('Version')).toContainText('1.2.0');
    await expect(tile('Unity Version')).toHaveText('Unity Version2022.3 or later');
    await expect(tile('License')).toHaveText('LicenseMIT');
    await expect(tile('Author')).toHaveText('AuthorAnn Author');
    await expect(tile('Legacy Packages').locator('[data-dependency]')).toHaveText('com.example.old.alpha');
    await shot(page, 'package-detail');
  });

  await test.step('the versions popover and the links', async () => {
    await tile('Version').getByRole('button', { name: '3 versions' }).click();
    await expect(page.locator('[data-versions-popover] span')).toHaveText(['1.2.0', '1.1.0', '1.0.0']);
    await shot(page, 'package-versions');
    await page.keyboard.press('Escape');
    await tile('Package Name').getByRole('button', { name: 'View on VPM Catalog' }).click();
    await expect.poll(() => host.ops()).toContain('open:https://catalog.viroze-vpm.org/packages/com.example.alpha.one/');
    // The same id leads to Unity's manual with its range, to the catalog without one.
    await tile('Dependencies').locator('[data-dependency="com.unity.x"]').click();
    await expect.poll(() => host.ops()).toContain('open:https://docs.unity3d.com/Packages/com.unity.x@2.0/');
    await expect(tile('VPM Dependencies').locator('[data-dependency="com.unity.x"]')).toHaveAttribute('title', 'Open com.unity.x on the VPM Catalog');
    await expect(tile('Dependencies').locator('[data-dependency="com.example.userpkg"]')).toHaveText('User Pkg');
    await expect(tile('Dependencies').locator('[data-dependency="com.example.userpkg"]')).toHaveAttribute(
      'title',
      "User Pkg isn't in the community VPM Catalog -- open Resources to find it",
    );
  });

  await test.step('Add then Remove', async () => {
    const toggle = detail.locator('[data-toggle]');
    await toggle.click();
    await expect(page.locator('.Toastify__toast', { hasText: 'Added Alpha One' })).toBeVisible();
    await expect(toggle).toHaveText('Remove');
    await expect(tile('Repositories').getByText('Added', { exact: true })).toBeVisible();
    await toggle.click();
    await expect(page.locator('.Toastify__toast', { hasText: 'Removed Alpha One' })).toBeVisible();
    await expect(toggle).toHaveText('Add');
  });

  await test.step('the edit menu: nickname, hidden with the keyboard, Copy Package ID; Back with Tab', async () => {
    const edit = detail.getByRole('button', { name: 'Edit' });
    await edit.click();
    await page.getByRole('menuitem', { name: 'Set nickname…' }).click();
    await page.getByRole('dialog').getByRole('textbox').fill('My Alpha');
    await page.keyboard.press('Enter');
    await expect(detail.locator('h1')).toHaveText('My Alpha');
    await expect(detail.locator('[data-top-panel]')).toContainText('Alpha One');
    await edit.focus();
    await page.keyboard.press('Enter');
    await expect(page.locator('[data-edit-menu]')).toBeVisible();
    // The menu opened from the keyboard has its first item focused.
    await expect(page.getByRole('menuitem', { name: 'Edit nickname…' })).toBeFocused();
    await page.keyboard.press('ArrowDown');
    await expect(page.getByRole('menuitem', { name: 'Hide package' })).toBeFocused();
    await page.keyboard.press('Enter');
    await expect(page.locator('[data-edit-menu]')).toHaveCount(0);
    await expect(detail.locator('[data-top-panel]').getByText('Hidden')).toBeVisible();
    await edit.click();
    await page.getByRole('menuitem', { name: 'Copy Package ID' }).click();
    await expect(page.locator('.Toastify__toast', { hasText: 'Package ID copied.' })).toBeVisible();
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe('com.example.alpha.one');
    await shot(page, 'package-edited');
    await edit.focus();
    await page.keyboard.press('Shift+Tab');
    await expect(detail.getByRole('button', { name: 'Back' })).toBeFocused();
  });

  await test.step('a pill to another package and Back', async () => {
    await tile('Dependencies').locator('[data-dependency="com.example.beta.kit"]').click();
    await expect(detail.locator('h1')).toHaveText('Beta Kit');
    await expect(tile('Repositories').locator('[data-listing-repository]')).toHaveCount(2);
    await detail.getByRole('button', { name: 'Back' }).click();
    await expect(detail.locator('h1')).toHaveText('My Alpha');
  });

  await test.step('an official package, a user package and an unknown id', async () => {
    await page.goto(`${host.url}/catalog/com.viroze.base`);
    await expect(detail.getByRole('button', { name: 'Uninstall' })).toBeVisible();
    await expect(detail.locator('[data-toggle]')).toHaveCount(0);
    await expect(tile('Repositories')).toContainText('VIRoze Official');
    await page.goto(`${host.url}/catalog/com.example.userpkg`);
    await expect(detail.locator('h1')).toHaveText('User Pkg');
    await expect(tile('Repositories')).toHaveText('RepositoriesUser package');
    await expect(tile('Version')).toContainText('1.0.0');
    await expect(detail.locator('[data-toggle]')).toHaveCount(0);
    await shot(page, 'package-user');
    await page.goto(`${host.url}/catalog`);
    await expect(card(page, 'com.example.beta.kit')).toBeVisible();
    await page.goto(`${host.url}/catalog/com.nobody.knows`);
    await expect(detail.locator('[data-not-found]')).toHaveText(
      "No package with id “com.nobody.knows” in the VPM Catalog, and the client doesn't otherwise know about it.",
    );
    await shot(page, 'package-not-found');
    await detail.getByRole('button', { name: 'Back' }).click();
    await expect(page.locator('[data-page=catalog]')).toBeVisible();
  });
});

test('package detail page: opened from a catalog card', async ({ context, hosts, catalog }) => {
  const { host } = await catalogHost(hosts, catalog, 'main');
  const page = await openCatalog(context, host);
  await card(page, 'com.example.gamma.pkg').click();
  await expect(page.locator('[data-page=catalogPackage] h1')).toHaveText('Gamma Package');
  await page.locator('[data-page=catalogPackage]').getByRole('button', { name: 'Back' }).click();
  await expect(card(page, 'com.example.gamma.pkg')).toBeVisible();
});

test('catalog page: Refresh with the VPMM index down, or the repository list answering a maintenance page, names the source and keeps what it listed', async ({
  context,
  hosts,
  catalog,
}) => {
  const variant = 'main-vpmm-down';
  const { host } = await catalogHost(hosts, catalog, variant, { official: false });
  const page = await openCatalog(context, host);
  await expect(card(page, 'com.example.vpmm.only')).toBeVisible();
  catalog.setVpmmIndexStatus(variant, 500);
  await page.getByRole('button', { name: 'Refresh' }).click();
  await expect(toast(page, 'Catalog refreshed, but the VPMM index could not be reached; what it listed before is kept.')).toBeVisible();
  await expect(toast(page, 'Catalog refreshed.')).toHaveCount(0);
  await expect(card(page, 'com.example.vpmm.only')).toBeVisible();
  await shot(page, 'catalog-refresh-vpmm-down');
  catalog.setVpmmIndexStatus(variant, 200);

  // The repository list answering 200 with a maintenance page: the stored repositories stay, and the list is named.
  catalog.setRepositoryList(variant, { type: 'text/html', body: '<html><body>Down for maintenance</body></html>' });
  await page.getByRole('button', { name: 'Refresh' }).click();
  await expect(toast(page, 'Catalog refreshed, but the repository list could not be reached; what it listed before is kept.')).toBeVisible();
  await page.getByRole('combobox', { name: 'Tab' }).selectOption('repositories');
  for (const id of ['com.example.alpha', 'com.example.beta', 'com.example.gamma']) {
    await expect(page.locator(`[data-repository-cards] [data-repository$="/repos/${id}.json"]`)).toBeVisible();
  }
  await shot(page, 'catalog-refresh-list-maintenance');
  catalog.setRepositoryList(variant, null);
});

/** The relative luminance of a CSS colour, read through a canvas (sRGB, alpha kept). */
const contrastOf = (locator) =>
  locator.evaluate((el) => {
    const style = getComputedStyle(el);
    const rgba = (css) => {
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 1;
      const g = canvas.getContext('2d');
      g.fillStyle = css;
      g.fillRect(0, 0, 1, 1);
      return [...g.getImageData(0, 0, 1, 1).data];
    };
    const luminance = ([r, g, b]) => {
      const c = [r, g, b].map((v) => {
        const s = v / 255;
        return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
    };
    const bg = rgba(style.backgroundColor);
    const fg = rgba(style.color);
    const [hi, lo] = [luminance(bg), luminance(fg)].sort((a, b) => b - a);
    return { background: style.backgroundColor, alpha: bg[3], ratio: (hi + 0.05) / (lo + 0.05) };
  });

test("catalog page: the risk banner's Continue has a background of its own and reads clearly", async ({ context, hosts, catalog }) => {
  const { host } = await catalogHost(hosts, catalog, 'main', { acknowledged: false, official: false });
  const page = await openCatalog(context, host);
  const button = page.locator('[data-risk-banner]').getByRole('button', { name: 'Continue' });
  await expect(button).toBeVisible();
  const seen = await contrastOf(button);
  expect(seen.background).not.toBe('rgba(0, 0, 0, 0)');
  expect(seen.alpha).toBe(255);
  expect(seen.ratio).toBeGreaterThanOrEqual(4.5);
  await shot(page, 'catalog-risk-continue');
});

test('package detail page and cards: a 100,000-character description and a bidi author stay inside the window', async ({ context, hosts, catalog }) => {
  const variant = 'main-long-texts';
  const author = '\u202eevil\u202c';
  catalog.addPackages(variant, [['com.example.long.text', '1.0.0', { displayName: 'Long Text', description: 'x'.repeat(100000), author }]]);
  const { host } = await catalogHost(hosts, catalog, variant, { official: false });
  const page = await openCatalog(context, host);
  const item = card(page, 'com.example.long.text');
  await expect(item.locator('bdi[data-author]')).toHaveText(author);
  await item.click();
  const detail = page.locator('[data-page=catalogPackage]');
  await expect(detail.locator('h1')).toHaveText('Long Text');
  await expect(detail.locator('[data-author] bdi')).toHaveText(author);
  const width = page.viewportSize().width;
  for (const part of [detail.locator('[data-description]'), detail.locator('[data-author]')]) {
    await expect.poll(async () => (await part.boundingBox())?.x + (await part.boundingBox())?.width).toBeLessThanOrEqual(width);
  }
  await expect.poll(() => detail.evaluate((el) => el.scrollWidth <= el.clientWidth)).toBe(true);
  await shot(page, 'catalog-detail-long-texts');
});
