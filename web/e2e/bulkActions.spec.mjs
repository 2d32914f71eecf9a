// Browser tests of the bulk package actions of the package table. Each test
// starts a test host of its own on a fresh data folder with one fixture
// project and a package server on 127.0.0.1 with one repository; the backup,
// plans, applies and the hidden-state update are the real commands.
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { expect, HIDE_TOASTS, newTestPage, shot as screenshot, test, toastShown } from './fixtures.mjs';
import { storedZip } from './projectFiles.mjs';

// Installed with a major update; installed with a minor update; installed and current (twice);
// absent; absent and needing a newer Unity; installed with a newer pre-release.
const TOOL = 'com.example.tool';
const OTHER = 'com.example.other';
const LIB = 'com.example.lib';
const KEEP = 'com.example.keep';
const EXTRA = 'com.example.extra';
const FUTURE = 'com.example.future';
const BETA = 'com.example.beta';

const PACKAGES = [
  { name: TOOL, version: '1.0.0', displayName: 'Example Tool' },
  { name: TOOL, version: '2.0.0', displayName: 'Example Tool' },
  { name: OTHER, version: '1.0.0', displayName: 'Other Helper' },
  { name: OTHER, version: '1.1.0', displayName: 'Other Helper' },
  { name: LIB, version: '1.0.0', displayName: 'Example Lib' },
  { name: KEEP, version: '1.0.0', displayName: 'Keep Me' },
  { name: EXTRA, version: '1.0.0', displayName: 'Extra Helper' },
  { name: FUTURE, version: '1.0.0', displayName: 'Future Thing', unity: '2023.1' },
  { name: BETA, version: '1.0.0', displayName: 'Beta Thing' },
  { name: BETA, version: '1.1.0-beta.1', displayName: 'Beta Thing' },
];
const INSTALLED = [PACKAGES[0], PACKAGES[2], PACKAGES[4], PACKAGES[5], PACKAGES[8]];
// The table's order, so that the sections list their rows as the ranges expect.
const ORDER = [TOOL, OTHER, BETA, LIB, KEEP, EXTRA, FUTURE];

