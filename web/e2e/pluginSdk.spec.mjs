// Browser tests of the plugin script interface: a fixture plugin installed
// through the test host's real plugin commands and served by its real
// plugin-scheme handler (routed from http://orvandel-plugin.localhost), in
// sandboxed frames of a bare page that plays the interface's plugin host by
// window messages.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { routePluginScheme } from './harness.mjs';
import { evaluate, expect, newTestPage, test } from './fixtures.mjs';

const SDK = readFileSync(resolve(import.meta.dirname, '../../velmoth-gui/assets/plugin-sdk/orvandel-sdk.js'), 'utf8');
const ORIGIN = 'http://orvandel-plugin.localhost';

// The plugin's page loads the script interface a second time (as a page
// into which it was put twice) and records what its listeners and command
// handlers see, and each message it gets after the interface has seen it.
const INDEX = `<!doctype html><html><head><title>SDK test</title><script src="again.js"></script></head><body>
<p>plugin page</p>
<script>
window.__log = [];
window.addEventListener('message', (e) => { if (e.data && e.data.type) window.__log.push(['message', e.data.type]); });
orvandel.on('context-changed', (c) => window.__log.push(['context-changed', c]));
orvandel.on('e1', () => { window.__log.push(['e1-first']); throw new Error('listener fault'); });
orvandel.on('e1', (p) => window.__log.push(['e1-second', p]));
orvandel.onCommand('run', () => window.__log.push(['run-first']));
orvandel.onCommand('run', (c) => window.__log.push(['run-second', c]));
</script></body></html>`;

/** The bare host page: the plugin's page and a sibling frame of the same plugin, both sandboxed. */
const HOST_PAGE = `<!doctype html><html><body>
<iframe id="a" sandbox="allow-scripts" src="${ORIGIN}/sdk-test/index.html"></iframe>
<iframe id="b" sandbox="allow-scripts" src="${ORIGIN}/sdk-test/sibling.html"></iframe>
<script>
window.__got = [];
window.addEventListener('message', (e) => {
  const from = e.source === document.getElementById('a').contentWindow ? 'a' : e.source === document.getElementById('b').contentWindow ? 'b' : 'other';
  window.__got.push({ from, data: e.data });
});
window.__send = (message) => document.getElementById('a').contentWindow.postMessage(message, '*');
</script></body></html>`;

/** Installs and enables the fixture plugin through the host's plugin commands. */
async function installFixture(host) {
  const source = mkdtempSync(join(tmpdir(), 'ov-sdk-plugin-'));
  try {
    writeFileSync(
      join(source, 'orvandel-plugin.json'),
      JSON.stringify({ id: 'sdk-test', name: 'SDK Test', version: '1.0.0', pages: [{ id: 'main', title: 'Main', entry: 'index.html' }] }),
    );
    writeFileSync(join(source, 'index.html'), INDEX);
    writeFileSync(join(source, 'again.js'), SDK);
    writeFileSync(join(source, 'sibling.html'), '<!doctype html><html><head></head><body>sibling</body></html>');
    await host.call('plugins_install', { source });
    await host.call('plugins_set_enabled', { id: 'sdk-test', enabled: true, granted: [] });
  } finally {
    rmSync(source, { recursive: true, force: true });
  }
}

