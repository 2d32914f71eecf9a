// The read-only Info tab of the Blender manage page: the tiles, the
// extensions installed in the version and its disk usage.
import { useQuery } from '@tanstack/react-query';
import { Calendar, GitBranch, Package, Tag } from 'lucide-react';
import { commands } from '../../../bridge/invoke';
import { type BlenderLibraryItem, installedCounts } from '../../../lib/blenderManage';
import type { BlenderInstalledVersion } from '../../../lib/blenderVersions';
import { DiskUsage, SectionCard, StatTile } from '../../../ui/widgets';
import { localDate } from '../views';
import { MANAGE_PLAIN } from './texts';

const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

export function InfoTab({
  folder,
  version,
  library,
}: {
  folder: string;
  version: BlenderInstalledVersion | undefined;
  library: readonly BlenderLibraryItem[];
}) {
  const installed = useQuery({
    queryKey: ['blenderExtensionsInstalled', folder],
    queryFn: async () => texts(await commands.blenderExtensionsInstalled({ versionFolder: folder })),
  });
  const counts = installedCounts(library, new Set(texts(installed.data)));
  const channel = version?.channel ? `${version.channel}${version.branch ? ` (${version.branch})` : ''}` : '-';
  return (
    <div className="flex max-w-3xl flex-col gap-3 pb-6" data-info-tab>
      <div className="grid grid-cols-2 gap-2 sm:grid-cols-4">
        <StatTile icon={<Calendar />} label={MANAGE_PLAIN.added} value={localDate(version?.addedAt)} />
        <StatTile icon={<Tag />} label={MANAGE_PLAIN.version} value={version?.version || '-'} />
        <StatTile icon={<GitBranch />} label={MANAGE_PLAIN.channel} value={channel} />
        <StatTile icon={<Package />} label={MANAGE_PLAIN.extensions} value={`${counts.themes + counts.addons} ${MANAGE_PLAIN.installed}`} />
      </div>
      <SectionCard title={MANAGE_PLAIN.extensionsInstalled}>
        <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-sm" data-installed-counts>
          <dt>{MANAGE_PLAIN.addons}</dt>
          <dd data-count="add-ons">{counts.addons}</dd>
          <dt>{MANAGE_PLAIN.themes}</dt>
          <dd data-count="themes">{counts.themes}</dd>
        </dl>
      </SectionCard>
      {version ? <DiskUsage path={version.path} /> : <p className="text-sm text-muted-foreground">{MANAGE_PLAIN.loading}</p>}
      <p className="text-xs text-muted-foreground">{MANAGE_PLAIN.infoFooter}</p>
    </div>
  );
}
