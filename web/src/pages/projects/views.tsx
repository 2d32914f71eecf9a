// The three view modes of the projects page: sections with their headers,
// collapsing and drag and drop, and the empty states.
import {
  createContext,
  lazy,
  memo,
  useCallback,
  useContext,
  useEffect,
  useId,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  Suspense,
  type ReactNode,
} from 'react';
import { defaultRangeExtractor, useVirtualizer, type Range, type Virtualizer } from '@tanstack/react-virtual';
import { flushSync } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { DndContext, closestCenter, type DragEndEvent } from '@dnd-kit/core';
import { useDragSensors } from '../../ui/dragSensor';
import { SortableContext, useSortable, verticalListSortingStrategy, rectSortingStrategy } from '@dnd-kit/sortable';
import { ChevronDown, ChevronRight, ChevronUp, ChevronsUpDown, FolderOpen, GripVertical as GripVerticalIcon, Layers } from 'lucide-react';
import { lightIcon } from '../../ui/projectControls/lightIcon';
import { usePersistedOptionalText, usePersistedSet } from '../../ui/persisted';
import { CollapsibleSectionHeader } from '../../ui/widgets';
import {
  categoryLabel,
  countLine,
  dropCategorySection,
  dropProject,
  headerClick,
  isReversed,
  libraryStep,
  librarySelection,
  sortBase,
  storedSectionKey,
  type GuiProject,
  type Section,
  type SortBase,
  type TypeOverrides,
} from '../../lib/projects';
import { afterPaint } from '../../lib/reveal';
import { EmptyState, LoadingView } from '../../ui/EmptyState';
import { observedSize, rowsEnd } from '../../ui/virtualSize';
import type { ProjectsModel } from './model';
import { CategoryDropdown, FilterButton, LibrarySortMenu, SearchBox, SORT_LABELS } from './parts';
import { FoldedActionsContext, LibraryEntry, ProjectCard, ProjectDetail, ProjectRow, SampleActions, useFoldedActions } from './forms';
import { apartItems, steadyRange, useSlots } from '../../ui/slots';

// The groups and collections browsed beside the library list load when first browsed.
const LibraryBrowser = lazy(() => import('../collections/LibraryBrowser').then((m) => ({ default: m.LibraryBrowser })));

// ---- drag and drop ----

const GripVertical = lightIcon(GripVerticalIcon);

const SEP = '\u0000';
const rowId = (section: string, path: string) => `row:${section}${SEP}${path}`;
const sectionId = (key: string) => `section:${key}`;
const isSectionId = (id: string) => id.startsWith('section:');
const pathOf = (id: string) => id.slice(id.indexOf(SEP) + 1);

/** The drag handle's props for an item; a drag starts only from it. */
type Grip = { setActivatorNodeRef: (el: HTMLElement | null) => void; attributes: object; listeners: object | undefined };
const GripContext = createContext<Grip | null>(null);

// The drag announcements live in the document's body: the grid or table around the rows holds rows only.
const DRAG_ANNOUNCEMENTS = { container: document.body };

function GripButton({ label }: { label: string }) {
  const g = useContext(GripContext);
  if (!g) return null;
  return (
    <button
      type="button"
      ref={g.setActivatorNodeRef}
      aria-label={label}
      className="ov-grip flex size-6 shrink-0 cursor-grab items-center justify-center rounded text-muted-foreground/60 hover:bg-muted hover:text-foreground"
      {...g.attributes}
      {...g.listeners}
    >
      <GripVertical size={14} />
    </button>
  );
}

/**
 * What the items of a drag area share: whether a drag runs, the one item made ready to be picked up
 * (`armed`), and how an item is made ready. An item holds dnd-kit's sortable hook only while a drag
 * runs or once its grip is pressed: a plain item mounts and scrolls in without it.
 */
type DragArm = { dragging: boolean; armed: string | null; arm: (id: string) => void; describedBy: string };
const DragArmContext = createContext<DragArm | null>(null);

/** What an item's sortable hook gives its wrapper and its grip. */
type LiveSortable = { grip: Grip; transform: string | undefined; transition: string | undefined; isDragging: boolean };

const noRef = () => {};

/** An item's element, and the sortable hook's node setter while the hook is mounted. */
type ItemNode = { element: HTMLDivElement | null; hook: ((element: HTMLElement | null) => void) | null };

/**
 * A plain item's grip: the same attributes as the sortable one's; pressing it makes
 * the item sortable at once, so that the press reaches the drag sensor's handler.
 */
function plainGrip(id: string, arm: (id: string) => void, describedBy: string): Grip {
  const ready = () => flushSync(() => arm(id));
  return {
    setActivatorNodeRef: noRef,
    attributes: {
      role: 'button',
      tabIndex: 0,
      'aria-disabled': false,
      'aria-roledescription': 'sortable',
      'aria-describedby': describedBy,
    },
    listeners: { onPointerDownCapture: ready },
  };
}

