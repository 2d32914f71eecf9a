// The route tree and the router of the page.
import { createRootRoute, createRoute, createRouter, lazyRouteComponent, Outlet, type AnyRoute } from '@tanstack/react-router';
import { lazy as lazyComponent, type ComponentType } from 'react';
import * as entry from './pages/entry';
import { MainLayout } from './ui/MainLayout';
import SetupAppearance from './pages/lazy/SetupAppearance';
import { PendingView } from './ui/EmptyState';
import { SetupLayout } from './ui/SetupLayout';
import { UnrecoverableErrorPage } from './ui/ErrorPage';
import { RootFrame } from './ui/RootFrame';

// Each lazily loaded page is a module of its own, so a chunk of its own. The
// pages the main window opens on (the first setup page, and the main layout
// of "/library") are in the entry code, so that the first route renders
// without waiting for a chunk.
const lazyPages = import.meta.glob<{ default: ComponentType }>(['./pages/lazy/*.tsx', '!./pages/lazy/SetupAppearance.tsx']);
const lazy = (name: string) => {
  const load = lazyPages[`./pages/lazy/${name}.tsx`];
  if (!load) throw new Error(`no lazily loaded page ${name}`);
  return lazyRouteComponent(load);
};
const page = (name: string) => (name === 'SetupAppearance' ? SetupAppearance : lazy(name));

const text = (v: unknown) => (v === undefined || v === null ? '' : typeof v === 'string' ? v : String(v));
const strictText = (v: unknown) => (typeof v === 'string' ? v : '');
const optionalText = (v: unknown) => (typeof v === 'string' ? v : undefined);

export const rootRoute = createRootRoute({ component: RootFrame, errorComponent: UnrecoverableErrorPage });

const indexRoute = createRoute({ getParentRoute: () => rootRoute, path: '/', component: lazy('RootIndex'), errorComponent: UnrecoverableErrorPage });

const setupRoute = createRoute({
  getParentRoute: () => rootRoute,
  id: '_setup',
  component: SetupLayout,
});
const setupPages = (
  [
    ['appearance', 'SetupAppearance'],
    ['unity-hub', 'SetupUnityHub'],
    ['unity-editor', 'SetupUnityEditor'],
    ['blender', 'SetupBlender'],
    ['project-path', 'SetupProjectPath'],
    ['backups', 'SetupBackups'],
    ['system-setting', 'SetupSystemSetting'],
    ['finish', 'SetupFinish'],
  ] as const
).map(([path, name]) => createRoute({ getParentRoute: () => setupRoute, path: `setup/${path}`, component: page(name) }));

// The pages the main layout keeps mounted once shown, in a chunk of their own.
const keptPages = {
  library: lazyComponent(() => import('./pages/KeptPages').then((m) => ({ default: m.LibraryPage }))),
  content: lazyComponent(() => import('./pages/KeptPages').then((m) => ({ default: m.ContentPage }))),
};
const MainWindow = () => <MainLayout keptPages={keptPages} />;

export const mainRoute = createRoute({
  getParentRoute: () => rootRoute,
  id: '_main',
  component: MainWindow,
});
const tabSearch = { validateSearch: (s: Record<string, unknown>) => ({ tab: optionalText(s.tab) }) };
const nothing = () => null;
const main0 = createRoute({ getParentRoute: () => mainRoute, path: 'library', ...tabSearch, component: nothing });
const main1 = createRoute({ getParentRoute: () => mainRoute, path: 'content', ...tabSearch, component: nothing });
const main2 = createRoute({ getParentRoute: () => mainRoute, path: 'projects', component: entry.ProjectsPage });
const main3 = createRoute({
  getParentRoute: () => mainRoute,
  path: 'projects/manage',
  ...{ validateSearch: (s: Record<string, unknown>) => ({ projectPath: text(s.projectPath) }) },
  component: lazy('ProjectManage'),
});
const main4 = createRoute({ getParentRoute: () => mainRoute, path: 'catalog', component: entry.CatalogPage });
const main5 = createRoute({
  getParentRoute: () => mainRoute,
  path: 'catalog/repository',
  ...{ validateSearch: (s: Record<string, unknown>) => ({ url: strictText(s.url) }) },
  component: lazy('CatalogRepository'),
});
const main6 = createRoute({ getParentRoute: () => mainRoute, path: 'catalog/$packageId', component: lazy('CatalogPackage') });
const main7 = createRoute({ getParentRoute: () => mainRoute, path: 'collections', component: lazy('Collections') });
const main8 = createRoute({ getParentRoute: () => mainRoute, path: 'collections/groups', component: lazy('CollectionsGroups') });
const main9 = createRoute({ getParentRoute: () => mainRoute, path: 'collections/groups/$collectionId', component: lazy('CollectionsGroup') });
const main10 = createRoute({ getParentRoute: () => mainRoute, path: 'collections/$parentId', component: lazy('CollectionsParent') });
const main11 = createRoute({ getParentRoute: () => mainRoute, path: 'blender-projects', component: lazy('BlenderProjects') });
const main12 = createRoute({
  getParentRoute: () => mainRoute,
  path: 'blender-projects/manage',
  ...{ validateSearch: (s: Record<string, unknown>) => ({ folder: text(s.folder) }) },
  component: lazy('BlenderManage'),
});
const main13 = createRoute({
  getParentRoute: () => mainRoute,
  path: 'installs',
  ...{ validateSearch: (s: Record<string, unknown>) => ({ tab: optionalText(s.tab), channel: optionalText(s.channel), version: optionalText(s.version) }) },
  component: lazy('Installs'),
});
const main14 = createRoute({ getParentRoute: () => mainRoute, path: 'log', component: lazy('Log') });
const main15 = createRoute({ getParentRoute: () => mainRoute, path: 'plugins', component: lazy('Plugins') });
const main16 = createRoute({ getParentRoute: () => mainRoute, path: 'plugins/$pluginId/$pageId', component: lazy('PluginPage') });
const main17 = createRoute({ getParentRoute: () => mainRoute, path: 'recommendations', component: lazy('Recommendations') });
const main18 = createRoute({ getParentRoute: () => mainRoute, path: 'dev-palette', component: lazy('DevPalette') });

