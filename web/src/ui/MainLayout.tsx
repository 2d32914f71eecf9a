// The main window's layout: title bar with menus and window buttons, the
// sidebar, the page area and the shortcuts.
import { lazy, Suspense, useEffect, useState, type ComponentType } from 'react';
import { Outlet, useRouter, useRouterState } from '@tanstack/react-router';
import { Copy, Minus, Square, X } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { commands } from '../bridge/invoke';
import { findShortcut, readStoredKeybinds, type ShortcutId } from './shortcuts';
import { getStartupInfo } from '../lib/startup';
import { Sidebar } from './Sidebar';
import { DownloadsIndicator, ReleaseNotesPoll } from './Indicators';
import { toastError, toastSuccess, toastThrownError } from './toasts';
import i18next from 'i18next';
import { quickFolderItems, type QuickFolder, type QuickFolderAnswers } from '../lib/quickFolders';
import { Menu, MenuBarProvider, MenuItem, MenuSeparator, SubMenu } from './MenuBar';
import { LaunchOverlay } from './openUnity/LaunchOverlay';
import { runPluginMenuCommand, usePluginMenuCommands } from './plugins/contributions';

// The menus' dialogs load with their first use: none is part of the first frame.
const menuDialogs = {
  createProject: () => import('./createProject').then((m) => m.openCreateProject()),
  newBlenderProject: () => import('./BlenderDialogs').then((m) => m.openNewBlenderProject()),
  addExistingBlender: () => import('./BlenderDialogs').then((m) => m.openAddExistingBlender()),
  createGroup: () => import('./collections/entries').then((m) => m.openCreateCollection()),
  createCollection: () => import('./collections/entries').then((m) => m.openCreateParentCollection()),
};

const PluginBackgroundHost = lazy(() => import('./plugins/frames').then((m) => ({ default: m.PluginBackgroundHost })));

function WindowButtons() {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    const read = () =>
      commands
        .windowIsMaximized<boolean>()
        .then(setMaximized)
        .catch(() => {});
    read();
    window.addEventListener('resize', read);
    return () => window.removeEventListener('resize', read);
  }, []);
  const btn = 'flex h-7 w-9 items-center justify-center hover:bg-muted';
  const maxLabel = maximized ? 'Restore' : 'Maximize';
  return (
    <div className="flex" data-no-drag>
      <button aria-label="Minimize" title="Minimize" className={btn} onClick={() => commands.windowMinimize().catch(() => {})}>
        <Minus size={14} />
      </button>
      <button aria-label={maxLabel} title={maxLabel} className={btn} onClick={() => commands.windowMaximizeToggle().catch(() => {})}>
        {maximized ? <Copy size={12} /> : <Square size={12} />}
      </button>
      <button
        aria-label="Close"
        title="Close"
        className={`${btn} hover:bg-destructive hover:text-white`}
        onClick={() => commands.windowClose().catch(() => {})}
      >
        <X size={14} />
      </button>
    </div>
  );
}

function QuickFolders() {
  const { t } = useTranslation();
  const folders = useQuery({
    queryKey: ['startMenuQuickFolders'],
    queryFn: async () => {
      // Each folder whose command answers; the others are left out.
      const settled = await Promise.allSettled([
        commands.blenderVersionsDirGet<string>(),
        commands.blenderLauncherDirGet<string>(),
        commands.blenderLauncherDetected<boolean>(),
        commands.environmentGetSettings<QuickFolderAnswers['settings']>(),
        commands.collectionsBackupDirGet<string>(),
        commands.projectLogsDirGet<string>(),
        commands.utilCacheDir<string>(),
      ]);
      const value = <T,>(r: PromiseSettledResult<T>) => (r.status === 'fulfilled' ? r.value : undefined);
      const [blenderVersionsDir, blenderLauncherDir, blenderLauncherDetected, settings, groupBackupsDir, projectLogsDir, cacheDir] = settled;
      return quickFolderItems(
        {
          blenderVersionsDir: value(blenderVersionsDir),
          blenderLauncherDir: value(blenderLauncherDir),
          blenderLauncherDetected: value(blenderLauncherDetected) === true,
          settings: value(settings),
          groupBackupsDir: value(groupBackupsDir),
          projectLogsDir: value(projectLogsDir),
          cacheDir: value(cacheDir),
        },
        getStartupInfo().vpmHomeFolder,
      );
    },
  });
  if (!folders.data) return <MenuItem disabled>{folders.isError ? "Couldn't load folders" : 'Loading…'}</MenuItem>;
  const open = (target: QuickFolder['target']) =>
    ('library' in target
      ? commands.blenderOpenLibraryFolder({ kind: target.library })
      : commands.utilOpen({ path: target.path, ifNotExists: 'CreateFolderIfNotExists' })
    ).catch((e) => toastThrownError(e));
  return (
    <>
      {folders.data.map((f) => (
        <MenuItem key={f.key} onSelect={() => void open(f.target)}>
          {t(f.key)}
        </MenuItem>
      ))}
    </>
  );
}

