// Browser tests of the Unity Templates and Presets pages. Each test starts a
// test host of its own on a fresh data folder holding two template files, a
// legacy template project in the creator tool's Templates folder, an editor
// registered through the real picker (a small script that answers its
// version), two Unity projects, and a package server on 127.0.0.1 whose
// index the settings list. The file dialogs are scripted (POST
// /__test/dialog) and the host records how each was opened (GET
// /__test/dialogs).
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { hostClient, newTestPage, startHost } from './harness.mjs';
import { storedZip, writeUnityProject } from './projectFiles.mjs';

const TOOL = 'com.example.tool';
const OTHER = 'com.example.other';
const ALPHA = 'com.quenwick7.velmoth.user.aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa';
const BETA = 'com.quenwick7.velmoth.user.bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb';
const LEGACY = 'com.quenwick7.velmoth.zur.LegacyKit';
const BLANK = 'com.quenwick7.velmoth.blank';
const AVATARS = 'com.quenwick7.velmoth.viroze.avatars';
const DAY = 24 * 60 * 60 * 1000;

/** A template file's text. */
const templateFile = (fields) =>
  JSON.stringify(
    { $type: 'com.orvandel.companion.custom-template', formatVersion: '1.0', base: BLANK, vpmDependencies: {}, unityPackages: [], ...fields },
    null,
    2,
  );

const pad = (n) => String(n).padStart(2, '0');
/** The page's exact local date and time of a moment. */
const localDateTime = (ms) => {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
};

