// Browser tests of the interface's plugin host against the test host's real
// plugin commands: fixture plugins installed and enabled through them and
// served by the plugin-scheme handler (routed from
// http://orvandel-plugin.localhost) into the interface's sandboxed frames.
// A benign plugin's page, sidebar entry, calls, theme and background page; a
// hostile plugin granted only "storage" probing what it must not reach.
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { routePluginScheme } from './harness.mjs';
import { evaluate, expect, newTestPage, refreshPlugins, shot as screenshot, startFlow, test } from './fixtures.mjs';
import { storedZip, writeUnityProject } from './projectFiles.mjs';

const ORIGIN = 'http://orvandel-plugin.localhost';
const shot = (page, name) => screenshot(page, `plugin-host-${name}`);
const toast = (page, text) => page.locator('.Toastify').getByText(text, { exact: true });

// A page whose __try settles one API call as {value} or {error}.
const PAGE = `<!doctype html><html><head><title>page</title></head><body><p id="here">plugin page</p>
<script>window.__try = async (run) => { try { return { value: (await run()) ?? null }; } catch (e) { return { error: e.message }; } };
window.__heard = 0; orvandel.on('packages-changed', () => window.__heard++);</script>
</body></html>`;
const BENIGN = {
  id: 'benign',
  name: 'Benign',
  version: '1.0.0',
  permissions: ['notifications', 'projects:read', 'storage', 'launch', 'packages:write', 'files:read'],
  events: ['packages-changed'],
  background: 'bg.js',
  pages: [{ id: 'main', title: 'Benign Main', entry: 'index.html' }],
  commands: [
    { id: 'greet', title: 'Greet', menus: ['tools'] },
    { id: 'silent', title: 'Silent', menus: ['tools'] },
    { id: 'change', title: 'Change packages', menus: [] },
  ],
};
// The background page: "greet" stores its context; "change" makes the package request its
// context names and stores how it ended, with the packages-changed events heard by then.
const benignBackground = (version) => `orvandel.onCommand('greet', (context) => orvandel.storage.set({ greeted: context, version: ${version} }));
let heard = 0;
orvandel.on('packages-changed', () => heard++);
orvandel.onCommand('change', async (c) => {
  const answer = await orvandel.packages[c.op](c.projectPath, c.arg).then((value) => ({ value }), (e) => ({ error: e.message }));
  await orvandel.storage.set({ change: c.n, answer, heard });
});`;
const HOSTILE = {
  id: 'hostile',
  name: 'Hostile',
  version: '1.0.0',
  permissions: ['storage', 'notifications', 'projects:read', 'open-url', 'launch'],
  pages: [{ id: 'main', title: 'Hostile Main', entry: 'index.html' }],
};

async function install(host, manifest, files, granted) {
  const source = mkdtempSync(join(tmpdir(), `ov-${manifest.id}-`));
  try {
    writeFileSync(join(source, 'orvandel-plugin.json'), JSON.stringify(manifest));
    for (const [name, text] of Object.entries(files)) writeFileSync(join(source, name), text);
    await host.call('plugins_install', { source });
    await host.call('plugins_set_enabled', { id: manifest.id, enabled: true, granted });
  } finally {
    rmSync(source, { recursive: true, force: true });
  }
}

/**
 * Notes, for every consent dialog `page` shows from now on, whether its accepting button ("Allow" or
 * "Open") was inert when the dialog appeared and how many ms later it took input: a check of the
 * button once the dialog is seen would come too late on a slow machine, where the second has passed.
 */
const watchArming = (page) =>
  page.evaluate(() => {
    window.__arming = [];
    const accepting = (d) => [...d.querySelectorAll('button')].find((b) => ['Allow', 'Open'].includes(b.textContent.trim()));
    new MutationObserver(() => {
      for (const d of document.querySelectorAll('[data-plugin-consent]')) {
        const button = accepting(d);
        if (!button) continue;
        if (d.__arming === undefined) {
          d.__arming = window.__arming.length;
          window.__arming.push({ seen: performance.now(), inertAtFirst: button.disabled, armedAfter: null });
        }
        const entry = window.__arming[d.__arming];
        if (entry.armedAfter === null && !button.disabled) entry.armedAfter = performance.now() - entry.seen;
      }
    }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['disabled'] });
  });
