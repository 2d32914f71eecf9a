// Every action on one project: the optimistic edits, the dialogs (rename,
// copy with progress, remove, save as template), relocate, status, the
// pictures, opening the folder and the backup.
import { useState, useSyncExternalStore } from 'react';
import { useQuery, type QueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { callAsyncCommand, commands } from '../../bridge/invoke';
import { nameCheckBlocks } from '../../lib/nameCheck';
import { getRouter } from '../../navigation';
import { joinPath, parentPath } from '../../lib/paths';
import { setOptimistic } from '../../lib/optimistic';
import { renamePlan, saveTemplateArgs, type ProjectDetailsLite } from '../../lib/projectRow';
import type { GuiProject } from '../../lib/projects';
import { withStatus, type StatusKey } from '../../lib/widgets';
import { startProjectBackupFlow } from '../../ui/backup/flows';
import { INITIAL_PROGRESS, nextProgress, type FileProgress } from '../../ui/backup/model';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle, openSingleDialog, showDialog, type DialogController } from '../../ui/dialogs';
import { Button, Spinner } from '../../ui/dialogParts';
import { NameCheckMessage, useNameCheck } from '../../ui/nameCheck';
import { toastError, toastSuccess, toastThrownError } from '../../ui/toasts';
import { translatePlain, translateRich } from '../../ui/translate';
import { toastPictureReset } from '../../ui/widgets';
import './texts';

const PROJECTS = ['environmentProjects'];

// ---- side data ----

export interface ProjectExtras {
  subtitle?: string | null;
  bannerPath?: string | null;
  logoPath?: string | null;
  iconPath?: string | null;
  lastLaunched?: number | null;
  usageSeconds?: number;
  importedUnityPackages?: unknown[];
}

export function useExtras(): Record<string, ProjectExtras> {
  return (
    useQuery({
      queryKey: ['environmentProjectExtrasGetAll'],
      queryFn: () => commands.environmentProjectExtrasGetAll<Record<string, ProjectExtras>>(),
      initialData: {},
      staleTime: 0,
      refetchOnMount: 'always',
      retry: false,
    }).data ?? {}
  );
}

/** Whether Unity runs for each project; the root frame polls it. */
export function useUnityRunning(): Record<string, boolean> {
  return (
    useQuery({
      queryKey: ['projectIsUnityLaunchingBatch'],
      queryFn: () => commands.projectIsUnityLaunchingBatch<Record<string, boolean>>(),
      enabled: false,
    }).data ?? {}
  );
}

export function useProjectDetails(path: string, enabled: boolean) {
  return useQuery({
    queryKey: ['projectDetails', path],
    queryFn: () => commands.projectDetails<ProjectDetailsLite>({ projectPath: path }),
    enabled,
    retry: false,
  });
}

// ---- optimistic edits ----

/** Writes `patch` into the cached row at once, runs `write`; on failure the old list comes back with the error shown. */
export async function editProject(client: QueryClient, path: string, patch: Partial<GuiProject>, write: () => Promise<unknown>, consoleText: string) {
  const old = setOptimistic<GuiProject[]>(client, PROJECTS, (list) => list?.map((p) => (p.path === path ? { ...p, ...patch } : p)));
  try {
    await write();
  } catch (e) {
    console.error(consoleText, e);
    toastThrownError(e);
    if (old) client.setQueryData(PROJECTS, old);
  }
}

export const toggleFavorite = (client: QueryClient, p: GuiProject) =>
  editProject(
    client,
    p.path,
    { favorite: !p.favorite },
    () => commands.environmentSetFavoriteProject({ projectPath: p.path, favorite: !p.favorite }),
    'Error setting project favorite',
  );

export const setBuildTarget = (client: QueryClient, p: GuiProject, buildTarget: string) =>
  editProject(
    client,
    p.path,
    { build_target: buildTarget },
    () => commands.environmentSetProjectBuildTarget({ projectPath: p.path, buildTarget }),
    'Error setting project build target',
  );

// ---- rename ----

