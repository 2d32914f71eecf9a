// Browser tests of the idle preloader: from 3 s after start the code of every
// page without a path parameter is loaded ahead, so that a page opened later
// shows without waiting for its code.
import { expect, test } from './fixtures.mjs';

/** Pages the first page never needs: their code comes only from the preloader (or from opening them). */
const LATER_PAGES = ['Log', 'Recommendations', 'DevPalette', 'SetupFinish', 'SetupBackups'];
const chunkName = (url) => /\/assets\/([A-Za-z]+)-[\w-]+\.js$/.exec(url)?.[1];

/** Opens `path` and records when each script of the interface was asked for, in ms after the page started. */
async function openRecording(context, host, path) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const asked = new Map();
  let start = 0;
  page.on('request', (r) => {
    const name = chunkName(r.url());
    if (name && !asked.has(name)) asked.set(name, Date.now() - start);
  });
  start = Date.now();
  await page.goto(host.url + path);
  await expect(page.locator('[data-page=projects]')).toBeVisible();
  return { page, errors, asked };
}

test.describe('with the idle preloader', () => {
  test.use({ idlePreload: true });

  test('every page is loaded ahead from 3 s after start, none sooner; a page opened then fetches no code and shows', async ({ context, hosts }) => {
    const host = await hosts.start();
    const { page, errors, asked } = await openRecording(context, host, '/projects');
    await expect.poll(() => LATER_PAGES.filter((name) => asked.has(name)), { timeout: 30000 }).toEqual(LATER_PAGES);
    for (const name of LATER_PAGES) expect(asked.get(name), name).toBeGreaterThanOrEqual(3000);

    // The preloaded log page opens from the Tools menu without a script of its own fetched (the
    // preloader may still be loading other pages meanwhile).
    const logScripts = () => [...asked.keys()].filter((name) => name.startsWith('Log'));
    const preloaded = logScripts();
    expect(preloaded).toEqual(['Log']);
    await page.getByRole('button', { name: 'Tools' }).click();
    await page.getByRole('menuitem', { name: 'Logs' }).click();
    await expect(page.locator('[data-page=log]')).toBeVisible();
    expect(logScripts()).toEqual(preloaded);
    expect(errors).toEqual([]);
  });
});

test('the other browser tests run without it: no page the first page does not need is loaded', async ({ context, hosts }) => {
  const host = await hosts.start();
  const { page, asked } = await openRecording(context, host, '/projects');
  // The page's own timers, in order: past the preloader's start, then an idle moment, then a while.
  await page.evaluate(() => new Promise((done) => setTimeout(() => requestIdleCallback(() => setTimeout(done, 500)), 3500)));
  expect(LATER_PAGES.filter((name) => asked.has(name))).toEqual([]);
});
