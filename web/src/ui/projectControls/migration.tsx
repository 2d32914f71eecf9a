// Migrating a legacy project to VPM (in place, as a copy, or after a
// backup), and the copy-before-migration dialogs that the Unity version
// change of the manage page uses too.
import { useState, useSyncExternalStore } from 'react';
import type { QueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { callAsyncCommand, commands } from '../../bridge/invoke';
import { nameCheckBlocks } from '../../lib/nameCheck';
import { joinPath, lastPathSegment, parentPath } from '../../lib/paths';
import { migratedCopyName } from '../../lib/projectControls';
import { createStore, type Store } from '../../lib/store';
import { askProjectBackup, runProjectBackup } from '../backup/flows';
import { INITIAL_PROGRESS, nextProgress, type FileProgress } from '../backup/model';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle, showDialog, type DialogController, type DialogHandle } from '../dialogs';
import { Button, Spinner } from '../dialogParts';
import { NameCheckMessage, useNameCheck } from '../nameCheck';
import { toastError, toastSuccess, toastThrownError } from '../toasts';
import { translatePlain, translateRich } from '../translate';
import '../backup/texts';
import './texts';

type PickDirectoryResult = { type: 'NoFolderSelected' } | { type: 'InvalidSelection' } | { type: 'Successful'; new_path: string };

// ---- copy before migration ----

function CopyNameDialog({ title, sourcePath, dialog }: { title: string; sourcePath: string; dialog: DialogController<{ newPath: string }> }) {
  const { t } = useTranslation();
  const [name, setName] = useState(migratedCopyName(lastPathSegment(sourcePath)));
  const [location, setLocation] = useState(parentPath(sourcePath));
  const check = useNameCheck(location, name);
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
        <DialogTitle>{title}</DialogTitle>
      </DialogHeader>
      <div className="mt-4 flex flex-col gap-3 text-sm">
        <label className="flex flex-col gap-1">
          Name
          <input
            autoFocus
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
        <Button disabled={dialog.closing} onClick={() => dialog.close(undefined as never)}>
          {t('general:button:cancel')}
        </Button>
        <Button variant="primary" disabled={blocked || dialog.closing} onClick={() => dialog.close({ newPath: target })}>
          {t('projects:button:create')}
        </Button>
      </DialogFooter>
    </>
  );
}

function CopyProgress({ title, store }: { title: string; store: Store<FileProgress> }) {
  const { t } = useTranslation();
  const p = useSyncExternalStore(store.subscribe, store.get);
  const fraction = p.total > 0 ? Math.min(1, Math.max(0, p.proceed / p.total)) : 0;
  return (
    <>
      <DialogHeader>
        <DialogTitle>{title}</DialogTitle>
      </DialogHeader>
      <div className="mt-4 flex flex-col gap-2 text-sm" data-copy-progress={`${p.proceed}/${p.total}`}>
        <p>{t('projects:pre-migrate copying...')}</p>
        <p className="text-muted-foreground">{t('projects:dialog:proceed k/n', { count: p.proceed, total: p.total })}</p>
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
    </>
  );
}

/**
 * The name dialog and the copy's progress in `handle` (a dialog of its own
 * when none is given): the new project's path once the copy has finished,
 * nothing when the name dialog was cancelled. A failed copy closes the
 * dialog and rejects with its error; after a finished copy the dialog is left
 * open on the progress for the caller to replace or close.
 */
export async function copyBeforeMigration(title: string, sourcePath: string, handle: DialogHandle = showDialog()): Promise<string | undefined> {
  const answer = await handle.ask(CopyNameDialog, { title, sourcePath });
  if (!answer) {
    handle.close();
    return undefined;
  }
  const store = createStore<FileProgress>({ ...INITIAL_PROGRESS, last_proceed: 'Collecting files...' });
  handle.replace(<CopyProgress title={title} store={store} />);
  try {
    const [, result] = callAsyncCommand(commands.environmentCopyProject, { sourcePath, newPath: answer.newPath }, (r) =>
      store.update((shown) => nextProgress(shown, r)),
    );
    // The copy cannot be cancelled here; a cancel from elsewhere leaves no project to migrate.
    if ((await result) === 'cancelled') throw new Error('The copy was cancelled.');
  } catch (e) {
    handle.close();
    throw e;
  }
  return answer.newPath;
}

