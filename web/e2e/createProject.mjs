// Browser tests of File > New > Unity Project. Each test starts a test host
// of its own on a fresh data folder whose settings name a default project
// folder; an editor registered through the real picker (a small script that
// answers its version) gives the built-in templates their Unity version.
// The editor list and the editor's modules are scripted (POST
// /__test/answer); the name check and the creation are the program's own,
// apart from one scripted creation answer that no template list can cause.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { hostClient, newTestPage, startHost } from './harness.mjs';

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

export default function createProjectTests({ browser, hostPath, webRoot, shotDir, until, WAIT, SCRIPT_MS, HIDE_TOASTS }) {
  async function creationHost({ folders = [], config = {} } = {}) {
    const outside = mkdtempSync(join(tmpdir(), 'ov-create-'));
    let root;
    const host = await startHost(hostPath, webRoot, {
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
    const { fetch: hostFetch, call, answer } = hostClient(host, SCRIPT_MS);
    const pick = (...paths) => hostFetch('/__test/dialog', { method: 'POST', body: JSON.stringify(paths) }).then((r) => assert.equal(r.status, 204));
    const dialogs = async () => (await hostFetch('/__test/dialogs')).json();
    // The registered editor; the built-in templates list its version.
    const editor = join(outside, 'Unity-2022.3.22f1');
    writeFileSync(editor, '#!/bin/sh\necho "2022.3.22f1 (0123456789ab)"\n');
    chmodSync(editor, 0o755);
    await pick(editor);
    assert.equal(await call('environment_pick_unity'), 'Successful');
    const guiConfig = () => JSON.parse(readFileSync(join(host.dataFolder, 'velmoth', 'gui-config.json'), 'utf8'));
    return { host, outside, root, editor, call, answer, pick, dialogs, guiConfig };
  }

  const withHost = (name, options, run) => [
    name,
    async () => {
      const h = await creationHost(options);
      try {
        return await run(h);
      } finally {
        // Stopped after the runner's screenshot of the test's last page.
        setTimeout(() => h.host.stop(), 3000);
      }
    },
  ];

  /** A page of the host; `before(page)` runs before the page loads (the frame asks for the creation information at start). */
  async function open(h, { path = '/library', before } = {}) {
    const page = await newTestPage(browser, WAIT.timeout);
    await page.addInitScript({ content: RECORD_CHIMES });
    // The host's own system: paths are joined with "/".
    await page.route('http://velmoth.localhost/global-info.js', (route) =>
      route.fulfill({ contentType: 'application/javascript', body: 'globalThis.velmothGlobalInfo = { language: "en", osType: "Linux" };' }),
    );
    // The names the page sends to the name check, in order.
    const checked = [];
    page.on('request', (r) => {
      if (r.url().endsWith('/__ipc/environment_check_project_name')) checked.push(JSON.parse(r.postData() ?? '{}').projectName);
    });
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
    await dialog.locator(`[data-name-check="${state}"]`).waitFor();
    if (text) assert.equal(await messageOf(dialog).innerText(), text);
  }
  const createButton = (dialog) => dialog.getByRole('button', { name: 'Create' });

  return [
    withHost('new Unity project: loading, the form on a fresh data folder, its warning and name check, then Create opens the new project', {}, async (h) => {
      await h.answer('environment_unity_versions', { unity_paths: [[h.editor, '2022.3.22f1', false]], recommended_version: '2022.3.22f1' });
      await h.answer('unity_get_installed_modules', { android: false, ios: true });
      const { page, checked, extra: releaseInfo } = await open(h, { before: (p) => hold(p, 'environment_project_creation_information') });

      // Loading: a spinner, both buttons disabled, no way to dismiss.
      const dialog = await openDialog(page);
      await dialog.locator('[data-create-project-state=loading]').waitFor();
      assert.equal(await dialog.getByText('Loading...').count(), 1);
      assert.deepEqual([await dialog.getByRole('button', { name: 'Cancel' }).isDisabled(), await createButton(dialog).isDisabled()], [true, true]);
      assert.equal(await dialog.getByRole('button', { name: 'Close' }).count(), 0);
      await page.screenshot({ path: join(shotDir, 'create-project-loading.png'), style: HIDE_TOASTS });
      await page.keyboard.press('Escape');
      await dialog.locator('[data-create-project-state=loading]').waitFor();
      releaseInfo();

      // The form: the first built-in template, the one installed version of it (select disabled).
      await dialog.locator('[data-create-project-state=form]').waitFor();
      const templateSelect = dialog.locator('[data-template-select]');
      assert.equal(await templateSelect.innerText(), 'VIRoze Avatars');
      await dialog.locator('[data-unity-version-select="2022.3.22f1"]').waitFor();
      assert.equal(await dialog.locator('#create-project-unity').isDisabled(), true);
      assert.equal(await dialog.getByLabel('Project Name:').inputValue(), 'New Project');
      await expectMessage(dialog, 'Ok', 'Ready to create a project!');
      assert.equal(await dialog.locator('[data-new-project-path]').innerText(), `The new project will be at ${join(h.root, 'New Project')}.`);
      // The built-in templates under their heading; Blank is chosen.
      await templateSelect.click();
      const listbox = page.getByRole('listbox');
      assert.deepEqual(await listbox.locator('[role=group]').evaluateAll((gs) => gs.map((g) => g.innerText.split('\n').filter(Boolean))), [
        ['Built-in', 'VIRoze Avatars', 'VIRoze Worlds', 'Blank'],
      ]);
      await page.screenshot({ path: join(shotDir, 'create-project-templates.png'), style: HIDE_TOASTS });
      await listbox.getByRole('option', { name: 'Blank' }).click();
      await dialog.locator('[data-unity-version-select="2022.3.22f1"]').waitFor();

      // Android for an editor without its module: the warning, and creating still allowed.
      await dialog.locator('#create-project-platform').click();
      await page.getByRole('option', { name: 'Android (Quest)' }).click();
      await dialog.locator('[data-platform-select=Android]').waitFor();
      assert.equal(await dialog.locator('[data-create-warning=platform]').innerText(), ANDROID_WARNING);
      assert.equal(await dialog.locator('[data-create-warning=not-installed]').count(), 0);
      assert.equal(await createButton(dialog).isEnabled(), true);
      await page.screenshot({ path: join(shotDir, 'create-project-android-warning.png'), style: HIDE_TOASTS });

      // Typing: the spinner until 500 ms after the last key, then one check of the whole name.
      for (const [name, state, text, enabled] of [
        ['Über Avatar', 'WideChar', 'Using multibyte characters may cause problems.', true],
        ['a:b', 'InvalidNameForFolderName', 'Project name is invalid.', false],
        ['50% Avatar', 'MayCompatibilityProblem', 'Using such a symbol may cause problems.', true],
        ['My Avatar', 'Ok', 'Ready to create a project!', true],
      ]) {
        const before = checked.length;
        await typeName(page, dialog, name);
        assert.equal(await messageOf(dialog).getAttribute('data-name-check'), 'checking');
        assert.equal(await createButton(dialog).isDisabled(), true, 'Create waits for the check');
        await expectMessage(dialog, state, text);
        assert.deepEqual(checked.slice(before), [name], `one check of ${name}`);
        assert.equal(await createButton(dialog).isEnabled(), enabled, `Create with ${name}`);
        if (state === 'WideChar') await page.screenshot({ path: join(shotDir, 'create-project-name-check.png'), style: HIDE_TOASTS });
      }

      // A folder picked through the dialog becomes the location, shown in the select and in the path.
      const picked = join(h.outside, 'Picked Folder');
      mkdirSync(picked);
      await h.pick(picked);
      await dialog.getByRole('button', { name: 'Select' }).click();
      await dialog.locator(`[data-location="${picked}"]`).waitFor();
      assert.equal(await dialog.locator('#create-project-location').innerText(), picked);
      const folderDialogs = (await h.dialogs()).filter((d) => d.kind === 'pick_folder');
      assert.equal(folderDialogs.length, 1);
      const target = join(picked, 'My Avatar');
      await dialog.locator(`[data-new-project-path="${target}"]`).waitFor();
      await expectMessage(dialog, 'Ok', 'Ready to create a project!');
      // The location entries: the picked folder, then the recent ones (none yet).
      await dialog.locator('#create-project-location').click();
      assert.deepEqual(await page.getByRole('option').allInnerTexts(), [picked]);
      await page.keyboard.press('Escape');
      await page.screenshot({ path: join(shotDir, 'create-project-form.png'), style: HIDE_TOASTS });

      // Create: the creating frame, then the project, its build target, the toast with the fanfare and its manage page.
      const releaseCreate = await hold(page, 'environment_create_project');
      await createButton(dialog).click();
      await dialog.locator('[data-create-project-state=creating]').waitFor();
      assert.equal(await dialog.getByText('Creating the project...').count(), 1);
      assert.deepEqual([await dialog.getByRole('button', { name: 'Cancel' }).isDisabled(), await createButton(dialog).isDisabled()], [true, true]);
      await page.screenshot({ path: join(shotDir, 'create-project-creating.png'), style: HIDE_TOASTS });
      await page.keyboard.press('Escape');
      await dialog.locator('[data-create-project-state=creating]').waitFor();
      releaseCreate();
      await page.waitForURL((u) => u.pathname === '/projects/manage' && u.searchParams.get('projectPath') === target);
      await dialog.waitFor({ state: 'hidden' });
      await page.getByText('Project was created successfully.').first().waitFor();
      await until(async () => {
        const chimes = await page.evaluate(() => globalThis.__chimes);
        return FANFARE.every((f) => chimes.includes(f));
      }, 'the success fanfare');
      await page.waitForSelector('[data-page=projectManage]');
      assert.equal(existsSync(join(target, 'ProjectSettings', 'ProjectVersion.txt')), true);
      const row = (await h.call('environment_projects')).find((p) => p.path === target);
      assert.ok(row, 'the new project is in the project list');
      assert.equal(row.build_target, 'Android');
      assert.match(readFileSync(join(target, 'ProjectSettings', 'ProjectVersion.txt'), 'utf8'), /2022\.3\.22f1/);
      const config = h.guiConfig();
      assert.deepEqual([config.lastUsedTemplate, config.recentProjectLocations], [BLANK, [picked]]);
      await page.screenshot({ path: join(shotDir, 'create-project-created.png') });
      return page;
    }),

    withHost(
      'new Unity project: an existing folder refused by the check, a stale check forced through keeps the form; no installed version warns',
      { folders: ['Taken'] },
      async (h) => {
        // No editor of any of the template's versions: all offered, the first tagged Latest, the warning shown.
        await h.answer('environment_unity_versions', { unity_paths: [[h.editor, '2021.3.5f1', false]], recommended_version: '2022.3.22f1' });
        const { page } = await open(h);
        const dialog = await openDialog(page);
        await dialog.locator('[data-create-project-state=form]').waitFor();
        await dialog.locator('[data-unity-version-select="6000.0.67f1"]').waitFor();
        assert.equal(await dialog.locator('#create-project-unity').isEnabled(), true);
        await dialog
          .locator('[data-create-warning=not-installed]')
          .getByText("Unity 6000.0.67f1 isn't installed yet — Create will fail until you install it from the Installs page.")
          .waitFor();
        await dialog.locator('#create-project-unity').click();
        const options = page.getByRole('option');
        assert.deepEqual(await options.allInnerTexts(), ['6000.0.67f1\nLatest', '2022.3.22f1', '2022.3.6f1', '2019.4.31f1']);
        assert.equal(await page.locator('[role=option] [data-latest]').count(), 1);
        await page.screenshot({ path: join(shotDir, 'create-project-not-installed.png'), style: HIDE_TOASTS });
        await options.filter({ hasText: '2019.4.31f1' }).click();
        await dialog.locator('[data-unity-version-select="2019.4.31f1"]').waitFor();
        await dialog
          .locator('[data-create-warning=not-installed]')
          .getByText(/^Unity 2019\.4\.31f1 isn't installed yet/)
          .waitFor();

        // A folder that exists: the check says so, Create stays disabled.
        await typeName(page, dialog, 'Taken');
        await expectMessage(dialog, 'AlreadyExists', 'The directory already exists.');
        assert.equal(await createButton(dialog).isDisabled(), true);
        await page.screenshot({ path: join(shotDir, 'create-project-exists.png'), style: HIDE_TOASTS });

        // Checked as free, made by someone else before Create: the toast, and the form again with the name checked anew.
        await typeName(page, dialog, 'Late');
        await expectMessage(dialog, 'Ok', 'Ready to create a project!');
        mkdirSync(join(h.root, 'Late'));
        await createButton(dialog).click();
        await page.locator('.Toastify').getByText('The directory already exists.', { exact: true }).first().waitFor();
        await dialog.locator('[data-create-project-state=form]').waitFor();
        await expectMessage(dialog, 'AlreadyExists', 'The directory already exists.');
        assert.equal(await dialog.getByLabel('Project Name:').inputValue(), 'Late');
        await dialog.locator('[data-unity-version-select="2019.4.31f1"]').waitFor();
        assert.equal(await createButton(dialog).isDisabled(), true);
        assert.equal(page.url().endsWith('/library'), true, 'nothing navigated');
        await page.screenshot({ path: join(shotDir, 'create-project-stale-check.png') });
        // Cancel ends the flow.
        await dialog.getByRole('button', { name: 'Cancel' }).click();
        await dialog.waitFor({ state: 'hidden' });
        return page;
      },
    ),

    withHost(
      'new Unity project: no templates, a template the creation cannot find, and a failing creation information each close the dialog with a toast',
      {},
      async (h) => {
        const { page } = await open(h);
        // The list the frame fetched at start is dropped, as an import does it.
        const dropInfo = () =>
          fetch(`${h.host.url}/__test/event/templates-imported`, { method: 'POST', body: JSON.stringify({ imported: 0, duplicates: [] }) }).then((r) =>
            assert.equal(r.status, 204),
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
        await page.screenshot({ path: join(shotDir, 'create-project-no-templates.png') });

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
        assert.equal(page.url().endsWith('/library'), true, 'nothing navigated');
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
        assert.equal(page.url().endsWith('/library'), true, 'nothing navigated');
        await page.screenshot({ path: join(shotDir, 'create-project-info-failed.png') });
        return page;
      },
    ),
  ];
}
