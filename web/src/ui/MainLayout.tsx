// The main window's layout: title bar with menus and window buttons, the
// sidebar, the page area and the shortcuts.
import { lazy, Suspense, useEffect, useState } from 'react';
import { Outlet, useRouter, useRouterState } from '@tanstack/react-router';
import { DropdownMenu } from 'radix-ui';
import { Copy, Minus, Square, X } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useQueryClient } from '@tanstack/react-query';
import { commands } from '../bridge/invoke';
import { findShortcut, KEYBINDS_KEY_READ, type ShortcutId } from './shortcuts';
import { getStartupInfo } from '../lib/startup';
import { Sidebar } from './Sidebar';
import { DownloadsIndicator } from './Indicators';
import { toastError, toastSuccess, toastThrownError } from './toasts';
import i18next from 'i18next';

const LibraryPage = lazy(() => import('./KeptPages').then((m) => ({ default: m.LibraryPage })));
const ContentPage = lazy(() => import('./KeptPages').then((m) => ({ default: m.ContentPage })));

function WindowButtons() {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    const read = () => commands.windowIsMaximized<boolean>().then(setMaximized).catch(() => {});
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
      <button aria-label="Close" title="Close" className={`${btn} hover:bg-destructive hover:text-white`} onClick={() => commands.windowClose().catch(() => {})}>
        <X size={14} />
      </button>
    </div>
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
  const trigger = 'rounded px-2 py-0.5 text-xs hover:bg-muted data-[state=open]:bg-muted';
  const content = 'z-[2147483000] min-w-44 rounded-md border border-border bg-card p-1 text-sm shadow-lg';
  const item = 'flex cursor-default items-center rounded px-2 py-1.5 outline-none data-[highlighted]:bg-muted';
  return (
    <div className="flex items-center gap-0.5" data-no-drag>
      <DropdownMenu.Root modal={false}>
        <DropdownMenu.Trigger className={trigger}>{t('menu:file:label')}</DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content className={content} sideOffset={4} align="start">
            <DropdownMenu.Sub>
              <DropdownMenu.SubTrigger className={item}>{t('menu:file:add')}</DropdownMenu.SubTrigger>
              <DropdownMenu.Portal>
                <DropdownMenu.SubContent className={content}>
                  <DropdownMenu.Item className={item} onSelect={() => void addExisting()}>
                    {t('menu:file:existing unity project')}
                  </DropdownMenu.Item>
                </DropdownMenu.SubContent>
              </DropdownMenu.Portal>
            </DropdownMenu.Sub>
            <DropdownMenu.Separator className="my-1 h-px bg-border" />
            <DropdownMenu.Item className={item} onSelect={() => commands.windowClose().catch(() => {})}>
              {t('menu:file:quit')}
            </DropdownMenu.Item>
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
      <DropdownMenu.Root modal={false}>
        <DropdownMenu.Trigger className={trigger}>{t('menu:tools:label')}</DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content className={content} sideOffset={4} align="start">
            <DropdownMenu.Item className={item} onSelect={() => void router.navigate({ to: '/log' })}>
              {t('menu:tools:logs')}
            </DropdownMenu.Item>
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
    </div>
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
      const id = findShortcut(e, KEYBINDS_KEY_READ(), getStartupInfo().osType);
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

export function MainLayout() {
  const path = useRouterState({ select: (s) => s.location.pathname });
  const [mounted, setMounted] = useState<Set<string>>(() => new Set());
  const kept = (KEPT as readonly string[]).includes(path);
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
  const keptStyle = (p: string) =>
    p === path ? 'ov-page-in h-full' : 'pointer-events-none invisible absolute inset-0 [content-visibility:hidden]';
  return (
    <div className="flex h-full w-full flex-col">
      <TitleBar />
      <div className="flex min-h-0 flex-1">
        <Sidebar />
        <main className="ov-page-area relative min-w-0 flex-1 overflow-auto bg-background">
          <div key={path} className={kept ? 'hidden' : 'ov-page-in h-full'}>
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
      </div>
    </div>
  );
}