/** The sortable hook of an item, mounted only while the item is live; it reports to the item's wrapper. */
function SortableHook({ id, node, onChange }: { id: string; node: ItemNode; onChange: (live: LiveSortable | null) => void }) {
  const { setNodeRef, setActivatorNodeRef, attributes, listeners, transform, transition, isDragging } = useSortable({ id });
  // An item drawn with the hook at once gets its element after this effect (a parent's ref is set after its children's effects).
  useLayoutEffect(() => {
    node.hook = setNodeRef;
    setNodeRef(node.element);
    return () => {
      node.hook = null;
    };
  }, [setNodeRef, node]);
  const grip = useMemo(() => ({ setActivatorNodeRef, attributes, listeners }), [setActivatorNodeRef, attributes, listeners]);
  const moved = transform ? `translate3d(${transform.x}px, ${transform.y}px, 0)` : undefined;
  useLayoutEffect(() => onChange({ grip, transform: moved, transition, isDragging }), [onChange, grip, moved, transition, isDragging]);
  useLayoutEffect(() => () => onChange(null), [onChange]);
  return null;
}

function Sortable({
  id,
  className,
  style,
  children,
  ...rest
}: { id: string; className?: string; style?: CSSProperties; children: ReactNode } & Record<`data-${string}`, unknown>) {
  const area = useContext(DragArmContext);
  const live = area !== null && (area.dragging || area.armed === id);
  const [node] = useState<ItemNode>(() => ({ element: null, hook: null }));
  const attach = useCallback(
    (element: HTMLDivElement | null) => {
      node.element = element;
      node.hook?.(element);
    },
    [node],
  );
  const [state, setState] = useState<LiveSortable | null>(null);
  const arm = area?.arm;
  const describedBy = area?.describedBy;
  const plain = useMemo(() => (arm && describedBy !== undefined ? plainGrip(id, arm, describedBy) : null), [id, arm, describedBy]);
  const s = live ? state : null;
  const moved: CSSProperties = {
    ...style,
    transform: s?.transform,
    transition: s?.transition,
    zIndex: s?.isDragging ? 20 : undefined,
    position: s?.isDragging ? 'relative' : undefined,
  };
  return (
    <div ref={attach} className={className} style={moved} {...rest}>
      {live && <SortableHook id={id} node={node} onChange={setState} />}
      <GripContext.Provider value={s?.grip ?? plain}>{children}</GripContext.Provider>
    </div>
  );
}

function useDropHandler(m: ProjectsModel) {
  return (e: DragEndEvent) => {
    const active = String(e.active.id);
    const over = e.over ? String(e.over.id) : null;
    if (active.startsWith('section:')) {
      if (!over?.startsWith('section:')) return;
      const byKey = new Map(m.sections.flatMap((s) => (s.category === undefined ? [] : [[s.key, s.category] as const])));
      const category = (id: string) => byKey.get(id.slice('section:'.length)) ?? null;
      const dragged = category(active);
      if (dragged === null) return;
      const order = dropCategorySection([...byKey.values()], m.categories, dragged, category(over));
      if (order) m.setCategoryOrder(order);
      return;
    }
    if (!over?.startsWith('row:')) return;
    const drop = dropProject(
      m.sorted.map((p) => p.path),
      m.customOrder,
      m.sorting,
      pathOf(active),
      pathOf(over),
    );
    if (!drop) return;
    void m.setCustomOrder(drop.order).then(() => {
      if (drop.switchToCustom) return m.setSorting('custom');
    });
  };
}

/**
 * The drag and drop of a virtual list. The sortable items are the ones in
 * the document (`ids`: those of the virtual items drawn), so that a row's
 * mount or a scroll step costs the same at 20 projects as at 2,000; the item
 * being dragged is kept drawn while it is off screen (see `useDragged`).
 */
function DragArea({
  m,
  ids,
  grid = false,
  onDragging,
  children,
}: {
  m: ProjectsModel;
  ids: string[];
  grid?: boolean;
  onDragging: (id: string | null) => void;
  children: ReactNode;
}) {
  const sensors = useDragSensors(4);
  const onDrop = useDropHandler(m);
  const describedBy = `drag-help-${useId()}`;
  const [dragging, setDragging] = useState(false);
  const [armed, setArmed] = useState<string | null>(null);
  const arm = useCallback((id: string) => setArmed(id), []);
  const shared = useMemo(() => ({ dragging, armed, arm, describedBy }), [dragging, armed, arm, describedBy]);
  const moving = (id: string | null) => {
    setDragging(id !== null);
    onDragging(id);
  };
  return (
    <DndContext
      id={describedBy}
      sensors={sensors}
      collisionDetection={closestCenter}
      onDragStart={(e) => moving(String(e.active.id))}
      onDragEnd={(e) => {
        moving(null);
        onDrop(e);
      }}
      onDragCancel={() => moving(null)}
      accessibility={DRAG_ANNOUNCEMENTS}
    >
      <SortableContext items={ids} strategy={grid ? rectSortingStrategy : verticalListSortingStrategy}>
        <DragArmContext.Provider value={shared}>{children}</DragArmContext.Provider>
      </SortableContext>
    </DndContext>
  );
}

