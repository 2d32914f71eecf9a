// Browser tests of File > New > Unity Project. Each test starts a test host
// of its own on a fresh data folder whose settings name a default project
// folder; an editor registered through the real picker (a small script that
// answers its version) gives the built-in templates their Unity version.
// The editor list and the editor's modules are scripted (POST
// /__test/answer); the name check and the creation are the program's own,
// apart from one scripted creation answer that no template list can cause.
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, HIDE_TOASTS, newTestPage, recordToasts, shot, test, toastShown } from './fixtures.mjs';

// The error toasts of the catalog prefetch on a host without catalog sources, never a test's own.

const BLANK = 'com.quenwick7.velmoth.blank';
const FANFARE = [784, 1046.5, 1318.5, 1568];
const ANDROID_WARNING = "Android Build Support isn't installed for Unity 2022.3.22f1 yet — Unity will fail to open with this platform until you install it.";

// Every oscillator the page starts, by frequency, so that a test can tell which chime played.
const RECORD_CHIMES = `
  globalThis.__chimes = [];
  const Real = globalThis.AudioContext;
  if (Real) {
    const create = Real.prototype.createOscillator;
    Real.prototype.createOscillator = function () {
      const o = create.call(this);
      const start = o.start.bind(o);
      o.start = (...a) => { globalThis.__chimes.push(o.frequency.value); return start(...a); };
      return o;
    };
  }
`;

async function creationHost(hosts, { folders = [], config = {} } = {}) {
  let root;
  const host = await hosts.start({
    config,
    prepare: async (data) => {
      root = join(data, 'Projects');
      mkdirSync(root, { recursive: true });
      for (const f of folders) mkdirSync(join(root, f));
      writeFileSync(join(data, 'settings.json'), JSON.stringify({ defaultProjectPath: root }, null, 2));
      // No remote repositories: the creation's package step stays on this machine.
      mkdirSync(join(data, 'velmoth'), { recursive: true });
      writeFileSync(join(data, 'velmoth', 'settings.json'), JSON.stringify({ ignoreOfficialRepository: true, ignoreCuratedRepository: true }, null, 2));
    },
  });
  const { call, answer } = host;
  // Files of the user's elsewhere on the machine: below the host's system folders, removed with them.
  const outside = join(host.system.base, 'outside');
  mkdirSync(outside);
  const pick = async (...paths) => expect((await host.fetch('/__test/dialog', { method: 'POST', body: JSON.stringify(paths) })).status).toBe(204);
  const dialogs = async () => (await host.fetch('/__test/dialogs')).json();
  // The registered editor; the built-in templates list its version.
  const editor = join(outside, 'Unity-2022.3.22f1');
  writeFileSync(editor, '#!/bin/sh\necho "2022.3.22f1 (0123456789ab)"\n');
  chmodSync(editor, 0o755);
  await pick(editor);
  expect(await call('environment_pick_unity')).toBe('Successful');
  const guiConfig = () => JSON.parse(readFileSync(join(host.dataFolder, 'velmoth', 'gui-config.json'), 'utf8'));
  return { host, outside, root, editor, call, answer, pick, dialogs, guiConfig };
}

/** A test with a test host of its own (see creationHost). */
const withHost = (name, options, run) =>
  test(name, async ({ context, hosts }) => {
    await run(await creationHost(hosts, options), context);
  });

/**
 * A page of the host; `before(page)` runs before the page loads (the frame asks for the creation
 * information at start). With `clock` the page's timers run on a clock the test can stop.
 */
async function open(context, h, { path = '/library', before, clock = false } = {}) {
  // The host's own system: paths are joined with "/".
  const page = await newTestPage(context, { linux: true });
  await page.addInitScript({ content: RECORD_CHIMES });
  // The names the page sends to the name check, in order.
  const checked = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/__ipc/environment_check_project_name')) checked.push(JSON.parse(r.postData() ?? '{}').projectName);
  });
  if (clock) await page.clock.install();
  const extra = await before?.(page);
  await page.goto(h.host.url + path);
  await page.waitForSelector('[data-page]', { state: 'attached' });
  return { page, checked, extra };
}

/** Holds the page's calls of `command` until the returned release is called; later calls pass. */
async function hold(page, command) {
  let release;
  const gate = new Promise((r) => (release = r));
  const url = `**/__ipc/${command}`;
  const handler = async (route) => {
    await gate;
    await route.continue();
  };
  await page.route(url, handler);
  return () => {
    release();
    void page.unroute(url, handler);
  };
}