function RenameDialog({ p, subtitle, dialog }: { p: GuiProject; subtitle: string; dialog: DialogController<{ name: string; subtitle: string }> }) {
  const { t } = useTranslation();
  const [name, setName] = useState(p.name);
  const [sub, setSub] = useState(subtitle);
  const save = () => dialog.close({ name, subtitle: sub });
  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      save();
    }
  };
  return (
    <>
      <DialogHeader>
        <DialogTitle>Rename</DialogTitle>
      </DialogHeader>
      <div className="mt-4 flex flex-col gap-3">
        <label className="flex flex-col gap-1 text-sm">
          Name
          <input
            autoFocus
            onFocus={(e) => e.target.select()}
            className="h-9 rounded-md border border-border bg-transparent px-2"
            value={name}
            onChange={(e) => setName(e.target.value)}
            onKeyDown={onKey}
          />
        </label>
        <label className="flex flex-col gap-1 text-sm">
          Subtitle
          <input
            className="h-9 rounded-md border border-border bg-transparent px-2"
            placeholder="Add a subtitle…"
            value={sub}
            onChange={(e) => setSub(e.target.value)}
            onKeyDown={onKey}
          />
        </label>
      </div>
      <DialogFooter>
        <Button onClick={() => dialog.close(undefined as never)}>{t('general:button:cancel')}</Button>
        <Button variant="primary" onClick={save}>
          {t('general:button:save')}
        </Button>
      </DialogFooter>
    </>
  );
}

export async function openRename(client: QueryClient, p: GuiProject, currentSubtitle: string | null | undefined) {
  const opened = { name: p.name, subtitle: currentSubtitle ?? '' };
  const typed = await openSingleDialog(RenameDialog, { p, subtitle: opened.subtitle });
  if (!typed) return;
  const plan = renamePlan(opened, typed, p.folder_name);
  const edits: Promise<void>[] = [];
  if (plan.displayName) {
    const { send, shown } = plan.displayName;
    edits.push(
      editProject(
        client,
        p.path,
        { name: shown },
        () => commands.environmentSetProjectDisplayName({ projectPath: p.path, displayName: send }),
        'Error setting project display name',
      ),
    );
  }
  if (plan.subtitle) {
    const send = plan.subtitle.send;
    const extrasKey = ['environmentProjectExtrasGetAll'];
    edits.push(
      editProject(
        client,
        p.path,
        { subtitle: send },
        async () => {
          const old = client.getQueryData<Record<string, ProjectExtras>>(extrasKey);
          client.setQueryData(extrasKey, { ...(old ?? {}), [p.path]: { ...(old?.[p.path] ?? {}), subtitle: send } });
          try {
            await commands.environmentProjectSetSubtitle({ path: p.path, subtitle: send });
          } catch (e) {
            client.setQueryData(extrasKey, old);
            throw e;
          }
        },
        'Error setting project subtitle',
      ),
    );
  }
  await Promise.all(edits);
}

// ---- copy ----

type PickDirectoryResult = { type: 'NoFolderSelected' } | { type: 'InvalidSelection' } | { type: 'Successful'; new_path: string };

