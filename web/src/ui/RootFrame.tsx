// The frame every route stands in: toasts, the query cache, the palette,
// tooltips, the dialog root, and the start-up steps of the page.
import { Suspense, useEffect } from 'react';
import { Outlet, useRouter } from '@tanstack/react-router';
import { QueryClientProvider, useQuery } from '@tanstack/react-query';
import { Tooltip } from 'radix-ui';
import { useTranslation } from 'react-i18next';
import i18next from 'i18next';
import { commands, listen } from '../bridge/invoke';
import type { LogEntry } from '../lib/errors';
import { queryClient } from '../queryClient';
import { activityInterval, startWindowActivity } from './activity';
import { CommandPalette } from './CommandPalette';
import { DialogRoot } from './dialogs';
import { LoadingView } from './EmptyState';
import { startTheme, watchTheme } from './themeEngine';
import { handleLogEntry, muteLogToast, Toasts, toastSuccess, toastThrownError } from './toasts';
import { notImplementedMessage, pollOptions } from '../lib/polls';
import { handleTemplatesImported, type TemplateImportResult } from './TemplateImport';
import { openUpdateDialog } from './UpdateDialog';
import type { UpdateRelease } from '../lib/update';

const REVEAL_FALLBACK_MS = 2000;
const nextFrame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));

async function startupSteps(alive: () => boolean) {
  await startTheme();
  document.documentElement.setAttribute('data-themed', '');
  await nextFrame();
  await nextFrame();
  commands.windowReveal().catch(() => {});
  queryClient
    .prefetchQuery({ queryKey: ['environmentProjectCreationInformation'], queryFn: () => commands.environmentProjectCreationInformation(), staleTime: 60000 })
    .catch(() => {});
  try {
    if (await commands.environmentBackgroundRepoRefresh()) commands.environmentRefetchPackages().catch((e) => console.error(e));
  } catch {
    /* no refresh */
  }
  try {
    if (await commands.environmentSkipStartupChecks()) return;
    const release = await commands.utilCheckForUpdate<UpdateRelease | null>();
    if (release && alive()) await openUpdateDialog(release);
  } catch (e) {
    console.error('update check failed', e);
  }
}

const pollInterval = activityInterval(3000, 15000);
const runningPolls = [
  { key: 'projectIsUnityLaunchingBatch', command: 'project_is_unity_launching_batch', call: () => commands.projectIsUnityLaunchingBatch() },
  { key: 'blenderVersionsRunningBatch', command: 'blender_versions_running_batch', call: () => commands.blenderVersionsRunningBatch() },
].map((p) => {
  muteLogToast(notImplementedMessage(p.command));
  return { queryKey: [p.key], ...pollOptions(p.command, p.call, pollInterval) };
});

function Polls() {
  useQuery(runningPolls[0]);
  useQuery(runningPolls[1]);
  return null;
}

function ReduceEffectsSync() {
  const { data } = useQuery({ queryKey: ['environmentReduceVisualEffects'], queryFn: () => commands.environmentReduceVisualEffects<boolean>(), initialData: false, staleTime: 0, refetchOnMount: 'always' });
  useEffect(() => {
    if (data === true) document.documentElement.setAttribute('reduce-effects', '');
    else document.documentElement.removeAttribute('reduce-effects');
  }, [data]);
  return null;
}

function TooltipFrame() {
  const { i18n } = useTranslation();
  return (
    <Tooltip.Provider delayDuration={150} skipDelayDuration={300} disableHoverableContent>
      <div lang={i18n.language} className="contents">
        <Suspense fallback={<LoadingView />}>
          <Outlet />
        </Suspense>
      </div>
      <DialogRoot />
    </Tooltip.Provider>
  );
}

function useFrameEffects() {
  const router = useRouter();
  useEffect(() => {
    let alive = true;
    const cleanups: Array<() => void> = [];
    const reveal = setTimeout(() => commands.windowReveal().catch(() => {}), REVEAL_FALLBACK_MS);
    cleanups.push(() => clearTimeout(reveal));

    const onContextMenu = (e: MouseEvent) => {
      const t = e.target as HTMLElement | null;
      if (t?.closest('input, textarea, [contenteditable=""], [contenteditable=true]')) return;
      e.preventDefault();
    };
    document.addEventListener('contextmenu', onContextMenu);
    cleanups.push(() => document.removeEventListener('contextmenu', onContextMenu));

    const onKey = (e: KeyboardEvent) => {
      const mod = navigator.userAgent.includes('Mac') ? e.metaKey : e.ctrlKey;
      if (e.key === 'F3' || (mod && e.key.toLowerCase() === 'f')) e.preventDefault();
    };
    document.addEventListener('keydown', onKey);
    cleanups.push(() => document.removeEventListener('keydown', onKey));

    const keep = (p: Promise<() => void>) => p.then((u) => (alive ? cleanups.push(u) : u())).catch((e) => console.error(e));
    keep(listen<LogEntry>('log', (e) => handleLogEntry(e.payload)));
    commands
      .utilGetLogEntries<LogEntry[]>()
      .then((entries) => entries.forEach(handleLogEntry))
      .catch(() => {});
    const toRepositories = () => {
      if (router.state.location.pathname !== '/packages/repositories') void router.navigate({ to: '/packages/repositories' });
    };
    keep(listen('deep-link-add-repository', toRepositories));
    commands.deepLinkHasAddRepository().then((yes) => yes && toRepositories()).catch(() => {});
    keep(
      listen<TemplateImportResult>('templates-imported', (e) =>
        handleTemplatesImported(e.payload).catch((err) => {
          console.error(err);
          toastThrownError(err);
        }),
      ),
    );
    cleanups.push(watchTheme());
    const isMain = !window.location.pathname.startsWith('/package-overlay');
    cleanups.push(startWindowActivity(isMain));
    commands
      .deepLinkImportedClearNonToastedCount<number>()
      .then((n) => n > 0 && toastSuccess(i18next.t('templates:toast:imported n templates', { count: n })))
      .catch(() => {});
    startupSteps(() => alive).catch((e) => toastThrownError(e));
    return () => {
      alive = false;
      cleanups.forEach((c) => c());
    };
  }, [router]);
}

export function RootFrame() {
  useFrameEffects();
  return (
    <>
      <Toasts />
      <QueryClientProvider client={queryClient}>
        <Polls />
        <ReduceEffectsSync />
        <CommandPalette />
        <TooltipFrame />
      </QueryClientProvider>
      <div className="orvandel-window-frame" />
    </>
  );
}
