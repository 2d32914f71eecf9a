// Browser tests of the Unity Templates and Presets pages. Each test starts a
// test host of its own on a fresh data folder holding two template files, a
// legacy template project in the creator tool's Templates folder, an editor
// registered through the real picker (a small script that answers its
// version), two Unity projects, and a package server on 127.0.0.1 whose
// index the settings list. The file dialogs are scripted (POST
// /__test/dialog) and the host records how each was opened (GET
// /__test/dialogs).
import { createHash } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { expect, HIDE_TOASTS, newTestPage, shot as screenshot, test } from './fixtures.mjs';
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

/** A test host on a fresh data folder with the files above, the package server's index in its settings. */
async function templateHost(hosts, packages, { presets = null } = {}) {
  const now = Date.now();
  const outside = mkdtempSync(join(tmpdir(), 'ov-templates-'));
  let root;
  const host = await hosts.start({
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
  const { fetch: hostFetch, call, ops } = host;
  /** The answer of the next file dialog. */
  const pick = (...paths) => hostFetch('/__test/dialog', { method: 'POST', body: JSON.stringify(paths) }).then((r) => expect(r.status).toBe(204));
  const dialogs = async () => (await hostFetch('/__test/dialogs')).json();
  // An editor in the registry, so that the built-in templates have a Unity version.
  const editor = join(outside, 'Unity-2022.3.22f1');
  writeFileSync(editor, '#!/bin/sh\necho "2022.3.22f1 (0123456789ab)"\n');
  chmodSync(editor, 0o755);
  await pick(editor);
  expect(await call('environment_pick_unity')).toBe('Successful');
  expect(await call('environment_add_detected_projects', { projectPaths: [join(root, 'Demo'), join(root, 'OldProject')] })).toBe('Successful');
  const folder = join(host.dataFolder, 'velmoth', 'templates');
  /** The template files of the data folder, file name -> parsed content. */
  const templateFiles = () => Object.fromEntries(readdirSync(folder).map((f) => [f, JSON.parse(readFileSync(join(folder, f), 'utf8'))]));
  const guiConfig = () => JSON.parse(readFileSync(join(host.dataFolder, 'velmoth', 'gui-config.json'), 'utf8'));
  return { host, packages, now, outside, root, call, pick, dialogs, ops, folder, templateFiles, guiConfig };
}

async function open(context, h, path = '/packages/templates', ready = '[data-page=packagesTemplates] [data-template-table]') {
  const page = await newTestPage(context);
  if (h.beforeGoto) await h.beforeGoto(page);
  await page.goto(h.host.url + path);
  if (ready) await page.waitForSelector(ready);
  return page;
}
/** A test with a package server and a test host of its own (see templateHost). */
const withHost = (name, run, options) =>
  test(name, async ({ context, hosts }) => {
    const packages = await startPackageServer();
    try {
      await run(await templateHost(hosts, packages, options), context);
    } finally {
      packages.close();
    }
  });
const shot = (page, name) => screenshot(page, `templates-${name}`, { style: HIDE_TOASTS, animations: 'disabled' });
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

withHost('templates: list and grid views with the three categories, relative dates and exact dates', async (h, context) => {
  const page = await open(context, h);
  await expect.poll(() => rowIds(page)).toEqual([AVATARS, 'com.quenwick7.velmoth.viroze.worlds', BLANK, ALPHA, BETA, LEGACY]);
  const cells = async (id) => (await row(page, id).locator('td').allInnerTexts()).slice(1, 5);
  await expect.poll(() => cells(AVATARS)).toEqual(['VIRoze Avatars', AVATARS, 'Unknown Date', 'Builtin']);
  await expect.poll(() => cells(ALPHA)).toEqual(['Alpha', 'No ID', '3 days ago', 'Custom']);
  // A name from a file is text, never markup.
  await expect.poll(() => cells(BETA)).toEqual(['Beta <b>Bold</b>', 'No ID', 'Unknown Date', 'Custom']);
  await expect.poll(() => cells(LEGACY)).toEqual(['LegacyKit', 'No ID', 'Unknown Date', 'ZUR']);
  const alphaDate = row(page, ALPHA).locator('[data-date]');
  await expect(alphaDate).toHaveAttribute('title', localDateTime(Date.parse(await alphaDate.getAttribute('data-date'))));
  await expect(row(page, LEGACY).getByText('ZUR', { exact: true })).toHaveAttribute('title', 'ZUR Templates are templates you created for ZUR manually.');
  // Only Custom templates can be removed; the others say why not.
  await expect(row(page, AVATARS).getByRole('button', { name: 'Remove VIRoze Avatars' })).toBeDisabled();
  await expect(row(page, AVATARS).locator('[title="You cannot remove Builtin Templates."]')).toHaveCount(1);
  await expect(row(page, LEGACY).getByRole('button', { name: 'Remove LegacyKit' })).toBeDisabled();
  await expect(row(page, ALPHA).getByRole('button', { name: 'Remove Alpha' })).toBeEnabled();
  await expect(row(page, AVATARS).getByRole('button', { name: 'Template actions' })).toBeDisabled();
  await shot(page, 'list');
  await page.getByRole('button', { name: 'List view' }).click();
  const grid = page.locator('[data-template-grid]');
  await grid.waitFor();
  await expect(grid.locator(`[data-template="${ALPHA}"]`)).toHaveText(/Alpha\s+No ID\s+Custom · 3 days ago/, { useInnerText: true });
  await expect(grid.locator(`[data-template="${BETA}"]`).getByRole('button', { name: 'Remove Beta <b>Bold</b>' })).toHaveCount(1);
  await expect(grid.locator(`[data-template="${AVATARS}"]`).getByText('Delete')).toHaveCount(0);
  await shot(page, 'grid');
  // The view mode is kept for the next visit.
  await page.reload();
  await page.waitForSelector('[data-template-grid]');
  await page.getByRole('button', { name: 'Grid view' }).click();
  await page.waitForSelector('[data-template-table]');
});

withHost('templates: the loading placeholder, the load error with its retry, and the empty search', async (h, context) => {
  let release;
  const gate = new Promise((r) => (release = r));
  let failing = true;
  h.beforeGoto = (page) =>
    page.route('**/__ipc/environment_project_creation_information', async (route) => {
      await gate;
      if (failing) await route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('the templates folder could not be read') });
      else await route.continue();
    });
  const page = await open(context, h, '/packages/templates', '[data-page=packagesTemplates]');
  await page.getByText('Loading...').waitFor();
  await expect(page.getByRole('button', { name: 'Create Template' })).toBeDisabled();
  await shot(page, 'loading');
  release();
  const error = page.locator('[data-template-error]');
  await error.getByText('the templates folder could not be read').waitFor();
  await shot(page, 'load-error');
  failing = false;
  await error.getByRole('button', { name: 'Try again' }).click();
  await page.waitForSelector('[data-template-table]');
  await page.getByLabel('Search templates').fill('  LEGACY ');
  await expect.poll(() => rowIds(page), { message: 'the search by name' }).toEqual([LEGACY]);
  await page.getByLabel('Search templates').fill('viroze.worlds');
  await expect.poll(() => rowIds(page), { message: 'the search by id' }).toEqual(['com.quenwick7.velmoth.viroze.worlds']);
  await page.getByLabel('Search templates').fill('nothing like this');
  await page.getByText('No templates match your search').waitFor();
  await page.getByText('Try a different name.').waitFor();
  await shot(page, 'empty-search');
});

