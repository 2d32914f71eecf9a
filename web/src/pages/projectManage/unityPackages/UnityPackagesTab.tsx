// The Unity Packages tab: the library's .unitypackage files split into the
// ones added to this project and the ones still available, with importing,
// removing from the project, marking as added and removing from Resources.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import {
  AlertTriangle,
  ArrowUp,
  CheckCircle2,
  ChevronDown,
  ChevronRight,
  Download,
  File,
  FolderPlus,
  History,
  Package,
  RefreshCw,
  Trash2,
  X,
} from 'lucide-react';
import { commands } from '../../../bridge/invoke';
import { formatBytes } from '../../../lib/format';
import {
  autoMarkIds,
  currentVersion,
  isWebAddress,
  JOB_ADD,
  JOB_BULK_DELETE,
  JOB_BULK_IMPORT,
  JOB_BULK_REMOVE,
  newestVersion,
  partiallyFound,
  passesFilter,
  rangeSelect,
  splitByAdded,
  type CheckEntry,
  type UnityPackageLibraryItem,
} from '../../../lib/projectUnityPackages';
import { EmptyState } from '../../../ui/EmptyState';
import { Button, Spinner } from '../../../ui/dialogParts';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from '../../../ui/dialogs';
import { addUnityPackageViaPicker, runUnityPackageJob, unityPackageJobs } from '../../../ui/jobStores';
import { toastSuccess, toastThrownError } from '../../../ui/toasts';
import { When } from '../../../ui/projectLog/shared';
import { SearchBox } from '../../../ui/widgets/controls';
import { TagChips } from '../../../ui/packageLabels/Chips';
import { usePackageTags } from '../../../ui/packageLabels/labelQueries';
import { useExtras } from '../../projects/actions';
import { askImport } from './ImportDialog';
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
const packages = (n: number) => `${n} Unity ${n === 1 ? 'Package' : 'Packages'}`;
const files = (n: number) => `${n} ${n === 1 ? 'file' : 'files'}`;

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
  const order = useQuery({
    queryKey: ['unityPackageLibraryGetCustomOrder', projectPath],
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
  const tagsOf = (id: string): string[] => (Array.isArray(tags[id]) ? tags[id] : []);
  const listed = ordered.filter((i) => passesFilter(i.name, tagsOf(i.id), search, []));
  const groups = splitByAdded(listed, imported);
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
    // Every version file goes, so it asks first, as the bulk path does.
    const n = item.versions.length;
    const ok = await confirm('Remove Unity Package', `"${item.name}" and its ${n} ${n === 1 ? 'version' : 'versions'} are deleted from Resources.`, 'Remove');
    if (!ok) return;
    try {
      await commands.unityPackageLibraryDelete({ id: item.id });
      void client.invalidateQueries({ queryKey: LIBRARY_KEY });
      toastSuccess('Removed from Resources.');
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
    if (done > 0) toastSuccess(done === 1 ? 'Reinstalled 1 Unity Package.' : `Reinstalled ${done} Unity Packages.`);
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
    const done = await bulk(JOB_BULK_IMPORT, `Importing ${packages(chosen.length)}…`, chosen, (i) =>
      commands.unityPackageLibraryImport({ projectPath, id: i.id, selectedPaths: null }),
    );
    if (done.length > 0) {
      void invalidateExtras();
      toastSuccess(`Imported ${packages(done.length)}.`);
    }
  }

  async function removeSelectedFromProject() {
    const chosen = splitByAdded(chosenItems(), imported).added;
    if (chosen.length === 0) return;
    const ok = await confirm(
      `Remove ${packages(chosen.length)} from this project?`,
      "Deletes the files each one added to this project (and their .meta files). This doesn't touch the copies in Resources -- you can import them again anytime.",
      'Remove',
    );
    if (!ok) return;
    const done = await bulk(JOB_BULK_REMOVE, `Removing ${packages(chosen.length)} from this project…`, chosen, (i) =>
      commands.unityPackageLibraryRemoveFromProject<{ removed_files?: number }>({ projectPath, id: i.id }),
    );
    if (done.length > 0) {
      void invalidateExtras();
      const sum = done.reduce((n, r) => n + (r?.removed_files ?? 0), 0);
      toastSuccess(`Removed ${packages(done.length)} (${files(sum)}) from this project.`);
    }
  }

  async function removeSelectedFromResources() {
    const chosen = chosenItems();
    const ok = await confirm(
      `Remove ${packages(chosen.length)} from Resources?`,
      "Deletes each one's files (every version) from Resources entirely. This doesn't touch anything already imported into a project.",
      'Remove from Resources',
    );
    if (!ok) return;
    const done = await bulk(JOB_BULK_DELETE, `Removing ${packages(chosen.length)} from Resources…`, chosen, (i) =>
      commands.unityPackageLibraryDelete({ id: i.id }),
    );
    if (done.length > 0) {
      void client.invalidateQueries({ queryKey: LIBRARY_KEY });
      toastSuccess(`Removed ${packages(done.length)} from Resources.`);
    }
  }

  const toggleCollapsed = (key: string) =>
    setCollapsed((c) => {
      const next = new Set(c);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });
  const openRows = [...(collapsed.has('__added__') ? [] : groups.added), ...(collapsed.has('__available__') ? [] : groups.available)].map((i) => i.id);
  const select = (id: string, shift: boolean) => {
    setSelected((s) => rangeSelect(openRows, s, anchor, id, shift));
    setAnchor(id);
  };

  const row = (item: UnityPackageLibraryItem, added: boolean) => {
    const current = currentVersion(item);
    const newest = newestVersion(item);
    const partial = added ? null : partiallyFound(checkById.get(item.id));
    const busy = importing.has(item.id) || removing.has(item.id) || jobs.has(item.id);
    const source = item.source?.trim() ?? '';
    const versions = [...item.versions].sort((a, b) => b.addedAt - a.addedAt);
    return (
      <tr
        key={item.id}
        className="border-t align-top"
        data-unity-package-row={item.id}
        data-selected={selected.has(item.id) || undefined}
        onClick={(e) => {
          if (!(e.ctrlKey || e.metaKey || e.shiftKey)) return;
          if ((e.target as HTMLElement).closest('button, a, select, input, [role=button]')) return;
          select(item.id, e.shiftKey);
        }}
      >
        <td className="w-[5%] px-2 py-2">
          <input
            type="checkbox"
            aria-label={`Select ${item.name}`}
            checked={selected.has(item.id)}
            onClick={(e) => {
              e.stopPropagation();
              select(item.id, e.shiftKey);
            }}
            onChange={() => {}}
          />
        </td>
        <td className="w-[33%] px-2 py-2">
          <div className="flex items-center gap-1.5">
            <File className="size-4 shrink-0 text-muted-foreground" />
            {added && <CheckCircle2 className="size-4 shrink-0 text-success" aria-label={t('projects:manage:unity packages:already added')} />}
            <span className="font-medium" data-name>
              {item.name}
            </span>
          </div>
          <div className="text-xs text-muted-foreground">
            {item.versions.length} {item.versions.length === 1 ? 'version' : 'versions'}
            {current ? ` · ${formatBytes(current.sizeBytes)}` : ''} · added <When at={item.addedAt} />
          </div>
          <TagChips tags={tagsOf(item.id)} />
          {partial && (
            <div className="mt-1 flex items-center gap-2 rounded border border-warning/40 bg-warning/10 px-2 py-1 text-xs" data-partially-found>
              <AlertTriangle className="size-3.5" />
              {t('projects:manage:unity packages:partially found', partial)}
              <button type="button" className="rounded border px-1.5" disabled={marking.has(item.id)} onClick={() => void markAdded(item)}>
                {marking.has(item.id) ? (
                  <>
                    <Spinner /> {t('projects:manage:unity packages:marking')}
                  </>
                ) : (
                  t('projects:manage:unity packages:button:mark added')
                )}
              </button>
            </div>
          )}
        </td>
        <td className="w-[15%] px-2 py-2 text-sm" data-installed>
          {item.versions.length <= 1 ? (
            current ? (
              `${current.version} · ${formatBytes(current.sizeBytes)}`
            ) : (
              t('projects:manage:unity packages:no file')
            )
          ) : (
            <select
              aria-label={`Version of ${item.name}`}
              className="rounded border bg-background px-1 text-sm"
              value={current?.id}
              onChange={(e) =>
                void commands
                  .unityPackageLibrarySetCurrentVersion({ id: item.id, versionId: e.target.value })
                  .then(() => client.invalidateQueries({ queryKey: LIBRARY_KEY }))
                  .catch(toastThrownError)
              }
            >
              {versions.map((v) => (
                <option key={v.id} value={v.id}>
                  {v.version} · {formatBytes(v.sizeBytes)}
                </option>
              ))}
            </select>
          )}
        </td>
        <td className="w-[13%] px-2 py-2 text-sm" data-latest>
          {newest ? (
            newest.id !== current?.id && item.versions.length > 1 ? (
              <span className="inline-flex items-center gap-1 text-success" title="A newer build is in your resources. Pick it in the version menu.">
                <ArrowUp className="size-3.5" />
                {newest.version}
              </span>
            ) : (
              newest.version
            )
          ) : (
            'none'
          )}
        </td>
        <td className="w-[17%] px-2 py-2 text-sm" data-source>
          {source !== '' && (
            <button
              type="button"
              className="max-w-full truncate rounded-full border px-2 py-0.5 text-xs"
              title={source}
              disabled={!isWebAddress(source)}
              onClick={() => void commands.utilOpenUrl({ url: source }).catch(toastThrownError)}
            >
              {source}
            </button>
          )}
        </td>
        <td className="w-[17%] px-2 py-2">
          <div className="flex items-center gap-1">
            <IconAction
              label={t(added ? 'projects:manage:unity packages:aria:reimport' : 'projects:manage:unity packages:aria:import', { name: item.name })}
              tooltip={
                importing.has(item.id) ? t('projects:manage:unity packages:importing') : added ? t('projects:manage:unity packages:button:reimport') : 'Import'
              }
              disabled={busy}
              onClick={() => void importItem(item)}
            >
              {importing.has(item.id) ? <Spinner /> : <Download />}
            </IconAction>
            {added && (
              <IconAction
                label={t('projects:manage:unity packages:tooltip:remove from project')}
                tooltip={t('projects:manage:unity packages:tooltip:remove from project')}
                destructive
                disabled={busy}
                onClick={() => void removeFromProject(item)}
              >
                <X />
              </IconAction>
            )}
            <IconAction label="Manage versions…" tooltip="Manage versions…" disabled onClick={() => {}}>
              <History />
            </IconAction>
            <IconAction
              label={t('projects:manage:unity packages:tooltip:remove from resources')}
              tooltip={t('projects:manage:unity packages:tooltip:remove from resources')}
              destructive
              onClick={() => void removeFromResources(item)}
            >
              <Trash2 />
            </IconAction>
          </div>
        </td>
      </tr>
    );
  };

  const group = (key: '__added__' | '__available__', label: string, list: UnityPackageLibraryItem[]) =>
    list.length > 0 && (
      <tbody key={key} data-group={key}>
        <tr>
          <td colSpan={6} className="px-2 py-1.5">
            <button
              type="button"
              className="flex items-center gap-1 text-sm font-semibold"
              aria-expanded={!collapsed.has(key)}
              onClick={() => toggleCollapsed(key)}
            >
              {collapsed.has(key) ? <ChevronRight className="size-4" /> : <ChevronDown className="size-4" />}
              {label} <span className="font-normal text-muted-foreground">({list.length})</span>
            </button>
          </td>
        </tr>
        {!collapsed.has(key) && list.map((i) => row(i, key === '__added__'))}
      </tbody>
    );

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
            Import selected
          </Button>
          <Button disabled={bulkBusy || splitByAdded(chosenItems(), imported).added.length === 0} onClick={() => void removeSelectedFromProject()}>
            Remove selected from project
          </Button>
          <Button variant="destructive" disabled={bulkBusy} onClick={() => void removeSelectedFromResources()}>
            Remove selected from Resources
          </Button>
          <Button disabled={bulkBusy} onClick={() => setSelected(new Set())}>
            Clear selection ({selected.size})
          </Button>
        </div>
      )}
      <div className="flex flex-wrap items-center gap-2">
        {items.length > 0 && (
          <>
            <SearchBox className="min-w-48 flex-1" placeholder={t('projects:manage:unity packages:search placeholder')} value={search} onChange={setSearch} />
            <Button
              disabled={!anyAdded || reinstalling}
              title={anyAdded ? 'Re-import every Unity Package added to this project' : 'No Unity Packages added to this project yet'}
              onClick={() => void reinstallAll()}
            >
              {reinstalling && <Spinner />} Reinstall All
            </Button>
          </>
        )}
        <Button disabled={adding} onClick={() => void addUnityPackageViaPicker()}>
          {adding ? <Spinner /> : <FolderPlus className="size-4" />} {t('projects:manage:unity packages:button:add to resources')}
        </Button>
      </div>
      {items.length === 0 ? (
        <EmptyState icon={<Package />} title={t('projects:manage:unity packages:empty state')} />
      ) : (
        <table className="w-full table-fixed text-left">
          <thead className="text-xs text-muted-foreground">
            <tr>
              <th className="w-[5%] px-2 font-normal" />
              <th className="w-[33%] px-2 font-normal">Package</th>
              <th className="w-[15%] px-2 font-normal">Installed</th>
              <th className="w-[13%] px-2 font-normal">Latest</th>
              <th className="w-[17%] px-2 font-normal">Source</th>
              <th className="w-[17%] px-2 font-normal" />
            </tr>
          </thead>
          {group('__added__', t('projects:manage:unity packages:added to project'), groups.added)}
          {group('__available__', t('projects:manage:unity packages:available'), groups.available)}
        </table>
      )}
    </div>
  );
}

function IconAction({
  label,
  tooltip,
  destructive,
  disabled,
  onClick,
  children,
}: {
  label: string;
  tooltip: string;
  destructive?: boolean;
  disabled?: boolean;
  onClick: () => void;
  children: React.ReactNode;
}) {
  return (
    <button
      type="button"
      aria-label={label}
      title={tooltip}
      disabled={disabled}
      onClick={onClick}
      className={`inline-flex size-7 items-center justify-center rounded hover:bg-muted disabled:opacity-40 [&_svg]:size-4 ${destructive ? 'text-destructive' : ''}`}
    >
      {children}
    </button>
  );
}
