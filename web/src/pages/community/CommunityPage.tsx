// The Community page: what others publish, in three tabs: the VPM
// Database, the Blender extensions browser and the recommended tools.
import { useEffect, useState } from 'react';
import { useRouterState, useSearch } from '@tanstack/react-router';
import { Database, Globe2, Sparkles, ThumbsUp } from 'lucide-react';
import { communityTab, isCommunityPath, type CommunityTab } from '../../lib/community';
import { KeptTabsPage, type KeptTab } from '../../ui/keptTabs';
import { CatalogPage } from '../catalog/CatalogPage';
import { BlenderExtensionsTab } from './BlenderExtensionsTab';
import { RecommendationsList } from './RecommendationsList';

const TABS: KeptTab[] = [
  {
    key: 'vpm',
    label: 'VPM Database',
    icon: <Database size={15} />,
    blurb: "Browse the community's VPM packages and add them to your projects.",
    content: () => <CatalogPage />,
  },
  {
    key: 'blender',
    label: 'Blender',
    icon: <Sparkles size={15} />,
    blurb: 'Browse Blender add-ons, themes and extensions made by the community.',
    content: () => <BlenderExtensionsTab />,
  },
  {
    key: 'recommendations',
    label: 'Recommendations',
    icon: <ThumbsUp size={15} />,
    blurb: 'Hand-picked tools and packages for VIRoze creators.',
    content: () => (
      <div className="h-full overflow-auto px-6 pt-5 pb-6">
        <RecommendationsList />
      </div>
    ),
  },
];

// The page stays mounted while other routes are shown, so it reads the
// search without tying it to its route, and follows `tab` only while shown.
export function CommunityPage() {
  const search = useSearch({ strict: false }) as { tab?: unknown };
  const active = useRouterState({ select: (s) => isCommunityPath(s.location.pathname) });
  const [current, setCurrent] = useState<CommunityTab>(() => communityTab(search.tab));
  useEffect(() => {
    if (active) setCurrent(communityTab(search.tab));
  }, [active, search.tab]);
  return (
    <KeptTabsPage page="content" title="Community" icon={<Globe2 size={20} />} tabs={TABS} current={current} onSelect={(k) => setCurrent(communityTab(k))} />
  );
}
