// Browser tests of what an enabled plugin adds across the interface, against
// the test host's real plugin commands: a fixture plugin with a Library page,
// a project page, a command in each of the three menus, the group item's
// "open-file" command, and the four program events. Its background page
// records every command context and event payload with storage.set, and the
// tests read them from the plugin's data file. Plugin files come from the
// routed web form of the plugin scheme (Chromium cannot load the scheme).
import { createHash } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { routePluginScheme } from './harness.mjs';
import { evaluate, expect, HIDE_TOASTS, newTestPage, refreshPlugins, shot as screenshot, startFlow, test } from './fixtures.mjs';
import { storedZip, writeUnityProject } from './projectFiles.mjs';

const ORIGIN = 'http://orvandel-plugin.localhost';
const TOOL = 'com.example.tool';
const BROKEN = 'com.example.broken';
const EVENTS = ['packages-changed', 'project-opened', 'unity-launched', 'backup-finished'];
const shot = (page, name, options = {}) => screenshot(page, `plugin-contributions-${name}`, { style: HIDE_TOASTS, ...options });

const KIT = {
  id: 'kit',
  name: 'Kit',
  version: '1.0.0',
  // Events with a path reach only a plugin granted "projects:read".
  permissions: ['storage', 'projects:read'],
  events: EVENTS,
  background: 'bg.js',
  pages: [
    { id: 'shelf', title: 'Shelf', entry: 'page.html', location: 'library' },
    { id: 'inspect', title: 'Inspect', entry: 'page.html', location: 'project' },
  ],
  commands: [
    { id: 'tool', title: 'Kit Tool', menus: ['tools'] },
    { id: 'project', title: 'Kit Project', menus: ['project'] },
    { id: 'package', title: 'Kit Package', menus: ['package'] },
    { id: 'open-file', title: 'Open in Kit', menus: [] },
  ],
};
// A page showing the context it was given.
const PAGE = `<!doctype html><html><head><title>kit</title></head><body><h1>Kit page</h1><pre id="context"></pre>
<script>orvandel.ready().then((c) => (document.getElementById('context').textContent = JSON.stringify(c)));</script></body></html>`;
// The background page: every command context and event payload, in arrival order, saved one write after another.
const BACKGROUND = `const log = [];
let saving = Promise.resolve();
const record = (entry) => {
  log.push(entry);
  const copy = log.slice();
  saving = saving.then(() => orvandel.storage.set({ log: copy }));
};
${JSON.stringify(EVENTS)}.forEach((event) => orvandel.on(event, (payload) => record({ event, payload })));
${JSON.stringify(KIT.commands.map((c) => c.id))}.forEach((command) => orvandel.onCommand(command, (context) => record({ command, context })));`;

