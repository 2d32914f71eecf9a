// Browser tests of the Repositories page and its add, bulk, import and export
// flows. Each test starts a test host of its own on a fresh data folder (the
// official and curated repositories switched off) and a fake repository
// server on 127.0.0.1 that records every request it gets.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { expect, HIDE_TOASTS, newTestPage, shot as screenshot, test, toastShown } from './fixtures.mjs';

/** A repository index document with one version of each named package. */
const repoDocument = (id, name, packages) => ({
  name,
  id,
  author: 'Tests',
  packages: Object.fromEntries(
    packages.map(([pkg, displayName, version]) => [
      pkg,
      { versions: { [version]: { name: pkg, displayName, version, url: `https://files.invalid/${pkg}.zip` } } },
    ]),
  ),
});

const DOCUMENTS = {
  '/alpha.json': repoDocument('com.example.alpha', 'Alpha Tools', [
    ['com.example.alpha.one', 'Alpha One', '1.2.0'],
    ['com.example.alpha.two', 'Alpha Two', '0.3.1'],
  ]),
  '/beta.json': repoDocument('com.example.beta', 'Beta <b>Bold</b> Kit', [['com.example.beta.kit', 'Beta Kit', '2.0.0']]),
  '/gamma.json': repoDocument('com.example.gamma', 'Gamma Repo', [['com.example.gamma.pkg', 'Gamma Package', '1.0.0']]),
  '/delta.json': repoDocument('com.example.delta', 'Delta Repo', [['com.example.delta.pkg', 'Delta Package', '1.0.0']]),
  '/epsilon.json': repoDocument('com.example.epsilon', 'Epsilon Repo', [['com.example.epsilon.pkg', 'Epsilon Package', '1.0.0']]),
};

