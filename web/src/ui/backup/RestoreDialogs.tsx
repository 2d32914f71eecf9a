// Restoring an archive: as a new project, a new collection, a new Blender
// version or a copy of a plugin's file. Each dialog opens above the backup
// dialog and never overwrites what exists.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { commands } from '../../bridge/invoke';
import { nameCheckBlocks } from '../../lib/nameCheck';
import { joinPath, lastPathSegment, parentPath } from '../../lib/paths';
import { queryClient } from '../../queryClient';
import { getRouter } from '../../navigation';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from '../dialogs';
import { Button, Spinner } from '../dialogParts';
import { NameCheckMessage, useNameCheck } from '../nameCheck';
import { toastError, toastSuccess, toastThrownError } from '../toasts';
import { translatePlain } from '../translate';
import { collectionRestoreToast, type BackupEntry, type BackupTarget, type CollectionRestoreResult } from './model';

const field = 'w-full rounded-md border border-border bg-transparent px-2 py-1.5 text-sm';

type PickDirectoryResult = { type: 'NoFolderSelected' } | { type: 'InvalidSelection' } | { type: 'Successful'; new_path: string };

/** The folder picker of the project folder: the chosen folder, or null when nothing was chosen. */
async function pickProjectFolder(): Promise<string | null> {
  try {
    const r = await commands.environmentPickProjectDefaultPath<PickDirectoryResult>();
    if (r?.type === 'Successful') return r.new_path;
    if (r?.type === 'InvalidSelection') toastError(translatePlain('general:toast:invalid directory'));
  } catch (e) {
    console.error(e);
    toastThrownError(e);
  }
  return null;
}

/** Runs `action` once at a time; `running` while it does. */
function useRunning() {
  const [running, setRunning] = useState(false);
  const busy = useRef(false);
  const run = async (action: () => Promise<void>) => {
    if (busy.current) return;
    busy.current = true;
    setRunning(true);
    try {
      await action();
    } catch (e) {
      toastThrownError(e);
    } finally {
      busy.current = false;
      setRunning(false);
    }
  };
  return [running, run] as const;
}

/** A name field that starts focused with its text selected. */
function SelectedNameField({ value, onChange, disabled }: { value: string; onChange: (v: string) => void; disabled: boolean }) {
  const { t } = useTranslation();
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    ref.current?.focus();
    ref.current?.select();
  }, []);
  return <input ref={ref} className={field} value={value} aria-label={t('backup:label:name')} disabled={disabled} onChange={(e) => onChange(e.target.value)} />;
}

function Location({ path, empty, onSelect, disabled }: { path: string | null; empty?: string; onSelect: () => void; disabled: boolean }) {
  const { t } = useTranslation();
  return (
    <div className="flex items-center gap-2" role="group" aria-label={t('backup:label:location')}>
      <span className="min-w-0 flex-1 truncate rounded-md bg-secondary px-2 py-1.5 text-sm font-path" title={path ?? undefined} data-location>
        {path ?? <span className="text-muted-foreground">{empty}</span>}
      </span>
      <Button className="shrink-0" disabled={disabled} onClick={onSelect}>
        {t('general:button:select')}
      </Button>
    </div>
  );
}

function Frame({
  title,
  description,
  tooltip,
  children,
  footer,
}: {
  title: string;
  description: string;
  tooltip?: string;
  children?: ReactNode;
  footer: ReactNode;
}) {
  return (
    <>
      <DialogHeader>
        <DialogTitle>{title}</DialogTitle>
        <div title={tooltip}>
          <DialogDescription>{description}</DialogDescription>
        </div>
      </DialogHeader>
      <div className="mt-4 flex flex-col gap-3">{children}</div>
      <DialogFooter>{footer}</DialogFooter>
    </>
  );
}

/** A restore dialog answers true once it has restored, false when cancelled. */
type Done = DialogController<boolean>;

