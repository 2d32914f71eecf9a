// What every browser test is given: `test` with the fixtures below, `expect`,
// and the folders and bounds of the run. Every test gets a browser context of
// its own and test hosts of its own (`hosts.start`, each on a fresh data
// folder unless told to share one); the fake Unity services run once per
// worker. Nothing is shared between workers, so the tests run in any order
// and side by side.
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { test as base, expect } from '@playwright/test';
import { hostClient, startHost, within } from './harness.mjs';
import { startUnityServices } from './unityServices.mjs';
import { startBlenderServices } from './blenderServices.mjs';
import { startCatalogServices } from './catalogServices.mjs';

export { expect };

/** The test host program, the interface it serves and the folder of the screenshots a person looks at. */
export const HOST_PATH = resolve(process.env.E2E_HOST ?? '../build/test/orvandel-testhost');
// E2E_WEB_ROOT=<folder> serves another build of the interface than web/out.
export const WEB_ROOT = resolve(process.env.E2E_WEB_ROOT ?? resolve(import.meta.dirname, '../out'));
export const SHOT_DIR = resolve(process.env.E2E_SHOTS ?? resolve(import.meta.dirname, '../../build/test/web-screenshots'));
mkdirSync(SHOT_DIR, { recursive: true });
/** What a wait of the page may take before the test fails. */
export const WAIT = { timeout: 30000 };
/** What a script in the page or a call to the host may take before the test fails and says what it still waited for. */
export const SCRIPT_MS = 10000;
/** Entries logged by earlier steps come back as toasts on every new page; a screenshot of a dialog leaves them out. */
export const HIDE_TOASTS = '.Toastify { display: none !important; }';

/** A screenshot for a person to look at, `<name>.png` in the screenshot folder. */
export const shot = (page, name, options = {}) => page.screenshot({ path: join(SHOT_DIR, `${name}.png`), ...options });

/**
 * Keeps every toast that the pages of `context` open from now on show, in `window.__toastsShown`:
 * a toast closes after three seconds, so a count of the toasts shown over several steps, or a
 * toast looked for after a wait for something else, cannot look at the screen. Every test's
 * context records them; a second call adds nothing.
 */
export const recordToasts = (context) =>
  context.addInitScript(() => {
    if (window.__toastsShown) return;
    const shown = (window.__toastsShown = new Set());
    new MutationObserver((records) => {
      for (const r of records)
        for (const n of r.addedNodes) {
          if (!(n instanceof Element)) continue;
          if (n.matches('.Toastify__toast')) shown.add(n);
          n.querySelectorAll('.Toastify__toast').forEach((e) => shown.add(e));
        }
    }).observe(document, { childList: true, subtree: true });
  });

/**
 * Makes `page` read the plugin list again, as the plugins page does after a change made behind
 * its back (a plugin installed or turned on through the host). The page's first read may still be
 * on its way on a slow machine; an invalidation then only waits for that read, which was answered
 * before the change, so it is cancelled first.
 */
export const refreshPlugins = (page) =>
  page.evaluate(async () => {
    const client = window.__orvandel.queryClient;
    await client.cancelQueries({ queryKey: ['plugins'] });
    await client.invalidateQueries({ queryKey: ['plugins'] });
  });

/** How many of the toasts recorded on `page` (see recordToasts) held `text`. */
export const toastsShown = (page, text) => page.evaluate((text) => [...window.__toastsShown].filter((e) => e.textContent.includes(text)).length, text);

/**
 * Waits until `page` has shown at least `count` toasts holding `text` (see recordToasts): one that
 * came and went while the test waited for something else counts.
 */
export const toastShown = (page, text, count = 1) =>
  expect.poll(() => toastsShown(page, text), { message: `${count} toast(s) holding "${text}"` }).toBeGreaterThanOrEqual(count);

/**
 * Starts the flow `name` of `window.__orvandel.flows` with `args`; `flowEnd` then reads how it
 * ended: null while it runs, else {value} (null for none) or {error} (an error's message).
 */
export const startFlow = (page, name, ...args) =>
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
export const flowEnd = (page) => page.evaluate(() => window.__flowEnd);

/** `page.evaluate`, failed with `what` when the script has not answered within SCRIPT_MS. */
export const evaluate = (page, what, fn, arg) => within(page.evaluate(fn, arg), SCRIPT_MS, `${what}: no answer after ${SCRIPT_MS / 1000} s`);

/** How much of a host's log a failed test shows. */
const HOST_LOG_LINES = 60;

const LINUX_INFO = 'globalThis.velmothGlobalInfo = { language: "en", osType: "Linux" };';

/**
 * E2E_CPU_THROTTLE=<rate> runs every page's renderer <rate> times slower (Chromium's CPU
 * throttling), as on a busy machine: a test must not depend on the page's pace.
 */