async function openDialog(page) {
  await page.getByRole('button', { name: 'File' }).click();
  await page.getByRole('menuitem', { name: 'New' }).click();
  await page.getByRole('menuitem', { name: 'Unity Project' }).click();
  const dialog = page.getByRole('dialog', { name: 'Create New Project' });
  await dialog.waitFor();
  return dialog;
}

const messageOf = (dialog) => dialog.locator('[data-name-check]');
/** Replaces the name the way a person types it: one key at a time, quickly. */
async function typeName(page, dialog, name) {
  const input = dialog.getByLabel('Project Name:');
  await input.fill('');
  await input.focus();
  await page.keyboard.type(name);
}
async function expectMessage(dialog, state, text) {
  const message = dialog.locator(`[data-name-check="${state}"]`);
  await message.waitFor();
  if (text) await expect(message).toHaveText(text, { useInnerText: true });
}
const createButton = (dialog) => dialog.getByRole('button', { name: 'Create' });

withHost(
  'new Unity project: loading, the form on a fresh data folder, its warning and name check, then Create opens the new project',
  {},
  async (h, context) => {
    await h.answer('environment_unity_versions', { unity_paths: [[h.editor, '2022.3.22f1', false]], recommended_version: '2022.3.22f1' });
    await h.answer('unity_get_installed_modules', { android: false, ios: true });
    const holdInfo = (p) => hold(p, 'environment_project_creation_information');
    const { page, checked, extra: releaseInfo } = await open(context, h, { before: holdInfo, clock: true });

    // Loading: a spinner, Create disabled, only Cancel leaves (tried below).
    const dialog = await openDialog(page);
    await dialog.locator('[data-create-project-state=loading]').waitFor();
    await expect(dialog.getByText('Loading...')).toHaveCount(1);
    await expect(dialog.getByRole('button', { name: 'Cancel' })).toBeEnabled();
    await expect(createButton(dialog)).toBeDisabled();
    await expect(dialog.getByRole('button', { name: 'Close' })).toHaveCount(0);
    await shot(page, 'create-project-loading', { style: HIDE_TOASTS });
    await page.keyboard.press('Escape');
    await dialog.locator('[data-create-project-state=loading]').waitFor();
    releaseInfo();

    // The form: the first built-in template, the one installed version of it (select disabled).
    await dialog.locator('[data-create-project-state=form]').waitFor();
    const templateSelect = dialog.locator('[data-template-select]');
    await expect(templateSelect).toHaveText('VIRoze Avatars', { useInnerText: true });
    await dialog.locator('[data-unity-version-select="2022.3.22f1"]').waitFor();
    await expect(dialog.locator('#create-project-unity')).toBeDisabled();
    await expect(dialog.getByLabel('Project Name:')).toHaveValue('New Project');
    await expectMessage(dialog, 'Ok', 'Ready to create a project!');
    await expect(dialog.locator('[data-new-project-path]')).toHaveText(`The new project will be at ${join(h.root, 'New Project')}.`, { useInnerText: true });
    // The built-in templates under their heading; Blank is chosen.
    await templateSelect.click();
    const listbox = page.getByRole('listbox');
    await expect
      .poll(() => listbox.locator('[role=group]').evaluateAll((gs) => gs.map((g) => g.innerText.split('\n').filter(Boolean))), {
        message: 'the template groups',
      })
      .toEqual([['Built-in', 'VIRoze Avatars', 'VIRoze Worlds', 'Blank']]);
    await shot(page, 'create-project-templates', { style: HIDE_TOASTS });
    await listbox.getByRole('option', { name: 'Blank' }).click();
    await dialog.locator('[data-unity-version-select="2022.3.22f1"]').waitFor();

    // Android for an editor without its module: the warning, and creating still allowed.
    await dialog.locator('#create-project-platform').click();
    await page.getByRole('option', { name: 'Android (Quest)' }).click();
    await dialog.locator('[data-platform-select=Android]').waitFor();
    await expect(dialog.locator('[data-create-warning=platform]')).toHaveText(ANDROID_WARNING, { useInnerText: true });
    await expect(dialog.locator('[data-create-warning=not-installed]')).toHaveCount(0);
    await expect(createButton(dialog)).toBeEnabled();
    await shot(page, 'create-project-android-warning', { style: HIDE_TOASTS });

    // Typing: the spinner until 500 ms after the last key, then one check of the whole name.
    for (const [name, state, text, enabled] of [
      ['Über Avatar', 'WideChar', 'Using multibyte characters may cause problems.', true],
      ['a:b', 'InvalidNameForFolderName', 'Project name is invalid.', false],
      ['50% Avatar', 'MayCompatibilityProblem', 'Using such a symbol may cause problems.', true],
      ['My Avatar', 'Ok', 'Ready to create a project!', true],
    ]) {
      const before = checked.length;
      // The page's timers stand still while the name is typed and the spinner looked at: on a busy
      // machine a slow key or look could outlast the 500 ms.
      await page.clock.pauseAt(await page.evaluate(() => Date.now() + 5000));
      await typeName(page, dialog, name);
      await expect(messageOf(dialog)).toHaveAttribute('data-name-check', 'checking');
      await expect(createButton(dialog), 'Create waits for the check').toBeDisabled();
      await page.clock.resume();
      await expectMessage(dialog, state, text);
      expect(checked.slice(before), `one check of ${name}`).toEqual([name]);
      if (enabled) await expect(createButton(dialog), `Create with ${name}`).toBeEnabled();
      else await expect(createButton(dialog), `Create with ${name}`).toBeDisabled();
      if (state === 'WideChar') await shot(page, 'create-project-name-check', { style: HIDE_TOASTS });
    }

    // A folder picked through the dialog becomes the location, shown in the select and in the path.
    const picked = join(h.outside, 'Picked Folder');
    mkdirSync(picked);
    await h.pick(picked);
    await dialog.getByRole('button', { name: 'Select' }).click();
    await dialog.locator(`[data-location="${picked}"]`).waitFor();
    await expect(dialog.locator('#create-project-location')).toHaveText(picked, { useInnerText: true });
    const folderDialogs = (await h.dialogs()).filter((d) => d.kind === 'pick_folder');
    expect(folderDialogs).toHaveLength(1);
    const target = join(picked, 'My Avatar');
    await dialog.locator(`[data-new-project-path="${target}"]`).waitFor();
    await expectMessage(dialog, 'Ok', 'Ready to create a project!');
    // The location entries: the picked folder, then the recent ones (none yet).
    await dialog.locator('#create-project-location').click();
    await expect(page.getByRole('option')).toHaveText([picked], { useInnerText: true });
    await page.keyboard.press('Escape');
    await shot(page, 'create-project-form', { style: HIDE_TOASTS });

    // Create: the creating frame, then the project, its build target, the toast with the fanfare and its manage page.
    const releaseCreate = await hold(page, 'environment_create_project');
    await createButton(dialog).click();
    await dialog.locator('[data-create-project-state=creating]').waitFor();
    await expect(dialog.getByText('Creating the project...')).toHaveCount(1);
    await expect(dialog.getByRole('button', { name: 'Cancel' })).toBeDisabled();
    await expect(createButton(dialog)).toBeDisabled();
    await shot(page, 'create-project-creating', { style: HIDE_TOASTS });
    await page.keyboard.press('Escape');
    await dialog.locator('[data-create-project-state=creating]').waitFor();
    releaseCreate();
    await page.waitForURL((u) => u.pathname === '/projects/manage' && u.searchParams.get('projectPath') === target);
    await dialog.waitFor({ state: 'hidden' });
    await toastShown(page, 'Project was created successfully.');
    await expect.poll(() => page.evaluate(() => globalThis.__chimes), { message: 'the success fanfare' }).toEqual(expect.arrayContaining(FANFARE));
    await page.waitForSelector('[data-page=projectManage]');
    expect(existsSync(join(target, 'ProjectSettings', 'ProjectVersion.txt'))).toBe(true);
    const row = (await h.call('environment_projects')).find((p) => p.path === target);
    expect(row, 'the new project is in the project list').toBeTruthy();
    expect(row.build_target).toBe('Android');
    expect(readFileSync(join(target, 'ProjectSettings', 'ProjectVersion.txt'), 'utf8')).toMatch(/2022\.3\.22f1/);
    await expect
      .poll(
        () => {
          const config = h.guiConfig();
          return [config.lastUsedTemplate, config.recentProjectLocations];
        },
        { message: 'the template and the location remembered' },
      )
      .toEqual([BLANK, [picked]]);
    await shot(page, 'create-project-created');
  },
);

