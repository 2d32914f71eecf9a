// The Activity and Notes panels of a project (or a Blender version), side by
// side, and the "Activity & Notes" dialog that holds them.
import { StickyNote } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from '../dialogs';
import { Button } from '../dialogParts';
import { ActivityPanel } from './ActivityPanel';
import { NotesPanel } from './NotesPanel';
import type { LogTarget } from './shared';

export { ActivityPanel } from './ActivityPanel';
export { NotesPanel } from './NotesPanel';
export type { LogTarget } from './shared';

/** Both panels: one column, two in the ratio 3:2 on large screens. */
export function LogPanels({ target }: { target: LogTarget }) {
  return (
    <div className="grid gap-3 lg:grid-cols-[3fr_2fr]">
      <ActivityPanel target={target} className="min-w-0" />
      <NotesPanel target={target} className="min-w-0" />
    </div>
  );
}

function ActivityNotesDialog({ target, dialog }: { target: LogTarget; dialog: DialogController<void> }) {
  const { t } = useTranslation();
  return (
    <>
      <DialogHeader>
        <div className="flex items-center gap-3">
          <span className="flex size-9 shrink-0 items-center justify-center rounded-lg bg-amber-500/15 text-amber-500">
            <StickyNote size={18} aria-hidden />
          </span>
          <div className="min-w-0">
            <DialogTitle>{target.displayName}</DialogTitle>
            <p className="text-xs text-muted-foreground">Activity &amp; Notes</p>
          </div>
        </div>
      </DialogHeader>
      <div className="mt-4">
        <LogPanels target={target} />
      </div>
      <DialogFooter>
        <Button onClick={() => dialog.close()}>{t('general:button:close')}</Button>
      </DialogFooter>
    </>
  );
}

/** Opens the "Activity & Notes" dialog of a project or Blender version; resolves when it closes. */
export async function openActivityNotes(target: LogTarget): Promise<void> {
  await openSingleDialog(ActivityNotesDialog, { target });
}
