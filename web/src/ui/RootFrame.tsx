// The frame every route stands in: toasts, the query cache, the palette,
// tooltips, the dialog root, and the start-up steps of the page.
import { lazy, Suspense, useEffect, useState } from 'react';
import { Outlet, useRouter } from '@tanstack/react-router';
import { QueryClientProvider, useQuery } from '@tanstack/react-query';
import { Tooltip } from 'radix-ui';
import { useTranslation } from 'react-i18next';
import i18next from 'i18next';
import { withPageTexts } from '../i18n';
import { askTracker, commands, listen } from '../bridge/invoke';
import { transport } from '../bridge/transport';
import { afterFirstPaint, afterPaint, markRevealed, painted } from '../lib/reveal';
import { mark, sendTimeline } from '../lib/timeline';
import type { LogEntry } from '../lib/errors';
import { queryClient } from '../queryClient';
import { activityInterval, startWindowActivity } from './activity';
import { DialogRoot } from './dialogs';
import { LoadingView } from './EmptyState';
import { startTheme, watchTheme } from './themeEngine';
import { handleLogEntry, handleReplayedLogEntry, Toasts, toastSuccess, toastThrownError } from './toasts';
import { pollOptions } from '../lib/polls';
import type { TemplateImportResult } from './TemplateImport';
import type { UpdateRelease } from '../lib/update';

const REVEAL_FALLBACK_MS = 2000;

// Parts that the first paint does not need load as chunks of their own.
const CommandPalette = lazy(() => withPageTexts(import('./CommandPalette')).then((m) => ({ default: m.CommandPalette })));

/** The command palette, loaded when it is first asked to open. */
function PaletteHost() {
  const [asked, setAsked] = useState(false);
  useEffect(() => {
    if (asked) return;
    const open = () => setAsked(true);
    document.addEventListener('open-command-palette', open);
    return () => document.removeEventListener('open-command-palette', open);
  }, [asked]);
  return asked ? (
    <Suspense fallback={null}>
      <CommandPalette initiallyOpen />
    </Suspense>
  ) : null;
}
const handleTemplatesImported = (result: TemplateImportResult) => withPageTexts(import('./TemplateImport')).then((m) => m.handleTemplatesImported(result));

/** Shows the window; the work that waited for it starts and the start-up timeline goes to the native log. */
function reveal(): Promise<void> {
  return commands
    .windowReveal()
    .catch(() => {})
    .finally(() => {
      mark('revealed');
      markRevealed();
      void painted.then(() => sendTimeline((event, payload) => transport().emit(event, payload)));
    });
}

async function startupSteps(alive: () => boolean) {
  mark('start-up steps');
  await startTheme();
  document.documentElement.setAttribute('data-themed', '');
  mark('theme applied');
  await afterPaint();
  mark('reveal requested');
  void reveal();
  // The rest of the steps can wait for the first frame.
  await painted;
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
    // The frame's own check: a failure is written to the console, never a toast.
    const release = await askTracker.asFrameCall(() => commands.utilCheckForUpdate<UpdateRelease | null>());
    if (release && alive()) await (await withPageTexts(import('./UpdateDialog'))).openUpdateDialog(release);
  } catch (e) {
    console.error('update check failed', e);
  }
}

const pollInterval = activityInterval(3000, 15000);
const runningPolls = [
  { key: 'projectIsUnityLaunchingBatch', command: 'project_is_unity_launching_batch', call: () => commands.projectIsUnityLaunchingBatch() },
  { key: 'blenderVersionsRunningBatch', command: 'blender_versions_running_batch', call: () => commands.blenderVersionsRunningBatch() },
].map((p) => ({ queryKey: [p.key], ...pollOptions(p.command, p.call, pollInterval) }));

function Polls() {
  useQuery(runningPolls[0]);
  useQuery(runningPolls[1]);
  return null;
}

function ReduceEffectsSync() {
  const { data } = useQuery({
    queryKey: ['environmentReduceVisualEffects'],
    queryFn: () => commands.environmentReduceVisualEffects<boolean>(),
    initialData: false,
    staleTime: 0,
    refetchOnMount: 'always',
  });
  useEffect(() => {
    if (data === true) document.documentElement.setAttribute('reduce-effects', '');
    else document.documentElement.removeAttribute('reduce-effects');
  }, [data]);
  return null;
}

// The content of an open tooltip (its states are the tooltip's own: other poppers are "open").
const HIDE_TOOLTIPS = '[data-radix-popper-content-wrapper]:has(>[data-state=delayed-open],>[data-state=instant-open]){display:none!important}';

function TooltipFrame() {
  const { i18n } = useTranslation();
  // Every tooltip is suppressed while the preference says so.
  const { data: tooltipsOff } = useQuery({
    queryKey: ['environmentDisableTooltips'],
    queryFn: () => commands.environmentDisableTooltips<boolean>(),
    initialData: false,
    staleTime: 0,
  });
  return (
    <Tooltip.Provider delayDuration={150} skipDelayDuration={300} disableHoverableContent>
      {tooltipsOff === true && <style data-tooltips-off>{HIDE_TOOLTIPS}</style>}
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
    mark('root frame mounted');
    const cleanups: Array<() => void> = [];
    const fallback = setTimeout(() => {
      mark('reveal fallback');
      void reveal();
    }, REVEAL_FALLBACK_MS);
    cleanups.push(() => clearTimeout(fallback));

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
    // What the first paint does not need waits until the window has painted;
    // so do the toasts of log entries that arrive before (nobody sees them
    // while the window is hidden).
    const whenShown = (work: () => void) => afterFirstPaint(() => alive && work());
    let early: LogEntry[] | null = [];
    keep(listen<LogEntry>('log', (e) => (early ? early.push(e.payload) : handleLogEntry(e.payload))));
    whenShown(() => {
      const waiting = early ?? [];
      early = null;
      waiting.forEach(handleLogEntry);
    });
    whenShown(() =>
      commands
        .utilGetLogEntries<LogEntry[]>()
        .then((entries) => entries.forEach(handleReplayedLogEntry))
        .catch(() => {}),
    );
    const toRepositories = () => {
      if (router.state.location.pathname !== '/packages/repositories') void router.navigate({ to: '/packages/repositories' });
    };
    keep(listen('deep-link-add-repository', toRepositories));
    whenShown(() =>
      commands
        .deepLinkHasAddRepository()
        .then((yes) => yes && toRepositories())
        .catch(() => {}),
    );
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
    whenShown(() => cleanups.push(startWindowActivity(isMain)));
    whenShown(() =>
      commands
        .deepLinkImportedClearNonToastedCount<number>()
        .then((n) => n > 0 && toastSuccess(i18next.t('templates:toast:imported n templates', { count: n })))
        .catch(() => {}),
    );
    startupSteps(() => alive).catch((e) => toastThrownError(e));
    return () => {
      alive = false;
      cleanups.forEach((c) => c());
    };
  }, [router]);
}

/** Whether the revealed window has painted; parts the first paint does not need mount then. */
function usePainted(): boolean {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    let alive = true;
    void painted.then(() => alive && setShown(true));
    return () => {
      alive = false;
    };
  }, []);
  return shown;
}

export function RootFrame() {
  useFrameEffects();
  const shown = usePainted();
  return (
    <>
      <Toasts />
      <QueryClientProvider client={queryClient}>
        {shown && <Polls />}
        <ReduceEffectsSync />
        <PaletteHost />
        <TooltipFrame />
      </QueryClientProvider>
      <div className="orvandel-window-frame" />
    </>
  );
}
