// Browser tests of the Repositories page and its add, bulk, import and export
// flows. Each test starts a test host of its own on a fresh data folder (the
// official and curated repositories switched off) and a fake repository
// server on 127.0.0.1 that records every request it gets.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { hostClient, newTestPage, startHost, within } from './harness.mjs';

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

export default function repositoryTests({ browser, hostPath, webRoot, shotDir, until, WAIT, SCRIPT_MS, HIDE_TOASTS }) {
  async function repoHost({ official = false } = {}) {
    const repos = await startRepositoryServer();
    const host = await startHost(hostPath, webRoot, {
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
    const { call } = hostClient(host, SCRIPT_MS);
    const post = (path, body) =>
      fetch(`${host.url}${path}`, { method: 'POST', body: body === undefined ? '' : JSON.stringify(body), signal: AbortSignal.timeout(SCRIPT_MS) }).then((r) =>
        assert.equal(r.status, 204, path),
      );
    const add = async (path, headers = {}) => assert.equal(await call('environment_add_repository', { url: repos.url(path), headers }), 'Success');
    const settings = () => JSON.parse(readFileSync(join(host.dataFolder, 'settings.json'), 'utf8'));
    const guiConfig = () => JSON.parse(readFileSync(join(host.dataFolder, 'velmoth', 'gui-config.json'), 'utf8'));
    return { host, repos, call, post, add, settings, guiConfig };
  }

  async function open(host, url = '/packages/repositories') {
    const page = await newTestPage(browser, WAIT.timeout);
    await page.goto(host.url + url);
    await page.waitForSelector('[data-page=packagesRepositories] [data-repository-table], [data-page=packagesRepositories] [data-repository-grid]');
    return page;
  }
  const withHost = (name, run, options) => [
    name,
    async () => {
      const h = await repoHost(options);
      try {
        return await run(h);
      } finally {
        h.repos.close();
        setTimeout(() => h.host.stop(), 3000);
      }
    },
  ];
  const rowNames = (page) => page.locator('[data-repository-table] tbody tr label').allInnerTexts();
  const shot = (page, name) => page.screenshot({ path: join(shotDir, `repositories-${name}.png`) });

  return [
    withHost('repositories: add with a header, the value masked, saved with its header', async ({ host, repos, settings }) => {
      const page = await open(host);
      assert.deepEqual(await rowNames(page), ['Official', 'Curated']);
      await page.getByRole('button', { name: 'Add Repository' }).click();
      const dialog = page.getByRole('dialog');
      const submit = dialog.getByRole('button', { name: 'Add Repository' });
      assert.ok(await submit.isDisabled(), 'nothing typed yet');
      await dialog.getByLabel('URL').fill(`  ${repos.url('/alpha.json')}\n`);
      await dialog.getByText('Headers').click();
      // A value without a name blocks the button.
      await dialog.getByLabel('Header Value 1').fill('s3cret-token');
      await dialog.getByText('Header name is invalid.').waitFor();
      assert.ok(await submit.isDisabled());
      await dialog.getByLabel('Header Name 1').fill('X-Access-Token');
      await dialog.getByRole('button', { name: 'Add a header after row 1' }).click();
      await dialog.getByLabel('Header Name 2').fill(' X-Access-Token ');
      await dialog.getByText('Header name is duplicated.').waitFor();
      await dialog.getByRole('button', { name: 'Remove header row 2' }).click();
      assert.equal(await dialog.getByRole('alert').count(), 0);
      assert.equal(await dialog.getByLabel('Header Value 1').getAttribute('type'), 'password');
      // Enter in the form submits it.
      await dialog.getByLabel('URL').press('Enter');
      const confirmation = dialog.locator('[data-add-confirmation]');
      await confirmation.waitFor();
      await confirmation.getByText('Alpha Two').waitFor();
      const text = await confirmation.innerText();
      assert.match(text, /Name: Alpha Tools/);
      assert.match(text, /X-Access-Token: •+/);
      assert.ok(!text.includes('s3cret-token'), 'the header value is masked');
      const seen = repos.requests.find((r) => r.path === '/alpha.json');
      assert.equal(seen?.headers['x-access-token'], 's3cret-token', 'the download sent the header');
      const noToasts = await page.addStyleTag({ content: HIDE_TOASTS });
      await shot(page, 'add-confirmation');
      await noToasts.evaluate((e) => e.remove());
      await dialog.getByRole('button', { name: 'Add Repository' }).click();
      await page.getByText('The repository was added successfully.').waitFor();
      await page.locator('[data-repository-table] label', { hasText: 'Alpha Tools' }).waitFor();
      const saved = settings().userRepos;
      assert.equal(saved.length, 1);
      assert.equal(saved[0].url, repos.url('/alpha.json'), 'the trimmed address is saved');
      assert.deepEqual(saved[0].headers, { 'X-Access-Token': 's3cret-token' });
      // Nothing on screen or in the log shows the value.
      const entries = await page.evaluate(() => window.__orvandel.commands.utilGetLogEntries());
      assert.ok(!entries.some((e) => e.message.includes('s3cret-token')), 'no log line holds the header value');
      assert.ok(!(await page.locator('body').innerText()).includes('s3cret-token'));
      return page;
    }),

    withHost('repositories: a duplicate shows the notice with the name as text; a failed download the native message', async ({ host, repos, add, call }) => {
      await add('/beta.json');
      const page = await open(host);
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
      assert.equal(await reason.innerText(), 'The repository URL is same as repository named Beta <b>Bold</b> Kit.');
      assert.equal(await reason.locator('b').count(), 1, 'only the message bolds the name; the name holds no markup');
      const noToasts = await page.addStyleTag({ content: HIDE_TOASTS });
      await shot(page, 'duplicate');
      await noToasts.evaluate((e) => e.remove());
      await page.keyboard.press('Enter');
      await dialog.waitFor({ state: 'detached' });
      const before = repos.requests.length;
      await addOne(repos.url('/missing.json'));
      await page.getByText(/^Failed to download the repository: .*404/).waitFor();
      assert.equal(repos.requests.length, before + 1);
      await page.getByRole('dialog').waitFor({ state: 'detached' });
      // Closing the dialog while it downloads adds nothing, also once the download ends.
      await page.getByRole('button', { name: 'Add Repository' }).click();
      await page.getByRole('dialog').getByLabel('URL').fill(repos.url('/slow.json'));
      await page.getByRole('dialog').getByRole('button', { name: 'Add Repository' }).click();
      await page.getByRole('dialog').getByText('Downloading the repository...').waitFor();
      await until(() => repos.requests.some((r) => r.path === '/slow.json'), 'the download started');
      await page.getByRole('dialog').getByRole('button', { name: 'Cancel' }).click();
      await page.getByRole('dialog').waitFor({ state: 'detached' });
      repos.release();
      const listed = await call('environment_repositories_info');
      assert.deepEqual(
        listed.user_repositories.map((r) => r.id),
        ['com.example.beta'],
      );
      // Escape leaves the form without asking anything.
      const fetched = repos.requests.length;
      await page.getByRole('button', { name: 'Add Repository' }).click();
      await page.getByRole('dialog').getByLabel('URL').fill(repos.url('/gamma.json'));
      await page.keyboard.press('Escape');
      await page.getByRole('dialog').waitFor({ state: 'detached' });
      assert.equal(repos.requests.length, fetched, 'nothing fetched after Escape');
      // By now the released download has answered the closed flow: it showed nothing.
      assert.equal(await page.locator('[data-add-confirmation]').count(), 0, 'no confirmation after the closed download');
      return page;
    }),

    withHost('repositories: hide and show, then remove after the confirmation', async ({ host, add, call, settings, guiConfig }) => {
      await add('/alpha.json');
      await add('/beta.json');
      const page = await open(host);
      const alpha = page.getByRole('checkbox', { name: 'Alpha Tools' });
      await alpha.waitFor();
      assert.ok(await alpha.isChecked());
      // Space toggles the focused check box.
      await alpha.focus();
      await page.keyboard.press('Space');
      const hiddenIds = () => guiConfig().guiHiddenRepositories ?? [];
      await until(() => hiddenIds().includes('com.example.alpha'), 'the hidden id saved');
      assert.equal(await alpha.isChecked(), false);
      await page.reload();
      await page.getByRole('checkbox', { name: 'Alpha Tools' }).waitFor();
      assert.equal(await page.getByRole('checkbox', { name: 'Alpha Tools' }).isChecked(), false, 'hidden after a reload');
      await page.getByRole('checkbox', { name: 'Official' }).uncheck();
      await until(() => hiddenIds().includes('com.viroze.repos.official'), 'the official row hidden');
      await page.getByRole('checkbox', { name: 'Alpha Tools' }).check();
      await until(() => hiddenIds().join() === 'com.viroze.repos.official', 'the id shown again');
      // The grid shows the same state; the built-in cards cannot change it.
      await page.getByRole('button', { name: 'Grid View' }).click();
      const officialCard = page.locator('[data-repository-grid] [data-repository="com.viroze.repos.official"] input[type=checkbox]');
      assert.equal(await officialCard.isChecked(), false);
      assert.ok(await officialCard.isDisabled());
      assert.ok(await page.locator('[data-repository-grid] [data-repository="com.example.alpha"] input[type=checkbox]').isChecked());
      await page.getByRole('button', { name: 'List View' }).click();
      // Every button of a row is reachable with Tab, in order.
      await page.getByRole('checkbox', { name: 'Alpha Tools' }).focus();
      const reached = [];
      for (let i = 0; i < 3; ++i) {
        await page.keyboard.press('Tab');
        reached.push(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')));
      }
      assert.deepEqual(reached, ['View packages in Alpha Tools', 'Remove Alpha Tools', 'Move Alpha Tools']);
      // The built-in rows cannot be removed.
      assert.ok(await page.getByRole('button', { name: 'Remove Official' }).isDisabled());
      await page.getByRole('button', { name: 'Remove Beta <b>Bold</b> Kit' }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByText('Do you want to remove the repository').waitFor();
      assert.equal(await dialog.locator('p b').innerText(), 'Beta <b>Bold</b> Kit');
      const noToasts = await page.addStyleTag({ content: HIDE_TOASTS });
      await shot(page, 'remove-confirmation');
      await noToasts.evaluate((e) => e.remove());
      await dialog.getByRole('button', { name: 'Remove Repository' }).click();
      await until(async () => !(await rowNames(page)).includes('Beta <b>Bold</b> Kit'), 'the row gone');
      await until(() => settings().userRepos.length === 1, 'settings.json without the repository');
      assert.equal(settings().userRepos[0].id, 'com.example.alpha');
      assert.deepEqual(await rowNames(page), ['Official', 'Curated', 'Alpha Tools']);
      // Removed behind the page's back while its confirmation is open (a list read again earlier
      // would take the row away): the native refusal shows and the list is read again.
      await page.getByRole('button', { name: 'Remove Alpha Tools' }).click();
      await page.getByRole('dialog').getByText('Do you want to remove the repository').waitFor();
      await call('environment_remove_repository', { index: 0, expectedId: 'com.example.alpha' });
      await page.getByRole('dialog').getByRole('button', { name: 'Remove Repository' }).click();
      await page.getByText(/^Repository index 0 out of range \(expected id com\.example\.alpha\)/).waitFor();
      await until(async () => (await rowNames(page)).join() === 'Official,Curated', 'the list read again');
      return page;
    }),

    withHost('repositories: a drag under a search reorders the shown rows and saves the order', async ({ host, add, settings }) => {
      for (const p of ['/gamma.json', '/beta.json', '/delta.json', '/epsilon.json']) await add(p);
      const page = await open(host);
      await page.getByRole('checkbox', { name: 'Epsilon Repo' }).waitFor();
      // Beta's name and address do not hold "repo", nor do the built-in rows'.
      await page.getByLabel('Search repositories').fill(' REPO');
      await until(async () => (await rowNames(page)).length === 3, 'three matching rows');
      assert.deepEqual(await rowNames(page), ['Gamma Repo', 'Delta Repo', 'Epsilon Repo']);
      const from = await page.getByRole('button', { name: 'Move Gamma Repo', exact: true }).boundingBox();
      const to = await page.getByRole('button', { name: 'Move Epsilon Repo', exact: true }).boundingBox();
      await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
      await page.mouse.down();
      await page.mouse.move(from.x + from.width / 2, from.y + 20, { steps: 4 });
      await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2 + 6, { steps: 12 });
      await page.screenshot({ path: join(shotDir, 'repositories-dragging.png') });
      await page.mouse.up();
      await until(async () => (await rowNames(page)).join() === 'Delta Repo,Epsilon Repo,Gamma Repo', 'the new order shown');
      // Beta, filtered out, keeps its place (second).
      await until(
        () =>
          settings()
            .userRepos.map((r) => r.id)
            .join() === 'com.example.delta,com.example.beta,com.example.epsilon,com.example.gamma',
        'the saved order',
      );
      await page.getByLabel('Search repositories').fill('');
      await until(async () => (await rowNames(page)).join() === 'Official,Curated,Delta Repo,Beta <b>Bold</b> Kit,Epsilon Repo,Gamma Repo', 'the full order');
      // The rows keep their list ids across the refresh.
      const listIds = await page.locator('[data-repository-table] tbody tr[data-list-id]').evaluateAll((rows) => rows.map((r) => r.dataset.listId));
      await page.getByRole('checkbox', { name: 'Delta Repo' }).uncheck();
      await until(async () => !(await page.getByRole('checkbox', { name: 'Delta Repo' }).isChecked()), 'hidden');
      assert.deepEqual(await page.locator('[data-repository-table] tbody tr[data-list-id]').evaluateAll((rows) => rows.map((r) => r.dataset.listId)), listIds);
      return page;
    }),

    withHost('repositories: bulk add with a failing entry that cannot be checked', async ({ host, repos, add, settings }) => {
      await add('/alpha.json');
      const page = await open(host);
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
      await until(() => repos.requests.some((r) => r.path === '/slow.json'), 'the download started');
      await first.getByRole('button', { name: 'Cancel' }).click();
      await first.waitFor({ state: 'detached' });
      repos.release();
      const dialog = await bulk();
      await dialog
        .getByLabel('Repository URLs')
        .fill(
          [repos.url('/gamma.json'), repos.url('/missing.json'), repos.url('/gamma.json'), 'ftp://files.example/list', repos.url('/alpha.json')].join('\n'),
        );
      await dialog.getByText("1 line don't look like a URL and will be skipped: ftp://files.example/list").waitFor();
      await dialog.getByRole('button', { name: 'Fetch 3 repositories' }).click();
      const selection = dialog.locator('[data-selection]');
      await selection.waitFor();
      const gamma = dialog.getByRole('checkbox', { name: repos.url('/gamma.json') });
      const missing = dialog.getByRole('checkbox', { name: repos.url('/missing.json') });
      const alpha = dialog.getByRole('checkbox', { name: repos.url('/alpha.json') });
      assert.ok(await gamma.isChecked());
      assert.ok(await missing.isDisabled());
      assert.equal(await missing.isChecked(), false);
      assert.ok(await alpha.isDisabled(), 'an added repository cannot be chosen');
      await dialog.locator('[data-selection-entry="1"] button').click();
      await dialog.getByText('Failed to download the repository.').waitFor();
      await dialog.locator('[data-selection-entry="0"] button').click();
      await dialog.getByText('Gamma Package').waitFor();
      await page.addStyleTag({ content: HIDE_TOASTS });
      await shot(page, 'bulk-selection');
      assert.equal(repos.requests.filter((r) => r.path === '/gamma.json').length, 1, 'a repeated line is fetched once');
      await dialog.getByRole('button', { name: 'Add Repositories (1)' }).click();
      await page.getByRole('checkbox', { name: 'Gamma Repo' }).waitFor();
      assert.deepEqual(
        settings().userRepos.map((r) => r.id),
        ['com.example.alpha', 'com.example.gamma'],
      );
      return page;
    }),

    withHost('repositories: import a picked list with an unparsable line, and export to a chosen file', async ({ host, repos, add, post, settings }) => {
      await add('/alpha.json');
      const list = join(host.dataFolder, 'import-list.txt');
      writeFileSync(list, `${repos.url('/delta.json')}\nthis is not a repository line\n`);
      await post('/__test/dialog', [list]);
      const page = await open(host);
      await page.getByRole('button', { name: 'More repository actions' }).click();
      await page.getByRole('menuitem', { name: 'Import Repository List' }).click();
      const dialog = page.getByRole('dialog');
      await dialog.locator('[data-import-list]').getByText(repos.url('/delta.json')).waitFor();
      assert.equal(await dialog.locator('[data-unparsable-lines]').innerText(), 'this is not a repository line');
      await page.addStyleTag({ content: HIDE_TOASTS });
      await shot(page, 'import-confirmation');
      await dialog.getByRole('button', { name: 'Add Repositories' }).click();
      await dialog.getByRole('button', { name: 'Add Repositories (1)' }).click();
      await page.getByRole('checkbox', { name: 'Delta Repo' }).waitFor();
      assert.deepEqual(
        settings().userRepos.map((r) => r.id),
        ['com.example.alpha', 'com.example.delta'],
      );
      // The export writes the list where the save dialog says.
      const out = join(host.dataFolder, 'exported.txt');
      await post('/__test/dialog', [out]);
      await page.getByRole('button', { name: 'More repository actions' }).click();
      await page.getByRole('menuitem', { name: 'Export Repository List' }).click();
      await until(() => {
        try {
          return readFileSync(out, 'utf8');
        } catch {
          return null;
        }
      }, 'the exported file');
      const lines = readFileSync(out, 'utf8').split(/\r?\n/).filter(Boolean);
      assert.deepEqual(lines, [repos.url('/alpha.json'), repos.url('/delta.json')]);
      return page;
    }),

    withHost('repositories: a deep link opens the filled form and fetches only on the button', async ({ host, repos, post, settings }) => {
      const page = await open(host);
      await post('/__test/answer/deep_link_take_add_repository', { url: repos.url('/gamma.json'), headers: { Authorization: 'Bearer link-secret' } });
      await post('/__test/event/deep-link-add-repository', {});
      const dialog = page.getByRole('dialog');
      await until(
        async () => (await dialog.getByLabel('URL').count()) && (await dialog.getByLabel('URL').inputValue()) === repos.url('/gamma.json'),
        'the filled form',
      );
      // Later mounts take nothing more.
      await post('/__test/answer/deep_link_take_add_repository');
      assert.equal(await dialog.getByLabel('Header Name 1').inputValue(), 'Authorization');
      assert.equal(await dialog.getByLabel('Header Value 1').getAttribute('type'), 'password');
      await page.addStyleTag({ content: HIDE_TOASTS });
      await shot(page, 'deep-link-form');
      assert.equal(repos.requests.length, 0, 'nothing fetched before the button');
      await dialog.getByRole('button', { name: 'Add Repository' }).click();
      await dialog.locator('[data-add-confirmation]').waitFor();
      assert.equal(repos.requests.length, 1);
      assert.equal(repos.requests[0].headers.authorization, 'Bearer link-secret');
      await dialog.getByRole('button', { name: 'Add Repository' }).click();
      await page.getByRole('checkbox', { name: 'Gamma Repo' }).waitFor();
      assert.deepEqual(
        settings().userRepos.map((r) => r.id),
        ['com.example.gamma'],
      );
      return page;
    }),

    withHost('repositories: the packages dialog, Copy Package ID, and the empty search in list and grid', async ({ host, add }) => {
      await add('/alpha.json');
      await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: host.url });
      const page = await open(host);
      await page.getByRole('button', { name: 'View packages in Alpha Tools' }).click();
      const dialog = page.getByRole('dialog');
      const list = dialog.locator('[data-repository-packages]');
      await list.getByText('Alpha One').waitFor();
      assert.match(await list.innerText(), /Alpha One\s+1\.2\.0[\s\S]*Alpha Two\s+0\.3\.1/);
      await list.locator('[data-package="com.example.alpha.two"]').click({ button: 'right' });
      await page.getByRole('menuitem', { name: 'Copy Package ID' }).click();
      // Switching a package off is not built natively yet: the failure shows and the package stays on.
      const one = list.locator('[data-package="com.example.alpha.one"] input');
      await one.click();
      await page.getByText('not implemented: environment_catalog_set_package_disabled').first().waitFor();
      assert.ok(await one.isChecked());
      await page.getByText('Package ID copied.').waitFor();
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'com.example.alpha.two');
      await shot(page, 'packages-dialog');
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
      assert.ok(await page.locator('[data-repository-grid] [data-repository="com.viroze.repos.official"] input[type=checkbox]').isDisabled());
      assert.equal(await page.evaluate(() => localStorage.getItem('orvandel-view-mode-repositories')), 'Grid');
      return page;
    }),

    withHost(
      'repositories: the listing page of the official repository and of an unknown address',
      async ({ host }) => {
        const official = 'https://packages.viroze.com/official?download';
        const page = await within(browser.context.newPage(), WAIT.timeout, 'no new page');
        page.setDefaultTimeout(WAIT.timeout);
        await page.goto(`${host.url}/catalog/repository?url=${encodeURIComponent(official)}`);
        const panel = page.locator('[data-repository-panel]');
        await panel.waitFor();
        assert.equal(await panel.locator('h2').innerText(), 'VIRoze Official');
        await panel.getByText('2 packages').waitFor();
        await panel.getByRole('button', { name: "Open VIRoze Official's raw index" }).waitFor();
        await panel.getByRole('button', { name: 'Uninstall' }).waitFor();
        const rows = page.locator('[data-repository-packages] [data-package]');
        assert.deepEqual(await rows.evaluateAll((r) => r.map((e) => e.dataset.package)), ['com.viroze.base', 'com.viroze.avatars']);
        assert.match(await rows.first().innerText(), /VIRoze Base\s+com\.viroze\.base\s+v3\.7\.1/);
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
        return page;
      },
      { official: true },
    ),
  ];
}
