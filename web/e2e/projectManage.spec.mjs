// Browser tests of the project manage page. Each test starts a test host of
// its own on a fresh data folder with fixture Unity projects, registered
// through the real commands, and a package server on 127.0.0.1 with a
// repository (listed in the fixture settings, its index in the cache) whose
// archives carry their SHA-256. Plans, applies, health checks and fixes are
// the real commands; the installed editors and the backup list are scripted.
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { expect, HIDE_TOASTS, newTestPage, shot as screenshot, test } from './fixtures.mjs';
import { storedZip, writeUnityProject } from './projectFiles.mjs';

const TOOL = 'com.example.tool';
const SDK = 'com.viroze.worlds';
const VSCODE = 'com.unity.ide.vscode';

/** The package server: the example tool in two versions; `hold()` keeps archives back until `release()`. */
async function startPackageServer() {
  const archives = new Map();
  let holding = false;
  let waiting = [];
  const server = createServer((req, res) => {
    const zip = archives.get(req.url);
    if (!zip) return void res.writeHead(404).end('not here');
    const send = () => res.writeHead(200, { 'Content-Type': 'application/zip' }).end(zip);
    if (holding) waiting.push(send);
    else send();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}`;
  const repo = { name: 'Manage Test Repo', id: 'com.example.manage', author: 'Tests', packages: { [TOOL]: { versions: {} } } };
  for (const version of ['1.0.0', '1.1.0']) {
    const manifest = { name: TOOL, version, displayName: 'Example Tool' };
    const zip = storedZip({ 'package.json': JSON.stringify(manifest, null, 2), 'Runtime/Marker.txt': `${version}\n` });
    const path = `/zips/${TOOL}-${version}.zip`;
    archives.set(path, zip);
    repo.packages[TOOL].versions[version] = { ...manifest, url: base + path, zipSHA256: createHash('sha256').update(zip).digest('hex') };
  }
  const release = () => {
    holding = false;
    waiting.splice(0).forEach((send) => send());
  };
  return {
    repo,
    hold: () => (holding = true),
    release,
    close() {
      release();
      server.close();
    },
  };
}

async function manageHost(hosts, projects, packages) {
  let root;
  let data;
  const host = await hosts.start({
    prepare: async (folder) => {
      data = folder;
      root = join(folder, 'Projects');
      mkdirSync(root, { recursive: true });
      mkdirSync(join(folder, 'Repos'), { recursive: true });
      const repo = { localPath: join(folder, 'Repos', 'manage-test.json'), name: 'Manage Test Repo', id: 'com.example.manage' };
      writeFileSync(repo.localPath, JSON.stringify({ repo: packages.repo }, null, 2));
      mkdirSync(join(folder, 'velmoth'), { recursive: true });
      writeFileSync(join(folder, 'velmoth', 'settings.json'), JSON.stringify({ ignoreOfficialRepository: true, ignoreCuratedRepository: true }, null, 2));
      writeFileSync(
        join(folder, 'settings.json'),
        JSON.stringify({ defaultProjectPath: root, projectBackupPath: join(folder, 'Backups'), userRepos: [repo] }, null, 2),
      );
      for (const [name, o] of Object.entries(projects)) {
        writeUnityProject(join(root, name), o);
        if (o.upm) writeFileSync(join(root, name, 'Packages', 'manifest.json'), JSON.stringify({ dependencies: o.upm }, null, 2));
        // A lock entry whose folder is missing.
        for (const gone of o.missing ?? []) rmSync(join(root, name, 'Packages', gone), { recursive: true });
      }
    },
  });
  const { call, answer, ops } = host;
  const path = (name) => join(root, name);
  await call('environment_add_detected_projects', { projectPaths: Object.keys(projects).map(path) });
  return { host, data, root, path, call, answer, ops };
}

async function open(context, h, url, ready = '[data-page]') {
  const page = await newTestPage(context, { linux: true });
  await page.goto(h.host.url + url);
  await page.locator(ready).first().waitFor({ state: 'attached' });
  return page;
}
const manageUrl = (projectPath) => `/projects/manage?projectPath=${encodeURIComponent(projectPath)}`;
const openManage = (context, h, name) => open(context, h, manageUrl(h.path(name)), '[data-page=projectManage] [data-project-name]');
const shot = (page, name) => screenshot(page, `manage-${name}`, { style: HIDE_TOASTS });
const toast = (page, text) => page.locator('.Toastify').getByText(text, { exact: typeof text === 'string' });
/** Waits until the page's queries have settled (the loading flag is off). */
const settled = (page) => page.locator('[data-page=projectManage]:not([data-loading])').waitFor();
const tab = (page, name) => page.getByRole('tab', { name, exact: true });
const panel = (page, id) => page.locator(`[data-panel="${id}"][data-active]`);
/** A test with a package server and a test host of its own (see manageHost). */
const withHost = (name, projects, run) =>
  test(name, async ({ context, hosts }) => {
    const packages = await startPackageServer();
    try {
      const h = await manageHost(hosts, projects, packages);
      h.packages = packages;
      await run(h, context);
    } finally {
      packages.close();
    }
  });

/** The command-line arguments: defaults shown read-only, customised with a preset and rows, saved, then back to the defaults. */
async function argumentsTest(h, page, settings) {
  const projectPath = h.path('Demo');
  const defaults = await h.call('environment_get_default_unity_arguments');
  const card = settings.locator('[data-settings-card="Command-line arguments"]');
  const save = card.getByRole('button', { name: 'Save' });
  const unsaved = card.getByText('Unsaved changes');
  const rows = card.locator('[data-reorderable-row] input');
  const values = () => rows.evaluateAll((inputs) => inputs.map((i) => i.value));
  await expect(card.locator('[data-default-argument] input')).toHaveCount(defaults.length);
  await expect(save, 'nothing changed yet').toBeDisabled();
  await expect(unsaved).toHaveCount(0);

  // A preset customises the list and appends its arguments; pressed again it adds nothing.
  await card.getByRole('button', { name: 'Low Power GPU' }).click();
  await expect.poll(values, { message: 'the preset appended' }).toEqual([...defaults, '-force-low-power-device']);
  await card.getByRole('button', { name: 'Low Power GPU' }).click();
  await expect(rows).toHaveCount(defaults.length + 1);
  await expect(unsaved).toBeVisible();
  await expect(save).toBeEnabled();
  // An empty row is an error that keeps Save off until it is filled.
  await card.getByRole('button', { name: `Add an argument after ${defaults.length + 1}` }).click();
  await expect(card.getByText('Some arguments are empty.')).toBeVisible();
  await expect(save).toBeDisabled();
  await rows.last().fill('-logFile');
  await card.getByRole('button', { name: `Move argument ${defaults.length + 2} up` }).click();
  const wanted = [...defaults, '-logFile', '-force-low-power-device'];
  await expect.poll(values, { message: 'the rows moved' }).toEqual(wanted);
  await save.click();
  await toast(page, 'Launch arguments saved.').waitFor();
  await expect(unsaved).toHaveCount(0);
  await expect(save).toBeDisabled();
  await expect.poll(() => h.call('project_get_custom_unity_args', { projectPath }), { message: 'the arguments stored' }).toEqual(wanted);

  // Back to the defaults: stored as none.
  await card.getByRole('button', { name: 'Use Default Command-line Arguments' }).click();
  await expect(save).toBeEnabled();
  await save.click();
  await expect(unsaved).toHaveCount(0);
  await expect.poll(() => h.call('project_get_custom_unity_args', { projectPath }), { message: 'the defaults stored' }).toBeNull();
}

async function settingsTest(h, context) {
  const page = await openManage(context, h, 'Demo');
  await tab(page, 'Settings').click();
  const settings = panel(page, 'launch-args');
  const name = settings.getByLabel('Name', { exact: true });
  await name.waitFor();
  await expect(name).toHaveAttribute('placeholder', 'Demo');
  await name.fill('My <i>World</i>');
  // Half-typed subtitle, then another tab and back: the text is still there.
  const subtitle = settings.getByLabel('Subtitle');
  await subtitle.fill('Quest build');
  await tab(page, 'Info').click();
  await panel(page, 'info').waitFor();
  await tab(page, 'Settings').click();
  await expect(subtitle).toHaveValue('Quest build');
  await expect(name).toHaveValue('My <i>World</i>');
  // Leaving the fields saved both, in the real project database.
  await expect
    .poll(
      async () => {
        const p = (await h.call('environment_projects')).find((x) => x.path === h.path('Demo'));
        return [p.name, p.subtitle];
      },
      { message: 'the name and subtitle stored' },
    )
    .toEqual(['My <i>World</i>', 'Quest build']);
  await page.locator('[data-manage-heading] [data-project-name]').getByText('My <i>World</i>', { exact: true }).waitFor();
  await page.locator('[data-manage-heading] [data-project-subtitle]').getByText('Quest build').waitFor();

  const target = settings.getByRole('combobox', { name: 'Build target on open' });
  await expect(target).toHaveValue('Windows');
  await expect.poll(() => target.locator('option').allInnerTexts(), { message: 'the missing module marked' }).toContain('Android (Quest) — not installed');
  await expect(target.locator('option')).toHaveText(['Windows (PC / VR) — default', 'Android (Quest) — not installed', 'iOS'], { useInnerText: true });
  await target.selectOption('Android');
  await toast(page, 'Build target saved.').waitFor();
  expect(await h.call('project_get_build_target', { projectPath: h.path('Demo') })).toBe('Android');
  const warning = settings.locator('[data-build-target-warning]');
  await warning
    .getByText("Android Build Support isn't installed for Unity 2022.3.22f1 yet — Unity will fail to open with this build target until it is.")
    .waitFor();
  await argumentsTest(h, page, settings);
  await settings.getByText('Why this matters').waitFor();
  await shot(page, 'settings');
  const list = await open(context, h, '/projects', '[data-page=projects]');
  await list.locator('[data-project-name]').getByText('My <i>World</i>', { exact: true }).waitFor();
  await list.close();
  await warning.getByRole('button', { name: 'Open Installs' }).click();
  await page.waitForURL((u) => u.pathname === '/installs' && u.searchParams.get('tab') === 'unity');
}

withHost(
  'manage: "Manage" on a project row opens the page with its heading and tabs; Back returns to the list',
  { Demo: { packages: { [TOOL]: '1.0.0' } } },
  async (h, context) => {
    const page = await open(context, h, '/projects', '[data-page=projects]');
    await page.locator('[data-view] [data-section=all] [data-project$="/Demo"]').getByRole('button', { name: 'Manage', exact: true }).click();
    await page.waitForURL((u) => u.pathname === '/projects/manage');
    const heading = page.locator('[data-manage-heading]');
    await heading.locator('[data-project-name]').getByText('Demo', { exact: true }).waitFor();
    await expect(heading.locator('[data-project-location]')).toHaveText(`Located at: ${h.path('Demo')}`, { useInnerText: true });
    await expect(heading.getByRole('combobox', { name: 'Unity version' })).toHaveText('2022.3.22f1', { useInnerText: true });
    await heading.getByRole('button', { name: 'Open Unity' }).waitFor();
    // The installed package with its latest version, in the table's "Needs updates" section.
    await page.locator('[data-section-header=needs-updates]').getByRole('button', { expanded: false }).click();
    const row = page.locator(`[data-package-row="${TOOL}"]`);
    await row.waitFor();
    await expect(row.locator('[data-installed]')).toHaveText('1.0.0', { useInnerText: true });
    await expect(row.locator('[data-latest]')).toHaveText('1.1.0', { useInnerText: true });
    await settled(page);
    await shot(page, 'packages');
    await tab(page, 'Unity Packages').click();
    await panel(page, 'unity-packages').locator('[data-unity-packages-tab]').waitFor();
    await shot(page, 'unity-packages');
    await heading.getByRole('button', { name: 'Back to projects' }).click();
    await page.waitForURL((u) => u.pathname === '/projects');
    await page.locator('[data-page=projects]').waitFor();
    // A path that is not in the project list still opens, named after its last component.
    const stranger = await open(context, h, manageUrl('/nowhere/Lost <i>Project'), '[data-page=projectManage] [data-project-name]');
    await expect(stranger.locator('[data-project-name]')).toHaveText('Lost <i>Project', { useInnerText: true });
    await expect(stranger.locator('[data-project-path]')).toHaveText('/nowhere/Lost <i>Project', { useInnerText: true });
    await expect(stranger.locator('[data-manage-heading] i'), 'the path stays text').toHaveCount(0);
    await stranger.close();
  },
);

withHost(
  'manage: a lock entry without its folder: the resolve banner installs the package; controls wait while it applies',
  { Broken: { packages: { [TOOL]: '1.0.0' }, missing: [TOOL] } },
  async (h, context) => {
    const page = await openManage(context, h, 'Broken');
    const banner = page.locator('[data-banner=resolve]');
    await banner.getByText('Some required packages for this project are not installed.').waitFor();
    await settled(page);
    await shot(page, 'resolve-banner');
    h.packages.hold();
    await banner.getByRole('button', { name: 'Install Packages' }).click();
    const dialog = page.getByRole('dialog', { name: 'Apply Changes' });
    const apply = dialog.getByRole('button', { name: 'Apply', exact: true });
    await expect(apply, 'Apply enabled').toBeEnabled();
    await apply.click();
    // While the change applies, the page's controls are disabled.
    await page.locator('[data-page=projectManage][data-loading]').waitFor();
    await expect(page.getByRole('combobox', { name: 'Unity version' }), 'the version select disabled').toBeDisabled();
    await expect(banner.getByRole('button', { name: 'Install Packages' })).toBeDisabled();
    await screenshot(page, 'manage-applying');
    h.packages.release();
    const folder = join(h.path('Broken'), 'Packages', TOOL, 'package.json');
    await expect.poll(() => existsSync(folder), { message: 'the package folder on disk' }).toBe(true);
    await expect.poll(() => JSON.parse(readFileSync(folder, 'utf8')).version, { message: 'the installed version' }).toBe('1.0.0');
    await banner.waitFor({ state: 'detached' });
    await settled(page);
    await expect(page.getByRole('combobox', { name: 'Unity version' })).toBeEnabled();
  },
);

withHost(
  'manage: the project check finds the VS Code package of a Unity 6 project and removes it; refused while Unity runs',
  {
    Six: { unity: '6000.0.67f1', upm: { [VSCODE]: '1.2.5', 'com.unity.timeline': '1.8.7' } },
    Open: { unity: '6000.0.67f1', upm: { [VSCODE]: '1.2.5' } },
  },
  async (h, context) => {
    const page = await openManage(context, h, 'Six');
    const card = page.locator('[data-health-card]');
    await card.getByText('1 problem').waitFor();
    const finding = card.locator('[data-finding]').first();
    await finding.getByText('Unused Visual Studio Code package').waitFor();
    await expect(finding.locator('[data-finding-icon]')).toHaveAttribute('data-finding-icon', 'info');
    await settled(page);
    await shot(page, 'project-check');
    await finding.getByRole('button', { name: 'Remove it' }).click();
    const done = toast(page, /^Removed com\.unity\.ide\.vscode\. A copy of the old manifest is at (.+)$/);
    await done.waitFor();
    const copy = /is at (.+)$/.exec(await done.innerText())[1];
    expect(copy.startsWith(join(h.path('Six'), 'Packages')), `the copy beside the manifest: ${copy}`).toBe(true);
    expect(JSON.parse(readFileSync(copy, 'utf8')).dependencies[VSCODE], 'the copy holds the old manifest').toBeTruthy();
    const manifest = JSON.parse(readFileSync(join(h.path('Six'), 'Packages', 'manifest.json'), 'utf8'));
    expect(Object.keys(manifest.dependencies)).toEqual(['com.unity.timeline']);
    // The card asked again and has nothing left to show.
    await card.waitFor({ state: 'detached' });

    // With Unity's lock file there, the fix is refused.
    mkdirSync(join(h.path('Open'), 'Temp'), { recursive: true });
    writeFileSync(join(h.path('Open'), 'Temp', 'UnityLockfile'), '');
    const open2 = await openManage(context, h, 'Open');
    await open2.locator('[data-health-card]').getByRole('button', { name: 'Remove it' }).click();
    await toast(open2, 'Close Unity first. It would overwrite the fix.').first().waitFor();
    expect(JSON.parse(readFileSync(join(h.path('Open'), 'Packages', 'manifest.json'), 'utf8')).dependencies[VSCODE], 'the manifest is unchanged').toBeTruthy();
    await open2.locator('[data-health-card]').getByText('1 problem').waitFor();
    await screenshot(open2, 'manage-fix-refused');
    await open2.close();
  },
);

withHost(
  'manage: migration banners: a VIRoze 2019 project starts the version change; the Unity 6 suggestion dismissed stays hidden for that project only',
  {
    Old: { unity: '2019.4.31f1', packages: { [SDK]: '3.5.0' } },
    Mid: { unity: '2022.3.6f1', packages: { [SDK]: '3.7.0' } },
    Other: { unity: '2022.3.22f1', packages: { [SDK]: '3.7.0' } },
  },
  async (h, context) => {
    await h.answer('environment_unity_versions', {
      unity_paths: [
        ['/editors/2022.3.22f1/Unity', '2022.3.22f1', true],
        ['/editors/6000.0.67f1/Unity', '6000.0.67f1', true],
        ['/editors/2022.3.40f1/Unity', '2022.3.40f1', false],
      ],
      recommended_version: '2022.3.22f1',
    });
    const page = await openManage(context, h, 'Old');
    const old = page.locator('[data-banner=unity2019]');
    await old.getByText('Your project is using Unity 2019 which is no longer supported by VIRoze SDK.', { exact: false }).waitFor();
    await settled(page);
    await shot(page, 'banner-2019');
    // The version select of a VIRoze project: supported versions first, a separator, the others.
    await page.getByRole('combobox', { name: 'Unity version' }).click();
    const options = page.locator('[data-version-option]');
    await options.first().waitFor();
    await expect
      .poll(() => options.evaluateAll((els) => els.map((e) => e.getAttribute('data-version-option'))))
      .toEqual(['6000.0.67f1', '2022.3.22f1', '2022.3.40f1']);
    await expect(page.locator('[data-version-separator]')).toHaveCount(1);
    await shot(page, 'version-select');
    await page.keyboard.press('Escape');
    await old.getByRole('button', { name: 'Migrate Project' }).click();
    const dialog = page.getByRole('dialog', { name: 'Unity Migration' });
    await dialog.waitFor();
    await shot(page, 'migration-dialog');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'hidden' });

    // 2022.3.6f1 with Unity 6 installed: the patch banner and the Unity 6 banner together.
    const mid = await openManage(context, h, 'Mid');
    await mid.locator('[data-banner=patch2022]').waitFor();
    const six = mid.locator('[data-banner=unity6]');
    await six.getByText('Unity 6 (6000.0.67f1) is installed.', { exact: false }).waitFor();
    await settled(mid);
    await screenshot(mid, 'manage-banners-2022', { style: HIDE_TOASTS });
    await six.getByRole('button', { name: 'Dismiss' }).click();
    await six.waitFor({ state: 'detached' });
    await mid.reload();
    await mid.locator('[data-banner=patch2022]').waitFor();
    await settled(mid);
    await expect(mid.locator('[data-banner=unity6]'), 'still dismissed after a reload').toHaveCount(0);
    await expect.poll(async () => JSON.parse(await mid.evaluate(() => localStorage.getItem('orvandel.dismissedUnity6Suggestion')))).toEqual([h.path('Mid')]);
    await mid.close();
    const other = await openManage(context, h, 'Other');
    await other.locator('[data-banner=unity6]').waitFor();
    await expect(other.locator('[data-banner=patch2022]'), 'no patch banner at the recommended version').toHaveCount(0);
    await other.close();
  },
);

withHost(
  'manage: Settings saves the name on leaving the field and the build target; typed text survives a tab switch',
  { Demo: { packages: { [TOOL]: '1.0.0' } } },
  async (h, context) => {
    // The project's editor has the iOS module only.
    const folder = join(h.data, 'Editors', '2022.3.22f1', 'Editor');
    mkdirSync(join(folder, 'Data', 'PlaybackEngines', 'iOSSupport'), { recursive: true });
    writeFileSync(join(folder, 'Unity'), '');
    await h.answer('environment_unity_versions', { unity_paths: [[join(folder, 'Unity'), '2022.3.22f1', true]], recommended_version: null });
    await settingsTest(h, context);
  },
);
withHost(
  'manage: Info shows the tiles and the backup history; the More menu forgets the editor and removes the project',
  { Demo: { packages: { [TOOL]: '1.0.0' } } },
  async (h, context) => {
    const archive = join(h.data, 'Backups', 'Demo-2026-01-02.zip');
    mkdirSync(join(h.data, 'Backups'), { recursive: true });
    writeFileSync(archive, storedZip({ 'Assets/a.txt': 'a\n' }));
    await h.answer('project_list_backups', [{ path: archive, file_name: 'Demo-2026-01-02.zip', created_at: '2026-01-02T10:20:30Z', bytes: 1536 }]);
    const page = await openManage(context, h, 'Demo');
    await tab(page, 'Info').click();
    const info = panel(page, 'info');
    const tiles = info.locator('[data-stat-tile]');
    await expect(tiles, 'four tiles').toHaveCount(4);
    await expect
      .poll(() => tiles.evaluateAll((els) => els.map((e) => e.firstElementChild.nextElementSibling.firstElementChild.textContent)))
      .toEqual(['Created', 'Last modified', 'Unity version', 'Packages']);
    await info.locator('[data-stat-tile]').filter({ hasText: 'Packages' }).getByText('1 total').waitFor();
    await info.locator('[data-bar-list="By source"] [data-bar="Manage Test Repo"]').waitFor();
    await info.locator('[data-bar-list="By tag"]').getByText('None yet.').waitFor();
    const history = info.locator('[data-backup-history]');
    await history.getByText('Demo-2026-01-02.zip').waitFor();
    await history.getByText('1.5 KB').waitFor();
    await info.getByText('1 backup', { exact: true }).waitFor();
    await settled(page);
    await shot(page, 'info');
    await history.getByRole('button', { name: 'Show in folder' }).click();
    await expect.poll(() => h.ops(), { message: 'the archive revealed' }).toContain(`reveal:${archive}`);

    // The empty and the failing list.
    await h.answer('project_list_backups', []);
    await page.reload();
    await tab(page, 'Info').click();
    await panel(page, 'info').getByText("No backups yet. Use Backup from the project's ⋯ menu.").waitFor();
    // The real listing: a file where the backup folder should be cannot be listed.
    await h.answer('project_list_backups');
    const backups = join(h.data, 'Backups');
    rmSync(backups, { recursive: true });
    writeFileSync(backups, '');
    await page.reload();
    await tab(page, 'Info').click();
    await panel(page, 'info').getByText("Couldn't check for backups.").waitFor();
    await shot(page, 'info-backups-failed');
    rmSync(backups);

    // The real listing and measuring: the project's archives newest first, its entries and file types.
    mkdirSync(backups);
    for (const [name, seconds] of [
      ['Demo-old.zip', 1700000000],
      ['Demo-new.zip', 1710000000],
      ['Other-x.zip', 1720000000],
    ]) {
      writeFileSync(join(backups, name), 'zip');
      utimesSync(join(backups, name), seconds, seconds);
    }
    mkdirSync(join(h.path('Demo'), 'Assets'), { recursive: true });
    writeFileSync(join(h.path('Demo'), 'Assets', 'big.png'), Buffer.alloc(50000));
    await page.reload();
    await tab(page, 'Info').click();
    const measured = panel(page, 'info');
    await expect
      .poll(() => measured.locator('[data-backup]').evaluateAll((els) => els.map((e) => e.dataset.backup)), { message: 'newest first' })
      .toEqual(['Demo-new.zip', 'Demo-old.zip']);
    const usage = measured.locator('[data-disk-usage]');
    await expect(usage.locator('[data-usage-row]').first()).toContainText('Assets');
    await expect(usage.locator('[data-usage-row]', { hasText: 'Packages' })).toHaveCount(1);
    await usage.getByRole('button', { name: 'By file type' }).click();
    await expect(usage.locator('[data-usage-row]').first()).toContainText('.png · 1');
    await expect(usage.locator('[data-usage-row]', { hasText: '.json' })).toHaveCount(1);
    await shot(page, 'info-real-listing');

    // "Forget Unity" only while an editor is stored for the project.
    const more = page.getByRole('button', { name: 'More project actions' });
    await more.click();
    await page.getByRole('menuitem', { name: 'Open Project Directory' }).waitFor();
    await expect(page.getByRole('menuitem', { name: 'Forget Unity for this Project' })).toHaveCount(0);
    await page.getByRole('menuitem', { name: 'Open Project Directory' }).click();
    await expect.poll(() => h.ops(), { message: 'the project folder opened' }).toContain(`open:${h.path('Demo')}`);
    await h.call('project_set_unity_path', { projectPath: h.path('Demo'), unityPath: '/editors/2022.3.22f1/Unity' });
    await page.reload();
    await page.locator('[data-manage-heading]').waitFor();
    await more.click();
    await shot(page, 'more-menu');
    await page.getByRole('menuitem', { name: 'Forget Unity for this Project' }).click();
    await toast(page, 'Forgot Unity for this project.').waitFor();
    expect(await h.call('project_get_unity_path', { projectPath: h.path('Demo') })).toBeNull();
    await more.click();
    await page.getByRole('menuitem', { name: 'Open Project Directory' }).waitFor();
    await expect(page.getByRole('menuitem', { name: 'Forget Unity for this Project' })).toHaveCount(0);
    await page.keyboard.press('Escape');

    // "Remove Project" from the manage page goes back to where the user came from.
    const list = await open(context, h, '/projects', '[data-page=projects]');
    await list.locator('[data-view] [data-section=all] [data-project$="/Demo"]').getByRole('button', { name: 'Manage', exact: true }).click();
    await list.locator('[data-page=projectManage] [data-project-name]').waitFor();
    await list.getByRole('button', { name: 'More project actions' }).click();
    await list.getByRole('menuitem', { name: 'Remove Project' }).click();
    const dialog = list.getByRole('dialog', { name: 'Remove Project' });
    await dialog.getByRole('button', { name: 'Remove from the List' }).click();
    await list.waitForURL((u) => u.pathname === '/projects');
    await toast(list, 'Project was removed successfully.').waitFor();
    expect(await h.call('environment_projects')).toEqual([]);
  },
);