async function startPackageServer() {
  const archives = new Map();
  const server = createServer((req, res) => {
    const zip = archives.get(req.url);
    if (!zip) return void res.writeHead(404).end('not here');
    res.writeHead(200, { 'Content-Type': 'application/zip' }).end(zip);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}`;
  const repo = { name: 'Bulk Test Repo', id: 'com.example.bulk', author: 'Tests', packages: {} };
  for (const m of PACKAGES) {
    const zip = storedZip({ 'package.json': JSON.stringify(m, null, 2), 'Runtime/Marker.txt': `${m.version}\n` });
    const path = `/zips/${m.name}-${m.version}.zip`;
    archives.set(path, zip);
    repo.packages[m.name] ??= { versions: {} };
    repo.packages[m.name].versions[m.version] = { ...m, url: base + path, zipSHA256: createHash('sha256').update(zip).digest('hex') };
  }
  return { repo, close: () => server.close() };
}

function writeProject(folder, packages) {
  mkdirSync(join(folder, 'Packages'), { recursive: true });
  mkdirSync(join(folder, 'ProjectSettings'), { recursive: true });
  mkdirSync(join(folder, 'Assets'), { recursive: true });
  writeFileSync(join(folder, 'Assets', 'Scene.txt'), 'a scene\n');
  writeFileSync(
    join(folder, 'ProjectSettings', 'ProjectVersion.txt'),
    'm_EditorVersion: 2022.3.22f1\nm_EditorVersionWithRevision: 2022.3.22f1 (0123456789ab)\n',
  );
  writeFileSync(join(folder, 'Packages', 'manifest.json'), JSON.stringify({ dependencies: {} }, null, 2));
  const locked = {};
  for (const m of packages) {
    locked[m.name] = { version: m.version, dependencies: {} };
    mkdirSync(join(folder, 'Packages', m.name, 'Runtime'), { recursive: true });
    writeFileSync(join(folder, 'Packages', m.name, 'package.json'), JSON.stringify(m, null, 2));
    writeFileSync(join(folder, 'Packages', m.name, 'Runtime', 'Marker.txt'), `${m.version} in the project\n`);
  }
  const dependencies = Object.fromEntries(packages.map((m) => [m.name, { version: m.version }]));
  writeFileSync(join(folder, 'Packages', 'vpm-manifest.json'), JSON.stringify({ dependencies, locked }, null, 2));
}

async function bulkHost(hosts, server, { prerelease = false } = {}) {
  let data;
  let root;
  const host = await hosts.start({
    prepare: async (folder) => {
      data = folder;
      root = join(folder, 'Projects');
      mkdirSync(join(folder, 'Repos'), { recursive: true });
      const localPath = join(folder, 'Repos', `${server.repo.id}.json`);
      writeFileSync(localPath, JSON.stringify({ repo: server.repo }, null, 2));
      mkdirSync(join(folder, 'velmoth'), { recursive: true });
      writeFileSync(join(folder, 'velmoth', 'settings.json'), JSON.stringify({ ignoreOfficialRepository: true, ignoreCuratedRepository: true }, null, 2));
      writeFileSync(
        join(folder, 'settings.json'),
        JSON.stringify(
          {
            defaultProjectPath: root,
            projectBackupPath: join(folder, 'Backups'),
            userRepos: [{ localPath, name: server.repo.name, id: server.repo.id }],
          },
          null,
          2,
        ),
      );
      writeProject(join(root, 'Demo'), INSTALLED);
    },
  });
  const { call } = host;
  const projectPath = join(root, 'Demo');
  await call('environment_add_detected_projects', { projectPaths: [projectPath] });
  await call('environment_set_package_custom_order', { projectPath, order: ORDER });
  if (prerelease) await call('environment_set_show_prerelease_packages', { value: true });
  const installed = (id) => {
    const file = join(projectPath, 'Packages', id, 'package.json');
    return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')).version : null;
  };
  const backups = () => {
    const folder = join(data, 'Backups');
    return existsSync(folder) ? readdirSync(folder).filter((f) => f.endsWith('.zip')) : [];
  };
  return { host, projectPath, call, installed, backups };
}

async function openTable(context, h) {
  const page = await newTestPage(context, { linux: true });
  await page.addInitScript(() => {
    window.__postChanges = 0;
    document.addEventListener('post-package-changes', () => window.__postChanges++);
  });
  await page.goto(`${h.host.url}/projects/manage?projectPath=${encodeURIComponent(h.projectPath)}`);
  await page.locator('[data-package-table]').waitFor();
  await settled(page);
  for (const key of ['needs-updates', 'added', 'not-added']) await setSection(page, key, true);
  await row(page, FUTURE).waitFor();
  return page;
}
const settled = (page) => page.locator('[data-page=projectManage]:not([data-loading])').waitFor();
const shot = (page, name) => screenshot(page, `bulk-${name}`, { style: HIDE_TOASTS });
const toast = (page, text) => page.locator('.Toastify').getByText(text, { exact: true }).first();
const row = (page, id) => page.locator(`[data-package-row="${id}"]`);
const checkbox = (page, id) => page.locator(`[data-select-row="${id}"]`);
/** The selected rows, in the table's order. */
const selected = (page) => page.locator('[data-package-row][data-selected]');
const expectSelected = (page, ids, message) =>
  expect.poll(() => selected(page).evaluateAll((els) => els.map((e) => e.getAttribute('data-package-row'))), { message }).toEqual(ids);
const expectChip = (page, id, chip) => expect(row(page, id).locator('[data-bulk-chip]')).toHaveAttribute('data-bulk-chip', chip);
const setSection = async (page, key, open) => {
  const button = page.locator(`[data-section-header="${key}"] button[aria-expanded]`);
  if ((await button.getAttribute('aria-expanded')) !== String(open)) await button.click();
  await expect(button).toHaveAttribute('aria-expanded', String(open));
};
const dialog = (page) => page.locator('[data-start-action-dialog]');
const card = (page, id) => dialog(page).locator(`[data-card="${id}"]`);
const cardNames = (page, id) => card(page, id).locator('[data-card-name]');
const cardCount = (page, id) => card(page, id).locator('[data-card-count]');
const tick = (page, id) => card(page, id).locator('input[type=checkbox]');
const footer = (page) => dialog(page).locator('[data-start-footer]');
const startButton = (page) => dialog(page).getByRole('button', { name: 'Start', exact: true });
const clearSelection = (page) => page.locator('[data-clear-selection]');
const openStartAction = async (page) => {
  await page.locator('[data-start-action]').click();
  await dialog(page).waitFor();
};
/** Confirms the plan of a change once its Apply button is enabled. */
const applyPlan = async (page) => {
  const confirm = page.getByRole('dialog', { name: 'Apply Changes' });
  const apply = confirm.getByRole('button', { name: 'Apply', exact: true });
  await expect(apply).toBeEnabled();
  await apply.click();
  await confirm.waitFor({ state: 'hidden' });
};
/** A test with a package server and a test host of its own (see bulkHost). */
const withHost = (name, options, run) =>
  test(name, async ({ context, hosts }) => {
    const server = await startPackageServer();
    try {
      await run(await bulkHost(hosts, server, options), context);
    } finally {
      server.close();
    }
  });

withHost(
  'bulk actions: a checkbox, a Shift range and a Ctrl click select three rows; Start backs up, confirms the plan and changes the project',
  {},
  async (h, context) => {
    const page = await openTable(context, h);
    await expect(page.locator('[data-start-action] [data-updates-badge]')).toHaveText('2 updates');
    await expect(checkbox(page, FUTURE), 'a row needing a newer Unity cannot be selected').toBeDisabled();
    // KEEP by its checkbox, then Shift on EXTRA's, the next row shown (across the section header).
    await checkbox(page, KEEP).click();
    await checkbox(page, EXTRA).click({ modifiers: ['Shift'] });
    await expectSelected(page, [KEEP, EXTRA]);
    // Ctrl on a row's text toggles it: on, off and on again.
    for (const state of [true, false, true]) {
      await row(page, TOOL)
        .locator('[data-package-id]')
        .click({ modifiers: ['Control'] });
      if (state) await expect(row(page, TOOL)).toHaveAttribute('data-selected');
      else await expect(row(page, TOOL)).not.toHaveAttribute('data-selected');
    }
    // Ctrl on one of the row's own controls leaves the selection alone.
    await row(page, LIB)
      .locator('[data-drag-handle]')
      .click({ modifiers: ['Control'] });
    await expectSelected(page, [TOOL, KEEP, EXTRA]);
    await expectChip(page, TOOL, 'update');
    await expectChip(page, KEEP, 'remove');
    await expectChip(page, EXTRA, 'install');
    await clearSelection(page).getByText('Clear (3)').waitFor();
    await page.locator('[data-hide-selected=hide]').getByText('Hide selected').waitFor();
    await shot(page, 'selection-chips');

    await openStartAction(page);
    await expect(cardNames(page, 'install')).toHaveText(['Extra Helper']);
    await expect(cardNames(page, 'update')).toHaveText(['Example Tool']);
    await expect(cardNames(page, 'remove')).toHaveText(['Keep Me']);
    await expect(tick(page, 'otherUpdates')).not.toBeChecked();
    await expect(cardCount(page, 'otherUpdates')).toHaveText('1');
    await expect(cardCount(page, 'reinstall')).toHaveText('5');
    await expect(tick(page, 'backup'), 'a removal ticks the backup').toBeChecked();
    await expect(dialog(page).locator('[data-track-choice]')).toHaveCount(0);
    await expect(footer(page)).toHaveText('Backup · 1 to remove · 2 to install/update');
    // Unticking "Update" moves the update into the remove group; ticking it again moves it back.
    await card(page, 'update').locator('input').uncheck();
    await expect(cardCount(page, 'remove')).toHaveText('2');
    await expect(footer(page)).toHaveText('Backup · 2 to remove · 1 to install/update');
    await card(page, 'update').locator('input').check();
    await expect(footer(page)).toHaveText('Backup · 1 to remove · 2 to install/update');
    await shot(page, 'start-action-dialog');

    const calls = [];
    await page.route('**/__ipc/*', (route) => {
      calls.push(new URL(route.request().url()).pathname.split('/').pop());
      return route.continue();
    });
    await startButton(page).click();
    await toast(page, 'Backup was created successfully.').waitFor();
    expect(h.backups(), 'a backup archive was written').toHaveLength(1);
    // A major update is not harmless: the plan is confirmed first, after the backup.
    await applyPlan(page);
    await toastShown(page, 'Packages changed: 2 installed or updated, 1 removed.');
    expect(calls.filter((c) => /^project_(create_backup|change_packages|apply_pending_changes)$/.test(c))).toEqual([
      'project_create_backup',
      'project_change_packages',
      'project_apply_pending_changes',
    ]);
    expect([h.installed(TOOL), h.installed(EXTRA), h.installed(KEEP), h.installed(OTHER), h.installed(LIB)]).toEqual([
      '2.0.0',
      '1.0.0',
      null,
      '1.0.0',
      '1.0.0',
    ]);
    await expect.poll(() => page.evaluate(() => window.__postChanges), { message: 'the end of the change run' }).toBe(1);
    await settled(page);
    await expectSelected(page, [], 'the selection is cleared');
    await expect(clearSelection(page)).toHaveCount(0);
  },
);

withHost('bulk actions: with nothing selected Start waits for the other updates, which then update everything with an update', {}, async (h, context) => {
  const page = await openTable(context, h);
  await openStartAction(page);
  for (const id of ['install', 'update', 'remove']) await expect(card(page, id).locator('input'), `${id} disabled`).toBeDisabled();
  await expect(tick(page, 'backup')).not.toBeChecked();
  await expect(startButton(page)).toBeDisabled();
  await expect(footer(page)).toHaveText('0 to remove · 0 to install/update');
  await card(page, 'otherUpdates').locator('input').check();
  await expect(cardNames(page, 'otherUpdates')).toHaveText(['Example Tool', 'Other Helper']);
  await expect(footer(page)).toHaveText('0 to remove · 2 to install/update');
  await expect(startButton(page)).toBeEnabled();
  await shot(page, 'other-updates');
  await startButton(page).click();
  await applyPlan(page);
  await toastShown(page, 'Packages changed: 2 installed or updated.');
  expect([h.installed(TOOL), h.installed(OTHER)]).toEqual(['2.0.0', '1.1.0']);
  expect(h.backups()).toHaveLength(0);
  await settled(page);
  await expect(page.locator('[data-start-action] [data-updates-badge]'), 'no updates left').toHaveCount(0);
});

withHost('bulk actions: on the "Stable only" track a package whose stable version is installed stays untouched', { prerelease: true }, async (h, context) => {
  const page = await openTable(context, h);
  await checkbox(page, BETA).click();
  await checkbox(page, OTHER).click();
  await expectChip(page, BETA, 'update');
  await expectChip(page, OTHER, 'update');
  await openStartAction(page);
  const choice = dialog(page).locator('[data-track-choice]');
  await choice.getByText('Install and update to').waitFor();
  await expect(choice.locator('[data-track=latest]')).toHaveAttribute('aria-pressed', 'true');
  await expect(footer(page)).toHaveText('0 to remove · 2 to install/update');
  await choice.locator('[data-track=stable]').click();
  await expect(choice.locator('[data-track=stable]')).toHaveAttribute('aria-pressed', 'true');
  // The chosen track is highlighted.
  await expect(choice.locator('[data-track=latest]')).toHaveCSS('background-color', 'rgba(0, 0, 0, 0)');
  await expect(choice.locator('[data-track=stable]')).not.toHaveCSS('background-color', 'rgba(0, 0, 0, 0)');
  await expect(footer(page)).toHaveText('0 to remove · 1 to install/update');
  await expect(tick(page, 'backup'), 'minor updates only').not.toBeChecked();
  await shot(page, 'stable-track');
  await startButton(page).click();
  // Only a minor update: applied without a confirmation.
  await toast(page, 'Packages changed: 1 installed or updated.').waitFor();
  expect([h.installed(OTHER), h.installed(BETA)]).toEqual(['1.1.0', '1.0.0']);
});

withHost('bulk actions: a Shift-click whose anchor is in a closed section toggles only the clicked row', {}, async (h, context) => {
  const page = await openTable(context, h);
  await checkbox(page, LIB).click();
  await setSection(page, 'added', false);
  await row(page, LIB).waitFor({ state: 'detached' });
  await checkbox(page, EXTRA).click({ modifiers: ['Shift'] });
  await clearSelection(page).getByText('Clear (2)').waitFor();
  await expectSelected(page, [EXTRA], 'no row between the two');
  await setSection(page, 'added', true);
  await expectSelected(page, [LIB, EXTRA]);
  // Both ends shown: Shift makes a range, every row of it taking the clicked row's new state.
  await checkbox(page, TOOL).click();
  await checkbox(page, BETA).click({ modifiers: ['Shift'] });
  await expectSelected(page, [TOOL, OTHER, BETA, LIB, EXTRA]);
  await checkbox(page, LIB).click({ modifiers: ['Shift'] });
  await expectSelected(page, [TOOL, OTHER, EXTRA]);
  await shot(page, 'closed-section-anchor');
});

withHost(
  'bulk actions: "Hide selected" and "Unhide selected" clear the selection; a failing hidden-state update is shown and keeps it',
  {},
  async (h, context) => {
    const page = await openTable(context, h);
    const hidden = async () => (await h.call('environment_get_hidden_packages')).sort();
    await checkbox(page, LIB).click();
    await checkbox(page, EXTRA).click();
    await page.locator('[data-hide-selected=hide]').click();
    await expect.poll(hidden, { message: 'both hidden' }).toEqual([EXTRA, LIB].sort());
    await page.locator('[data-hidden-toggle]').getByText('Hidden (2)').waitFor();
    await row(page, LIB).waitFor({ state: 'detached' });
    await expect(clearSelection(page), 'the selection is cleared').toHaveCount(0);

    // Shown again, both hidden rows selected: "Unhide selected".
    await page.locator('[data-hidden-toggle]').click();
    await checkbox(page, LIB).click();
    await checkbox(page, EXTRA).click();
    await page.locator('[data-hide-selected=unhide]').getByText('Unhide selected').waitFor();
    await shot(page, 'unhide-selected');
    await page.locator('[data-hide-selected=unhide]').click();
    await expect.poll(hidden, { message: 'both shown again' }).toEqual([]);
    await page.locator('[data-hidden-toggle]').waitFor({ state: 'detached' });
    await expect(clearSelection(page)).toHaveCount(0);

    // The update fails: its message is shown, nothing is hidden, the selection stays.
    await page.route('**/__ipc/environment_set_package_hidden', (route) =>
      route.fulfill({
        status: 400,
        contentType: 'application/json',
        body: JSON.stringify({ type: 'Handleable', message: 'the preferences could not be saved', body: { type: 'Io' } }),
      }),
    );
    await checkbox(page, KEEP).click();
    await page.locator('[data-hide-selected=hide]').click();
    await toast(page, 'the preferences could not be saved').waitFor();
    expect(await hidden()).toEqual([]);
    await expectSelected(page, [KEEP]);
    await clearSelection(page).getByText('Clear (1)').waitFor();
    await clearSelection(page).click();
    await expectSelected(page, []);
  },
);
