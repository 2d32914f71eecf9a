import { lazy, Suspense, useEffect, useMemo, useState, type ReactNode } from 'react';
import { useRouterState, useSearch } from '@tanstack/react-router';
import { Blocks, Box, Puzzle, Sparkles } from 'lucide-react';
import { Placeholder } from './Placeholder';
import { ProjectsPage } from './projects/ProjectsPage';
import { effectiveLibraryTab, isLibraryPath, normalizeLibraryTab } from '../lib/projects';
import { LoadingView } from '../ui/EmptyState';

const BlenderProjects = lazy(() => import('./lazy/BlenderProjects'));

interface LibraryTab {
  key: string;
  label: string;
  icon: ReactNode;
  blurb: string;
  content: () => ReactNode;
}

// Plugin pages placed in the library join these once plugins exist.
const TABS: LibraryTab[] = [
  {
    key: 'unity',
    label: 'Unity',
    icon: <Box size={15} />,
    blurb: 'Your Unity projects. Open them, manage packages, back them up and group them.',
    content: () => <ProjectsPage />,
  },
  {
    key: 'blender',
    label: 'Blender',
    icon: <Sparkles size={15} />,
    blurb: 'Your Blender projects. Open each one with the Blender version it needs.',
    content: () => (
      <Suspense fallback={<LoadingView />}>
        <BlenderProjects />
      </Suspense>
    ),
  },
];
const PLUGIN_TABS: ReadonlySet<string> = new Set(TABS.filter((t) => t.key.startsWith('plugin:')).map((t) => t.key));

const PREMOUNT_DELAY_MS = 500;
const IDLE_TIMEOUT_MS = 4000;

/** After a tab change, the tabs never shown are created one at a time in idle time. */
function useBackgroundTabs(current: string, created: Set<string>, create: (key: string) => void) {
  useEffect(() => {
    const next = TABS.find((t) => !created.has(t.key));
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
  }, [current, created, create]);
}

// The Library page stays mounted once visited, also while another route is
// current, so it reads the search without tying it to its own route.
export function LibraryPage() {
  const search = useSearch({ strict: false }) as { tab?: unknown };
  const active = useRouterState({ select: (s) => isLibraryPath(s.location.pathname) });
  const [selected, setSelected] = useState(() => normalizeLibraryTab(search.tab));
  useEffect(() => {
    if (active) setSelected(normalizeLibraryTab(search.tab));
  }, [active, search.tab]);
  const current = effectiveLibraryTab(selected, PLUGIN_TABS);
  const [created, setCreated] = useState<Set<string>>(() => new Set([current]));
  useEffect(() => {
    if (!created.has(current)) setCreated((c) => new Set(c).add(current));
  }, [current, created]);
  const create = useMemo(() => (key: string) => setCreated((c) => (c.has(key) ? c : new Set(c).add(key))), []);
  useBackgroundTabs(current, created, create);
  const tab = TABS.find((t) => t.key === current) ?? TABS[0];
  return (
    <div className="flex h-full min-h-0 flex-col" data-page="library" data-tab={current}>
      <header className="flex flex-wrap items-center gap-4 px-5 pb-1 pt-4">
        <div className="flex size-10 items-center justify-center rounded-xl bg-primary/12 text-primary">
          <Blocks size={20} />
        </div>
        <div className="min-w-0 flex-1">
          <h1 className="text-xl font-semibold">Library</h1>
          <p className="truncate text-sm text-muted-foreground">{tab.blurb}</p>
        </div>
        <div role="tablist" aria-label="Library" className="flex gap-1 rounded-lg border border-border p-1">
          {TABS.map((t) => (
            <button
              key={t.key}
              type="button"
              role="tab"
              aria-selected={t.key === current}
              className={`flex items-center gap-1.5 rounded-md px-3 py-1 text-sm ${t.key === current ? 'bg-white/10 font-bold' : 'text-muted-foreground hover:text-foreground'}`}
              onPointerDown={(e) => e.button === 0 && e.pointerType === 'mouse' && setSelected(t.key)}
              onClick={() => setSelected(t.key)}
            >
              {t.icon ?? <Puzzle size={15} />}
              {t.label}
            </button>
          ))}
        </div>
      </header>
      <div className="relative min-h-0 flex-1">
        {TABS.filter((t) => created.has(t.key)).map((t) => (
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
export function ContentPage() {
  return <Placeholder page="content" />;
}
