// The one backup dialog of every kind of target: the archives that exist
// (each with its restore dialog and "Show in folder"), and whether to make
// another one.
import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { FolderOpen } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import { formatBytes, formatDateTime } from '../../lib/format';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle, type DialogController } from '../dialogs';
import { Button, Spinner } from '../dialogParts';
import { toastThrownError } from '../toasts';
import { backupDialogTexts, backupListQuery, proceedAnswer, type BackupAnswer, type BackupEntry, type BackupTarget } from './model';
import { openRestoreDialog } from './RestoreDialogs';

const field = 'w-full rounded-md border border-border bg-transparent px-2 py-1.5 text-sm';

function reveal(path: string) {
  commands.utilRevealInExplorer({ path }).catch(toastThrownError);
}

function useBackupList(target: BackupTarget) {
  const { queryKey, list } = backupListQuery(target);
  return useQuery({
    queryKey,
    queryFn: async () => {
      const v = await list();
      return Array.isArray(v) ? (v as BackupEntry[]) : [];
    },
    staleTime: 0,
    // A failed look-up counts as no archives: the dialog offers "Back up now" at once.
    retry: false,
  });
}

/** After a project or group restore the user is taken to what was restored: the backup dialog closes too. */
const CLOSES_AFTER_RESTORE: ReadonlySet<BackupTarget['mode']> = new Set(['project', 'collection']);

function ArchiveRow({ target, entry, restored }: { target: BackupTarget; entry: BackupEntry; restored: () => void }) {
  const { t } = useTranslation();
  const texts = backupDialogTexts(target, 1);
  return (
    <li className="flex items-center gap-3 px-3 py-2 text-sm" data-backup-entry={entry.file_name}>
      <div className="min-w-0 flex-1">
        <div className="tabular-nums">{formatDateTime(entry.created_at)}</div>
        <div className="truncate text-xs text-muted-foreground font-path" title={entry.path}>
          {entry.file_name}
        </div>
      </div>
      <span className="shrink-0 tabular-nums text-muted-foreground">{formatBytes(entry.bytes)}</span>
      <Button className="shrink-0" aria-label={texts.restoreLabel} onClick={() => void openRestoreDialog(target, entry).then((done) => done && restored())}>
        {texts.restoreText}
      </Button>
      <Button
        className="shrink-0 px-2"
        aria-label={t('backup:button:show in folder')}
        title={t('backup:button:show in folder')}
        onClick={() => reveal(entry.path)}
      >
        <FolderOpen className="size-4" />
      </Button>
    </li>
  );
}

export function BackupDialog({ target, dialog }: { target: BackupTarget; dialog: DialogController<BackupAnswer> }) {
  const { t } = useTranslation();
  const [name, setName] = useState('');
  const backups = useBackupList(target);
  const entries = backups.isError ? [] : (backups.data ?? []);
  const loading = backups.isPending && !backups.isError;
  const texts = backupDialogTexts(target, loading ? null : entries.length);

  const nameField = texts.namePlaceholder !== null && (
    <input
      className={field}
      value={name}
      placeholder={texts.namePlaceholder}
      aria-label={texts.namePlaceholder}
      onChange={(e) => setName(e.target.value)}
      disabled={dialog.closing}
    />
  );

  let body;
  let footer;
  if (loading) {
    body = (
      <p className="flex items-center gap-2 text-sm text-muted-foreground">
        <Spinner /> {t('backup:checking')}
      </p>
    );
  } else if (entries.length === 0) {
    body = nameField;
    footer = (
      <>
        <Button disabled={dialog.closing} onClick={() => dialog.close({ proceed: false })}>
          {t('backup:button:cancel')}
        </Button>
        <Button variant="primary" disabled={dialog.closing} onClick={() => dialog.close(proceedAnswer(name))}>
          {t('backup:button:back up now')}
        </Button>
      </>
    );
  } else {
    body = (
      <>
        <ul className="max-h-[14rem] divide-y divide-border overflow-y-auto rounded-md border border-border" aria-label={texts.title}>
          {entries.map((e) => (
            <ArchiveRow key={e.path} target={target} entry={e} restored={() => CLOSES_AFTER_RESTORE.has(target.mode) && dialog.close({ proceed: false })} />
          ))}
        </ul>
        {nameField}
      </>
    );
    footer = (
      <>
        <Button
          disabled={dialog.closing}
          onClick={() => {
            reveal(entries[0].path);
            dialog.close({ proceed: false });
          }}
        >
          {t('backup:button:open folder')}
        </Button>
        <Button variant="primary" disabled={dialog.closing} onClick={() => dialog.close(proceedAnswer(name))}>
          {t('backup:button:create another')}
        </Button>
      </>
    );
  }

  return (
    <>
      <DialogHeader>
        <DialogTitle>{texts.title}</DialogTitle>
        <DialogDescription>{texts.description}</DialogDescription>
      </DialogHeader>
      <div className="mt-4 flex flex-col gap-3">{body}</div>
      {footer && <DialogFooter>{footer}</DialogFooter>}
    </>
  );
}