/** A repository of the example tool (1.0.0 and 1.1.0) and of a package whose archive is missing. */
async function startRepository() {
  const archives = new Map();
  const server = createServer((req, res) => {
    if (req.url === '/index.json') return void res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(index));
    const zip = archives.get(req.url);
    if (zip) return void res.writeHead(200, { 'Content-Type': 'application/zip' }).end(zip);
    res.writeHead(404).end('not here');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}`;
  const index = { name: 'Kit Test Repo', id: 'com.example.kit', author: 'Tests', packages: {} };
  for (const [name, version, displayName, served] of [
    [TOOL, '1.0.0', 'Example Tool', true],
    [TOOL, '1.1.0', 'Example Tool', true],
    [BROKEN, '1.0.0', 'Broken Thing', false],
  ]) {
    const manifest = { name, version, displayName };
    const zip = storedZip({ 'package.json': JSON.stringify(manifest), 'Runtime/Marker.txt': version });
    const path = `/zips/${name}-${version}.zip`;
    if (served) archives.set(path, zip);
    (index.packages[name] ??= { versions: {} }).versions[version] = {
      ...manifest,
      url: base + path,
      zipSHA256: createHash('sha256').update(zip).digest('hex'),
    };
  }
  return { base, index, close: () => server.close() };
}

/**
 * A test host with the projects Demo (the example tool 1.0.0 installed) and Big (whose backup the
 * host holds until told), the repository in its settings, a fake Unity editor, a group with a
 * plugin file item, and the fixture plugin installed and enabled.
 */
async function kitHost(hosts, repo) {
  let data;
  const host = await hosts.start({
    prepare: async (folder) => {
      data = folder;
      const root = join(folder, 'Projects');
      mkdirSync(join(folder, 'velmoth'), { recursive: true });
      writeFileSync(join(folder, 'velmoth', 'settings.json'), JSON.stringify({ ignoreOfficialRepository: true, ignoreCuratedRepository: true }));
      const local = { localPath: join(folder, 'Repos', 'kit-test.json'), url: `${repo.base}/index.json`, name: 'Kit Test Repo', id: 'com.example.kit' };
      mkdirSync(join(folder, 'Repos'), { recursive: true });
      writeFileSync(local.localPath, JSON.stringify({ repo: repo.index }));
      writeFileSync(
        join(folder, 'settings.json'),
        JSON.stringify({ defaultProjectPath: root, projectBackupPath: join(folder, 'Backups'), userRepos: [local] }),
      );
      writeUnityProject(join(root, 'Demo'), { packages: { [TOOL]: '1.0.0' } });
      writeUnityProject(join(root, 'Big'));
      mkdirSync(join(root, 'Big', 'Assets', 'gated-backup-files'), { recursive: true });
      writeFileSync(join(root, 'Big', 'Assets', 'gated-backup-files', 'Model.txt'), 'model\n');
      mkdirSync(join(folder, 'items'), { recursive: true });
      writeFileSync(join(folder, 'items', 'notes.txt'), 'notes');
    },
  });
  const path = (name) => join(data, 'Projects', name);
  expect(await host.call('environment_add_detected_projects', { projectPaths: [path('Demo'), path('Big')] })).toBe('Successful');

  // The editor: a script that notes each start.
  const editor = join(data, 'Editors', '2022.3.22f1', 'Editor', 'Unity');
  const starts = join(data, 'Editors', 'starts');
  mkdirSync(join(editor, '..'), { recursive: true });
  writeFileSync(editor, `#!/bin/sh\necho "$*" >> '${starts}'\n`);
  chmodSync(editor, 0o755);
  await host.answer('environment_unity_versions', { unity_paths: [[editor, '2022.3.22f1', true]], recommended_version: null });

  const item = join(data, 'items', 'notes.txt');
  const group = await host.call('collections_create', {
    name: 'Kit Files',
    description: null,
    coverPath: null,
    bannerPath: null,
    projectPaths: [],
    category: null,
    blenderVersions: null,
  });
  await host.call('collections_add_plugin_item', { id: group.id, pluginId: 'kit', path: item, name: 'notes.txt' });

  const source = mkdtempSync(join(tmpdir(), 'ov-kit-'));
  try {
    writeFileSync(join(source, 'orvandel-plugin.json'), JSON.stringify(KIT));
    writeFileSync(join(source, 'page.html'), PAGE);
    writeFileSync(join(source, 'bg.js'), BACKGROUND);
    await host.call('plugins_install', { source });
    await host.call('plugins_set_enabled', { id: 'kit', enabled: true, granted: ['storage', 'projects:read'] });
  } finally {
    rmSync(source, { recursive: true, force: true });
  }

  const dataFile = join(data, 'velmoth', 'plugin-data', 'kit.json');
  /** What the background page recorded so far. */
  const log = () => (existsSync(dataFile) ? JSON.parse(readFileSync(dataFile, 'utf8')).log : []);
  const commandsRun = () => log().filter((e) => e.command !== undefined);
  const events = (name) =>
    log()
      .filter((e) => e.event === name)
      .map((e) => e.payload);
  const installed = () => {
    const file = join(path('Demo'), 'Packages', TOOL, 'package.json');
    return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')).version : null;
  };
  const editorStarts = () => (existsSync(starts) ? readFileSync(starts, 'utf8').split('\n').filter(Boolean) : []);
  const finish = async () => expect((await host.fetch('/__test/finish', { method: 'POST' })).status).toBe(204);
  return { host, data, path, editor, editorStarts, group, item, log, commandsRun, events, installed, finish };
}