withHost('templates: a favourite on and off survives a reload, and rolls back when the command fails', async (h, context) => {
  const page = await open(context, h);
  const star = () => row(page, BETA).getByRole('button', { name: /favorites/ });
  await star().click();
  await expect(star(), 'the star on').toHaveAttribute('aria-pressed', 'true');
  // A favourite Custom template comes first among the Custom ones.
  await expect.poll(async () => (await rowIds(page)).indexOf(BETA), { message: 'Beta first of the Custom templates' }).toBe(3);
  await expect.poll(() => h.guiConfig().favoriteTemplates?.includes(BETA), { message: 'the favourite saved' }).toBe(true);
  await page.reload();
  await page.waitForSelector('[data-template-table]');
  await expect(star()).toHaveAttribute('aria-pressed', 'true');
  await shot(page, 'favorite');
  await star().click();
  await expect(star(), 'the star off').toHaveAttribute('aria-pressed', 'false');
  await expect.poll(() => h.guiConfig().favoriteTemplates?.includes(BETA) ?? false, { message: 'the favourite removed' }).toBe(false);
  // A ZUR template has no star to press.
  await expect(row(page, LEGACY).getByRole('button', { name: /favorites/ })).toHaveCount(0);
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
  await expect(row(page, ALPHA).getByRole('button', { name: /favorites/ }), 'the star rolled back').toHaveAttribute('aria-pressed', 'false');
  expect(h.guiConfig().favoriteTemplates?.includes(ALPHA) ?? false).toBe(false);
});

