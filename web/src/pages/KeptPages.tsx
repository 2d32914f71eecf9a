import { lazy, Suspense, useEffect, useMemo, useState } from 'react';
import { useRouterState, useSearch } from '@tanstack/react-router';
import { Blocks, Box, Sparkles } from 'lucide-react';
import { ProjectsPage } from './projects/ProjectsPage';
import { libraryTabBlurb, pluginTabs } from '../lib/pluginContributions';
import { effectiveLibraryTab, isLibraryPath, normalizeLibraryTab } from '../lib/projects';
import { LoadingView } from '../ui/EmptyState';
import { KeptTabsPage, type KeptTab } from '../ui/keptTabs';
import { PluginPageIcon, usePluginPages } from '../ui/plugins/contributions';

const BlenderProjects = lazy(() => import('./lazy/BlenderProjects'));
// The plugin frames and their host come with the first plugin tab shown.
const PluginPageView = lazy(() => import('../ui/plugins/frames').then((m) => ({ default: m.PluginPageView })));

// The built-in tabs; the enabled plugins' library pages follow them.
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
/**
 * The library pages of the enabled plugins as tabs: their title and icon, their page with an empty
 * context, each created the first time it is chosen (a plugin may list any number of pages).
 */
function usePluginLibraryTabs(): KeptTab[] {
  const pages = usePluginPages('library');
  return useMemo(
    () =>
      pluginTabs(pages).map(({ key, plugin, page }) => ({
        key,
        label: page.title,
        icon: <PluginPageIcon plugin={plugin} page={page} size={15} />,
        blurb: libraryTabBlurb(page.title, plugin.manifest.name),
        background: false,
        content: () => (
          <Suspense fallback={<LoadingView />}>
            <PluginPageView plugin={plugin} page={page} />
          </Suspense>
        ),
      })),
    [pages],
  );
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
  const pluginTabList = usePluginLibraryTabs();
  const tabs = useMemo(() => [...TABS, ...pluginTabList], [pluginTabList]);
  const pluginKeys = useMemo(() => new Set(pluginTabList.map((t) => t.key)), [pluginTabList]);
  // A plugin tab that went shows Unity; it comes back under its key when its plugin does.
  const current = effectiveLibraryTab(selected, pluginKeys);
  return <KeptTabsPage page="library" title="Library" icon={<Blocks size={20} />} tabs={tabs} current={current} onSelect={setSelected} />;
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