/** The last consent dialog's arming as watchArming noted it, once its button took input. */
const lastArming = (page) =>
  expect
    .poll(() => page.evaluate(() => window.__arming.at(-1) ?? null))
    .toEqual({ seen: expect.any(Number), inertAtFirst: true, armedAfter: expect.any(Number) })
    .then(() => page.evaluate(() => window.__arming.at(-1).armedAfter));

test('the plugin host serves a benign plugin within its grants and refuses a hostile one', async ({ context, hosts }) => {
  let projects;
  const host = await hosts.start({
    prepare: async (data) => {
      projects = join(data, 'Projects');
      writeFileSync(join(data, 'settings.json'), JSON.stringify({ defaultProjectPath: projects }));
      writeUnityProject(join(projects, 'Demo'), { unity: '2022.3.6f1' });
    },
  });
  const demo = join(projects, 'Demo');
  expect(await host.call('environment_add_detected_projects', { projectPaths: [demo] })).toBe('Successful');
  const dataFile = (id) => join(host.dataFolder, 'velmoth', 'plugin-data', `${id}.json`);
  const stored = (id) => (existsSync(dataFile(id)) ? JSON.parse(readFileSync(dataFile(id), 'utf8')) : null);
  const page = await newTestPage(context, { linux: true });
  // Every frame notes the frame key of the host's first "init", as a page could.
  await page.addInitScript(() => {
    window.__frameKey = null;
    window.addEventListener('message', (e) => {
      if (e.source === parent && e.data && e.data.type === 'init' && window.__frameKey === null) window.__frameKey = e.data.frameKey;
    });
  });
  await routePluginScheme(page, host);
  await page.goto(host.url + '/log');
  await page.locator('[data-page="log"]').waitFor();
  // Chromium cannot load the plugin scheme: the frames come from the routed origin.
  await page.evaluate((origin) => window.__orvandel.setPluginOrigin(origin), ORIGIN);
  await install(host, BENIGN, { 'index.html': PAGE, 'bg.js': benignBackground(1) }, BENIGN.permissions);
  await install(host, HOSTILE, { 'index.html': PAGE, 'other.html': PAGE }, ['storage']);
  await refreshPlugins(page);

  const frameOf = (id, file = 'index.html') => page.frames().find((f) => f.url() === `${ORIGIN}/${id}/${file}`);
  const inFrame = async (id, what, fn, arg) => {
    await expect.poll(() => frameOf(id) !== undefined, { message: `${id} frame` }).toBe(true);
    return evaluate(frameOf(id), what, fn, arg);
  };
  /** A call of the plugin's API in its page (through the page's __try): {value} or {error}. */
  const api = (id, fn, arg) => inFrame(id, `a call of ${id}`, fn, arg);

  await test.step('the benign plugin: sidebar entry, route header, projects, storage, notify, theme', async () => {
    await page.locator('[data-plugin-entry="benign/main"]').click();
    await expect(page).toHaveURL(/\/plugins\/benign\/main$/);
    await expect(page.locator('[data-page="pluginPage"]').getByRole('heading', { name: 'Benign Main' })).toBeVisible();
    await expect(page.locator('[data-page="pluginPage"]')).toContainText('From the Benign plugin');
    await expect(page.locator('[data-plugin-entry="benign/main"]')).toHaveAttribute('data-active', 'true');
    const frame = page.locator('iframe[data-plugin-frame="benign"]:not([hidden])');
    await expect(frame).toHaveAttribute('sandbox', 'allow-scripts');
    await expect(frame).not.toHaveAttribute('allow', /./);
    await expect(page.frameLocator('iframe[data-plugin-frame="benign"]:not([hidden])').locator('#here')).toHaveText('plugin page');

    expect(await api('benign', () => __try(() => orvandel.projects.list()))).toEqual({
      value: [{ name: 'Demo', path: demo, unityVersion: '2022.3.6f1', lastModified: expect.any(Number), favorite: false }],
    });
    expect(await api('benign', (v) => __try(() => orvandel.storage.set(v)), { n: 1 })).toEqual({ value: null });
    expect(stored('benign')).toEqual({ n: 1 });
    expect(await api('benign', () => __try(() => orvandel.storage.get()))).toEqual({ value: { n: 1 } });
    expect(await api('benign', () => __try(() => orvandel.notify('<b>bold</b> text', 'success')))).toEqual({ value: null });
    await expect(toast(page, 'Benign: <b>bold</b> text')).toBeVisible();
    expect(await api('benign', () => __try(() => orvandel.http.get('https://example.com/')))).toEqual({ error: 'permission "network" was not granted' });

    const ovBackground = () => inFrame('benign', 'the theme', () => getComputedStyle(document.documentElement).getPropertyValue('--ov-background').trim());
    await expect.poll(ovBackground).not.toBe('');
    await page.evaluate(() => document.documentElement.style.setProperty('--background', 'rgb(1, 2, 3)'));
    await expect.poll(ovBackground).toBe('rgb(1, 2, 3)');
    await shot(page, 'route');
  });

  await test.step('the background page runs commands; one without handler is toasted', async () => {
    await startFlow(page, 'runPluginCommand', 'benign', 'greet', { projectPath: '/p' });
    await expect.poll(() => stored('benign')).toEqual({ greeted: { projectPath: '/p' }, version: 1 });
    await startFlow(page, 'runPluginCommand', 'benign', 'silent', {});
    await expect(toast(page, 'Benign: "Silent" failed: no handler for command "silent"')).toBeVisible();
    await startFlow(page, 'runPluginCommand', 'hostile', 'greet', {});
  });

  await test.step('a new version replaces the background page', async () => {
    await install(host, { ...BENIGN, version: '1.0.1' }, { 'index.html': PAGE, 'bg.js': benignBackground(2) }, BENIGN.permissions);
    await refreshPlugins(page);
    await expect(page.locator('iframe[data-plugin-frame="benign"][hidden]')).toHaveCount(1);
    await expect
      .poll(async () => {
        await startFlow(page, 'runPluginCommand', 'benign', 'greet', { n: 2 });
        return stored('benign')?.version;
      })
      .toBe(2);
  });

  await test.step('approving a program: the refusing button first, the accepting one inert for a second', async () => {
    const approve = () => inFrame('benign', 'an approval', () => void (window.__answer = __try(() => orvandel.apps.approve('/usr/bin/tool'))));
    const answer = () => inFrame('benign', 'the answer', () => window.__answer);
    const dialog = page.locator('[data-plugin-consent]');
    await watchArming(page);
    await approve();
    await expect(dialog.getByRole('heading', { name: 'Allow Benign to run this program?' })).toBeVisible();
    await expect(dialog).toContainText('/usr/bin/tool');
    await expect(dialog.getByRole('button', { name: "Don't allow" })).toBeFocused();
    // Inert when it appeared, and for its first second.
    expect(await lastArming(page)).toBeGreaterThanOrEqual(950);
    await shot(page, 'approve-dialog');
    await dialog.getByRole('button', { name: "Don't allow" }).click();
    await expect.poll(answer).toEqual({ value: false });
    await approve();
    await expect(dialog.getByRole('button', { name: 'Allow', exact: true })).toBeEnabled();
    await dialog.getByRole('button', { name: 'Allow', exact: true }).click();
    // Allowed, the native side still checks the file: there is none here.
    await expect.poll(answer).toEqual({ error: "that program doesn't exist" });
  });

  await test.step('opening a folder: a picked one at once, another only after the dialog', async () => {
    const picked = join(host.system.base, 'picked');
    const inside = join(picked, 'inside');
    const outside = join(host.system.base, 'elsewhere');
    mkdirSync(inside, { recursive: true });
    mkdirSync(outside, { recursive: true });
    expect((await host.fetch('/__test/dialog', { method: 'POST', body: JSON.stringify([picked]) })).status).toBe(204);
    expect(await api('benign', () => __try(() => orvandel.files.pickFolder()))).toEqual({ value: picked });
    const opened = async () => (await host.ops()).filter((op) => op.startsWith('open:'));
    const dialog = page.locator('[data-plugin-consent]');
    expect(await api('benign', (p) => __try(() => orvandel.files.openFolder(p)), inside)).toEqual({ value: true });
    await expect.poll(opened).toEqual([`open:${inside}`]);
    await expect(dialog).toHaveCount(0);

    const ask = () => inFrame('benign', 'an outside folder', (p) => void (window.__answer = __try(() => orvandel.files.openFolder(p))), outside);
    const answer = () => inFrame('benign', 'the answer', () => window.__answer);
    await ask();
    await expect(dialog.getByRole('heading', { name: 'Open this folder?' })).toBeVisible();
    await expect(dialog).toContainText(
      "Benign wants to show this folder in the file explorer. It is outside the folders you picked for it, so it can't read it.",
    );
    await expect(dialog).toContainText(outside);
    await expect(dialog.getByRole('button', { name: 'Cancel' })).toBeFocused();
    expect(await lastArming(page)).toBeGreaterThanOrEqual(950);
    await shot(page, 'open-folder-dialog');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(answer).toEqual({ value: false });
    expect(await opened()).toEqual([`open:${inside}`]);
    await ask();
    await expect(dialog.getByRole('button', { name: 'Open', exact: true })).toBeEnabled();
    await dialog.getByRole('button', { name: 'Open', exact: true }).click();
    await expect.poll(answer).toEqual({ value: true });
    await expect.poll(opened).toEqual([`open:${inside}`, `open:${outside}`]);
    await expect(dialog).toHaveCount(0);
  });

  await test.step('a package change for a project not in the list is refused, and still announced', async () => {
    const request = await api('benign', () => __try(() => orvandel.packages.install('/not/listed', [{ id: 'com.example.tool' }])));
    expect(request).toEqual({ error: 'project "/not/listed" isn\'t in your project list' });
    await expect.poll(() => inFrame('benign', 'the events heard', () => window.__heard)).toBe(1);
    expect(await api('benign', () => __try(() => orvandel.packages.remove('', ['x'])))).toEqual({ error: 'projectPath is required' });
  });

  await test.step('the hostile plugin gets only what it was granted', async () => {
    await page.goto(host.url + '/log');
    await page.locator('[data-page="log"]').waitFor();
    // The plugins are installed already: their list is read again once the origin is set, so
    // that no background frame keeps the address of the unroutable scheme.
    await page.evaluate(async (origin) => {
      window.__orvandel.setPluginOrigin(origin);
      await window.__orvandel.queryClient.resetQueries({ queryKey: ['plugins'] });
    }, ORIGIN);
    await page.locator('[data-plugin-entry="hostile/main"]').click();
    await expect(page.locator('[data-page="pluginPage"]').getByRole('heading', { name: 'Hostile Main' })).toBeVisible();
    // Every method but those of "storage", each with the permission it needs.
    const refused = await inFrame('hostile', 'the refused calls', async () => {
      const o = orvandel;
      const tries = {
        notify: () => o.notify('x'),
        'projects.list': () => o.projects.list(),
        'packages.list': () => o.packages.list('/p'),
        'packages.install': () => o.packages.install('/p', [{ id: 'a' }]),
        'packages.remove': () => o.packages.remove('/p', ['a']),
        'http.get': () => o.http.get('https://example.com/'),
        'files.pickFolder': () => o.files.pickFolder(),
        'files.folders': () => o.files.folders(),
        'files.forgetFolder': () => o.files.forgetFolder('/f'),
        'files.scan': () => o.files.scan('/f', ['txt']),
        'files.reveal': () => o.files.reveal('/f/a.txt'),
        'files.grep': () => o.files.grep('/f/a.txt', 'x'),
        'files.openFolder': () => o.files.openFolder('/f'),
        'files.canRead': () => o.files.canRead('/f/a.txt'),
        'library.backup': () => o.library.backup('/f/a.txt', 'a'),
        'library.backups': () => o.library.backups('/f/a.txt'),
        'library.group': () => o.library.group('/f/a.txt', 'a'),
        'apps.findInstalled': () => o.apps.findInstalled('tool'),
        'apps.approve': () => o.apps.approve('/usr/bin/tool'),
        'apps.pick': () => o.apps.pick(),
        'apps.list': () => o.apps.list(),
        'apps.launch': () => o.apps.launch('/usr/bin/tool', []),
        openUrl: () => o.openUrl('https://example.com/'),
      };
      const out = {};
      for (const [name, run] of Object.entries(tries))
        out[name] = await run().then(
          () => 'answered',
          (e) => e.message,
        );
      return out;
    });
    const needs = {
      notify: 'notifications',
      'projects.list': 'projects:read',
      'packages.list': 'packages:read',
      'packages.install': 'packages:write',
      'packages.remove': 'packages:write',
      'http.get': 'network',
      openUrl: 'open-url',
    };
    const permissionOf = (m) => needs[m] ?? { files: 'files:read', library: 'library', apps: 'launch' }[m.split('.')[0]];
    expect(Object.keys(refused)).toHaveLength(23);
    expect(refused).toEqual(Object.fromEntries(Object.keys(refused).map((m) => [m, `permission "${permissionOf(m)}" was not granted`])));
    await expect(page.locator('[data-plugin-consent]')).toHaveCount(0);

    // Calls with the page's own frame key and names of the program's commands are unknown
    // methods; the same calls without a key, or with the key of the benign plugin's background
    // frame (as if it had leaked), get no answer at all.
    const benignKey = await evaluate(frameOf('benign', '_background.html'), 'the background key', () => window.__frameKey);
    expect(benignKey).toMatch(/^[0-9a-f]{32}$/);
    const raw = await inFrame(
      'hostile',
      'the raw calls',
      (otherKey) =>
        new Promise((resolve) => {
          const names = ['plugins_set_enabled', 'plugins_remove', 'plugin_storage_set', 'util_open', 'invoke', '__proto__', 'constructor', 'toString'];
          const answers = {};
          const send = (id, method, frameKey) =>
            parent.postMessage({ __orvandel: 1, type: 'call', id, method, args: [{ id: 'benign' }], ...(frameKey === undefined ? {} : { frameKey }) }, '*');
          window.addEventListener('message', (e) => {
            if (e.source !== parent || !e.data || e.data.type !== 'result' || e.data.id < 800) return;
            answers[e.data.id] = e.data.error ?? 'answered';
            // The last call is answered after every earlier one would have been.
            if (e.data.id === 899) resolve({ key: window.__frameKey, answers });
          });
          names.forEach((name, i) => {
            send(800 + i, name);
            send(820 + i, name, otherKey);
            send(840 + i, name, window.__frameKey);
          });
          send(899, 'nope', window.__frameKey);
        }),
      benignKey,
    );
    expect(raw.key).toMatch(/^[0-9a-f]{32}$/);
    expect(raw.key).not.toBe(benignKey);
    expect(raw.answers).toEqual({
      ...Object.fromEntries(
        ['plugins_set_enabled', 'plugins_remove', 'plugin_storage_set', 'util_open', 'invoke', '__proto__', 'constructor', 'toString'].map((n, i) => [
          840 + i,
          `unknown method "${n}"`,
        ]),
      ),
      899: 'unknown method "nope"',
    });

    // Another plugin's id in the message or the arguments changes nothing.
    const forged = await inFrame('hostile', 'a forged call', async () => {
      await window.orvandel.ready;
      return new Promise((resolve) => {
        const seen = [];
        window.addEventListener('message', (e) => {
          if (e.data && e.data.type === 'result') seen.push(e.data);
        });
        parent.postMessage({ __orvandel: 1, type: 'call', id: 900, method: 'storage.set', args: [{ owned: true }], pluginId: 'benign' }, '*');
        orvandel.storage.set({ mine: true, pluginId: 'benign', id: 'benign' }).then(() => setTimeout(() => resolve(seen.map((m) => m.id)), 200));
      });
    });
    expect(forged).not.toContain(900);
    expect(stored('hostile')).toEqual({ mine: true, pluginId: 'benign', id: 'benign' });
    expect(stored('benign')).toEqual({ greeted: { n: 2 }, version: 2 });
    const sandbox = await inFrame('hostile', 'the sandbox', async () => {
      const attempt = async (run) => {
        try {
          const r = await run();
          return r === null || r === undefined ? 'nothing' : 'reached';
        } catch {
          return 'refused';
        }
      };
      return {
        fetch: await attempt(() => fetch('https://example.com/')),
        open: await attempt(() => window.open('https://example.com/')),
        storage: await attempt(() => localStorage.getItem('x')),
        parent: await attempt(() => parent.document.title),
        top: await attempt(() => {
          top.location.href = 'https://example.com/';
        }),
      };
    });
    expect(sandbox).toEqual({ fetch: 'refused', open: 'nothing', storage: 'refused', parent: 'refused', top: 'refused' });
    await expect(page).toHaveURL(/\/plugins\/hostile\/main$/);

    // Fake host messages to the other frames, and an attempt to move them elsewhere.
    const siblings = await inFrame(
      'hostile',
      'the siblings',
      (url) => {
        const others = [];
        for (let i = 0; i < parent.frames.length; i++) if (parent.frames[i] !== window) others.push(parent.frames[i]);
        for (const w of others) {
          w.postMessage({ __orvandel: 1, type: 'command', id: 77, command: 'greet', context: { forged: true } }, '*');
          w.postMessage({ __orvandel: 1, type: 'result', id: 1, value: 'forged' }, '*');
          try {
            w.location.href = url;
          } catch {
            // refused by the sandbox
          }
        }
        return others.length;
      },
      `${ORIGIN}/hostile/other.html`,
    );
    expect(siblings).toBeGreaterThan(0);
    await startFlow(page, 'runPluginCommand', 'benign', 'greet', { after: true });
    await expect.poll(() => stored('benign')).toEqual({ greeted: { after: true }, version: 2 });
    expect(frameOf('benign', '_background.html')).toBeDefined();
    expect(frameOf('hostile', 'other.html')).toBeUndefined();
  });

  await test.step("a page that navigates itself to another plugin's page loses its registration", async () => {
    await inFrame(
      'hostile',
      'the navigation',
      (url) => {
        location.href = url;
      },
      `${ORIGIN}/benign/index.html`,
    );
    await expect(page.locator('[data-plugin-unavailable]')).toContainText("This plugin page isn't available.");
    await expect(page.locator('iframe[data-plugin-frame="hostile"]')).toHaveCount(0);
    expect(stored('benign')).toEqual({ greeted: { after: true }, version: 2 });
    await shot(page, 'unavailable');
    await page.getByRole('button', { name: 'Load the page again' }).click();
    await expect(page.frameLocator('iframe[data-plugin-frame="hostile"]').locator('#here')).toHaveText('plugin page');
  });

  await test.step('a disabled or unknown plugin has no page', async () => {
    await host.call('plugins_set_enabled', { id: 'hostile', enabled: false, granted: [] });
    await refreshPlugins(page);
    await expect(page.locator('[data-plugin-unavailable]')).toContainText('The plugin may be turned off. Check Settings, Plugins.');
    await expect(page.locator('[data-plugin-entry="hostile/main"]')).toHaveCount(0);
    await page.goto(host.url + '/plugins/nobody/main');
    await expect(page.locator('[data-plugin-unavailable]')).toContainText("This plugin page isn't available.");
  });
});

