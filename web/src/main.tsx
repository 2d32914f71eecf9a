// Entry: the early requests of the first paint, start-up information and
// texts, then the router, then the root.
import './early';
import './i18n';
import './styles.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { RouterProvider } from '@tanstack/react-router';
import { callAsyncCommand, commands, followUserInput } from './bridge/invoke';
import { transport } from './bridge/transport';
import { getStartupInfo } from './lib/startup';
import { afterFirstPaint } from './lib/reveal';
import { mark } from './lib/timeline';
import { queryClient } from './queryClient';
import { startIdlePreloader } from './lib/preload';
import { makeRouter } from './router';
import { setRouter } from './navigation';
import { startJobListeners } from './ui/jobStores';
import { startCacheEventRules } from './ui/cacheEvents';
import * as backupFlows from './ui/backup/flows';
import * as changeFlows from './ui/changes';
import * as unityChangeFlows from './ui/unityVersionChange';
import * as collectionFlows from './ui/collections/entries';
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
    flows: {
      ...backupFlows,
      ...changeFlows,
      ...unityChangeFlows,
      ...collectionFlows,
      runPluginCommand: async (pluginId: string, commandId: string, context?: Record<string, unknown>) =>
        (await import('./ui/plugins/host')).runPluginCommand(pluginId, commandId, context),
    },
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
startIdlePreloader(router);
startStallObserver();
// Fetched before the pages need them, once the first page is on screen.
afterFirstPaint(() => {
  router.preloadRoute({ to: '/settings' }).catch(() => {});
  queryClient.prefetchQuery({ queryKey: ['environmentGetSettings'], queryFn: () => commands.environmentGetSettings(), retry: false }).catch(() => {});
});

function startStallObserver() {
  if (!('PerformanceObserver' in window) || !PerformanceObserver.supportedEntryTypes?.includes('longtask')) return;
  let last = -Infinity;
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) {
      if (e.duration < 400 || performance.now() - last < 5000) continue;
      last = performance.now();
      const message = `stall: the page was frozen for ${Math.floor(e.duration)} ms at ${Math.floor(e.startTime)} ms after load`;
      commands.utilLogToast({ level: 'warn', message }).catch(() => {});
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

const el = document.getElementById('app')!;
if (el.dataset.mounted !== 'true') {
  el.dataset.mounted = 'true';
  mark('root rendering');
  createRoot(el).render(
    <StrictMode>
      <RouterProvider router={router} />
    </StrictMode>,
  );
  requestAnimationFrame(dismissSplash);
}