const ID_SEP = '\u0001';

/**
 * The dragged item's id, its index among `count` virtual items (`indexOf`),
 * and the range extractor that keeps it drawn; the ids of the drawn items
 * (`drawn`) as one list while they stay the same.
 */
function useDragged(indexOf: (id: string) => number) {
  const [dragging, setDragging] = useState<string | null>(null);
  const index = dragging === null ? -1 : indexOf(dragging);
  const rangeExtractor = useCallback(
    (range: Range) => {
      const shown = defaultRangeExtractor(range);
      if (index < 0 || shown.includes(index)) return shown;
      return [...shown, index].sort((a, b) => a - b);
    },
    [index],
  );
  return { setDragging, rangeExtractor, dragging: dragging !== null };
}

/**
 * `extract`, with as many items on screen as the most of the last few ranges had (see steadyRange).
 * The rows a viewport shows are one more or one fewer as its top moves through a row: without this
 * a step would drop the elements of a row and the next one make them anew, which costs more than
 * drawing the row.
 */
function useSteadyRange(extract: (range: Range) => number[]) {
  const [spans] = useState(() => ({ last: null as Range | null, list: [] as number[] }));
  return useCallback((range: Range) => extract(steadyRange(spans, range)), [extract, spans]);
}

/**
 * The size a list's rows are estimated at before they are drawn: at first `initial` (a row's height
 * at the normal density and font size), then the size the last row drawn was reported at. Rows are
 * all about the same height, so the estimate is exact once one row is drawn, whatever the density
 * or font size: a scroll step draws the rows the view will show in one go, and the rows already
 * drawn do not move when the new ones are measured.
 */
function useRowEstimate(initial: number) {
  const learnt = useRef(initial);
  const measureElement = useCallback((element: Element, entry: ResizeObserverEntry | undefined, instance: Virtualizer<HTMLDivElement, Element>) => {
    const size = observedSize(element, entry, instance);
    // A row holds projects; a section's header does not.
    if (entry && size > 0 && element.querySelector('[data-project]')) learnt.current = size;
    return size;
  }, []);
  return { row: () => learnt.current, measureElement };
}

/** The sortable ids of the virtual items drawn, the same list while they do not change. */
function useDrawnIds(v: Virtualizer<HTMLDivElement, Element>, idsOf: (index: number) => string[]) {
  const key = v
    .getVirtualItems()
    .flatMap((vi) => idsOf(vi.index))
    .join(ID_SEP);
  return useMemo(() => (key === '' ? [] : key.split(ID_SEP)), [key]);
}

// ---- sections ----

function useCollapsed(mode: 'list' | 'grid' | 'library') {
  const [stored, setStored] = usePersistedSet(`projects-${mode}-collapsed-sections`);
  // The stored set is read anew on every draw: the lists built from it follow its content.
  const content = [...stored].join(SEP);
  const collapsed = useMemo(() => new Set(content === '' ? [] : content.split(SEP).map(storedSectionKey)), [content]);
  return [collapsed, setStored] as const;
}

function sectionLabel(s: Section<GuiProject>, t: (k: string) => string) {
  return s.kind === 'favorites' ? 'Favorites' : s.kind === 'all' ? 'All' : categoryLabel(s.category ?? '', t);
}

function SectionHeader({ s, collapsed, onToggle, className = '' }: { s: Section<GuiProject>; collapsed: boolean; onToggle: () => void; className?: string }) {
  const { t } = useTranslation();
  const label = sectionLabel(s, t);
  return (
    <CollapsibleSectionHeader
      sectionKey={s.key}
      label={label}
      count={s.projects.length}
      collapsed={collapsed}
      onToggle={onToggle}
      grip={s.kind === 'category' ? <GripButton label={`Drag ${label}`} /> : undefined}
      className={className}
    />
  );
}

/** The list's first frame holds the rows on screen; the rows around them follow once it is painted. */
function useOverscan(later: number) {
  const [overscan, setOverscan] = useState(1);
  useEffect(() => {
    let live = true;
    void afterPaint().then(() => live && setOverscan(later));
    return () => {
      live = false;
    };
  }, [later]);
  return overscan;
}

