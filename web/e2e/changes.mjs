// Browser tests of the package change flow, reached through the flows of the
// test entry object (`window.__orvandel.flows`). Each test starts a test host
// of its own on a fresh data folder with a fixture project, and a package
// server on 127.0.0.1: a repository index listed in the fixture settings, a
// second index that only the (scripted) catalog names, and the package
// archives with their SHA-256. Plans and applies are the real commands.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { hostClient, newTestPage, startHost } from './harness.mjs';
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

export default function changeTests({ browser, hostPath, webRoot, shotDir, until, WAIT, SCRIPT_MS, HIDE_TOASTS }) {
  /** A host with the project "Demo" (the example tool 1.0.0 installed, plus `files`) and the main repository in its settings. */
  async function changeHost(files = {}) {
    const packages = await startPackageServer();
    let root;
    const host = await startHost(hostPath, webRoot, {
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
    const { fetch: hostFetch, call, answer } = hostClient(host, SCRIPT_MS);
    const finish = () => hostFetch('/__test/finish', { method: 'POST' }).then((r) => assert.equal(r.status, 204));
    const demo = join(root, 'Demo');
    const installed = (name) => {
      const file = join(demo, 'Packages', name, 'package.json');
      return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')).version : null;
    };
    const manifest = () => JSON.parse(readFileSync(join(demo, 'Packages', 'vpm-manifest.json'), 'utf8'));
    return { host, packages, demo, call, answer, finish, installed, manifest };
  }

  /** The page on a Linux start-up, with the project's details and the package list cached and the `post-package-changes` events counted. */
  async function open(h) {
    const page = await newTestPage(browser, WAIT.timeout, { linux: true });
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

  /** Starts a flow of `window.__orvandel.flows`; `flowEnd` waits for its end. */
  const startFlow = (page, name, ...args) =>
    page.evaluate(
      ([n, a]) => {
        window.__flowEnd = null;
        window.__orvandel.flows[n](...a).then(
          (value) => (window.__flowEnd = { value: value ?? null }),
          (error) => (window.__flowEnd = { error: error?.message ?? error }),
        );
      },
      [name, args],
    );
  const flowEnd = (page) => until(() => page.evaluate(() => window.__flowEnd), 'the end of the flow');
  const postChanges = (page) => page.evaluate(() => window.__postChanges);
  const shot = (page, name) => page.screenshot({ path: join(shotDir, `changes-${name}.png`), style: HIDE_TOASTS });
  const toast = (page, text) => page.locator('.Toastify').getByText(text, { exact: typeof text === 'string' });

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

  const withHost = (name, files, run) => [
    name,
    async () => {
      const h = await changeHost(files);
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

  return [
    withHost(
      'changes: an install confirmed with its major upgrade and legacy folder, applied with progress',
      { 'Assets/OldTool/Old.cs': '// old\n' },
      async (h) => {
        const page = await open(h);
        const plan = await holdCommand(page, 'project_install_packages');
        h.packages.hold(`/zips/${TOOL}-2.0.0.zip`);
        await startFlow(page, 'applyChanges', h.demo, { type: 'install', pkg: record(NEW, '1.0.0', 'New <i>Thing</i>') });
        await toast(page, 'Working out what needs to change…').waitFor();
        plan.release();

        const dialog = page.getByRole('dialog', { name: 'Apply Changes' });
        await dialog.getByText("You're applying the following changes to the project.").waitFor();
        // A major upgrade asks for care: "Apply" waits a moment before it can be pressed.
        const apply = dialog.getByRole('button', { name: 'Apply', exact: true });
        assert.equal(await apply.isDisabled(), true);
        assert.deepEqual(await dialog.locator('[data-kind-pill]').allInnerTexts(), ['1 install', '1 major upgrade']);
        const major = dialog.locator(`[data-change="${TOOL}"]`);
        assert.match(await major.innerText(), /Example Tool\s*1\.0\.0\s*2\.0\.0\s*May affect compatibility/);
        assert.match(await major.getAttribute('class'), /bg-warning/);
        const added = dialog.locator(`[data-change="${NEW}"]`);
        assert.match(await added.innerText(), /^New <i>Thing<\/i>\s*1\.0\.0\s*See Changelog$/);
        await dialog.getByRole('note').filter({ hasText: 'There are changes that may affect compatibility.' }).waitFor();
        const legacy = dialog.locator('[data-plan-section=legacy]');
        assert.equal(await legacy.getByRole('heading').innerText(), 'The following legacy files and directories will be removed.');
        assert.deepEqual(await legacy.locator('li').allInnerTexts(), ['Assets/OldTool']);
        await dialog.getByText('2 package changes').waitFor();
        await shot(page, 'confirm');
        await until(async () => !(await apply.isDisabled()), 'Apply enabled');
        await apply.click();

        // One archive is held: the toast counts the installed one, the downloads list shows the project.
        await toast(page, /^Installed 1 of 2: /).waitFor();
        await page.getByRole('button', { name: 'Download in progress' }).first().click();
        const entry = page.locator(`[data-download="package:${h.demo}"]`);
        await entry.getByText('Demo').waitFor();
        await page.screenshot({ path: join(shotDir, 'changes-progress.png') });
        h.packages.release();

        await toast(page, 'New <i>Thing</i> version 1.0.0 was installed successfully.').waitFor();
        assert.deepEqual(await flowEnd(page), { value: true });
        await entry.waitFor({ state: 'detached' });
        assert.equal(h.installed(NEW), '1.0.0');
        assert.equal(h.installed(TOOL), '2.0.0');
        assert.equal(h.manifest().dependencies[NEW].version, '1.0.0');
        assert.equal(h.manifest().locked[TOOL].version, '2.0.0');
        assert.equal(existsSync(join(h.demo, 'Assets', 'OldTool')), false);
        // The loading toast ends with the command.
        await toast(page, /^Installed \d of 2: /).waitFor({ state: 'detached' });
        return page;
      },
    ),

    withHost('changes: a harmless plan is applied without asking; Cancel and Escape change nothing', {}, async (h) => {
      const page = await open(h);
      await startFlow(page, 'applyChanges', h.demo, { type: 'install', pkg: record(TOOL, '1.1.0', 'Example Tool') }, { autoConfirmSafe: true });
      assert.deepEqual(await flowEnd(page), { value: true });
      await toast(page, 'Example Tool version 1.1.0 was installed successfully.').waitFor();
      assert.equal(h.installed(TOOL), '1.1.0');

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
        assert.deepEqual(await flowEnd(page), { value: false });
        await dialog.waitFor({ state: 'hidden' });
      }
      assert.equal(h.installed(TOOL), '1.1.0');
      assert.equal(h.manifest().locked[TOOL].version, '1.1.0');
      return page;
    }),

    withHost('changes: a plan made stale by another plan fails with "changes version mismatch"', {}, async (h) => {
      const page = await open(h);
      await startFlow(page, 'mutateApplyChanges', h.demo, { type: 'install', pkg: record(TOOL, '2.0.0', 'Example Tool') });
      const dialog = page.getByRole('dialog', { name: 'Apply Changes' });
      await dialog.locator(`[data-change="${TOOL}"]`).waitFor();
      await h.call('project_install_packages', { projectPath: h.demo, installs: [[TOOL, '1.1.0']], forcePrerelease: false });
      const apply = dialog.getByRole('button', { name: 'Apply', exact: true });
      await until(async () => !(await apply.isDisabled()), 'Apply enabled');
      await apply.click();
      await toast(page, 'changes version mismatch').waitFor();
      assert.deepEqual(await flowEnd(page), { value: false });
      assert.equal(await postChanges(page), 1);
      assert.equal(h.installed(TOOL), '1.0.0');
      assert.equal(await page.locator('[data-download^="package:"]').count(), 0);
      return page;
    }),

    withHost('changes: conflicts, unused removals and names with markup in the confirmation dialog', {}, async (h) => {
      const page = await open(h);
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
      assert.equal(await apply.isDisabled(), true);
      assert.match(await apply.getAttribute('class'), /bg-destructive/);
      assert.deepEqual(await dialog.locator('[data-kind-pill]').allInnerTexts(), ['1 install', '1 remove (unused)']);
      await dialog.getByRole('note').filter({ hasText: 'There are some incompatibility with some other packages.' }).waitFor();
      assert.equal(await dialog.getByRole('note').filter({ hasText: 'may affect compatibility' }).count(), 0);
      // Names are text inside the texts' own markup; a changelog that is no web address gets no button.
      assert.match(await dialog.locator('[data-change="com.example.bold"]').innerText(), /^Bold <b>Kit<\/b>\s*1\.0\.0$/);
      const conflicts = dialog.locator('[data-plan-section=version-conflicts]');
      assert.equal(await conflicts.getByRole('heading').innerText(), 'There is version conflict.');
      assert.equal(await conflicts.locator('li').innerText(), 'Bold <b>Kit</b> conflicts with Example Tool, com.example.elsewhere.');
      assert.deepEqual(await conflicts.locator('li b').allInnerTexts(), ['Bold <b>Kit</b>', 'Example Tool, com.example.elsewhere']);
      const unity = dialog.locator('[data-plan-section=unity-conflicts]');
      assert.equal(await unity.getByRole('heading').innerText(), 'There is Unity version conflict.');
      assert.equal(await unity.locator('li').innerText(), 'Bold <b>Kit</b> does not support your Unity version.');
      assert.deepEqual(await dialog.locator('[data-plan-section=legacy] li').allInnerTexts(), ['Assets/Old/Script.cs']);
      const unlocked = dialog.locator('[data-plan-section=unlocked]');
      assert.equal(await unlocked.getByRole('heading').innerText(), 'The packages installed in the following directories will be removed.');
      assert.deepEqual(await unlocked.locator('li').allInnerTexts(), ['com.example.bold-copy']);
      assert.equal(await dialog.getByRole('button', { name: 'See Changelog' }).count(), 0);
      await shot(page, 'conflicts');
      await page.keyboard.press('Escape');
      assert.deepEqual(await flowEnd(page), { value: false });
      return page;
    }),

    withHost('changes: missing dependencies, the retry with pre-release, and no such retry for a removal', {}, async (h) => {
      const page = await open(h);
      await startFlow(page, 'applyChanges', h.demo, { type: 'install', pkg: record('com.example.edge', '1.0.0', 'Edge Tool') });
      const missing = page.getByRole('dialog', { name: 'Some packages are not found' });
      await missing.getByText('The following packages are requested to install, but unable to find appropriate version of the packages.').waitFor();
      assert.deepEqual(await missing.locator('[data-missing]').allInnerTexts(), ['com.example.pre version >=1.0.0']);
      await missing.getByRole('link', { name: 'VPM Catalog' }).waitFor();
      await shot(page, 'missing');
      await missing.getByRole('button', { name: 'Enable pre-release and try again' }).click();
      const confirm = page.getByRole('dialog', { name: 'Apply Changes' });
      assert.match(await confirm.locator('[data-change="com.example.pre"]').innerText(), /Pre Thing\s*1\.1\.0-beta\.1/);
      assert.deepEqual(await confirm.locator('[data-kind-pill]').allInnerTexts(), ['2 install']);
      // Under the confirmation, the missing dependencies dialog waits with its buttons disabled.
      const waiting = page.locator('[data-missing-dependencies]').getByRole('button', { name: 'Close', includeHidden: true });
      assert.equal(await waiting.isDisabled(), true);
      await confirm.getByRole('button', { name: 'Apply', exact: true }).click();
      await toast(page, 'Edge Tool version 1.0.0 was installed successfully.').waitFor();
      await missing.waitFor({ state: 'hidden' });
      // The missing dependencies dialog took over the first run: it reports nothing applied.
      assert.deepEqual(await flowEnd(page), { value: false });
      assert.equal(h.installed('com.example.pre'), '1.1.0-beta.1');
      assert.equal(h.installed('com.example.edge'), '1.0.0');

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
      assert.equal(await missing.getByRole('button', { name: 'Enable pre-release and try again' }).count(), 0);
      await missing.getByRole('button', { name: 'Find repositories & install' }).waitFor();
      await missing.locator('[data-missing-dependencies]').getByRole('button', { name: 'Close' }).click();
      assert.deepEqual(await flowEnd(page), { value: false });
      return page;
    }),

    withHost('changes: "Find repositories & install" adds the repository the catalog names and applies', {}, async (h) => {
      const page = await open(h);
      const catalog = (repositories) => h.answer('catalog_fetch_swr', { catalog: { packages: [], repositories }, stale: false });
      // The only catalog repository listing the package is one the user has already.
      await catalog([{ url: ` ${h.packages.base}/index.json/ `, name: 'main', title: 'Main Test Repo', package_ids: ['com.example.dep'] }]);
      await startFlow(page, 'applyChanges', h.demo, { type: 'install', pkg: record('com.example.needs', '1.0.0', 'Needs Dep') });
      const missing = page.getByRole('dialog', { name: 'Some packages are not found' });
      await missing.locator('[data-missing]').first().waitFor();
      assert.deepEqual(await missing.locator('[data-missing]').allInnerTexts(), ['com.example.dep version >=1.0.0']);
      const find = missing.getByRole('button', { name: 'Find repositories & install' });
      await find.click();
      await toast(page, "Couldn't find any new repositories to add for these packages. Add their source repositories manually.").waitFor();
      await until(async () => !(await find.isDisabled()), 'the buttons enabled again');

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
      assert.deepEqual(await confirm.locator('[data-kind-pill]').allInnerTexts(), ['2 install']);
      await shot(page, 'find-retry');
      await confirm.getByRole('button', { name: 'Apply', exact: true }).click();
      await toast(page, 'Added repository: Extra <b>Tools</b>').waitFor();
      await missing.waitFor({ state: 'hidden' });
      assert.equal(h.installed('com.example.dep'), '1.0.0');
      assert.equal(h.installed('com.example.needs'), '1.0.0');
      const info = await h.call('environment_repositories_info');
      assert.ok(
        info.user_repositories.some((r) => r.url === `${h.packages.base}/extra.json`),
        JSON.stringify(info.user_repositories),
      );
      return page;
    }),

    withHost(
      'changes: a Start action backs up first, then applies its steps in order; a cancelled backup or first step stops it',
      {
        'Assets/gated-backup-files/Big.txt': 'held until the test lets the backup end\n',
      },
      async (h) => {
        const page = await open(h);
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
        assert.deepEqual(await flowEnd(page), { value: null });
        assert.deepEqual(
          planned().filter((c) => c !== 'project_details'),
          ['project_create_backup'],
        );
        assert.equal(await postChanges(page), 1);
        assert.equal(h.installed(TOOL), '1.0.0');

        calls.length = 0;
        await startFlow(page, 'runStartAction', h.demo, plan);
        await progress.getByText('Creating a backup...').waitFor();
        await until(async () => {
          const [done, total] = (await progress.locator('[data-backup-progress]').getAttribute('data-backup-progress')).split('/').map(Number);
          return done > 0 && done < total;
        }, 'the backup held at its gated files');
        await shot(page, 'start-backup');
        await h.finish();
        await toast(page, 'Backup was created successfully.').waitFor();
        await toast(page, 'Packages changed: 1 installed or updated.').waitFor();
        await toast(page, 'All packages were reinstalled successfully.').waitFor();
        assert.deepEqual(await flowEnd(page), { value: null });
        // The install first, the details refetched, then the reinstall planned against them.
        assert.deepEqual(planned(), [
          'project_create_backup',
          'project_change_packages',
          'project_apply_pending_changes',
          'project_details',
          'project_resolve',
          'project_apply_pending_changes',
          'project_details',
        ]);
        assert.equal(await postChanges(page), 2);
        assert.equal(h.installed(TOOL), '1.1.0');

        // A first step that needs confirming and is cancelled skips the reinstall; the run still ends as one.
        calls.length = 0;
        await startFlow(page, 'runStartAction', h.demo, { ...plan, install: [record(TOOL, '2.0.0', 'Example Tool')], backupFirst: false });
        const confirm = page.getByRole('dialog', { name: 'Apply Changes' });
        await confirm.locator('[data-kind-pill="1"]').waitFor();
        await confirm.getByRole('button', { name: 'Cancel' }).click();
        assert.deepEqual(await flowEnd(page), { value: null });
        assert.deepEqual(
          planned().filter((c) => c !== 'project_details'),
          ['project_change_packages'],
        );
        assert.equal(await postChanges(page), 3);
        assert.equal(h.installed(TOOL), '1.1.0');
        return page;
      },
    ),
  ];
}