withHost('templates: create with a base, a Unity version suggestion, a package row and unitypackages, saved as a new file', async (h, context) => {
  const page = await open(context, h);
  await page.getByRole('button', { name: 'Create Template' }).click();
  const dialog = editorDialog(page, 'Create Template');
  const save = dialog.getByRole('button', { name: 'Save', exact: true });
  await dialog.getByText('No UnityPackages').waitFor();
  await expect(save, 'no name, no Unity version').toBeDisabled();
  await dialog.getByPlaceholder('Your New Template').fill('Gamma');
  // The base: user and creator-tool templates are not offered.
  await dialog.getByLabel('Base Template:').click();
  const listbox = page.getByRole('listbox');
  await expect.poll(() => listbox.getByRole('option').allInnerTexts()).toEqual(['VIRoze Avatars', 'VIRoze Worlds', 'Blank']);
  await listbox.getByRole('option', { name: 'VIRoze Avatars' }).click();
  await expect(dialog.getByLabel('Base Template:'), 'the base chosen').toContainText('VIRoze Avatars', { useInnerText: true });
  // The Unity version from the base's versions.
  const unity = dialog.getByLabel('Unity Version');
  await unity.click();
  await unity.fill('20');
  const suggestions = page.getByRole('option');
  await page.getByRole('option', { name: /^2022\.3\.22/ }).waitFor();
  // The avatars base lists its own versions; "*" does not match what was typed.
  await expect
    .poll(() => suggestions.allInnerTexts())
    .toEqual([
      '2022.3.22',
      '2022.3.6',
      '2019.4.31',
      '2022.x\nAny Unity 2022',
      '2022.3.x\nAny Unity 2022.3',
      '2019.x\nAny Unity 2019',
      '2019.4.x\nAny Unity 2019.4',
    ]);
  await page.getByRole('option', { name: /^2022\.x/ }).click();
  await expect(unity).toHaveValue('2022.x');
  // A package row: the name from the package list, a range suggested for it.
  const name = dialog.getByLabel('Package 1 name');
  await name.fill('example tool');
  await page.getByRole('option', { name: /Example Tool/ }).click();
  await expect(name).toHaveValue(TOOL);
  const range = dialog.getByLabel('Package 1 version');
  await range.fill('^');
  await page.getByRole('option', { name: /^\^1\.2\.0-beta\.1/ }).waitFor();
  const caret = page.getByRole('option', { name: /^\^1\.1\.5/ });
  await expect.poll(() => caret.innerText()).toBe('^1.1.5\n1.1.5 ≤ v < 2.0.0');
  await caret.click();
  // A second row is offered the other package only.
  await dialog.getByRole('button', { name: 'Add a package after row 1' }).click();
  await dialog.getByLabel('Package 2 name').fill('e');
  await page.getByRole('option', { name: /Other Thing/ }).waitFor();
  await expect(page.getByRole('option', { name: /Example Tool/ })).toHaveCount(0);
  await page.keyboard.press('Escape');
  await dialog.getByLabel('Package 2 name').fill('');
  await page.keyboard.press('Escape');
  // An invalid range blocks the save; fixing it allows it again.
  await range.fill('01.2');
  await page.keyboard.press('Escape');
  await expect(save).toBeDisabled();
  await range.fill('^1.1.5');
  await page.keyboard.press('Escape');
  // Unity packages: two added through the picker, then the first replaced through Select.
  const [a, b, c] = ['a.unitypackage', 'b.unitypackage', 'c.unitypackage'].map((f) => join(h.outside, f));
  await h.pick(a, b, a);
  await dialog.getByRole('button', { name: 'Add', exact: true }).click();
  await dialog.getByLabel('UnityPackage 2', { exact: true }).waitFor();
  await expect(dialog.getByLabel('UnityPackage 3', { exact: true }), 'a path is listed once').toHaveCount(0);
  await h.pick(c);
  await dialog.getByRole('button', { name: 'Select UnityPackage 1' }).click();
  await expect(dialog.getByLabel('UnityPackage 1', { exact: true }), 'the first path replaced').toHaveValue(c);
  const opened = (await h.dialogs()).slice(-2);
  expect(opened.map((d) => [d.kind, d.multiple, d.start_folder, d.filters.map((f) => f.name)])).toEqual([
    ['pick_files', true, null, ['Unity Package']],
    ['pick_files', false, h.outside, ['Unity Package']],
  ]);
  await shot(page, 'editor-create');
  await expect(save).toBeEnabled();
  const before = Object.keys(h.templateFiles());
  await save.click();
  await dialog.waitFor({ state: 'hidden' });
  await page.locator('[data-template-table] td[data-template-name]').getByText('Gamma', { exact: true }).waitFor();
  const added = Object.entries(h.templateFiles()).filter(([f]) => !before.includes(f));
  expect(added, 'one new file').toHaveLength(1);
  const [, content] = added[0];
  expect(content.id).toMatch(/^com\.quenwick7\.velmoth\.user\.[0-9a-f]{32}$/);
  expect([content.displayName, content.base, content.unityVersion, content.vpmDependencies, content.unityPackages]).toEqual([
    'Gamma',
    AVATARS,
    '2022.x',
    { [TOOL]: '^1.1.5' },
    [c, b],
  ]);
});

