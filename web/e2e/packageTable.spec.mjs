// Browser tests of the package table of the project manage page. Each test
// starts a test host of its own on a fresh data folder with one fixture
// project and a package server on 127.0.0.1 with three repositories; plans,
// applies, orders, tags, repository visibility and the sync back are the real
// commands.
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { expect, HIDE_TOASTS, newTestPage, shot as screenshot, test } from './fixtures.mjs';
import { storedZip } from './projectFiles.mjs';

const TOOL = 'com.example.tool';
const LIB = 'com.example.lib';
const APP = 'com.example.app';
const EXTRA = 'com.example.extra';
const FUTURE = 'com.example.future';
const MINE = 'com.example.mine';
const DOCS = 'com.example.docs';

const MAIN_PACKAGES = [
  { name: TOOL, version: '1.0.0', displayName: 'Example Tool' },
  { name: TOOL, version: '1.1.0', displayName: 'Example Tool' },
  { name: LIB, version: '1.0.0', displayName: 'Example Lib', vpmDependencies: { [TOOL]: '>=1.0.0' } },
  { name: APP, version: '1.0.0', displayName: 'Example App', vpmDependencies: { [LIB]: '>=1.0.0' } },
  { name: EXTRA, version: '1.0.0', displayName: 'Extra Helper', description: 'Makes shadows soft', license: 'MIT', url: 'https://github.com/example/extra' },
  { name: FUTURE, version: '1.0.0', displayName: 'Future Thing', unity: '2023.1' },
  // Never downloaded: its address names its source repository.
  {
    name: DOCS,
    version: '1.0.0',
    displayName: 'Docs Package',
    license: 'MIT',
    changelogUrl: 'https://example.com/docs/changelog',
    documentationUrl: 'https://example.com/docs/manual',
    url: 'https://github.com/example/docs/archive/v1.0.0.zip',
  },
];