function CopyDialog({ p, dialog }: { p: GuiProject; dialog: DialogController<{ newPath: string }> }) {
  const { t } = useTranslation();
  const [name, setName] = useState(`${p.folder_name}-Copy`);
  const [location, setLocation] = useState(parentPath(p.path));
  const check = useNameCheck(location, name);
  // A failed check does not block: only pending, existing or unusable names do.
  const blocked = typeof check === 'string' && nameCheckBlocks(check);
  const target = joinPath(location, name.trim());
  const pick = async () => {
    try {
      const r = await commands.utilPickDirectory<PickDirectoryResult>({ current: location });
      if (r.type === 'InvalidSelection') toastError(t('general:toast:invalid directory'));
      else if (r.type === 'Successful') setLocation(r.new_path);
    } catch (e) {
      toastThrownError(e);
    }
  };
  return (
    <>
      <DialogHeader>
        <DialogTitle>{t('projects:dialog:copy project', { name: p.folder_name })}</DialogTitle>
      </DialogHeader>
      <div className="mt-4 flex flex-col gap-3 text-sm">
        <label className="flex flex-col gap-1">
          Name
          <input
            aria-label="Project name"
            className="h-9 rounded-md border border-border bg-transparent px-2"
            value={name}
            onChange={(e) => setName(e.target.value)}
          />
        </label>
        <div className="flex items-end gap-2">
          <label className="flex min-w-0 flex-1 flex-col gap-1">
            Location
            <input aria-label="Location" readOnly className="h-9 rounded-md border border-border bg-muted/40 px-2 font-path" value={location} />
          </label>
          <Button onClick={() => void pick()}>{t('general:button:select')}</Button>
        </div>
        <p className="text-muted-foreground" data-copy-target>
          {translateRich(
            'projects:hint:path of creating project',
            { path: target },
            { components: { path: <code className="rounded bg-muted px-1 font-path" /> } },
          )}
        </p>
        <NameCheckMessage state={check} />
      </div>
      <DialogFooter>
        <Button onClick={() => dialog.close(undefined as never)}>{t('general:button:cancel')}</Button>
        <Button variant="primary" disabled={blocked} onClick={() => dialog.close({ newPath: target })}>
          {t('projects:button:create')}
        </Button>
      </DialogFooter>
    </>
  );
}

function progressStore() {
  let shown: FileProgress = { ...INITIAL_PROGRESS, last_proceed: 'Collecting files...' };
  const listeners = new Set<() => void>();
  return {
    report(p: FileProgress) {
      const next = nextProgress(shown, p);
      if (next === shown) return;
      shown = next;
      listeners.forEach((l) => l());
    },
    subscribe: (l: () => void) => (listeners.add(l), () => void listeners.delete(l)),
    get: () => shown,
  };
}

function CopyProgress({ title, store }: { title: string; store: ReturnType<typeof progressStore> }) {
  const { t } = useTranslation();
  const p = useSyncExternalStore(store.subscribe, store.get);
  const fraction = p.total > 0 ? Math.min(1, p.proceed / p.total) : 0;
  return (
    <>
      <DialogHeader>
        <DialogTitle>{title}</DialogTitle>
      </DialogHeader>
      <div className="mt-4 flex flex-col gap-2 text-sm" data-copy-progress={`${p.proceed}/${p.total}`}>
        <p>{t('projects:dialog:copying...')}</p>
        <p className="text-muted-foreground">{t('projects:dialog:proceed k/n', { count: p.proceed, total: p.total })}</p>
        <p className="truncate text-xs text-muted-foreground font-path">{p.last_proceed}</p>
        <div
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={p.total}
          aria-valuenow={p.proceed}
          className="h-2 w-full overflow-hidden rounded-full bg-border"
        >
          <div className="h-full bg-foreground transition-[width]" style={{ width: `${fraction * 100}%` }} />
        </div>
        <p className="text-warning">{t('projects:do not close')}</p>
      </div>
      <DialogFooter>
        <Button disabled>{t('general:button:cancel')}</Button>
      </DialogFooter>
    </>
  );
}

/** The copy flow; `onCopied` (the manage page's) opens the copy. */
export async function openCopy(client: QueryClient, p: GuiProject, onCopied?: (newPath: string) => void) {
  const handle = showDialog();
  const answer = await handle.ask(CopyDialog, { p });
  if (!answer) {
    handle.close();
    return;
  }
  const store = progressStore();
  handle.replace(<CopyProgress title={translatePlain('projects:dialog:copy project', { name: p.folder_name })} store={store} />);
  try {
    const [, result] = callAsyncCommand(commands.environmentCopyProject, { sourcePath: p.path, newPath: answer.newPath }, (r) => store.report(r));
    await result;
    handle.close();
    toastSuccess(translateRich('projects:toast:successfully copied project', { name: p.folder_name }));
    void client.invalidateQueries({ queryKey: ['projectDetails', p.path] });
    void client.invalidateQueries({ queryKey: PROJECTS });
    onCopied?.(answer.newPath);
  } catch (e) {
    handle.close();
    toastThrownError(e);
  }
}