withHost('templates: edit keeps the id, duplicate makes a second file and leaves the first', async (h, context) => {
  const page = await open(context, h);
  await (await actions(page, ALPHA, 'Edit Template')).click();
  const edit = editorDialog(page, 'Edit Template');
  const nameField = edit.getByPlaceholder('Your New Template');
  await expect(nameField).toHaveValue('Alpha');
  await expect(edit.getByLabel('Unity Version')).toHaveValue('>=2022.3');
  await expect(edit.getByLabel('Package 1 name')).toHaveValue(TOOL);
  await expect(edit.getByLabel('Package 1 version')).toHaveValue('^1.0.0');
  await nameField.fill('');
  await expect(edit.getByRole('button', { name: 'Save', exact: true }), 'no name').toBeDisabled();
  await nameField.fill('Alpha Edited');
  await edit.getByRole('button', { name: 'Save', exact: true }).click();
  await edit.waitFor({ state: 'hidden' });
  await row(page, ALPHA).getByText('Alpha Edited').waitFor();
  let files = h.templateFiles();
  expect(Object.keys(files)).toHaveLength(2);
  expect(files['alpha.orvandel-template'].displayName).toBe('Alpha Edited');
  expect(files['alpha.orvandel-template'].id).toBe(ALPHA);

  await (await actions(page, ALPHA, 'Duplicate Template')).click();
  const copy = editorDialog(page, 'Create Template');
  await expect(copy.getByPlaceholder('Your New Template')).toHaveValue('Alpha Edited (Copy)');
  await shot(page, 'editor-duplicate');
  await copy.getByRole('button', { name: 'Save', exact: true }).click();
  await copy.waitFor({ state: 'hidden' });
  await page.getByText('Alpha Edited (Copy)').waitFor();
  files = h.templateFiles();
  expect(Object.keys(files)).toHaveLength(3);
  expect(files['alpha.orvandel-template'].displayName).toBe('Alpha Edited');
  const duplicate = Object.values(files).find((f) => f.displayName === 'Alpha Edited (Copy)');
  expect(duplicate.id).not.toBe(ALPHA);
  expect(duplicate.vpmDependencies).toEqual({ [TOOL]: '^1.0.0' });
});

withHost('templates: remove after its confirmation, the file moved to the trash', async (h, context) => {
  const page = await open(context, h);
  await row(page, ALPHA).getByRole('button', { name: 'Remove Alpha' }).click();
  const dialog = page.getByRole('dialog', { name: 'Remove Template' });
  await dialog.getByText('Are you sure you want to remove template Alpha?').waitFor();
  await shot(page, 'remove-confirm');
  // Cancel keeps it.
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'hidden' });
  expect(existsSync(join(h.folder, 'alpha.orvandel-template'))).toBe(true);
  await row(page, ALPHA).getByRole('button', { name: 'Remove Alpha' }).click();
  await page.getByRole('dialog', { name: 'Remove Template' }).getByRole('button', { name: 'Delete' }).click();
  await toast(page, 'Removed the Template').waitFor();
  await row(page, ALPHA).waitFor({ state: 'detached' });
  expect(existsSync(join(h.folder, 'alpha.orvandel-template'))).toBe(false);
  expect(existsSync(join(h.outside, 'xdg', 'Trash', 'files', 'alpha.orvandel-template'))).toBe(true);
});