function RestoreProjectDialog({ target, entry, dialog }: { target: Extract<BackupTarget, { mode: 'project' }>; entry: BackupEntry; dialog: Done }) {
  const { t } = useTranslation();
  const [name, setName] = useState(`${target.label} (Restored)`);
  const [location, setLocation] = useState(() => parentPath(target.path));
  const [running, run] = useRunning();
  const check = useNameCheck(location, name);
  const restore = () =>
    run(async () => {
      const projectName = name.trim();
      const r = await commands.environmentRestoreBackupAsNewProject<string>({ backupPath: entry.path, basePath: location, projectName });
      if (r === 'AlreadyExists') toastError(translatePlain('backup:restore project:toast:already exists'));
      else if (r === 'InvalidBackup') toastError(translatePlain('backup:restore project:toast:invalid backup'));
      else if (r === 'Successful') {
        toastSuccess(translatePlain('backup:restore project:toast:restored'));
        void queryClient.invalidateQueries({ queryKey: ['environmentProjects'] });
        dialog.close(true);
        void getRouter().navigate({ to: '/projects/manage', search: { projectPath: joinPath(location, projectName) } as never });
      }
    });
  return (
    <Frame
      title={t('backup:restore project:title')}
      description={t('backup:restore project:description', { fileName: entry.file_name })}
      tooltip={entry.path}
      footer={
        <>
          <Button disabled={running || dialog.closing} onClick={() => dialog.close(false)}>
            {t('general:button:cancel')}
          </Button>
          <Button variant="primary" disabled={running || dialog.closing || nameCheckBlocks(check)} onClick={() => void restore()}>
            {running && <Spinner />}
            {t('backup:restore:button:restore')}
          </Button>
        </>
      }
    >
      <SelectedNameField value={name} onChange={setName} disabled={running} />
      <Location
        path={location}
        disabled={running}
        onSelect={() =>
          void pickProjectFolder().then((p) => {
            if (p !== null) setLocation(p);
          })
        }
      />
      <NameCheckMessage state={check} />
    </Frame>
  );
}

interface GuiEnvironmentSettings {
  default_project_path?: string;
}

function RestoreCollectionDialog({ entry, dialog }: { entry: BackupEntry; dialog: Done }) {
  const { t } = useTranslation();
  const [picked, setPicked] = useState<string | null>(null);
  const [running, run] = useRunning();
  const settings = useQuery({ queryKey: ['environmentGetSettings'], queryFn: () => commands.environmentGetSettings<GuiEnvironmentSettings>() });
  const location = picked ?? (settings.data?.default_project_path || null);
  const restore = () =>
    run(async () => {
      if (!location) return;
      const r = await commands.collectionsRestoreBackup<CollectionRestoreResult>({ backupPath: entry.path, projectBasePath: location });
      const shown = collectionRestoreToast(r);
      if (!shown.ok) {
        toastError(shown.text);
        return;
      }
      for (const key of ['collectionsList', 'environmentProjects', 'blenderInstalledVersionsDetailed']) void queryClient.invalidateQueries({ queryKey: [key] });
      toastSuccess(shown.text);
      for (const e of r.errors ?? []) console.error(`collection restore: ${e}`);
      dialog.close(true);
      void getRouter().navigate({ to: '/collections/groups/$collectionId', params: { collectionId: r.collection_id } as never });
    });
  return (
    <Frame
      title={t('backup:restore collection:title')}
      description={t('backup:restore collection:description', { fileName: entry.file_name })}
      tooltip={entry.path}
      footer={
        <>
          <Button disabled={dialog.closing} onClick={() => dialog.close(false)}>
            {t('general:button:cancel')}
          </Button>
          <Button variant="primary" disabled={running || dialog.closing || !location} onClick={() => void restore()}>
            {running && <Spinner />}
            {t('backup:restore:button:restore')}
          </Button>
        </>
      }
    >
      <Location
        path={location}
        empty={t('backup:restore collection:no folder')}
        disabled={running}
        onSelect={() =>
          void pickProjectFolder().then((p) => {
            if (p !== null) setPicked(p);
          })
        }
      />
      <p className="text-sm text-muted-foreground">{t('backup:restore collection:note')}</p>
    </Frame>
  );
}

