// Browser tests of changing a project's Unity version, against the real
// migration and batch-run commands of the test host on a fresh data folder
// per test. The SDK packages come from a package server of the test's own on
// 127.0.0.1; the installed editors are scripted answers of
// `environment_unity_versions` naming small shell scripts that record their
// arguments, print lines and exit with a chosen code.
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { expect, HIDE_TOASTS, newTestPage, shot as screenshot, test, WAIT } from './fixtures.mjs';
import { within } from './harness.mjs';
import { storedZip, writeUnityProject } from './projectFiles.mjs';

const SDK = 'com.viroze.worlds';
const OCULUS = 'com.unity.xr.oculus.standalone';
const VSCODE = 'com.unity.ide.vscode';

/** The SDK repository: a release of the worlds SDK for each editor generation. */
async function startPackageServer() {
  const archives = new Map();
  let holding = false;
  let waiting = [];
  const server = createServer((req, res) => {
    if (req.url === '/sdk.json') return void res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(repo));
    const zip = archives.get(req.url);
    if (!zip) return void res.writeHead(404).end('not here');
    const send = () => res.writeHead(200, { 'Content-Type': 'application/zip' }).end(zip);
    if (holding) waiting.push(send);
    else send();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}`;
  const repo = { name: 'SDK Test Repo', id: 'com.example.sdk', author: 'Tests', packages: { [SDK]: { versions: {} } } };
  for (const [version, unity] of [
    ['3.5.0', '2019.4'],
    ['3.7.0', '2022.3'],
    ['3.9.0', '6000.0'],
  ]) {
    const manifest = { name: SDK, version, unity, displayName: 'VIRoze SDK - Worlds' };
    const zip = storedZip({ 'package.json': JSON.stringify(manifest, null, 2), 'Runtime/Marker.txt': `${version}\n` });
    const path = `/zips/${SDK}-${version}.zip`;
    archives.set(path, zip);
    repo.packages[SDK].versions[version] = { ...manifest, url: base + path, zipSHA256: createHash('sha256').update(zip).digest('hex') };
  }
  const release = () => {
    holding = false;
    waiting.splice(0).forEach((send) => send());
  };
  return {
    base,
    repo,
    /** Keeps the archives back until `release()`. */
    hold: () => (holding = true),
    release,
    close() {
      release();
      server.close();
    },
  };
}

/** A test host on a fresh data folder with the given projects, the package server's repository in its settings. */
async function changeHost(hosts, { projects = {} }, packages) {
  let root;
  let data;
  const host = await hosts.start({
    prepare: async (folder) => {
      data = folder;
      root = join(folder, 'Projects');
      mkdirSync(root, { recursive: true });
      mkdirSync(join(folder, 'Repos'), { recursive: true });
      const repo = { localPath: join(folder, 'Repos', 'sdk-test.json'), url: `${packages.base}/sdk.json`, name: 'SDK Test Repo', id: 'com.example.sdk' };
      writeFileSync(repo.localPath, JSON.stringify({ repo: packages.repo }, null, 2));
      const settings = { defaultProjectPath: root, projectBackupPath: join(folder, 'Backups'), userRepos: [repo] };
      mkdirSync(join(folder, 'velmoth'), { recursive: true });
      writeFileSync(join(folder, 'velmoth', 'settings.json'), JSON.stringify({ ignoreOfficialRepository: true, ignoreCuratedRepository: true }, null, 2));
      writeFileSync(join(folder, 'settings.json'), JSON.stringify(settings, null, 2));
      for (const [name, o] of Object.entries(projects)) {
        writeUnityProject(join(root, name), o);
        if (o.upm) writeFileSync(join(root, name, 'Packages', 'manifest.json'), JSON.stringify({ dependencies: o.upm }, null, 2));
      }
    },
  });
  const { call, answer } = host;
  const path = (name) => join(root, name);
  const register = async (...names) => expect(await call('environment_add_detected_projects', { projectPaths: names.map(path) })).toBe('Successful');
  /** A fake editor: records its arguments (tab-separated, one start a line), prints `lines` lines, exits with `code`. */
  const fakeEditor = (name, { lines = 5, code = 0 } = {}) => {
    const folder = join(data, 'Editors', name, 'Editor');
    mkdirSync(folder, { recursive: true });
    const script = join(folder, 'Unity');
    const record = join(data, 'Editors', `${name}.starts`);
    writeFileSync(
      script,
      `#!/bin/sh\nIFS="$(printf '\\t')"\necho "$*" >> '${record}'\ni=1\nwhile [ $i -le ${lines} ]; do echo "batch line $i"; i=$((i+1)); done\nexit ${code}\n`,
    );
    chmodSync(script, 0o755);
    const starts = () =>
      existsSync(record)
        ? readFileSync(record, 'utf8')
            .split('\n')
            .filter((l) => l !== '')
            .map((l) => l.split('\t'))
        : [];
    return { path: script, starts };
  };
  const installed = (...editors) => answer('environment_unity_versions', { unity_paths: editors, recommended_version: null });
  return { host, data, root, path, call, answer, register, fakeEditor, installed };
}

