// Browser tests of a plugin's file listing and file search through the
// interface's plugin host and the test host's real plugin commands: a fixture
// plugin granted "files:read" picks a fixture folder (through the scripted
// folder dialog), lists its files with files.scan and searches one with
// files.grep, with the depth and the match count clamped as the host's rules
// say, and is refused what lies outside the picked folder.
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { routePluginScheme } from './harness.mjs';
import { evaluate, expect, newTestPage, refreshPlugins, shot as screenshot, test } from './fixtures.mjs';

const ORIGIN = 'http://orvandel-plugin.localhost';
const shot = (page, name) => screenshot(page, `plugin-files-${name}`);

// A page whose __try settles one API call as {value} or {error}, and whose
// __show lists texts in #out for a person to see.
const PAGE = `<!doctype html><html><head><title>files</title></head><body><h1>Finder</h1><ul id="out"></ul>
<script>window.__try = async (run) => { try { return { value: (await run()) ?? null }; } catch (e) { return { error: e.message }; } };
window.__show = (texts) => { const out = document.getElementById('out'); out.replaceChildren(...texts.map((t) => { const li = document.createElement('li'); li.textContent = t; return li; })); };</script>
</body></html>`;
const FINDER = {
  id: 'finder',
  name: 'Finder',
  version: '1.0.0',
  permissions: ['files:read'],
  pages: [{ id: 'main', title: 'Finder Main', entry: 'index.html' }],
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
 * The fixture folder: png files at the top and one at each level down to 14
 * below it, a Library folder and a link that are never entered, and a binary
 * file holding 300 tags among invalid UTF-8; a file beside the folder.
 */
function writeFixture() {
  const base = mkdtempSync(join(tmpdir(), 'ov-plugin-files-'));
  const picked = join(base, 'Assets');
  mkdirSync(picked);
  writeFileSync(join(picked, 'a.png'), 'png!');
  writeFileSync(join(picked, 'B.PNG'), 'PNG');
  writeFileSync(join(picked, 'notes.txt'), 'text');
  let folder = picked;
  for (let level = 1; level <= 14; level++) {
    folder = join(folder, `d${level}`);
    mkdirSync(folder);
    writeFileSync(join(folder, `at${level}.png`), '');
  }
  mkdirSync(join(picked, 'Library'));
  writeFileSync(join(picked, 'Library', 'cached.png'), '');
  mkdirSync(join(base, 'elsewhere'));
  writeFileSync(join(base, 'elsewhere', 'linked.png'), '');
  symlinkSync(join(base, 'elsewhere'), join(picked, 'linked'));
  const tags = [];
  for (let i = 1; i <= 300; i++) tags.push(Buffer.from([0xff, 0x00]), Buffer.from(`tag-${String(i).padStart(3, '0')}`));
  writeFileSync(join(picked, 'data.bin'), Buffer.concat(tags));
  writeFileSync(join(base, 'outside.bin'), 'tag-001');
  return { base, picked };
}

const tagsFrom = (from, to) => Array.from({ length: to - from + 1 }, (_, k) => `tag-${String(from + k).padStart(3, '0')}`);

test('a plugin lists and searches the files of its picked folder within the host clamps', async ({ context, hosts }) => {
  const { base, picked } = writeFixture();
  try {
    const host = await hosts.start();
    const page = await newTestPage(context, { linux: true });
    await routePluginScheme(page, host);
    await page.goto(host.url + '/log');
    await page.locator('[data-page="log"]').waitFor();
    await page.evaluate((origin) => window.__orvandel.setPluginOrigin(origin), ORIGIN);
    await install(host, FINDER, { 'index.html': PAGE }, FINDER.permissions);
    await refreshPlugins(page);
    await page.locator('[data-plugin-entry="finder/main"]').click();
    await expect(page.locator('[data-page="pluginPage"]').getByRole('heading', { name: 'Finder Main' })).toBeVisible();

    const frame = () => page.frames().find((f) => f.url() === `${ORIGIN}/finder/index.html`);
    await expect.poll(() => frame() !== undefined, { message: 'the finder frame' }).toBe(true);
    const api = (what, fn, arg) => evaluate(frame(), what, fn, arg);
    const shown = page.frameLocator('iframe[data-plugin-frame="finder"]:not([hidden])').locator('#out li');
    /** The scan's file names, relative to the picked folder and sorted; or its error. */
    const scan = async (args) => {
      const answer = await api('a scan', (a) => __try(() => orvandel.files.scan(...a)), args);
      if (answer.error !== undefined) return answer;
      return { names: answer.value.map((e) => e.path.slice(picked.length + 1)).sort() };
    };
    const levels = (most) => {
      const out = [];
      let at = '';
      for (let level = 1; level <= most; level++) {
        at += `d${level}/`;
        out.push(`${at}at${level}.png`);
      }
      return out;
    };

    await test.step('the picked folder', async () => {
      expect((await host.fetch('/__test/dialog', { method: 'POST', body: JSON.stringify([picked]) })).status).toBe(204);
      expect(await api('the folder pick', () => __try(() => orvandel.files.pickFolder()))).toEqual({ value: picked });
      expect(await api('the folders', () => __try(() => orvandel.files.folders()))).toEqual({ value: [picked] });
    });

    await test.step('files.scan: 6 levels by default, at most 12, 0 for a depth that is not a number', async () => {
      const top = ['B.PNG', 'a.png'];
      expect(await scan([picked, ['png']])).toEqual({ names: [...top, ...levels(6)].sort() });
      expect(await scan([picked, ['.PNG'], 20])).toEqual({ names: [...top, ...levels(12)].sort() });
      expect(await scan([picked, ['png'], 'x'])).toEqual({ names: top });
      const entries = await api('a scan with sizes', (root) => __try(() => orvandel.files.scan(root, ['png'], 0)), picked);
      const sized = entries.value.map(({ name, size }) => `${name} ${size}`).sort();
      expect(sized).toEqual(['B.PNG 3', 'a.png 4']);
      await api('the listing shown', (texts) => __show(texts), sized);
      await expect(shown).toHaveText(['B.PNG 3', 'a.png 4']);
      expect(entries.value.every((e) => typeof e.modified === 'number' && e.modified > 0)).toBe(true);
      expect(await scan([picked, ['tar.gz', '.']])).toEqual({ error: 'give at least one file extension' });
      expect(await scan([base, ['png']])).toEqual({ error: "that folder wasn't picked for this plugin" });
    });

    await test.step('files.grep: 20 matches by default and for 0, at most 200, the last ones on request', async () => {
      const file = join(picked, 'data.bin');
      const grep = async (options) => {
        const answer = await api('a search', ([f, o]) => __try(() => orvandel.files.grep(f, 'tag-\\d+', ...o)), [file, options]);
        return answer.error !== undefined ? answer : { texts: answer.value.map((m) => m.text), first: answer.value[0] };
      };
      const noOptions = await grep([]);
      expect(noOptions.texts).toEqual(tagsFrom(1, 20));
      expect(noOptions.first).toEqual({ offset: 2, text: 'tag-001' });
      expect((await grep([{ max: 0 }])).texts).toEqual(tagsFrom(1, 20));
      expect((await grep([{ max: 500 }])).texts).toEqual(tagsFrom(1, 200));
      expect((await grep([{ max: 5, last: true }])).texts).toEqual(tagsFrom(296, 300));
      expect((await grep([{ max: 3, last: 'true' }])).texts).toEqual(tagsFrom(1, 3));
      await api('the matches shown', (texts) => __show(texts), tagsFrom(296, 300));
      await expect(shown).toHaveText(tagsFrom(296, 300));
      await shot(page, 'matches');

      const refused = (path, pattern) => api('a refused search', ([p, r]) => __try(() => orvandel.files.grep(p, r)), [path, pattern]);
      expect(await refused(join(base, 'outside.bin'), 'tag')).toEqual({ error: "that file isn't in a folder picked for this plugin" });
      expect(await refused(picked, 'tag')).toEqual({ error: "that file isn't in a folder picked for this plugin" });
      expect(await refused(file, '(tag')).toEqual({ error: 'bad pattern: missing ): (tag' });
      expect(await refused(file, '')).toEqual({ error: 'the pattern must be 1 to 2000 characters' });
    });
  } finally {
    rmSync(base, { recursive: true, force: true });
  }
});