/**
 * The page at `path` on a Linux start-up, its plugin files from the routed origin: the plugin list
 * is read again once the origin is set, so that no frame keeps the address of the unroutable scheme.
 */
async function open(context, h, path) {
  const page = await newTestPage(context, { linux: true });
  await routePluginScheme(page, h.host);
  await page.goto(h.host.url + path);
  await page.waitForSelector('[data-page]', { state: 'attached' });
  await page.evaluate(async (origin) => {
    window.__orvandel.setPluginOrigin(origin);
    await window.__orvandel.queryClient.resetQueries({ queryKey: ['plugins'] });
  }, ORIGIN);
  return page;
}

const frameOf = (page, file) => page.frames().find((f) => f.url() === `${ORIGIN}/kit/${file}`);
const backgroundFrame = (page) => page.locator('iframe[data-plugin-frame="kit"][hidden]');
const contextShown = (frame) => frame.locator('#context');
const libraryTab = (page, key) => page.locator('[data-page=library] [role=tablist] [role=tab]').filter({ hasText: key });
const projectRow = (page, path) => page.locator(`[data-page=library] [data-view] [data-section=all] [data-project="${path}"]`);
const packageRow = (page, id) => page.locator(`[data-package-row="${id}"]`);
/** Opens the Tools menu; answers its items. */
const toolsMenu = async (page) => {
  await page.getByRole('navigation', { name: 'Menu bar' }).getByRole('button', { name: 'Tools' }).click();
  return page.getByRole('menu', { name: 'Tools' }).getByRole('menuitem');
};
/** Waits until the background page's script has run, so that it hears what comes next. */
const backgroundReady = (page) =>
  expect.poll(() => frameOf(page, '_background.html')?.evaluate(() => typeof record) ?? null, { message: 'the background script' }).toBe('function');
const openSection = async (page, key) => {
  const button = page.locator(`[data-section-header="${key}"] button[aria-expanded]`);
  await expect(button).toBeVisible();
  if ((await button.getAttribute('aria-expanded')) === 'false') await button.click();
  await expect(button).toHaveAttribute('aria-expanded', 'true');
};
const toManagePage = async (page, h) => {
  await page.locator('nav [data-entry="library"]').click();
  await page.locator('[data-page=library] [role=tab]', { hasText: 'Unity' }).click();
  await projectRow(page, h.path('Demo')).getByRole('button', { name: 'Manage' }).click();
  await page.locator('[data-page=projectManage]:not([data-loading])').waitFor();
};

/** A test with a repository and a test host of its own (see kitHost). */
const withKit = (name, run) =>
  test(name, async ({ context, hosts }) => {
    const repo = await startRepository();
    try {
      await run(await kitHost(hosts, repo), context);
    } finally {
      repo.close();
    }
  });