function useToggle(collapsed: Set<string>, setCollapsed: (next: Set<string>) => void) {
  return (key: string) => {
    const next = new Set(collapsed);
    if (next.has(key)) next.delete(key);
    else next.add(key);
    setCollapsed(next);
  };
}

/** A section's header in a virtual list: a category's can be dragged to reorder the sections. */
function HeaderItem({ s, collapsed, onToggle }: { s: Section<GuiProject>; collapsed: boolean; onToggle: () => void }) {
  const header = <SectionHeader s={s} collapsed={collapsed} onToggle={onToggle} className="px-2 pt-2" />;
  return s.kind === 'category' ? <Sortable id={sectionId(s.key)}>{header}</Sortable> : header;
}

// ---- empty states ----

export function emptyTexts(kind: 'none' | 'search' | 'filters', search: string) {
  if (kind === 'none')
    return { title: 'No Unity projects yet', hint: 'Create one from File > New, or add a project you already have from File > Add.', line: 'No projects yet.' };
  if (kind === 'search')
    return { title: `No projects match "${search}"`, hint: 'Try a different search, or clear the filters.', line: `No projects match "${search}".` };
  return {
    title: 'No projects match the active filters',
    hint: 'Try a different search, or clear the filters.',
    line: 'No projects match the active filters.',
  };
}

// ---- List ----

const LIST_COLUMNS = 'grid grid-cols-[minmax(6rem,8rem)_2rem_minmax(12rem,1fr)_7rem_7.5rem_5rem_5.5rem_7rem_max-content] items-center gap-x-2';

/** A column header: its cell carries the sort state, its button changes the sorting. */
function HeaderButton({ m, base }: { m: ProjectsModel; base: SortBase }) {
  const current = sortBase(m.sorting) === base;
  return (
    <div role="columnheader" aria-sort={current ? (isReversed(m.sorting) ? 'ascending' : 'descending') : 'none'}>
      <HeaderSortButton m={m} base={base} current={current} />
    </div>
  );
}

function HeaderSortButton({ m, base, current }: { m: ProjectsModel; base: SortBase; current: boolean }) {
  const { t } = useTranslation();
  return (
    <button
      type="button"
      className={`project-table-button flex items-center gap-1 rounded px-1 py-1 text-left text-xs font-semibold uppercase tracking-wide hover:bg-muted ${current ? 'text-primary' : 'text-muted-foreground'}`}
      onClick={() => void m.setSorting(headerClick(m.sorting, base))}
    >
      {t(SORT_LABELS[base])}
      {current ? (
        isReversed(m.sorting) ? (
          <ChevronUp size={13} />
        ) : (
          <ChevronDown size={13} />
        )
      ) : (
        <ChevronsUpDown size={13} className="project-table-header-chevron-up-down" />
      )}
    </button>
  );
}

// A row draws again only when what it shows changes: the list around it
// draws again for each measurement and scroll step.
const ListRow = memo(function ListRow({
  p,
  section,
  loading,
  count,
  overrides,
  index,
}: {
  p: GuiProject;
  section: string;
  loading: boolean;
  count: number | undefined;
  overrides: TypeOverrides | null;
  index: number;
}) {
  return (
    <Sortable id={rowId(section, p.path)} data-project={p.path} data-dimmed={!p.is_exists || p.is_valid === false || undefined}>
      <ProjectRow
        p={p}
        loading={loading}
        count={count}
        overrides={overrides}
        index={index}
        grip={<GripButton label="Reorder project" />}
        className={`${LIST_COLUMNS} ov-project-row border-t border-border/50 px-2 py-1.5`}
      />
    </Sortable>
  );
});

/** The List's column headers; they draw again when the list's state changes, not on each scroll step. */
const ListHeader = memo(function ListHeader({ m, sampleRef }: { m: ProjectsModel; sampleRef: React.RefObject<HTMLDivElement | null> }) {
  return (
    <div className={`${LIST_COLUMNS} sticky top-0 z-10 border-b border-border bg-card px-2 py-1`} role="row">
      <div role="columnheader">
        <CategoryDropdown m={m} />
      </div>
      <div role="columnheader" aria-label="Favorite" />
      <HeaderButton m={m} base="name" />
      <HeaderButton m={m} base="type" />
      <HeaderButton m={m} base="unity" />
      <HeaderButton m={m} base="packages" />
      <HeaderButton m={m} base="createdAt" />
      <HeaderButton m={m} base="lastModified" />
      <div role="columnheader" className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">
        Actions
        <SampleActions sampleRef={sampleRef} />
      </div>
    </div>
  );
});

type ListItem = { kind: 'header'; s: Section<GuiProject> } | { kind: 'row'; s: Section<GuiProject>; p: GuiProject };
const itemId = (it: ListItem) => (it.kind === 'header' ? sectionId(it.s.key) : rowId(it.s.key, it.p.path));