async function open(context, host) {
  const page = await newTestPage(context, { linux: true });
  await page.goto(host.url + '/projects');
  await page.waitForSelector('[data-page=projects]');
  return page;
}
const shot = (page, name) => screenshot(page, `unity-change-${name}`, { style: HIDE_TOASTS });
const toast = (page, text) => page.locator('.Toastify').getByText(text, { exact: typeof text === 'string' });
/** A test with a package server and a test host of its own (see changeHost). */
const withHost = (name, options, run) =>
  test(name, async ({ context, hosts }) => {
    const packages = await startPackageServer();
    try {
      const h = await changeHost(hosts, options, packages);
      h.packages = packages;
      await run(h, context);
    } finally {
      packages.close();
    }
  });

/** Holds the editor's lock file of a project as a running editor does, in a helper process group; answers its release. */
const holdUnityLock = (projectFolder) => {
  mkdirSync(join(projectFolder, 'Temp'), { recursive: true });
  const lock = join(projectFolder, 'Temp', 'UnityLockfile');
  writeFileSync(lock, '');
  const holder = spawn('flock', [lock, 'sleep', '120'], { stdio: 'ignore', detached: true });
  return () => {
    try {
      process.kill(-holder.pid, 'SIGTERM');
    } catch {
      /* already ended */
    }
  };
};

/** Starts the flow from the test entry; answers a function that waits for its end. */
async function start(page, input) {
  await page.evaluate((i) => {
    window.__unityChange = window.__orvandel.flows.changeUnityVersion(i).then(
      () => 'ended',
      (e) => `threw ${e}`,
    );
  }, input);
  return () =>
    within(
      page.evaluate(() => window.__unityChange),
      WAIT.timeout,
      'the flow did not end',
    );
}
const sdkVersion = (folder) => JSON.parse(readFileSync(join(folder, 'Packages', SDK, 'package.json'), 'utf8')).version;
const upm = (folder) => JSON.parse(readFileSync(join(folder, 'Packages', 'manifest.json'), 'utf8')).dependencies;
const manageSearch = (page) => {
  const u = new URL(page.url());
  if (u.pathname.replace(/\/$/, '') !== '/projects/manage') return null;
  const v = u.searchParams.get('projectPath');
  return v?.startsWith('"') ? JSON.parse(v) : v;
};
const VIR2019 = { unity: '2019.4.31f1', packages: { [SDK]: '3.5.0' }, upm: { [OCULUS]: '1.0.0', 'com.unity.timeline': '1.2.0' } };
const VIR2022 = { unity: '2022.3.22f1', packages: { [SDK]: '3.7.0' }, upm: { [VSCODE]: '1.2.0', 'com.unity.timeline': '1.2.0' } };
const MAJOR_TEXT = 'Migrating project might lose your changes. Please make a backup of your project before migration.';

