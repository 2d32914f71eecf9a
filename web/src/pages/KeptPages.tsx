import { lazy, Suspense, useEffect, useState } from 'react';
import { useRouterState, useSearch } from '@tanstack/react-router';
import { Blocks, Box, Sparkles } from 'lucide-react';
import { ProjectsPage } from './projects/ProjectsPage';
import { effectiveLibraryTab, isLibraryPath, normalizeLibraryTab } from '../lib/projects';
import { LoadingView } from '../ui/EmptyState';
import { KeptTabsPage, type KeptTab } from '../ui/keptTabs';

const BlenderProjects = lazy(() => import('./lazy/BlenderProjects'));

// Plugin pages placed in the library join these once plugins exist.
const TABS: KeptTab[] = [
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
  return <KeptTabsPage page="library" title="Library" icon={<Blocks size={20} />} tabs={TABS} current={current} onSelect={setSelected} />;
}

// The Community page's code is loaded once it is first shown.
const CommunityPage = lazy(() => import('./community/CommunityPage').then((m) => ({ default: m.CommunityPage })));

export function ContentPage() {
  return (
    <Suspense fallback={<LoadingView />}>
      <CommunityPage />
    </Suspense>
  );
}
