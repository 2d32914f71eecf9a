// The package table's toolbar: title and refresh, search, the hidden-packages
// toggle, the places of the bulk actions, the package filters and "Add to
// Resources…".
import { useEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { DropdownMenu } from 'radix-ui';
import { Check, ChevronDown, Eye, EyeOff, FolderPlus, RefreshCw, Search, SlidersHorizontal } from 'lucide-react';
import { allTags, UNTAGGED, type TagMap } from '../../../lib/packageLabels';
import { CURATED_REPOSITORY, OFFICIAL_REPOSITORY } from '../../../lib/packageRows';
import { filterBadgeCount, hiddenToggleTooltip, matchingRepositories, type GroupingMode } from '../../../lib/packageTable';
import type { RepositoriesInfo } from '../../../lib/repositories';
import { openLabelsManagerDialog, openTagEditorDialog, setProjectTagCategory, TagDot } from '../../../ui/packageLabels';
import { translatePlain as tp } from '../../../ui/translate';
import { openAddRepository } from '../../repositories/flows';
import { confirmShowPrerelease } from './dialogs';
import { clearRepositoryFilters, setDefaultGroupingMode, setLocalUserHidden, setRepositoryShown, setShowPrerelease } from './queries';
import './texts';

const TOOL_BUTTON =
  'inline-flex h-8 items-center gap-1.5 rounded-md border border-border px-2.5 text-sm hover:bg-muted disabled:pointer-events-none disabled:opacity-50';

/** The search icon button that opens into a field; the field stays open while it holds text. */
export function SearchField({
  value,
  onChange,
  inputRef,
  openSignal,
}: {
  value: string;
  onChange: (v: string) => void;
  inputRef: RefObject<HTMLInputElement | null>;
  /** Each change opens the field and focuses it. */
  openSignal: number;
}) {
  const [open, setOpen] = useState(value !== '');
  const shown = open || value !== '';
  useEffect(() => {
    if (openSignal > 0) setOpen(true);
  }, [openSignal]);
  useEffect(() => {
    if (open) inputRef.current?.focus();
  }, [open, openSignal, inputRef]);
  if (!shown)
    return (
      <button type="button" className={TOOL_BUTTON} aria-label="Search packages" title="Search packages" onClick={() => setOpen(true)}>
        <Search size={14} aria-hidden />
      </button>
    );
  return (
    <div className="relative flex items-center">
      <Search size={14} aria-hidden className="pointer-events-none absolute left-2 text-muted-foreground" />
      <input
        ref={inputRef}
        type="search"
        aria-label="Search packages"
        data-package-search
        placeholder="Search packages…"
        className="h-8 w-56 rounded-md border border-border bg-transparent pl-7 pr-2 text-sm outline-none focus:ring-2 focus:ring-primary/40"
        value={value}
        onChange={(e) => onChange(e.target.value)}
        onBlur={() => setOpen(false)}
      />
    </div>
  );
}

export function HiddenToggle({ count, upgradable, shown, onToggle }: { count: number; upgradable: number; shown: boolean; onToggle: () => void }) {
  return (
    <button
      type="button"
      aria-pressed={shown}
      data-hidden-toggle
      title={hiddenToggleTooltip(shown, upgradable)}
      className={`${TOOL_BUTTON} ${shown ? 'bg-secondary' : ''}`}
      onClick={onToggle}
    >
      {shown ? <EyeOff size={14} aria-hidden /> : <Eye size={14} aria-hidden />}
      Hidden ({count}){upgradable > 0 && <span className="rounded-full bg-warning px-1.5 text-[11px] font-semibold text-warning-foreground">{upgradable}</span>}
    </button>
  );
}

type FilterSection = 'repositories' | 'tags' | 'grouping' | 'categories' | 'other';

const CHECK_ITEM = 'flex cursor-default items-center gap-2 rounded px-2 py-1.5 text-sm outline-none data-[highlighted]:bg-muted';

/** A filter menu's check entry that keeps the menu open, with an optional count on its right. */
export function FilterCheck({
  checked,
  children,
  onToggle,
  testId,
  count,
}: {
  checked: boolean;
  children: ReactNode;
  onToggle: () => void;
  testId?: string;
  count?: number;
}) {
  return (
    <DropdownMenu.CheckboxItem
      className={CHECK_ITEM}
      checked={checked}
      data-filter-entry={testId}
      onSelect={(e) => {
        e.preventDefault();
        onToggle();
      }}
    >
      <span className="flex size-4 items-center justify-center rounded border border-border">
        <DropdownMenu.ItemIndicator>
          <Check size={12} aria-hidden />
        </DropdownMenu.ItemIndicator>
      </span>
      <span className="min-w-0 flex-1 truncate">{children}</span>
      {count !== undefined && <span className="text-xs text-muted-foreground">{count}</span>}
    </DropdownMenu.CheckboxItem>
  );
}

export interface FiltersProps {
  projectPath: string;
  info: RepositoriesInfo | undefined;
  tagFilter: ReadonlySet<string>;
  setTagFilter: (s: Set<string>) => void;
  tagMap: TagMap;
  knownTags: readonly string[];
  excluded: ReadonlySet<string>;
  grouping: boolean;
  mode: GroupingMode;
  setMode: (m: GroupingMode) => void;
  allRows: ReadonlyArray<{ id: string; displayName: string }>;
}

export function FiltersMenu(p: FiltersProps) {
  const client = useQueryClient();
  const [section, setSection] = useState<FilterSection>('repositories');
  const [repoSearch, setRepoSearch] = useState('');
  const current: FilterSection = !p.grouping && (section === 'grouping' || section === 'categories') ? 'repositories' : section;
  const badge = filterBadgeCount(p.info, p.tagFilter);
  const tags = allTags(p.tagMap, p.knownTags);
  const hiddenRepos = new Set(p.info?.hidden_user_repositories ?? []);
  const toggleTag = (tag: string) => {
    const next = new Set(p.tagFilter);
    if (next.has(tag)) next.delete(tag);
    else next.add(tag);
    p.setTagFilter(next);
  };
  const sections: Array<[FilterSection, string]> = [
    ['repositories', 'Repositories'],
    ['tags', 'Tags'],
    ...(p.grouping
      ? ([
          ['grouping', 'Grouping'],
          ['categories', 'Categories'],
        ] as Array<[FilterSection, string]>)
      : []),
    ['other', 'Other'],
  ];
  const repoEntry = (id: string, label: string) => (
    <FilterCheck key={id} checked={!hiddenRepos.has(id)} testId={id} onToggle={() => void setRepositoryShown(client, id, hiddenRepos.has(id))}>
      {label}
    </FilterCheck>
  );
  const noTags = <p className="px-2 py-1.5 text-sm text-muted-foreground">{tp('projects:manage:menu:no tags yet')}</p>;
  const clear = async () => {
    p.setTagFilter(new Set());
    await clearRepositoryFilters(client, p.info);
  };
  return (
    <DropdownMenu.Root modal={false}>
      <DropdownMenu.Trigger className={TOOL_BUTTON} data-package-filters>
        <SlidersHorizontal size={14} aria-hidden />
        {tp('projects:manage:button:package filters')}
        {badge > 0 && (
          <span data-filter-badge className="rounded-full bg-primary px-1.5 text-[11px] font-semibold text-primary-foreground">
            {badge}
          </span>
        )}
        <ChevronDown size={12} aria-hidden className="opacity-60" />
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          align="end"
          sideOffset={4}
          data-filters-menu
          className="z-50 flex w-[18rem] flex-col overflow-hidden rounded-lg border border-border bg-popover text-popover-foreground shadow-xl"
          style={{ maxHeight: '24rem' }}
        >
          <div className="flex flex-wrap items-center gap-1 border-b border-border p-1.5">
            {sections.map(([id, label]) => (
              <button
                key={id}
                type="button"
                data-filter-section={id}
                aria-pressed={current === id}
                className={`rounded px-2 py-0.5 text-xs ${current === id ? 'bg-primary text-primary-foreground' : 'hover:bg-muted'}`}
                onClick={() => setSection(id)}
              >
                {label}
              </button>
            ))}
            {badge > 0 && (
              <button type="button" className="ml-auto text-xs text-primary hover:underline" data-clear-filters onClick={() => void clear()}>
                Clear filters
              </button>
            )}
          </div>
          <div className="min-h-0 flex-1 overflow-auto p-1">
            {current === 'repositories' && (
              <>
                <input
                  type="search"
                  placeholder="Search repositories…"
                  aria-label="Search repositories"
                  className="mb-1 h-8 w-full rounded-md border border-border bg-transparent px-2 text-sm outline-none"
                  value={repoSearch}
                  onChange={(e) => setRepoSearch(e.target.value)}
                  onKeyDown={(e) => e.stopPropagation()}
                />
                {repoSearch === '' && (
                  <>
                    {repoEntry(OFFICIAL_REPOSITORY, tp('vpm repositories:source:official'))}
                    {repoEntry(CURATED_REPOSITORY, tp('vpm repositories:source:curated'))}
                    <FilterCheck
                      checked={!p.info?.hide_local_user_packages}
                      testId="local"
                      onToggle={() => void setLocalUserHidden(client, !p.info?.hide_local_user_packages)}
                    >
                      {tp('vpm repositories:source:local')}
                    </FilterCheck>
                    <DropdownMenu.Separator className="my-1 h-px bg-border" />
                  </>
                )}
                {matchingRepositories(p.info?.user_repositories ?? [], repoSearch).map((r) => repoEntry(r.id, r.display_name))}
              </>
            )}
            {current === 'tags' && (
              <>
                <div className="flex items-center justify-between px-2 py-1">
                  <span className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">{tp('general:tags')}</span>
                  <DropdownMenu.Item
                    className="cursor-default text-xs text-primary outline-none hover:underline"
                    onSelect={() => openTagEditorDialog(p.allRows)}
                  >
                    Edit tags…
                  </DropdownMenu.Item>
                </div>
                <FilterCheck checked={p.tagFilter.has(UNTAGGED)} testId={UNTAGGED} onToggle={() => toggleTag(UNTAGGED)}>
                  {tp('general:untagged')}
                </FilterCheck>
                {tags.length === 0
                  ? noTags
                  : tags.map((t) => (
                      <FilterCheck key={t} checked={p.tagFilter.has(t)} testId={`tag:${t}`} onToggle={() => toggleTag(t)}>
                        <span className="inline-flex items-center gap-1.5">
                          <TagDot tag={t} />
                          {t}
                        </span>
                      </FilterCheck>
                    ))}
              </>
            )}
            {current === 'grouping' && (
              <div className="flex flex-col gap-2 p-1">
                <div className="flex gap-1">
                  {(
                    [
                      ['status', 'By Status'],
                      ['tag', 'By Tag'],
                    ] as const
                  ).map(([m, label]) => (
                    <button
                      key={m}
                      type="button"
                      aria-pressed={p.mode === m}
                      data-grouping-mode={m}
                      className={`flex-1 rounded-md border px-2 py-1 text-sm ${p.mode === m ? 'border-primary bg-primary/10 text-primary' : 'border-border hover:bg-muted'}`}
                      onClick={() => p.setMode(m)}
                    >
                      {label}
                    </button>
                  ))}
                </div>
                <button type="button" className="text-left text-xs text-primary hover:underline" onClick={() => void setDefaultGroupingMode(client, p.mode)}>
                  Set &quot;{p.mode === 'tag' ? 'By Tag' : 'By Status'}&quot; as the default for every project
                </button>
              </div>
            )}
            {current === 'categories' && (
              <>
                <div className="px-2 py-1 text-xs font-semibold uppercase tracking-wide text-muted-foreground">Categories in this project</div>
                {tags.length === 0
                  ? noTags
                  : tags.map((t) => (
                      <FilterCheck
                        key={t}
                        checked={!p.excluded.has(t)}
                        testId={`category:${t}`}
                        onToggle={() => void setProjectTagCategory(client, p.projectPath, t, p.excluded.has(t))}
                      >
                        <span className="inline-flex items-center gap-1.5">
                          <TagDot tag={t} />
                          {t}
                        </span>
                      </FilterCheck>
                    ))}
              </>
            )}
            {current === 'other' && (
              <>
                <FilterCheck
                  checked={p.info?.show_prerelease_packages ?? false}
                  testId="prerelease"
                  onToggle={() => {
                    if (p.info?.show_prerelease_packages) void setShowPrerelease(client, false);
                    else
                      void confirmShowPrerelease().then((yes) => {
                        if (yes) void setShowPrerelease(client, true);
                      });
                  }}
                >
                  {tp('settings:show prerelease')}
                </FilterCheck>
                <DropdownMenu.Item className={CHECK_ITEM} onSelect={() => openLabelsManagerDialog()}>
                  Manage nicknames &amp; hidden packages…
                </DropdownMenu.Item>
              </>
            )}
          </div>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

export function Toolbar({ refreshing, onRefresh, search, children }: { refreshing: boolean; onRefresh: () => void; search: ReactNode; children: ReactNode }) {
  const client = useQueryClient();
  return (
    <div className="flex flex-wrap items-start justify-between gap-2" data-package-toolbar>
      <div className="flex min-w-0 flex-col">
        <div className="flex items-center gap-1.5">
          <h2 className="text-base font-semibold">{tp('projects:manage:manage packages')}</h2>
          <button
            type="button"
            aria-label={tp('projects:manage:tooltip:refresh packages')}
            title={tp('projects:manage:tooltip:refresh packages')}
            disabled={refreshing}
            onClick={onRefresh}
            className="inline-flex size-7 items-center justify-center rounded-md hover:bg-muted disabled:pointer-events-none disabled:opacity-50"
          >
            <RefreshCw size={14} className={refreshing ? 'animate-spin' : ''} />
          </button>
        </div>
        <p className="text-xs text-muted-foreground">
          Installed packages and everything available from your repositories, grouped below. Drag a row to reorder it, or right-click for tags and more.
        </p>
      </div>
      <div className="flex flex-wrap items-center gap-1.5">
        {search}
        {children}
        <button
          type="button"
          className={TOOL_BUTTON}
          title={'Add a VPM repository (a listing URL or ZUR link) to Resources -- same as Resources → Repositories\' own "Submit Repository" button.'}
          onClick={() => void openAddRepository(client)}
        >
          <FolderPlus size={14} aria-hidden />
          Add to Resources…
        </button>
      </div>
    </div>
  );
}

export { TOOL_BUTTON };