/** List mode: section headers and rows as one virtual list, so that only the rows on screen are in the document. */
export function ListView({ m }: { m: ProjectsModel }) {
  const { t } = useTranslation();
  const empty = m.emptyKind ? emptyTexts(m.emptyKind, m.search) : null;
  const [collapsed, setCollapsed] = useCollapsed('list');
  const items = useMemo(() => {
    const out: ListItem[] = [];
    for (const s of m.sections) {
      if (m.showHeaders) out.push({ kind: 'header', s });
      if (!(m.showHeaders && collapsed.has(s.key))) for (const p of s.projects) out.push({ kind: 'row', s, p });
    }
    return out;
  }, [m.sections, m.showHeaders, collapsed]);
  const ids = useMemo(() => items.map(itemId), [items]);
  const scrollRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const [margin, setMargin] = useState(0);
  useEffect(() => setMargin(bodyRef.current?.offsetTop ?? 0), [empty]);
  const overscan = useOverscan(2);
  const drag = useDragged((id) => ids.indexOf(id));
  const rows = useRowEstimate(53);
  const v = useVirtualizer({
    count: items.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: (i) => (items[i].kind === 'header' ? 36 : rows.row()),
    getItemKey: (i) => ids[i],
    overscan,
    rangeExtractor: drag.rangeExtractor,
    scrollMargin: margin,
    // The list is at most the window's height: the first draw already holds every row on screen.
    initialRect: { width: 0, height: window.innerHeight },
    measureElement: rows.measureElement,
  });
  const drawn = useDrawnIds(v, (i) => [ids[i]]);
  const slots = useSlots(v, drawn, isSectionId, drag.dragging);
  const toggle = useToggle(collapsed, setCollapsed);
  const sampleRef = useRef<HTMLDivElement>(null);
  const folded = useFoldedActions(scrollRef, sampleRef);
  return (
    <FoldedActionsContext.Provider value={folded}>
      <div
        ref={scrollRef}
        role="grid"
        aria-label="Projects"
        className="velmoth-scrollable-card min-h-0 flex-1 overflow-auto rounded-xl border border-border bg-card"
        data-view="List"
      >
        <ListHeader m={m} sampleRef={sampleRef} />
        {empty ? (
          <EmptyState icon={<FolderOpen />} title={empty.title} hint={empty.hint} />
        ) : (
          <DragArea m={m} ids={drawn} onDragging={drag.setDragging}>
            <div ref={bodyRef} className="relative" style={{ height: v.getTotalSize() }}>
              {v.getVirtualItems().map((vi) => {
                const it = items[vi.index];
                const slot = slots.key(ids[vi.index]);
                return (
                  <div
                    key={slot}
                    ref={slots.measure(ids[vi.index])}
                    data-index={vi.index}
                    data-section={it.s.key}
                    className="absolute inset-x-0 top-0"
                    style={{ transform: `translateY(${vi.start - margin}px)` }}
                    {...slots.touch(slot)}
                  >
                    {it.kind === 'header' ? (
                      <div role="row">
                        <div role="gridcell" aria-colspan={9}>
                          <HeaderItem s={it.s} collapsed={collapsed.has(it.s.key)} onToggle={() => toggle(it.s.key)} />
                        </div>
                      </div>
                    ) : (
                      <ListRow
                        p={it.p}
                        section={it.s.key}
                        loading={m.loading}
                        count={m.packageCounts.get(it.p.path)}
                        overrides={m.overrides}
                        index={vi.index}
                      />
                    )}
                  </div>
                );
              })}
              {rowsEnd}
            </div>
          </DragArea>
        )}
      </div>
    </FoldedActionsContext.Provider>
  );
}

// ---- Grid ----

const CARD_GAP = 12;
const GRID_PADDING = 8;

/** The number of card columns that fit the list's width (cards of at least 300 px, 260 px when compact). */
export function gridColumns(width: number, compact: boolean) {
  const least = compact ? 260 : 300;
  return Math.max(1, Math.floor((width - 2 * GRID_PADDING + CARD_GAP) / (least + CARD_GAP)));
}

/** The columns of the grid in `ref`, following its width and the compact setting. */
function useGridColumns(ref: React.RefObject<HTMLElement | null>) {
  const [shape, setShape] = useState({ width: window.innerWidth, compact: document.documentElement.hasAttribute('compact') });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => setShape({ width: el.clientWidth, compact: document.documentElement.hasAttribute('compact') });
    measure();
    const resize = new ResizeObserver(measure);
    resize.observe(el);
    const attribute = new MutationObserver(measure);
    attribute.observe(document.documentElement, { attributes: true, attributeFilter: ['compact'] });
    return () => {
      resize.disconnect();
      attribute.disconnect();
    };
  }, [ref]);
  return gridColumns(shape.width, shape.compact);
}