/** The package server: one index of two packages that need Unity 2022.3, with their archives. */
async function startPackageServer() {
  const files = new Map();
  const server = createServer((req, res) => {
    const body = files.get(req.url);
    if (!body) return void res.writeHead(404).end('not here');
    res.writeHead(200, { 'Content-Type': req.url.endsWith('.json') ? 'application/json' : 'application/zip' }).end(body);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}`;
  const index = { name: 'Template Test Repo', id: 'com.example.templates', author: 'Tests', packages: {} };
  for (const [pkg, version, displayName] of [
    [TOOL, '1.0.0', 'Example Tool'],
    [TOOL, '1.1.5', 'Example Tool'],
    [TOOL, '1.2.0-beta.1', 'Example Tool'],
    [OTHER, '2.0.0', 'Other Thing'],
  ]) {
    const manifest = { name: pkg, version, displayName, unity: '2022.3' };
    const zip = storedZip({ 'package.json': JSON.stringify(manifest, null, 2), 'Runtime/Marker.txt': `${pkg} ${version}\n` });
    const path = `/zips/${pkg}-${version}.zip`;
    files.set(path, zip);
    (index.packages[pkg] ??= { versions: {} }).versions[version] = { ...manifest, url: base + path, zipSHA256: createHash('sha256').update(zip).digest('hex') };
  }
  files.set('/index.json', JSON.stringify(index));
  return { base, index, close: () => server.close() };
}

export default function templateTests({ browser, hostPath, webRoot, shotDir, until, WAIT, SCRIPT_MS, HIDE_TOASTS }) {
  async function templateHost({ presets = null } = {}) {
    const packages = await startPackageServer();
    const now = Date.now();
    const outside = mkdtempSync(join(tmpdir(), 'ov-templates-'));
    let root;
    const host = await startHost(hostPath, webRoot, {
      // Removed templates go to a trash of the test's own.
      env: { XDG_DATA_HOME: join(outside, 'xdg') },
      prepare: async (data) => {
        root = join(data, 'Projects');
        mkdirSync(join(data, 'velmoth', 'templates'), { recursive: true });
        writeFileSync(join(data, 'velmoth', 'settings.json'), JSON.stringify({ ignoreOfficialRepository: true, ignoreCuratedRepository: true }, null, 2));
        const repo = {
          localPath: join(data, 'Repos', 'templates-test.json'),
          url: `${packages.base}/index.json`,
          name: 'Template Test Repo',
          id: 'com.example.templates',
        };
        mkdirSync(join(data, 'Repos'), { recursive: true });
        writeFileSync(repo.localPath, JSON.stringify({ repo: packages.index }, null, 2));
        writeFileSync(join(data, 'settings.json'), JSON.stringify({ defaultProjectPath: root, userRepos: [repo] }, null, 2));
        writeFileSync(
          join(data, 'velmoth', 'templates', 'alpha.orvandel-template'),
          templateFile({
            id: ALPHA,
            displayName: 'Alpha',
            updateDate: new Date(now - 3 * DAY).toISOString(),
            unityVersion: '>=2022.3',
            vpmDependencies: { [TOOL]: '^1.0.0' },
          }),
        );
        writeFileSync(join(outside, 'kit.unitypackage'), 'not really a package');
        writeFileSync(
          join(data, 'velmoth', 'templates', 'beta.orvandel-template'),
          templateFile({ id: BETA, displayName: 'Beta <b>Bold</b>', unityPackages: [join(outside, 'kit.unitypackage')] }),
        );
        writeUnityProject(join(data, 'Templates', 'LegacyKit'));
        writeFileSync(join(data, 'Templates', 'LegacyKit', 'package.json'), JSON.stringify({ name: 'com.example.legacykit', version: '1.0.0' }));
        writeUnityProject(join(root, 'Demo'));
        writeUnityProject(join(root, 'OldProject'), { unity: '2019.4.31f1' });
        if (presets) writeFileSync(join(data, 'velmoth', 'package-presets.json'), JSON.stringify(presets, null, 2));
      },
    });
    const { fetch: hostFetch, call } = hostClient(host, SCRIPT_MS);
    /** The answer of the next file dialog. */
    const pick = (...paths) => hostFetch('/__test/dialog', { method: 'POST', body: JSON.stringify(paths) }).then((r) => assert.equal(r.status, 204));
    const dialogs = async () => (await hostFetch('/__test/dialogs')).json();
    const ops = async () => (await hostFetch('/__test/ops')).json();
    // An editor in the registry, so that the built-in templates have a Unity version.
    const editor = join(outside, 'Unity-2022.3.22f1');
    writeFileSync(editor, '#!/bin/sh\necho "2022.3.22f1 (0123456789ab)"\n');
    chmodSync(editor, 0o755);
    await pick(editor);
    assert.equal(await call('environment_pick_unity'), 'Successful');
    assert.equal(await call('environment_add_detected_projects', { projectPaths: [join(root, 'Demo'), join(root, 'OldProject')] }), 'Successful');
    const folder = join(host.dataFolder, 'velmoth', 'templates');
    /** The template files of the data folder, file name -> parsed content. */
    const templateFiles = () => Object.fromEntries(readdirSync(folder).map((f) => [f, JSON.parse(readFileSync(join(folder, f), 'utf8'))]));
    const guiConfig = () => JSON.parse(readFileSync(join(host.dataFolder, 'velmoth', 'gui-config.json'), 'utf8'));
    return { host, packages, now, outside, root, call, pick, dialogs, ops, folder, templateFiles, guiConfig };
  }

  async function open(h, path = '/packages/templates', ready = '[data-page=packagesTemplates] [data-template-table]') {
    const page = await newTestPage(browser, WAIT.timeout);
    if (h.beforeGoto) await h.beforeGoto(page);
    await page.goto(h.host.url + path);
    if (ready) await page.waitForSelector(ready);
    return page;
  }
  const withHost = (name, run, options) => [
    name,
    async () => {
      const h = await templateHost(options);
      try {
        return await run(h);
      } finally {
        // Stopped after the runner's screenshot of the test's last page.
        setTimeout(() => {
          h.host.stop();
          h.packages.close();
        }, 3000);
      }
    },
  ];
  const shot = (page, name) => page.screenshot({ path: join(shotDir, `templates-${name}.png`), style: HIDE_TOASTS, animations: 'disabled' });
  const toast = (page, text) =>
    page
      .locator('.Toastify')
      .getByText(text, { exact: typeof text === 'string' })
      .first();
  const row = (page, id) => page.locator(`[data-template-table] tr[data-template="${id}"]`);
  const rowIds = (page) => page.locator('[data-template-table] tbody tr').evaluateAll((rows) => rows.map((r) => r.dataset.template));
  const actions = async (page, id, item) => {
    await row(page, id).getByRole('button', { name: 'Template actions' }).click();
    const menuItem = page.getByRole('menuitem', { name: item });
    await menuItem.waitFor();
    return menuItem;
  };
  const editorDialog = (page, title) => page.getByRole('dialog', { name: title });

  return [
    withHost('templates: list and grid views with the three categories, relative dates and exact dates', async (h) => {
      const page = await open(h);
      assert.deepEqual(await rowIds(page), [AVATARS, 'com.quenwick7.velmoth.viroze.worlds', BLANK, ALPHA, BETA, LEGACY]);
      const cells = (id) => row(page, id).locator('td').allInnerTexts();
      assert.deepEqual((await cells(AVATARS)).slice(1, 5), ['VIRoze Avatars', AVATARS, 'Unknown Date', 'Builtin']);
      assert.deepEqual((await cells(ALPHA)).slice(1, 5), ['Alpha', 'No ID', '3 days ago', 'Custom']);
      // A name from a file is text, never markup.
      assert.deepEqual((await cells(BETA)).slice(1, 5), ['Beta <b>Bold</b>', 'No ID', 'Unknown Date', 'Custom']);
      assert.deepEqual((await cells(LEGACY)).slice(1, 5), ['LegacyKit', 'No ID', 'Unknown Date', 'ZUR']);
      const alphaDate = row(page, ALPHA).locator('[data-date]');
      assert.equal(await alphaDate.getAttribute('title'), localDateTime(Date.parse(await alphaDate.getAttribute('data-date'))));
      assert.equal(
        await row(page, LEGACY).getByText('ZUR', { exact: true }).getAttribute('title'),
        'ZUR Templates are templates you created for ZUR manually.',
      );
      // Only Custom templates can be removed; the others say why not.
      assert.equal(await row(page, AVATARS).getByRole('button', { name: 'Remove VIRoze Avatars' }).isDisabled(), true);
      assert.equal(await row(page, AVATARS).locator('[title="You cannot remove Builtin Templates."]').count(), 1);
      assert.equal(await row(page, LEGACY).getByRole('button', { name: 'Remove LegacyKit' }).isDisabled(), true);
      assert.equal(await row(page, ALPHA).getByRole('button', { name: 'Remove Alpha' }).isDisabled(), false);
      assert.equal(await row(page, AVATARS).getByRole('button', { name: 'Template actions' }).isDisabled(), true);
      await shot(page, 'list');
      await page.getByRole('button', { name: 'List view' }).click();
      const grid = page.locator('[data-template-grid]');
      await grid.waitFor();
      assert.match(await grid.locator(`[data-template="${ALPHA}"]`).innerText(), /Alpha\s+No ID\s+Custom · 3 days ago/);
      assert.equal(await grid.locator(`[data-template="${BETA}"]`).getByRole('button', { name: 'Remove Beta <b>Bold</b>' }).count(), 1);
      assert.equal(await grid.locator(`[data-template="${AVATARS}"]`).getByText('Delete').count(), 0);
      await shot(page, 'grid');
      // The view mode is kept for the next visit.
      await page.reload();
      await page.waitForSelector('[data-template-grid]');
      await page.getByRole('button', { name: 'Grid view' }).click();
      await page.waitForSelector('[data-template-table]');
      return page;
    }),

    withHost('templates: the loading placeholder, the load error with its retry, and the empty search', async (h) => {
      let release;
      const gate = new Promise((r) => (release = r));
      let failing = true;
      h.beforeGoto = (page) =>
        page.route('**/__ipc/environment_project_creation_information', async (route) => {
          await gate;
          if (failing) await route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('the templates folder could not be read') });
          else await route.continue();
        });
      const page = await open(h, '/packages/templates', '[data-page=packagesTemplates]');
      await page.getByText('Loading...').waitFor();
      assert.equal(await page.getByRole('button', { name: 'Create Template' }).isDisabled(), true);
      await shot(page, 'loading');
      release();
      const error = page.locator('[data-template-error]');
      await error.getByText('the templates folder could not be read').waitFor();
      await shot(page, 'load-error');
      failing = false;
      await error.getByRole('button', { name: 'Try again' }).click();
      await page.waitForSelector('[data-template-table]');
      await page.getByLabel('Search templates').fill('  LEGACY ');
      await until(async () => JSON.stringify(await rowIds(page)) === JSON.stringify([LEGACY]), 'the search by name');
      await page.getByLabel('Search templates').fill('viroze.worlds');
      await until(async () => JSON.stringify(await rowIds(page)) === JSON.stringify(['com.quenwick7.velmoth.viroze.worlds']), 'the search by id');
      await page.getByLabel('Search templates').fill('nothing like this');
      await page.getByText('No templates match your search').waitFor();
      await page.getByText('Try a different name.').waitFor();
      await shot(page, 'empty-search');
      return page;
    }),

    withHost('templates: a favourite on and off survives a reload, and rolls back when the command fails', async (h) => {
      const page = await open(h);
      const star = () => row(page, BETA).getByRole('button', { name: /favorites/ });
      await star().click();
      await until(async () => (await star().getAttribute('aria-pressed')) === 'true', 'the star on');
      // A favourite Custom template comes first among the Custom ones.
      await until(async () => (await rowIds(page)).indexOf(BETA) === 3, 'Beta first of the Custom templates');
      await until(() => h.guiConfig().favoriteTemplates?.includes(BETA), 'the favourite saved');
      await page.reload();
      await page.waitForSelector('[data-template-table]');
      assert.equal(await star().getAttribute('aria-pressed'), 'true');
      await shot(page, 'favorite');
      await star().click();
      await until(async () => (await star().getAttribute('aria-pressed')) === 'false', 'the star off');
      await until(() => !h.guiConfig().favoriteTemplates?.includes(BETA), 'the favourite removed');
      // A ZUR template has no star to press.
      assert.equal(
        await row(page, LEGACY)
          .getByRole('button', { name: /favorites/ })
          .count(),
        0,
      );
      // The command fails: the star goes back and the error shows.
      await page.route('**/__ipc/environment_set_template_favorite', (route) =>
        route.fulfill({
          status: 400,
          contentType: 'application/json',
          body: JSON.stringify({ type: 'Handleable', message: 'the configuration is read-only', body: {} }),
        }),
      );
      await row(page, ALPHA).getByRole('button', { name: 'Add to favorites' }).click();
      await toast(page, 'the configuration is read-only').waitFor();
      await until(
        async () =>
          (await row(page, ALPHA)
            .getByRole('button', { name: /favorites/ })
            .getAttribute('aria-pressed')) === 'false',
        'the star rolled back',
      );
      assert.equal(h.guiConfig().favoriteTemplates?.includes(ALPHA) ?? false, false);
      return page;
    }),

    withHost('templates: create with a base, a Unity version suggestion, a package row and unitypackages, saved as a new file', async (h) => {
      const page = await open(h);
      await page.getByRole('button', { name: 'Create Template' }).click();
      const dialog = editorDialog(page, 'Create Template');
      const save = dialog.getByRole('button', { name: 'Save', exact: true });
      await dialog.getByText('No UnityPackages').waitFor();
      assert.equal(await save.isDisabled(), true, 'no name, no Unity version');
      await dialog.getByPlaceholder('Your New Template').fill('Gamma');
      // The base: user and creator-tool templates are not offered.
      await dialog.getByLabel('Base Template:').click();
      const listbox = page.getByRole('listbox');
      assert.deepEqual(await listbox.getByRole('option').allInnerTexts(), ['VIRoze Avatars', 'VIRoze Worlds', 'Blank']);
      await listbox.getByRole('option', { name: 'VIRoze Avatars' }).click();
      await until(async () => (await dialog.getByLabel('Base Template:').innerText()).includes('VIRoze Avatars'), 'the base chosen');
      // The Unity version from the base's versions.
      const unity = dialog.getByLabel('Unity Version');
      await unity.click();
      await unity.fill('20');
      const suggestions = page.getByRole('option');
      await page.getByRole('option', { name: /^2022\.3\.22/ }).waitFor();
      // The avatars base lists its own versions; "*" does not match what was typed.
      assert.deepEqual(await suggestions.allInnerTexts(), [
        '2022.3.22',
        '2022.3.6',
        '2019.4.31',
        '2022.x\nAny Unity 2022',
        '2022.3.x\nAny Unity 2022.3',
        '2019.x\nAny Unity 2019',
        '2019.4.x\nAny Unity 2019.4',
      ]);
      await page.getByRole('option', { name: /^2022\.x/ }).click();
      assert.equal(await unity.inputValue(), '2022.x');
      // A package row: the name from the package list, a range suggested for it.
      const name = dialog.getByLabel('Package 1 name');
      await name.fill('example tool');
      await page.getByRole('option', { name: /Example Tool/ }).click();
      assert.equal(await name.inputValue(), TOOL);
      const range = dialog.getByLabel('Package 1 version');
      await range.fill('^');
      await page.getByRole('option', { name: /^\^1\.2\.0-beta\.1/ }).waitFor();
      const caret = page.getByRole('option', { name: /^\^1\.1\.5/ });
      assert.equal(await caret.innerText(), '^1.1.5\n1.1.5 ≤ v < 2.0.0');
      await caret.click();
      // A second row is offered the other package only.
      await dialog.getByRole('button', { name: 'Add a package after row 1' }).click();
      await dialog.getByLabel('Package 2 name').fill('e');
      await page.getByRole('option', { name: /Other Thing/ }).waitFor();
      assert.equal(await page.getByRole('option', { name: /Example Tool/ }).count(), 0);
      await page.keyboard.press('Escape');
      await dialog.getByLabel('Package 2 name').fill('');
      await page.keyboard.press('Escape');
      // An invalid range blocks the save; fixing it allows it again.
      await range.fill('01.2');
      await page.keyboard.press('Escape');
      assert.equal(await save.isDisabled(), true);
      await range.fill('^1.1.5');
      await page.keyboard.press('Escape');
      // Unity packages: two added through the picker, then the first replaced through Select.
      const [a, b, c] = ['a.unitypackage', 'b.unitypackage', 'c.unitypackage'].map((f) => join(h.outside, f));
      await h.pick(a, b, a);
      await dialog.getByRole('button', { name: 'Add', exact: true }).click();
      await dialog.getByLabel('UnityPackage 2', { exact: true }).waitFor();
      assert.equal(await dialog.getByLabel('UnityPackage 3', { exact: true }).count(), 0, 'a path is listed once');
      await h.pick(c);
      await dialog.getByRole('button', { name: 'Select UnityPackage 1' }).click();
      await until(async () => (await dialog.getByLabel('UnityPackage 1', { exact: true }).inputValue()) === c, 'the first path replaced');
      const opened = (await h.dialogs()).slice(-2);
      assert.deepEqual(
        opened.map((d) => [d.kind, d.multiple, d.start_folder, d.filters.map((f) => f.name)]),
        [
          ['pick_files', true, null, ['Unity Package']],
          ['pick_files', false, h.outside, ['Unity Package']],
        ],
      );
      await shot(page, 'editor-create');
      assert.equal(await save.isDisabled(), false);
      const before = Object.keys(h.templateFiles());
      await save.click();
      await dialog.waitFor({ state: 'hidden' });
      await page.locator('[data-template-table] td[data-template-name]').getByText('Gamma', { exact: true }).waitFor();
      const added = Object.entries(h.templateFiles()).filter(([f]) => !before.includes(f));
      assert.equal(added.length, 1, 'one new file');
      const [, content] = added[0];
      assert.match(content.id, /^com\.quenwick7\.velmoth\.user\.[0-9a-f]{32}$/);
      assert.deepEqual(
        [content.displayName, content.base, content.unityVersion, content.vpmDependencies, content.unityPackages],
        ['Gamma', AVATARS, '2022.x', { [TOOL]: '^1.1.5' }, [c, b]],
      );
      return page;
    }),

    withHost('templates: edit keeps the id, duplicate makes a second file and leaves the first', async (h) => {
      const page = await open(h);
      await (await actions(page, ALPHA, 'Edit Template')).click();
      const edit = editorDialog(page, 'Edit Template');
      const nameField = edit.getByPlaceholder('Your New Template');
      assert.equal(await nameField.inputValue(), 'Alpha');
      assert.equal(await edit.getByLabel('Unity Version').inputValue(), '>=2022.3');
      assert.equal(await edit.getByLabel('Package 1 name').inputValue(), TOOL);
      assert.equal(await edit.getByLabel('Package 1 version').inputValue(), '^1.0.0');
      await nameField.fill('');
      assert.equal(await edit.getByRole('button', { name: 'Save', exact: true }).isDisabled(), true, 'no name');
      await nameField.fill('Alpha Edited');
      await edit.getByRole('button', { name: 'Save', exact: true }).click();
      await edit.waitFor({ state: 'hidden' });
      await row(page, ALPHA).getByText('Alpha Edited').waitFor();
      let files = h.templateFiles();
      assert.equal(Object.keys(files).length, 2);
      assert.equal(files['alpha.orvandel-template'].displayName, 'Alpha Edited');
      assert.equal(files['alpha.orvandel-template'].id, ALPHA);

      await (await actions(page, ALPHA, 'Duplicate Template')).click();
      const copy = editorDialog(page, 'Create Template');
      assert.equal(await copy.getByPlaceholder('Your New Template').inputValue(), 'Alpha Edited (Copy)');
      await shot(page, 'editor-duplicate');
      await copy.getByRole('button', { name: 'Save', exact: true }).click();
      await copy.waitFor({ state: 'hidden' });
      await page.getByText('Alpha Edited (Copy)').waitFor();
      files = h.templateFiles();
      assert.equal(Object.keys(files).length, 3);
      assert.equal(files['alpha.orvandel-template'].displayName, 'Alpha Edited');
      const duplicate = Object.values(files).find((f) => f.displayName === 'Alpha Edited (Copy)');
      assert.notEqual(duplicate.id, ALPHA);
      assert.deepEqual(duplicate.vpmDependencies, { [TOOL]: '^1.0.0' });
      return page;
    }),

    withHost('templates: remove after its confirmation, the file moved to the trash', async (h) => {
      const page = await open(h);
      await row(page, ALPHA).getByRole('button', { name: 'Remove Alpha' }).click();
      const dialog = page.getByRole('dialog', { name: 'Remove Template' });
      await dialog.getByText('Are you sure you want to remove template Alpha?').waitFor();
      await shot(page, 'remove-confirm');
      // Cancel keeps it.
      await dialog.getByRole('button', { name: 'Cancel' }).click();
      await dialog.waitFor({ state: 'hidden' });
      assert.ok(existsSync(join(h.folder, 'alpha.orvandel-template')));
      await row(page, ALPHA).getByRole('button', { name: 'Remove Alpha' }).click();
      await page.getByRole('dialog', { name: 'Remove Template' }).getByRole('button', { name: 'Delete' }).click();
      await toast(page, 'Removed the Template').waitFor();
      await row(page, ALPHA).waitFor({ state: 'detached' });
      assert.ok(!existsSync(join(h.folder, 'alpha.orvandel-template')));
      assert.ok(existsSync(join(h.outside, 'xdg', 'Trash', 'files', 'alpha.orvandel-template')));
      return page;
    }),

    withHost('templates: import of one new and one duplicate file, the duplicates dialog, replace, the count toast', async (h) => {
      const page = await open(h);
      const fresh = join(h.outside, 'delta.orvandel-template');
      const again = join(h.outside, 'alpha-again.orvandel-template');
      writeFileSync(fresh, templateFile({ id: 'com.quenwick7.velmoth.user.dddddddddddddddddddddddddddddddd', displayName: 'Delta' }));
      writeFileSync(again, templateFile({ id: ALPHA, displayName: 'Alpha v2', updateDate: '2026-02-01T09:00:00Z' }));
      await h.pick(fresh, again);
      await page.getByRole('button', { name: 'More template actions' }).click();
      await page.getByRole('menuitem', { name: 'Import Template' }).click();
      const dialog = page.getByRole('dialog', { name: 'Importing Existing Templates' });
      await dialog.getByText('Alpha (imported as Alpha v2)').waitFor();
      await shot(page, 'import-duplicates');
      const [opened] = (await h.dialogs()).slice(-1);
      assert.deepEqual(
        [opened.kind, opened.multiple, opened.filters],
        ['pick_files', true, [{ name: 'Orvandel Project Template', patterns: ['*.orvandel-template', '*.brackwell-template', '*.pellixtemplate'] }]],
      );
      await dialog.getByRole('button', { name: 'Replace 1 template' }).click();
      // One imported and one replaced.
      await toast(page, 'Imported 2 templates').waitFor();
      await row(page, ALPHA).getByText('Alpha v2').waitFor();
      await page.getByText('Delta', { exact: true }).waitFor();
      assert.equal(
        h.templateFiles()['alpha.orvandel-template']?.displayName ?? Object.values(h.templateFiles()).find((f) => f.id === ALPHA)?.displayName,
        'Alpha v2',
      );
      return page;
    }),

    withHost('templates: export to a scripted save path with the exact bytes; no export of a template with unitypackages', async (h) => {
      const page = await open(h);
      const target = join(h.outside, 'exported', 'mine.orvandel-template');
      mkdirSync(dirname(target), { recursive: true });
      await h.pick(target);
      await (await actions(page, ALPHA, 'Export Template')).click();
      await until(() => existsSync(target), 'the exported file');
      assert.deepEqual(readFileSync(target), readFileSync(join(h.folder, 'alpha.orvandel-template')));
      const [opened] = (await h.dialogs()).slice(-1);
      assert.deepEqual([opened.kind, opened.file_name, opened.filters[0].name], ['save_file', 'Alpha.orvandel-template', 'Orvandel Project Template']);
      const count = (await h.dialogs()).length;
      const blocked = await actions(page, BETA, 'Export Template');
      assert.equal(await blocked.getAttribute('title'), "You cannot export templates with unity packages since it's not portable.");
      await shot(page, 'export-blocked');
      assert.equal(await blocked.isDisabled(), true);
      // A press does nothing, and the menu stays.
      await blocked.click({ force: true });
      await blocked.waitFor();
      await page.keyboard.press('Escape');
      assert.equal((await h.dialogs()).length, count, 'no save dialog for it');
      return page;
    }),

    withHost("templates: a ZUR template's Open Template Directory hands its folder to the opener", async (h) => {
      const page = await open(h);
      const menuItem = await actions(page, LEGACY, 'Open Template Directory');
      await shot(page, 'zur-menu');
      await menuItem.click();
      const folder = join(h.host.dataFolder, 'Templates', 'LegacyKit');
      await until(async () => (await h.ops()).includes(`open:${folder}`), 'the folder opened');
      return page;
    }),

    withHost('presets: the empty text, create, edit and delete; Save waits for a name and a package', async (h) => {
      const page = await open(h, '/packages/presets', '[data-page=packagesPresets] [data-preset-empty]');
      await page.getByText('No presets yet. A preset is a saved list of packages you always install').waitFor();
      await shot(page, 'presets-empty');
      await page.getByRole('button', { name: 'More preset actions' }).click();
      await page.getByRole('menuitem', { name: 'New preset…' }).click();
      const dialog = page.getByRole('dialog', { name: 'New preset' });
      const save = dialog.getByRole('button', { name: 'Save', exact: true });
      const name = dialog.getByPlaceholder('Preset name');
      await dialog.getByText('Example Tool').waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('placeholder')), 'Preset name');
      assert.equal(await save.isDisabled(), true);
      await name.fill('Starter');
      assert.equal(await save.isDisabled(), true, 'nothing chosen');
      await dialog.getByPlaceholder('Search packages…').fill('TOOL');
      assert.equal(await dialog.getByText('Other Thing').count(), 0);
      await dialog.getByRole('checkbox').check();
      await dialog.getByText('1 package(s) selected').waitFor();
      await name.fill('   ');
      assert.equal(await save.isDisabled(), true, 'a blank name');
      await name.fill('  Starter ');
      await shot(page, 'presets-editor');
      await save.click();
      await toast(page, 'Preset created.').waitFor();
      const card = page.locator('[data-preset]');
      await card.getByText('Starter', { exact: true }).waitFor();
      assert.match(await card.innerText(), /Starter\s+1 package\s+Apply to…\s+Example Tool/);
      const file = () => JSON.parse(readFileSync(join(h.host.dataFolder, 'velmoth', 'package-presets.json'), 'utf8'));
      assert.deepEqual(
        file().map((p) => [p.name, p.packageIds]),
        [['Starter', [TOOL]]],
      );

      await card.getByRole('button', { name: 'Edit preset' }).click();
      const edit = page.getByRole('dialog', { name: 'Edit preset' });
      await edit.getByPlaceholder('Preset name').fill('Starter Kit');
      await edit.getByText('Other Thing').click();
      await edit.getByText('2 package(s) selected').waitFor();
      await edit.getByRole('button', { name: 'Save', exact: true }).click();
      await toast(page, 'Preset updated.').waitFor();
      await card.getByText('2 packages').waitFor();
      assert.deepEqual(
        file().map((p) => [p.name, p.packageIds.sort()]),
        [['Starter Kit', [OTHER, TOOL]]],
      );
      await page.getByLabel('Search presets').fill('KIT');
      await card.waitFor();
      await page.getByLabel('Search presets').fill('kit ');
      await page.locator('[data-preset-empty]').waitFor();
      await page.getByLabel('Search presets').fill('');
      await shot(page, 'presets-list');
      await card.getByRole('button', { name: 'Delete preset' }).click();
      await toast(page, 'Preset deleted.').waitFor();
      await page.locator('[data-preset-empty]').waitFor();
      assert.deepEqual(file(), []);
      return page;
    }),

    withHost(
      'presets: Apply to two projects: one through the change flow, its manifest changed on disk; the other skipped',
      async (h) => {
        const page = await open(h, '/packages/presets', '[data-page=packagesPresets] [data-preset-list]');
        await page.locator('[data-preset]').getByText('Example Tool').waitFor();
        await page.getByRole('button', { name: 'Apply to…' }).click();
        const dialog = page.getByRole('dialog', { name: 'Apply "Avatar Kit" to…' });
        const apply = dialog.getByRole('button', { name: /^Apply to \d project\(s\)$/ });
        await dialog.getByText('OldProject', { exact: true }).waitFor();
        assert.equal(await apply.isDisabled(), true);
        await dialog.getByText('Demo', { exact: true }).click();
        await dialog.getByText('OldProject', { exact: true }).click();
        await dialog.getByRole('button', { name: 'Apply to 2 project(s)' }).waitFor();
        await shot(page, 'presets-apply');
        await apply.click();
        const confirm = page.getByRole('dialog', { name: 'Apply Changes' });
        await confirm.getByText('Example Tool').waitFor();
        // The apply dialog beneath names the project being worked on.
        await page.locator('[data-preset-apply]').getByText('Applying to Demo…').waitFor();
        await page.screenshot({ path: join(shotDir, 'templates-presets-apply-confirm.png'), style: HIDE_TOASTS, animations: 'disabled' });
        await confirm.getByRole('button', { name: 'Apply', exact: true }).click();
        await toast(page, 'Applied "Avatar Kit" to 1 project.').waitFor();
        await toast(page, `Skipped 1 project -- none of "Avatar Kit"'s packages applied: OldProject.`).waitFor();
        await dialog.waitFor({ state: 'hidden' });
        const manifest = JSON.parse(readFileSync(join(h.root, 'Demo', 'Packages', 'vpm-manifest.json'), 'utf8'));
        assert.equal(manifest.dependencies[TOOL]?.version, '1.1.5');
        assert.ok(existsSync(join(h.root, 'Demo', 'Packages', TOOL, 'Runtime', 'Marker.txt')));
        const old = JSON.parse(readFileSync(join(h.root, 'OldProject', 'Packages', 'vpm-manifest.json'), 'utf8'));
        assert.equal(old.dependencies[TOOL], undefined);
        return page;
      },
      { presets: [{ id: 'a'.repeat(32), name: 'Avatar Kit', packageIds: [TOOL], createdAt: 1, updatedAt: 1 }] },
    ),
  ];
}
