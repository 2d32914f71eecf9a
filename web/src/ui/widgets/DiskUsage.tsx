// The disk-usage breakdown of a folder: by folder or by file type, a bar and
// its legend.
import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { HardDrive } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import { formatBytes } from '../../lib/format';
import { paletteColour, segmentPercent, usageEmpty, usageRows, type DirSizeBreakdown, type UsageRow } from '../../lib/widgets';
import { Spinner } from '../dialogParts';
import './texts';

export function DiskUsage({ path }: { path: string }) {
  const { t } = useTranslation();
  const [mode, setMode] = useState<'folder' | 'type'>('folder');
  const q = useQuery({
    queryKey: ['dirSizeBreakdown', path],
    queryFn: () => commands.utilDirSizeBreakdown<DirSizeBreakdown | null>({ path }),
    staleTime: 60000,
    retry: false,
  });
  if (q.isPending) {
    return (
      <div className="flex items-center gap-2 text-sm text-muted-foreground">
        <Spinner /> {t('disk usage:measuring')}
      </div>
    );
  }
  if (q.isError || !q.data) return <div className="text-sm text-muted-foreground">{t('disk usage:error')}</div>;
  if (usageEmpty(q.data)) return <div className="text-sm text-muted-foreground">{t('disk usage:empty')}</div>;
  const total = q.data.total_bytes;
  const rows = usageRows(q.data, mode);
  const label = (r: UsageRow) =>
    r.kind === 'other' ? t('disk usage:other bucket') : r.kind === 'no-extension' ? t('disk usage:no extension') : (r.label ?? '');
  return (
    <div className="flex flex-col gap-2" data-disk-usage>
      <div className="flex items-center gap-2 text-sm font-medium">
        <HardDrive size={16} /> <span className="flex-1">{t('disk usage:title')}</span>
        <div role="group" className="flex rounded-md border border-border p-0.5 text-xs">
          {(['folder', 'type'] as const).map((m) => (
            <button
              key={m}
              type="button"
              aria-pressed={mode === m}
              className={`rounded px-2 py-0.5 ${mode === m ? 'bg-secondary' : ''}`}
              onClick={() => setMode(m)}
            >
              {t(`disk usage:mode:${m}`)}
            </button>
          ))}
        </div>
      </div>
      <div className="flex h-3 overflow-hidden rounded-full bg-border">
        {rows.map((r, i) => (
          <div
            key={i}
            style={{ width: `${segmentPercent(r.bytes, total)}%`, background: paletteColour(i) }}
            title={t('disk usage:tooltip:row', { label: label(r), bytes: formatBytes(r.bytes) })}
          />
        ))}
      </div>
      <div className="grid grid-cols-2 gap-x-4 gap-y-1 text-xs lg:grid-cols-3">
        {rows.map((r, i) => (
          <div key={i} className="flex min-w-0 items-center gap-1.5" data-usage-row>
            <span className="size-2.5 shrink-0 rounded-full" style={{ background: paletteColour(i) }} />
            <span className="min-w-0 flex-1 truncate">
              {label(r)}
              {r.count !== undefined && ` · ${r.count}`}
            </span>
            <span className="tabular-nums text-muted-foreground">{formatBytes(r.bytes)}</span>
          </div>
        ))}
      </div>
      <div className="text-xs text-muted-foreground">{t('disk usage:total', { bytes: formatBytes(total) })}</div>
    </div>
  );
}
