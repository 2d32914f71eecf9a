// The filter bar of the catalog page: the Databases popover, the tab, the
// repository and Unity filters, the tag chips, Clear, the Hidden toggle and
// the count.
import { Popover } from 'radix-ui';
import { Database, Tags } from 'lucide-react';
import { UNTAGGED } from '../../lib/packageLabels';
import { chipStyle } from '../../ui/packageLabels/Chips';
import { openLabelsManagerDialog } from '../../ui/packageLabels';
import { openCustomDatabasesDialog } from '../../ui/catalog';

export interface CatalogSource {
  id: string;
  label: string;
  count: number;
}

export interface CatalogFiltersProps {
  tab: 'packages' | 'repositories';
  onTab: (t: 'packages' | 'repositories') => void;
  packageCount: number;
  repositoryCount: number;
  sources: readonly CatalogSource[];
  disabledSources: ReadonlySet<string>;
  onDisabledSources: (s: Set<string>) => void;
  repoFilter: string;
  onRepoFilter: (v: string) => void;
  unityFilter: string;
  onUnityFilter: (v: string) => void;
  unityLines: readonly string[];
  tags: ReadonlyArray<{ tag: string; color: string }>;
  tagFilters: ReadonlySet<string>;
  onTagFilters: (s: Set<string>) => void;
  active: boolean;
  onClear: () => void;
  hiddenCount: number;
  showHidden: boolean;
  onShowHidden: (v: boolean) => void;
  countText: string;
}

const SELECT = 'h-8 rounded-md border border-border bg-card px-2 text-sm';
const UNTAGGED_COLOR = '#94a3b8';

function TagChipToggle({ tag, label, color, selected, onClick }: { tag: string; label: string; color: string; selected: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      aria-pressed={selected}
      data-tag-filter={tag}
      className="inline-flex h-7 items-center rounded-full border px-2.5 text-xs font-medium"
      style={selected ? { background: color, borderColor: color, color: '#fff' } : { ...chipStyle(color), backgroundColor: 'transparent' }}
      onClick={onClick}
    >
      {label}
    </button>
  );
}

export function CatalogFilters(p: CatalogFiltersProps) {
  const checked = p.sources.filter((s) => !p.disabledSources.has(s.id)).length;
  const toggleSource = (id: string) => {
    const next = new Set(p.disabledSources);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    p.onDisabledSources(next);
  };
  const toggleTag = (tag: string) => {
    const next = new Set(p.tagFilters);
    if (next.has(tag)) next.delete(tag);
    else next.add(tag);
    p.onTagFilters(next);
  };
  return (
    <div className="flex flex-wrap items-center gap-2" data-catalog-filters>
      <Popover.Root>
        <Popover.Trigger asChild>
          <button type="button" className={`${SELECT} inline-flex items-center gap-1.5`} data-databases-button>
            <Database size={14} aria-hidden />
            {`Databases (${checked}/${p.sources.length})`}
          </button>
        </Popover.Trigger>
        <Popover.Portal>
          <Popover.Content
            align="start"
            sideOffset={4}
            data-databases-popover
            className="z-50 flex w-72 flex-col gap-2 rounded-lg border border-border bg-popover p-3 text-sm text-popover-foreground shadow-xl"
          >
            <p className="text-xs text-muted-foreground">Packages show up while at least one of their databases is checked.</p>
            {p.sources.map((s) => (
              <label key={s.id} className="flex items-center gap-2" data-source={s.id}>
                <input type="checkbox" checked={!p.disabledSources.has(s.id)} onChange={() => toggleSource(s.id)} />
                <span className="min-w-0 flex-1 truncate">{s.label}</span>
                <span className="text-xs text-muted-foreground">{s.count}</span>
              </label>
            ))}
            <button type="button" className="self-start text-xs text-primary hover:underline" onClick={() => void openCustomDatabasesDialog()}>
              Manage databases…
            </button>
          </Popover.Content>
        </Popover.Portal>
      </Popover.Root>
      <select aria-label="Tab" className={SELECT} value={p.tab} onChange={(e) => p.onTab(e.target.value === 'repositories' ? 'repositories' : 'packages')}>
        <option value="packages">{`Packages (${p.packageCount})`}</option>
        <option value="repositories">{`Repositories (${p.repositoryCount})`}</option>
      </select>
      <select aria-label="Repository filter" className={SELECT} value={p.repoFilter} onChange={(e) => p.onRepoFilter(e.target.value)}>
        <option value="all">All repos</option>
        <option value="added">Repo added</option>
        <option value="not-added">Repo not added</option>
      </select>
      <select aria-label="Unity filter" className={SELECT} value={p.unityFilter} onChange={(e) => p.onUnityFilter(e.target.value)}>
        <option value="all">Any Unity version</option>
        {p.unityLines.map((l) => (
          <option key={l} value={l}>{`Unity ${l}+`}</option>
        ))}
        {/* A stored line no editor has any more stays choosable while it is the filter. */}
        {p.unityFilter !== 'all' && p.unityFilter !== 'none' && !p.unityLines.includes(p.unityFilter) && (
          <option value={p.unityFilter}>{`Unity ${p.unityFilter}+`}</option>
        )}
        <option value="none">Not declared</option>
      </select>
      {p.tab === 'packages' && (
        <div className="flex flex-wrap items-center gap-1" role="group" aria-label="Tags">
          <TagChipToggle tag={UNTAGGED} label="Untagged" color={UNTAGGED_COLOR} selected={p.tagFilters.has(UNTAGGED)} onClick={() => toggleTag(UNTAGGED)} />
          {p.tags.map(({ tag, color }) => (
            <TagChipToggle key={tag} tag={tag} label={tag} color={color} selected={p.tagFilters.has(tag)} onClick={() => toggleTag(tag)} />
          ))}
        </div>
      )}
      {p.active && (
        <button type="button" className="h-8 rounded-md px-2 text-sm text-primary hover:bg-muted" onClick={p.onClear}>
          Clear
        </button>
      )}
      {p.tab === 'packages' && p.hiddenCount > 0 && (
        <button
          type="button"
          aria-pressed={p.showHidden}
          className={`h-8 rounded-md border border-border px-2 text-sm ${p.showHidden ? 'bg-secondary' : ''}`}
          onClick={() => p.onShowHidden(!p.showHidden)}
        >
          {`Hidden (${p.hiddenCount})`}
        </button>
      )}
      <span className="text-sm text-muted-foreground" data-catalog-count>
        {p.countText}
      </span>
      {p.tab === 'packages' && (
        <>
          <button
            type="button"
            title="Manage nicknames & hidden packages…"
            aria-label="Manage nicknames & hidden packages…"
            className="inline-flex size-8 items-center justify-center rounded-md text-muted-foreground hover:bg-muted hover:text-foreground"
            onClick={() => void openLabelsManagerDialog()}
          >
            <Tags size={16} />
          </button>
          <span className="ml-auto text-xs text-muted-foreground">Installing adds the repo automatically if needed.</span>
        </>
      )}
    </div>
  );
}
