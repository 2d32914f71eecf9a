// The versions of a library item, shared by the Unity Packages page and the
// project manage page: the versions dialog (make current, rename, delete)
// and the add-version dialog with its job.
import { useRef, useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { Check, Pencil, Trash2 } from 'lucide-react';
import { commands } from '../bridge/invoke';
import { nextVersionProposal, versionsNewestFirst, type UnityPackageLibraryItem, type UnityPackageLibraryVersion } from '../lib/unityPackages';
import { formatBytes } from '../lib/format';
import { queryClient } from '../queryClient';
import { Button } from './dialogParts';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from './dialogs';
import { unityPackageJobs } from './jobStores';
import { toastSuccess, toastThrownError } from './toasts';
import { translatePlain as tp } from './translate';

export const LIBRARY_KEY = ['unityPackageLibraryList'] as const;
const K = 'projects:manage:unity packages:';

export const readLibrary = async (): Promise<UnityPackageLibraryItem[]> => {
  const list = await commands.unityPackageLibraryList<UnityPackageLibraryItem[]>();
  return Array.isArray(list) ? list : [];
};

export const refetchLibrary = () => queryClient.invalidateQueries({ queryKey: LIBRARY_KEY });

/** Runs a change of the library; the library is read again afterwards, a failure is shown. */
export async function changeLibrary(run: () => Promise<unknown>): Promise<boolean> {
  try {
    await run();
    return true;
  } catch (e) {
    toastThrownError(e);
    return false;
  } finally {
    void refetchLibrary();
  }
}

export const setCurrentVersion = (id: string, versionId: string) => changeLibrary(() => commands.unityPackageLibrarySetCurrentVersion({ id, versionId }));

function VersionName({ item, version }: { item: UnityPackageLibraryItem; version: UnityPackageLibraryVersion }) {
  const [draft, setDraft] = useState<string | null>(null);
  // Enter or Escape ends the edit once; the blur that follows changes nothing.
  const editing = useRef(false);
  const start = () => {
    editing.current = true;
    setDraft(version.version);
  };
  const finish = (save: boolean) => {
    if (!editing.current) return;
    editing.current = false;
    const text = (draft ?? '').trim();
    setDraft(null);
    if (save && text && text !== version.version) {
      void changeLibrary(() => commands.unityPackageLibraryRenameVersion({ id: item.id, versionId: version.id, version: text }));
    }
  };
  return (
    <div className="flex min-w-0 flex-1 items-center gap-1.5">
      <div className="min-w-0 flex-1">
        {draft === null ? (
          <div className="truncate font-medium">{version.version}</div>
        ) : (
          <input
            autoFocus
            data-own-escape
            aria-label={tp(`${K}aria:rename version`, { version: version.version })}
            className="h-7 w-full rounded-md border border-border bg-background px-2 text-sm outline-none focus:ring-2 focus:ring-primary/50"
            value={draft}
            onFocus={(e) => e.currentTarget.select()}
            onChange={(e) => setDraft(e.target.value)}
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
        )}
        <div className="truncate text-xs text-muted-foreground">
          {version.fileName} · {formatBytes(version.sizeBytes)}
        </div>
      </div>
      {draft === null && (
        <button
          type="button"
          title={tp(`${K}tooltip:rename version`)}
          aria-label={tp(`${K}aria:rename version`, { version: version.version })}
          className="rounded p-1.5 text-muted-foreground hover:bg-muted hover:text-foreground"
          onClick={start}
        >
          <Pencil size={14} />
        </button>
      )}
    </div>
  );
}

function VersionsDialog({ itemId, fallback, dialog }: { itemId: string; fallback: UnityPackageLibraryItem; dialog: DialogController<true> }) {
  const library = useQuery({ queryKey: LIBRARY_KEY, queryFn: readLibrary });
  const item = library.data?.find((i) => i.id === itemId) ?? fallback;
  const only = item.versions.length <= 1;
  return (
    <div className="flex flex-col gap-3" data-versions-dialog>
      <DialogHeader>
        <DialogTitle>{tp(`${K}dialog:versions of title`, { name: item.name })}</DialogTitle>
        <DialogDescription>{tp(`${K}dialog:versions of description`)}</DialogDescription>
      </DialogHeader>
      <ul className="flex max-h-96 flex-col overflow-auto rounded-md border border-border">
        {versionsNewestFirst(item.versions).map((v) => {
          const current = v.id === item.currentVersionId;
          return (
            <li key={v.id} data-version={v.version} className="flex items-center gap-2 border-b border-border px-3 py-2 text-sm last:border-b-0">
              <span className="flex w-5 justify-center">{current && <Check size={16} aria-label={tp(`${K}current version`)} className="text-primary" />}</span>
              <VersionName item={item} version={v} />
              {!current && (
                <Button className="h-7 px-2 text-xs" onClick={() => void setCurrentVersion(item.id, v.id)}>
                  {tp(`${K}button:make current`)}
                </Button>
              )}
              <span title={tp(only ? `${K}tooltip:cant delete only version` : `${K}tooltip:delete version`)} className="inline-flex">
                <button
                  type="button"
                  aria-label={`Delete version ${v.version}`}
                  disabled={only}
                  className="rounded p-1.5 text-destructive hover:bg-destructive/10 disabled:pointer-events-none disabled:opacity-40"
                  onClick={() => void changeLibrary(() => commands.unityPackageLibraryDeleteVersion({ id: item.id, versionId: v.id }))}
                >
                  <Trash2 size={14} />
                </button>
              </span>
            </li>
          );
        })}
      </ul>
      <DialogFooter>
        <Button onClick={() => dialog.close(true)}>{tp('general:button:close')}</Button>
        <Button variant="primary" onClick={() => void addVersion(item)}>
          {tp(`${K}button:add version`)}
        </Button>
      </DialogFooter>
    </div>
  );
}

/** The versions dialog of `item`; it follows the library while open. */
export function openVersionsDialog(item: UnityPackageLibraryItem) {
  return openSingleDialog(VersionsDialog, { itemId: item.id, fallback: item }).catch(toastThrownError);
}

function AddVersionDialog({ item, dialog }: { item: UnityPackageLibraryItem; dialog: DialogController<string> }) {
  const [text, setText] = useState(() => nextVersionProposal(item.versions));
  const ready = text.trim() !== '';
  return (
    <form
      className="flex flex-col gap-3"
      data-add-version-dialog
      onSubmit={(e) => {
        e.preventDefault();
        if (ready) dialog.close(text.trim());
      }}
    >
      <DialogHeader>
        <DialogTitle>{tp(`${K}dialog:add version title`)}</DialogTitle>
        <DialogDescription>{tp(`${K}dialog:add version description`, { name: item.name })}</DialogDescription>
      </DialogHeader>
      <label className="flex flex-col gap-1.5 text-sm">
        <span>Version</span>
        <input
          autoFocus
          placeholder={tp(`${K}version placeholder`)}
          className="h-9 rounded-md border border-border bg-background px-2.5 outline-none focus:ring-2 focus:ring-primary/50"
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
      </label>
      <DialogFooter>
        <Button onClick={() => dialog.close(undefined as never)}>{tp('general:button:cancel')}</Button>
        <Button type="submit" variant="primary" disabled={!ready}>
          {tp(`${K}button:choose file`)}
        </Button>
      </DialogFooter>
    </form>
  );
}

/** Asks for the version's label, then adds the file the native side asks for, as a job under the item's id. */
export async function addVersion(item: UnityPackageLibraryItem) {
  const version = await openSingleDialog(AddVersionDialog, { item }).catch(toastThrownError);
  if (!version) return;
  unityPackageJobs.set(item.id, { title: `Adding version “${version}” to “${item.name}”…` });
  try {
    const added = await commands.unityPackageLibraryAddVersion({ id: item.id, version });
    await refetchLibrary();
    if (added) toastSuccess(`Added version “${version}” to “${item.name}”.`);
  } catch (e) {
    toastThrownError(e);
  } finally {
    unityPackageJobs.delete(item.id);
  }
}

function ConfirmRemove({ item, dialog }: { item: UnityPackageLibraryItem; dialog: DialogController<true> }) {
  const n = item.versions.length;
  return (
    <form
      className="flex flex-col gap-3"
      data-remove-unity-package
      onSubmit={(e) => {
        e.preventDefault();
        dialog.close(true);
      }}
    >
      <DialogHeader>
        <DialogTitle>Remove Unity Package</DialogTitle>
        <DialogDescription>
          Remove <b>{item.name}</b> and its {n === 1 ? 'stored file' : `${n} stored versions`} from the library? This cannot be undone.
        </DialogDescription>
      </DialogHeader>
      <DialogFooter>
        <Button onClick={() => dialog.close(undefined as never)}>Cancel</Button>
        <Button autoFocus type="submit" variant="destructive">
          Remove
        </Button>
      </DialogFooter>
    </form>
  );
}

/** Asks before an item and every version file of it leave the library. */
export const confirmRemoveItem = async (item: UnityPackageLibraryItem) => (await openSingleDialog(ConfirmRemove, { item })) === true;

/** Runs a library edit of a dialog: busy meanwhile; on success the list is read again and the dialog closes, else the failure shows. */
function saveThenClose(save: () => Promise<unknown>, setBusy: (busy: boolean) => void, dialog: DialogController<true>) {
  setBusy(true);
  save()
    .then(async () => {
      await refetchLibrary();
      dialog.close(true);
    })
    .catch((err) => {
      setBusy(false);
      toastThrownError(err);
    });
}

function SourceDialog({ item, dialog }: { item: UnityPackageLibraryItem; dialog: DialogController<true> }) {
  const [text, setText] = useState(item.source ?? '');
  const [busy, setBusy] = useState(false);
  return (
    <form
      className="flex flex-col gap-3"
      data-source-dialog
      onSubmit={(e) => {
        e.preventDefault();
        saveThenClose(() => commands.unityPackageLibrarySetSource({ id: item.id, source: text.trim() || null }), setBusy, dialog);
      }}
    >
      <DialogHeader>
        <DialogTitle>Source of {item.name}</DialogTitle>
      </DialogHeader>
      <label className="flex flex-col gap-1.5 text-sm">
        <span>Where it came from</span>
        <input
          autoFocus
          className="h-9 rounded-md border border-border bg-background px-2.5 outline-none focus:ring-2 focus:ring-primary/50"
          placeholder="e.g. https://store.example.com/item or the creator's name"
          value={text}
          onFocus={(e) => e.currentTarget.select()}
          onChange={(e) => setText(e.target.value)}
        />
      </label>
      <p className="text-xs text-muted-foreground">A web link becomes clickable in the table. Anything else is shown as written.</p>
      <DialogFooter>
        <Button onClick={() => dialog.close(undefined as never)}>Cancel</Button>
        <Button type="submit" variant="primary" disabled={busy}>
          Save
        </Button>
      </DialogFooter>
    </form>
  );
}

/** The source dialog of `item`: saving sets the trimmed text, or none when it is blank. */
export const openSourceDialog = (item: UnityPackageLibraryItem) => openSingleDialog(SourceDialog, { item }).catch(toastThrownError);

function RenameDialog({ item, dialog }: { item: UnityPackageLibraryItem; dialog: DialogController<true> }) {
  const [name, setName] = useState(item.name);
  const [busy, setBusy] = useState(false);
  const ready = name.trim() !== '' && !busy;
  return (
    <form
      className="flex flex-col gap-3"
      data-rename-dialog
      onSubmit={(e) => {
        e.preventDefault();
        if (!ready) return;
        saveThenClose(() => commands.unityPackageLibraryRename({ id: item.id, name: name.trim() }), setBusy, dialog);
      }}
    >
      <DialogHeader>
        <DialogTitle>{tp('general:dialog:rename title')}</DialogTitle>
      </DialogHeader>
      <label className="flex flex-col gap-1.5 text-sm">
        <span>Name</span>
        <input
          autoFocus
          className="h-9 rounded-md border border-border bg-background px-2.5 outline-none focus:ring-2 focus:ring-primary/50"
          value={name}
          onFocus={(e) => e.currentTarget.select()}
          onChange={(e) => setName(e.target.value)}
        />
      </label>
      <DialogFooter>
        <Button onClick={() => dialog.close(undefined as never)}>{tp('general:button:cancel')}</Button>
        <Button type="submit" variant="primary" disabled={!ready}>
          Save
        </Button>
      </DialogFooter>
    </form>
  );
}

/** The rename dialog of `item`: saving sets the trimmed name. */
export const openRenameDialog = (item: UnityPackageLibraryItem) => openSingleDialog(RenameDialog, { item }).catch(toastThrownError);
