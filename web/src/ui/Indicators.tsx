// The downloads indicator and the update bell.
import { Bell } from 'lucide-react';
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { commands } from '../bridge/invoke';

export { DownloadsIndicator } from './Downloads';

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