// ---- remove ----

function RemoveDialog({ p, dialog }: { p: GuiProject; dialog: DialogController<boolean> }) {
  const { t } = useTranslation();
  const [running, setRunning] = useState(false);
  const remove = async () => {
    setRunning(true);
    try {
      await commands.environmentRemoveProjectByPath({ projectPath: p.path, directory: false });
      dialog.close(true);
    } catch (e) {
      console.error('Error removing project', e);
      dialog.error(e);
    }
  };
  return (
    <>
      <DialogHeader>
        <DialogTitle>{t('projects:remove project')}</DialogTitle>
      </DialogHeader>
      <p className="mt-4 text-sm">
        {running ? t('projects:dialog:removing...') : translateRich('projects:dialog:warn removing project', { name: p.folder_name })}
      </p>
      <DialogFooter>
        <Button disabled={running || dialog.closing} onClick={() => dialog.close(false)}>
          {t('general:button:cancel')}
        </Button>
        <Button variant="destructive" disabled={running || dialog.closing} onClick={() => void remove()}>
          {t('projects:button:remove from list')}
        </Button>
      </DialogFooter>
    </>
  );
}

/** Whether the page shown is the manage page of `path`. */
function onManagePageOf(path: string): boolean {
  try {
    const { pathname, search } = getRouter().state.location;
    return pathname.replace(/\/$/, '') === '/projects/manage' && (search as { projectPath?: unknown }).projectPath === path;
  } catch {
    return false;
  }
}

/** The remove dialog; after either end, the manage page of the removed project goes back one step. */
export async function openRemove(client: QueryClient, p: GuiProject) {
  let removed: boolean | undefined;
  try {
    removed = await openSingleDialog(RemoveDialog, { p });
    if (!removed) return;
    toastSuccess(translatePlain('projects:toast:project removed'), 'remove');
  } catch (e) {
    toastThrownError(e);
  }
  void client.invalidateQueries({ queryKey: PROJECTS });
  if (onManagePageOf(p.path)) getRouter().history.back();
}

// ---- relocate ----

export async function relocate(client: QueryClient, p: GuiProject) {
  try {
    const r = await commands.environmentRelocateProject<string>({ projectPath: p.path });
    if (r === 'InvalidSelection') toastError(translatePlain('general:toast:invalid directory'));
    else if (r === 'AlreadyTracked') toastError(translatePlain('projects:toast:project already exists'));
    else if (r === 'Successful') {
      toastSuccess('Project relocated.', 'insert');
      void client.invalidateQueries({ queryKey: PROJECTS });
    }
  } catch (e) {
    console.error('Error relocating project', e);
    toastThrownError(e);
  }
}

// ---- status ----

export async function setStatus(client: QueryClient, path: string, status: StatusKey | null) {
  try {
    await commands.environmentSetProjectStatus({ path, status });
    client.setQueryData<Record<string, string>>(['environmentProjectStatusOverrides'], (m) => withStatus(m, path, status));
  } catch (e) {
    toastThrownError(e);
  }
}

// ---- save as template ----