type GridItem = { kind: 'header'; s: Section<GuiProject> } | { kind: 'cards'; s: Section<GuiProject>; projects: GuiProject[] };

const GridCard = memo(function GridCard({
  p,
  section,
  loading,
  count,
  overrides,
}: {
  p: GuiProject;
  section: string;
  loading: boolean;
  count: number | undefined;
  overrides: TypeOverrides | null;
}) {
  return (
    <Sortable id={rowId(section, p.path)} className="h-full" data-project={p.path} data-dimmed={!p.is_exists || p.is_valid === false || undefined}>
      <ProjectCard p={p} loading={loading} count={count} overrides={overrides} grip={<GripButton label="Reorder project" />} />
    </Sortable>
  );
});

/**
 * Grid mode: section headers and rows of cards as one virtual list, so that only the cards on screen
 * are in the document. The items drawn are laid out in one CSS grid placed at the first one's offset,
 * each card an element of its own: a scroll step draws its new cards in the elements of the cards
 * that left (see slots.ts), a touched card keeps its element, and a change of columns moves the cards
 * without drawing them again. A row's first card starts a grid row; the grid's rows take the height
 * of their tallest card, and the first card's element is the row's measured one. While a drag runs,
 * the dragged item is kept drawn: when it is apart from the others, it is placed at its own offset,
 * out of the grid's flow, in its column.
 */
export function GridView({ m, toolbar }: { m: ProjectsModel; toolbar: ReactNode }) {
  const empty = m.emptyKind ? emptyTexts(m.emptyKind, m.search) : null;
  const [collapsed, setCollapsed] = useCollapsed('grid');
  const toggle = useToggle(collapsed, setCollapsed);
  const scrollRef = useRef<HTMLDivElement>(null);
  const columns = useGridColumns(scrollRef);
  const items = useMemo(() => {
    const out: GridItem[] = [];
    for (const s of m.sections) {
      if (m.showHeaders) out.push({ kind: 'header', s });
      if (m.showHeaders && collapsed.has(s.key)) continue;
      for (let i = 0; i < s.projects.length; i += columns) out.push({ kind: 'cards', s, projects: s.projects.slice(i, i + columns) });
    }
    return out;
  }, [m.sections, m.showHeaders, collapsed, columns]);
  const idsOf = (i: number) => {
    const it = items[i];
    return it.kind === 'header' ? [sectionId(it.s.key)] : it.projects.map((p) => rowId(it.s.key, p.path));
  };
  const overscan = useOverscan(1);
  const drag = useDragged((id) => items.findIndex((_, i) => idsOf(i).includes(id)));
  const rangeExtractor = useSteadyRange(drag.rangeExtractor);
  const rows = useRowEstimate(230);
  // The same function while the items stay: the virtualizer works out every item's offset again for a new one.
  const itemKey = useCallback(
    (i: number) => {
      const it = items[i];
      return it.kind === 'header' ? sectionId(it.s.key) : rowId(it.s.key, it.projects[0].path);
    },
    [items],
  );
  const v = useVirtualizer({
    count: items.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: (i) => (items[i].kind === 'header' ? 36 : rows.row()),
    getItemKey: itemKey,
    overscan,
    rangeExtractor,
    initialRect: { width: 0, height: window.innerHeight },
    measureElement: rows.measureElement,
  });
  const drawn = useDrawnIds(v, idsOf);
  const slots = useSlots(v, drawn, isSectionId, drag.dragging);
  const shown = v.getVirtualItems();
  const apart = apartItems(shown.map((vi) => vi.index));
  const base = shown.find((vi) => !apart.has(vi.index))?.start ?? 0;
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-2" data-view="Grid">
      {toolbar}
      <div ref={scrollRef} className="min-h-0 flex-1 overflow-auto">
        {empty ? (
          <p className="px-2 py-6 text-center text-sm text-muted-foreground">{empty.line}</p>
        ) : (
          <DragArea m={m} ids={drawn} grid onDragging={drag.setDragging}>
            <div className="relative" style={{ height: v.getTotalSize() }}>
              <div
                className="absolute inset-x-0 top-0 grid gap-x-3 px-2"
                style={{ transform: `translateY(${base}px)`, gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}
              >
                {shown.flatMap((vi) => {
                  const it = items[vi.index];
                  const away = apart.has(vi.index);
                  // Out of the flow, at the item's own offset, in its column (a header across them all).
                  const place = (column: number): CSSProperties | undefined =>
                    away
                      ? { position: 'absolute', left: 0, right: 0, top: vi.start - base, gridColumn: column < 0 ? '1 / -1' : `${column + 1} / span 1` }
                      : undefined;
                  if (it.kind === 'header') {
                    const id = sectionId(it.s.key);
                    const slot = slots.key(id);
                    return [
                      <div
                        key={slot}
                        ref={away ? undefined : slots.measure(id)}
                        data-index={vi.index}
                        data-section={it.s.key}
                        className="col-span-full -mx-2"
                        style={place(-1)}
                        {...slots.touch(slot)}
                      >
                        <HeaderItem s={it.s} collapsed={collapsed.has(it.s.key)} onToggle={() => toggle(it.s.key)} />
                      </div>,
                    ];
                  }
                  return it.projects.map((p, column) => {
                    const id = rowId(it.s.key, p.path);
                    const slot = slots.key(id);
                    return (
                      <div
                        key={slot}
                        ref={column === 0 && !away ? slots.measure(id) : undefined}
                        data-index={vi.index}
                        data-section={it.s.key}
                        className="py-1.5"
                        style={place(column) ?? (column === 0 ? ROW_START : undefined)}
                        {...slots.touch(slot)}
                      >
                        <GridCard p={p} section={it.s.key} loading={m.loading} count={m.packageCounts.get(p.path)} overrides={m.overrides} />
                      </div>
                    );
                  });
                })}
                {gridEnd}
              </div>
              {rowsEnd}
            </div>
          </DragArea>
        )}
      </div>
    </div>
  );
}