const settingsRoute = createRoute({
  getParentRoute: () => mainRoute,
  path: 'settings',
  component: lazyRouteComponent(() => import('./ui/SectionLayouts'), 'SettingsLayout'),
});

const packagesRoute = createRoute({
  getParentRoute: () => mainRoute,
  path: 'packages',
  component: lazyRouteComponent(() => import('./ui/SectionLayouts'), 'PackagesLayout'),
});

const routeTree = rootRoute.addChildren([
  indexRoute,
  setupRoute.addChildren(setupPages),
  mainRoute.addChildren([
    main0,
    main1,
    main2,
    main3,
    main4,
    main5,
    main6,
    main7,
    main8,
    main9,
    main10,
    main11,
    main12,
    main13,
    main14,
    main15,
    main16,
    main17,
    main18,
    settingsRoute.addChildren([
      createRoute({ getParentRoute: () => settingsRoute, path: '/', component: lazyRouteComponent(() => import('./ui/SectionLayouts'), 'SettingsIndex') }),
      createRoute({ getParentRoute: () => settingsRoute, path: 'storage', component: entry.SettingsStorage }),
      createRoute({ getParentRoute: () => settingsRoute, path: 'performance', component: entry.SettingsPerformance }),
      createRoute({ getParentRoute: () => settingsRoute, path: 'management', component: entry.SettingsManagement }),
      createRoute({ getParentRoute: () => settingsRoute, path: 'keybinds', component: entry.SettingsKeybinds }),
      createRoute({ getParentRoute: () => settingsRoute, path: 'info', component: entry.SettingsInfo }),
      createRoute({ getParentRoute: () => settingsRoute, path: 'experimental', component: entry.SettingsExperimental }),
      createRoute({ getParentRoute: () => settingsRoute, path: 'customization', component: entry.SettingsCustomization }),
      createRoute({ getParentRoute: () => settingsRoute, path: 'licenses', component: lazy('SettingsLicenses') }),
    ]),
    packagesRoute.addChildren([
      createRoute({ getParentRoute: () => packagesRoute, path: 'repositories', component: lazy('PackagesRepositories') }),
      createRoute({ getParentRoute: () => packagesRoute, path: 'user-packages', component: lazy('PackagesUserPackages') }),
      createRoute({ getParentRoute: () => packagesRoute, path: 'unity-packages', component: lazy('PackagesUnityPackages') }),
      createRoute({ getParentRoute: () => packagesRoute, path: 'templates', component: lazy('PackagesTemplates') }),
      createRoute({ getParentRoute: () => packagesRoute, path: 'presets', component: lazy('PackagesPresets') }),
      createRoute({ getParentRoute: () => packagesRoute, path: 'blender-themes', component: lazy('PackagesBlenderThemes') }),
      createRoute({ getParentRoute: () => packagesRoute, path: 'blender-templates', component: lazy('PackagesBlenderTemplates') }),
      createRoute({ getParentRoute: () => packagesRoute, path: 'blender-addons', component: lazy('PackagesBlenderAddons') }),
    ]),
  ]),
]);

export function makeRouter() {
  return createRouter({
    routeTree,
    defaultPreload: 'intent',
    defaultPreloadDelay: 20,
    defaultPreloadStaleTime: 30000,
    defaultPendingMs: 200,
    defaultPendingMinMs: 300,
    defaultPendingComponent: PendingView,
    scrollRestoration: true,
  });
}

export type AppRouter = ReturnType<typeof makeRouter>;
declare module '@tanstack/react-router' {
  interface Register {
    router: AppRouter;
  }
}

let registered: AppRouter | null = null;
export function setRouter(r: AppRouter) {
  registered = r;
}
export function getRouter(): AppRouter {
  if (!registered) throw new Error('getRouter() called before the router was initialized');
  return registered;
}

/** Every route URL without a path parameter, "/" or the main layout's entry: what the idle preloader loads. */
export function preloadableUrls(r: AppRouter): string[] {
  const urls = new Set<string>();
  for (const route of Object.values(r.routesById) as AnyRoute[]) {
    const full = (route.fullPath as string).replace(/\/$/, '');
    if (!full || full.includes('$')) continue;
    urls.add(full);
  }
  return [...urls];
}

/** Preloads the URLs one at a time in idle time, starting 3 s after start. */
export function startIdlePreloader(r: AppRouter) {
  const idle = (f: () => void) => ('requestIdleCallback' in window ? window.requestIdleCallback(f, { timeout: 5000 }) : setTimeout(f, 200));
  setTimeout(() => {
    const queue = preloadableUrls(r);
    const next = () => {
      const url = queue.shift();
      if (!url) return;
      idle(() => {
        r.preloadRoute({ to: url as never }).catch(() => {});
        next();
      });
    };
    next();
  }, 3000);
}

export { Outlet };