function RestoreBlenderDialog({ target, entry, dialog }: { target: Extract<BackupTarget, { mode: 'blenderVersion' }>; entry: BackupEntry; dialog: Done }) {
  const { t } = useTranslation();
  const [name, setName] = useState(`${target.label} (Restored)`);
  const [running, run] = useRunning();
  const restore = () =>
    run(async () => {
      const r = await commands.blenderVersionRestoreBackup<string>({ backupPath: entry.path, folderName: name.trim() });
      if (r === 'AlreadyExists') toastError(translatePlain('backup:restore blender:toast:already exists'));
      else if (r === 'InvalidBackup') toastError(translatePlain('backup:restore blender:toast:invalid backup'));
      else if (r === 'Successful') {
        toastSuccess(translatePlain('backup:restore blender:toast:restored'));
        void queryClient.invalidateQueries({ queryKey: ['blenderInstalledVersionsDetailed'] });
        dialog.close(true);
      }
    });
  return (
    <Frame
      title={t('backup:restore blender:title')}
      description={t('backup:restore blender:description', { fileName: entry.file_name })}
      tooltip={entry.path}
      footer={
        <>
          <Button disabled={dialog.closing} onClick={() => dialog.close(false)}>
            {t('general:button:cancel')}
          </Button>
          <Button variant="primary" disabled={running || dialog.closing || name.trim() === ''} onClick={() => void restore()}>
            {running && <Spinner />}
            {t('backup:restore:button:restore')}
          </Button>
        </>
      }
    >
      <SelectedNameField value={name} onChange={setName} disabled={running} />
    </Frame>
  );
}

function RestorePluginFileDialog({ target, entry, dialog }: { target: Extract<BackupTarget, { mode: 'pluginFile' }>; entry: BackupEntry; dialog: Done }) {
  const { t } = useTranslation();
  const [running, run] = useRunning();
  const restore = () =>
    run(async () => {
      const restored = await commands.pluginRestoreBackup<string>({ id: target.pluginId, backupPath: entry.path, path: target.path });
      toastSuccess(translatePlain('backup:restore plugin:toast:restored', { name: lastPathSegment(String(restored ?? '')) }));
      dialog.close(true);
    });
  return (
    <Frame
      title={t('backup:restore plugin:title')}
      description={t('backup:restore plugin:description', { fileName: entry.file_name, target: lastPathSegment(target.path) })}
      tooltip={entry.path}
      footer={
        <>
          <Button disabled={dialog.closing} onClick={() => dialog.close(false)}>
            {t('general:button:cancel')}
          </Button>
          <Button variant="primary" disabled={running || dialog.closing} onClick={() => void restore()}>
            {running && <Spinner />}
            {t('backup:restore plugin:button')}
          </Button>
        </>
      }
    />
  );
}

/**
 * The restore dialog of the target's kind for one archive, above the dialogs already open; true
 * once it has restored, false when it was cancelled or dismissed.
 */
export async function openRestoreDialog(target: BackupTarget, entry: BackupEntry): Promise<boolean> {
  switch (target.mode) {
    case 'project':
      return (await openSingleDialog(RestoreProjectDialog, { target, entry })) === true;
    case 'collection':
      return (await openSingleDialog(RestoreCollectionDialog, { entry })) === true;
    case 'blenderVersion':
      return (await openSingleDialog(RestoreBlenderDialog, { target, entry })) === true;
    case 'pluginFile':
      return (await openSingleDialog(RestorePluginFileDialog, { target, entry })) === true;
  }
}