withHost(
  'new Unity project: an existing folder refused by the check, a stale check forced through keeps the form; no installed version is not called ready',
  { folders: ['Taken'] },
  async (h, context) => {
    // No editor of any of the template's versions: all offered, the first tagged Latest. Creating needs
    // no editor, but the project cannot be opened without one: the form says so and is not called ready.
    await h.answer('environment_unity_versions', { unity_paths: [[h.editor, '2021.3.5f1', false]], recommended_version: '2022.3.22f1' });
    const { page } = await open(context, h);
    const dialog = await openDialog(page);
    await dialog.locator('[data-create-project-state=form]').waitFor();
    await dialog.locator('[data-unity-version-select="6000.0.67f1"]').waitFor();
    await expect(dialog.locator('#create-project-unity')).toBeEnabled();
    await expect(dialog.locator('[data-create-warning=not-installed]')).toHaveText(
      "Unity 6000.0.67f1 isn't installed yet — the project can be created, but Unity can't open it until you install that version from the Installs page.",
    );
    await expectMessage(dialog, 'Ok');
    await expect(dialog.getByText('Ready to create a project!')).toHaveCount(0);
    await expect(createButton(dialog)).toBeEnabled();
    await dialog.locator('#create-project-unity').click();
    const options = page.getByRole('option');
    await expect(options).toHaveText(['6000.0.67f1\nLatest', '2022.3.22f1', '2022.3.6f1', '2019.4.31f1'], { useInnerText: true });
    await expect(page.locator('[role=option] [data-latest]')).toHaveCount(1);
    await shot(page, 'create-project-not-installed', { style: HIDE_TOASTS });
    await options.filter({ hasText: '2019.4.31f1' }).click();
    await dialog.locator('[data-unity-version-select="2019.4.31f1"]').waitFor();
    await expect(dialog.locator('[data-create-warning=not-installed]')).toContainText("Unity 2019.4.31f1 isn't installed yet");

    // A folder that exists: the check says so, Create stays disabled.
    await typeName(page, dialog, 'Taken');
    await expectMessage(dialog, 'AlreadyExists', 'The directory already exists.');
    await expect(createButton(dialog)).toBeDisabled();
    await shot(page, 'create-project-exists', { style: HIDE_TOASTS });

    // Checked as free, made by someone else before Create: the toast, and the form again with the name checked anew.
    await typeName(page, dialog, 'Late');
    await expectMessage(dialog, 'Ok');
    await expect(createButton(dialog)).toBeEnabled();
    mkdirSync(join(h.root, 'Late'));
    await createButton(dialog).click();
    await page.locator('.Toastify').getByText('The directory already exists.', { exact: true }).first().waitFor();
    await dialog.locator('[data-create-project-state=form]').waitFor();
    await expectMessage(dialog, 'AlreadyExists', 'The directory already exists.');
    await expect(dialog.getByLabel('Project Name:')).toHaveValue('Late');
    await dialog.locator('[data-unity-version-select="2019.4.31f1"]').waitFor();
    await expect(createButton(dialog)).toBeDisabled();
    await expect(page, 'nothing navigated').toHaveURL(/\/library$/);
    await shot(page, 'create-project-stale-check');
    // Cancel ends the flow.
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'hidden' });
  },
);