function Menus() {
  const { t } = useTranslation();
  const router = useRouter();
  const queryClient = useQueryClient();
  const addExisting = async () => {
    try {
      const r = await commands.environmentAddProjectWithPicker<string>();
      if (r === 'InvalidSelection') toastError(i18next.t('general:toast:invalid directory'));
      else if (r === 'Successful') toastSuccess(i18next.t('projects:toast:project added'), 'insert');
      else if (r === 'AlreadyAdded') toastError(i18next.t('projects:toast:project already exists'));
    } catch (e) {
      console.error('Error adding project', e);
      toastThrownError(e);
    } finally {
      void queryClient.invalidateQueries({ queryKey: ['environmentProjects'] });
    }
  };
  const flow = (run: () => Promise<unknown>) => () => void run().catch((e) => toastThrownError(e));
  const pluginTools = usePluginMenuCommands('tools');
  return (
    <nav className="flex items-center gap-0.5" data-no-drag aria-label="Menu bar">
      <MenuBarProvider>
        <Menu id="file" label={t('menu:file:label')}>
          <SubMenu id="file-new" label={t('menu:file:new')}>
            <MenuItem onSelect={flow(menuDialogs.createProject)}>{t('menu:file:unity project')}</MenuItem>
            {/* Groups and collections are created by their own pages' flows. */}
            <MenuItem onSelect={flow(menuDialogs.newBlenderProject)}>{t('menu:file:blender project')}</MenuItem>
            <MenuItem onSelect={flow(menuDialogs.createGroup)}>{t('menu:file:group')}</MenuItem>
            <MenuItem onSelect={flow(menuDialogs.createCollection)}>{t('menu:file:collection')}</MenuItem>
          </SubMenu>
          <SubMenu id="file-add" label={t('menu:file:add')}>
            <MenuItem onSelect={() => void addExisting()}>{t('menu:file:existing unity project')}</MenuItem>
            <MenuItem onSelect={flow(menuDialogs.addExistingBlender)}>{t('menu:file:existing blender project')}</MenuItem>
          </SubMenu>
          <SubMenu id="file-folders" label={t('menu:file:folders')}>
            <QuickFolders />
          </SubMenu>
          <MenuSeparator />
          <MenuItem onSelect={() => commands.windowClose().catch(() => {})}>{t('menu:file:quit')}</MenuItem>
        </Menu>
        <Menu id="tools" label={t('menu:tools:label')}>
          <MenuItem onSelect={() => void router.navigate({ to: '/log' })}>{t('menu:tools:logs')}</MenuItem>
          {pluginTools.length > 0 && <MenuSeparator />}
          {pluginTools.map(({ plugin, command }, i) => (
            // A plugin may give two commands one id.
            <MenuItem key={`${plugin.folder}:${command.id}:${i}`} onSelect={() => runPluginMenuCommand(plugin.folder, command.id)}>
              {command.title}
            </MenuItem>
          ))}
        </Menu>
      </MenuBarProvider>
    </nav>
  );
}

function TitleBar() {
  const onPointerDown = (e: React.PointerEvent) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest('[data-no-drag], button')) return;
    if (e.detail >= 2) commands.windowMaximizeToggle().catch(() => {});
    else commands.windowStartDrag().catch(() => {});
  };
  return (
    <header className="flex h-7 shrink-0 select-none items-center justify-between border-b border-border bg-card pl-2" onPointerDown={onPointerDown}>
      <div className="flex items-center gap-2">
        <img src="/logo-icon.svg" alt="" className="size-[18px]" />
        <span className="text-xs font-semibold">Orvandel</span>
        <span className="h-3.5 w-px bg-border" />
        <Menus />
      </div>
      <DownloadsIndicator form="titlebar" />
      <WindowButtons />
    </header>
  );
}