withKit('plugin contributions: the library and project tabs, the three menus and the group item, each with its context', async (h, context) => {
  const page = await open(context, h, '/library');
  await expect(backgroundFrame(page)).toHaveCount(1);
  await backgroundReady(page);

  await test.step('the library tab: its title and icon, an empty context, kept mounted while hidden', async () => {
    const shelf = libraryTab(page, 'Shelf');
    await expect(page.locator('[data-page=library] [role=tab]')).toHaveText(['Unity', 'Blender', 'Shelf']);
    await shelf.click();
    await expect(page).toHaveURL(/\/library$/);
    await expect(page.locator('[data-page=library]')).toHaveAttribute('data-tab', 'plugin:kit:shelf');
    await expect(page.locator('[data-page=library] header')).toContainText('Your Shelf projects, from the Kit plugin.');
    const frame = page.frameLocator('[data-tab-panel="plugin:kit:shelf"] iframe[data-plugin-frame="kit"]');
    await expect(contextShown(frame)).toHaveText(JSON.stringify({ pluginId: 'kit', page: 'shelf' }));
    await shot(page, 'library-tab');
    // A mark in the document: the same document when the tab comes back.
    await frame.locator('html').evaluate(() => (window.__mark = 'kept'));
    await libraryTab(page, 'Unity').click();
    await expect(page.locator('[data-tab-panel="plugin:kit:shelf"]')).toHaveAttribute('aria-hidden', 'true');
    await shelf.click();
    await expect(contextShown(frame)).toBeVisible();
    await expect.poll(() => frame.locator('html').evaluate(() => window.__mark)).toBe('kept');
  });

  await test.step('the Tools menu: the command after a separator, run with {}', async () => {
    const items = await toolsMenu(page);
    await expect(items).toHaveText(['Logs', 'Kit Tool']);
    await expect(page.getByRole('menu', { name: 'Tools' }).getByRole('separator')).toHaveCount(1);
    await shot(page, 'tools-menu', { style: '' });
    await items.filter({ hasText: 'Kit Tool' }).click();
    await expect.poll(h.commandsRun).toEqual([{ command: 'tool', context: {} }]);
  });

  await test.step("a project's context menu: the command at its end, run with the project", async () => {
    await libraryTab(page, 'Unity').click();
    await projectRow(page, h.path('Demo')).click({ button: 'right' });
    const menu = page.getByRole('menu', { name: 'Project' });
    await expect(menu.getByRole('menuitem').last()).toHaveText('Kit Project');
    await shot(page, 'project-menu', { style: '' });
    await menu.getByRole('menuitem', { name: 'Kit Project' }).click();
    await expect.poll(() => h.commandsRun().at(-1)).toEqual({ command: 'project', context: { projectPath: h.path('Demo'), projectName: 'Demo' } });
  });

  await test.step("the project tab: chosen on click, the project's path in its context, kept while hidden", async () => {
    await projectRow(page, h.path('Demo')).getByRole('button', { name: 'Manage' }).click();
    await page.locator('[data-page=projectManage]:not([data-loading])').waitFor();
    const tabs = page.locator('[data-page=projectManage] [role=tablist] [role=tab]');
    await expect(tabs).toHaveText(['VPM Packages', 'Unity Packages', 'Settings', 'Info', 'Inspect']);
    await expect(page.locator('[data-panel="plugin:kit:inspect"]')).toHaveCount(0);
    await tabs.filter({ hasText: 'Inspect' }).click();
    const frame = page.frameLocator('[data-panel="plugin:kit:inspect"] iframe[data-plugin-frame="kit"]');
    await expect(contextShown(frame)).toHaveText(JSON.stringify({ projectPath: h.path('Demo'), pluginId: 'kit', page: 'inspect' }));
    await shot(page, 'project-tab');
    // A mark in the document: the same document when the tab comes back.
    await frame.locator('html').evaluate(() => (window.__mark = 'kept'));
    await tabs.filter({ hasText: 'VPM Packages' }).click();
    await expect(page.locator('[data-panel="plugin:kit:inspect"]')).not.toHaveAttribute('data-active');
    await tabs.filter({ hasText: 'Inspect' }).click();
    await expect(page.locator('[data-panel="plugin:kit:inspect"]')).toHaveAttribute('data-active', 'true');
    await expect.poll(() => frame.locator('html').evaluate(() => window.__mark)).toBe('kept');
    await tabs.filter({ hasText: 'VPM Packages' }).click();
  });

  await test.step("a package's menu: the command after Copy Package ID, with the installed version or null", async () => {
    for (const [id, section, name, installedVersion] of [
      [TOOL, 'needs-updates', 'Example Tool', '1.0.0'],
      [BROKEN, 'not-added', 'Broken Thing', null],
    ]) {
      await openSection(page, section);
      await packageRow(page, id).locator('[data-package-id]').click({ button: 'right' });
      const menu = page.locator(`[data-row-menu="${id}"]`);
      const items = menu.getByRole('menuitem');
      await expect(items.last()).toHaveText('Kit Package');
      await expect(items.nth(-2)).toHaveText('Copy Package ID');
      if (installedVersion) await shot(page, 'package-menu', { style: '' });
      await menu.getByRole('menuitem', { name: 'Kit Package' }).click();
      await expect
        .poll(() => h.commandsRun().at(-1))
        .toEqual({ command: 'package', context: { projectPath: h.path('Demo'), packageId: id, packageName: name, installedVersion } });
    }
  });

  await test.step("a group's plugin file item: the open-file button runs {path}", async () => {
    await page.close();
    const groupPage = await open(context, h, `/collections/groups/${h.group.id}`);
    const block = groupPage.locator('[data-plugin-block="kit"]');
    await expect(block.locator('[data-plugin-heading]')).toHaveText('Kit');
    await expect(block.getByText('plugin is off or not installed')).toHaveCount(0);
    const item = block.locator(`[data-plugin-item="${h.item}"]`);
    await expect(item.getByRole('button')).toHaveText(['Open in Kit', 'Show in folder', 'Move', 'Remove from collection']);
    await shot(groupPage, 'group-item');
    await item.getByRole('button', { name: 'Open in Kit' }).click();
    await expect.poll(() => h.commandsRun().at(-1)).toEqual({ command: 'open-file', context: { path: h.item } });

    // The groups grid counts the item under the plugin's name.
    await groupPage.close();
    const grid = await open(context, h, '/collections/groups');
    await expect(grid.locator(`[data-group-card="${h.group.id}"]`).getByText('1 item', { exact: true })).toHaveAttribute('title', '1 Kit');
    // The test ends once the new page's background frame has loaded, not while the host serves it.
    await backgroundReady(grid);
  });
});

