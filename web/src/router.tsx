// The route tree and the router of the page.
import { createRootRoute, createRoute, createRouter, lazyRouteComponent, Outlet, redirect } from '@tanstack/react-router';
import { lazy as lazyComponent, useState, type ComponentType } from 'react';
import { withPageTexts } from './i18n';
import SetupAppearance from './pages/lazy/SetupAppearance';
import { PendingView } from './ui/EmptyState';
import { SetupLayout } from './ui/SetupLayout';
import { UnrecoverableErrorPage } from './ui/ErrorPage';
import { RootFrame } from './ui/RootFrame';

// Each page is loaded when it is first shown (or by the idle preloader), each
// lazily loaded page a module and so a chunk of its own, and so is the main
// layout: the entry code holds the frame and the page a first start opens on
// (the first setup page and its layout, a few kilobytes), so that page renders
// without waiting for a chunk. The entry loads the first route (the code of
// any other first page with it) before the first render, so that the first
// route renders at once.
const lazyPages = import.meta.glob<{ default: ComponentType }>(['./pages/lazy/*.tsx', '!./pages/lazy/SetupAppearance.tsx']);
const lazy = (name: string) => {
  const load = lazyPages[`./pages/lazy/${name}.tsx`];
  if (!load) throw new Error(`no lazily loaded page ${name}`);
  return lazyRouteComponent(() => withPageTexts(load()));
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

/**
 * A page loaded when first rendered, or ahead by `preload()`: one rendered
 * once its code is there draws it at once (a lazy component waits a turn
 * even for code already loaded), and keeps what it drew first.
 */
function preloadablePage(load: () => Promise<ComponentType>) {
  let loaded: ComponentType | undefined;
  let loading: Promise<ComponentType> | undefined;
  const preload = () => (loading ??= load().then((c) => (loaded = c)));
  const Lazy = lazyComponent(() => preload().then((c) => ({ default: c })));
  function Page() {
    const [Shown] = useState<ComponentType>(() => loaded ?? Lazy);
    return <Shown />;
  }
  return Object.assign(Page, { preload });
}

// The pages the main layout keeps mounted once shown, in a chunk of their own;
// their routes load them, so the first render of either draws it whole.
const keptPages = {
  library: preloadablePage(() => withPageTexts(import('./pages/KeptPages')).then((m) => m.LibraryPage)),
  content: preloadablePage(() => withPageTexts(import('./pages/KeptPages')).then((m) => m.ContentPage)),
};
const MainWindow = lazyRouteComponent(() =>
  withPageTexts(import('./ui/MainLayout')).then(({ MainLayout }) => ({ default: () => <MainLayout keptPages={keptPages} /> })),
);

export const mainRoute = createRoute({
  getParentRoute: () => rootRoute,
  id: '_main',
  component: MainWindow,
});
const tabSearch = { validateSearch: (s: Record<string, unknown>) => ({ tab: optionalText(s.tab) }) };
const nothing = () => null;
const libraryRoute = createRoute({
  getParentRoute: () => mainRoute,
  path: 'library',
  ...tabSearch,
  loader: async () => void (await keptPages.library.preload()),
  component: nothing,
});
const contentRoute = createRoute({
  getParentRoute: () => mainRoute,
  path: 'content',
  ...tabSearch,
  loader: async () => void (await keptPages.content.preload()),
  component: nothing,
});
const projectsRoute = createRoute({ getParentRoute: () => mainRoute, path: 'projects', component: lazy('Projects') });
const projectManageRoute = createRoute({
  getParentRoute: () => mainRoute,
  path: 'projects/manage',
  ...{ validateSearch: (s: Record<string, unknown>) => ({ projectPath: text(s.projectPath) }) },
  component: lazy('ProjectManage'),
});
const catalogRoute = createRoute({ getParentRoute: () => mainRoute, path: 'catalog', component: lazy('Catalog') });
const catalogRepositoryRoute = createRoute({
  getParentRoute: () => mainRoute,
  path: 'catalog/repository',
  ...{ validateSearch: (s: Record<string, unknown>) => ({ url: strictText(s.url) }) },
  component: lazy('CatalogRepository'),
});
const catalogPackageRoute = createRoute({ getParentRoute: () => mainRoute, path: 'catalog/$packageId', component: lazy('CatalogPackage') });
const collectionsRoute = createRoute({ getParentRoute: () => mainRoute, path: 'collections', component: lazy('Collections') });
const collectionGroupsRoute = createRoute({ getParentRoute: () => mainRoute, path: 'collections/groups', component: lazy('CollectionsGroups') });
const collectionGroupRoute = createRoute({ getParentRoute: () => mainRoute, path: 'collections/groups/$collectionId', component: lazy('CollectionsGroup') });
const parentCollectionRoute = createRoute({ getParentRoute: () => mainRoute, path: 'collections/$parentId', component: lazy('CollectionsParent') });
const blenderProjectsRoute = createRoute({ getParentRoute: () => mainRoute, path: 'blender-projects', component: lazy('BlenderProjects') });
const blenderManageRoute = createRoute({
  getParentRoute: () => mainRoute,
  path: 'blender-projects/manage',
  ...{ validateSearch: (s: Record<string, unknown>) => ({ folder: text(s.folder) }) },
  component: lazy('BlenderManage'),
});
const installsRoute = createRoute({
  getParentRoute: () => mainRoute,
  path: 'installs',
  ...{ validateSearch: (s: Record<string, unknown>) => ({ tab: optionalText(s.tab), channel: optionalText(s.channel), version: optionalText(s.version) }) },
  component: lazy('Installs'),
});
const logRoute = createRoute({ getParentRoute: () => mainRoute, path: 'log', component: lazy('Log') });
const pluginsRoute = createRoute({ getParentRoute: () => mainRoute, path: 'plugins', component: lazy('Plugins') });
const pluginPageRoute = createRoute({ getParentRoute: () => mainRoute, path: 'plugins/$pluginId/$pageId', component: lazy('PluginPage') });
const recommendationsRoute = createRoute({ getParentRoute: () => mainRoute, path: 'recommendations', component: lazy('Recommendations') });
const devPaletteRoute = createRoute({ getParentRoute: () => mainRoute, path: 'dev-palette', component: lazy('DevPalette') });

const settingsRoute = createRoute({
  getParentRoute: () => mainRoute,
  path: 'settings',
  component: lazyRouteComponent(() => withPageTexts(import('./ui/SectionLayouts')), 'SettingsLayout'),
});

const packagesRoute = createRoute({
  getParentRoute: () => mainRoute,
  path: 'packages',
  component: lazyRouteComponent(() => withPageTexts(import('./ui/SectionLayouts')), 'PackagesLayout'),
});

const routeTree = rootRoute.addChildren([
  indexRoute,
  setupRoute.addChildren(setupPages),
  mainRoute.addChildren([
    libraryRoute,
    contentRoute,
    projectsRoute,
    projectManageRoute,
    catalogRoute,
    catalogRepositoryRoute,
    catalogPackageRoute,
    collectionsRoute,
    collectionGroupsRoute,
    collectionGroupRoute,
    parentCollectionRoute,
    blenderProjectsRoute,
    blenderManageRoute,
    installsRoute,
    logRoute,
    pluginsRoute,
    pluginPageRoute,
    recommendationsRoute,
    devPaletteRoute,
    settingsRoute.addChildren([
      // "/settings" opens its first page. A redirect of the route, not a component
      // that navigates: such a component, still shown while the next page loads,
      // would navigate again on each render and undo a navigation made meanwhile.
      createRoute({
        getParentRoute: () => settingsRoute,
        path: '/',
        beforeLoad: () => {
          throw redirect({ to: '/settings/management', replace: true });
        },
      }),
      createRoute({ getParentRoute: () => settingsRoute, path: 'storage', component: lazy('SettingsStorage') }),
      createRoute({ getParentRoute: () => settingsRoute, path: 'performance', component: lazy('SettingsPerformance') }),
      createRoute({ getParentRoute: () => settingsRoute, path: 'management', component: lazy('SettingsManagement') }),
      createRoute({ getParentRoute: () => settingsRoute, path: 'keybinds', component: lazy('SettingsKeybinds') }),
      createRoute({ getParentRoute: () => settingsRoute, path: 'info', component: lazy('SettingsInfo') }),
      createRoute({ getParentRoute: () => settingsRoute, path: 'experimental', component: lazy('SettingsExperimental') }),
      createRoute({ getParentRoute: () => settingsRoute, path: 'customization', component: lazy('SettingsCustomization') }),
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

export { Outlet };