test('the script interface binds a plugin page to its host', async ({ context, hosts }) => {
  const host = await hosts.start();
  await installFixture(host);
  const page = await newTestPage(context);
  await routePluginScheme(page, host);
  await page.route('http://velmoth.localhost/sdk-host.html', (route) => route.fulfill({ contentType: 'text/html', body: HOST_PAGE }));
  await page.goto('http://velmoth.localhost/sdk-host.html');
  await expect.poll(() => page.frames().length).toBe(3);
  const plugin = page.frames().find((f) => f.url().endsWith('/sdk-test/index.html'));
  const sibling = page.frames().find((f) => f.url().endsWith('/sdk-test/sibling.html'));
  await expect(page.frameLocator('#a').getByText('plugin page')).toBeVisible();
  await expect(page.frameLocator('#b').getByText('sibling')).toBeVisible();

  const got = (from, type) =>
    page.evaluate(([from, type]) => window.__got.filter((m) => m.from === from && m.data.type === type).map((m) => m.data), [from, type]);
  const inPlugin = (what, fn, arg) => evaluate(plugin, what, fn, arg);
  const send = (message) => page.evaluate((m) => window.__send(m), message);
  const log = () => inPlugin('the log', () => window.__log);

  await test.step('one object, one style element, one hello after a double injection', async () => {
    await expect.poll(() => got('a', 'hello')).toEqual([{ __orvandel: 1, type: 'hello' }]);
    await expect.poll(() => got('b', 'hello')).toEqual([{ __orvandel: 1, type: 'hello' }]);
    expect(
      await inPlugin('the object', () => ({
        styles: document.querySelectorAll('style').length,
        inHead: document.head.querySelector('style') !== null,
        frozen: Object.isFrozen(window.orvandel),
        groups: ['projects', 'packages', 'storage', 'http', 'files', 'library', 'apps'].every((g) => Object.isFrozen(window.orvandel[g])),
        members: Object.keys(window.orvandel),
        context: window.orvandel.context,
        replaced: (() => {
          try {
            window.orvandel.files.scan = null;
            window.orvandel = 1;
          } catch {
            /* frozen */
          }
          return typeof window.orvandel.files.scan;
        })(),
      })),
    ).toEqual({
      styles: 1,
      inHead: true,
      frozen: true,
      groups: true,
      members: ['ready', 'context', 'on', 'onCommand', 'notify', 'projects', 'packages', 'storage', 'http', 'files', 'library', 'apps', 'openUrl'],
      context: null,
      replaced: 'function',
    });
  });

  await test.step("calls count from 1, fill in their defaults and wait for the host's key", async () => {
    await inPlugin('the calls', () => {
      const o = window.orvandel;
      o.projects.list();
      o.files.scan('/root', ['png']);
      o.apps.launch('/bin/tool');
      o.notify('hi');
      o.files.grep('/f', 'p');
      o.storage.set({ a: 1 });
    });
  });

  await test.step('init: a marker "1" is ignored, the context starts empty, the theme is set, the early calls go', async () => {
    await send({ __orvandel: '1', type: 'init', context: { wrong: true }, theme: { primary: 'black' }, frameKey: 'wrong' });
    await send({ __orvandel: 1, type: 'init', theme: { primary: 'rgb(1, 2, 3)', background: 'rgb(4, 5, 6)' }, frameKey: 'key-1' });
    await expect.poll(() => inPlugin('the context', () => window.orvandel.context)).toEqual({});
    // The calls made before the init were held back, and went with its key (never the ignored one's).
    const keyed = (call) => ({ __orvandel: 1, type: 'call', ...call, frameKey: 'key-1' });
    await expect
      .poll(() => got('a', 'call'))
      .toEqual([
        keyed({ id: 1, method: 'projects.list', args: [] }),
        keyed({ id: 2, method: 'files.scan', args: ['/root', ['png'], 6] }),
        keyed({ id: 3, method: 'apps.launch', args: ['/bin/tool', []] }),
        keyed({ id: 4, method: 'notify', args: ['hi', 'info'] }),
        keyed({ id: 5, method: 'files.grep', args: ['/f', 'p', {}] }),
        keyed({ id: 6, method: 'storage.set', args: [{ a: 1 }] }),
      ]);
    expect(await inPlugin('ready', () => window.orvandel.ready())).toEqual({});
    await send({ __orvandel: 1, type: 'theme', theme: { primary: 'rgb(7, 8, 9)' } });
    await expect
      .poll(() => inPlugin('the theme', () => ['primary', 'background'].map((k) => document.documentElement.style.getPropertyValue(`--ov-${k}`))))
      .toEqual(['rgb(7, 8, 9)', 'rgb(4, 5, 6)']);
    expect((await log()).filter(([kind]) => kind === 'context-changed')).toEqual([]);
  });

  await test.step('a context message calls the context listeners; a later init keeps the ready value', async () => {
    await send({ __orvandel: 1, type: 'context', context: { pluginId: 'sdk-test', page: 'other' } });
    await expect
      .poll(async () => (await log()).filter(([kind]) => kind === 'context-changed'))
      .toEqual([['context-changed', { pluginId: 'sdk-test', page: 'other' }]]);
    await send({ __orvandel: 1, type: 'init', context: { pluginId: 'later' }, frameKey: 'key-2' });
    await expect.poll(() => inPlugin('the context', () => window.orvandel.context)).toEqual({ pluginId: 'later' });
    expect(await inPlugin('ready', () => window.orvandel.ready())).toEqual({});
    expect((await log()).filter(([kind]) => kind === 'context-changed')).toHaveLength(1);
  });

  await test.step('results: the key of the first init goes with calls; a sibling frame is not heard', async () => {
    await inPlugin('two calls', () => {
      window.__answers = [];
      const keep = (p) =>
        p.then(
          (v) => window.__answers.push(['value', v]),
          (e) => window.__answers.push(['error', e.message]),
        );
      keep(window.orvandel.storage.get());
      keep(window.orvandel.http.get('https://example.org/'));
    });
    await expect
      .poll(async () => (await got('a', 'call')).slice(6))
      .toEqual([
        { __orvandel: 1, type: 'call', id: 7, method: 'storage.get', args: [], frameKey: 'key-1' },
        { __orvandel: 1, type: 'call', id: 8, method: 'http.get', args: ['https://example.org/'], frameKey: 'key-1' },
      ]);
    await evaluate(sibling, 'the sibling result', () => parent.frames[0].postMessage({ __orvandel: 1, type: 'result', id: 7, value: 'forged' }, '*'));
    await send({ __orvandel: 1, type: 'result', id: 8, error: 'not allowed' });
    await send({ __orvandel: 1, type: 'result', id: 7, value: { saved: true } });
    await send({ __orvandel: 1, type: 'result', id: 7, value: 'again' });
    await expect
      .poll(() => inPlugin('the answers', () => window.__answers))
      .toEqual([
        ['error', 'not allowed'],
        ['value', { saved: true }],
      ]);
  });

  await test.step('events: a throwing listener does not stop the next one', async () => {
    await send({ __orvandel: 1, type: 'event', event: 'e1', payload: { projectPath: '/p' } });
    await expect.poll(async () => (await log()).filter(([kind]) => kind.startsWith('e1'))).toEqual([['e1-first'], ['e1-second', { projectPath: '/p' }]]);
  });

  await test.step('commands run on a later task, by the last handler, and are answered with the key', async () => {
    await send({ __orvandel: 1, type: 'command', id: 1, command: 'run', context: { projectPath: '/p' } });
    await expect.poll(() => got('a', 'commandDone')).toEqual([{ __orvandel: 1, type: 'commandDone', id: 1, frameKey: 'key-1' }]);
    // The page's own listener of the same message runs before the handler does.
    const run = (entries) => entries.filter(([kind, what]) => kind.startsWith('run') || (kind === 'message' && what === 'command'));
    expect(run(await log())).toEqual([
      ['message', 'command'],
      ['run-second', { projectPath: '/p' }],
    ]);
    await send({ __orvandel: 1, type: 'command', id: 2, command: 'x' });
    await evaluate(sibling, 'the sibling command', () =>
      parent.frames[0].postMessage({ __orvandel: 1, type: 'command', id: 99, command: 'run', context: {} }, '*'),
    );
    await send({ __orvandel: 1, type: 'command', id: 3, command: 'x' });
    await expect
      .poll(() => got('a', 'commandDone'))
      .toEqual([
        { __orvandel: 1, type: 'commandDone', id: 1, frameKey: 'key-1' },
        { __orvandel: 1, type: 'commandDone', id: 2, frameKey: 'key-1', error: 'no handler for command "x"' },
        { __orvandel: 1, type: 'commandDone', id: 3, frameKey: 'key-1', error: 'no handler for command "x"' },
      ]);
    expect((await log()).filter(([kind]) => kind.startsWith('run'))).toEqual([['run-second', { projectPath: '/p' }]]);
  });
});