function SaveTemplateDialog({ p, dialog }: { p: GuiProject; dialog: DialogController<boolean> }) {
  const { t } = useTranslation();
  const [name, setName] = useState(`${p.folder_name} Template`);
  const [saving, setSaving] = useState(false);
  const details = useProjectDetails(p.path, true);
  const save = async () => {
    if (!details.data) return;
    setSaving(true);
    try {
      await commands.environmentSaveTemplate(saveTemplateArgs(name, details.data));
      void dialogClient?.invalidateQueries({ queryKey: ['environmentProjectCreationInformation'] });
      toastSuccess(t('projects:toast:template saved'));
      dialog.close(true);
    } catch (e) {
      console.error('Error saving template', e);
      toastThrownError(e);
      setSaving(false);
    }
  };
  return (
    <>
      <DialogHeader>
        <DialogTitle>{t('projects:dialog:save as template')}</DialogTitle>
        <DialogDescription>{t('projects:dialog:save as template description')}</DialogDescription>
      </DialogHeader>
      <div className="mt-4 flex flex-col gap-2 text-sm">
        <input
          aria-label="Template name"
          className="h-9 rounded-md border border-border bg-transparent px-2"
          placeholder={t('projects:hint:template name')}
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
        <p className="text-muted-foreground" data-template-packages>
          {details.isPending
            ? "Loading this project's packages…"
            : details.data
              ? t('projects:dialog:template packages', { count: details.data.installed_packages.length })
              : null}
        </p>
      </div>
      <DialogFooter>
        <Button onClick={() => dialog.close(false)}>{t('general:button:cancel')}</Button>
        <Button variant="primary" disabled={name.trim() === '' || saving || !details.data} onClick={() => void save()}>
          {saving && <Spinner />}
          {saving ? 'Saving…' : t('general:button:save')}
        </Button>
      </DialogFooter>
    </>
  );
}
// The dialog lives in the dialog root, outside the page's components: it reaches the cache through this.
let dialogClient: QueryClient | null = null;

export function openSaveTemplate(client: QueryClient, p: GuiProject) {
  dialogClient = client;
  return openSingleDialog(SaveTemplateDialog, { p });
}

// ---- pictures ----

const EXTRAS = ['environmentProjectExtrasGetAll'];

async function setPicture(client: QueryClient, write: () => Promise<unknown>, quiet = false) {
  try {
    await write();
    void client.invalidateQueries({ queryKey: EXTRAS });
    return true;
  } catch (e) {
    if (!quiet) toastThrownError(e);
    return false;
  }
}

async function pickImage(): Promise<string | null> {
  try {
    return await commands.collectionsPickBanner<string | null>();
  } catch (e) {
    toastThrownError(e);
    return null;
  }
}

export const pictures = {
  async pickIcon(client: QueryClient, path: string) {
    const picked = await pickImage();
    if (picked) await setPicture(client, () => commands.environmentProjectSetIcon({ path, iconPath: picked }));
  },
  resetIcon: (client: QueryClient, path: string) => setPicture(client, () => commands.environmentProjectSetIcon({ path, iconPath: null })),
  async pickBanner(client: QueryClient, path: string) {
    const picked = await pickImage();
    if (picked) await setPicture(client, () => commands.environmentProjectSetBanner({ path, bannerPath: picked }));
  },
  clearBanner: (client: QueryClient, path: string) => setPicture(client, () => commands.environmentProjectSetBanner({ path, bannerPath: null })),
  async pickLogo(client: QueryClient, path: string) {
    const picked = await pickImage();
    if (picked) await setPicture(client, () => commands.environmentProjectSetLogo({ path, logoPath: picked }));
  },
  clearLogo: (client: QueryClient, path: string) => setPicture(client, () => commands.environmentProjectSetLogo({ path, logoPath: 'default' })),
  /** A picture that failed to load: reset on the native side, then the warning. */
  async reset(client: QueryClient, path: string, which: 'icon' | 'banner' | 'logo') {
    const write =
      which === 'icon'
        ? () => commands.environmentProjectSetIcon({ path, iconPath: null })
        : which === 'banner'
          ? () => commands.environmentProjectSetBanner({ path, bannerPath: null })
          : () => commands.environmentProjectSetLogo({ path, logoPath: 'default' });
    if (await setPicture(client, write)) toastPictureReset();
  },
};

// ---- the rest ----

export async function openDirectory(path: string) {
  try {
    await commands.utilOpen({ path, ifNotExists: 'ErrorIfNotExists' });
  } catch (e) {
    toastThrownError(e);
  }
}

export async function backup(path: string) {
  try {
    await startProjectBackupFlow(path);
  } catch (e) {
    toastThrownError(e);
  }
}

/** The add-to-group dialog belongs to the collections' code, loaded when it is first asked for. */
export async function openAddToGroup(p: GuiProject) {
  try {
    const { openGroupProject } = await import('../../ui/collections/entries');
    await openGroupProject({ name: p.name, path: p.path });
  } catch (e) {
    toastThrownError(e);
  }
}
