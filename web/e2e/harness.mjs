// Starts the test host and Debian's Chromium for the browser tests and the benchmark.
import { execFileSync, spawn } from 'node:child_process';
import { closeSync, mkdirSync, mkdtempSync, openSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { chromium } from 'playwright-core';

/**
 * The browser's features the tests turn off. Chromium reads only the last --disable-features, and
 * ours comes after Playwright's own, so the list repeats what Playwright turns off (see
 * harness.test.mjs) before what the tests add: the address bar's two pop-ups, web pages that the
 * browser loads in a renderer of their own for every new window, which cost more than the page a
 * test opens.
 */
export const DISABLED_FEATURES = [
  'AvoidUnnecessaryBeforeUnloadCheckSync',
  'DestroyProfileOnBrowserClose',
  'HttpsUpgrades',
  'HttpsFirstBalancedModeAutoEnable',
  'LensOverlay',
  'MediaRouter',
  'PaintHolding',
  'SuppressFullscreenFromUnfocusedView',
  'ThirdPartyStoragePartitioning',
  'AvoidCorsURLLoaderRestartOnRedirect',
  'TcpPortRandomizationWin',
  'OptimizationHints',
  'NetworkTimeServiceQuerying',
  'AimEnabled',
  'PreconnectToSearch',
  'msForceBrowserSignIn',
  'msEdgeUpdateLaunchServicesPreferredVersion',
  'WebUIOmniboxPopup',
  'WebUIOmniboxAimPopup',
];

/**
 * The browser of the tests: Chromium's headless shell, the same engine without the whole
 * browser's windows, address bar and services, which cost a quarter of the tests' processor time.
 */
export const TEST_CHROMIUM = process.env.CHROMIUM ?? '/usr/bin/chromium-headless-shell';

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  // The program's own address (http://velmoth.localhost, loopback port 80) is answered by a
  // test's routes or not at all: another program listening there (the native window test does)
  // must never answer a page.
  '--host-resolver-rules=MAP velmoth.localhost ~NOTFOUND',
  `--disable-features=${DISABLED_FEATURES.join(',')}`,
];

/**
 * A self-signed certificate for 127.0.0.1 (two days, P-256) made in `dir`: the paths of its key
 * and of the certificate, for the tests' TLS servers and the host's trusted certificate file.
 */
export function testCertificate(dir) {
  const key = join(dir, 'key.pem');
  const cert = join(dir, 'cert.pem');
  const subject = ['-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'];
  const keyArgs = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', key];
  execFileSync('openssl', ['req', '-x509', ...keyArgs, '-out', cert, '-days', '2', ...subject], { stdio: 'ignore' });
  return { key, cert };
}

/** Settles as `promise` does, or rejects with `what()` after `ms`. */
export function within(promise, ms, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(typeof what === 'function' ? what() : what)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// The program's folder below the local application data, and its interface configuration there.
const DATA_FOLDER = 'ZIZevoDudadirEzevavaru';
const GUI_CONFIG = join('velmoth', 'gui-config.json');

// The hosts still running when the tests end are ended with them.
const hosts = new Set();
process.on('exit', () => hosts.forEach((child) => child.kill('SIGTERM')));

/**
 * The folders of the system a host sees, all below one fresh temporary folder, so that no test
 * reads or writes the real home folder: HOME (and the XDG folders in it), APPDATA, PROGRAMFILES
 * and ALLUSERSPROFILE.
 */
export function privateSystemFolders() {
  const base = mkdtempSync(join(tmpdir(), 'ov-system-'));
  const home = join(base, 'home');
  const folders = {
    HOME: home,
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_STATE_HOME: join(home, '.local', 'state'),
    APPDATA: join(base, 'AppData', 'Roaming'),
    PROGRAMFILES: join(base, 'Program Files'),
    ALLUSERSPROFILE: join(base, 'ProgramData'),
  };
  for (const folder of Object.values(folders)) mkdirSync(folder, { recursive: true });
  return { base, ...folders };
}

/**
 * Starts the test host on a fresh data folder. Its gui-config.json starts in English and, unless
 * `startupChecks` is true, with the start-up checks (the update check at boot) skipped, plus the
 * fields of `config`; `prepare(dataFolder, system)` may write more files into the program's data
 * folder (`dataFolder` of the answer) and the private system folders (`system`, see
 * privateSystemFolders) before the host starts. `args` follow the interface folder on the host's
 * command line; `env` adds to the host's environment (over the private system folders). With
 * `logFile` the host's log goes into that file, else to this process's standard error. With
 * `localAppData` (the `localAppData` of a host started before) the host works on that host's data
 * folder, as a second copy of the program on the same user's data would.
 */
export async function startHost(
  hostPath,
  webRoot,
  { startupChecks = false, config: extra = {}, prepare, args = [], env = {}, logFile, localAppData: shared } = {},
) {
  const localAppData = shared ?? mkdtempSync(join(tmpdir(), 'ov-data-'));
  const system = privateSystemFolders();
  const config = { language: 'en', ...(startupChecks ? {} : { skipStartupChecks: true }), ...extra };
  const dataFolder = join(localAppData, DATA_FOLDER);
  const configPath = join(dataFolder, GUI_CONFIG);
  mkdirSync(dirname(configPath), { recursive: true });
  writeFileSync(configPath, JSON.stringify(config, null, 2));
  if (prepare) await prepare(dataFolder, system);
  const systemEnv = Object.fromEntries(Object.entries(system).filter(([name]) => name !== 'base'));
  const log = logFile ? openSync(logFile, 'a') : 'inherit';
  const child = spawn(hostPath, [webRoot, ...args], {
    stdio: ['ignore', 'pipe', log],
    env: { ...process.env, ...systemEnv, ...env, LOCALAPPDATA: localAppData },
  });
  if (logFile) closeSync(log);
  hosts.add(child);
  child.on('exit', () => hosts.delete(child));
  const listening = new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /listening on (\d+)/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    child.on('exit', (code) => reject(new Error(`test host ended with ${code} before listening`)));
  });
  const port = await within(listening, 60000, 'the test host did not listen within 60 s').catch((e) => {
    child.kill('SIGKILL');
    throw e;
  });
  const exited = new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve();
    else child.once('exit', () => resolve());
  });
  return {
    port,
    url: `http://127.0.0.1:${port}`,
    localAppData,
    dataFolder,
    system,
    stop: () => child.kill('SIGTERM'),
    /** Stops the host and settles once it has ended (killed when it takes longer than 10 s). */
    async stopped() {
      child.kill('SIGTERM');
      const late = setTimeout(() => child.kill('SIGKILL'), 10000);
      await exited;
      clearTimeout(late);
    },
    /** The temporary folders this host was given: its data folder (unless shared) and its system folders. */
    folders: shared ? [system.base] : [localAppData, system.base],
  };
}

