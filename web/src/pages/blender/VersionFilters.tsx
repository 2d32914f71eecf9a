// The filter button of the Blender versions page: a popover of channel and
// type toggles, each with the number of versions holding that value.
import type { ReactNode } from 'react';
import { Popover } from 'radix-ui';
import { useTranslation } from 'react-i18next';
import { Check, Filter } from 'lucide-react';
import { BLENDER_CHANNELS, type BlenderInstalledVersion, CATEGORY_TABS, channelColor, filterCounts, toggleCollapsed } from '../../lib/blenderVersions';

const POPOVER = 'z-50 w-64 rounded-md border border-border bg-popover p-1.5 text-popover-foreground shadow-lg';

function Toggle({ checked, onClick, children }: { checked: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      role="menuitemcheckbox"
      aria-checked={checked}
      onClick={onClick}
      className="flex w-full items-center gap-2 rounded px-2 py-1 text-left text-sm hover:bg-muted"
    >
      <span className="flex size-4 shrink-0 items-center justify-center rounded border border-border">{checked && <Check size={12} />}</span>
      <span className="flex min-w-0 flex-1 items-center gap-1.5 truncate">{children}</span>
    </button>
  );
}

export interface FilterSets {
  channels: Set<string>;
  categories: Set<string>;
  setChannels: (s: Set<string>) => void;
  setCategories: (s: Set<string>) => void;
}

/** Empties both filter sets. */
export const clearFilters = (f: FilterSets) => {
  f.setChannels(new Set());
  f.setCategories(new Set());
};

export function ClearFiltersButton({ f, className = '' }: { f: FilterSets; className?: string }) {
  const { t } = useTranslation();
  return (
    <button type="button" className={`rounded px-2 py-1 text-sm text-muted-foreground hover:bg-muted ${className}`} onClick={() => clearFilters(f)}>
      {t('blender:projects:button:clear filters')}
    </button>
  );
}

export function VersionFilterButton({ all, f }: { all: readonly BlenderInstalledVersion[]; f: FilterSets }) {
  const { t } = useTranslation();
  const counts = filterCounts(all);
  const badge = f.channels.size + f.categories.size;
  const label = t('blender:projects:tooltip:filter');
  return (
    <Popover.Root>
      <Popover.Trigger asChild>
        <button
          type="button"
          aria-label={label}
          title={label}
          className={`relative inline-flex size-8 shrink-0 items-center justify-center rounded-md hover:bg-muted ${badge > 0 ? 'bg-primary text-primary-foreground' : 'text-muted-foreground'}`}
        >
          <Filter size={16} />
          {badge > 0 && (
            <span data-filter-badge className="absolute -right-1 -top-1 rounded-full bg-orange-500 px-1 text-[10px] leading-4 text-white">
              {badge}
            </span>
          )}
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content align="start" sideOffset={6} className={POPOVER} aria-label={label}>
          <div className="px-2 pb-1 pt-0.5 text-xs font-semibold uppercase text-muted-foreground">{t('blender:projects:label:channel')}</div>
          {BLENDER_CHANNELS.map((c) => (
            <Toggle key={c} checked={f.channels.has(c)} onClick={() => f.setChannels(toggleCollapsed(f.channels, c))}>
              <span className="inline-block size-1.5 shrink-0 rounded-full" style={{ backgroundColor: channelColor(c) }} />
              <span className="flex-1">{c}</span>
              <span className="text-muted-foreground">{counts.channels.get(c) ?? 0}</span>
            </Toggle>
          ))}
          <div className="px-2 pb-1 pt-2 text-xs font-semibold uppercase text-muted-foreground">{t('blender:projects:label:type')}</div>
          {CATEGORY_TABS.map((c) => (
            <Toggle key={c} checked={f.categories.has(c)} onClick={() => f.setCategories(toggleCollapsed(f.categories, c))}>
              <span className="flex-1">{c}</span>
              <span className="text-muted-foreground">{counts.categories.get(c) ?? 0}</span>
            </Toggle>
          ))}
          {badge > 0 && <ClearFiltersButton f={f} className="mt-1 w-full border-t border-border text-left" />}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
