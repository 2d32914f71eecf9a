// Entry: the early requests of the first paint, start-up information and
// texts, then the router, then the root.
import './early';
import { withPageTexts } from './i18n';
import './fonts.css';
import './styles.css';
import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { RouterProvider } from '@tanstack/react-router';
import { callAsyncCommand, commands, followUserInput } from './bridge/invoke';
import { transport } from './bridge/transport';
import { getStartupInfo } from './lib/startup';
import { afterFirstPaint } from './lib/reveal';
import { seedSettings, settingsAnswered } from './lib/settingsPrefetch';
import { mark } from './lib/timeline';
import { queryClient } from './queryClient';
import { startIdlePreloader } from './lib/preload';
import { makeRouter } from './router';
import { setRouter } from './navigation';
import { startJobListeners } from './ui/jobStores';
import { startCacheEventRules } from './ui/cacheEvents';
import { onPluginEvent } from './ui/backup/pluginEvents';
import { setPluginOriginOverride } from './lib/plugins';

mark('modules evaluated');
// Which calls the user asked for: a command not built yet is told to them only then.
followUserInput(window);
const info = getStartupInfo();
if (info.osType === 'WindowsNT') {
  afterFirstPaint(() =>
    commands
      .utilOsInfo<string>()
      .then((os) => (info.osInfo = os))
      .catch(() => {}),
  );
}

// Against the test host (same-origin HTTP bridge), browser tests reach the
// bindings through this handle; the desktop window has no such global.
if (!('webkit' in window) && !('__orvandelTransport' in window)) {
  (window as unknown as Record<string, unknown>).__orvandel = {
    commands,
    callAsyncCommand,
    transport,
    flows: testFlows(),
    onPluginEvent,
    queryClient,
    setPluginOrigin: setPluginOriginOverride,
  };
}

startJobListeners();
startCacheEventRules(queryClient);
const router = makeRouter();
setRouter(router);
mark('router created');
const firstRender = router.subscribe('onRendered', () => {
  mark('first route rendered');
  firstRender();
});
// The browser tests keep it for its own test (`__orvandelNoIdlePreload`, set before the page starts).
if (!('__orvandelNoIdlePreload' in window)) startIdlePreloader(router);
startStallObserver();
// The settings, asked for by the first module, go into the cache: the setup
// frame shows its page with them.
seedSettings(queryClient);
// Fetched before the pages need it, once the first page is on screen.
afterFirstPaint(() => {
  router.preloadRoute({ to: '/settings' }).catch(() => {});
});

/**
 * The flows the browser tests start by name: each loads the code of its flows
 * when it is first called, so the flows stay out of the first page's code.
 */
function testFlows(): Record<string, (...args: never[]) => Promise<unknown>> {
  const modules = () =>
    Promise.all([
      withPageTexts(import('./ui/backup/flows')),
      withPageTexts(import('./ui/changes')),
      withPageTexts(import('./ui/unityVersionChange')),
      withPageTexts(import('./ui/collections/entries')),
    ]).then((all) => Object.assign({}, ...all) as Record<string, unknown>);
  const runPluginCommand = async (pluginId: string, commandId: string, context?: Record<string, unknown>) =>
    (await withPageTexts(import('./ui/plugins/host'))).runPluginCommand(pluginId, commandId, context);
  return new Proxy({} as Record<string, (...args: never[]) => Promise<unknown>>, {
    get: (_, name) => {
      if (name === 'runPluginCommand') return runPluginCommand;
      if (typeof name !== 'string' || name === 'then') return undefined;
      return async (...args: unknown[]) => {
        const flow = (await modules())[name];
        if (typeof flow !== 'function') throw new TypeError(`no flow named ${name}`);
        return (flow as (...a: unknown[]) => unknown)(...args);
      };
    },
  });
}

function startStallObserver() {
  if (!('PerformanceObserver' in window) || !PerformanceObserver.supportedEntryTypes?.includes('longtask')) return;
  let last = -Infinity;
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) {
      if (e.duration < 400 || performance.now() - last < 5000) continue;
      last = performance.now();
      const message = `stall: the page was frozen for ${Math.floor(e.duration)} ms at ${Math.floor(e.startTime)} ms after load`;
      commands.utilLogToast({ level: 'warn', message, notToast: true }).catch(() => {});
    }
  }).observe({ type: 'longtask', buffered: true });
}

function dismissSplash() {
  const splash = document.getElementById('orvandel-splash');
  if (!splash) return;
  const intro = new Audio('/sounds/intro.mp3');
  intro.volume = 0.7;
  intro.play().catch(() => {});
  setTimeout(() => {
    splash.style.pointerEvents = 'none';
    splash.style.transition = 'opacity 250ms ease, transform 250ms ease';
    splash.style.transform = 'scale(1.03)';
    splash.style.opacity = '0';
    setTimeout(() => splash.remove(), 250);
  }, 300);
}

// The first route loads now (its pages' code with it); the root renders once
// it is there and the settings have come (or a short wait has passed), at
// once with the whole first page: rendered before the settings, the setup
// frame's first layout would be its loading line, and the window could be
// revealed on it.
const SETTINGS_WAIT_MS = 1000;
void Promise.all([
  router
    .load()
    .catch((e) => console.error('the first page could not be loaded', e))
    .finally(() => mark('first page loaded')),
  settingsAnswered(queryClient, SETTINGS_WAIT_MS),
]).finally(render);

function render() {
  const el = document.getElementById('app')!;
  if (el.dataset.mounted === 'true') return;
  el.dataset.mounted = 'true';
  mark('root rendering');
  // At once, effects included: the first page is all there, and nothing else
  // waits for the page's one thread.
  const root = createRoot(el);
  flushSync(() =>
    root.render(
      <StrictMode>
        <RouterProvider router={router} />
      </StrictMode>,
    ),
  );
  requestAnimationFrame(dismissSplash);
}
