// The Info tab: a read-only snapshot of the project: dates, version and
// package count, where its packages come from, its imported Unity packages
// by tag, its disk usage and its backups.
import type { ReactNode } from 'react';
import { useQuery } from '@tanstack/react-query';
import { Archive, Box, CalendarPlus, Clock, FolderSearch, Layers, Package } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import { formatBytes, formatDate, formatDateTime } from '../../lib/format';
import type { PackageRow } from '../../lib/packageRows';
import { backupCount, packagesTotal, sdkBars, sourceBars, tagBars, type Bar, type LibraryItem, type ProjectBackup } from '../../lib/projectManage';
import type { GuiProject } from '../../lib/projects';
import { Spinner } from '../../ui/dialogParts';
import { usePackageTags } from '../../ui/packageLabels';
import { toastThrownError } from '../../ui/toasts';
import { DiskUsage, SectionCard, StatTile } from '../../ui/widgets';
import { useExtras } from '../projects/actions';

export function BarList({ title, bars }: { title: string; bars: readonly Bar[] }) {
  const largest = bars.reduce((m, b) => Math.max(m, b.count), 0);
  return (
    <div className="flex min-w-0 flex-1 flex-col gap-1" data-bar-list={title}>
      <h4 className="text-xs font-medium text-muted-foreground">{title}</h4>
      {bars.length === 0 ? (
        <p className="text-xs text-muted-foreground">None yet.</p>
      ) : (
        bars.map((b) => (
          <div key={b.label} className="flex items-center gap-2 text-xs" data-bar={b.label}>
            <span className="w-32 shrink-0 truncate" title={b.label}>
              {b.label}
            </span>
            <span className="h-2 flex-1 overflow-hidden rounded-full bg-border">
              <span className="block h-full rounded-full bg-primary" style={{ width: `${(b.count / largest) * 100}%` }} />
            </span>
            <span className="w-6 shrink-0 text-right tabular-nums">{b.count}</span>
          </div>
        ))
      )}
    </div>
  );
}

function BackupHistory({ projectPath }: { projectPath: string }) {
  const q = useQuery({
    queryKey: ['projectListBackups', projectPath],
    queryFn: () => commands.projectListBackups<ProjectBackup[]>({ projectPath }),
    staleTime: 0,
    retry: false,
  });
  const list = Array.isArray(q.data) ? q.data : [];
  let body: ReactNode;
  if (q.isPending) {
    body = (
      <p className="flex items-center gap-2 text-sm text-muted-foreground">
        <Spinner /> Checking for backups…
      </p>
    );
  } else if (q.isError) {
    body = <p className="text-sm text-muted-foreground">Couldn&apos;t check for backups.</p>;
  } else if (list.length === 0) {
    body = <p className="text-sm text-muted-foreground">No backups yet. Use Backup from the project&apos;s ⋯ menu.</p>;
  } else {
    body = (
      <ul className="flex max-h-56 flex-col gap-1 overflow-auto">
        {list.map((b) => (
          <li key={b.path} className="flex items-center gap-3 rounded px-1 py-1 text-sm hover:bg-muted" data-backup={b.file_name}>
            <span className="shrink-0 tabular-nums text-muted-foreground">{formatDateTime(b.created_at)}</span>
            <span className="min-w-0 flex-1 truncate font-path" title={b.path}>
              {b.file_name}
            </span>
            <span className="shrink-0 tabular-nums text-muted-foreground">{formatBytes(b.bytes)}</span>
            <button
              type="button"
              aria-label="Show in folder"
              title="Show in folder"
              className="inline-flex size-7 shrink-0 items-center justify-center rounded hover:bg-secondary"
              onClick={() => void commands.utilRevealInExplorer({ path: b.path }).catch(toastThrownError)}
            >
              <FolderSearch size={14} />
            </button>
          </li>
        ))}
      </ul>
    );
  }
  return (
    <SectionCard
      title="Backup history"
      icon={<Archive />}
      action={list.length > 0 ? <span className="text-xs text-muted-foreground">{backupCount(list.length)}</span> : undefined}
    >
      <div data-backup-history>{body}</div>
    </SectionCard>
  );
}

export function InfoTab({
  projectPath,
  record,
  unityStr,
  rows,
}: {
  projectPath: string;
  record: GuiProject | undefined;
  unityStr: string | null;
  rows: readonly PackageRow[];
}) {
  const extras = useExtras();
  const imported = extras[projectPath]?.importedUnityPackages ?? [];
  const library = useQuery({
    queryKey: ['unityPackageLibraryList'],
    queryFn: () => commands.unityPackageLibraryList<LibraryItem[]>(),
    retry: false,
  });
  const tags = usePackageTags();
  return (
    <div className="flex flex-col gap-3 overflow-auto" data-info-tab>
      <div className="grid grid-cols-2 gap-2 lg:grid-cols-4">
        <StatTile icon={<CalendarPlus />} label="Created" value={record ? formatDate(record.created_at) : '-'} />
        <StatTile icon={<Clock />} label="Last modified" value={record ? formatDateTime(record.last_modified) : '-'} />
        <StatTile icon={<Box />} label="Unity version" value={unityStr ?? '-'} />
        <StatTile icon={<Package />} label="Packages" value={packagesTotal(rows, imported)} />
      </div>
      <SectionCard title="VPM Packages" icon={<Layers />}>
        <div className="flex flex-wrap gap-6">
          <BarList title="By source" bars={sourceBars(rows)} />
          <BarList title="By SDK" bars={sdkBars(rows)} />
        </div>
      </SectionCard>
      <SectionCard title="Unity Packages" icon={<Package />}>
        <BarList title="By tag" bars={tagBars(Array.isArray(library.data) ? library.data : [], imported, tags)} />
      </SectionCard>
      <section className="rounded-xl border border-border bg-card/40 p-3">
        <DiskUsage path={projectPath} />
      </section>
      <BackupHistory projectPath={projectPath} />
      <p className="py-2 text-center text-xs text-muted-foreground">Read-only: a snapshot of what&apos;s on disk right now.</p>
    </div>
  );
}