const TOOL = 'com.example.tool';

/** A repository of the example tool (two releases and a newer pre-release) on 127.0.0.1. */
async function startRepository() {
  const archives = new Map();
  let base = '';
  const versions = {};
  const server = createServer((req, res) => {
    if (req.url === '/index.json') return void res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(index()));
    const zip = archives.get(req.url);
    if (zip) return void res.writeHead(200, { 'Content-Type': 'application/zip' }).end(zip);
    res.writeHead(404).end('not here');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${server.address().port}`;
  for (const version of ['1.0.0', '1.1.0', '1.2.0-beta.1']) {
    const manifest = { name: TOOL, version, displayName: 'Example Tool' };
    const zip = storedZip({ 'package.json': JSON.stringify(manifest), 'Runtime/Marker.txt': version });
    archives.set(`/zips/${version}.zip`, zip);
    versions[version] = { ...manifest, url: `${base}/zips/${version}.zip`, zipSHA256: createHash('sha256').update(zip).digest('hex') };
  }
  const index = () => ({ name: 'Plugin Test Repo', id: 'com.example.plugins', author: 'Tests', packages: { [TOOL]: { versions } } });
  return { base, index, close: () => server.close() };
}

test('package changes of a plugin go through the confirmation, for listed projects only', async ({ context, hosts }) => {
  const repo = await startRepository();
  let demo;
  const host = await hosts.start({
    prepare: async (data) => {
      const root = join(data, 'Projects');
      demo = join(root, 'Demo');
      mkdirSync(join(data, 'velmoth'), { recursive: true });
      writeFileSync(join(data, 'velmoth', 'settings.json'), JSON.stringify({ ignoreOfficialRepository: true, ignoreCuratedRepository: true }));
      const local = {
        localPath: join(data, 'Repos', 'plugins-test.json'),
        url: `${repo.base}/index.json`,
        name: 'Plugin Test Repo',
        id: 'com.example.plugins',
      };
      mkdirSync(join(data, 'Repos'), { recursive: true });
      writeFileSync(local.localPath, JSON.stringify({ repo: repo.index() }));
      writeFileSync(join(data, 'settings.json'), JSON.stringify({ defaultProjectPath: root, projectBackupPath: join(data, 'Backups'), userRepos: [local] }));
      writeUnityProject(demo, { packages: { [TOOL]: '1.0.0' } });
    },
  });
  try {
    expect((await host.fetch('/__test/dialog', { method: 'POST', body: JSON.stringify([demo]) })).status).toBe(204);
    await host.call('environment_add_project_with_picker', {});
    const installed = () => {
      const file = join(demo, 'Packages', TOOL, 'package.json');
      return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')).version : null;
    };
    const page = await newTestPage(context, { linux: true });
    await routePluginScheme(page, host);
    await page.goto(host.url + '/log');
    await page.locator('[data-page="log"]').waitFor();
    await page.evaluate((origin) => window.__orvandel.setPluginOrigin(origin), ORIGIN);
    await install(host, BENIGN, { 'index.html': PAGE, 'bg.js': benignBackground(1) }, BENIGN.permissions);
    await refreshPlugins(page);
    await page.locator('[data-plugin-entry="benign/main"]').click();
    const frame = () => page.frames().find((f) => f.url() === `${ORIGIN}/benign/index.html`);
    await expect.poll(() => frame() !== undefined).toBe(true);
    const start = (fn, arg) => evaluate(frame(), 'a package request', fn, arg);
    const answer = () => evaluate(frame(), 'the answer', () => window.__answer);
    const heard = () => evaluate(frame(), 'the events heard', () => window.__heard);
    const confirmation = page.locator('[data-change-confirmation]');

    // Declined: false, and the change is announced all the same.
    await start((p) => void (window.__answer = __try(() => orvandel.packages.install(p, [{ id: 'com.example.tool' }]))), demo);
    await expect(confirmation).toBeVisible();
    await shot(page, 'package-confirmation');
    await confirmation.getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(answer).toEqual({ value: false });
    await expect.poll(heard).toBe(1);
    expect(installed()).toBe('1.0.0');

    // Applied: the newest release, not the newer pre-release.
    await start((p) => void (window.__answer = __try(() => orvandel.packages.install(p, [{ id: 'com.example.tool' }]))), demo);
    await confirmation.getByRole('button', { name: 'Apply' }).click();
    await expect.poll(answer).toEqual({ value: true });
    expect(installed()).toBe('1.1.0');
    await expect.poll(heard).toBeGreaterThanOrEqual(2);

    await start((p) => void (window.__answer = __try(() => orvandel.packages.remove(p, ['com.example.tool']))), demo);
    await confirmation.getByRole('button', { name: 'Apply' }).click();
    await expect.poll(answer).toEqual({ value: true });
    expect(installed()).toBe(null);

    // The same requests from the background page while the project's own page is open: that page
    // fetches the project's details again after each of them, declined or applied.
    await page.locator('nav [data-entry="library"]').click();
    await page.locator(`[data-view] [data-section=all] [data-project="${demo}"]`).getByRole('button', { name: 'Manage' }).click();
    await page.locator('[data-page=projectManage]:not([data-loading])').waitFor();
    const detailRequests = [];
    page.on('request', (r) => r.url().endsWith('/__ipc/project_details') && detailRequests.push(r.postData()));
    const dataFile = join(host.dataFolder, 'velmoth', 'plugin-data', 'benign.json');
    const change = () => (existsSync(dataFile) ? JSON.parse(readFileSync(dataFile, 'utf8')) : null);
    // 1.0.0 installed has the newer release to update to.
    const updatable = page.locator('[data-section-header="needs-updates"]');
    let heardBefore = 0;
    for (const [n, arg, confirm, value, shown] of [
      [1, [{ id: TOOL, version: '1.0.0' }], 'Cancel', false, null],
      [2, [{ id: TOOL, version: '1.0.0' }], 'Apply', true, '1.0.0'],
    ]) {
      const before = detailRequests.length;
      await startFlow(page, 'runPluginCommand', 'benign', 'change', { n, op: 'install', projectPath: demo, arg });
      await expect(confirmation).toBeVisible();
      await confirmation.getByRole('button', { name: confirm }).click();
      await expect.poll(() => change()?.change).toBe(n);
      expect(change().answer).toEqual({ value });
      expect(change().heard).toBeGreaterThan(heardBefore);
      heardBefore = change().heard;
      await expect.poll(() => detailRequests.length, { message: 'the details fetched again' }).toBeGreaterThan(before);
      expect(installed()).toBe(shown);
      if (shown === null) await expect(updatable).toHaveCount(0);
      else await expect(updatable).toContainText('(1)');
    }
    await updatable.locator('button[aria-expanded]').click();
    await expect(page.locator(`[data-package-row="${TOOL}"] [data-installed]`)).toHaveText('1.0.0');
    await startFlow(page, 'runPluginCommand', 'benign', 'change', { n: 3, op: 'install', projectPath: '/not/listed', arg: [{ id: TOOL }] });
    await expect.poll(() => change()?.change).toBe(3);
    expect(change().answer).toEqual({ error: 'project "/not/listed" isn\'t in your project list' });
    expect(change().heard).toBeGreaterThan(heardBefore);
    await expect(confirmation).toHaveCount(0);
  } finally {
    repo.close();
  }
});
