import { useCallback, useEffect, useRef, useState, type PointerEvent } from 'react';
import { Outlet, useNavigate, useRouterState } from '@tanstack/react-router';
import { useQueryClient } from '@tanstack/react-query';
import { ArrowLeft, Info } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { commands } from '../bridge/invoke';
import { getStartupInfo } from '../lib/startup';
import { backTarget, enterAdvances, FINISH_PATH, forwardLabel, forwardTarget, normalizeSetupPath, progressBars, setupPageAt } from '../lib/setup';
import { Button, InlineError, Spinner } from './dialogParts';
import { useEnvironmentSettings } from './settingsControls';
import { toastThrownError } from './toasts';

export const INTERACTIVE =
  'button, a, input, textarea, select, label, summary, [contenteditable=true], [role=button], [role=combobox], [role=checkbox], [role=switch], [role=slider], [role=radio], [role=tab], [role=option], [role=menuitem], [role=dialog], [role=menu], [role=listbox], [data-no-drag]';

/** Whether a press on `target` inside `area` should move the window: not on a control, not in a scrollbar. */
export function pressDragsWindow(target: Element, area: Element, offsetX: number, offsetY: number): boolean {
  if (target.closest(INTERACTIVE)) return false;
  const el = target as HTMLElement;
  return !(offsetX >= el.clientWidth || offsetY >= el.clientHeight) || el === area;
}

const FINISHED_PAGES_KEY = ['environmentGetFinishedSetupPages'] as const;

/** A heading or label of the setup table: a translation key, or the English text itself. */
const useText = () => {
  const { t } = useTranslation();
  return (s: string) => (s.startsWith('setup:') ? t(s) : s);
};

/**
 * The first-run frame: no sidebar, empty areas move the window. The top bar
 * with the way back and the progress strip, the page's heading and body, and
 * the bottom bar whose button (or the Enter key) records the page as finished
 * and moves on.
 */
export function SetupLayout() {
  const { t } = useTranslation();
  const text = useText();
  const client = useQueryClient();
  const navigate = useNavigate();
  const path = normalizeSetupPath(useRouterState({ select: (s) => s.location.pathname }));
  const deepLink = getStartupInfo().shouldInstallDeepLink;
  const page = setupPageAt(path);
  const settings = useEnvironmentSettings();
  const [advancing, setAdvancing] = useState(false);
  const busy = useRef(false);

  const advance = useCallback(async () => {
    const forward = forwardTarget(path, deepLink);
    if (busy.current || !page || !forward) return;
    busy.current = true;
    setAdvancing(true);
    try {
      const name = page.name;
      if (name) {
        await commands.environmentFinishedSetupPage({ page: name });
        client.setQueryData<string[]>(FINISHED_PAGES_KEY, (list) => (list === undefined || list.includes(name) ? list : [...list, name]));
      }
      await navigate({ to: forward });
      // The Hub page's finishing action: the editor list read again from Unity Hub, not waited for.
      if (name === 'UnityHub') {
        commands
          .environmentUpdateUnityPathsFromUnityHub()
          .then(() => client.invalidateQueries({ queryKey: ['environmentUnityVersions'] }))
          .catch(toastThrownError);
      }
    } catch (e) {
      toastThrownError(e);
    } finally {
      busy.current = false;
      setAdvancing(false);
    }
  }, [client, deepLink, navigate, page, path]);

  const latest = useRef(advance);
  useEffect(() => {
    latest.current = advance;
  }, [advance]);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!enterAdvances(e, document)) return;
      e.preventDefault();
      void latest.current();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);

  const settingsFailed = settings.error;
  useEffect(() => {
    if (settingsFailed) toastThrownError(settingsFailed);
  }, [settingsFailed]);

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    const target = e.target as HTMLElement;
    if (target.closest(INTERACTIVE)) return;
    if (e.nativeEvent.offsetX >= target.clientWidth || e.nativeEvent.offsetY >= target.clientHeight) return;
    e.preventDefault();
    if (e.detail >= 2) commands.windowMaximizeToggle().catch(() => {});
    else commands.windowStartDrag().catch(() => {});
  };

  const finish = path === FINISH_PATH;
  const back = finish ? null : backTarget(path, deepLink);
  const bars = progressBars(path, deepLink);
  const label = forwardLabel(path, deepLink);
  return (
    <div className="flex h-full w-full select-none flex-col" onPointerDown={onPointerDown} data-setup-frame>
      <header className="flex h-12 shrink-0 items-center gap-2 px-3">
        {back && (
          <button
            type="button"
            aria-label="Back"
            disabled={advancing}
            onClick={() => void navigate({ to: back })}
            className="inline-flex size-8 items-center justify-center rounded-md hover:bg-muted disabled:opacity-50"
          >
            <ArrowLeft size={18} />
          </button>
        )}
        <img src="/logo-icon.svg" alt="" className="size-5" />
        <span className="text-sm font-semibold">Orvandel Setup</span>
        <div className="ml-auto flex items-center gap-1" aria-label="Setup progress" data-progress>
          {bars.map((lit, i) => (
            <span key={i} className={`h-1 w-6 rounded-full bg-foreground ${lit ? '' : 'opacity-15'}`} data-lit={lit || undefined} />
          ))}
        </div>
      </header>
      <main className="min-h-0 flex-1 overflow-auto px-6">
        <div key={path} className="ov-page-in mx-auto flex max-w-[42rem] flex-col gap-4 py-8">
          <h1 className={`text-3xl font-semibold compact:text-2xl ${finish ? 'text-center' : ''}`}>{page ? text(page.heading) : ''}</h1>
          {page?.blurb && (
            <>
              <p className="-mt-2 text-muted-foreground">{page.blurb}</p>
              <hr className="border-border" />
            </>
          )}
          {settings.data ? (
            <Outlet />
          ) : settings.error ? (
            <div className="flex flex-col items-start gap-2">
              <InlineError error={settings.error} />
              <Button onClick={() => void settings.refetch()}>Retry</Button>
            </div>
          ) : (
            <div className="flex items-center gap-2 text-muted-foreground" role="status">
              <Spinner />
              {t('setup:loading')}
            </div>
          )}
        </div>
      </main>
      <footer className="flex shrink-0 items-center gap-3 border-t border-border px-4 py-3">
        <Info size={16} className="shrink-0 text-muted-foreground" aria-hidden />
        <p className="flex-1 text-xs text-muted-foreground">
          Orvandel is an independent project and is not affiliated with VIRoze, Unity, Blender, or any of their partners.
        </p>
        <Button variant="primary" className="min-w-28" disabled={advancing} onClick={() => void advance()} data-forward>
          {advancing && <Spinner />}
          {text(label)}
        </Button>
      </footer>
    </div>
  );
}