withHost(
  'unity change: a VIRoze 2019 project moved to 2022.3.22f1 in place: the SDK migrated, the batch run streamed, the toast names the target',
  { projects: { World: VIR2019 } },
  async (h, context) => {
    await h.register('World');
    // The editor exits only once the test has seen the batch run's line.
    const gate = join(h.data, 'gate');
    const editor = h.fakeEditor('2022.3.22f1', { lines: 230 });
    writeFileSync(editor.path, readFileSync(editor.path, 'utf8').replace(/exit 0\n$/, `while [ ! -e '${gate}' ]; do sleep 0.1; done\nexit 0\n`));
    await h.installed([editor.path, '2022.3.22f1', true]);
    const page = await open(context, h.host);
    const folder = h.path('World');
    await page.evaluate((p) => window.__orvandel.queryClient.fetchQuery({ queryKey: ['projectDetails', p], queryFn: () => ({}) }), folder);
    const ended = await start(page, { projectPath: folder, version: '2022.3.22f1', currentUnityVersion: '2019.4.31f1', isVIRProject: true });
    const dialog = page.getByRole('dialog', { name: 'Unity Migration' });
    await dialog.getByText(MAJOR_TEXT).waitFor();
    for (const name of ['Cancel', 'Backup and Migrate', 'Migrate a Copy', 'Migrate in-place']) await dialog.getByRole('button', { name }).waitFor();
    await shot(page, 'major-question');
    h.packages.hold();
    await dialog.getByRole('button', { name: 'Migrate in-place' }).click();
    await dialog.locator('[data-migrating]').getByText('Migrating project...').waitFor();
    await dialog.getByText('Do not close the window.').waitFor();
    await shot(page, 'migrating');
    expect(editor.starts(), 'the batch run waits for the migration').toHaveLength(0);
    h.packages.release();
    const output = dialog.locator('[data-unity-output]');
    await dialog.getByText('Launching Unity 2022.3.22f1 in background to finalize the migration...').waitFor();
    writeFileSync(gate, '');
    await toast(page, 'The project was migrated to Unity 2022.3.22f1').waitFor();
    expect(await ended()).toBe('ended');
    await dialog.waitFor({ state: 'hidden' });

    expect(sdkVersion(folder)).toBe('3.7.0');
    expect(upm(folder)[OCULUS], 'the XR package left the manifest').toBeUndefined();
    expect(upm(folder)['com.unity.timeline']).toBe('1.2.0');
    const [args] = editor.starts();
    expect(args).toEqual(['-quit', '-batchmode', '-ignorecompilererrors', '-logFile', '-', '-projectPath', folder]);
    await expect(output, 'the window closed').toHaveCount(0);
    await expect
      .poll(() => page.evaluate((p) => window.__orvandel.queryClient.getQueryState(['projectDetails', p])?.isInvalidated, folder), {
        message: 'the project details refetched',
      })
      .toBe(true);
  },
);

