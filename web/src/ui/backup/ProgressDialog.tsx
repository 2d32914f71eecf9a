// The project backup's progress dialog: runs `project_create_backup` and
// shows how far it got, with a Cancel that stops it.
import { useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { callAsyncCommand, commands } from '../../bridge/invoke';
import { DialogFooter, DialogHeader, DialogTitle, showDialog, type DialogController } from '../dialogs';
import { Button } from '../dialogParts';
import { toastNormal, toastSuccess } from '../toasts';
import { translatePlain } from '../translate';
import { createStore } from '../../lib/store';
import { INITIAL_PROGRESS, nextProgress, type FileProgress } from './model';
import { emitPluginEvent } from './pluginEvents';

export interface ProjectBackupOptions {
  projectPath: string;
  customName?: string | null;
  /** A calling flow's own title; it then reports the end itself (no toast here). */
  header?: string;
}

/** "cancelled", or the backup's finished value (not read: any other end is a success). */
export type ProjectBackupEnd = 'cancelled' | { finished: unknown };

/** The progress shown, fed by the command's reports. */
function progressStore() {
  const shown = createStore(INITIAL_PROGRESS);
  return {
    report: (p: FileProgress) => shown.update((current) => nextProgress(current, p)),
    subscribe: shown.subscribe,
    get: shown.get,
  };
}
type ProgressStore = ReturnType<typeof progressStore>;

interface ViewProps {
  header?: string;
  store: ProgressStore;
  cancel: () => void;
}

function ProjectBackupProgress({ header, store, cancel, dialog }: ViewProps & { dialog: DialogController<never> }) {
  const { t } = useTranslation();
  const progress = useSyncExternalStore(store.subscribe, store.get);
  const fraction = progress.total > 0 ? Math.min(1, Math.max(0, progress.proceed / progress.total)) : 0;
  return (
    <>
      <DialogHeader>
        <DialogTitle>{header ?? t('projects:dialog:backup header')}</DialogTitle>
      </DialogHeader>
      <div className="mt-4 flex flex-col gap-2" data-backup-progress={`${progress.proceed}/${progress.total}`}>
        <p className="text-sm">{t('projects:dialog:creating backup...')}</p>
        <p className="text-sm text-muted-foreground">{t('projects:dialog:proceed k/n', { count: progress.proceed, total: progress.total })}</p>
        <p className="truncate whitespace-nowrap text-xs text-muted-foreground font-path" title={progress.last_proceed || undefined}>
          {progress.last_proceed || t('projects:dialog:collecting files')}
        </p>
        <div
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={progress.total}
          aria-valuenow={progress.proceed}
          className="h-2 w-full overflow-hidden rounded-full bg-border"
        >
          <div className="h-full bg-foreground transition-[width] duration-200" style={{ width: `${fraction * 100}%` }} />
        </div>
      </div>
      <DialogFooter>
        <Button disabled={dialog.closing} onClick={cancel}>
          {t('general:button:cancel')}
        </Button>
      </DialogFooter>
    </>
  );
}

/**
 * Backs the project up in the progress dialog, which stays until the command has
 * ended; dismissing it cancels like its Cancel does. Without a header it reports
 * the end with a toast; unless cancelled it tells plugin pages "backup-finished".
 * A failure closes the dialog and rejects, for the caller to present.
 */
export async function runProjectBackup(options: ProjectBackupOptions): Promise<ProjectBackupEnd> {
  const store = progressStore();
  const [cancel, result] = callAsyncCommand(commands.projectCreateBackup, { projectPath: options.projectPath, customName: options.customName ?? null }, (p) =>
    store.report(p),
  );
  const dialog = showDialog();
  let ended = false;
  void dialog.ask(ProjectBackupProgress, { header: options.header, store, cancel }).then(() => {
    if (!ended) cancel();
  });
  let outcome: ProjectBackupEnd;
  try {
    const value = await result;
    outcome = value === 'cancelled' ? 'cancelled' : { finished: value };
  } finally {
    ended = true;
    dialog.close();
  }
  if (options.header === undefined) {
    if (outcome === 'cancelled') toastNormal(translatePlain('projects:toast:backup canceled'));
    else toastSuccess(translatePlain('projects:toast:backup succeeded'));
  }
  if (outcome !== 'cancelled') emitPluginEvent('backup-finished', { projectPath: options.projectPath });
  return outcome;
}
