// The Unity Packages page: the library of .unitypackage files, grouped by
// tag, in the order the user drags them into, with renaming, sources,
// versions and removal.
import { memo, useEffect, useMemo, useRef, useState, useSyncExternalStore, type CSSProperties, type ReactNode } from 'react';
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { ContextMenu } from 'radix-ui';
import { DndContext, type DragEndEvent } from '@dnd-kit/core';
import { useDragSensors } from '../../ui/dragSensor';
import { SortableContext, useSortable, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { ChevronDown, ChevronRight, FileBox, FolderPlus, GripVertical, History, SearchX } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import {
  acceptsDrop,
  addedText,
  applyCustomOrder,
  groupLibrary,
  orderAfterDrop,
  searchLibrary,
  sourcePart,
  versionPart,
  type UnityPackageLibraryItem,
} from '../../lib/unityPackages';
import { Button, InlineError, Spinner } from '../../ui/dialogParts';
import { EmptyState, LoadingView } from '../../ui/EmptyState';
import { unityPackageJobs } from '../../ui/jobStores';
import { openTagEditorDialog, TagChips, TagMenuSection, usePackageTags } from '../../ui/packageLabels';
import { MENU_ITEM } from '../../ui/packageLabels/TagMenuSection';
import { useResourcesHeader } from '../../ui/SectionLayouts';
import { toastSuccess, toastThrownError } from '../../ui/toasts';
import { ExternalLink } from '../../ui/translate';
import {
  LIBRARY_KEY,
  changeLibrary,
  confirmRemoveItem,
  openSourceDialog,
  openVersionsDialog,
  readLibrary,
  refetchLibrary,
  setCurrentVersion,
} from '../../ui/unityPackageVersions';

const CATEGORY_ORDER_KEY = ['unityPackageResourcesCategoryOrder'];
const CUSTOM_ORDER_KEY = ['unityPackageResourcesCustomOrder'];
const EMPTY: string[] = [];
// The job key of adding a package to the library.
const ADD_JOB = 'add';
const FIRST_ROWS = 60;
const MORE_ROWS = 300;
const asList = (v: unknown) => (Array.isArray(v) ? (v as string[]) : EMPTY);

function useJobs() {
  return useSyncExternalStore(unityPackageJobs.subscribe, unityPackageJobs.snapshot);
}

export async function addLibraryPackage() {
  if (unityPackageJobs.has(ADD_JOB)) return;
  unityPackageJobs.set(ADD_JOB, { title: 'Adding Unity Package…' });
  try {
    const item = await commands.unityPackageLibraryAdd<UnityPackageLibraryItem | null>();
    if (item) {
      await refetchLibrary();
      toastSuccess(`Added “${item.name}”.`);
    }
  } catch (e) {
    toastThrownError(e);
  } finally {
    unityPackageJobs.delete(ADD_JOB);
  }
}

async function removeItem(item: UnityPackageLibraryItem) {
  const ok = await confirmRemoveItem(item);
  if (!ok) return;
  if (await changeLibrary(() => commands.unityPackageLibraryDelete({ id: item.id }))) toastSuccess('Removed.');
}

function NameField({ item, onDone }: { item: UnityPackageLibraryItem; onDone: () => void }) {
  const [draft, setDraft] = useState(item.name);
  const done = useRef(false);
  const finish = (save: boolean) => {
    if (done.current) return;
    done.current = true;
    const name = draft.trim();
    onDone();
    if (save && name && name !== item.name) void changeLibrary(() => commands.unityPackageLibraryRename({ id: item.id, name }));
  };
  return (
    <input
      autoFocus
      aria-label={`Rename ${item.name}`}
      className="h-7 min-w-0 flex-1 rounded-md border border-border bg-background px-2 text-sm outline-none focus:ring-2 focus:ring-primary/50"
      value={draft}
      onFocus={(e) => e.currentTarget.select()}
      onChange={(e) => setDraft(e.target.value)}
      onPointerDown={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          finish(true);
        } else if (e.key === 'Escape') {
          e.preventDefault();
          finish(false);
        }
      }}
      onBlur={() => finish(true)}
    />
  );
}

interface RowProps {
  item: UnityPackageLibraryItem;
  tags: readonly string[] | undefined;
  busy: boolean;
  renaming: boolean;
  setRenaming: (id: string | null) => void;
}