async function startRepositoryServer() {
  const requests = [];
  // Answers to /slow.json wait until the test releases them.
  let held = [];
  const server = createServer((req, res) => {
    requests.push({ path: req.url, headers: req.headers });
    if (req.url === '/slow.json') {
      held.push(() => {
        res.setHeader('Content-Type', 'application/json');
        res.end(JSON.stringify(repoDocument('com.example.slow', 'Slow Repo', [['com.example.slow.pkg', 'Slow Package', '1.0.0']])));
      });
      return;
    }
    const doc = DOCUMENTS[req.url];
    if (!doc) {
      res.statusCode = 404;
      res.end('not here');
      return;
    }
    res.setHeader('Content-Type', 'application/json');
    res.end(JSON.stringify(doc));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}`;
  const release = () => {
    held.forEach((answer) => answer());
    held = [];
  };
  return {
    base,
    url: (path) => base + path,
    requests,
    release,
    close: () => {
      release();
      server.close();
    },
  };
}

async function repoHost(hosts, repos, { official = false } = {}) {
  const host = await hosts.start({
    args: official ? ['--repositories-unreachable'] : [],
    prepare: async (data) => {
      mkdirSync(join(data, 'velmoth'), { recursive: true });
      writeFileSync(join(data, 'settings.json'), JSON.stringify({}, null, 2));
      writeFileSync(join(data, 'velmoth', 'settings.json'), JSON.stringify({ ignoreOfficialRepository: !official, ignoreCuratedRepository: true }, null, 2));
      if (official) {
        // The official repository as its cache file holds it; the host cannot reach its address.
        mkdirSync(join(data, 'Repos'), { recursive: true });
        const doc = repoDocument('com.viroze.repos.official', 'Official', [
          ['com.viroze.base', 'VIRoze Base', '3.7.1'],
          ['com.viroze.avatars', 'VIRoze Avatars', '3.7.1'],
        ]);
        writeFileSync(join(data, 'Repos', 'vir-official.json'), JSON.stringify({ repo: doc }, null, 2));
      }
    },
  });
  const { call } = host;
  const post = async (path, body) =>
    expect((await host.fetch(path, { method: 'POST', body: body === undefined ? '' : JSON.stringify(body) })).status, path).toBe(204);
  const add = async (path, headers = {}) => expect(await call('environment_add_repository', { url: repos.url(path), headers })).toBe('Success');
  const settings = () => JSON.parse(readFileSync(join(host.dataFolder, 'settings.json'), 'utf8'));
  const guiConfig = () => JSON.parse(readFileSync(join(host.dataFolder, 'velmoth', 'gui-config.json'), 'utf8'));
  return { host, repos, call, post, add, settings, guiConfig };
}

async function open(context, host, url = '/packages/repositories') {
  const page = await newTestPage(context);
  await page.goto(host.url + url);
  await page.waitForSelector('[data-page=packagesRepositories] [data-repository-table], [data-page=packagesRepositories] [data-repository-grid]');
  return page;
}
/** A test with a repository server and a test host of its own (see repoHost). */
const withHost = (name, run, options) =>
  test(name, async ({ context, hosts }) => {
    const repos = await startRepositoryServer();
    try {
      const h = await repoHost(hosts, repos, options);
      await run({ ...h, open: (url) => open(context, h.host, url) }, context);
    } finally {
      repos.close();
    }
  });
const rows = (page) => page.locator('[data-repository-table] tbody tr label');
const rowNames = (page) => rows(page).allInnerTexts();
const shot = (page, name, options) => screenshot(page, `repositories-${name}`, options);

withHost('repositories: add with a header, the value masked, saved with its header', async ({ repos, settings, open }) => {
  const page = await open();
  await expect(rows(page)).toHaveText(['Official', 'Curated']);
  await page.getByRole('button', { name: 'Add Repository' }).click();
  const dialog = page.getByRole('dialog');
  const submit = dialog.getByRole('button', { name: 'Add Repository' });
  await expect(submit, 'nothing typed yet').toBeDisabled();
  await dialog.getByLabel('URL').fill(`  ${repos.url('/alpha.json')}\n`);
  await dialog.getByText('Headers').click();
  // A value without a name blocks the button.
  await dialog.getByLabel('Header Value 1').fill('s3cret-token');
  await dialog.getByText('Header name is invalid.').waitFor();
  await expect(submit).toBeDisabled();
  await dialog.getByLabel('Header Name 1').fill('X-Access-Token');
  await dialog.getByRole('button', { name: 'Add a header after row 1' }).click();
  await dialog.getByLabel('Header Name 2').fill(' X-Access-Token ');
  await dialog.getByText('Header name is duplicated.').waitFor();
  await dialog.getByRole('button', { name: 'Remove header row 2' }).click();
  await expect(dialog.getByRole('alert')).toHaveCount(0);
  await expect(dialog.getByLabel('Header Value 1')).toHaveAttribute('type', 'password');
  // Enter in the form submits it.
  await dialog.getByLabel('URL').press('Enter');
  const confirmation = dialog.locator('[data-add-confirmation]');
  await confirmation.waitFor();
  await confirmation.getByText('Alpha Two').waitFor();
  await expect(confirmation).toHaveText(/Name: Alpha Tools/, { useInnerText: true });
  await expect(confirmation).toHaveText(/X-Access-Token: •+/, { useInnerText: true });
  await expect(confirmation, 'the header value is masked').not.toContainText('s3cret-token', { useInnerText: true });
  const seen = repos.requests.find((r) => r.path === '/alpha.json');
  expect(seen?.headers['x-access-token'], 'the download sent the header').toBe('s3cret-token');
  await shot(page, 'add-confirmation', { style: HIDE_TOASTS });
  await dialog.getByRole('button', { name: 'Add Repository' }).click();
  await page.getByText('The repository was added successfully.').waitFor();
  await page.locator('[data-repository-table] label', { hasText: 'Alpha Tools' }).waitFor();
  const saved = settings().userRepos;
  expect(saved).toHaveLength(1);
  expect(saved[0].url, 'the trimmed address is saved').toBe(repos.url('/alpha.json'));
  expect(saved[0].headers).toEqual({ 'X-Access-Token': 's3cret-token' });
  // Nothing on screen or in the log shows the value.
  await expect
    .poll(async () => (await page.evaluate(() => window.__orvandel.commands.utilGetLogEntries())).some((e) => e.message.includes('s3cret-token')), {
      message: 'no log line holds the header value',
    })
    .toBe(false);
  await expect(page.locator('body')).not.toContainText('s3cret-token', { useInnerText: true });
});

withHost('repositories: a duplicate shows the notice with the name as text; a failed download the native message', async ({ repos, add, call, open }) => {
  await add('/beta.json');
  const page = await open();
  await page.locator('[data-repository-table] label', { hasText: 'Beta <b>Bold</b> Kit' }).waitFor();
  const addOne = async (url) => {
    await page.getByRole('button', { name: 'Add Repository' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByLabel('URL').fill(url);
    await dialog.getByRole('button', { name: 'Add Repository' }).click();
    return dialog;
  };
  const dialog = await addOne(repos.url('/beta.json'));
  await dialog.getByText('This repository was already added.').waitFor();
  const reason = dialog.locator('[data-duplicate-reason]');
  await expect(reason).toHaveText('The repository URL is same as repository named Beta <b>Bold</b> Kit.', { useInnerText: true });
  await expect(reason.locator('b'), 'only the message bolds the name; the name holds no markup').toHaveCount(1);
  await shot(page, 'duplicate', { style: HIDE_TOASTS });
  await page.keyboard.press('Enter');
  await dialog.waitFor({ state: 'detached' });
  const before = repos.requests.length;
  await addOne(repos.url('/missing.json'));
  await page.getByText(/^Failed to download the repository: .*404/).waitFor();
  expect(repos.requests.length).toBe(before + 1);
  await page.getByRole('dialog').waitFor({ state: 'detached' });
  // Closing the dialog while it downloads adds nothing, also once the download ends.
  await page.getByRole('button', { name: 'Add Repository' }).click();
  await page.getByRole('dialog').getByLabel('URL').fill(repos.url('/slow.json'));
  await page.getByRole('dialog').getByRole('button', { name: 'Add Repository' }).click();
  await page.getByRole('dialog').getByText('Downloading the repository...').waitFor();
  await expect.poll(() => repos.requests.some((r) => r.path === '/slow.json'), { message: 'the download started' }).toBe(true);
  await page.getByRole('dialog').getByRole('button', { name: 'Cancel' }).click();
  await page.getByRole('dialog').waitFor({ state: 'detached' });
  repos.release();
  const listed = await call('environment_repositories_info');
  expect(listed.user_repositories.map((r) => r.id)).toEqual(['com.example.beta']);
  // Escape leaves the form without asking anything.
  const fetched = repos.requests.length;
  await page.getByRole('button', { name: 'Add Repository' }).click();
  await page.getByRole('dialog').getByLabel('URL').fill(repos.url('/gamma.json'));
  await page.keyboard.press('Escape');
  await page.getByRole('dialog').waitFor({ state: 'detached' });
  expect(repos.requests.length, 'nothing fetched after Escape').toBe(fetched);
  // By now the released download has answered the closed flow: it showed nothing.
  await expect(page.locator('[data-add-confirmation]'), 'no confirmation after the closed download').toHaveCount(0);
});

withHost('repositories: hide and show, then remove after the confirmation', async ({ add, call, settings, guiConfig, open }) => {
  await add('/alpha.json');
  await add('/beta.json');
  const page = await open();
  const alpha = page.getByRole('checkbox', { name: 'Alpha Tools' });
  await alpha.waitFor();
  await expect(alpha).toBeChecked();
  // Space toggles the focused check box.
  await alpha.focus();
  await page.keyboard.press('Space');
  const hiddenIds = () => guiConfig().guiHiddenRepositories ?? [];
  await expect.poll(hiddenIds, { message: 'the hidden id saved' }).toContain('com.example.alpha');
  await expect(alpha).not.toBeChecked();
  await page.reload();
  await page.getByRole('checkbox', { name: 'Alpha Tools' }).waitFor();
  await expect(page.getByRole('checkbox', { name: 'Alpha Tools' }), 'hidden after a reload').not.toBeChecked();
  await page.getByRole('checkbox', { name: 'Official' }).uncheck();
  await expect.poll(hiddenIds, { message: 'the official row hidden' }).toContain('com.viroze.repos.official');
  await page.getByRole('checkbox', { name: 'Alpha Tools' }).check();
  await expect.poll(hiddenIds, { message: 'the id shown again' }).toEqual(['com.viroze.repos.official']);
  // The grid shows the same state; the built-in cards cannot change it.
  await page.getByRole('button', { name: 'Grid View' }).click();
  const officialCard = page.locator('[data-repository-grid] [data-repository="com.viroze.repos.official"] input[type=checkbox]');
  await expect(officialCard).not.toBeChecked();
  await expect(officialCard).toBeDisabled();
  await expect(page.locator('[data-repository-grid] [data-repository="com.example.alpha"] input[type=checkbox]')).toBeChecked();
  await page.getByRole('button', { name: 'List View' }).click();
  // Every button of a row is reachable with Tab, in order.
  await page.getByRole('checkbox', { name: 'Alpha Tools' }).focus();
  for (const label of ['View packages in Alpha Tools', 'Remove Alpha Tools', 'Move Alpha Tools']) {
    await page.keyboard.press('Tab');
    await expect(page.locator(':focus')).toHaveAttribute('aria-label', label);
  }
  // The built-in rows cannot be removed.
  await expect(page.getByRole('button', { name: 'Remove Official' })).toBeDisabled();
  await page.getByRole('button', { name: 'Remove Beta <b>Bold</b> Kit' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByText('Do you want to remove the repository').waitFor();
  await expect(dialog.locator('p b')).toHaveText('Beta <b>Bold</b> Kit');
  await shot(page, 'remove-confirmation', { style: HIDE_TOASTS });
  await dialog.getByRole('button', { name: 'Remove Repository' }).click();
  await expect.poll(() => rowNames(page), { message: 'the row gone' }).not.toContain('Beta <b>Bold</b> Kit');
  await expect.poll(() => settings().userRepos.length, { message: 'settings.json without the repository' }).toBe(1);
  expect(settings().userRepos[0].id).toBe('com.example.alpha');
  await expect(rows(page)).toHaveText(['Official', 'Curated', 'Alpha Tools']);
  // Removed behind the page's back while its confirmation is open (a list read again earlier
  // would take the row away): the native refusal shows and the list is read again.
  await page.getByRole('button', { name: 'Remove Alpha Tools' }).click();
  await page.getByRole('dialog').getByText('Do you want to remove the repository').waitFor();
  await call('environment_remove_repository', { index: 0, expectedId: 'com.example.alpha' });
  await page.getByRole('dialog').getByRole('button', { name: 'Remove Repository' }).click();
  await page.getByText(/^Repository index 0 out of range \(expected id com\.example\.alpha\)/).waitFor();
  await expect(rows(page), 'the list read again').toHaveText(['Official', 'Curated']);
});

withHost('repositories: a drag under a search reorders the shown rows and saves the order', async ({ add, settings, open }) => {
  for (const p of ['/gamma.json', '/beta.json', '/delta.json', '/epsilon.json']) await add(p);
  const page = await open();
  await page.getByRole('checkbox', { name: 'Epsilon Repo' }).waitFor();
  // Beta's name and address do not hold "repo", nor do the built-in rows'.
  await page.getByLabel('Search repositories').fill(' REPO');
  await expect(rows(page), 'three matching rows').toHaveCount(3);
  await expect(rows(page)).toHaveText(['Gamma Repo', 'Delta Repo', 'Epsilon Repo']);
  const from = await page.getByRole('button', { name: 'Move Gamma Repo', exact: true }).boundingBox();
  const to = await page.getByRole('button', { name: 'Move Epsilon Repo', exact: true }).boundingBox();
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + from.width / 2, from.y + 20, { steps: 4 });
  await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2 + 6, { steps: 12 });
  await shot(page, 'dragging');
  await page.mouse.up();
  await expect(rows(page), 'the new order shown').toHaveText(['Delta Repo', 'Epsilon Repo', 'Gamma Repo']);
  // Beta, filtered out, keeps its place (second).
  await expect
    .poll(() => settings().userRepos.map((r) => r.id), { message: 'the saved order' })
    .toEqual(['com.example.delta', 'com.example.beta', 'com.example.epsilon', 'com.example.gamma']);
  await page.getByLabel('Search repositories').fill('');
  await expect(rows(page), 'the full order').toHaveText(['Official', 'Curated', 'Delta Repo', 'Beta <b>Bold</b> Kit', 'Epsilon Repo', 'Gamma Repo']);
  // The rows keep their list ids across the refresh.
  const ids = () => page.locator('[data-repository-table] tbody tr[data-list-id]').evaluateAll((trs) => trs.map((r) => r.dataset.listId));
  const listIds = await ids();
  await page.getByRole('checkbox', { name: 'Delta Repo' }).uncheck();
  await expect(page.getByRole('checkbox', { name: 'Delta Repo' }), 'hidden').not.toBeChecked();
  await expect.poll(ids, { message: 'the same list ids' }).toEqual(listIds);
});

withHost('repositories: bulk add with a failing entry that cannot be checked', async ({ repos, add, settings, open }) => {
  await add('/alpha.json');
  const page = await open();
  const bulk = async () => {
    await page.getByRole('button', { name: 'More repository actions' }).click();
    await page.getByRole('menuitem', { name: 'Add multiple repositories…' }).click();
    return page.getByRole('dialog');
  };
  // Cancel while downloading stops the download and adds nothing.
  const first = await bulk();
  await first.getByLabel('Repository URLs').fill(repos.url('/slow.json'));
  await first.getByRole('button', { name: 'Fetch 1 repository' }).click();
  await first.getByText('Downloaded 0/1').waitFor();
  await expect.poll(() => repos.requests.some((r) => r.path === '/slow.json'), { message: 'the download started' }).toBe(true);
  await first.getByRole('button', { name: 'Cancel' }).click();
  await first.waitFor({ state: 'detached' });
  repos.release();
  const dialog = await bulk();
  await dialog
    .getByLabel('Repository URLs')
    .fill([repos.url('/gamma.json'), repos.url('/missing.json'), repos.url('/gamma.json'), 'ftp://files.example/list', repos.url('/alpha.json')].join('\n'));
  await dialog.getByText("1 line don't look like a URL and will be skipped: ftp://files.example/list").waitFor();
  await dialog.getByRole('button', { name: 'Fetch 3 repositories' }).click();
  const selection = dialog.locator('[data-selection]');
  await selection.waitFor();
  const gamma = dialog.getByRole('checkbox', { name: repos.url('/gamma.json') });
  const missing = dialog.getByRole('checkbox', { name: repos.url('/missing.json') });
  const alpha = dialog.getByRole('checkbox', { name: repos.url('/alpha.json') });
  await expect(gamma).toBeChecked();
  await expect(missing).toBeDisabled();
  await expect(missing).not.toBeChecked();
  await expect(alpha, 'an added repository cannot be chosen').toBeDisabled();
  await dialog.locator('[data-selection-entry="1"] button').click();
  await dialog.getByText('Failed to download the repository.').waitFor();
  await dialog.locator('[data-selection-entry="0"] button').click();
  await dialog.getByText('Gamma Package').waitFor();
  await shot(page, 'bulk-selection', { style: HIDE_TOASTS });
  expect(repos.requests.filter((r) => r.path === '/gamma.json').length, 'a repeated line is fetched once').toBe(1);
  await dialog.getByRole('button', { name: 'Add Repositories (1)' }).click();
  await page.getByRole('checkbox', { name: 'Gamma Repo' }).waitFor();
  expect(settings().userRepos.map((r) => r.id)).toEqual(['com.example.alpha', 'com.example.gamma']);
});

withHost('repositories: import a picked list with an unparsable line, and export to a chosen file', async ({ host, repos, add, post, settings, open }) => {
  await add('/alpha.json');
  const list = join(host.dataFolder, 'import-list.txt');
  writeFileSync(list, `${repos.url('/delta.json')}\nthis is not a repository line\n`);
  await post('/__test/dialog', [list]);
  const page = await open();
  await page.getByRole('button', { name: 'More repository actions' }).click();
  await page.getByRole('menuitem', { name: 'Import Repository List' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.locator('[data-import-list]').getByText(repos.url('/delta.json')).waitFor();
  await expect(dialog.locator('[data-unparsable-lines]')).toHaveText('this is not a repository line', { useInnerText: true });
  await shot(page, 'import-confirmation', { style: HIDE_TOASTS });
  await dialog.getByRole('button', { name: 'Add Repositories' }).click();
  await dialog.getByRole('button', { name: 'Add Repositories (1)' }).click();
  await page.getByRole('checkbox', { name: 'Delta Repo' }).waitFor();
  expect(settings().userRepos.map((r) => r.id)).toEqual(['com.example.alpha', 'com.example.delta']);
  // The export writes the list where the save dialog says.
  const out = join(host.dataFolder, 'exported.txt');
  await post('/__test/dialog', [out]);
  await page.getByRole('button', { name: 'More repository actions' }).click();
  await page.getByRole('menuitem', { name: 'Export Repository List' }).click();
  const exported = () => {
    try {
      return readFileSync(out, 'utf8').split(/\r?\n/).filter(Boolean);
    } catch {
      return null;
    }
  };
  await expect.poll(exported, { message: 'the exported file' }).toEqual([repos.url('/alpha.json'), repos.url('/delta.json')]);
});

withHost('repositories: a deep link opens the filled form and fetches only on the button', async ({ repos, post, settings, open }) => {
  const page = await open();
  await post('/__test/answer/deep_link_take_add_repository', { url: repos.url('/gamma.json'), headers: { Authorization: 'Bearer link-secret' } });
  await post('/__test/event/deep-link-add-repository', {});
  const dialog = page.getByRole('dialog');
  await expect(dialog.getByLabel('URL'), 'the filled form').toHaveValue(repos.url('/gamma.json'));
  // Later mounts take nothing more.
  await post('/__test/answer/deep_link_take_add_repository');
  await expect(dialog.getByLabel('Header Name 1')).toHaveValue('Authorization');
  await expect(dialog.getByLabel('Header Value 1')).toHaveAttribute('type', 'password');
  await shot(page, 'deep-link-form', { style: HIDE_TOASTS });
  expect(repos.requests, 'nothing fetched before the button').toHaveLength(0);
  await dialog.getByRole('button', { name: 'Add Repository' }).click();
  await dialog.locator('[data-add-confirmation]').waitFor();
  expect(repos.requests).toHaveLength(1);
  expect(repos.requests[0].headers.authorization).toBe('Bearer link-secret');
  await dialog.getByRole('button', { name: 'Add Repository' }).click();
  await page.getByRole('checkbox', { name: 'Gamma Repo' }).waitFor();
  expect(settings().userRepos.map((r) => r.id)).toEqual(['com.example.gamma']);
});

withHost('repositories: the packages dialog, Copy Package ID, and the empty search in list and grid', async ({ host, add, call, open }, context) => {
  await add('/alpha.json');
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: host.url });
  const page = await open();
  await page.getByRole('button', { name: 'View packages in Alpha Tools' }).click();
  const dialog = page.getByRole('dialog');
  const list = dialog.locator('[data-repository-packages]');
  await list.getByText('Alpha One').waitFor();
  await expect(list).toHaveText(/Alpha One\s+1\.2\.0[\s\S]*Alpha Two\s+0\.3\.1/, { useInnerText: true });
  await list.locator('[data-package="com.example.alpha.two"]').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Copy Package ID' }).click();
  // Switching a package off is stored: the box clears, the id is listed, and both hold after a reload.
  const one = list.locator('[data-package="com.example.alpha.one"] input');
  await one.click();
  await expect(one).not.toBeChecked();
  await expect.poll(() => call('environment_catalog_disabled_package_ids'), { message: 'the package switched off' }).toEqual(['com.example.alpha.one']);
  await toastShown(page, 'Package ID copied.');
  await expect.poll(() => page.evaluate(() => navigator.clipboard.readText()), { message: 'the package id copied' }).toBe('com.example.alpha.two');
  await shot(page, 'packages-dialog');
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  await page.reload();
  await page.getByRole('button', { name: 'View packages in Alpha Tools' }).click();
  await expect(list.locator('[data-package="com.example.alpha.one"] input')).not.toBeChecked();
  await expect(list.locator('[data-package="com.example.alpha.two"] input')).toBeChecked();
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  await page.getByLabel('Search repositories').fill('  no such repository ');
  await page.getByText('No repositories match your search').waitFor();
  await page.getByText('Try a different name or part of the web address.').waitFor();
  await shot(page, 'empty-list');
  await page.getByRole('button', { name: 'Grid View' }).click();
  await page.getByText('No repositories match your search.').waitFor();
  await page.getByLabel('Search repositories').fill('alpha');
  await page.locator('[data-repository-grid] [data-repository="com.example.alpha"]').waitFor();
  await page.getByLabel('Search repositories').fill('');
  await expect(page.locator('[data-repository-grid] [data-repository="com.viroze.repos.official"] input[type=checkbox]')).toBeDisabled();
  await expect.poll(() => page.evaluate(() => localStorage.getItem('orvandel-view-mode-repositories')), { message: 'the view mode kept' }).toBe('Grid');
});

withHost(
  'repositories: the listing page of the official repository and of an unknown address',
  async ({ host }, context) => {
    const official = 'https://packages.viroze.com/official?download';
    const page = await context.newPage();
    await page.goto(`${host.url}/catalog/repository?url=${encodeURIComponent(official)}`);
    const panel = page.locator('[data-repository-panel]');
    await panel.waitFor();
    await expect(panel.locator('h2')).toHaveText('VIRoze Official', { useInnerText: true });
    await panel.getByText('2 packages').waitFor();
    await panel.getByRole('button', { name: "Open VIRoze Official's raw index" }).waitFor();
    await panel.getByRole('button', { name: 'Uninstall' }).waitFor();
    const packages = page.locator('[data-repository-packages] [data-package]');
    await expect.poll(() => packages.evaluateAll((r) => r.map((e) => e.dataset.package))).toEqual(['com.viroze.base', 'com.viroze.avatars']);
    await expect(packages.first()).toHaveText(/VIRoze Base\s+com\.viroze\.base\s+v3\.7\.1/, { useInnerText: true });
    await shot(page, 'listing-official');
    // The Uninstall asks first; Cancel leaves the repository on.
    await panel.getByRole('button', { name: 'Uninstall' }).click();
    await page.getByRole('dialog').getByText('Uninstall VIRoze Official?').waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await page.goto(`${host.url}/catalog/repository?url=${encodeURIComponent('https://nowhere.example/index.json')}`);
    await page.getByText('No repository at “https://nowhere.example/index.json” in the VPM Catalog directory.').waitFor();
    await page.getByRole('button', { name: 'Back' }).click();
    await page.locator('[data-repository-panel]').waitFor();
  },
  { official: true },
);
