// One group in the list: star, status and name, item count, date, tags and delete.
import { useTranslation } from 'react-i18next';
import { Star, Trash2 } from 'lucide-react';
import { isStatusKey, statusColour } from '../../lib/widgets';
import { activation, ItemCount, statusLabel, type GroupViewProps } from './GroupCard';

export function GroupRow({
  group,
  breakdown,
  selected,
  statusColours,
  tagColours,
  onActivate,
  onContextMenu,
  onToggleFavorite,
  onDelete,
}: GroupViewProps & { onToggleFavorite: () => void; onDelete: () => void }) {
  const { t } = useTranslation();
  const tags = group.tags ?? [];
  const fav = group.favorite === true;
  const starTitle = fav ? t('collections:groups:tooltip:unstar') : t('collections:groups:tooltip:star as favorite');
  return (
    <div
      role="button"
      tabIndex={0}
      aria-pressed={selected}
      aria-label={group.name}
      data-group-row={group.id}
      className={`grid cursor-pointer grid-cols-[2rem_minmax(0,1fr)_7rem_6rem_minmax(0,12rem)_2rem] items-center gap-2 rounded-md px-2 py-1.5 text-sm hover:bg-muted focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring ${selected ? 'bg-primary/15' : ''}`}
      {...activation(onActivate)}
      onContextMenu={onContextMenu}
    >
      <button
        type="button"
        title={starTitle}
        aria-label={starTitle}
        aria-pressed={fav}
        className="inline-flex size-7 items-center justify-center rounded hover:bg-background"
        onClick={(e) => {
          e.stopPropagation();
          onToggleFavorite();
        }}
        onKeyDown={(e) => e.stopPropagation()}
      >
        <Star size={14} className={fav ? 'fill-yellow-400 text-yellow-400' : 'text-muted-foreground'} />
      </button>
      <span className="flex min-w-0 items-center gap-2">
        {isStatusKey(group.status) && (
          <span
            className="size-2.5 shrink-0 rounded-full"
            style={{ background: statusColour(group.status, statusColours) }}
            title={statusLabel(t, group.status)}
          />
        )}
        <span className="truncate font-medium" data-group-name>
          {group.name}
        </span>
      </span>
      <ItemCount group={group} breakdown={breakdown} />
      <span className="text-xs text-muted-foreground">{group.updatedAt ? new Date(group.updatedAt).toLocaleDateString() : ''}</span>
      <span className="flex min-w-0 gap-1 overflow-hidden">
        {tags.slice(0, 3).map((tag) => (
          <span
            key={tag}
            className="truncate rounded bg-muted px-1 text-[11px]"
            style={tagColours[tag] ? { color: tagColours[tag], background: `${tagColours[tag]}33` } : undefined}
          >
            #{tag}
          </span>
        ))}
      </span>
      <button
        type="button"
        title={t('collections:groups:tooltip:delete collection')}
        aria-label={t('collections:groups:tooltip:delete collection')}
        className="inline-flex size-7 items-center justify-center rounded text-destructive hover:bg-destructive/10"
        onClick={(e) => {
          e.stopPropagation();
          onDelete();
        }}
        onKeyDown={(e) => e.stopPropagation()}
      >
        <Trash2 size={14} />
      </button>
    </div>
  );
}