withKit('plugin contributions: the four program events reach the plugin, and a cancelled backup sends none', async (h, context) => {
  const page = await open(context, h, '/library');
  await expect(backgroundFrame(page)).toHaveCount(1);
  await backgroundReady(page);

  await test.step('"project-opened" when the project page opens', async () => {
    await toManagePage(page, h);
    await expect.poll(() => h.events('project-opened')).toEqual([{ projectPath: h.path('Demo') }]);
  });

  await test.step('"packages-changed" after a package change, and after a failed one', async () => {
    await openSection(page, 'needs-updates');
    await packageRow(page, TOOL).getByRole('button', { name: 'Upgrade Package' }).click();
    const dialog = page.getByRole('dialog', { name: 'Apply Changes' });
    await expect(dialog.getByRole('button', { name: 'Apply', exact: true })).toBeEnabled();
    await dialog.getByRole('button', { name: 'Apply', exact: true }).click();
    await expect.poll(h.installed).toBe('1.1.0');
    await expect.poll(() => h.events('packages-changed')).toEqual([{}]);
    await expect(page.locator('[data-section-header="needs-updates"]')).toHaveCount(0);

    await openSection(page, 'not-added');
    await packageRow(page, BROKEN).getByRole('button', { name: 'Add Package' }).click();
    await expect(dialog.getByRole('button', { name: 'Apply', exact: true })).toBeEnabled();
    await dialog.getByRole('button', { name: 'Apply', exact: true }).click();
    // The archive is missing from the repository: the download fails.
    await expect(page.locator('.Toastify').getByText('HTTP status client error (404 Not Found)')).toBeVisible();
    await expect.poll(() => h.events('packages-changed')).toEqual([{}, {}]);
    expect(existsSync(join(h.path('Demo'), 'Packages', BROKEN))).toBe(false);
  });

  await test.step('"unity-launched" once the project was opened in Unity', async () => {
    await page.locator('[data-manage-heading]').getByRole('button', { name: 'Open Unity' }).click();
    await expect.poll(h.editorStarts).toHaveLength(1);
    await expect.poll(() => h.events('unity-launched')).toEqual([{ projectPath: h.path('Demo'), unityPath: h.editor }]);
    await page.getByRole('status', { name: 'Opening Unity' }).getByRole('button', { name: 'Close' }).click();
  });

  await test.step('"backup-finished" after a project backup; none after a cancelled one', async () => {
    await page.getByRole('button', { name: 'More project actions' }).click();
    await page.getByRole('menuitem', { name: 'Make Backup' }).click();
    await page.getByRole('dialog', { name: 'Back up "Demo"?' }).getByRole('button', { name: 'Back up now' }).click();
    await expect(page.getByText('Backup was created successfully.')).toBeVisible();
    await expect.poll(() => h.events('backup-finished')).toEqual([{ projectPath: h.path('Demo') }]);

    await startFlow(page, 'startProjectBackupFlow', h.path('Big'));
    await page.getByRole('dialog', { name: 'Back up "Big"?' }).getByRole('button', { name: 'Back up now' }).click();
    const progress = page.getByRole('dialog', { name: 'Backup Project' });
    await expect(progress.getByText('Creating a backup...')).toBeVisible();
    await progress.getByRole('button', { name: 'Cancel' }).click();
    await expect(page.getByText('Backup was canceled.')).toBeVisible();
    await h.finish();
    await expect(progress).toHaveCount(0);
    // The project's page opened again: the cancelled backup's event would have come before this one.
    await toManagePageAgain(page, h);
    await expect.poll(() => h.events('project-opened')).toHaveLength(2);
    expect(h.events('backup-finished')).toEqual([{ projectPath: h.path('Demo') }]);
  });
  expect(h.log().map((e) => e.event)).toEqual([
    'project-opened',
    'packages-changed',
    'packages-changed',
    'unity-launched',
    'backup-finished',
    'project-opened',
  ]);
});

