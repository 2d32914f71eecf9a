// The Repositories page: the official, curated and user repositories with
// their visibility, the drag order of the user rows, removal, the packages
// of each repository, and the entries of the add, bulk, import and export
// flows.
import './texts';
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { ContextMenu, DropdownMenu } from 'radix-ui';
import { DndContext, DragOverlay, type DragEndEvent, type DragStartEvent, type Modifier } from '@dnd-kit/core';
import { useDragSensors } from '../../ui/dragSensor';
import { SortableContext, useSortable, verticalListSortingStrategy, arrayMove } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { GripVertical, LayoutGrid, List, MoreHorizontal, Package, Plus, SearchX, Trash2 } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import { useNativeEvent } from '../../ui/nativeEvents';
import { useViewMode } from '../../ui/persisted';
import { setOptimistic } from '../../lib/optimistic';
import {
  CURATED_ID,
  CURATED_URL,
  OFFICIAL_ID,
  OFFICIAL_URL,
  assignListIds,
  keysForOrder,
  reorderShown,
  searchRepositories,
  withVisibility,
  type RepositoriesInfo,
  type UserRepository,
} from '../../lib/repositories';
import { versionText, type PackageVersion } from '../../lib/versions';
import { Button, InlineError } from '../../ui/dialogParts';
import { DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from '../../ui/dialogs';
import { EmptyState, LoadingView } from '../../ui/EmptyState';
import { useResourcesHeader } from '../../ui/SectionLayouts';
import { playChime, toastSuccess, toastThrownError } from '../../ui/toasts';
import { copyPackageId } from '../../ui/packageLabels';
import { translatePlain as tp, translateRich } from '../../ui/translate';
import { exportRepositories, openAddRepository, openBulkAdd, openImport, useDeepLinkIntake } from './flows';

const K = 'vpm repositories:';
const INFO_KEY = ['environmentRepositoriesInfo'];
const SCROLL_EDGE = 80;
const SCROLL_STEP = 15;

interface Row {
  listId: string;
  id: string;
  name: string;
  url: string;
  fixed: boolean;
  repo?: UserRepository;
}

// ---- packages of one repository ----

interface GuiPackage {
  name: string;
  display_name?: string | null;
  version: PackageVersion;
}

function RepositoryPackages({ repoId, displayName, dialog }: { repoId: string; displayName: string; dialog: DialogController<true> }) {
  const client = useQueryClient();
  const packages = useQuery({
    queryKey: ['environmentRepositoryPackages', repoId],
    queryFn: () => commands.environmentRepositoryPackages<GuiPackage[]>({ repoId }),
  });
  const disabled = useQuery({
    queryKey: ['environmentCatalogDisabledPackageIds'],
    queryFn: () => commands.environmentCatalogDisabledPackageIds<string[]>(),
    retry: false,
  });
  const disabledIds = new Set(Array.isArray(disabled.data) ? disabled.data : []);
  const setEnabled = async (name: string, enabled: boolean) => {
    try {
      await commands.environmentCatalogSetPackageDisabled({ packageId: name, disabled: !enabled });
      void client.invalidateQueries({ queryKey: ['environmentCatalogDisabledPackageIds'] });
      void client.invalidateQueries({ queryKey: ['environmentPackages'] });
    } catch (e) {
      toastThrownError(e);
    }
  };
  const list = packages.data ?? [];
  return (
    <div className="flex flex-col gap-3">
      <DialogHeader>
        <DialogTitle>{displayName}</DialogTitle>
      </DialogHeader>
      <div className="max-h-96 overflow-auto rounded-md border border-border" data-repository-packages>
        {packages.isPending ? (
          <p className="p-3 text-sm text-muted-foreground">Loading…</p>
        ) : packages.isError ? (
          <div className="p-2">
            <InlineError error={packages.error} />
          </div>
        ) : list.length === 0 ? (
          <p className="p-3 text-sm text-muted-foreground">No packages found in this repository.</p>
        ) : (
          list.map((p) => (
            <ContextMenu.Root key={p.name}>
              <ContextMenu.Trigger asChild>
                <label className="flex items-center gap-2 border-b border-border px-3 py-1.5 text-sm last:border-b-0 hover:bg-muted" data-package={p.name}>
                  <input type="checkbox" checked={!disabledIds.has(p.name)} onChange={(e) => void setEnabled(p.name, e.target.checked)} />
                  <span className="min-w-0 flex-1 truncate">{p.display_name || p.name}</span>
                  <span className="text-muted-foreground">{versionText(p.version)}</span>
                </label>
              </ContextMenu.Trigger>
              <ContextMenu.Portal>
                <ContextMenu.Content className="z-50 min-w-40 rounded-md border border-border bg-card p-1 text-sm shadow-lg">
                  <ContextMenu.Item
                    className="cursor-default rounded px-2 py-1.5 outline-none data-[highlighted]:bg-muted"
                    onSelect={() => void copyPackageId(p.name)}
                  >
                    Copy Package ID
                  </ContextMenu.Item>
                </ContextMenu.Content>
              </ContextMenu.Portal>
            </ContextMenu.Root>
          ))
        )}
      </div>
      <DialogFooter>
        <Button autoFocus onClick={() => dialog.close(true)}>
          Close
        </Button>
      </DialogFooter>
    </div>
  );
}

export const openRepositoryPackages = (repoId: string, displayName: string) =>
  openSingleDialog(RepositoryPackages, { repoId, displayName }).catch((e) => toastThrownError(e));

// ---- removal ----

function ConfirmRemove({ name, dialog }: { name: string; dialog: DialogController<true> }) {
  return (
    <form
      className="flex flex-col gap-3"
      onSubmit={(e) => {
        e.preventDefault();
        dialog.close(true);
      }}
    >
      <DialogHeader>
        <DialogTitle>{tp(`${K}remove repository`)}</DialogTitle>
      </DialogHeader>
      <p className="text-sm">{translateRich(`${K}dialog:confirm remove description`, { name })}</p>
      <DialogFooter>
        <Button onClick={() => dialog.close(undefined as never)}>Cancel</Button>
        <Button autoFocus type="submit" variant="destructive">
          {tp(`${K}remove repository`)}
        </Button>
      </DialogFooter>
    </form>
  );
}

async function removeRepository(client: QueryClient, repo: UserRepository) {
  const ok = await openSingleDialog(ConfirmRemove, { name: repo.display_name });
  if (!ok) return;
  const before = setOptimistic<RepositoriesInfo>(
    client,
    INFO_KEY,
    (old) => old && { ...old, user_repositories: old.user_repositories.filter((r) => r.index !== repo.index) },
  );
  try {
    await commands.environmentRemoveRepository({ index: repo.index, expectedId: repo.id });
    playChime('remove');
  } catch (e) {
    if (before) client.setQueryData(INFO_KEY, before);
    toastThrownError(e);
  } finally {
    void client.invalidateQueries({ queryKey: INFO_KEY });
    void client.invalidateQueries({ queryKey: ['environmentPackages'] });
  }
}

async function setShown(client: QueryClient, id: string, shown: boolean) {
  const before = setOptimistic<RepositoriesInfo>(client, INFO_KEY, (old) => old && withVisibility(old, id, shown));
  try {
    if (shown) await commands.environmentShowRepository({ repository: id });
    else await commands.environmentHideRepository({ repository: id });
  } catch (e) {
    if (before) client.setQueryData(INFO_KEY, before);
    toastThrownError(e);
  } finally {
    void client.invalidateQueries({ queryKey: INFO_KEY });
  }
}

/**
 * A repository's visibility check box. The click shows at once, in the same
 * render as the input event; the cache write reaches the page's list a task
 * later, and until then a controlled box would snap back to its old state.
 */
function ShownCheckbox(props: { id: string; client: QueryClient; repository: string; shown: boolean; disabled?: boolean }) {
  const [pending, setPending] = useState<boolean | null>(null);
  return (
    <input
      id={props.id}
      type="checkbox"
      disabled={props.disabled}
      checked={pending ?? props.shown}
      onChange={(e) => {
        const next = e.target.checked;
        setPending(next);
        void setShown(props.client, props.repository, next).finally(() => setPending(null));
      }}
    />
  );
}

// ---- rows ----

const verticalOnly: Modifier = ({ transform }) => ({ ...transform, x: 0 });
const STRIPES = ['', 'bg-muted/40'];

function RowCells({ row, hidden, client, grip }: { row: Row; hidden: Set<string>; client: QueryClient; grip: ReactNode }) {
  const checkboxId = `repo-shown-${row.listId}`;
  const removeTip = row.fixed ? tp(`${K}tooltip:remove curated or official repository`) : tp(`${K}remove repository`);
  return (
    <>
      <td className="w-8 px-2 py-2">
        <ShownCheckbox id={checkboxId} client={client} repository={row.id} shown={!hidden.has(row.id)} />
      </td>
      <td className="px-2 py-2">
        <label htmlFor={checkboxId} className="font-medium">
          {row.name}
        </label>
      </td>
      <td className="max-w-0 truncate px-2 py-2 text-muted-foreground" title={row.url}>
        {row.url}
      </td>
      <td className="w-10 px-1 py-2">
        <button
          type="button"
          title="View packages"
          aria-label={`View packages in ${row.name}`}
          className="rounded p-1.5 hover:bg-muted"
          onClick={() => void openRepositoryPackages(row.id, row.name)}
        >
          <Package size={16} />
        </button>
      </td>
      <td className="w-10 px-1 py-2">
        <span title={removeTip} className="inline-flex">
          <button
            type="button"
            aria-label={`Remove ${row.name}`}
            disabled={row.fixed}
            className="rounded p-1.5 text-destructive hover:bg-destructive/10 disabled:pointer-events-none disabled:opacity-40"
            onClick={() => row.repo && void removeRepository(client, row.repo).catch(toastThrownError)}
          >
            <Trash2 size={16} />
          </button>
        </span>
      </td>
      <td className="w-10 px-1 py-2">{grip}</td>
    </>
  );
}

function FixedRow({ row, stripe, hidden, client }: { row: Row; stripe: number; hidden: Set<string>; client: QueryClient }) {
  return (
    <tr data-repository={row.id} className={STRIPES[stripe % 2]}>
      <RowCells
        row={row}
        hidden={hidden}
        client={client}
        grip={
          <span aria-hidden className="inline-flex p-1.5 opacity-30">
            <GripVertical size={16} />
          </span>
        }
      />
    </tr>
  );
}

function SortableRow({ row, stripe, hidden, client }: { row: Row; stripe: number; hidden: Set<string>; client: QueryClient }) {
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({ id: row.listId });
  const style: CSSProperties = { transform: CSS.Translate.toString(transform), transition, visibility: isDragging ? 'hidden' : undefined };
  const grip = (
    <button
      type="button"
      ref={setActivatorNodeRef}
      aria-label={`Move ${row.name}`}
      className="cursor-move rounded p-1.5 hover:bg-muted"
      {...attributes}
      {...listeners}
    >
      <GripVertical size={16} />
    </button>
  );
  return (
    <tr ref={setNodeRef} style={style} data-repository={row.id} data-list-id={row.listId} className={STRIPES[stripe % 2]}>
      <RowCells row={row} hidden={hidden} client={client} grip={grip} />
    </tr>
  );
}

// ---- page ----

function useRows(info: RepositoriesInfo | undefined) {
  const keys = useRef(new Map<string, string>());
  const user = info?.user_repositories ?? [];
  const ids = useMemo(() => {
    const assigned = assignListIds(user, keys.current, () => crypto.randomUUID());
    keys.current = assigned.keys;
    return assigned.ids;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [info]);
  const byListId = useMemo(() => new Map(ids.map((id, i) => [id, user[i]])), [ids]); // eslint-disable-line react-hooks/exhaustive-deps
  // The shown order: the settings order, until a drop moves rows.
  const [moved, setMoved] = useState<{ source: unknown; order: readonly string[] } | null>(null);
  const order = moved && moved.source === info ? moved.order : ids;
  return { keys, byListId, order, setMoved };
}

export function RepositoriesPage() {
  const client = useQueryClient();
  const query = useQuery({ queryKey: INFO_KEY, queryFn: () => commands.environmentRepositoriesInfo<RepositoriesInfo>() });
  const info = query.data;
  const [search, setSearch] = useState('');
  const [mode, setMode] = useViewMode('repositories');
  const [deepLinks, setDeepLinks] = useState(0);
  useNativeEvent('deep-link-add-repository', () => setDeepLinks((n) => n + 1));
  useDeepLinkIntake(client, deepLinks);
  const { keys, byListId, order, setMoved } = useRows(info);
  const hidden = useMemo(() => new Set(info?.hidden_user_repositories ?? []), [info]);

  const officialLabel = tp(`${K}source:official`);
  const curatedLabel = tp(`${K}source:curated`);
  const ordered = order.map((id) => byListId.get(id)).filter((r): r is UserRepository => !!r);
  const matched = searchRepositories(search, officialLabel, curatedLabel, ordered);
  const matchedSet = new Set(matched.user);
  const shownIds = order.filter((id) => matchedSet.has(byListId.get(id)!));
  const userRow = (listId: string): Row => {
    const r = byListId.get(listId)!;
    return { listId, id: r.id, name: r.display_name, url: r.url ?? '', fixed: false, repo: r };
  };
  const fixedRows: Row[] = [
    ...(matched.official ? [{ listId: OFFICIAL_ID, id: OFFICIAL_ID, name: officialLabel, url: OFFICIAL_URL, fixed: true }] : []),
    ...(matched.curated ? [{ listId: CURATED_ID, id: CURATED_ID, name: curatedLabel, url: CURATED_URL, fixed: true }] : []),
  ];
  const nothing = fixedRows.length === 0 && shownIds.length === 0;

  // ---- drag ----
  const sensors = useDragSensors(4);
  const [active, setActive] = useState<{ id: string; widths: number[] } | null>(null);
  const [overId, setOverId] = useState<string | null>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const headRow = useRef<HTMLTableRowElement>(null);
  const pointerY = useRef<number | null>(null);
  useEffect(() => {
    if (!active) return;
    const track = (e: PointerEvent) => (pointerY.current = e.clientY);
    window.addEventListener('pointermove', track);
    let frame = 0;
    const tick = () => {
      const el = scroller.current;
      const y = pointerY.current;
      if (el && y !== null) {
        const box = el.getBoundingClientRect();
        const top = y - box.top;
        const bottom = box.bottom - y;
        if (top >= 0 && top < SCROLL_EDGE) el.scrollTop -= SCROLL_STEP * (1 - top / SCROLL_EDGE);
        else if (bottom >= 0 && bottom < SCROLL_EDGE) el.scrollTop += SCROLL_STEP * (1 - bottom / SCROLL_EDGE);
      }
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => {
      window.removeEventListener('pointermove', track);
      cancelAnimationFrame(frame);
      pointerY.current = null;
    };
  }, [active]);

  const onDragStart = (e: DragStartEvent) => {
    const widths = [...(headRow.current?.children ?? [])].map((c) => (c as HTMLElement).getBoundingClientRect().width);
    setActive({ id: String(e.active.id), widths });
  };
  const onDragEnd = useCallback(
    (e: DragEndEvent) => {
      setActive(null);
      setOverId(null);
      const next = reorderShown(order, shownIds, String(e.active.id), e.over ? String(e.over.id) : null);
      if (next === order || !info) return;
      const repos = next.map((id) => byListId.get(id)!);
      const oldKeys = keys.current;
      keys.current = keysForOrder(repos, next);
      setMoved({ source: info, order: next });
      commands
        .environmentReorderRepositories({ repos: repos.map((r) => ({ index: r.index, id: r.id })) })
        .catch((err) => {
          keys.current = oldKeys;
          setMoved(null);
          toastThrownError(err);
        })
        .finally(() => void client.invalidateQueries({ queryKey: INFO_KEY }));
    },
    [order, shownIds, info, byListId, keys, setMoved, client],
  );
  // Stripes follow where rows are shown while one is dragged.
  const visual = active && overId ? arrayMove(shownIds, shownIds.indexOf(active.id), Math.max(0, shownIds.indexOf(overId))) : shownIds;
  const stripeOf = (listId: string) => 2 + visual.indexOf(listId);

  const header = (
    <div className={`flex flex-wrap items-center justify-end gap-2 ${active ? 'pointer-events-none' : ''}`} data-repository-controls>
      <input
        type="search"
        aria-label="Search repositories"
        placeholder="Search repositories…"
        className="h-8 w-56 rounded-md border border-border bg-background px-2.5 text-sm outline-none focus:ring-2 focus:ring-primary/50"
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      <button
        type="button"
        aria-label={mode === 'List' ? 'Grid View' : 'List View'}
        title={mode === 'List' ? 'Grid View' : 'List View'}
        className="inline-flex size-8 items-center justify-center rounded-md text-muted-foreground hover:bg-muted hover:text-foreground"
        onClick={() => setMode(mode === 'List' ? 'Grid' : 'List')}
      >
        {mode === 'List' ? <LayoutGrid size={16} /> : <List size={16} />}
      </button>
      <Button variant="primary" onClick={() => void openAddRepository(client)}>
        <Plus size={16} />
        {tp(`${K}button:add repository`)}
      </Button>
      <DropdownMenu.Root>
        <DropdownMenu.Trigger asChild>
          <button
            type="button"
            aria-label="More repository actions"
            title="More repository actions"
            className="inline-flex size-8 items-center justify-center rounded-md border border-border hover:bg-muted"
          >
            <MoreHorizontal size={16} />
          </button>
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content align="end" sideOffset={6} className="z-50 min-w-52 rounded-md border border-border bg-card p-1 text-sm shadow-lg">
            {(
              [
                [tp(`${K}button:add repository`), () => openAddRepository(client)],
                ['Add multiple repositories…', () => openBulkAdd(client)],
                [tp(`${K}button:import repositories`), () => openImport(client)],
                [tp(`${K}button:export repositories`), () => exportRepositories()],
              ] as const
            ).map(([label, run]) => (
              <DropdownMenu.Item
                key={label}
                className="cursor-default rounded px-2 py-1.5 outline-none data-[highlighted]:bg-muted"
                onSelect={() => void run()}
              >
                {label}
              </DropdownMenu.Item>
            ))}
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
    </div>
  );

  let body: ReactNode;
  if (query.isPending) body = <LoadingView />;
  else if (query.isError)
    body = (
      <div className="px-6">
        <InlineError error={query.error} />
      </div>
    );
  else if (nothing && mode === 'List')
    body = <EmptyState icon={<SearchX />} title="No repositories match your search" hint="Try a different name or part of the web address." />;
  else if (nothing) body = <p className="px-6 py-10 text-center text-sm text-muted-foreground">No repositories match your search.</p>;
  else if (mode === 'Grid') {
    const cards = [...fixedRows, ...shownIds.map(userRow)];
    body = (
      <div className="grid gap-3 px-6 pb-6 [grid-template-columns:repeat(auto-fill,minmax(220px,1fr))]" data-repository-grid>
        {cards.map((row) => {
          const checkboxId = `repo-card-${row.listId}`;
          return (
            <div key={row.listId} data-repository={row.id} className="flex flex-col gap-2 rounded-xl border border-border bg-card p-3">
              <div className="flex items-center gap-2">
                <ShownCheckbox id={checkboxId} client={client} repository={row.id} shown={!hidden.has(row.id)} disabled={row.fixed} />
                <label htmlFor={checkboxId} className="min-w-0 truncate font-medium">
                  {row.name}
                </label>
              </div>
              <div className="truncate text-xs text-muted-foreground" title={row.url}>
                {row.url}
              </div>
              <div className="mt-auto flex gap-2 border-t border-border pt-2">
                <Button className="flex-1" aria-label={`View packages in ${row.name}`} onClick={() => void openRepositoryPackages(row.id, row.name)}>
                  Packages
                </Button>
                <span className="flex flex-1" title={row.fixed ? tp(`${K}tooltip:remove curated or official repository`) : tp(`${K}remove repository`)}>
                  <Button
                    className="flex-1"
                    variant="destructive"
                    aria-label={`Remove ${row.name}`}
                    disabled={row.fixed}
                    onClick={() => row.repo && void removeRepository(client, row.repo).catch(toastThrownError)}
                  >
                    Remove
                  </Button>
                </span>
              </div>
            </div>
          );
        })}
      </div>
    );
  } else {
    const activeRow = active ? userRow(active.id) : null;
    body = (
      <div className="px-6 pb-6">
        <DndContext
          sensors={sensors}
          autoScroll={false}
          modifiers={[verticalOnly]}
          onDragStart={onDragStart}
          onDragOver={(e) => setOverId(e.over ? String(e.over.id) : null)}
          onDragCancel={() => {
            setActive(null);
            setOverId(null);
          }}
          onDragEnd={onDragEnd}
        >
          <table className="w-full table-fixed border-collapse text-sm" data-repository-table>
            <thead className="sticky top-0 z-10 bg-background">
              <tr ref={headRow} className="text-left text-muted-foreground">
                <th className="w-8" />
                <th className="px-2 py-1.5 font-medium">Name</th>
                <th className="px-2 py-1.5 font-medium">{tp(`${K}url`)}</th>
                <th className="w-10" />
                <th className="w-10" />
                <th className="w-10" />
              </tr>
            </thead>
            <tbody>
              {fixedRows.map((row) => (
                <FixedRow key={row.listId} row={row} stripe={row.id === OFFICIAL_ID ? 0 : 1} hidden={hidden} client={client} />
              ))}
              <SortableContext items={shownIds} strategy={verticalListSortingStrategy}>
                {shownIds.map((listId) => (
                  <SortableRow key={listId} row={userRow(listId)} stripe={stripeOf(listId)} hidden={hidden} client={client} />
                ))}
              </SortableContext>
            </tbody>
          </table>
          <DragOverlay>
            {activeRow && active ? (
              <table className="table-fixed border-collapse bg-card text-sm shadow-lg" style={{ width: active.widths.reduce((a, b) => a + b, 0) }}>
                <colgroup>
                  {active.widths.map((w, i) => (
                    <col key={i} style={{ width: w }} />
                  ))}
                </colgroup>
                <tbody>
                  <tr>
                    <RowCells
                      row={activeRow}
                      hidden={hidden}
                      client={client}
                      grip={
                        <span className="inline-flex cursor-move p-1.5">
                          <GripVertical size={16} />
                        </span>
                      }
                    />
                  </tr>
                </tbody>
              </table>
            ) : null}
          </DragOverlay>
        </DndContext>
      </div>
    );
  }

  useResourcesHeader(header);
  return (
    <div ref={scroller} className="h-full overflow-auto pt-2" data-page="packagesRepositories">
      {body}
    </div>
  );
}