const SHORTCUT_ACTIONS: Record<ShortcutId, { to: string; search?: Record<string, string> } | 'palette'> = {
  openSettings: { to: '/settings' },
  openCatalog: { to: '/content', search: { tab: 'vpm' } },
  openCommandPalette: 'palette',
  switchUnity: { to: '/library', search: { tab: 'unity' } },
  switchBlender: { to: '/library', search: { tab: 'blender' } },
  switchCollections: { to: '/collections/groups' },
  switchResources: { to: '/packages/repositories' },
  switchRecommendations: { to: '/recommendations' },
  switchLogs: { to: '/log' },
};

function useShortcuts() {
  const router = useRouter();
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const id = findShortcut(e, readStoredKeybinds(), getStartupInfo().osType);
      if (!id) return;
      e.preventDefault();
      const action = SHORTCUT_ACTIONS[id];
      if (action === 'palette') document.dispatchEvent(new Event('open-command-palette'));
      else void router.navigate({ to: action.to as never, search: action.search as never });
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [router]);
}

const KEPT = ['/library', '/content'] as const;
const CATALOG_PREFETCH_MS = 4000;

/** The pages of "/library" and "/content", which stay mounted once shown (the router hands them in). */
export interface KeptPageComponents {
  library: ComponentType;
  content: ComponentType;
}

export function MainLayout({ keptPages }: { keptPages: KeptPageComponents }) {
  const { library: LibraryPage, content: ContentPage } = keptPages;
  const path = useRouterState({ select: (s) => s.location.pathname });
  // The page on screen is keyed by its own match, which changes when the next page is rendered:
  // keyed by the address being loaded, it would be mounted once more on its way out.
  const shownPath = useRouterState({ select: (s) => s.matches.at(-1)?.pathname ?? s.location.pathname });
  const kept = (KEPT as readonly string[]).includes(path);
  // A kept page the window opens on is mounted by the first render, which asks for its code.
  const [mounted, setMounted] = useState<Set<string>>(() => new Set(kept ? [path] : []));
  useEffect(() => {
    if (kept && !mounted.has(path)) setMounted((m) => new Set(m).add(path));
  }, [kept, path, mounted]);
  useEffect(() => {
    commands
      .environmentGuiCompact<boolean>()
      .then((c) => (c ? document.documentElement.setAttribute('compact', '') : document.documentElement.removeAttribute('compact')))
      .catch(() => {});
  }, []);
  useShortcuts();
  const queryClient = useQueryClient();
  // The catalog is on hand by the time its page opens.
  useEffect(() => {
    const timer = setTimeout(
      () => void import('./catalog/queries').then((m) => queryClient.prefetchQuery(m.catalogQuery)).catch(() => {}),
      CATALOG_PREFETCH_MS,
    );
    return () => clearTimeout(timer);
  }, [queryClient]);
  const keptStyle = (p: string) => (p === path ? 'ov-page-in h-full' : 'pointer-events-none invisible absolute inset-0 [content-visibility:hidden]');
  return (
    <div className="flex h-full w-full flex-col">
      <TitleBar />
      <div className="flex min-h-0 flex-1">
        <Sidebar />
        <main className="ov-page-area relative min-w-0 flex-1 overflow-auto bg-background">
          <div key={shownPath} className={kept ? 'hidden' : 'ov-page-in h-full'}>
            <Outlet />
          </div>
          <Suspense fallback={null}>
            {mounted.has('/library') && (
              <div className={keptStyle('/library')} inert={path !== '/library'}>
                <LibraryPage />
              </div>
            )}
            {mounted.has('/content') && (
              <div className={keptStyle('/content')} inert={path !== '/content'}>
                <ContentPage />
              </div>
            )}
          </Suspense>
        </main>
        <Suspense fallback={null}>
          <PluginBackgroundHost />
        </Suspense>
      </div>
      <ReleaseNotesPoll />
      <LaunchOverlay />
    </div>
  );
}