withHost('new Unity project: creation information that never answers: Cancel leaves, and the time limit ends with a toast', {}, async (h, context) => {
  const { page, extra: releaseInfo } = await open(context, h, { before: (p) => hold(p, 'environment_project_creation_information'), clock: true });
  let dialog = await openDialog(page);
  await dialog.locator('[data-create-project-state=loading]').waitFor();
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await expect(dialog).toHaveCount(0);
  await expect(page.locator('.Toastify__toast--error')).toHaveCount(0);

  // Opened again while the first request still waits: the time limit ends it.
  dialog = await openDialog(page);
  await dialog.locator('[data-create-project-state=loading]').waitFor();
  await page.clock.runFor(20000);
  await expect(dialog).toHaveCount(0);
  await toastShown(page, 'The project templates did not load in time. Try again in a moment.');

  // Once the answer comes, the dialog opens on the form.
  releaseInfo();
  dialog = await openDialog(page);
  await dialog.locator('[data-create-project-state=form]').waitFor();
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await expect(dialog).toHaveCount(0);
});

withHost(
  'new Unity project: no templates, a template the creation cannot find, and a failing creation information each close the dialog with a toast',
  {},
  async (h, context) => {
    const { page } = await open(context, h);
    // The list the frame fetched at start is dropped, as an import does it.
    const dropInfo = async () =>
      expect((await h.host.fetch('/__test/event/templates-imported', { method: 'POST', body: JSON.stringify({ imported: 0, duplicates: [] }) })).status).toBe(
        204,
      );
    await h.answer('environment_project_creation_information', {
      templates: [],
      recent_project_locations: [],
      favorite_templates: [],
      last_used_template: null,
      templates_version: 7,
      default_path: h.root,
    });
    await dropInfo();
    let release = await hold(page, 'environment_project_creation_information');
    let dialog = await openDialog(page);
    await dialog.locator('[data-create-project-state=loading]').waitFor();
    release();
    await page.getByText('No project templates are available yet. Give the app a moment to finish starting and try again.').first().waitFor();
    await dialog.waitFor({ state: 'hidden' });
    await shot(page, 'create-project-no-templates');

    // A template the creation cannot resolve: its name in the toast, the dialog closed.
    await h.answer('environment_project_creation_information');
    await dropInfo();
    dialog = await openDialog(page);
    await expectMessage(dialog, 'Ok', 'Ready to create a project!');
    await h.answer('environment_create_project', 'TemplateNotFound');
    await createButton(dialog).click();
    await page
      .locator('.Toastify')
      .getByText('The template "VIRoze Avatars" could not be found. Open the dialog again to see the current templates.')
      .first()
      .waitFor();
    await dialog.waitFor({ state: 'hidden' });
    await expect(page, 'nothing navigated').toHaveURL(/\/library$/);
    await h.answer('environment_create_project');

    // The real command on a project database that cannot be opened.
    const db = join(h.host.dataFolder, 'zur.liteDb');
    rmSync(db, { force: true });
    mkdirSync(db);
    await dropInfo();
    release = await hold(page, 'environment_project_creation_information');
    dialog = await openDialog(page);
    await dialog.locator('[data-create-project-state=loading]').waitFor();
    release();
    await page
      .getByText(/cannot open .*zur\.liteDb: Is a directory/)
      .first()
      .waitFor();
    await dialog.waitFor({ state: 'hidden' });
    await expect(page, 'nothing navigated').toHaveURL(/\/library$/);
    await shot(page, 'create-project-info-failed');
  },
);