/** The package server: three repositories; `slow()` lets one archive through per `step()`. */
async function startPackageServer() {
  const archives = new Map();
  let slow = false;
  const waiting = [];
  const server = createServer((req, res) => {
    const zip = archives.get(req.url);
    if (!zip) return void res.writeHead(404).end('not here');
    const send = () => res.writeHead(200, { 'Content-Type': 'application/zip' }).end(zip);
    if (slow) waiting.push(send);
    else send();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}`;
  const repo = (id, name, manifests) => {
    const r = { name, id, author: 'Tests', packages: {} };
    for (const m of manifests) {
      const zip = storedZip({ 'package.json': JSON.stringify(m, null, 2), 'Runtime/Marker.txt': `${m.version}\n` });
      const path = `/zips/${m.name}-${m.version}.zip`;
      archives.set(path, zip);
      r.packages[m.name] ??= { versions: {} };
      r.packages[m.name].versions[m.version] = { ...m, url: m.name === DOCS ? m.url : base + path, zipSHA256: createHash('sha256').update(zip).digest('hex') };
    }
    return r;
  };
  const repos = [
    repo('com.example.table', 'Table Test Repo', MAIN_PACKAGES),
    repo('com.example.second', 'Second Repo', [{ name: 'com.example.second.pkg', version: '1.0.0', displayName: 'Second Package' }]),
    repo('com.example.third', 'Third Repo', [{ name: 'com.example.third.pkg', version: '1.0.0', displayName: 'Third Package' }]),
  ];
  return {
    repos,
    slow: () => (slow = true),
    step: () => waiting.shift()?.(),
    pending: () => waiting.length,
    close() {
      slow = false;
      waiting.splice(0).forEach((send) => send());
      server.close();
    },
  };
}

function writeProject(folder, packages) {
  mkdirSync(join(folder, 'Packages'), { recursive: true });
  mkdirSync(join(folder, 'ProjectSettings'), { recursive: true });
  writeFileSync(
    join(folder, 'ProjectSettings', 'ProjectVersion.txt'),
    'm_EditorVersion: 2022.3.22f1\nm_EditorVersionWithRevision: 2022.3.22f1 (0123456789ab)\n',
  );
  writeFileSync(join(folder, 'Packages', 'manifest.json'), JSON.stringify({ dependencies: {} }, null, 2));
  const locked = {};
  for (const m of packages) {
    locked[m.name] = { version: m.version, dependencies: m.vpmDependencies ?? {} };
    mkdirSync(join(folder, 'Packages', m.name, 'Runtime'), { recursive: true });
    writeFileSync(join(folder, 'Packages', m.name, 'package.json'), JSON.stringify(m, null, 2));
    writeFileSync(join(folder, 'Packages', m.name, 'Runtime', 'Marker.txt'), `${m.version} in the project\n`);
  }
  const dependencies = Object.fromEntries(packages.map((m) => [m.name, { version: m.version }]));
  writeFileSync(join(folder, 'Packages', 'vpm-manifest.json'), JSON.stringify({ dependencies, locked }, null, 2));
}

async function tableHost(hosts, packages) {
  let data;
  let root;
  const host = await hosts.start({
    prepare: async (folder) => {
      data = folder;
      root = join(folder, 'Projects');
      mkdirSync(join(folder, 'Repos'), { recursive: true });
      const userRepos = packages.repos.map((r) => {
        const localPath = join(folder, 'Repos', `${r.id}.json`);
        writeFileSync(localPath, JSON.stringify({ repo: r }, null, 2));
        return { localPath, name: r.name, id: r.id };
      });
      // A user package folder, installed in the project as well.
      const mine = { name: MINE, version: '1.0.0', displayName: 'My Package' };
      const source = join(folder, 'UserPackages', MINE);
      mkdirSync(join(source, 'Runtime'), { recursive: true });
      writeFileSync(join(source, 'package.json'), JSON.stringify(mine, null, 2));
      writeFileSync(join(source, 'Runtime', 'OnlyInSource.txt'), 'old\n');
      mkdirSync(join(folder, 'velmoth'), { recursive: true });
      writeFileSync(join(folder, 'velmoth', 'settings.json'), JSON.stringify({ ignoreOfficialRepository: true, ignoreCuratedRepository: true }, null, 2));
      writeFileSync(
        join(folder, 'settings.json'),
        JSON.stringify({ defaultProjectPath: root, projectBackupPath: join(folder, 'Backups'), userRepos, userPackageFolders: [source] }, null, 2),
      );
      writeProject(join(root, 'Demo'), [MAIN_PACKAGES[0], MAIN_PACKAGES[2], MAIN_PACKAGES[3], mine]);
    },
  });
  const { call } = host;
  const projectPath = join(root, 'Demo');
  await call('environment_add_detected_projects', { projectPaths: [projectPath] });
  return { host, data, projectPath, call, packages, userSource: join(data, 'UserPackages', MINE) };
}

async function openTable(context, h) {
  const page = await newTestPage(context, { linux: true });
  await page.goto(`${h.host.url}/projects/manage?projectPath=${encodeURIComponent(h.projectPath)}`);
  await page.locator('[data-package-table]').waitFor();
  await settled(page);
  return page;
}
const settled = (page) => page.locator('[data-page=projectManage]:not([data-loading])').waitFor();
const shot = (page, name) => screenshot(page, `package-table-${name}`, { style: HIDE_TOASTS });
const toast = (page, text) => page.locator('.Toastify').getByText(text, { exact: typeof text === 'string' });
const row = (page, id) => page.locator(`[data-package-row="${id}"]`);
const rowIds = (page) => page.locator('[data-package-row]').evaluateAll((els) => els.map((e) => e.getAttribute('data-package-row')));
const openSection = async (page, key) => {
  const header = page.locator(`[data-section-header="${key}"]`);
  const button = header.locator('button[aria-expanded]');
  if ((await button.getAttribute('aria-expanded')) === 'false') await button.click();
  await expect(button).toHaveAttribute('aria-expanded', 'true');
};
/** A file's text, null while there is none: a change may be replacing its folder between two reads. */
const textOnDisk = (file) => {
  try {
    return readFileSync(file, 'utf8');
  } catch (e) {
    if (e.code === 'ENOENT') return null;
    throw e;
  }
};
/** The version of a package's folder on disk; null while there is none or its manifest is still being written. */
const installedOnDisk = (h, id) => {
  const text = textOnDisk(join(h.projectPath, 'Packages', id, 'package.json'));
  try {
    return text === null ? null : JSON.parse(text).version;
  } catch {
    return null;
  }
};
/** Confirms the plan of a change once its Apply button is enabled. */
const applyPlan = async (page) => {
  const dialog = page.getByRole('dialog', { name: 'Apply Changes' });
  const apply = dialog.getByRole('button', { name: 'Apply', exact: true });
  await expect(apply).toBeEnabled();
  await apply.click();
  await dialog.waitFor({ state: 'hidden' });
};
/** A test with a package server and a test host of its own (see tableHost). */
const withHost = (name, run) =>
  test(name, async ({ context, hosts }) => {
    const packages = await startPackageServer();
    try {
      await run(await tableHost(hosts, packages), context);
    } finally {
      packages.close();
    }
  });

withHost('package table: rows by status; upgrade, downgrade, add, remove and reinstall run the change flow', async (h, context) => {
  const page = await openTable(context, h);
  const keys = ['needs-updates', 'added', 'not-added'];
  await expect.poll(() => page.locator('[data-section-header]').evaluateAll((els) => els.map((e) => e.getAttribute('data-section-header')))).toEqual(keys);
  for (const k of keys) await openSection(page, k);
  await row(page, FUTURE).waitFor();
  await expect
    .poll(async () => (await rowIds(page)).sort())
    .toEqual([APP, DOCS, EXTRA, FUTURE, LIB, MINE, TOOL, 'com.example.second.pkg', 'com.example.third.pkg'].sort());
  // The package needing a newer Unity cannot be added.
  const futureAdd = row(page, FUTURE).getByRole('button', { name: 'Add Package' });
  await expect(futureAdd).toBeDisabled();
  await expect(futureAdd).toHaveAttribute('title', 'Incompatible with Unity');
  await row(page, EXTRA).locator('[data-chip=license]').getByText('MIT').waitFor();
  await shot(page, 'by-status');

  // Upgrade from the Latest column.
  await row(page, TOOL).getByRole('button', { name: 'Upgrade Package' }).click();
  await applyPlan(page);
  await expect.poll(() => installedOnDisk(h, TOOL), { message: 'the upgraded version on disk' }).toBe('1.1.0');
  await settled(page);
  await expect(row(page, TOOL).locator('[data-installed]'), 'the row showing 1.1.0').toHaveText('1.1.0');
  await expect(page.locator('[data-section-header="needs-updates"]'), 'no section left without rows').toHaveCount(0);

  // Downgrade from the version picker.
  await row(page, TOOL).locator('[data-version-picker]').click();
  const menu = page.locator('[data-version-menu]');
  await menu.locator('[data-version-option="1.0.0"]').waitFor();
  await expect
    .poll(() => menu.locator('[data-version-option]').evaluateAll((els) => els.map((e) => e.getAttribute('data-version-option'))))
    .toEqual(['1.1.0', '1.0.0']);
  await shot(page, 'version-picker');
  await menu.locator('[data-version-option="1.0.0"]').click();
  await applyPlan(page);
  await expect.poll(() => installedOnDisk(h, TOOL), { message: 'the downgraded version on disk' }).toBe('1.0.0');
  await settled(page);

  // Add, then remove, then reinstall another.
  await row(page, EXTRA).getByRole('button', { name: 'Add Package' }).click();
  await applyPlan(page);
  await expect.poll(() => installedOnDisk(h, EXTRA), { message: 'the added package on disk' }).toBe('1.0.0');
  await settled(page);
  await row(page, EXTRA).getByRole('button', { name: 'Remove Package' }).click();
  await applyPlan(page);
  await expect.poll(() => installedOnDisk(h, EXTRA), { message: 'the removed package gone' }).toBeNull();
  await settled(page);
  writeFileSync(join(h.projectPath, 'Packages', LIB, 'Runtime', 'Marker.txt'), 'edited\n');
  await row(page, LIB).getByRole('button', { name: 'Reinstall' }).click();
  await applyPlan(page).catch(() => {});
  const marker = join(h.projectPath, 'Packages', LIB, 'Runtime', 'Marker.txt');
  await expect.poll(() => textOnDisk(marker), { message: 'the reinstalled files' }).toBe('1.0.0\n');
});

withHost('package table: the progress strip while a slowed apply runs, the rows staying in place', async (h, context) => {
  const page = await openTable(context, h);
  await openSection(page, 'added');
  await openSection(page, 'not-added');
  await row(page, EXTRA).waitFor();
  // A short window, and the table scrolled a little: the strip's arrival must not move the rows.
  await page.setViewportSize({ width: 1200, height: 520 });
  await openSection(page, 'needs-updates');
  await page.locator('[data-package-table]').evaluate((e) => (e.scrollTop = 60));
  const before = await row(page, LIB).boundingBox();
  h.packages.slow();
  // A click without focus: closing the dialog then gives the focus back to nothing that would scroll into view.
  await row(page, EXTRA)
    .getByRole('button', { name: 'Add Package' })
    .evaluate((b) => b.click());
  await applyPlan(page);
  const strip = page.locator('[data-progress-strip]');
  await strip.waitFor();
  await expect.poll(() => h.packages.pending(), { message: 'a download waiting' }).toBeGreaterThan(0);
  await expect(strip.locator('[data-progress-text]')).toHaveText(/^(Applying changes…|Installing \d+\/1 —.*)$/, { useInnerText: true });
  const during = await row(page, LIB).boundingBox();
  expect(Math.abs(during.y - before.y), `the row stays in place (${before.y} -> ${during.y})`).toBeLessThan(2);
  await shot(page, 'progress-strip');
  while (installedOnDisk(h, EXTRA) === null) {
    h.packages.step();
    await expect.poll(() => h.packages.pending() > 0 || installedOnDisk(h, EXTRA) !== null, { message: 'the next download or the end' }).toBe(true);
  }
  await strip.waitFor({ state: 'detached' });
});

withHost(
  'package table: search, F3 and Ctrl+F; grouping off gives a flat list whose drag is saved; a section drag saves the category order',
  async (h, context) => {
    const page = await openTable(context, h);
    await openSection(page, 'added');
    await openSection(page, 'not-added');
    await row(page, EXTRA).waitFor();
    await page.keyboard.press('F3');
    const search = page.locator('[data-package-search]');
    await expect(search, 'the search focused by F3').toBeFocused();
    await search.fill('shadows soft');
    await expect.poll(() => rowIds(page), { message: 'only the matching row' }).toEqual([EXTRA]);
    await search.fill('');
    await page.locator('[data-package-toolbar] h2').click();
    await page.keyboard.press('Control+f');
    await expect(page.locator('[data-package-search]'), 'the search focused by Ctrl+F').toBeFocused();
    await page.keyboard.press('Escape');

    // Tags make category sections; a section drag saves the order.
    await h.call('environment_set_package_tags', { packageId: EXTRA, tags: ['alpha'] });
    await h.call('environment_set_package_tags', { packageId: FUTURE, tags: ['beta'] });
    await page.reload();
    await page.locator('[data-section-header="category:alpha"]').waitFor();
    const drag = async (from, to) => {
      const a = await from.boundingBox();
      const b = await to.boundingBox();
      await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
      await page.mouse.down();
      await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2 + 6, { steps: 3 });
      await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2, { steps: 8 });
      await page.mouse.up();
    };
    await drag(
      page.locator('[data-section-header="category:beta"] [data-section-handle]'),
      page.locator('[data-section-header="category:alpha"] [data-section-handle]'),
    );
    await expect
      .poll(() => h.call('environment_project_category_order_get', { projectPath: h.projectPath }), { message: 'the category order saved' })
      .toEqual(['beta', 'alpha']);
    await shot(page, 'by-status-categories');

    // By tag.
    await page.locator('[data-package-filters]').click();
    await page.locator('[data-filter-section=grouping]').click();
    await page.locator('[data-grouping-mode=tag]').click();
    await page.keyboard.press('Escape');
    await page.locator('[data-section-header="tag:__untagged__"]').waitFor();
    await openSection(page, 'tag:__untagged__');
    await shot(page, 'by-tag');

    // Grouping off: no headers, a drag across the whole list.
    await h.call('environment_set_group_manage_packages', { groupManagePackages: false });
    await page.reload();
    await page.locator('[data-packages-tab][data-grouping=off]').waitFor();
    await row(page, FUTURE).waitFor();
    await expect(page.locator('[data-section-header]')).toHaveCount(0);
    const ids = await rowIds(page);
    const first = ids[0];
    const last = ids[3];
    await drag(row(page, last).locator('[data-drag-handle]'), row(page, first).locator('[data-drag-handle]'));
    try {
      await expect
        .poll(async () => (await h.call('environment_get_package_custom_order', { projectPath: h.projectPath }))?.[0], {
          message: 'the dragged row first in the saved order',
        })
        .toBe(last);
    } catch (e) {
      await shot(page, 'flat-failed');
      const saved = await h.call('environment_get_package_custom_order', { projectPath: h.projectPath });
      throw new Error(`${e.message}: saved ${JSON.stringify(saved)}, shown ${JSON.stringify(await rowIds(page))}`);
    }
    await expect.poll(async () => (await rowIds(page))[0], { message: 'the dragged row first on screen' }).toBe(last);
    await shot(page, 'flat');
  },
);

withHost(
  'package table: the filters menu: pre-releases need their confirmation; Clear filters shows two hidden repositories and refetches once',
  async (h, context) => {
    await h.call('environment_hide_repository', { repository: 'com.example.second' });
    await h.call('environment_hide_repository', { repository: 'com.example.third' });
    const page = await openTable(context, h);
    await page.locator('[data-package-filters] [data-filter-badge]').getByText('2', { exact: true }).waitFor();
    await page.locator('[data-package-filters]').click();
    const menu = page.locator('[data-filters-menu]');
    await menu.waitFor();
    await shot(page, 'filters-menu');
    await menu.locator('[data-filter-section=other]').click();
    await menu.locator('[data-filter-entry=prerelease]').click();
    const dialog = page.getByRole('dialog', { name: 'Show Prerelease Packages' });
    await dialog.waitFor();
    await shot(page, 'prerelease-confirm');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'hidden' });
    expect((await h.call('environment_repositories_info')).show_prerelease_packages).toBe(false);

    await page.locator('[data-package-filters]').click();
    let infoReads = 0;
    page.on('request', (r) => {
      if (r.url().endsWith('/__ipc/environment_repositories_info')) infoReads++;
    });
    await menu.locator('[data-clear-filters]').click();
    await expect
      .poll(async () => (await h.call('environment_repositories_info')).hidden_user_repositories, { message: 'both repositories shown' })
      .toHaveLength(0);
    await expect.poll(() => infoReads, { message: 'the repositories info read again' }).toBeGreaterThanOrEqual(1);
    await settled(page);
    expect(infoReads, 'read once, at the end').toBe(1);
    await expect(page.locator('[data-filter-badge]'), 'no active filters').toHaveCount(0);
  },
);

withHost('package table: the row menu sets tags, a nickname and the hidden mark, opens the links and the repository, copies the id', async (h, context) => {
  await h.call('environment_create_package_tag', { name: 'alpha' });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: h.host.url });
  const page = await openTable(context, h);
  await openSection(page, 'not-added');
  const menuOf = async (id) => {
    await row(page, id).locator('[data-package-id]').click({ button: 'right' });
    const menu = page.locator(`[data-row-menu="${id}"]`);
    await menu.waitFor();
    return menu;
  };
  const choose = async (id, name) => (await menuOf(id)).getByRole(/^menuitem/.test(name) ? name : 'menuitem', { name, exact: true }).click();
  const saved = (command) => h.call(command);

  // What a row offered by a repository, with links and a source, offers, in order.
  let menu = await menuOf(DOCS);
  await expect
    .poll(() =>
      menu
        .locator('[role=menuitem], [role=menuitemcheckbox], [role=separator]')
        .evaluateAll((els) => els.map((e) => (e.getAttribute('role') === 'separator' ? '—' : e.textContent.trim()))),
    )
    .toEqual([
      'alpha',
      'Manage tags…',
      '—',
      'Add Package',
      'See Changelog',
      'See Documentation',
      'License: MIT',
      'View license source',
      '—',
      'View repo',
      '—',
      'Set nickname…',
      'Hide package',
      '—',
      'Copy Package ID',
    ]);
  await shot(page, 'row-menu-available');

  // A tag item adds the tag: the row moves into the tag's category section, its chip shown; the menu marks it.
  await menu.getByRole('menuitemcheckbox', { name: 'alpha' }).click();
  await expect.poll(async () => (await saved('environment_get_package_tags'))[DOCS], { message: 'the tag saved' }).toEqual(['alpha']);
  await page.locator('[data-section-header="category:alpha"]').waitFor();
  await openSection(page, 'category:alpha');
  await row(page, DOCS).locator('[data-tag-chip=alpha]').waitFor();
  menu = await menuOf(DOCS);
  await expect(menu.getByRole('menuitemcheckbox', { name: 'alpha' })).toHaveAttribute('aria-checked', 'true');
  // "Manage tags…" opens the tag editor, which counts the package under the tag.
  await menu.getByRole('menuitem', { name: 'Manage tags…' }).click();
  const editor = page.locator('[data-tag-editor]');
  await editor.locator('[data-tag-row=alpha]').getByText('1 package', { exact: true }).waitFor();
  await shot(page, 'tag-editor');
  await page.keyboard.press('Escape');
  await editor.waitFor({ state: 'detached' });

  // A nickname is shown in place of the name, the name after it; the menu then offers to edit it.
  await choose(DOCS, 'Set nickname…');
  const nickname = page.locator('[data-nickname-dialog]');
  await nickname.getByRole('textbox', { name: 'Nickname' }).fill('  Handbook  ');
  await shot(page, 'nickname');
  await nickname.getByRole('button', { name: 'Save' }).click();
  await expect.poll(async () => (await saved('environment_get_package_nicknames'))[DOCS], { message: 'the trimmed nickname saved' }).toBe('Handbook');
  await expect(row(page, DOCS).locator('[data-package-name]'), 'the nickname shown').toHaveText(/^Handbook\s*\(Docs Package\)$/, { useInnerText: true });
  await choose(DOCS, 'Edit nickname…');
  await expect(nickname.getByRole('textbox', { name: 'Nickname' })).toHaveValue('Handbook');
  await nickname.getByRole('button', { name: 'Cancel' }).click();
  await nickname.waitFor({ state: 'detached' });

  // Hiding takes the row out until hidden packages are shown; then it carries the badge and can be unhidden.
  await choose(DOCS, 'Hide package');
  await expect.poll(() => saved('environment_get_hidden_packages'), { message: 'the hidden mark saved' }).toEqual([DOCS]);
  await row(page, DOCS).waitFor({ state: 'detached' });
  const toggle = page.locator('[data-hidden-toggle]');
  await expect(toggle).toHaveText('Hidden (1)');
  await toggle.click();
  await row(page, DOCS).locator('[data-hidden-badge]').waitFor();
  await shot(page, 'hidden-shown');
  await choose(DOCS, 'Unhide package');
  await expect.poll(() => saved('environment_get_hidden_packages'), { message: 'the hidden mark gone' }).toHaveLength(0);
  await toggle.waitFor({ state: 'detached' });
  await expect(row(page, DOCS).locator('[data-hidden-badge]')).toHaveCount(0);

  // The link entries open their addresses; "View repo" the repository's packages.
  for (const [entry, url] of [
    ['See Changelog', 'https://example.com/docs/changelog'],
    ['See Documentation', 'https://example.com/docs/manual'],
    ['License: MIT', 'https://spdx.org/licenses/MIT.html'],
    ['View license source', 'https://github.com/example/docs'],
  ]) {
    await choose(DOCS, entry);
    await expect.poll(() => h.host.ops(), { message: `${entry} opening ${url}` }).toContain(`open:${url}`);
  }
  await choose(DOCS, 'View repo');
  const repository = page.getByRole('dialog', { name: 'Table Test Repo' });
  await repository.locator(`[data-repository-packages] [data-package="${DOCS}"]`).waitFor();
  await page.keyboard.press('Escape');
  await repository.waitFor({ state: 'detached' });

  // The id to the clipboard, with its toast.
  await choose(DOCS, 'Copy Package ID');
  await toast(page, 'Package ID copied.').waitFor();
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(DOCS);

  // An installed row's menu removes it through the change flow.
  await openSection(page, 'added');
  await choose(APP, 'Remove Package');
  await applyPlan(page);
  await expect.poll(() => installedOnDisk(h, APP), { message: 'the removed package gone from disk' }).toBeNull();
});

withHost('package table: the row menu finds dependents and syncs a user package back to its source', async (h, context) => {
  const page = await openTable(context, h);
  await openSection(page, 'needs-updates');
  await openSection(page, 'added');
  await row(page, TOOL).waitFor();
  await row(page, TOOL).locator('[data-package-id]').click({ button: 'right' });
  const menu = page.locator(`[data-row-menu="${TOOL}"]`);
  await menu.waitFor();
  await shot(page, 'row-menu');
  await menu.getByRole('menuitem', { name: 'Find dependents…' }).click();
  const dependents = page.locator('[data-dependents-dialog]');
  await dependents.getByText('What depends on "Example Tool"?').waitFor();
  await expect(dependents.locator('[data-dependents=direct] [data-dependent]')).toHaveText(['Example Lib']);
  await expect(dependents.locator('[data-dependents=transitive] [data-dependent]')).toHaveText(['Example App']);
  await shot(page, 'dependents');
  await dependents.getByRole('button', { name: 'Close' }).click();
  await dependents.waitFor({ state: 'hidden' });

  await openSection(page, 'added');
  await row(page, MINE).locator('[data-package-id]').click({ button: 'right' });
  await page.locator(`[data-row-menu="${MINE}"]`).getByRole('menuitem', { name: 'Sync back to source…' }).click();
  const sync = page.locator('[data-sync-back-dialog]');
  await sync.getByText('Sync “My Package” back to its source?').waitFor();
  await expect(sync.locator('[data-sync-folder]')).toHaveText(h.userSource);
  await sync.getByText("Anything at that folder not also present in this project's copy will be lost.").waitFor();
  await shot(page, 'sync-back');
  await sync.getByRole('button', { name: 'Sync', exact: true }).click();
  await toast(page, 'Synced “My Package” back to its source.').waitFor();
  expect(readFileSync(join(h.userSource, 'Runtime', 'Marker.txt'), 'utf8')).toBe('1.0.0 in the project\n');
  expect(existsSync(join(h.userSource, 'Runtime', 'OnlyInSource.txt')), 'files only in the source are gone from it').toBe(false);
});
