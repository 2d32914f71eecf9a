// Browser tests of the package change flow, reached through the flows of the
// test entry object (`window.__orvandel.flows`). Each test starts a test host
// of its own on a fresh data folder with a fixture project, and a package
// server on 127.0.0.1: a repository index listed in the fixture settings, a
// second index that only the (scripted) catalog names, and the package
// archives with their SHA-256. Plans and applies are the real commands.
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { expect, flowEnd, HIDE_TOASTS, newTestPage, shot as screenshot, startFlow, test, toastShown } from './fixtures.mjs';
import { storedZip, writeUnityProject } from './projectFiles.mjs';

const TOOL = 'com.example.tool';
const NEW = 'com.example.new';

/** [id, version, manifest fields] of the main repository's packages. */
const MAIN_PACKAGES = [
  [TOOL, '1.0.0', { displayName: 'Example Tool' }],
  [TOOL, '1.1.0', { displayName: 'Example Tool' }],
  [TOOL, '2.0.0', { displayName: 'Example Tool', legacyFolders: { 'Assets/OldTool': '' } }],
  [NEW, '1.0.0', { displayName: 'New <i>Thing</i>', vpmDependencies: { [TOOL]: '>=2.0.0' }, changelogUrl: 'https://example.com/new/CHANGELOG.md' }],
  ['com.example.needs', '1.0.0', { displayName: 'Needs Dep', vpmDependencies: { 'com.example.dep': '>=1.0.0' } }],
  ['com.example.edge', '1.0.0', { displayName: 'Edge Tool', vpmDependencies: { 'com.example.pre': '>=1.0.0' } }],
  ['com.example.pre', '1.1.0-beta.1', { displayName: 'Pre Thing' }],
];
const EXTRA_PACKAGES = [['com.example.dep', '1.0.0', { displayName: 'The Dependency' }]];

