// The VPM Packages tab: toolbar, progress strip and the virtualised,
// grouped, drag-orderable package table.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type MouseEvent } from 'react';
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { measureElement, useVirtualizer } from '@tanstack/react-virtual';
import { DndContext, closestCenter, type DragEndEvent } from '@dnd-kit/core';
import { useDragSensors } from '../../../ui/dragSensor';
import { SortableContext, useSortable, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { ChevronDown, ChevronRight, GripVertical, Play } from 'lucide-react';
import { ContextMenu } from 'radix-ui';
import type { FileProgress, PackageOperation } from '../../../lib/changes';
import type { PackageRow } from '../../../lib/packageRows';
import { UNTAGGED } from '../../../lib/packageLabels';
import {
  ADDED,
  buildSections,
  categoryOrderAfterDrop,
  hiddenCounts,
  isDraggableSection,
  linkChips,
  listEntries,
  mergeCustomOrder,
  NEEDS_UPDATES,
  NOT_ADDED,
  progressStrip,
  rowOrderAfterDrop,
  tableRows,
  visibleRowIds,
  type ListEntry,
  type Section,
} from '../../../lib/packageTable';
import type { RepositoriesInfo } from '../../../lib/repositories';
import { applyChangesMutation } from '../../../ui/changes';
import { packageJobs } from '../../../ui/jobStores';
import { useNativeEvent } from '../../../ui/nativeEvents';
import {
  setProjectCategoryOrder,
  useKnownTags,
  useHiddenPackages,
  useNicknames,
  usePackageTags,
  useProjectCategoryOrder,
  useProjectTagsExcluded,
} from '../../../ui/packageLabels';
import { usePersistedBoolean, usePersistedSet, usePersistedText } from '../../../ui/persisted';
import { translatePlain as tp } from '../../../ui/translate';
import { openRepositoryPackages } from '../../repositories/RepositoriesPage';
import { usePageContext } from '../context';
import { saveCustomOrder, useCustomOrder, useGroupingMode, useGroupSwitch, useUserPackages } from './queries';
import { BulkControls, useBulkSelection } from './bulk';
import { COLUMNS, RowMenuContent, RowView, type RowActions, type RowViewProps } from './Row';
import { FiltersMenu, HiddenToggle, SearchField, Toolbar, TOOL_BUTTON } from './Toolbar';
import './texts';

export interface PackageTableProps {
  projectPath: string;
  rows: readonly PackageRow[];
  repositoriesInfo: RepositoriesInfo | undefined;
  onRefresh: () => void;
}

const STATUS_LABELS: Record<string, string> = {
  [NEEDS_UPDATES]: 'projects:manage:needs updates',
  [ADDED]: 'projects:manage:added',
  [NOT_ADDED]: 'projects:manage:not added',
};

const HEADER_HEIGHT = 36;
const ROW_HEIGHT = 46;

// What decides a row's height: its tag chips, its link chips and the Hidden badge.
const chipCounts = new WeakMap<PackageRow, number>();
function rowShape(row: PackageRow, tags: readonly string[] | undefined, hidden: boolean): string {
  let chips = chipCounts.get(row);
  if (chips === undefined) {
    chips = linkChips(row, Date.now()).length;
    chipCounts.set(row, chips);
  }
  return `${Math.min(tags?.length ?? 0, 5)}:${chips}:${hidden ? 1 : 0}`;
}

/** The same set object while its members stay the same. */
function useStableSet([set, write]: [Set<string>, (v: Set<string>) => void]): [Set<string>, (v: Set<string>) => void] {
  const key = [...set].join('\n');
  // eslint-disable-next-line react-hooks/exhaustive-deps
  return [useMemo(() => set, [key]), write];
}

function sectionLabel(s: Section): string {
  if (STATUS_LABELS[s.key]) return tp(STATUS_LABELS[s.key]);
  if (s.key === `tag:${UNTAGGED}`) return tp('general:untagged');
  return s.tag ?? s.key;
}

function usePackageUpdateInProgress() {
  const [busy, setBusy] = useState(false);
  useNativeEvent<boolean>('package-update-in-progress', (e) => setBusy(e.payload === true));
  return busy;
}

function ProgressStrip({ job }: { job: { progress?: FileProgress } | undefined }) {
  if (!job) return null;
  const { text, percent } = progressStrip(job.progress);
  return (
    <div className="flex flex-col gap-1 rounded-md border border-border bg-card px-3 py-2" data-progress-strip>
      <div className="flex items-center justify-between gap-2 text-sm">
        <span className="min-w-0 truncate" data-progress-text>
          {text}
        </span>
        {percent !== null && (
          <span className="tabular-nums text-muted-foreground" data-progress-percent>
            {percent}%
          </span>
        )}
      </div>
      <div className="relative h-1.5 overflow-hidden rounded-full bg-muted">
        {percent !== null ? (
          <div className="h-full rounded-full bg-primary transition-[width] duration-300" style={{ width: `${percent}%` }} />
        ) : (
          <div className="ov-indeterminate absolute inset-y-0 left-0 w-[30%] rounded-full bg-primary" />
        )}
      </div>
    </div>
  );
}

/** A row of the table with its drag handle; it renders again only when its own props or its drag state change. */
const SortableRow = memo(function SortableRow(props: Omit<RowViewProps, 'handle'>) {
  const s = useSortable({ id: props.row.id });
  // The same handle object while nothing about the drag changes, so that the row inside need not render again.
  const handle = useMemo(
    () => ({ attributes: s.attributes, listeners: s.listeners, setActivatorNodeRef: s.setActivatorNodeRef }),
    [s.attributes, s.listeners, s.setActivatorNodeRef],
  );
  return (
    <div
      ref={s.setNodeRef}
      style={{
        transform: s.transform ? `translate3d(0, ${s.transform.y}px, 0)` : undefined,
        transition: s.transition,
        opacity: s.isDragging ? 0.6 : undefined,
      }}
    >
      <RowView {...props} handle={handle} />
    </div>
  );
});

function SectionHeader({ entry, onToggle }: { entry: Extract<ListEntry, { kind: 'header' }>; onToggle: () => void }) {
  const key = entry.section.key;
  const draggable = isDraggableSection(key);
  const s = useSortable({ id: `section:${key}`, disabled: !draggable });
  return (
    <div
      ref={s.setNodeRef}
      role="row"
      data-section-header={key}
      // A header has no menu of its own; the list's row menu is not for it.
      onContextMenu={(e) => e.stopPropagation()}
      className="border-b border-border bg-muted/60 px-1 text-sm font-semibold"
      style={{ transform: s.transform ? `translate3d(0, ${s.transform.y}px, 0)` : undefined, transition: s.transition }}
    >
      <div role="cell" className="flex h-9 items-center gap-1">
        {draggable ? (
          <button
            type="button"
            ref={s.setActivatorNodeRef}
            {...s.attributes}
            {...s.listeners}
            title={tp('general:drag to reorder')}
            aria-label={tp('general:drag to reorder')}
            data-section-handle
            className="cursor-grab touch-none rounded p-0.5 text-muted-foreground hover:bg-muted"
          >
            <GripVertical size={14} aria-hidden />
          </button>
        ) : (
          <span className="w-5" />
        )}
        <button type="button" aria-expanded={entry.open} className="flex flex-1 items-center gap-1 text-left" onClick={onToggle}>
          {entry.open ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
          <span>{sectionLabel(entry.section)}</span>
          <span className="font-normal text-muted-foreground">({entry.count})</span>
        </button>
      </div>
    </div>
  );
}

// The drag announcements live in the document's body: the grid or table around the rows holds rows only.
const DRAG_ANNOUNCEMENTS = { container: document.body };

export function PackageTable({ projectPath, rows: allRows, repositoriesInfo, onRefresh }: PackageTableProps) {
  const client = useQueryClient();
  const { isLoading } = usePageContext();
  const updating = usePackageUpdateInProgress();
  // The table renders with the strip's arrival and departure, so that the scroll anchoring sees the move.
  const job = useSyncExternalStore(packageJobs.subscribe, packageJobs.snapshot).get(projectPath);
  const [search, setSearch] = usePersistedText(`manage-search-${projectPath}`);
  const [openNeeds, setOpenNeeds] = usePersistedBoolean(`manage-open-needs-updates-${projectPath}`);
  const [openAdded, setOpenAdded] = usePersistedBoolean(`manage-open-added-${projectPath}`);
  const [openNotAdded, setOpenNotAdded] = usePersistedBoolean(`manage-open-not-added-${projectPath}`);
  const [expanded, setExpanded] = useStableSet(usePersistedSet(`manage-expanded-tag-sections-${projectPath}`));
  const [tagFilter, setTagFilter] = useStableSet(usePersistedSet(`manage-tag-filters-${projectPath}`));
  const [showHidden, setShowHidden] = usePersistedBoolean(`manage-show-hidden-${projectPath}`);
  const grouping = useGroupSwitch();
  const [mode, setMode] = useGroupingMode(projectPath);
  const order = useCustomOrder(projectPath);
  const categoryOrder = useProjectCategoryOrder(projectPath);
  const excludedList = useProjectTagsExcluded(projectPath);
  const tagMap = usePackageTags();
  const knownTags = useKnownTags();
  const hiddenList = useHiddenPackages();
  const nicknames = useNicknames();
  const userPackages = useUserPackages();
  const { mutate } = useMutation(applyChangesMutation(projectPath));
  const run = useCallback((op: PackageOperation) => mutate(op), [mutate]);

  const excluded = useMemo(() => new Set(excludedList), [excludedList]);
  const hidden = useMemo(() => new Set(hiddenList), [hiddenList]);
  const rows = useMemo(() => mergeCustomOrder(order, tableRows(allRows), (r) => r.id), [order, allRows]);
  const visible = useMemo(
    () => visibleRowIds(rows, { search, tags: tagMap, tagFilter, hidden, showHidden, nicknames }),
    [rows, search, tagMap, tagFilter, hidden, showHidden, nicknames],
  );
  const sections = useMemo(
    () => (grouping ? buildSections(rows, { mode, tags: tagMap, excluded, categoryOrder }) : null),
    [grouping, rows, mode, tagMap, excluded, categoryOrder],
  );
  const statusOpen: Record<string, [boolean, (v: boolean) => void]> = {
    [NEEDS_UPDATES]: [openNeeds, setOpenNeeds],
    [ADDED]: [openAdded, setOpenAdded],
    [NOT_ADDED]: [openNotAdded, setOpenNotAdded],
  };
  const isOpen = (key: string) => (statusOpen[key] ? statusOpen[key][0] : expanded.has(key));
  const toggle = (key: string) => {
    const s = statusOpen[key];
    if (s) return s[1](!s[0]);
    const next = new Set(expanded);
    if (next.has(key)) next.delete(key);
    else next.add(key);
    setExpanded(next);
  };
  const openKey = JSON.stringify([openNeeds, openAdded, openNotAdded, [...expanded]]);
  // Recomputed only when what they show changes, not on every scroll frame.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const entries = useMemo(() => listEntries(sections, rows, visible, isOpen), [sections, rows, visible, openKey]);
  const sectionOf = useMemo(() => {
    if (!sections) return null;
    const m = new Map<string, string>();
    for (const s of sections) for (const r of s.rows) m.set(r.id, s.key);
    return (id: string) => m.get(id) ?? null;
  }, [sections]);
  const displayedIds = useMemo(() => entries.flatMap((e) => (e.kind === 'row' ? [e.row.id] : [])), [entries]);
  const selection = useBulkSelection(rows, displayedIds, search);
  const draggableSections = useMemo(() => (sections ?? []).map((s) => s.key).filter(isDraggableSection), [sections]);
  const counts = useMemo(() => hiddenCounts(rows, hidden), [rows, hidden]);
  const userPackageOf = useMemo(() => new Map(userPackages.map((u) => [u.package.name, u])), [userPackages]);

  // One object for every row, kept while its parts stay, so that the rows can skip rendering.
  const actions: RowActions = useMemo(
    () => ({
      projectPath,
      rows: allRows,
      run,
      openRepository: (repoId, displayName) => void openRepositoryPackages(repoId, displayName),
    }),
    [projectPath, allRows, run],
  );

  // One right-click menu for the whole list, shown for the row under the pointer.
  const [menuRowId, setMenuRowId] = useState<string | null>(null);
  const menuRow = useMemo(() => (menuRowId === null ? undefined : rows.find((r) => r.id === menuRowId)), [rows, menuRowId]);
  const onListContextMenu = (e: MouseEvent) => {
    const id = (e.target as Element).closest('[data-package-row]')?.getAttribute('data-package-row');
    if (id) setMenuRowId(id);
  };

  // F3 and Ctrl+F (Cmd+F on macOS) focus the search from anywhere on the page.
  const searchRef = useRef<HTMLInputElement | null>(null);
  const [searchOpen, setSearchOpen] = useState(0);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const mac = /Mac/.test(navigator.platform);
      if (e.key === 'F3' || (e.key.toLowerCase() === 'f' && (mac ? e.metaKey : e.ctrlKey) && !e.altKey && !e.shiftKey)) {
        e.preventDefault();
        setSearchOpen((n) => n + 1);
        searchRef.current?.focus();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  // Rows of the same shape are as high as each other: a row not measured yet is estimated at the
  // height last measured for a row of its shape, so that scrolling to new rows moves nothing.
  const shapes = useMemo(
    () => entries.map((e) => (e.kind === 'header' ? null : rowShape(e.row, tagMap[e.row.id], hidden.has(e.row.id)))),
    [entries, tagMap, hidden],
  );
  const shapesRef = useRef(shapes);
  shapesRef.current = shapes;
  const shapeHeights = useRef(new Map<string, number>());
  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: entries.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: (i) => {
      const shape = shapesRef.current[i];
      return shape === null ? HEADER_HEIGHT : (shapeHeights.current.get(shape) ?? ROW_HEIGHT);
    },
    measureElement: (el, entry, instance) => {
      const size = measureElement(el, entry, instance);
      const shape = shapesRef.current[instance.indexFromElement(el)];
      if (shape) shapeHeights.current.set(shape, size);
      return size;
    },
    getItemKey: useCallback(
      (i: number) => {
        const e = entries[i];
        return e.kind === 'header' ? `section:${e.section.key}` : e.row.id;
      },
      [entries],
    ),
    overscan: 8,
    // Positions and the list's height are written straight to the elements; the table renders again only when the range of rows changes.
    directDomUpdates: true,
  });

  // Scroll anchoring: when the table's top edge moves on screen, its viewport follows by the same distance.
  const lastTop = useRef<number | null>(null);
  useLayoutEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const top = el.getBoundingClientRect().top;
    if (lastTop.current !== null && top !== lastTop.current) el.scrollTop += top - lastTop.current;
    lastTop.current = top;
  });

  const sensors = useDragSensors(4);
  const onDragEnd = (e: DragEndEvent) => {
    const active = String(e.active.id);
    const over = e.over ? String(e.over.id) : null;
    if (active.startsWith('section:')) {
      if (!over?.startsWith('section:')) return;
      const next = categoryOrderAfterDrop(draggableSections, active.slice('section:'.length), over.slice('section:'.length));
      if (next) void setProjectCategoryOrder(client, projectPath, next);
      return;
    }
    if (over?.startsWith('section:')) return;
    const next = rowOrderAfterDrop(
      rows.map((r) => r.id),
      active,
      over,
      sectionOf,
    );
    if (next) void saveCustomOrder(client, projectPath, next);
  };
  const sortableIds = useMemo(() => entries.map((e) => (e.kind === 'header' ? `section:${e.section.key}` : e.row.id)), [entries]);

  const searchField = <SearchField openSignal={searchOpen} value={search} onChange={setSearch} inputRef={searchRef} />;

  return (
    <div className="flex h-full min-h-0 flex-col gap-2" data-packages-tab data-grouping={grouping ? mode : 'off'}>
      <Toolbar refreshing={isLoading || updating} onRefresh={onRefresh} search={searchField}>
        {counts.hidden > 0 && (
          <HiddenToggle count={counts.hidden} upgradable={counts.upgradable} shown={showHidden} onToggle={() => setShowHidden(!showHidden)} />
        )}
        <BulkControls projectPath={projectPath} rows={rows} selection={selection} hidden={hidden} buttonClass={TOOL_BUTTON} />
        <FiltersMenu
          projectPath={projectPath}
          info={repositoriesInfo}
          tagFilter={tagFilter}
          setTagFilter={setTagFilter}
          tagMap={tagMap}
          knownTags={knownTags}
          excluded={excluded}
          grouping={grouping}
          mode={mode}
          setMode={setMode}
          allRows={rows}
        />
      </Toolbar>
      <ProgressStrip job={job} />
      <div
        ref={scrollRef}
        role="table"
        aria-label="Packages"
        className="velmoth-scrollable-card min-h-0 flex-1 overflow-auto rounded-xl border border-border bg-card"
        data-package-table
      >
        <div
          role="row"
          className="sticky top-0 z-10 grid border-b border-border bg-card px-1 py-1.5 text-xs font-semibold uppercase tracking-wide text-muted-foreground"
          style={{ gridTemplateColumns: COLUMNS.join(' ') }}
        >
          <div />
          <div />
          <div role="columnheader">{tp('projects:manage:package')}</div>
          <div role="columnheader">{tp('projects:manage:installed')}</div>
          <div role="columnheader">{tp('projects:manage:latest')}</div>
          <div role="columnheader">{tp('general:source')}</div>
          <div />
        </div>
        <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd} accessibility={DRAG_ANNOUNCEMENTS}>
          <SortableContext items={sortableIds} strategy={verticalListSortingStrategy}>
            <ContextMenu.Root>
              <ContextMenu.Trigger asChild>
                <div className="relative" ref={virtualizer.containerRef} onContextMenu={onListContextMenu}>
                  {virtualizer.getVirtualItems().map((vi) => {
                    const entry = entries[vi.index];
                    return (
                      <div key={vi.key} ref={virtualizer.measureElement} data-index={vi.index} className="absolute inset-x-0 top-0">
                        {entry.kind === 'header' ? (
                          <SectionHeader entry={entry} onToggle={() => toggle(entry.section.key)} />
                        ) : (
                          <SortableRow
                            row={entry.row}
                            nickname={nicknames[entry.row.id] || undefined}
                            hidden={hidden.has(entry.row.id)}
                            tags={tagMap[entry.row.id]}
                            striped={entry.striped}
                            actions={actions}
                            selected={selection.has(entry.row.id)}
                            onSelect={selection.click}
                          />
                        )}
                      </div>
                    );
                  })}
                </div>
              </ContextMenu.Trigger>
              {menuRow && (
                <RowMenuContent
                  row={menuRow}
                  nickname={nicknames[menuRow.id] || undefined}
                  hidden={hidden.has(menuRow.id)}
                  userPackage={userPackageOf.get(menuRow.id)}
                  actions={actions}
                />
              )}
            </ContextMenu.Root>
          </SortableContext>
        </DndContext>
      </div>
    </div>
  );
}
