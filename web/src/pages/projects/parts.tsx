// The projects page's controls: icon buttons, the search box, the filter
// and category popovers, the view switch and the sort controls.
import { forwardRef, useEffect, useRef, useState, type ButtonHTMLAttributes, type ReactNode } from 'react';
import { Popover } from 'radix-ui';
import { useTranslation } from 'react-i18next';
import { ArrowDown, ArrowUp, Check, ChevronDown, Filter, LayoutGrid, LibraryBig, List, RefreshCw, Search } from 'lucide-react';
import { CategoryDropdownView, moveMenuFocus, SearchBox as SharedSearchBox } from '../../ui/widgets';
import { categoryLabel, filterBadgeCount, isReversed, sortBase, withDirection, type ProjectViewMode, type SortBase, type SortingKey } from '../../lib/projects';
import type { ProjectsModel } from './model';
import { sortMenuPick, sortMenuToggle } from '../../lib/sections';

export const IconButton = forwardRef<HTMLButtonElement, ButtonHTMLAttributes<HTMLButtonElement> & { label: string; active?: boolean }>(function IconButton(
  { label, active, className = '', children, ...rest },
  ref,
) {
  return (
    <button
      ref={ref}
      type="button"
      aria-label={label}
      title={label}
      className={`relative inline-flex size-8 shrink-0 items-center justify-center rounded-md text-muted-foreground hover:bg-muted hover:text-foreground disabled:pointer-events-none disabled:opacity-50 ${active ? 'bg-primary/15 text-primary' : ''} ${className}`}
      {...rest}
    >
      {children}
    </button>
  );
});

export function RefreshButton({ spinning, onClick }: { spinning: boolean; onClick: () => void }) {
  const { t } = useTranslation();
  return (
    <IconButton label={t('projects:tooltip:refresh')} disabled={spinning} onClick={onClick} data-spinning={spinning || undefined}>
      <RefreshCw size={16} className={spinning ? 'animate-spin' : ''} />
    </IconButton>
  );
}

export function DownloadUnityButton({ onClick }: { onClick: () => void }) {
  return (
    <button
      type="button"
      onClick={onClick}
      className="inline-flex h-8 shrink-0 items-center rounded-md bg-[#0369a1] px-3 text-sm font-medium text-white hover:opacity-90"
    >
      Download Unity
    </button>
  );
}

/** The toolbar search: an icon while closed and empty, the input in the sky accent once opened. */
export function SearchBox({
  value,
  onChange,
  inputRef,
  alwaysOpen,
  openSignal = 0,
}: {
  value: string;
  onChange: (v: string) => void;
  inputRef: React.RefObject<HTMLInputElement | null>;
  alwaysOpen?: boolean;
  /** Opens the box each time it changes. */
  openSignal?: number;
}) {
  const [open, setOpen] = useState(value !== '');
  // The close that follows leaving the empty box (see onBlur); an open asked for meanwhile cancels it,
  // else the shortcut's focus, which comes with the next frame, could find the box gone.
  const closing = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(closing.current), []);
  useEffect(() => {
    if (openSignal === 0) return;
    clearTimeout(closing.current);
    setOpen(true);
  }, [openSignal]);
  const shown = alwaysOpen || open || value !== '';
  useEffect(() => {
    if (open && !alwaysOpen) inputRef.current?.focus();
  }, [open, alwaysOpen, inputRef]);
  if (!shown) {
    return (
      <IconButton label="Search" onClick={() => setOpen(true)} data-search-toggle>
        <Search size={16} />
      </IconButton>
    );
  }
  return (
    <SharedSearchBox
      accent="sky"
      className="w-56"
      inputClassName="h-8 compact:h-8"
      value={value}
      onChange={onChange}
      inputRef={inputRef}
      placeholder="Search Unity…"
      onFocus={() => setOpen(true)}
      // Closed a moment later, so that the press that moved the focus lands where it was aimed.
      onBlur={(e) => {
        if (e.target.value !== '') return;
        clearTimeout(closing.current);
        closing.current = setTimeout(() => inputRef.current?.value === '' && document.activeElement !== inputRef.current && setOpen(false), 200);
      }}
    />
  );
}