/** Back to the Library and into the project's page again, which sends "project-opened" again. */
async function toManagePageAgain(page, h) {
  await page.getByRole('button', { name: 'Back to projects' }).click();
  await projectRow(page, h.path('Demo')).getByRole('button', { name: 'Manage' }).click();
  await page.locator('[data-page=projectManage]:not([data-loading])').waitFor();
}

withKit('plugin contributions: "Turn off" takes every contribution away at once, "Turn on" brings them back', async (h, context) => {
  const page = await open(context, h, '/library');
  const plugins = async () => {
    await page.getByRole('link', { name: 'Plugins' }).click();
    return page.locator('[data-plugin="kit"]');
  };
  /** Each place a contribution shows, as counts: the background frame, the library tab, the Tools, project and package menu items, the project tab and the group item's button. */
  const everyPlace = async (count) => {
    await expect(backgroundFrame(page)).toHaveCount(count);
    await page.locator('nav [data-entry="library"]').click();
    await expect(libraryTab(page, 'Shelf')).toHaveCount(count);
    const items = await toolsMenu(page);
    await expect(items.filter({ hasText: 'Kit Tool' })).toHaveCount(count);
    await page.keyboard.press('Escape');
    await libraryTab(page, 'Unity').click();
    await projectRow(page, h.path('Demo')).click({ button: 'right' });
    await expect(page.getByRole('menu', { name: 'Project' }).getByRole('menuitem', { name: 'Kit Project' })).toHaveCount(count);
    await page.keyboard.press('Escape');
    await projectRow(page, h.path('Demo')).getByRole('button', { name: 'Manage' }).click();
    await page.locator('[data-page=projectManage]:not([data-loading])').waitFor();
    await expect(page.locator('[data-page=projectManage] [role=tab]', { hasText: 'Inspect' })).toHaveCount(count);
    await openSection(page, 'needs-updates');
    await packageRow(page, TOOL).locator('[data-package-id]').click({ button: 'right' });
    await expect(page.locator(`[data-row-menu="${TOOL}"]`).getByRole('menuitem', { name: 'Copy Package ID' })).toBeVisible();
    await expect(page.locator(`[data-row-menu="${TOOL}"]`).getByRole('menuitem', { name: 'Kit Package' })).toHaveCount(count);
    await page.keyboard.press('Escape');
  };

  await test.step('on: everything in place', async () => {
    await everyPlace(1);
  });

  await test.step('turned off: every contribution and the background frame gone', async () => {
    const card = await plugins();
    await card.getByRole('button', { name: 'Turn off' }).click();
    await expect(card.locator('[data-plugin-state]')).toHaveText('Off');
    await everyPlace(0);
    await shot(page, 'off-project-page');
  });

  await test.step('turned on again: all back', async () => {
    const card = await plugins();
    await card.getByRole('button', { name: 'Turn on' }).click();
    const enable = page.getByRole('dialog').filter({ has: page.locator('[data-enable-dialog]') });
    await enable.getByRole('checkbox', { name: 'I trust this plugin with these permissions' }).check();
    await enable.getByRole('button', { name: 'Enable' }).click();
    await expect(card.locator('[data-plugin-state]')).toHaveText('On');
    await everyPlace(1);
  });

  await test.step('the group item of a plugin that is off keeps the note and offers no open button', async () => {
    await h.host.call('plugins_set_enabled', { id: 'kit', enabled: false, granted: [] });
    await page.close();
    const groupPage = await open(context, h, `/collections/groups/${h.group.id}`);
    const block = groupPage.locator('[data-plugin-block="kit"]');
    await expect(block.getByText('plugin is off or not installed')).toBeVisible();
    await expect(block.locator('[data-plugin-heading]')).toHaveText('kit');
    await expect(block.locator(`[data-plugin-item="${h.item}"]`).getByRole('button')).toHaveText(['Show in folder', 'Move', 'Remove from collection']);
    await shot(groupPage, 'group-item-off');
    await groupPage.close();
    const grid = await open(context, h, '/collections/groups');
    await expect(grid.locator(`[data-group-card="${h.group.id}"]`).getByText('1 item', { exact: true })).toHaveAttribute('title', '1 Plugin files');

    // A link to the off plugin's library tab shows Unity, and the tab under its key once the plugin is on.
    await grid.close();
    const linked = await open(context, h, '/library?tab=plugin:kit:shelf');
    await expect(linked.locator('[data-page=library]')).toHaveAttribute('data-tab', 'unity');
    await expect(linked.locator('[data-page=library] header')).toContainText('Your Unity projects.');
    await h.host.call('plugins_set_enabled', { id: 'kit', enabled: true, granted: ['storage', 'projects:read'] });
    await refreshPlugins(linked);
    await expect(linked.locator('[data-page=library]')).toHaveAttribute('data-tab', 'plugin:kit:shelf');
    await expect(contextShown(linked.frameLocator('[data-tab-panel="plugin:kit:shelf"] iframe'))).toHaveText(
      JSON.stringify({ pluginId: 'kit', page: 'shelf' }),
    );
    await shot(linked, 'linked-tab');
  });
});