const CPU_THROTTLE = Number(process.env.E2E_CPU_THROTTLE) || 1;
const throttled = new WeakMap();
/** Throttles `page` as E2E_CPU_THROTTLE asks, once; settles when the throttling holds. */
function throttle(page) {
  if (CPU_THROTTLE <= 1) return Promise.resolve();
  if (!throttled.has(page)) {
    throttled.set(
      page,
      page
        .context()
        .newCDPSession(page)
        .then((cdp) => cdp.send('Emulation.setCPUThrottlingRate', { rate: CPU_THROTTLE }))
        // A page closed before its session opened needs no throttling.
        .catch((e) => {
          if (!page.isClosed()) throw e;
        }),
    );
  }
  return throttled.get(page);
}

/**
 * A new page of `context` whose script errors (and with E2E_CONSOLE set, console lines) are
 * printed; `linux` answers the start-up information of an English Linux system, as the program
 * gives it.
 */
export async function newTestPage(context, { linux = false } = {}) {
  const page = await context.newPage();
  await throttle(page);
  page.on('pageerror', (e) => console.error(`  page error: ${e.message}`));
  if (process.env.E2E_CONSOLE) page.on('console', (m) => console.log(`  console: ${m.text()}`));
  if (linux) await page.route('http://velmoth.localhost/global-info.js', (route) => route.fulfill({ contentType: 'application/javascript', body: LINUX_INFO }));
  return page;
}

/** A started test host with its client (`fetch`, `call`, `answer`, see hostClient) and `ops()`. */
function withClient(host) {
  const client = hostClient(host, SCRIPT_MS);
  const ops = async () => (await client.fetch('/__test/ops')).json();
  return { ...host, ...client, ops };
}

export const test = base.extend({
  /**
   * Whether the pages run the idle preloader, which loads the code of every page 3 s after start.
   * Only the preloader's own test needs it: in every other test it is a seventh of the browser's
   * processor time (each of the suite's hundreds of pages would load every page's code) and shows
   * the user nothing. `test.use({ idlePreload: true })` turns it on.
   */
  idlePreload: [false, { option: true }],
  // Scripts the tests run in a page bound their own waits with the same helper as the tests.
  context: async ({ context, idlePreload }, use) => {
    await context.addInitScript({ content: `globalThis.__within = ${within.toString()};` });
    await recordToasts(context);
    if (!idlePreload) await context.addInitScript({ content: 'globalThis.__orvandelNoIdlePreload = true;' });
    // A text looked up that no loaded catalogue holds (the page reports it) fails the test: the
    // user would have seen its key, or English in every language.
    const missing = [];
    // Pages opened otherwise (pop-ups, a test's own context.newPage) are throttled too.
    context.on('page', (p) => void throttle(p).catch((e) => console.error(`  CPU throttling: ${e.message}`)));
    context.on('console', (m) => {
      if (m.type() === 'error' && m.text().startsWith('missing text: ')) missing.push(`${m.text()} (${m.page()?.url() ?? 'no page'})`);
    });
    await use(context);
    expect(missing, 'texts looked up before their catalogue was loaded').toEqual([]);
  },
  page: async ({ context }, use) => {
    await use(await newTestPage(context));
  },
  /**
   * `hosts.start(options)` starts a test host of this test on a fresh data folder (options as
   * startHost's), answered with its client; every host is stopped when the test ends, and its
   * temporary folders are removed unless the test failed. Each host
   * logs into a file of the test's output; a failed test shows the end of every host's log.
   */
  hosts: async ({}, use, testInfo) => {
    const started = [];
    await use({
      async start(options = {}) {
        const logFile = testInfo.outputPath(`host-${started.length + 1}.log`);
        mkdirSync(dirname(logFile), { recursive: true });
        const host = withClient(await startHost(HOST_PATH, WEB_ROOT, { logFile, ...options }));
        started.push({ host, logFile });
        return host;
      },
    });
    await Promise.all(started.map(({ host }) => host.stopped()));
    // The hosts' temporary folders go with a passed test; a failed one keeps them for a look.
    if (testInfo.status === testInfo.expectedStatus) {
      for (const { host } of started) for (const folder of host.folders) rmSync(folder, { recursive: true, force: true });
      return;
    }
    for (const { host } of started) console.error(`--- kept: ${host.folders.join(', ')}`);
    for (const { logFile } of started) {
      if (!existsSync(logFile)) continue;
      const lines = readFileSync(logFile, 'utf8').trimEnd().split('\n');
      console.error(`--- the last ${Math.min(lines.length, HOST_LOG_LINES)} lines of ${logFile}\n${lines.slice(-HOST_LOG_LINES).join('\n')}`);
    }
  },
  /** The fake Unity release service and TLS download host (see unityServices.mjs), once per worker. */
  unity: [
    async ({}, use) => {
      const unity = await startUnityServices();
      await use(unity);
      await unity.close();
    },
    { scope: 'worker' },
  ],
  /** The fake Blender sites (see blenderServices.mjs), once per worker. */
  blender: [
    async ({}, use) => {
      const blender = await startBlenderServices();
      await use(blender);
      await blender.close();
    },
    { scope: 'worker' },
  ],
  /** The fake catalog services (see catalogServices.mjs), once per worker. */
  catalog: [
    async ({}, use) => {
      const catalog = await startCatalogServices();
      await use(catalog);
      await catalog.close();
    },
    { scope: 'worker' },
  ],
});
