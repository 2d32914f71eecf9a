// The backup flows the pages call; each returns when its dialogs have closed.
import { commands } from '../../bridge/invoke';
import { lastPathSegment } from '../../lib/paths';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from '../dialogs';
import { Button } from '../dialogParts';
import { toastSuccess, toastThrownError } from '../toasts';
import { translatePlain } from '../translate';
import { BackupDialog } from './BackupDialog';
import type { BackupAnswer, BackupTarget } from './model';
import { runProjectBackup } from './ProgressDialog';

/** The backup dialog's answer; a dismissed dialog does not proceed. */
async function askBackup(target: BackupTarget): Promise<BackupAnswer> {
  return (await openSingleDialog(BackupDialog, { target })) ?? { proceed: false };
}

/** The project's backup dialog alone, for flows that back up before their own work. */
export const askProjectBackup = (path: string) => askBackup({ mode: 'project', path, label: lastPathSegment(path) });

/** The project's backup dialog, then (when asked to) the backup with its progress. A failed backup rejects. */
export async function startProjectBackupFlow(path: string): Promise<void> {
  const answer = await askProjectBackup(path);
  if (!answer.proceed) return;
  await runProjectBackup({ projectPath: path, customName: answer.customName ?? null });
}

export async function confirmCollectionBackupFlow(id: string, label: string, memberCount: number): Promise<boolean> {
  return (await askBackup({ mode: 'collection', id, label, memberCount })).proceed;
}

export async function confirmBlenderVersionBackupFlow(folder: string, label: string): Promise<boolean> {
  return (await askBackup({ mode: 'blenderVersion', folder, label })).proceed;
}

export async function startBlenderVersionBackupFlow(folder: string, label: string): Promise<void> {
  if (!(await confirmBlenderVersionBackupFlow(folder, label))) return;
  try {
    const path = await commands.blenderVersionBackup<string>({ folder });
    toastSuccess(translatePlain('backup:toast:backed up to', { path: String(path ?? '') }));
  } catch (e) {
    toastThrownError(e);
  }
}

export async function confirmPluginFileBackupFlow(pluginId: string, path: string, label: string): Promise<boolean> {
  return (await askBackup({ mode: 'pluginFile', pluginId, path, label })).proceed;
}

function BulkCollectionBackup({ count, dialog }: { count: number; dialog: DialogController<boolean> }) {
  return (
    <>
      <DialogHeader>
        <DialogTitle>{translatePlain('backup:bulk:title', { count })}</DialogTitle>
        <DialogDescription>{translatePlain('backup:bulk:description')}</DialogDescription>
      </DialogHeader>
      <DialogFooter>
        <Button disabled={dialog.closing} onClick={() => dialog.close(false)}>
          {translatePlain('backup:button:cancel')}
        </Button>
        <Button variant="primary" disabled={dialog.closing} onClick={() => dialog.close(true)}>
          {translatePlain('backup:bulk:export')}
        </Button>
      </DialogFooter>
    </>
  );
}

export async function confirmBulkCollectionBackupFlow(count: number): Promise<boolean> {
  return (await openSingleDialog(BulkCollectionBackup, { count })) === true;
}

export { runProjectBackup } from './ProgressDialog';
export type { ProjectBackupEnd, ProjectBackupOptions } from './ProgressDialog';