// ---- the legacy migration ----

type MigrationChoice = 'backup' | 'copy' | 'in-place';

function MigrationChoiceDialog({ dialog }: { dialog: DialogController<MigrationChoice | null> }) {
  const { t } = useTranslation();
  return (
    <>
      <DialogHeader>
        <DialogTitle>{t('projects:dialog:vpm migrate header')}</DialogTitle>
        <DialogDescription>{t('projects:dialog:vpm migrate description')}</DialogDescription>
      </DialogHeader>
      <DialogFooter>
        <Button disabled={dialog.closing} onClick={() => dialog.close(null)}>
          {t('general:button:cancel')}
        </Button>
        <Button disabled={dialog.closing} onClick={() => dialog.close('backup')}>
          {t('projects:button:backup and migrate')}
        </Button>
        <Button disabled={dialog.closing} onClick={() => dialog.close('copy')}>
          {t('projects:button:migrate copy')}
        </Button>
        <Button variant="destructive" disabled={dialog.closing} onClick={() => dialog.close('in-place')}>
          {t('projects:button:migrate in-place')}
        </Button>
      </DialogFooter>
    </>
  );
}

function Migrating({ title }: { title: string }) {
  const { t } = useTranslation();
  return (
    <>
      <DialogHeader>
        <DialogTitle>{title}</DialogTitle>
      </DialogHeader>
      <p className="mt-4 flex items-center gap-2 text-sm" data-migrating>
        <Spinner /> {t('projects:migrating...')}
      </p>
    </>
  );
}

/** The project backup of the "Backup and Migrate" choice: whether the migration may go on. */
async function backupFirst(projectPath: string): Promise<boolean> {
  const answer = await askProjectBackup(projectPath);
  if (!answer.proceed) return false;
  return (await runProjectBackup({ projectPath, customName: answer.customName ?? null })) !== 'cancelled';
}

/**
 * Migrates a legacy project to VPM after asking how; opens the migrated
 * project (the copy, for "Migrate a Copy") with `openManage`. Every failure
 * ends the flow with its toast.
 */
export async function migrateLegacyProject(client: QueryClient, projectPath: string, openManage: (path: string) => void): Promise<void> {
  const title = translatePlain('projects:dialog:vpm migrate header');
  let handle: DialogHandle | null = null;
  try {
    if ((await commands.projectIsUnityLaunching<boolean>({ projectPath })) === true) {
      toastError(translatePlain('projects:toast:close unity before migration'));
      return;
    }
    handle = showDialog();
    const choice = await handle.ask(MigrationChoiceDialog, {});
    if (!choice) {
      handle.close();
      return;
    }
    let target = projectPath;
    if (choice === 'copy') {
      const copied = await copyBeforeMigration(title, projectPath, handle);
      if (copied === undefined) return;
      target = copied;
      void client.invalidateQueries({ queryKey: ['environmentProjects'] });
    } else if (choice === 'backup') {
      handle.close();
      handle = null;
      if (!(await backupFirst(projectPath))) return;
    }
    handle ??= showDialog();
    handle.replace(<Migrating title={title} />);
    await commands.projectMigrateProjectToVpm({ projectPath: target });
    handle.close();
    toastSuccess(translatePlain('projects:toast:project migrated'));
    void client.invalidateQueries({ queryKey: ['environmentProjects'] });
    void client.invalidateQueries({ queryKey: ['projectDetails', target] });
    openManage(target);
  } catch (e) {
    handle?.close();
    toastThrownError(e);
  }
}