withHost(
  'unity change: the batch run output box keeps the last 201 lines while it runs',
  { projects: { Streamer: { unity: '2022.3.6f1' } } },
  async (h, context) => {
    await h.register('Streamer');
    // An editor that prints 300 lines, then waits for a file before it exits.
    const gate = join(h.data, 'gate');
    const editor = h.fakeEditor('2022.3.22f1', { lines: 300 });
    writeFileSync(editor.path, readFileSync(editor.path, 'utf8').replace(/exit 0\n$/, `while [ ! -e '${gate}' ]; do sleep 0.1; done\nexit 0\n`));
    await h.installed([editor.path, '2022.3.22f1', true]);
    const page = await open(context, h.host);
    const ended = await start(page, { projectPath: h.path('Streamer'), version: '2022.3.22f1', currentUnityVersion: '2022.3.6f1', isVIRProject: false });
    const dialog = page.getByRole('dialog', { name: 'Change Unity Version' });
    await dialog.getByText(/You're upgrading Unity version\. This may change your scripts/).waitFor();
    await shot(page, 'minor-question');
    await dialog.getByRole('button', { name: 'Change Unity Version' }).click();
    const output = dialog.locator('[data-unity-output]');
    await expect.poll(async () => (await output.innerText()).trim().endsWith('batch line 300'), { message: 'the last line shown' }).toBe(true);
    const text = (await output.innerText()).trim().split('\n');
    expect(text).toHaveLength(201);
    expect(text[0]).toBe('batch line 100');
    await expect.poll(() => output.evaluate((el) => el.scrollTop + el.clientHeight >= el.scrollHeight - 2), { message: 'kept scrolled to its end' }).toBe(true);
    await shot(page, 'output-box');
    writeFileSync(gate, '');
    await toast(page, 'The project was migrated to Unity 2022.3.22f1').waitFor();
    expect(await ended()).toBe('ended');
  },
);

withHost(
  'unity change: "Migrate a Copy" migrates the copy and opens its page; the source stays on 2019 and in the list',
  { projects: { Source: VIR2019 } },
  async (h, context) => {
    await h.register('Source');
    const editor = h.fakeEditor('2022.3.22f1');
    await h.installed([editor.path, '2022.3.22f1', true]);
    const page = await open(context, h.host);
    const source = h.path('Source');
    const ended = await start(page, { projectPath: source, version: '2022.3.22f1', currentUnityVersion: '2019.4.31f1', isVIRProject: true });
    const dialog = page.getByRole('dialog', { name: 'Unity Migration' });
    await dialog.getByRole('button', { name: 'Migrate a Copy' }).click();
    await dialog.getByRole('button', { name: 'Create' }).waitFor();
    await shot(page, 'copy-name');
    const copyTarget = (await dialog.locator('[data-copy-target] code').innerText()).trim();
    await dialog.getByRole('button', { name: 'Create' }).click();
    await toast(page, 'The project was migrated to Unity 2022.3.22f1').waitFor();
    expect(await ended()).toBe('ended');
    await expect.poll(() => manageSearch(page), { message: 'the manage page of the copy' }).toBe(copyTarget);
    expect(sdkVersion(copyTarget)).toBe('3.7.0');
    expect(upm(copyTarget)[OCULUS]).toBeUndefined();
    expect(sdkVersion(source), 'the source unchanged').toBe('3.5.0');
    expect(upm(source)[OCULUS]).toBe('1.0.0');
    expect(editor.starts()[0].at(-1), 'the batch run on the copy').toBe(copyTarget);
    await expect
      .poll(async () => (await h.call('environment_projects')).map((p) => p.path), { message: 'both projects listed' })
      .toEqual(expect.arrayContaining([source, copyTarget]));
  },
);

withHost(
  'unity change: "Backup and Migrate" writes an archive first; a cancelled backup question stops the flow',
  { projects: { Saved: VIR2019 } },
  async (h, context) => {
    await h.register('Saved');
    const editor = h.fakeEditor('2022.3.22f1');
    await h.installed([editor.path, '2022.3.22f1', true]);
    const page = await open(context, h.host);
    const folder = h.path('Saved');
    const input = { projectPath: folder, version: '2022.3.22f1', currentUnityVersion: '2019.4.31f1', isVIRProject: true };

    let ended = await start(page, input);
    await page.getByRole('dialog', { name: 'Unity Migration' }).getByRole('button', { name: 'Backup and Migrate' }).click();
    let backup = page
      .getByRole('dialog')
      .filter({ has: page.getByRole('button', { name: 'Cancel' }) })
      .last();
    await backup.getByRole('button', { name: 'Cancel' }).click();
    expect(await ended()).toBe('ended');
    expect(sdkVersion(folder), 'nothing migrated').toBe('3.5.0');
    expect(editor.starts(), 'no batch run').toHaveLength(0);

    ended = await start(page, input);
    await page.getByRole('dialog', { name: 'Unity Migration' }).getByRole('button', { name: 'Backup and Migrate' }).click();
    backup = page.getByRole('dialog').last();
    await shot(page, 'backup-question');
    await backup.getByRole('button', { name: /^Back ?up/ }).click();
    await toast(page, 'The project was migrated to Unity 2022.3.22f1').waitFor();
    expect(await ended()).toBe('ended');
    const archives = existsSync(join(h.data, 'Backups')) ? readdirSync(join(h.data, 'Backups')).filter((f) => f.endsWith('.zip')) : [];
    expect(archives, 'one archive written').toHaveLength(1);
    expect(sdkVersion(folder)).toBe('3.7.0');
    expect(editor.starts()).toHaveLength(1);
  },
);

withHost(
  'unity change: a VIRoze 2022 project moved to 6000.0.67f1 runs the Unity 6 migration and writes the upgrade marker',
  { projects: { Six: VIR2022 } },
  async (h, context) => {
    await h.register('Six');
    const hub = h.fakeEditor('6000.0.67f1-hub');
    const editor = h.fakeEditor('6000.0.67f1');
    await h.installed([hub.path, '6000.0.67f1', true], [editor.path, '6000.0.67f1', false]);
    const page = await open(context, h.host);
    const folder = h.path('Six');
    const ended = await start(page, { projectPath: folder, version: '6000.0.67f1', currentUnityVersion: '2022.3.22f1', isVIRProject: true });
    const dialog = page.getByRole('dialog', { name: 'Unity Migration' });
    await dialog.getByText(MAJOR_TEXT).waitFor();
    await dialog.getByRole('button', { name: 'Migrate in-place' }).click();
    // Two installs of the target: the select dialog in the same window, without "keep using".
    const select = page.getByRole('dialog', { name: 'Select Unity' });
    await select.getByText('Multiple Unity installations of the version were found.').waitFor();
    await expect(select.getByText('Keep using this version')).toHaveCount(0);
    await shot(page, 'select-unity');
    await select.getByRole('radio').nth(1).check();
    await select.getByRole('button', { name: 'Continue' }).click();
    await toast(page, 'The project was migrated to Unity 6000.0.67f1').waitFor();
    expect(await ended()).toBe('ended');
    expect(sdkVersion(folder)).toBe('3.9.0');
    expect(upm(folder)[VSCODE]).toBeUndefined();
    expect(existsSync(join(folder, 'Library', 'VIRProjectUpgradeMarker.json')), 'the upgrade marker').toBe(true);
    expect(editor.starts(), 'the chosen editor ran').toHaveLength(1);
    expect(hub.starts()).toHaveLength(0);
    expect(await h.call('project_get_unity_path', { projectPath: folder }), 'the choice is not stored').toBeNull();
  },
);

withHost(
  'unity change: a project without the SDK changing its major runs only the batch run',
  { projects: { Plain: { unity: '2019.4.31f1', upm: { [OCULUS]: '1.0.0' } } } },
  async (h, context) => {
    await h.register('Plain');
    const editor = h.fakeEditor('2022.3.22f1');
    await h.installed([editor.path, '2022.3.22f1', true]);
    const page = await open(context, h.host);
    const folder = h.path('Plain');
    const ended = await start(page, { projectPath: folder, version: '2022.3.22f1', currentUnityVersion: '2019.4.31f1', isVIRProject: false });
    const dialog = page.getByRole('dialog', { name: 'Change Unity Version' });
    await dialog.getByText(/You're upgrading Unity major version\./).waitFor();
    await dialog.getByRole('button', { name: 'Change Unity Version' }).click();
    await toast(page, 'The project was migrated to Unity 2022.3.22f1').waitFor();
    expect(await ended()).toBe('ended');
    expect(upm(folder)[OCULUS], 'no migration ran').toBe('1.0.0');
    expect(editor.starts()).toHaveLength(1);
  },
);

withHost(
  'unity change: a China-release change asks the China question and still runs the batch run',
  { projects: { China: { unity: '2022.3.22f1', packages: { [SDK]: '3.7.0' } } } },
  async (h, context) => {
    await h.register('China');
    const editor = h.fakeEditor('2022.3.22f1c1');
    await h.installed([editor.path, '2022.3.22f1c1', true]);
    const page = await open(context, h.host);
    const ended = await start(page, { projectPath: h.path('China'), version: '2022.3.22f1c1', currentUnityVersion: '2022.3.22f1', isVIRProject: true });
    const dialog = page.getByRole('dialog', { name: 'Change Unity Version' });
    await dialog.getByText(/You're changing Unity version between China releases\./).waitFor();
    await shot(page, 'china-question');
    await dialog.getByRole('button', { name: 'Change Unity Version' }).click();
    await toast(page, 'The project was migrated to Unity 2022.3.22f1c1').waitFor();
    expect(await ended()).toBe('ended');
    expect(editor.starts()).toHaveLength(1);
  },
);

withHost(
  'unity change: refusals and failures: Unity holding the project, no install of the target, the editor exiting with 1, a failing migration',
  { projects: { Locked: VIR2019, Broken: { unity: '2019.4.31f1', packages: { 'com.viroze.avatars': '3.5.0' } } } },
  async (h, context) => {
    await h.register('Locked', 'Broken');
    const failing = h.fakeEditor('2022.3.22f1', { code: 1 });
    const page = await open(context, h.host);
    const input = (name, o = {}) => ({ projectPath: h.path(name), version: '2022.3.22f1', currentUnityVersion: '2019.4.31f1', isVIRProject: true, ...o });

    // The editor's lock held: refused before any dialog.
    const release = holdUnityLock(h.path('Locked'));
    let ended;
    try {
      await expect.poll(() => h.call('project_is_unity_launching', { projectPath: h.path('Locked') }), { message: 'the lock held' }).toBe(true);
      ended = await start(page, input('Locked'));
      await toast(page, 'Unity must be closed before migration.').waitFor();
      expect(await ended()).toBe('ended');
      await expect(page.getByRole('dialog')).toHaveCount(0);
    } finally {
      release();
    }
    await expect.poll(() => h.call('project_is_unity_launching', { projectPath: h.path('Locked') }), { message: 'the lock released' }).toBe(false);

    // No install of the target (only its China release, and no fallback allowed).
    await h.installed([failing.path, '2022.3.22f1c1', true]);
    ended = await start(page, input('Locked'));
    const notFound = page.getByRole('dialog', { name: 'Unity Migration' });
    await notFound.getByText(/We could not find exact recommended version of Unity 2022 for patch migration\./).waitFor();
    await notFound.getByText(/Please install Unity 2022\.3\.22f1 with Unity Hub/).waitFor();
    await shot(page, 'not-found');
    await notFound.getByRole('button', { name: 'Open Unity Hub' }).click();
    expect(await ended()).toBe('ended');
    await expect(page, 'the installs page on its Unity tab').toHaveURL(
      (u) => u.pathname.replace(/\/$/, '') === '/installs' && u.searchParams.get('tab') === 'unity',
    );

    // With the China fallback allowed the China release serves; the editor exits with 1.
    ended = await start(page, input('Locked', { mayUseChinaVariant: true }));
    await page.getByRole('dialog', { name: 'Unity Migration' }).getByRole('button', { name: 'Migrate in-place' }).click();
    await toast(page, 'Unity exited with non-zero code.').waitFor();
    expect(await ended()).toBe('ended');
    expect(failing.starts()).toHaveLength(1);

    // A failing migration: presented, nothing else run.
    ended = await start(page, input('Broken', { mayUseChinaVariant: true }));
    await page.getByRole('dialog', { name: 'Unity Migration' }).getByRole('button', { name: 'Migrate in-place' }).click();
    await toast(page, /not found/).waitFor();
    expect(await ended()).toBe('ended');
    expect(failing.starts(), 'no batch run after the failed migration').toHaveLength(1);
    await page.getByRole('dialog').first().waitFor({ state: 'hidden' });

    // A current version that cannot be read.
    ended = await start(page, input('Broken', { currentUnityVersion: 'unknown' }));
    await toast(page, 'The Unity version of the project (unknown) cannot be read.').waitFor();
    expect(await ended()).toBe('ended');
  },
);
