// The Unity Packages tab: the library's .unitypackage files split into the
// ones added to this project and the ones still available, with importing,
// removing from the project, marking as added and removing from Resources.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { ChevronDown, ChevronRight, FolderPlus, Package, RefreshCw } from 'lucide-react';
import { DndContext, type DragEndEvent } from '@dnd-kit/core';
import { useDragSensors } from '../../../ui/dragSensor';
import { SortableContext, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { commands } from '../../../bridge/invoke';
import { categoryTag } from '../../../lib/packageTable';
import {
  autoMarkIds,
  JOB_ADD,
  JOB_BULK_DELETE,
  JOB_BULK_IMPORT,
  JOB_BULK_REMOVE,
  passesFilter,
  rangeSelect,
  rowOrderAfterDrop,
  splitByAdded,
  tagFilterEntries,
  tagRuns,
  type CheckEntry,
  type TagRun,
  type UnityPackageLibraryItem,
} from '../../../lib/projectUnityPackages';
import { EmptyState } from '../../../ui/EmptyState';
import { Button, Spinner } from '../../../ui/dialogParts';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from '../../../ui/dialogs';
import { addUnityPackageViaPicker, runUnityPackageJob, unityPackageJobs } from '../../../ui/jobStores';
import { toastSuccess, toastThrownError } from '../../../ui/toasts';
import { SearchBox } from '../../../ui/widgets/controls';
import { useKnownTags, usePackageTags, useProjectCategoryOrder, useProjectTagsExcluded } from '../../../ui/packageLabels/labelQueries';
import { usePersistedSet } from '../../../ui/persisted';
import { confirmRemoveItem } from '../../../ui/unityPackageVersions';
import { useExtras } from '../../projects/actions';
import { FiltersMenu } from './FiltersMenu';
import { askImport } from './ImportDialog';
import { Row, type RowActions } from './Row';
import { UnityPackageDropZone } from './UnityPackageDropZone';

const LIBRARY_KEY = ['unityPackageLibraryList'];
const EXTRAS_KEY = ['environmentProjectExtrasGetAll'];
const NO_ITEMS: UnityPackageLibraryItem[] = [];
const NO_CHECK: CheckEntry[] = [];

function Confirm({ title, description, action, dialog }: { title: string; description: string; action: string; dialog: DialogController<boolean> }) {
  const { t } = useTranslation();
  return (
    <>
      <DialogHeader>
        <DialogTitle>{title}</DialogTitle>
        <DialogDescription>{description}</DialogDescription>
      </DialogHeader>
      <DialogFooter>
        <Button onClick={() => dialog.close(false)}>{t('general:button:cancel')}</Button>
        <Button variant="destructive" onClick={() => dialog.close(true)}>
          {action}
        </Button>
      </DialogFooter>
    </>
  );
}
const confirm = async (title: string, description: string, action: string) => (await openSingleDialog(Confirm, { title, description, action })) === true;

export interface UnityPackagesTabProps {
  projectPath: string;
  /** Whether the tab is the one shown. */
  active: boolean;
}

export function UnityPackagesTab({ projectPath, active }: UnityPackagesTabProps) {
  const { t } = useTranslation();
  const area = useRef<HTMLDivElement>(null);
  const client = useQueryClient();
  const library = useQuery({
    queryKey: LIBRARY_KEY,
    queryFn: () => commands.unityPackageLibraryList<UnityPackageLibraryItem[]>(),
    initialData: NO_ITEMS,
    staleTime: 0,
    refetchOnMount: 'always',
    retry: false,
  });
  const items = Array.isArray(library.data) ? library.data : NO_ITEMS;
  const extras = useExtras();
  const imported = useMemo(() => extras[projectPath]?.importedUnityPackages ?? [], [extras, projectPath]);
  const check = useQuery({
    queryKey: ['unityPackageLibraryCheckProject', projectPath],
    queryFn: () => commands.unityPackageLibraryCheckProject<CheckEntry[]>({ projectPath }),
    enabled: items.length > 0,
    staleTime: 0,
    refetchOnMount: 'always',
    retry: false,
  });
  const orderKey = ['unityPackageLibraryGetCustomOrder', projectPath];
  const order = useQuery({
    queryKey: orderKey,
    queryFn: () => commands.unityPackageLibraryGetCustomOrder<string[]>({ projectPath }),
    initialData: [],
    retry: false,
  });
  const jobs = useSyncExternalStore(unityPackageJobs.subscribe, unityPackageJobs.snapshot);

  const [search, setSearch] = useState('');
  const [collapsed, setCollapsed] = useState<Set<string>>(new Set());
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [anchor, setAnchor] = useState<string | null>(null);
  const [importing, setImporting] = useState<Set<string>>(new Set());
  const [removing, setRemoving] = useState<Set<string>>(new Set());
  const [marking, setMarking] = useState<Set<string>>(new Set());
  const [reinstalling, setReinstalling] = useState(false);

  const mark = (set: typeof setImporting, id: string, on: boolean) =>
    set((s) => {
      const next = new Set(s);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });
  const invalidateExtras = () => client.invalidateQueries({ queryKey: EXTRAS_KEY });

  const ordered = useMemo(() => {
    const rank = new Map((Array.isArray(order.data) ? order.data : []).map((id, i) => [id, i]));
    return [...items].sort((a, b) => (rank.get(a.id) ?? Infinity) - (rank.get(b.id) ?? Infinity));
  }, [items, order.data]);
  const tags = usePackageTags();
  const knownTags = useKnownTags();
  const excludedList = useProjectTagsExcluded(projectPath);
  const categoryOrder = useProjectCategoryOrder(projectPath);
  const [tagFilter, setTagFilter] = usePersistedSet(`unity-packages-tag-filters-${projectPath}`);
  const tagsOf = (id: string): string[] => (Array.isArray(tags[id]) ? tags[id] : []);
  const excluded = new Set(excludedList);
  const listed = ordered.filter((i) => passesFilter(i.name, tagsOf(i.id), search, [...tagFilter]));
  const groups = splitByAdded(listed, imported);
  const runsOf = (list: UnityPackageLibraryItem[]) => tagRuns(list, (id) => categoryTag(tagsOf(id), excluded), categoryOrder);
  const addedRuns = runsOf(groups.added);
  const availableRuns = runsOf(groups.available);
  const checkById = new Map((check.data ?? NO_CHECK).map((e) => [e.id, e]));
  const anyAdded = splitByAdded(items, imported).added.length > 0;

  // Items whose files are all in the project are marked as added, one at a time.
  const seenCheck = useRef<unknown>(null);
  useEffect(() => {
    if (!check.data || seenCheck.current === check.data) return;
    seenCheck.current = check.data;
    const ids = autoMarkIds(check.data, imported);
    if (ids.length === 0) return;
    void (async () => {
      let done = 0;
      for (const id of ids) {
        try {
          await commands.unityPackageLibraryMarkAdded({ projectPath, id });
          done++;
        } catch (e) {
          toastThrownError(e);
        }
      }
      if (done > 0) {
        void invalidateExtras();
        toastSuccess(t('projects:manage:unity packages:toast:found already in project', { count: done }));
      }
    })();
  });

  async function importItem(item: UnityPackageLibraryItem) {
    const answer = await askImport(projectPath, item.id, item.name);
    if (!answer) return;
    mark(setImporting, item.id, true);
    try {
      await commands.unityPackageLibraryImport({ projectPath, id: item.id, selectedPaths: answer.selectedPaths });
      void invalidateExtras();
      void client.invalidateQueries({ queryKey: ['unityPackageLibraryCheckProject', projectPath] });
      toastSuccess(
        answer.selectedPaths === null
          ? t('projects:manage:unity packages:toast:imported', { name: item.name })
          : t('projects:manage:unity packages:toast:imported partial', { name: item.name, count: answer.selectedPaths.length }),
      );
    } catch (e) {
      toastThrownError(e);
    } finally {
      mark(setImporting, item.id, false);
    }
  }

  async function removeFromProject(item: UnityPackageLibraryItem) {
    const ok = await confirm(
      t('projects:manage:unity packages:dialog:confirm remove title', { name: item.name }),
      t('projects:manage:unity packages:dialog:confirm remove description'),
      t('projects:manage:unity packages:button:remove from project confirm'),
    );
    if (!ok) return;
    mark(setRemoving, item.id, true);
    try {
      const reply = await commands.unityPackageLibraryRemoveFromProject<{ removed_files?: number }>({ projectPath, id: item.id });
      void invalidateExtras();
      const n = reply?.removed_files ?? 0;
      toastSuccess(
        n > 0
          ? t('projects:manage:unity packages:toast:removed files from project', { count: n })
          : t('projects:manage:unity packages:toast:removed from project'),
      );
    } catch (e) {
      toastThrownError(e);
    } finally {
      mark(setRemoving, item.id, false);
    }
  }

  async function markAdded(item: UnityPackageLibraryItem) {
    mark(setMarking, item.id, true);
    try {
      await commands.unityPackageLibraryMarkAdded({ projectPath, id: item.id });
      void invalidateExtras();
      toastSuccess(t('projects:manage:unity packages:toast:marked added', { name: item.name }));
    } catch (e) {
      toastThrownError(e);
    } finally {
      mark(setMarking, item.id, false);
    }
  }

  async function removeFromResources(item: UnityPackageLibraryItem) {
    // Every version file goes, so it asks first, as the library page and the bulk path do.
    if (!(await confirmRemoveItem(item))) return;
    try {
      await commands.unityPackageLibraryDelete({ id: item.id });
      void client.invalidateQueries({ queryKey: LIBRARY_KEY });
      toastSuccess(t('projects:manage:unity packages:toast:removed from resources'));
    } catch (e) {
      toastThrownError(e);
    }
  }

  async function reinstallAll() {
    setReinstalling(true);
    let done = 0;
    for (const item of splitByAdded(items, imported).added) {
      try {
        await commands.unityPackageLibraryImport({ projectPath, id: item.id, selectedPaths: null });
        done++;
      } catch (e) {
        toastThrownError(e);
      }
    }
    setReinstalling(false);
    if (done > 0) toastSuccess(t('projects:manage:unity packages:toast:reinstalled', { count: done }));
  }

  const [bulkBusy, setBulkBusy] = useState(false);
  /** Runs a bulk action as a job: every command at once, then the busy flag and the selection cleared. */
  async function bulk<T>(key: string, title: string, chosen: UnityPackageLibraryItem[], each: (i: UnityPackageLibraryItem) => Promise<T>) {
    setBulkBusy(true);
    try {
      return await runUnityPackageJob(key, title, async () => {
        const results = await Promise.allSettled(chosen.map(each));
        for (const r of results) if (r.status === 'rejected') toastThrownError(r.reason);
        return results.flatMap((r) => (r.status === 'fulfilled' ? [r.value] : []));
      });
    } finally {
      setBulkBusy(false);
      setSelected(new Set());
      setAnchor(null);
    }
  }
  const chosenItems = () => items.filter((i) => selected.has(i.id));

  async function importSelected() {
    const chosen = chosenItems();
    const done = await bulk(JOB_BULK_IMPORT, t('projects:manage:unity packages:toast:bulk importing', { count: chosen.length }), chosen, (i) =>
      commands.unityPackageLibraryImport({ projectPath, id: i.id, selectedPaths: null }),
    );
    if (done.length > 0) {
      void invalidateExtras();
      toastSuccess(t('projects:manage:unity packages:toast:bulk imported', { count: done.length }));
    }
  }

  async function removeSelectedFromProject() {
    const chosen = splitByAdded(chosenItems(), imported).added;
    if (chosen.length === 0) return;
    const ok = await confirm(
      t('projects:manage:unity packages:dialog:confirm bulk remove title', { count: chosen.length }),
      t('projects:manage:unity packages:dialog:confirm bulk remove description'),
      t('projects:manage:unity packages:button:remove from project confirm'),
    );
    if (!ok) return;
    const title = t('projects:manage:unity packages:toast:bulk removing from project', { count: chosen.length });
    const done = await bulk(JOB_BULK_REMOVE, title, chosen, (i) =>
      commands.unityPackageLibraryRemoveFromProject<{ removed_files?: number }>({ projectPath, id: i.id }),
    );
    if (done.length > 0) {
      void invalidateExtras();
      const sum = done.reduce((n, r) => n + (r?.removed_files ?? 0), 0);
      const files = t('projects:manage:unity packages:n files', { count: sum });
      toastSuccess(t('projects:manage:unity packages:toast:bulk removed from project', { count: done.length, files }));
    }
  }

  async function removeSelectedFromResources() {
    const chosen = chosenItems();
    const ok = await confirm(
      t('projects:manage:unity packages:dialog:confirm bulk delete title', { count: chosen.length }),
      t('projects:manage:unity packages:dialog:confirm bulk delete description'),
      t('projects:manage:unity packages:menuitem:remove from resources'),
    );
    if (!ok) return;
    const title = t('projects:manage:unity packages:toast:bulk removing from resources', { count: chosen.length });
    const done = await bulk(JOB_BULK_DELETE, title, chosen, (i) => commands.unityPackageLibraryDelete({ id: i.id }));
    if (done.length > 0) {
      void client.invalidateQueries({ queryKey: LIBRARY_KEY });
      toastSuccess(t('projects:manage:unity packages:toast:bulk removed from resources', { count: done.length }));
    }
  }

  const toggleCollapsed = (key: string) =>
    setCollapsed((c) => {
      const next = new Set(c);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });
  const openRuns = (key: string, runs: TagRun<UnityPackageLibraryItem>[]) =>
    collapsed.has(key) ? [] : runs.filter((r) => r.tag === null || !collapsed.has(r.tag));
  const openRows = [...openRuns('__added__', addedRuns), ...openRuns('__available__', availableRuns)].flatMap((r) => r.items.map((i) => i.id));
  const select = (id: string, shift: boolean) => {
    setSelected((s) => rangeSelect(openRows, s, anchor, id, shift));
    setAnchor(id);
  };
  const actions: RowActions = {
    importItem: (i) => void importItem(i),
    removeFromProject: (i) => void removeFromProject(i),
    markAdded: (i) => void markAdded(i),
    removeFromResources: (i) => void removeFromResources(i),
    select,
  };

  // A row moves only within its run (a tag's rows or a group's untagged rows);
  // the saved order holds every listed id, then the others in their old order.
  const sensors = useDragSensors(4);
  const onDragEnd = (e: DragEndEvent) => {
    const runs = [...addedRuns, ...availableRuns].map((r) => r.items.map((i) => i.id));
    const moved = rowOrderAfterDrop(runs, String(e.active.id), e.over ? String(e.over.id) : null);
    if (!moved) return;
    const shown = new Set(moved);
    const next = [...moved, ...ordered.map((i) => i.id).filter((id) => !shown.has(id))];
    const before = client.getQueryData<string[]>(orderKey);
    void client.cancelQueries({ queryKey: orderKey });
    client.setQueryData(orderKey, next);
    commands.unityPackageLibrarySetCustomOrder({ projectPath, order: next }).catch((err) => {
      client.setQueryData(orderKey, before ?? []);
      toastThrownError(err);
    });
  };

  const COLUMNS = 7;
  const row = (item: UnityPackageLibraryItem, added: boolean) => (
    <Row
      key={item.id}
      item={item}
      added={added}
      check={checkById.get(item.id)}
      tags={tagsOf(item.id)}
      selected={selected.has(item.id)}
      importing={importing.has(item.id)}
      busy={removing.has(item.id) || jobs.has(item.id)}
      marking={marking.has(item.id)}
      actions={actions}
    />
  );
  const group = (key: '__added__' | '__available__', label: string, runs: TagRun<UnityPackageLibraryItem>[]) => {
    const count = runs.reduce((n, r) => n + r.items.length, 0);
    return (
      count > 0 && (
        <tbody key={key} data-group={key}>
          <tr>
            <td colSpan={COLUMNS} className="px-2 py-1.5">
              <button
                type="button"
                className="flex items-center gap-1 text-sm font-semibold"
                aria-expanded={!collapsed.has(key)}
                onClick={() => toggleCollapsed(key)}
              >
                {collapsed.has(key) ? <ChevronRight className="size-4" /> : <ChevronDown className="size-4" />}
                {label} <span className="font-normal text-muted-foreground">({count})</span>
              </button>
            </td>
          </tr>
          {!collapsed.has(key) &&
            runs.map((r) => (
              <SortableContext key={r.tag ?? '\u0000untagged'} items={r.items.map((i) => i.id)} strategy={verticalListSortingStrategy}>
                {r.tag !== null && (
                  <tr data-tag-section={r.tag}>
                    <td colSpan={COLUMNS} className="py-1 pl-6">
                      <button
                        type="button"
                        className="flex items-center gap-1 text-xs font-semibold tracking-wide text-muted-foreground uppercase hover:text-foreground"
                        aria-expanded={!collapsed.has(r.tag)}
                        onClick={() => toggleCollapsed(r.tag!)}
                      >
                        {collapsed.has(r.tag) ? <ChevronRight className="size-3.5" /> : <ChevronDown className="size-3.5" />}
                        {r.tag} <span className="font-normal">({r.items.length})</span>
                      </button>
                    </td>
                  </tr>
                )}
                {(r.tag === null || !collapsed.has(r.tag)) && r.items.map((i) => row(i, key === '__added__'))}
              </SortableContext>
            ))}
        </tbody>
      )
    );
  };

  const adding = jobs.has(JOB_ADD);
  return (
    <div ref={area} className="flex flex-col gap-3" data-unity-packages-tab>
      <UnityPackageDropZone active={active} area={area} />
      <div>
        <div className="flex items-center gap-2">
          <h2 className="text-lg font-semibold">{t('projects:manage:unity packages:title')}</h2>
          <button
            type="button"
            aria-label="Refresh Packages"
            title="Refresh Packages"
            disabled={library.isFetching}
            onClick={() => void library.refetch()}
            className="rounded p-1 hover:bg-muted disabled:opacity-50"
          >
            <RefreshCw className={`size-4 ${library.isFetching ? 'animate-spin' : ''}`} />
          </button>
        </div>
        <p className="text-sm text-muted-foreground">{t('projects:manage:unity packages:description')}</p>
      </div>
      {selected.size > 0 && (
        <div className="flex flex-wrap items-center gap-2 rounded border bg-muted/40 p-2" data-bulk-bar>
          <Button disabled={bulkBusy} onClick={() => void importSelected()}>
            {t('projects:manage:unity packages:button:import selected')}
          </Button>
          <Button disabled={bulkBusy || splitByAdded(chosenItems(), imported).added.length === 0} onClick={() => void removeSelectedFromProject()}>
            {t('projects:manage:unity packages:button:remove selected from project')}
          </Button>
          <Button variant="destructive" disabled={bulkBusy} onClick={() => void removeSelectedFromResources()}>
            {t('projects:manage:unity packages:button:remove selected from resources')}
          </Button>
          <Button disabled={bulkBusy} onClick={() => setSelected(new Set())}>
            {t('projects:manage:unity packages:button:clear selection', { count: selected.size })}
          </Button>
        </div>
      )}
      <div className="flex flex-wrap items-center gap-2">
        {items.length > 0 && (
          <>
            <SearchBox className="min-w-48 flex-1" placeholder={t('projects:manage:unity packages:search placeholder')} value={search} onChange={setSearch} />
            <Button
              disabled={!anyAdded || reinstalling}
              title={t(anyAdded ? 'projects:manage:unity packages:tooltip:reinstall all' : 'projects:manage:unity packages:tooltip:nothing added')}
              onClick={() => void reinstallAll()}
            >
              {reinstalling && <Spinner />} {t('projects:manage:button:reinstall all')}
            </Button>
            <FiltersMenu
              selected={tagFilter}
              setSelected={setTagFilter}
              entries={tagFilterEntries(
                items.map((i) => i.id),
                tags,
                knownTags,
              )}
            />
          </>
        )}
        <Button disabled={adding} onClick={() => void addUnityPackageViaPicker()}>
          {adding ? <Spinner /> : <FolderPlus className="size-4" />} {t('projects:manage:unity packages:button:add to resources')}
        </Button>
      </div>
      {items.length === 0 ? (
        <EmptyState icon={<Package />} title={t('projects:manage:unity packages:empty state')} />
      ) : (
        <DndContext sensors={sensors} onDragEnd={onDragEnd}>
          <table className="w-full table-fixed text-left">
            <thead className="text-xs text-muted-foreground">
              <tr>
                <th className="w-[3%] font-normal" />
                <th className="w-[5%] px-2 font-normal" />
                <th className="w-[30%] px-2 font-normal">Package</th>
                <th className="w-[15%] px-2 font-normal">Installed</th>
                <th className="w-[13%] px-2 font-normal">Latest</th>
                <th className="w-[17%] px-2 font-normal">Source</th>
                <th className="w-[17%] px-2 font-normal" />
              </tr>
            </thead>
            {group('__added__', t('projects:manage:unity packages:added to project'), addedRuns)}
            {group('__available__', t('projects:manage:unity packages:available'), availableRuns)}
          </table>
        </DndContext>
      )}
    </div>
  );
}