/** The package server; `hold(path)` keeps answers to that path back until `release()`. */
async function startPackageServer() {
  const archives = new Map();
  const held = new Set();
  let waiting = [];
  const server = createServer((req, res) => {
    const answer = () => {
      const doc = documents[req.url];
      if (doc) return void res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(doc));
      const zip = archives.get(req.url);
      if (zip) return void res.writeHead(200, { 'Content-Type': 'application/zip' }).end(zip);
      res.writeHead(404).end('not here');
    };
    if (held.has(req.url)) waiting.push(answer);
    else answer();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}`;
  const index = (id, name, packages) => {
    const out = { name, id, author: 'Tests', packages: {} };
    for (const [pkg, version, fields] of packages) {
      const manifest = { name: pkg, version, ...fields };
      const zip = storedZip({ 'package.json': JSON.stringify(manifest, null, 2), 'Runtime/Marker.txt': `${pkg} ${version}\n` });
      const path = `/zips/${pkg}-${version}.zip`;
      archives.set(path, zip);
      (out.packages[pkg] ??= { versions: {} }).versions[version] = { ...manifest, url: base + path, zipSHA256: createHash('sha256').update(zip).digest('hex') };
    }
    return out;
  };
  const documents = {
    '/index.json': index('com.example.main', 'Main Test Repo', MAIN_PACKAGES),
    '/extra.json': index('com.example.extra', 'Extra Tools', EXTRA_PACKAGES),
  };
  return {
    base,
    documents,
    hold: (path) => held.add(path),
    release() {
      held.clear();
      waiting.forEach((a) => a());
      waiting = [];
    },
    close() {
      this.release();
      server.close();
    },
  };
}

const version = (text) => {
  const [core, pre = ''] = text.split('-');
  const [major, minor, patch] = core.split('.').map(Number);
  return { major, minor, patch, pre, build: '' };
};
const record = (name, text, display_name = null) => ({ name, display_name, version: version(text) });

/** A host with the project "Demo" (the example tool 1.0.0 installed, plus `files`) and the main repository in its settings. */
async function changeHost(hosts, packages, files = {}) {
  let root;
  const host = await hosts.start({
    prepare: async (data) => {
      root = join(data, 'Projects');
      mkdirSync(join(data, 'velmoth'), { recursive: true });
      writeFileSync(join(data, 'velmoth', 'settings.json'), JSON.stringify({ ignoreOfficialRepository: true, ignoreCuratedRepository: true }, null, 2));
      // The repository's cache file holds its index already, so that the first package list has it.
      const repo = { localPath: join(data, 'Repos', 'main-test.json'), url: `${packages.base}/index.json`, name: 'Main Test Repo', id: 'com.example.main' };
      mkdirSync(join(data, 'Repos'), { recursive: true });
      writeFileSync(repo.localPath, JSON.stringify({ repo: packages.documents['/index.json'] }, null, 2));
      writeFileSync(
        join(data, 'settings.json'),
        JSON.stringify({ defaultProjectPath: root, projectBackupPath: join(data, 'Backups'), userRepos: [repo] }, null, 2),
      );
      writeUnityProject(join(root, 'Demo'), { packages: { [TOOL]: '1.0.0' } });
      for (const [file, text] of Object.entries(files)) {
        mkdirSync(join(root, 'Demo', file, '..'), { recursive: true });
        writeFileSync(join(root, 'Demo', file), text);
      }
    },
  });
  const { call, answer } = host;
  const finish = async () => expect((await host.fetch('/__test/finish', { method: 'POST' })).status).toBe(204);
  const demo = join(root, 'Demo');
  const installed = (name) => {
    const file = join(demo, 'Packages', name, 'package.json');
    return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')).version : null;
  };
  const manifest = () => JSON.parse(readFileSync(join(demo, 'Packages', 'vpm-manifest.json'), 'utf8'));
  return { host, packages, demo, call, answer, finish, installed, manifest };
}

/** The page on a Linux start-up, with the project's details and the package list cached and the `post-package-changes` events counted. */
async function open(context, h) {
  const page = await newTestPage(context, { linux: true });
  await page.goto(`${h.host.url}/library`);
  await page.waitForSelector('[data-page]', { state: 'attached' });
  await page.evaluate(async (path) => {
    window.__postChanges = 0;
    document.addEventListener('post-package-changes', () => window.__postChanges++);
    const o = window.__orvandel;
    await o.queryClient.fetchQuery({ queryKey: ['projectDetails', path], queryFn: () => o.commands.projectDetails({ projectPath: path }) });
    // The plan commands work on the package list the pages have loaded.
    await o.queryClient.fetchQuery({ queryKey: ['environmentPackages'], queryFn: () => o.commands.environmentPackages() });
  }, h.demo);
  return page;
}

const expectFlowEnd = async (page, end) => {
  await expect.poll(() => flowEnd(page), { message: 'the end of the flow' }).toBeTruthy();
  expect(await flowEnd(page)).toEqual(end);
};
const expectPostChanges = (page, count) =>
  expect.poll(() => page.evaluate(() => window.__postChanges), { message: 'the post-package-changes events' }).toBe(count);
const shot = (page, name) => screenshot(page, `changes-${name}`, { style: HIDE_TOASTS });
const toast = (page, text) => page.locator('.Toastify').getByText(text, { exact: typeof text === 'string' });

/**
 * Records whether each confirmation's Apply button was disabled when it appeared. A careful plan
 * arms the button a second later: on a busy machine the test may look only after that.
 */
const recordApplyOnShow = (page) =>
  page.evaluate(() => {
    window.__applyOnShow = [];
    const seen = new WeakSet();
    new MutationObserver(() => {
      for (const button of document.querySelectorAll('[data-change-confirmation] button')) {
        if (button.textContent !== 'Apply' || seen.has(button)) continue;
        seen.add(button);
        window.__applyOnShow.push(button.disabled);
      }
    }).observe(document, { subtree: true, childList: true });
  });
const expectApplyDisabledOnShow = (page) =>
  expect.poll(() => page.evaluate(() => window.__applyOnShow), { message: 'Apply disabled when the confirmation appeared' }).toEqual([true]);

/** Holds the page's calls of `command` until the answer's `release()`; `seen` tells whether one was made. */
async function holdCommand(page, command) {
  let release;
  const gate = new Promise((r) => (release = r));
  let seen = false;
  await page.route(`**/__ipc/${command}`, async (route) => {
    seen = true;
    await gate;
    await route.continue();
  });
  return { release, seen: () => seen };
}

/** A test with a package server and a test host of its own (see changeHost). */
const withHost = (name, files, run) =>
  test(name, async ({ context, hosts }) => {
    const packages = await startPackageServer();
    try {
      await run(await changeHost(hosts, packages, files), context);
    } finally {
      packages.close();
    }
  });

withHost(
  'changes: an install confirmed with its major upgrade and legacy folder, applied with progress',
  { 'Assets/OldTool/Old.cs': '// old\n' },
  async (h, context) => {
    const page = await open(context, h);
    await recordApplyOnShow(page);
    const plan = await holdCommand(page, 'project_install_packages');
    h.packages.hold(`/zips/${TOOL}-2.0.0.zip`);
    await startFlow(page, 'applyChanges', h.demo, { type: 'install', pkg: record(NEW, '1.0.0', 'New <i>Thing</i>') });
    await toast(page, 'Working out what needs to change…').waitFor();
    plan.release();

    const dialog = page.getByRole('dialog', { name: 'Apply Changes' });
    await dialog.getByText("You're applying the following changes to the project.").waitFor();
    // A major upgrade asks for care: "Apply" waits a moment before it can be pressed.
    const apply = dialog.getByRole('button', { name: 'Apply', exact: true });
    await expectApplyDisabledOnShow(page);
    await expect(dialog.locator('[data-kind-pill]')).toHaveText(['1 install', '1 major upgrade'], { useInnerText: true });
    const major = dialog.locator(`[data-change="${TOOL}"]`);
    await expect(major).toHaveText(/Example Tool\s*1\.0\.0\s*2\.0\.0\s*May affect compatibility/, { useInnerText: true });
    await expect(major).toHaveAttribute('class', /bg-warning/);
    const added = dialog.locator(`[data-change="${NEW}"]`);
    await expect(added).toHaveText(/^New <i>Thing<\/i>\s*1\.0\.0\s*See Changelog$/, { useInnerText: true });
    await dialog.getByRole('note').filter({ hasText: 'There are changes that may affect compatibility.' }).waitFor();
    const legacy = dialog.locator('[data-plan-section=legacy]');
    await expect(legacy.getByRole('heading')).toHaveText('The following legacy files and directories will be removed.', { useInnerText: true });
    await expect(legacy.locator('li')).toHaveText(['Assets/OldTool'], { useInnerText: true });
    await dialog.getByText('2 package changes').waitFor();
    await shot(page, 'confirm');
    await expect(apply, 'Apply enabled').toBeEnabled();
    await apply.click();

    // One archive is held: the toast counts the installed one, the downloads list shows the project.
    await toast(page, /^Installed 1 of 2: /).waitFor();
    await page.getByRole('button', { name: 'Download in progress' }).first().click();
    const entry = page.locator(`[data-download="package:${h.demo}"]`);
    await entry.getByText('Demo').waitFor();
    await screenshot(page, 'changes-progress');
    h.packages.release();

    await toast(page, 'New <i>Thing</i> version 1.0.0 was installed successfully.').waitFor();
    await expectFlowEnd(page, { value: true });
    await entry.waitFor({ state: 'detached' });
    expect(h.installed(NEW)).toBe('1.0.0');
    expect(h.installed(TOOL)).toBe('2.0.0');
    expect(h.manifest().dependencies[NEW].version).toBe('1.0.0');
    expect(h.manifest().locked[TOOL].version).toBe('2.0.0');
    expect(existsSync(join(h.demo, 'Assets', 'OldTool'))).toBe(false);
    // The loading toast ends with the command.
    await toast(page, /^Installed \d of 2: /).waitFor({ state: 'detached' });
  },
);

withHost('changes: a harmless plan is applied without asking; Cancel and Escape change nothing', {}, async (h, context) => {
  const page = await open(context, h);
  await startFlow(page, 'applyChanges', h.demo, { type: 'install', pkg: record(TOOL, '1.1.0', 'Example Tool') }, { autoConfirmSafe: true });
  await expectFlowEnd(page, { value: true });
  await toastShown(page, 'Example Tool version 1.1.0 was installed successfully.');
  expect(h.installed(TOOL)).toBe('1.1.0');

  // A downgrade is not harmless: the dialog asks, and backing out leaves the project as it is.
  const details = () =>
    page.evaluate(
      (path) =>
        window.__orvandel.queryClient.fetchQuery({
          queryKey: ['projectDetails', path],
          queryFn: () => window.__orvandel.commands.projectDetails({ projectPath: path }),
          staleTime: 0,
        }),
      h.demo,
    );
  await details();
  const dialog = page.getByRole('dialog', { name: 'Apply Changes' });
  for (const backOut of [() => dialog.getByRole('button', { name: 'Cancel' }).click(), () => page.keyboard.press('Escape')]) {
    await startFlow(page, 'applyChanges', h.demo, { type: 'install', pkg: record(TOOL, '1.0.0', 'Example Tool') }, { autoConfirmSafe: true });
    await dialog.locator('[data-kind-pill="3"]').getByText('1 downgrade').waitFor();
    await backOut();
    await expectFlowEnd(page, { value: false });
    await dialog.waitFor({ state: 'hidden' });
  }
  expect(h.installed(TOOL)).toBe('1.1.0');
  expect(h.manifest().locked[TOOL].version).toBe('1.1.0');
});

withHost('changes: a plan made stale by another plan fails with "changes version mismatch"', {}, async (h, context) => {
  const page = await open(context, h);
  await startFlow(page, 'mutateApplyChanges', h.demo, { type: 'install', pkg: record(TOOL, '2.0.0', 'Example Tool') });
  const dialog = page.getByRole('dialog', { name: 'Apply Changes' });
  await dialog.locator(`[data-change="${TOOL}"]`).waitFor();
  await h.call('project_install_packages', { projectPath: h.demo, installs: [[TOOL, '1.1.0']], forcePrerelease: false });
  const apply = dialog.getByRole('button', { name: 'Apply', exact: true });
  await expect(apply, 'Apply enabled').toBeEnabled();
  await apply.click();
  await toast(page, 'changes version mismatch').waitFor();
  await expectFlowEnd(page, { value: false });
  await expectPostChanges(page, 1);
  expect(h.installed(TOOL)).toBe('1.0.0');
  await expect(page.locator('[data-download^="package:"]')).toHaveCount(0);
});

withHost('changes: conflicts, unused removals and names with markup in the confirmation dialog', {}, async (h, context) => {
  const page = await open(context, h);
  // A plan with every section, answered in the page's network: the planner makes conflicts only for real conflicting packages.
  const bold = {
    name: 'com.example.bold',
    display_name: 'Bold <b>Kit</b>',
    description: null,
    keywords: [],
    version: version('1.0.0'),
    unity: null,
    changelog_url: 'ftp://example.com/changes.txt',
    documentation_url: null,
    url: null,
    license: null,
    vpm_dependencies: [],
    legacy_packages: [],
    is_yanked: false,
  };
  const planned = {
    changes_version: 1,
    package_changes: [
      ['com.example.bold', { InstallNew: bold }],
      [TOOL, { Remove: 'Unused' }],
    ],
    remove_legacy_files: ['Assets/Old/Script.cs'],
    remove_legacy_folders: [],
    conflicts: [['com.example.bold', { packages: [TOOL, 'com.example.elsewhere'], unity_conflict: true, unlocked_names: ['com.example.bold-copy'] }]],
  };
  await page.route('**/__ipc/project_change_packages', (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify(planned) }));
  await recordApplyOnShow(page);
  await startFlow(
    page,
    'applyChanges',
    h.demo,
    { type: 'changePackages', installs: [['com.example.bold', '1.0.0']], removeIds: [], hasUnityIncompatibleLatest: false },
    { autoConfirmSafe: true },
  );
  const dialog = page.getByRole('dialog', { name: 'Apply Changes' });
  await dialog.locator('[data-change="com.example.bold"]').waitFor();
  const apply = dialog.getByRole('button', { name: 'Apply', exact: true });
  await expectApplyDisabledOnShow(page);
  await expect(apply).toHaveAttribute('class', /bg-destructive/);
  await expect(dialog.locator('[data-kind-pill]')).toHaveText(['1 install', '1 remove (unused)'], { useInnerText: true });
  await dialog.getByRole('note').filter({ hasText: 'There are some incompatibility with some other packages.' }).waitFor();
  await expect(dialog.getByRole('note').filter({ hasText: 'may affect compatibility' })).toHaveCount(0);
  // Names are text inside the texts' own markup; a changelog that is no web address gets no button.
  await expect(dialog.locator('[data-change="com.example.bold"]')).toHaveText(/^Bold <b>Kit<\/b>\s*1\.0\.0$/, { useInnerText: true });
  const conflicts = dialog.locator('[data-plan-section=version-conflicts]');
  await expect(conflicts.getByRole('heading')).toHaveText('There is version conflict.', { useInnerText: true });
  await expect(conflicts.locator('li')).toHaveText('Bold <b>Kit</b> conflicts with Example Tool, com.example.elsewhere.', { useInnerText: true });
  await expect(conflicts.locator('li b')).toHaveText(['Bold <b>Kit</b>', 'Example Tool, com.example.elsewhere'], { useInnerText: true });
  const unity = dialog.locator('[data-plan-section=unity-conflicts]');
  await expect(unity.getByRole('heading')).toHaveText('There is Unity version conflict.', { useInnerText: true });
  await expect(unity.locator('li')).toHaveText('Bold <b>Kit</b> does not support your Unity version.', { useInnerText: true });
  await expect(dialog.locator('[data-plan-section=legacy] li')).toHaveText(['Assets/Old/Script.cs'], { useInnerText: true });
  const unlocked = dialog.locator('[data-plan-section=unlocked]');
  await expect(unlocked.getByRole('heading')).toHaveText('The packages installed in the following directories will be removed.', { useInnerText: true });
  await expect(unlocked.locator('li')).toHaveText(['com.example.bold-copy'], { useInnerText: true });
  await expect(dialog.getByRole('button', { name: 'See Changelog' })).toHaveCount(0);
  await shot(page, 'conflicts');
  await page.keyboard.press('Escape');
  await expectFlowEnd(page, { value: false });
});

withHost('changes: missing dependencies, the retry with pre-release, and no such retry for a removal', {}, async (h, context) => {
  const page = await open(context, h);
  await startFlow(page, 'applyChanges', h.demo, { type: 'install', pkg: record('com.example.edge', '1.0.0', 'Edge Tool') });
  const missing = page.getByRole('dialog', { name: 'Some packages are not found' });
  await missing.getByText('The following packages are requested to install, but unable to find appropriate version of the packages.').waitFor();
  await expect(missing.locator('[data-missing]')).toHaveText(['com.example.pre version >=1.0.0'], { useInnerText: true });
  await missing.getByRole('link', { name: 'VPM Catalog' }).waitFor();
  await shot(page, 'missing');
  await missing.getByRole('button', { name: 'Enable pre-release and try again' }).click();
  const confirm = page.getByRole('dialog', { name: 'Apply Changes' });
  await expect(confirm.locator('[data-change="com.example.pre"]')).toHaveText(/Pre Thing\s*1\.1\.0-beta\.1/, { useInnerText: true });
  await expect(confirm.locator('[data-kind-pill]')).toHaveText(['2 install'], { useInnerText: true });
  // Under the confirmation, the missing dependencies dialog waits with its buttons disabled.
  const waiting = page.locator('[data-missing-dependencies]').getByRole('button', { name: 'Close', includeHidden: true });
  await expect(waiting).toBeDisabled();
  await confirm.getByRole('button', { name: 'Apply', exact: true }).click();
  await toast(page, 'Edge Tool version 1.0.0 was installed successfully.').waitFor();
  await missing.waitFor({ state: 'hidden' });
  // The missing dependencies dialog took over the first run: it reports nothing applied.
  await expectFlowEnd(page, { value: false });
  expect(h.installed('com.example.pre')).toBe('1.1.0-beta.1');
  expect(h.installed('com.example.edge')).toBe('1.0.0');

  // A removal that meets missing dependencies offers no pre-release retry.
  await page.route('**/__ipc/project_remove_packages', (route) =>
    route.fulfill({
      status: 400,
      contentType: 'application/json',
      body: JSON.stringify({
        type: 'Handleable',
        message: 'missing dependencies',
        body: { type: 'MissingDependencies', dependencies: [['com.example.gone', '^2.0.0']] },
      }),
    }),
  );
  await startFlow(page, 'applyChanges', h.demo, { type: 'remove', packageId: TOOL, displayName: 'Example Tool' });
  await missing.locator('[data-missing="com.example.gone"]').getByText('com.example.gone version ^2.0.0').waitFor();
  await expect(missing.getByRole('button', { name: 'Enable pre-release and try again' })).toHaveCount(0);
  await missing.getByRole('button', { name: 'Find repositories & install' }).waitFor();
  await missing.locator('[data-missing-dependencies]').getByRole('button', { name: 'Close' }).click();
  await expectFlowEnd(page, { value: false });
});

withHost('changes: "Find repositories & install" adds the repository the catalog names and applies', {}, async (h, context) => {
  const page = await open(context, h);
  const catalog = (repositories) => h.answer('catalog_fetch_swr', { catalog: { packages: [], repositories }, stale: false });
  // The only catalog repository listing the package is one the user has already.
  await catalog([{ url: ` ${h.packages.base}/index.json/ `, name: 'main', title: 'Main Test Repo', package_ids: ['com.example.dep'] }]);
  await startFlow(page, 'applyChanges', h.demo, { type: 'install', pkg: record('com.example.needs', '1.0.0', 'Needs Dep') });
  const missing = page.getByRole('dialog', { name: 'Some packages are not found' });
  await missing.locator('[data-missing]').first().waitFor();
  await expect(missing.locator('[data-missing]')).toHaveText(['com.example.dep version >=1.0.0'], { useInnerText: true });
  const find = missing.getByRole('button', { name: 'Find repositories & install' });
  await find.click();
  await toast(page, "Couldn't find any new repositories to add for these packages. Add their source repositories manually.").waitFor();
  await expect(find, 'the buttons enabled again').toBeEnabled();

  await catalog([
    { url: `${h.packages.base}/index.json`, name: 'main', title: 'Main Test Repo', package_ids: [TOOL] },
    { url: `${h.packages.base}/extra.json`, name: 'extra-tools', title: 'Extra <b>Tools</b>', package_ids: ['com.example.dep'] },
  ]);
  h.packages.hold('/extra.json');
  await find.click();
  // Found by its mark: under the confirmation the dialog is hidden from the accessibility tree.
  const status = page.locator('[data-missing-dependencies] [data-missing-status]');
  await status.getByText("Searching the VPM Catalog for these packages' repositories…").waitFor();
  h.packages.release();
  // The retry waits for the confirmation: the status line names what was added.
  await status.getByText('Added repositories: Extra <b>Tools</b>, retrying…').waitFor();
  const confirm = page.getByRole('dialog', { name: 'Apply Changes' });
  await confirm.locator('[data-change="com.example.dep"]').getByText('The Dependency').waitFor();
  await expect(confirm.locator('[data-kind-pill]')).toHaveText(['2 install'], { useInnerText: true });
  await shot(page, 'find-retry');
  await confirm.getByRole('button', { name: 'Apply', exact: true }).click();
  await toast(page, 'Added repository: Extra <b>Tools</b>').waitFor();
  await missing.waitFor({ state: 'hidden' });
  expect(h.installed('com.example.dep')).toBe('1.0.0');
  expect(h.installed('com.example.needs')).toBe('1.0.0');
  const info = await h.call('environment_repositories_info');
  expect(
    info.user_repositories.some((r) => r.url === `${h.packages.base}/extra.json`),
    JSON.stringify(info.user_repositories),
  ).toBe(true);
});

withHost(
  'changes: a Start action backs up first, then applies its steps in order; a cancelled backup or first step stops it',
  {
    'Assets/gated-backup-files/Big.txt': 'held until the test lets the backup end\n',
  },
  async (h, context) => {
    const page = await open(context, h);
    const calls = [];
    await page.route('**/__ipc/*', (route) => {
      calls.push(new URL(route.request().url()).pathname.split('/').pop());
      return route.continue();
    });
    const planned = () => calls.filter((c) => /^project_(change_packages|resolve|apply_pending_changes|details|create_backup)$/.test(c));
    const plan = {
      removeIds: [],
      install: [record(TOOL, '1.1.0', 'Example Tool')],
      hasUnityIncompatibleLatest: false,
      reinstallAll: true,
      backupFirst: true,
    };
    const progress = page.getByRole('dialog', { name: 'Backing up before changing packages' });

    await startFlow(page, 'runStartAction', h.demo, plan);
    await progress.getByText('Creating a backup...').waitFor();
    await progress.getByRole('button', { name: 'Cancel' }).click();
    await toast(page, "Start action stopped: the backup didn't finish.").waitFor();
    await expectFlowEnd(page, { value: null });
    expect(planned().filter((c) => c !== 'project_details')).toEqual(['project_create_backup']);
    await expectPostChanges(page, 1);
    expect(h.installed(TOOL)).toBe('1.0.0');

    calls.length = 0;
    await startFlow(page, 'runStartAction', h.demo, plan);
    await progress.getByText('Creating a backup...').waitFor();
    await expect
      .poll(
        async () => {
          const [done, total] = (await progress.locator('[data-backup-progress]').getAttribute('data-backup-progress')).split('/').map(Number);
          return done > 0 && done < total;
        },
        { message: 'the backup held at its gated files' },
      )
      .toBe(true);
    await shot(page, 'start-backup');
    await h.finish();
    // Three toasts one after another: each may have come and gone while the test looked for the one before.
    await toastShown(page, 'Backup was created successfully.');
    await toastShown(page, 'Packages changed: 1 installed or updated.');
    await toastShown(page, 'All packages were reinstalled successfully.');
    await expectFlowEnd(page, { value: null });
    // The install first, the details refetched, then the reinstall planned against them.
    expect(planned()).toEqual([
      'project_create_backup',
      'project_change_packages',
      'project_apply_pending_changes',
      'project_details',
      'project_resolve',
      'project_apply_pending_changes',
      'project_details',
    ]);
    await expectPostChanges(page, 2);
    expect(h.installed(TOOL)).toBe('1.1.0');

    // A first step that needs confirming and is cancelled skips the reinstall; the run still ends as one.
    calls.length = 0;
    await startFlow(page, 'runStartAction', h.demo, { ...plan, install: [record(TOOL, '2.0.0', 'Example Tool')], backupFirst: false });
    const confirm = page.getByRole('dialog', { name: 'Apply Changes' });
    await confirm.locator('[data-kind-pill="1"]').waitFor();
    await confirm.getByRole('button', { name: 'Cancel' }).click();
    await expectFlowEnd(page, { value: null });
    expect(planned().filter((c) => c !== 'project_details')).toEqual(['project_change_packages']);
    await expectPostChanges(page, 3);
    expect(h.installed(TOOL)).toBe('1.1.0');
  },
);