const Row = memo(function Row({ item, tags, busy, renaming, setRenaming }: RowProps) {
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({ id: item.id });
  const style: CSSProperties = { transform: CSS.Translate.toString(transform), transition, opacity: isDragging ? 0.5 : undefined };
  const part = versionPart(item);
  const source = sourcePart(item.source);
  return (
    <div ref={setNodeRef} style={style} className="group flex items-stretch gap-1" data-unity-package={item.name} data-item-id={item.id}>
      <button
        type="button"
        ref={setActivatorNodeRef}
        aria-label={`Move ${item.name}`}
        className="flex w-6 cursor-grab items-center justify-center text-muted-foreground opacity-0 group-hover:opacity-100 focus:opacity-100"
        {...attributes}
        {...listeners}
      >
        <GripVertical size={16} />
      </button>
      <div className="flex min-w-0 flex-1 flex-col gap-1.5 rounded-lg border border-border bg-card px-3 py-2" data-unity-package-card>
        <div className="flex min-w-0 items-center gap-2">
          <FileBox size={18} className="shrink-0 text-primary" aria-hidden />
          {renaming ? <NameField item={item} onDone={() => setRenaming(null)} /> : <span className="min-w-0 flex-1 truncate font-medium">{item.name}</span>}
          <Button className="h-7 px-2 text-xs" disabled={busy} onClick={() => void openVersionsDialog(item)}>
            {busy ? <Spinner className="size-3" /> : <History size={14} aria-hidden />}
            Manage versions…
          </Button>
          <Button className="h-7 px-2 text-xs" disabled={busy} onClick={() => setRenaming(item.id)}>
            Rename
          </Button>
          <Button className="h-7 px-2 text-xs" variant="destructive" disabled={busy} onClick={() => void removeItem(item).catch(toastThrownError)}>
            Remove
          </Button>
        </div>
        <div className="flex min-w-0 flex-wrap items-center gap-1 text-xs text-muted-foreground" data-item-details>
          {part.kind === 'text' ? (
            <span data-version-part>{part.text}</span>
          ) : (
            <select
              aria-label={`Version of ${item.name}`}
              className="h-6 rounded border border-border bg-background px-1 text-xs"
              value={part.value}
              onChange={(e) => void setCurrentVersion(item.id, e.target.value)}
            >
              {part.options.map((o) => (
                <option key={o.id} value={o.id}>
                  {o.label}
                </option>
              ))}
            </select>
          )}
          <span>· {addedText(item.addedAt)}</span>
          {source && (
            <span className="min-w-0 truncate">
              · Source: {source.link ? <ExternalLink href={source.text}>{source.text}</ExternalLink> : <span data-source-text>{source.text}</span>}
            </span>
          )}
        </div>
        <TagChips tags={tags} />
      </div>
    </div>
  );
});

/** The one context menu of the list, for the card it was opened on. */
function ItemMenu({ item, setRenaming }: { item: UnityPackageLibraryItem; setRenaming: (id: string | null) => void }) {
  return (
    <ContextMenu.Portal>
      <ContextMenu.Content className="z-50 min-w-48 rounded-md border border-border bg-card p-1 text-sm shadow-lg">
        <TagMenuSection packageId={item.id} />
        <ContextMenu.Item className={MENU_ITEM} onSelect={() => void openTagEditorDialog([{ id: item.id, displayName: item.name }])}>
          Manage tags…
        </ContextMenu.Item>
        <ContextMenu.Separator className="my-1 h-px bg-border" />
        <ContextMenu.Item className={MENU_ITEM} onSelect={() => void openVersionsDialog(item)}>
          Manage versions…
        </ContextMenu.Item>
        <ContextMenu.Item className={MENU_ITEM} onSelect={() => void openSourceDialog(item)}>
          Edit source…
        </ContextMenu.Item>
        <ContextMenu.Item className={MENU_ITEM} onSelect={() => setRenaming(item.id)}>
          Rename…
        </ContextMenu.Item>
        <ContextMenu.Separator className="my-1 h-px bg-border" />
        <ContextMenu.Item className={`${MENU_ITEM} text-destructive`} onSelect={() => void removeItem(item).catch(toastThrownError)}>
          Remove
        </ContextMenu.Item>
      </ContextMenu.Content>
    </ContextMenu.Portal>
  );
}

function saveOrder(client: QueryClient, order: string[]) {
  const before = client.getQueryData<string[]>(CUSTOM_ORDER_KEY);
  void client.cancelQueries({ queryKey: CUSTOM_ORDER_KEY });
  client.setQueryData(CUSTOM_ORDER_KEY, order);
  commands.unityPackageResourcesSetCustomOrder({ order }).catch((e) => {
    client.setQueryData(CUSTOM_ORDER_KEY, before ?? EMPTY);
    toastThrownError(e);
  });
}