/** The grid's fixed last child, out of its flow: no card is ever the last child (see `rowsEnd`). */
const gridEnd = <div aria-hidden className="hidden" />;

/** A row's first card starts a row of the grid, after a shorter last row of a section too. */
const ROW_START: CSSProperties = { gridColumnStart: 1 };

// ---- Library ----

// The detail pane draws again when its project or the list's state changes, not on each scroll step of the list.
const DetailPane = memo(ProjectDetail);

// An entry draws again only when what it shows changes: a new selection draws the two entries it concerns.
const LibraryRow = memo(function LibraryRow({
  p,
  section,
  loading,
  selected,
  onSelect,
}: {
  p: GuiProject;
  section: string;
  loading: boolean;
  selected: boolean;
  onSelect: (path: string) => void;
}) {
  return (
    <Sortable id={rowId(section, p.path)} data-project={p.path} data-dimmed={!p.is_exists || p.is_valid === false || undefined}>
      <LibraryEntry p={p} loading={loading} selected={selected} grip={<GripButton label="Reorder project" />} onSelect={() => onSelect(p.path)} />
    </Sortable>
  );
});

/** The Library's tools above its list; they draw again when the list's state changes, not on each scroll step. */
const LibraryToolbar = memo(function LibraryToolbar({
  m,
  searchRef,
  setBrowsing,
}: {
  m: ProjectsModel;
  searchRef: React.RefObject<HTMLInputElement | null>;
  setBrowsing: (b: boolean) => void;
}) {
  const narrowed = m.search !== '' || m.filterVersions.size > 0 || m.filterTypes.size > 0;
  return (
    <div className="flex flex-wrap items-center gap-1 border-b border-border p-2">
      <CategoryDropdown m={m} />
      <FilterButton m={m} />
      <LibrarySortMenu m={m} />
      <button type="button" className="inline-flex h-8 items-center gap-1 rounded-md px-2 text-sm hover:bg-muted" onClick={() => setBrowsing(true)}>
        <Layers size={14} /> Collections
      </button>
      <div className="w-full">
        <SearchBox value={m.search} onChange={m.setSearch} inputRef={searchRef} alwaysOpen />
      </div>
      {narrowed && m.projects.length > 0 && <div className="w-full px-1 text-xs text-muted-foreground">{countLine(m.sorted.length, m.projects.length)}</div>}
    </div>
  );
});

