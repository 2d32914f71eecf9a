// What both log panels share: the log query, the clear confirmation and the
// small buttons of their entries.
import type { ButtonHTMLAttributes } from 'react';
import { useQuery, type QueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { commands } from '../../bridge/invoke';
import { EMPTY_LOG, type ProjectLog } from '../../lib/activity';
import { formatDateTime, relativeTime } from '../../lib/format';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from '../dialogs';
import { Button } from '../dialogParts';

/** The panels of one log: a project path or a Blender version folder, with its name for the log's folder. */
export interface LogTarget {
  identifier: string;
  displayName: string;
}

export const logKey = (identifier: string) => ['projectLogsGet', identifier];

/** The log of one identifier, shared by every panel of it; read again on every mount. */
export function useProjectLog({ identifier, displayName }: LogTarget): ProjectLog {
  return (
    useQuery({
      queryKey: logKey(identifier),
      queryFn: () => commands.projectLogsGet<ProjectLog>({ identifier, displayName }),
      initialData: EMPTY_LOG,
      staleTime: 0,
      refetchOnMount: 'always',
    }).data ?? EMPTY_LOG
  );
}

export const invalidateLog = (client: QueryClient, identifier: string) => client.invalidateQueries({ queryKey: logKey(identifier), exact: true });

function ClearDialog({ what, dialog }: { what: 'activity' | 'notes'; dialog: DialogController<boolean> }) {
  const { t } = useTranslation();
  const name = t(what === 'activity' ? 'logs:activity:title' : 'logs:notes:title');
  return (
    <>
      <DialogHeader>
        <DialogTitle>{t('logs:dialog:clear confirm title', { what: name })}</DialogTitle>
        <DialogDescription>
          {t(what === 'activity' ? 'logs:dialog:clear activity description' : 'logs:dialog:clear notes description')} {t('logs:dialog:cannot be undone')}
        </DialogDescription>
      </DialogHeader>
      <DialogFooter>
        <Button onClick={() => dialog.close(false)}>{t('general:button:cancel')}</Button>
        <Button variant="destructive" onClick={() => dialog.close(true)}>
          {t('logs:dialog:button:clear')}
        </Button>
      </DialogFooter>
    </>
  );
}

/** Asks whether to clear the activity or the notes; true only for "Clear". */
export async function confirmClear(what: 'activity' | 'notes'): Promise<boolean> {
  return (await openSingleDialog(ClearDialog, { what })) === true;
}

/** "Moments ago" and the like, with the full date and time as tooltip. */
export function When({ at }: { at: number }) {
  const { t } = useTranslation();
  const r = relativeTime(at);
  return <span title={formatDateTime(at)}>{t(r.key, { count: r.count })}</span>;
}

/** A small icon button of a panel or an entry. */
export function IconButton({ label, className = '', ...rest }: ButtonHTMLAttributes<HTMLButtonElement> & { label: string }) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      className={`inline-flex size-6 shrink-0 items-center justify-center rounded text-muted-foreground hover:bg-muted hover:text-foreground disabled:opacity-50 [&_svg]:size-3.5 ${className}`}
      {...rest}
    />
  );
}