withHost('templates: import of one new and one duplicate file, the duplicates dialog, replace, the count toast', async (h, context) => {
  const page = await open(context, h);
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
  expect([opened.kind, opened.multiple, opened.filters]).toEqual([
    'pick_files',
    true,
    [{ name: 'Orvandel Project Template', patterns: ['*.orvandel-template', '*.brackwell-template', '*.pellixtemplate'] }],
  ]);
  await dialog.getByRole('button', { name: 'Replace 1 template' }).click();
  // One imported and one replaced.
  await toast(page, 'Imported 2 templates').waitFor();
  await row(page, ALPHA).getByText('Alpha v2').waitFor();
  await page.getByText('Delta', { exact: true }).waitFor();
  expect(h.templateFiles()['alpha.orvandel-template']?.displayName ?? Object.values(h.templateFiles()).find((f) => f.id === ALPHA)?.displayName).toBe(
    'Alpha v2',
  );
});

withHost('templates: export to a scripted save path with the exact bytes; no export of a template with unitypackages', async (h, context) => {
  const page = await open(context, h);
  const target = join(h.outside, 'exported', 'mine.orvandel-template');
  mkdirSync(dirname(target), { recursive: true });
  await h.pick(target);
  await (await actions(page, ALPHA, 'Export Template')).click();
  await expect.poll(() => existsSync(target), { message: 'the exported file' }).toBe(true);
  // The file may still be being written.
  await expect.poll(() => readFileSync(target), { message: 'the exported bytes' }).toEqual(readFileSync(join(h.folder, 'alpha.orvandel-template')));
  const [opened] = (await h.dialogs()).slice(-1);
  expect([opened.kind, opened.file_name, opened.filters[0].name]).toEqual(['save_file', 'Alpha.orvandel-template', 'Orvandel Project Template']);
  const count = (await h.dialogs()).length;
  const blocked = await actions(page, BETA, 'Export Template');
  await expect(blocked).toHaveAttribute('title', "You cannot export templates with unity packages since it's not portable.");
  await shot(page, 'export-blocked');
  await expect(blocked).toBeDisabled();
  // A press does nothing, and the menu stays. The mouse presses its middle, as a person would: a
  // locator's click waits for the item to be enabled.
  const box = await blocked.boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await blocked.waitFor();
  await page.keyboard.press('Escape');
  expect((await h.dialogs()).length, 'no save dialog for it').toBe(count);
});

withHost("templates: a ZUR template's Open Template Directory hands its folder to the opener", async (h, context) => {
  const page = await open(context, h);
  const menuItem = await actions(page, LEGACY, 'Open Template Directory');
  await shot(page, 'zur-menu');
  await menuItem.click();
  const folder = join(h.host.dataFolder, 'Templates', 'LegacyKit');
  await expect.poll(() => h.ops(), { message: 'the folder opened' }).toContain(`open:${folder}`);
});