test('plugin contributions: a plugin with many library pages runs only the pages opened', async ({ context, hosts }) => {
  const host = await hosts.start();
  const count = 40;
  const many = {
    id: 'many',
    name: 'Many',
    version: '1.0.0',
    pages: Array.from({ length: count }, (_, i) => ({ id: `p${i}`, title: `Shelf ${i}`, entry: 'page.html', location: 'library' })),
  };
  const source = mkdtempSync(join(tmpdir(), 'ov-many-'));
  try {
    writeFileSync(join(source, 'orvandel-plugin.json'), JSON.stringify(many));
    writeFileSync(join(source, 'page.html'), PAGE);
    await host.call('plugins_install', { source });
    await host.call('plugins_set_enabled', { id: 'many', enabled: true, granted: [] });
  } finally {
    rmSync(source, { recursive: true, force: true });
  }
  const page = await open(context, { host }, '/library');
  const tabs = page.locator('[data-page=library] [role=tablist] [role=tab]');
  await expect(tabs).toHaveCount(2 + count);
  const frames = page.locator('[data-page=library] iframe[data-plugin-frame="many"]');
  // The page's timers from here on run when the test says: every background creation the page would make happens.
  await page.clock.install();
  await tabs.filter({ hasText: /^Shelf 7$/ }).click();
  await expect(contextShown(page.frameLocator('[data-tab-panel="plugin:many:p7"] iframe'))).toHaveText(JSON.stringify({ pluginId: 'many', page: 'p7' }));
  await tabs.filter({ hasText: /^Unity$/ }).click();
  for (let round = 0; round < 4; round += 1) await page.clock.runFor(10_000);
  // The built-in tab never shown is made in the background; the plugin's pages only once chosen.
  await expect(page.locator('[data-tab-panel="blender"]')).toHaveCount(1);
  await expect(frames).toHaveCount(1);
  await tabs.filter({ hasText: /^Shelf 30$/ }).click();
  await expect(frames).toHaveCount(2);
  for (let round = 0; round < 4; round += 1) await page.clock.runFor(10_000);
  await expect(frames).toHaveCount(2);
  await expect(page.locator('[data-page=library] [data-tab-panel^="plugin:many:"]')).toHaveCount(2);
});