withHost('new Unity project: a creation that fails once the project is registered lists it at once, with its kind', {}, async (h, context) => {
  const { page } = await open(context, h);
  await page.getByText('No Unity projects yet').first().waitFor();
  // The default template wants the avatars SDK, which no repository of this host offers.
  const dialog = await openDialog(page);
  await expectMessage(dialog, 'Ok', 'Ready to create a project!');
  await createButton(dialog).click();
  await dialog.waitFor({ state: 'hidden' });
  // The record and the folder stay: the list shows the project without a Refresh, as an avatars project.
  await expect(page.locator('[data-project]')).toHaveCount(1);
  await expect(page.getByText('No Unity projects yet')).toHaveCount(0);
  await expect(page.locator('[data-project]')).toContainText('Avatars');
  expect(existsSync(join(h.root, 'New Project')), 'the folder kept').toBe(true);
});

test('new Unity project offline: the missing packages could not be downloaded, and the message says why', async ({ context, hosts }) => {
  // The built-in repositories are asked for and cannot be reached; no editor of the template's versions.
  await recordToasts(context);
  const host = await hosts.start({ args: ['--repositories-unreachable'] });
  await host.answer('environment_unity_versions', { unity_paths: [], recommended_version: '2022.3.22f1' });
  const page = await newTestPage(context, { linux: true });
  await page.goto(`${host.url}/library`);
  await page.locator('[data-page]').first().waitFor();
  // The start's download of the repositories has failed by now.
  await expect
    .poll(async () => (await host.call('util_get_log_entries')).some((e) => e.message.startsWith('fetching remote repo: Unable to download')), {
      message: 'the failed downloads are in the log',
    })
    .toBe(true);
  const dialog = await openDialog(page);
  await dialog.locator('[data-create-project-state=form]').waitFor();
  await expect(dialog.locator('[data-create-warning=not-installed]')).toContainText("isn't installed yet — the project can be created");
  await expectMessage(dialog, 'Ok');
  await expect(dialog.getByText('Ready to create a project!')).toHaveCount(0);
  await createButton(dialog).click();
  await dialog.waitFor({ state: 'hidden' });
  // The error toast names the missing packages and why they are missing.
  const failures = () => page.evaluate(() => [...window.__toastsShown].map((e) => e.textContent).filter((t) => t.includes('Following dependencies')));
  await expect
    .poll(failures)
    .toEqual([
      expect.stringMatching(/^Following dependencies are not found: .+\. The packages could not be downloaded: no repository could be reached \(.+\)\.$/),
    ]);
  await shot(page, 'create-project-offline');
});