/**
 * Starts Chromium with a fresh profile. `init` scripts run in every page. When the browser has gone
 * (it crashed, or was killed from outside), `restart()` launches a new one on a new profile, and
 * `context` then names the new one.
 */
export async function startBrowser({ init = [] } = {}) {
  const browser = {
    context: null,
    profile: null,
    closed: true,
    async restart() {
      if (this.profile) rmSync(this.profile, { recursive: true, force: true });
      this.profile = mkdtempSync(join(tmpdir(), 'ov-chromium-'));
      const context = await chromium.launchPersistentContext(this.profile, {
        executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
        args: CHROMIUM_ARGS,
        headless: true,
        viewport: { width: 1200, height: 760 },
      });
      for (const content of init) await context.addInitScript({ content });
      this.context = context;
      this.closed = false;
      context.on('close', () => {
        if (this.context === context) this.closed = true;
      });
    },
    async close() {
      if (!this.closed) await this.context.close();
      rmSync(this.profile, { recursive: true, force: true });
    },
  };
  await browser.restart();
  return browser;
}

/**
 * Requests to one test host, each failed when it takes longer than `ms`: `fetch` of its own routes,
 * `call` of a command as the page sends it (its answer, or an error with the refusal), and `answer`,
 * which makes a scripted command answer `value` from now on (without a value it answers as before).
 */
export function hostClient(host, ms) {
  // Each request on a connection of its own: a kept-alive one that the host closes as idle (a test
  // that paused between two calls on a busy machine) would fail the next request sent on it.
  const hostFetch = (path, init = {}) =>
    fetch(`${host.url}${path}`, { ...init, headers: { connection: 'close', ...init.headers }, signal: AbortSignal.timeout(ms) });
  const call = async (command, args = {}) => {
    const res = await hostFetch(`/__ipc/${command}`, { method: 'POST', body: JSON.stringify(args) });
    const body = await res.text();
    if (!res.ok) throw new Error(`${command}: ${body}`);
    return body === '' ? null : JSON.parse(body);
  };
  const answer = async (command, value) => {
    const res = await hostFetch(`/__test/answer/${command}`, { method: 'POST', body: value === undefined ? '' : JSON.stringify(value) });
    if (res.status !== 204) throw new Error(`${command}: the scripted answer was refused (${res.status} ${await res.text()})`);
  };
  return { fetch: hostFetch, call, answer };
}

const LINUX_INFO = 'globalThis.velmothGlobalInfo = { language: "en", osType: "Linux" };';

/**
 * A new page of the test browser whose waits give up after `timeout` ms and whose script errors
 * (and with E2E_CONSOLE set, console lines) are printed; `linux` answers the start-up information
 * of an English Linux system, as the program gives it.
 */
export async function newTestPage(browser, timeout, { linux = false } = {}) {
  const page = await within(browser.context.newPage(), timeout, 'no new page');
  page.setDefaultTimeout(timeout);
  page.on('pageerror', (e) => console.error(`  page error: ${e.message}`));
  if (process.env.E2E_CONSOLE) page.on('console', (m) => console.log(`  console: ${m.text()}`));
  if (linux) await page.route('http://velmoth.localhost/global-info.js', (route) => route.fulfill({ contentType: 'application/javascript', body: LINUX_INFO }));
  return page;
}

/**
 * Routes the plugin scheme's web form (http://orvandel-plugin.localhost) of `page` to the test
 * host's real handler, which answers the request target as the program receives it, so that the
 * page gets the handler's own bytes and headers.
 */
export async function routePluginScheme(page, host) {
  await page.route('http://orvandel-plugin.localhost/**', async (route) => {
    const target = route.request().url().slice('http://orvandel-plugin.localhost'.length);
    const response = await route.fetch({ url: `${host.url}/__test/plugin${target}`, maxRedirects: 0 });
    await route.fulfill({ response });
  });
}
