// The groups view's toolbar: search, filters, view mode, and then the
// selection bar, the reorder buttons or the Manage Groups menu.
import { type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { DropdownMenu, Popover } from 'radix-ui';
import { Check, Filter, Search, X } from 'lucide-react';
import type { ViewMode } from '../../lib/persisted';
import { statusColour, STATUSES } from '../../lib/widgets';
import { SearchBox, ViewModeToggle } from '../../ui/widgets';

const ICON_BUTTON = 'relative inline-flex size-8 items-center justify-center rounded-md text-muted-foreground hover:bg-muted hover:text-foreground';
const MENU = 'z-50 min-w-52 rounded-md border border-border bg-card p-1 text-sm shadow-lg';
const ITEM = 'cursor-default rounded px-2 py-1.5 outline-none data-[highlighted]:bg-muted data-[disabled]:opacity-40';
const POPOVER = 'z-50 w-[20rem] rounded-lg border border-border bg-card p-3 text-sm shadow-lg';

export interface ToolbarProps {
  embedded: boolean;
  search: string;
  setSearch: (s: string) => void;
  reordering: boolean;
  mode: ViewMode;
  setMode: (m: ViewMode) => void;
  tags: string[];
  tagColours: Record<string, string>;
  statusColours?: Record<string, string>;
  activeTags: ReadonlySet<string>;
  activeStatuses: ReadonlySet<string>;
  toggleTag: (t: string) => void;
  toggleStatus: (s: string) => void;
  clearFilters: () => void;
  selected: number;
  onBulkDelete: () => void;
  onBulkExport: () => void;
  clearSelection: () => void;
  onCancelReorder: () => void;
  onDoneReorder: () => void;
  /** Null for the favourites collection, which offers no Manage Groups menu. */
  manage: { create: () => void; addExisting?: () => void; reorder: () => void } | null;
}

function Chip({ pressed, onClick, children, style }: { pressed: boolean; onClick: () => void; children: ReactNode; style?: React.CSSProperties }) {
  return (
    <button
      type="button"
      aria-pressed={pressed}
      onClick={onClick}
      style={style}
      className={`inline-flex items-center gap-1 rounded-full border border-border px-2 py-0.5 text-xs ${pressed ? 'bg-primary text-primary-foreground' : 'hover:bg-muted'}`}
    >
      {children}
    </button>
  );
}

export function GroupsToolbar(p: ToolbarProps) {
  const { t } = useTranslation();
  const box = (
    <SearchBox
      // Wide enough for the whole placeholder.
      className="w-[17.5rem] max-w-full shrink-0"
      value={p.search}
      onChange={p.setSearch}
      disabled={p.reordering}
      placeholder={p.reordering ? '' : t('collections:groups:search placeholder')}
    />
  );
  const activeCount = p.activeTags.size + p.activeStatuses.size;
  return (
    <div className="flex flex-wrap items-center gap-2" role="toolbar" aria-label="Groups" data-groups-toolbar>
      {p.embedded ? (
        <Popover.Root>
          <Popover.Trigger asChild>
            <button type="button" title={t('collections:groups:tooltip:search')} aria-label={t('collections:groups:tooltip:search')} className={ICON_BUTTON}>
              <Search size={16} className={p.search ? 'fill-current' : ''} />
            </button>
          </Popover.Trigger>
          <Popover.Portal>
            <Popover.Content sideOffset={6} className={POPOVER}>
              {box}
            </Popover.Content>
          </Popover.Portal>
        </Popover.Root>
      ) : (
        box
      )}
      {!p.reordering && (
        <Popover.Root>
          <Popover.Trigger asChild>
            <button type="button" title={t('collections:groups:tooltip:filter')} aria-label={t('collections:groups:tooltip:filter')} className={ICON_BUTTON}>
              <Filter size={16} className={activeCount > 0 ? 'fill-current' : ''} />
              {activeCount > 0 && (
                <span className="absolute -right-1 -top-1 rounded-full bg-primary px-1 text-[10px] text-primary-foreground" data-filter-badge>
                  {activeCount}
                </span>
              )}
            </button>
          </Popover.Trigger>
          <Popover.Portal>
            <Popover.Content sideOffset={6} className={POPOVER} aria-label={t('collections:groups:label:filters')}>
              <div className="mb-2 flex items-center justify-between">
                <span className="font-semibold">{t('collections:groups:label:filters')}</span>
                {activeCount > 0 && (
                  <button type="button" className="text-xs text-primary hover:underline" onClick={p.clearFilters}>
                    {t('collections:groups:button:clear all')}
                  </button>
                )}
              </div>
              <div className="mb-1 text-xs text-muted-foreground">{t('collections:groups:label:status')}</div>
              <div className="mb-2 flex flex-wrap gap-1">
                {STATUSES.map((s) => (
                  <Chip key={s.key} pressed={p.activeStatuses.has(s.key)} onClick={() => p.toggleStatus(s.key)}>
                    <span className="size-2 rounded-full" style={{ background: statusColour(s.key, p.statusColours) }} />
                    {t(s.label)}
                  </Chip>
                ))}
              </div>
              {p.tags.length > 0 && (
                <>
                  <div className="mb-1 text-xs text-muted-foreground">{t('general:tags')}</div>
                  <div className="flex flex-wrap gap-1">
                    {p.tags.map((tag) => {
                      const c = p.tagColours[tag];
                      const on = p.activeTags.has(tag);
                      return (
                        <Chip
                          key={tag}
                          pressed={on}
                          onClick={() => p.toggleTag(tag)}
                          style={c ? (on ? { borderColor: c, background: c } : { borderColor: c, color: c }) : undefined}
                        >
                          #{tag}
                        </Chip>
                      );
                    })}
                  </div>
                </>
              )}
            </Popover.Content>
          </Popover.Portal>
        </Popover.Root>
      )}
      <ViewModeToggle mode={p.mode} onChange={p.setMode} />
      {p.selected > 0 && !p.reordering ? (
        <div className="flex items-center gap-2" data-selection-bar>
          <span className="text-sm">{t('collections:groups:n selected', { count: p.selected })}</span>
          <button type="button" className="h-8 rounded-md bg-destructive px-3 text-sm text-white" onClick={p.onBulkDelete}>
            {t('general:button:delete')}
          </button>
          <button type="button" className="h-8 rounded-md border border-border px-3 text-sm hover:bg-muted" onClick={p.onBulkExport}>
            {t('collections:groups:button:export')}
          </button>
          <button
            type="button"
            className={ICON_BUTTON}
            aria-label={t('collections:groups:aria:clear selection')}
            title={t('collections:groups:aria:clear selection')}
            onClick={p.clearSelection}
          >
            <X size={16} />
          </button>
        </div>
      ) : p.reordering ? (
        <div className="flex items-center gap-1">
          <button
            type="button"
            className={ICON_BUTTON}
            title={t('collections:groups:tooltip:cancel reorder')}
            aria-label={t('collections:groups:tooltip:cancel reorder')}
            onClick={p.onCancelReorder}
          >
            <X size={16} />
          </button>
          <button
            type="button"
            className={ICON_BUTTON}
            title={t('collections:groups:tooltip:done editing')}
            aria-label={t('collections:groups:tooltip:done editing')}
            onClick={p.onDoneReorder}
          >
            <Check size={16} />
          </button>
        </div>
      ) : (
        p.manage && (
          <DropdownMenu.Root>
            <DropdownMenu.Trigger asChild>
              <button type="button" className="h-8 rounded-md border border-border px-3 text-sm hover:bg-muted">
                {t('collections:groups:button:manage groups')}
              </button>
            </DropdownMenu.Trigger>
            <DropdownMenu.Portal>
              <DropdownMenu.Content align="end" sideOffset={6} className={MENU}>
                <DropdownMenu.Item className={ITEM} onSelect={p.manage.create}>
                  {t('collections:groups:menuitem:group creator')}
                </DropdownMenu.Item>
                {p.manage.addExisting && (
                  <DropdownMenu.Item className={ITEM} onSelect={p.manage.addExisting}>
                    {t('collections:groups:button:add existing group')}
                  </DropdownMenu.Item>
                )}
                <DropdownMenu.Item className={ITEM} onSelect={p.manage.reorder}>
                  {t('collections:groups:menuitem:edit groups')}
                </DropdownMenu.Item>
              </DropdownMenu.Content>
            </DropdownMenu.Portal>
          </DropdownMenu.Root>
        )
      )}
    </div>
  );
}