export function UnityPackagesPage() {
  const client = useQueryClient();
  const library = useQuery({ queryKey: LIBRARY_KEY, queryFn: readLibrary, staleTime: 0, refetchOnMount: 'always', retry: false });
  const categoryOrder = asList(useQuery({ queryKey: CATEGORY_ORDER_KEY, queryFn: () => commands.unityPackageResourcesGetCategoryOrder<string[]>() }).data);
  const customOrder = asList(useQuery({ queryKey: CUSTOM_ORDER_KEY, queryFn: () => commands.unityPackageResourcesGetCustomOrder<string[]>() }).data);
  const tags = usePackageTags();
  const jobs = useJobs();
  const [search, setSearch] = useState('');
  const [renaming, setRenaming] = useState<string | null>(null);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());
  const items = library.data ?? (EMPTY as unknown as UnityPackageLibraryItem[]);
  const sections = useMemo(
    () => groupLibrary(applyCustomOrder(searchLibrary(items, search), customOrder), tags, categoryOrder),
    [items, search, customOrder, tags, categoryOrder],
  );
  const [menuFor, setMenuFor] = useState<string | null>(null);
  const menuItem = menuFor === null ? undefined : items.find((i) => i.id === menuFor);
  // A long library is drawn in steps: the first rows at once, the rest a frame at a time.
  const total = items.length;
  const [limit, setLimit] = useState(FIRST_ROWS);
  useEffect(() => {
    if (limit >= total) return;
    const frame = requestAnimationFrame(() => setLimit((n) => n + MORE_ROWS));
    return () => cancelAnimationFrame(frame);
  }, [limit, total]);
  const sensors = useDragSensors(4);
  const adding = jobs.has(ADD_JOB);

  const onDragEnd = (e: DragEndEvent) => {
    const active = String(e.active.id);
    const over = e.over ? String(e.over.id) : null;
    if (!acceptsDrop(sections, collapsed, active, over)) return;
    const next = orderAfterDrop(
      items.map((i) => i.id),
      customOrder,
      active,
      over!,
    );
    if (next) saveOrder(client, next);
  };
  const toggle = (tag: string) =>
    setCollapsed((old) => {
      const next = new Set(old);
      if (next.has(tag)) next.delete(tag);
      else next.add(tag);
      return next;
    });

  const header = (
    <div className="flex flex-wrap items-center justify-end gap-2" data-unity-package-controls>
      <input
        type="search"
        aria-label="Search Unity Packages"
        placeholder="Search Unity Packages…"
        className="h-8 w-56 rounded-md border border-border bg-background px-2.5 text-sm outline-none focus:ring-2 focus:ring-primary/50"
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      <Button variant="primary" disabled={adding} onClick={() => void addLibraryPackage()}>
        {adding ? <Spinner /> : <FolderPlus size={16} />}
        Add package
      </Button>
    </div>
  );
  useResourcesHeader(header);

  let body: ReactNode;
  if (library.isPending) body = <LoadingView />;
  else if (library.isError)
    body = (
      <div className="flex flex-col items-start gap-3 py-4">
        <InlineError error={library.error} />
        <Button onClick={() => void library.refetch()}>Try again</Button>
      </div>
    );
  else if (sections.length === 0)
    body =
      items.length === 0 ? (
        <EmptyState
          icon={<FileBox />}
          title="No Unity packages yet"
          hint="Add a .unitypackage file and it is ready to import into any project from here on."
          action={
            <Button variant="primary" disabled={adding} onClick={() => void addLibraryPackage()}>
              {adding ? <Spinner /> : <FolderPlus size={16} />}
              Add package
            </Button>
          }
        />
      ) : (
        <EmptyState icon={<SearchX />} title="No packages match your search" hint="Try a different name or tag." />
      );
  else {
    let budget = limit;
    body = (
      <DndContext sensors={sensors} onDragEnd={onDragEnd}>
        <ContextMenu.Root>
          <ContextMenu.Trigger asChild>
            <div
              className="flex flex-col gap-3"
              data-unity-package-list
              onContextMenu={(e) => {
                const card = (e.target as Element).closest('[data-unity-package-card]');
                const id = card?.closest('[data-item-id]')?.getAttribute('data-item-id');
                if (!id) e.preventDefault();
                else setMenuFor(id);
              }}
            >
              {sections.map((s) => {
                const closed = s.tag !== null && collapsed.has(s.tag);
                // The rows this section may draw in this step.
                const room = Math.max(0, budget);
                if (!closed) budget -= s.items.length;
                return (
                  <section key={s.tag ?? '\u0000untagged'} data-section={s.tag ?? ''} className="flex flex-col gap-1.5">
                    {s.tag !== null && (
                      <button
                        type="button"
                        aria-expanded={!closed}
                        className="flex items-center gap-1 self-start rounded px-1 text-xs font-semibold tracking-wide text-muted-foreground uppercase hover:text-foreground"
                        onClick={() => toggle(s.tag!)}
                      >
                        {closed ? <ChevronRight size={14} aria-hidden /> : <ChevronDown size={14} aria-hidden />}
                        <span className="[font-variant:small-caps]">{s.tag}</span>
                        <span className="font-normal">({s.items.length})</span>
                      </button>
                    )}
                    {!closed && (
                      <SortableContext items={s.items.map((i) => i.id)} strategy={verticalListSortingStrategy}>
                        {s.items.slice(0, room).map((item) => (
                          <Row
                            key={item.id}
                            item={item}
                            tags={tags[item.id]}
                            busy={jobs.has(item.id)}
                            renaming={renaming === item.id}
                            setRenaming={setRenaming}
                          />
                        ))}
                      </SortableContext>
                    )}
                  </section>
                );
              })}
            </div>
          </ContextMenu.Trigger>
          {menuItem && <ItemMenu item={menuItem} setRenaming={setRenaming} />}
        </ContextMenu.Root>
      </DndContext>
    );
  }

  return (
    <div className="h-full overflow-auto px-6 pt-2 pb-6" data-page="packagesUnityPackages">
      {!library.isPending && !library.isError && items.length > 0 && (
        <p className="mb-3 text-xs text-muted-foreground">Drag a row to reorder it, or right-click for tags, versions, and more.</p>
      )}
      {body}
    </div>
  );
}
