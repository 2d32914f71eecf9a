// One group in the grid: a portrait card with its picture, status stripe,
// badges, name, item count with its breakdown, and tags.
import { useState, type KeyboardEvent, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Check, FolderHeart, Star } from 'lucide-react';
import { itemCount, type GroupEntry } from '../../lib/groups';
import { isStatusKey, statusColour, STATUSES } from '../../lib/widgets';
import { localImageUrl, useImageProbe } from '../../ui/widgets';
import { clearGroupPicture } from './data';
import { pictureLoadFailed } from './pictureFaults';

export interface GroupViewProps {
  group: GroupEntry;
  breakdown: string;
  selected: boolean;
  statusColours?: Record<string, string>;
  accent?: string;
  tagColours: Record<string, string>;
  onActivate: (e: { ctrlKey: boolean; metaKey: boolean }) => void;
  onContextMenu: (e: MouseEvent) => void;
}

export const statusLabel = (t: (k: string) => string, key: string | null | undefined) => {
  const s = STATUSES.find((x) => x.key === key);
  return s ? t(s.label) : '';
};

/** Click, Enter or Space, with Ctrl or Meta passed on. */
export function activation(onActivate: GroupViewProps['onActivate']) {
  return {
    onClick: (e: MouseEvent) => onActivate(e),
    onKeyDown: (e: KeyboardEvent) => {
      if (e.target !== e.currentTarget || (e.key !== 'Enter' && e.key !== ' ')) return;
      e.preventDefault();
      onActivate(e);
    },
  };
}

/**
 * The card's picture (cover, else banner). One that fails to load is hidden; it is cleared (and
 * the user warned once) only when its file is confirmed gone (`pictureLoadFailed`).
 */
export function useGroupPicture(group: GroupEntry): string | null {
  const path = group.coverPath || group.bannerPath || '';
  const src = path ? localImageUrl(path) : null;
  const [failed, setFailed] = useState<string | null>(null);
  useImageProbe(src, () => {
    setFailed(src);
    void pictureLoadFailed(`group:${group.id}`, path, () => clearGroupPicture(group));
  });
  return src && failed !== src ? src : null;
}

export function ItemCount({ group, breakdown }: { group: GroupEntry; breakdown: string }) {
  const { t } = useTranslation();
  const n = itemCount(group);
  return n === 0 ? (
    <span className="text-xs italic text-amber-500">{t('collections:groups:empty:no items')}</span>
  ) : (
    <span className="text-xs opacity-80" title={breakdown}>
      {t('collections:groups:n items', { count: n })}
    </span>
  );
}

export function GroupCard({ group, breakdown, selected, statusColours, accent, tagColours, onActivate, onContextMenu }: GroupViewProps) {
  const { t } = useTranslation();
  const src = useGroupPicture(group);
  const stripe = isStatusKey(group.status) ? statusColour(group.status, statusColours) : accent;
  const tags = group.tags ?? [];
  return (
    <div
      role="button"
      tabIndex={0}
      aria-pressed={selected}
      aria-label={group.name}
      data-group-card={group.id}
      className={`group relative aspect-[2/3] cursor-pointer overflow-hidden rounded-xl border border-border bg-muted shadow transition hover:-translate-y-1.5 hover:scale-[1.03] hover:ring-2 hover:ring-primary focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring ${selected ? 'ring-2 ring-primary' : ''}`}
      {...activation(onActivate)}
      onContextMenu={onContextMenu}
    >
      <FolderHeart aria-hidden className="absolute inset-0 m-auto size-12 text-muted-foreground/40" />
      {src && <img src={src} alt="" className="absolute inset-0 size-full object-cover transition group-hover:scale-110" />}
      {src && <div aria-hidden className="absolute inset-0 bg-gradient-to-t from-black/80 via-black/10 to-white/10" />}
      {stripe && <div className="absolute inset-y-0 left-0 w-1" style={{ background: stripe }} title={statusLabel(t, group.status)} data-stripe />}
      {selected && (
        <span className="absolute left-2 top-2 flex size-5 items-center justify-center rounded-full bg-primary text-primary-foreground" data-selected-badge>
          <Check size={12} />
        </span>
      )}
      {group.favorite === true && (
        <span className="absolute right-2 top-2 text-yellow-400" title={t('collections:groups:tooltip:favorited')} data-favorite-badge>
          <Star size={14} className="fill-current" />
        </span>
      )}
      <div className={`absolute inset-x-0 bottom-0 flex flex-col gap-0.5 p-2 ${src ? 'text-white' : ''}`}>
        <span className="line-clamp-2 text-sm font-semibold" data-group-name>
          {group.name}
        </span>
        <ItemCount group={group} breakdown={breakdown} />
        {tags.length > 0 && (
          <div className="flex flex-wrap gap-1">
            {tags.slice(0, 2).map((tag) => (
              <span key={tag} className="rounded bg-black/30 px-1 text-[10px]" style={tagColours[tag] ? { color: tagColours[tag] } : undefined}>
                #{tag}
              </span>
            ))}
            {tags.length > 2 && <span className="rounded bg-black/30 px-1 text-[10px]">+{tags.length - 2}</span>}
          </div>
        )}
      </div>
    </div>
  );
}
