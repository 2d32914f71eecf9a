// The downloads indicator and the update bell.
import { useSyncExternalStore } from 'react';
import { Bell, Download } from 'lucide-react';
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { commands } from '../bridge/invoke';

export interface DownloadItem {
  source: 'unity' | 'blender' | 'package' | 'unity-package';
  key: string;
  title: string;
}

// Jobs register here while they run (installs, package changes); the list
// is ordered by source, then by start.
const items = new Map<string, DownloadItem>();
let snapshot: DownloadItem[] = [];
const subscribers = new Set<() => void>();
const ORDER = ['unity', 'blender', 'package', 'unity-package'];
function publish() {
  snapshot = [...items.values()].sort((a, b) => ORDER.indexOf(a.source) - ORDER.indexOf(b.source));
  subscribers.forEach((s) => s());
}
export const downloads = {
  set(item: DownloadItem) {
    items.set(`${item.source}:${item.key}`, item);
    publish();
  },
  remove(source: string, key: string) {
    items.delete(`${source}:${key}`);
    publish();
  },
};

export function DownloadsIndicator({ form }: { form: 'titlebar' | 'sidebar' }) {
  const list = useSyncExternalStore(
    (s) => (subscribers.add(s), () => subscribers.delete(s)),
    () => snapshot,
  );
  const { t } = useTranslation();
  if (list.length === 0) return null;
  const label = t('downloads:aria:in progress', { count: list.length });
  return (
    <button aria-label={label} title={label} data-form={form} className="relative flex size-8 items-center justify-center rounded-md hover:bg-muted">
      <Download size={16} className="animate-pulse" />
      <span className="absolute -right-1 -top-1 rounded-full bg-primary px-1 text-[10px] text-primary-foreground">
        {list.length > 9 ? '9+' : list.length}
      </span>
    </button>
  );
}

interface ReleaseNote {
  id: string;
  title: string;
  publishedAt: number;
}

export function UpdateBell() {
  const notes = useQuery({ queryKey: ['updatesList'], queryFn: () => commands.updatesList<ReleaseNote[]>(), refetchInterval: 600000 });
  const seen = useQuery({ queryKey: ['updatesLastSeenAt'], queryFn: () => commands.updatesLastSeenGet<number>() });
  const unseen = (notes.data ?? []).filter((n) => n.publishedAt > (seen.data ?? 0)).length;
  return (
    <button aria-label="Updates" title="Updates" className="relative flex size-8 items-center justify-center rounded-md text-muted-foreground hover:bg-muted">
      <Bell size={16} />
      {unseen > 0 && <span className="absolute right-1 top-1 size-2 rounded-full bg-primary" />}
    </button>
  );
}