export function LibraryView({
  m,
  headerTools,
  emptyAction,
  searchRef,
  browsing,
  setBrowsing,
}: {
  m: ProjectsModel;
  headerTools: ReactNode;
  emptyAction: ReactNode;
  searchRef: React.RefObject<HTMLInputElement | null>;
  browsing: boolean;
  setBrowsing: (b: boolean) => void;
}) {
  const paths = useMemo(() => m.sorted.map((p) => p.path), [m.sorted]);
  // The selection is the Library's own: a new one draws the list and the pane, not the whole page.
  const [librarySelected, setLibrarySelected] = usePersistedOptionalText('projects-library-selected');
  const selected = librarySelection(paths, librarySelected);
  const project = selected === undefined ? undefined : m.sorted.find((p) => p.path === selected);
  const listRef = useRef<HTMLDivElement>(null);
  // One selecting function for every entry (the entries are memoised on it); the stored setter is a new function on each draw.
  const storeSelection = useRef(setLibrarySelected);
  useLayoutEffect(() => {
    storeSelection.current = setLibrarySelected;
  });
  const select = useCallback(
    (path: string) => {
      storeSelection.current(path);
      setBrowsing(false);
    },
    [setBrowsing],
  );
  const [collapsed, setCollapsed] = useCollapsed('library');
  const toggle = useToggle(collapsed, setCollapsed);
  const items = useMemo(() => {
    const out: ListItem[] = [];
    for (const s of m.sections) {
      if (m.showHeaders) out.push({ kind: 'header', s });
      if (!(m.showHeaders && collapsed.has(s.key))) for (const p of s.projects) out.push({ kind: 'row', s, p });
    }
    return out;
  }, [m.sections, m.showHeaders, collapsed]);
  const ids = useMemo(() => items.map(itemId), [items]);
  const overscan = useOverscan(3);
  const drag = useDragged((id) => ids.indexOf(id));
  const rows = useRowEstimate(28);
  const v = useVirtualizer({
    count: items.length,
    getScrollElement: () => listRef.current,
    estimateSize: (i) => (items[i].kind === 'header' ? 36 : rows.row()),
    getItemKey: (i) => ids[i],
    overscan,
    rangeExtractor: drag.rangeExtractor,
    initialRect: { width: 0, height: window.innerHeight },
    measureElement: rows.measureElement,
  });
  const drawn = useDrawnIds(v, (i) => [ids[i]]);
  const slots = useSlots(v, drawn, isSectionId, drag.dragging);
  // The selection is kept in view: the list scrolls only when the selected entry is not wholly on screen
  // (from the list's own offsets, without reading the layout).
  const selectedIndex = useMemo(() => (selected === undefined ? -1 : items.findIndex((it) => it.kind === 'row' && it.p.path === selected)), [items, selected]);
  useEffect(() => {
    if (selectedIndex < 0) return;
    const item = v.measurementsCache[selectedIndex];
    const top = v.scrollOffset ?? 0;
    const height = v.scrollRect?.height ?? 0;
    if (item && height > 0 && item.start >= top && item.end <= top + height) return;
    v.scrollToIndex(selectedIndex, { align: 'auto' });
  }, [selectedIndex, v]);
  const onKey = (e: React.KeyboardEvent) => {
    const next = libraryStep(paths, selected, e.key);
    if (next === undefined) return;
    e.preventDefault();
    select(next);
  };
  const empty = m.emptyKind ? emptyTexts(m.emptyKind, m.search) : null;
  return (
    <div className="flex min-h-0 flex-1 overflow-hidden rounded-xl border border-border bg-card" data-view="Library">
      <div className="flex w-64 shrink-0 flex-col border-r border-border">
        <LibraryToolbar m={m} searchRef={searchRef} setBrowsing={setBrowsing} />
        <div
          ref={listRef}
          tabIndex={0}
          role="group"
          aria-label="Projects"
          onKeyDown={onKey}
          className="min-h-0 flex-1 overflow-auto py-1 outline-none focus-visible:ring-2 focus-visible:ring-ring"
        >
          {empty ? (
            <EmptyState icon={<FolderOpen />} title={empty.line} action={m.emptyKind === 'none' ? emptyAction : undefined} />
          ) : (
            <DragArea m={m} ids={drawn} onDragging={drag.setDragging}>
              <div className="relative" style={{ height: v.getTotalSize() }}>
                {v.getVirtualItems().map((vi) => {
                  const it = items[vi.index];
                  const slot = slots.key(ids[vi.index]);
                  return (
                    <div
                      key={slot}
                      ref={slots.measure(ids[vi.index])}
                      data-index={vi.index}
                      data-section={it.s.key}
                      className="absolute inset-x-0 top-0"
                      style={{ transform: `translateY(${vi.start}px)` }}
                      {...slots.touch(slot)}
                    >
                      {it.kind === 'header' ? (
                        <HeaderItem s={it.s} collapsed={collapsed.has(it.s.key)} onToggle={() => toggle(it.s.key)} />
                      ) : (
                        <LibraryRow p={it.p} section={it.s.key} loading={m.loading} selected={it.p.path === selected} onSelect={select} />
                      )}
                    </div>
                  );
                })}
                {rowsEnd}
              </div>
            </DragArea>
          )}
        </div>
      </div>
      <div className="flex min-w-0 flex-1 flex-col overflow-auto">
        {!(project && !browsing) && <div className="flex flex-wrap items-center justify-end gap-1 border-b border-border p-2">{headerTools}</div>}
        {browsing ? (
          <Suspense fallback={<LoadingView />}>
            <LibraryBrowser />
          </Suspense>
        ) : project ? (
          <DetailPane p={project} loading={m.loading} overrides={m.overrides} headerTools={headerTools} />
        ) : (
          <EmptyState icon={<FolderOpen />} title={empty && m.emptyKind !== 'none' ? empty.line : 'Select a project to see details.'} />
        )}
      </div>
    </div>
  );
}