withHost('presets: the empty text, create, edit and delete; Save waits for a name and a package', async (h, context) => {
  const page = await open(context, h, '/packages/presets', '[data-page=packagesPresets] [data-preset-empty]');
  await page.getByText('No presets yet. A preset is a saved list of packages you always install').waitFor();
  await shot(page, 'presets-empty');
  await page.getByRole('button', { name: 'More preset actions' }).click();
  await page.getByRole('menuitem', { name: 'New preset…' }).click();
  const dialog = page.getByRole('dialog', { name: 'New preset' });
  const save = dialog.getByRole('button', { name: 'Save', exact: true });
  const name = dialog.getByPlaceholder('Preset name');
  await dialog.getByText('Example Tool').waitFor();
  await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('placeholder'))).toBe('Preset name');
  await expect(save).toBeDisabled();
  await name.fill('Starter');
  await expect(save, 'nothing chosen').toBeDisabled();
  await dialog.getByPlaceholder('Search packages…').fill('TOOL');
  await expect(dialog.getByText('Other Thing')).toHaveCount(0);
  await dialog.getByRole('checkbox').check();
  await dialog.getByText('1 package(s) selected').waitFor();
  await name.fill('   ');
  await expect(save, 'a blank name').toBeDisabled();
  await name.fill('  Starter ');
  await shot(page, 'presets-editor');
  await save.click();
  await toast(page, 'Preset created.').waitFor();
  const card = page.locator('[data-preset]');
  await card.getByText('Starter', { exact: true }).waitFor();
  await expect(card).toHaveText(/Starter\s+1 package\s+Apply to…\s+Example Tool/, { useInnerText: true });
  const file = () => JSON.parse(readFileSync(join(h.host.dataFolder, 'velmoth', 'package-presets.json'), 'utf8'));
  expect(file().map((p) => [p.name, p.packageIds])).toEqual([['Starter', [TOOL]]]);

  await card.getByRole('button', { name: 'Edit preset' }).click();
  const edit = page.getByRole('dialog', { name: 'Edit preset' });
  await edit.getByPlaceholder('Preset name').fill('Starter Kit');
  await edit.getByText('Other Thing').click();
  await edit.getByText('2 package(s) selected').waitFor();
  await edit.getByRole('button', { name: 'Save', exact: true }).click();
  await toast(page, 'Preset updated.').waitFor();
  await card.getByText('2 packages').waitFor();
  expect(file().map((p) => [p.name, p.packageIds.sort()])).toEqual([['Starter Kit', [OTHER, TOOL]]]);
  await page.getByLabel('Search presets').fill('KIT');
  await card.waitFor();
  await page.getByLabel('Search presets').fill('kit ');
  await page.locator('[data-preset-empty]').waitFor();
  await page.getByLabel('Search presets').fill('');
  await shot(page, 'presets-list');
  await card.getByRole('button', { name: 'Delete preset' }).click();
  await toast(page, 'Preset deleted.').waitFor();
  await page.locator('[data-preset-empty]').waitFor();
  expect(file()).toEqual([]);
});

withHost(
  'presets: Apply to two projects: one through the change flow, its manifest changed on disk; the other skipped',
  async (h, context) => {
    const page = await open(context, h, '/packages/presets', '[data-page=packagesPresets] [data-preset-list]');
    await page.locator('[data-preset]').getByText('Example Tool').waitFor();
    await page.getByRole('button', { name: 'Apply to…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Apply "Avatar Kit" to…' });
    const apply = dialog.getByRole('button', { name: /^Apply to \d project\(s\)$/ });
    await dialog.getByText('OldProject', { exact: true }).waitFor();
    await expect(apply).toBeDisabled();
    await dialog.getByText('Demo', { exact: true }).click();
    await dialog.getByText('OldProject', { exact: true }).click();
    await dialog.getByRole('button', { name: 'Apply to 2 project(s)' }).waitFor();
    await shot(page, 'presets-apply');
    await apply.click();
    const confirm = page.getByRole('dialog', { name: 'Apply Changes' });
    await confirm.getByText('Example Tool').waitFor();
    // The apply dialog beneath names the project being worked on.
    await page.locator('[data-preset-apply]').getByText('Applying to Demo…').waitFor();
    await shot(page, 'presets-apply-confirm');
    await confirm.getByRole('button', { name: 'Apply', exact: true }).click();
    await toast(page, 'Applied "Avatar Kit" to 1 project.').waitFor();
    await toast(page, `Skipped 1 project -- none of "Avatar Kit"'s packages applied: OldProject.`).waitFor();
    await dialog.waitFor({ state: 'hidden' });
    const manifest = JSON.parse(readFileSync(join(h.root, 'Demo', 'Packages', 'vpm-manifest.json'), 'utf8'));
    expect(manifest.dependencies[TOOL]?.version).toBe('1.1.5');
    expect(existsSync(join(h.root, 'Demo', 'Packages', TOOL, 'Runtime', 'Marker.txt'))).toBe(true);
    const old = JSON.parse(readFileSync(join(h.root, 'OldProject', 'Packages', 'vpm-manifest.json'), 'utf8'));
    expect(old.dependencies[TOOL]).toBeUndefined();
  },
  { presets: [{ id: 'a'.repeat(32), name: 'Avatar Kit', packageIds: [TOOL], createdAt: 1, updatedAt: 1 }] },
);