function Toggle({ checked, onClick, children }: { checked: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      role="menuitemcheckbox"
      aria-checked={checked}
      onClick={onClick}
      className="flex w-full items-center gap-2 rounded px-2 py-1 text-left text-sm hover:bg-muted"
    >
      <span className="flex size-4 shrink-0 items-center justify-center">{checked && <Check size={14} />}</span>
      <span className="min-w-0 flex-1 truncate">{children}</span>
    </button>
  );
}

const toggled = (set: ReadonlySet<string>, key: string) => {
  const next = new Set(set);
  if (next.has(key)) next.delete(key);
  else next.add(key);
  return next;
};

const POPOVER = 'z-50 rounded-md border border-border bg-popover p-1.5 text-popover-foreground shadow-lg';

export function FilterButton({ m }: { m: ProjectsModel }) {
  const { t } = useTranslation();
  const badge = filterBadgeCount(m.filterVersions, m.filterTypes);
  return (
    <Popover.Root>
      <Popover.Trigger asChild>
        <IconButton label="Filter" active={badge > 0}>
          <Filter size={16} />
          {badge > 0 && (
            <span data-filter-badge className="absolute -right-1 -top-1 rounded-full bg-primary px-1 text-[10px] leading-4 text-primary-foreground">
              {badge}
            </span>
          )}
        </IconButton>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content align="start" sideOffset={6} className={`${POPOVER} w-64`} aria-label="Filters">
          <div className="px-2 pb-1 pt-0.5 text-xs font-semibold uppercase text-muted-foreground">Unity Version</div>
          {m.versions.length === 0 && <div className="px-2 py-1 text-sm text-muted-foreground">No projects yet.</div>}
          {m.versions.map((v) => (
            <Toggle key={v} checked={m.filterVersions.has(v)} onClick={() => m.setFilterVersions(toggled(m.filterVersions, v))}>
              {v}
            </Toggle>
          ))}
          <div className="px-2 pb-1 pt-2 text-xs font-semibold uppercase text-muted-foreground">Type</div>
          {m.categories.length === 0 && <div className="px-2 py-1 text-sm text-muted-foreground">No projects yet.</div>}
          {m.categories.map((c) => (
            <Toggle key={c} checked={m.filterTypes.has(c)} onClick={() => m.setFilterTypes(toggled(m.filterTypes, c))}>
              {categoryLabel(c, t)}
            </Toggle>
          ))}
          {badge > 0 && (
            <button
              type="button"
              className="mt-1 w-full rounded border-t border-border px-2 py-1 text-left text-sm text-muted-foreground hover:bg-muted"
              onClick={() => {
                m.setFilterVersions(new Set());
                m.setFilterTypes(new Set());
              }}
            >
              Clear filters
            </button>
          )}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

/** The category dropdown: only with split on and the list loaded. */
export function CategoryDropdown({ m }: { m: ProjectsModel }) {
  const { t } = useTranslation();
  if (!m.split || !m.projectsQuery.isSuccess) return null;
  const label =
    m.selectedCategories.size === 0
      ? `All (${m.projects.length})`
      : m.selectedCategories.size === 1
        ? categoryLabel([...m.selectedCategories][0], t)
        : `${m.selectedCategories.size} ${t('projects:type')}`;
  return (
    <CategoryDropdownView
      label={label}
      allLabel="All"
      total={m.projects.length}
      items={m.categories.map((c) => ({ key: c, label: categoryLabel(c, t), count: m.counts.get(c) ?? 0 }))}
      selected={m.selectedCategories}
      onChange={m.setSelectedCategories}
    />
  );
}

const MODE_ICONS: Record<ProjectViewMode, typeof List> = { List, Grid: LayoutGrid, Library: LibraryBig };

export function ViewSwitch({ m, threeWay }: { m: ProjectsModel; threeWay?: boolean }) {
  const { t } = useTranslation();
  const labels: Record<ProjectViewMode, string> = { List: t('projects:list view'), Grid: t('projects:grid view'), Library: 'Library Mode' };
  if (threeWay || m.libraryEnabled) {
    return (
      <div className="flex items-center gap-0.5 rounded-md border border-border p-0.5" role="group" aria-label="View mode">
        {(['List', 'Grid', 'Library'] as const).map((mode) => {
          const Icon = MODE_ICONS[mode];
          return (
            <IconButton
              key={mode}
              label={labels[mode]}
              active={m.mode === mode}
              aria-pressed={m.mode === mode}
              className="size-7"
              onClick={() => void m.setViewMode(mode)}
            >
              <Icon size={15} />
            </IconButton>
          );
        })}
      </div>
    );
  }
  const Icon = MODE_ICONS[m.mode];
  return (
    <IconButton label={labels[m.mode]} onClick={() => void m.setViewMode(m.mode === 'List' ? 'Grid' : 'List')}>
      <Icon size={16} />
    </IconButton>
  );
}

export const SORT_LABELS: Record<SortBase, string> = {
  name: 'general:name',
  type: 'projects:type',
  unity: 'projects:unity',
  packages: 'projects:packages',
  createdAt: 'general:created at',
  lastModified: 'general:last modified',
};

/** Grid mode's sort select and reverse button. */
export function GridSort({ m }: { m: ProjectsModel }) {
  const { t } = useTranslation();
  const base = sortBase(m.sorting);
  const shownBase: SortBase = base === 'custom' ? 'lastModified' : base;
  const reversed = isReversed(m.sorting);
  const label = t(SORT_LABELS[shownBase]);
  const tip = `Sorted by ${label}, ${reversed ? 'ascending' : 'descending'} — click to reverse`;
  return (
    <div className="flex items-center gap-1.5 text-sm">
      <span className="text-muted-foreground">{t('projects:sort by')}</span>
      <select
        aria-label="Sort by"
        className="h-8 rounded-md border border-border bg-card px-2 text-sm"
        value={shownBase}
        onChange={(e) => void m.setSorting(withDirection(e.target.value as SortBase, reversed))}
      >
        {(['name', 'type', 'unity', 'packages', 'createdAt', 'lastModified'] as const).map((k) => (
          <option key={k} value={k}>
            {t(SORT_LABELS[k])}
          </option>
        ))}
      </select>
      <IconButton label="Reverse sort order" title={tip} onClick={() => void m.setSorting(withDirection(shownBase, !reversed))}>
        {reversed ? <ArrowUp size={16} /> : <ArrowDown size={16} />}
      </IconButton>
    </div>
  );
}

/** Library mode's sort menu. */
export function LibrarySortMenu({ m }: { m: ProjectsModel }) {
  const { t } = useTranslation();
  const base = sortBase(m.sorting);
  const reversed = isReversed(m.sorting);
  const [open, setOpen] = useState(false);
  const pick = (key: SortingKey) => {
    setOpen(false);
    void m.setSorting(key);
  };
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger asChild>
        <IconButton label="Sort by">{reversed ? <ArrowUp size={16} /> : <ArrowDown size={16} />}</IconButton>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content align="start" sideOffset={6} className={`${POPOVER} w-52`} role="menu" aria-label="Sort by" onKeyDown={moveMenuFocus}>
          {(['name', 'type', 'unity', 'createdAt', 'lastModified'] as const).map((k) => (
            <Toggle key={k} checked={base === k} onClick={() => pick(sortMenuPick(m.sorting, k))}>
              {t(SORT_LABELS[k])}
            </Toggle>
          ))}
          <div className="my-1 h-px bg-border" />
          <button
            type="button"
            role="menuitem"
            className="flex w-full items-center gap-2 rounded px-2 py-1 text-left text-sm hover:bg-muted"
            onClick={() => pick(sortMenuToggle(m.sorting, 'lastModified') as SortingKey)}
          >
            {reversed ? <ArrowUp size={14} /> : <ArrowDown size={14} />}
            {reversed ? 'Ascending' : 'Descending'}
          </button>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

/** Keeps a ref to the latest value (handlers of long-lived listeners). */
export function useLatest<T>(value: T) {
  const ref = useRef(value);
  ref.current = value;
  return ref;
}
