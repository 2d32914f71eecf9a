// A page of tabs that keeps every tab shown once mounted, and mounts the
// others one at a time while the browser is idle, so that each is ready
// when it is chosen (but for tabs made only when chosen, as plugin pages). The Library and Community pages are built on it.
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { Puzzle } from 'lucide-react';

export interface KeptTab {
  key: string;
  label: string;
  icon?: ReactNode;
  /** The text under the page's title while the tab is shown. */
  blurb: string;
  content: () => ReactNode;
  /** False: created only once chosen, never in the background (a plugin's page runs its scripts). */
  background?: boolean;
}

const PREMOUNT_DELAY_MS = 500;
const IDLE_TIMEOUT_MS = 4000;

/** After a tab change, the tabs never shown are created one at a time in idle time, but for those made only on choice. */
function useBackgroundTabs(tabs: readonly KeptTab[], current: string, created: Set<string>, create: (key: string) => void) {
  useEffect(() => {
    const next = tabs.find((t) => t.background !== false && !created.has(t.key));
    if (!next) return;
    let idle: number | undefined;
    const timer = setTimeout(() => {
      if ('requestIdleCallback' in window) idle = window.requestIdleCallback(() => create(next.key), { timeout: IDLE_TIMEOUT_MS });
      else create(next.key);
    }, PREMOUNT_DELAY_MS);
    return () => {
      clearTimeout(timer);
      if (idle !== undefined) window.cancelIdleCallback(idle);
    };
  }, [tabs, current, created, create]);
}

/**
 * The page: an icon tile, the title, the current tab's blurb and the tab bar (a tab switches on
 * the mouse's press or on a click), then the tabs created so far, only the current one shown.
 */
export function KeptTabsPage({
  page,
  title,
  icon,
  tabs,
  current,
  onSelect,
}: {
  page: string;
  title: string;
  icon: ReactNode;
  tabs: readonly KeptTab[];
  current: string;
  onSelect: (key: string) => void;
}) {
  const [created, setCreated] = useState<Set<string>>(() => new Set([current]));
  useEffect(() => {
    if (!created.has(current)) setCreated((c) => new Set(c).add(current));
  }, [current, created]);
  const create = useMemo(() => (key: string) => setCreated((c) => (c.has(key) ? c : new Set(c).add(key))), []);
  useBackgroundTabs(tabs, current, created, create);
  const tab = tabs.find((t) => t.key === current) ?? tabs[0];
  return (
    <div className="flex h-full min-h-0 flex-col" data-page={page} data-tab={current}>
      <header className="flex flex-wrap items-center gap-4 px-5 pb-1 pt-4">
        <div className="flex size-10 items-center justify-center rounded-xl bg-primary/12 text-primary">{icon}</div>
        <div className="min-w-0 flex-1">
          <h1 className="text-xl font-semibold">{title}</h1>
          <p className="truncate text-sm text-muted-foreground">{tab?.blurb}</p>
        </div>
        <div role="tablist" aria-label={title} className="flex gap-1 rounded-lg border border-border p-1">
          {tabs.map((t) => (
            <button
              key={t.key}
              type="button"
              role="tab"
              aria-selected={t.key === current}
              className={`flex items-center gap-1.5 rounded-md px-3 py-1 text-sm ${t.key === current ? 'bg-white/10 font-bold' : 'text-muted-foreground hover:text-foreground'}`}
              onPointerDown={(e) => e.button === 0 && e.pointerType === 'mouse' && onSelect(t.key)}
              onClick={() => onSelect(t.key)}
            >
              {t.icon ?? <Puzzle size={15} />}
              {t.label}
            </button>
          ))}
        </div>
      </header>
      <div className="relative min-h-0 flex-1">
        {tabs
          .filter((t) => created.has(t.key))
          .map((t) => (
            <div
              key={t.key}
              role="tabpanel"
              data-tab-panel={t.key}
              aria-hidden={t.key !== current || undefined}
              inert={t.key !== current}
              className={t.key === current ? 'h-full' : 'pointer-events-none invisible absolute inset-0 [content-visibility:hidden]'}
            >
              {t.content()}
            </div>
          ))}
      </div>
    </div>
  );
}
