// The downloads indicator: the running jobs of every store, a popover that
// lists them, and the job-log dialog of an install or removal.
import { useState, useSyncExternalStore } from 'react';
import { Popover } from 'radix-ui';
import { Download, ExternalLink } from 'lucide-react';
import { useRouter } from '@tanstack/react-router';
import { useTranslation } from 'react-i18next';
import i18next from 'i18next';
import { badgeText, downloadEntries, entryProgress, installsTabFor, jobLogButtons, type DownloadEntry } from '../lib/downloads';
import { DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from './dialogs';
import { Button } from './dialogParts';
import { blenderJobs, packageJobs, unityJobs, unityPackageJobs } from './jobStores';
import { toastError, toastSuccess } from './toasts';

function useStore<K, V>(store: { subscribe: (f: () => void) => () => void; snapshot: () => ReadonlyMap<K, V> }) {
  return useSyncExternalStore(store.subscribe, store.snapshot);
}

export function useDownloadEntries(): DownloadEntry[] {
  const unity = useStore(unityJobs);
  const blender = useStore(blenderJobs);
  const packages = useStore(packageJobs);
  const unityPackages = useStore(unityPackageJobs);
  return downloadEntries(unity, blender, packages, unityPackages);
}

function Bar({ percent, destructive }: { percent: number | null; destructive: boolean }) {
  const colour = destructive ? 'bg-destructive' : 'bg-primary';
  return (
    <div className="relative h-1.5 w-full overflow-hidden rounded bg-muted" role="progressbar" aria-valuenow={percent ?? undefined}>
      {percent === null ? (
        <div className={`ov-indeterminate absolute inset-y-0 left-0 w-[30%] rounded ${colour}`} />
      ) : (
        <div className={`h-full rounded ${colour}`} style={{ width: `${percent}%` }} />
      )}
    </div>
  );
}

// ---- job-log dialog ----

function currentEntry(source: 'unity' | 'blender', key: string, entries: DownloadEntry[]) {
  return entries.find((e) => e.source === source && e.key === key);
}

function JobLogDialog({ source, jobKey, dialog }: { source: 'unity' | 'blender'; jobKey: string; dialog: DialogController<void> }) {
  const { t } = useTranslation();
  const entry = currentEntry(source, jobKey, useDownloadEntries());
  const log = entry && 'log' in entry ? entry.log : [];
  const title =
    source === 'unity'
      ? `${t('downloads:engine:unity')} ${entry && entry.source === 'unity' ? entry.title : jobKey}`
      : `${t('downloads:engine:blender')} ${jobKey}`;
  const buttons = entry ? jobLogButtons(entry) : { cancel: false, dismiss: false };
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(log.join('\n'));
      toastSuccess(i18next.t('downloads:toast:copied log'));
    } catch {
      toastError(i18next.t('downloads:toast:copy failed'));
    }
  };
  return (
    <>
      <DialogHeader>
        <DialogTitle>{title}</DialogTitle>
      </DialogHeader>
      <pre className="mt-3 max-h-96 min-h-32 overflow-auto whitespace-pre-wrap rounded-md bg-muted p-3 font-mono text-xs" aria-label="Log">
        {log.length > 0 ? log.join('\n') : t('downloads:dialog:starting')}
      </pre>
      <DialogFooter>
        {buttons.cancel && entry && (entry.source === 'unity' || entry.source === 'blender') && (
          <Button
            variant="destructive"
            onClick={() => {
              entry.cancel?.();
              dialog.close();
            }}
          >
            {t('general:button:cancel')}
          </Button>
        )}
        {buttons.dismiss && (
          <Button
            variant="destructive"
            onClick={() => {
              (source === 'unity' ? unityJobs : blenderJobs).delete(jobKey);
              dialog.close();
            }}
          >
            {t('downloads:dialog:button:dismiss')}
          </Button>
        )}
        <Button onClick={() => void copy()}>{t('downloads:dialog:button:copy log')}</Button>
        <Button onClick={() => dialog.close()}>{t('general:button:close')}</Button>
      </DialogFooter>
    </>
  );
}

export function openJobLogDialog(source: 'unity' | 'blender', jobKey: string): Promise<void> {
  return openSingleDialog(JobLogDialog, { source, jobKey }).then(() => undefined);
}

// ---- the indicator ----

function EntryRow({ entry, onChosen }: { entry: DownloadEntry; onChosen: () => void }) {
  const { t } = useTranslation();
  const router = useRouter();
  const p = entryProgress(entry);
  let title: string;
  let tooltip: string;
  let status: string | null = null;
  let choose: () => void;
  switch (entry.source) {
    case 'unity-package':
      title = entry.title;
      tooltip = t('downloads:tooltip:go to unity packages');
      choose = () => void router.navigate({ to: '/packages/unity-packages' as never });
      break;
    case 'package':
      title = entry.title;
      tooltip = t('downloads:tooltip:go to project');
      status = t(p.key, { proceed: entry.proceed, total: entry.total });
      choose = () => void router.navigate({ to: '/projects/manage' as never, search: { projectPath: entry.key } as never });
      break;
    default:
      title = `${t(entry.source === 'unity' ? 'downloads:engine:unity' : 'downloads:engine:blender')} ${entry.key}`;
      tooltip = t('downloads:tooltip:view log');
      status = `${t(p.key)}…`;
      choose = () => void openJobLogDialog(entry.source, entry.key);
  }
  const shownPercent = entry.source === 'unity-package' ? null : p.percent === null ? '…' : `${p.percent}%`;
  return (
    <li>
      <button
        type="button"
        title={tooltip}
        data-download={`${entry.source}:${entry.key}`}
        className="flex w-full flex-col gap-1 rounded-md px-2 py-1.5 text-left hover:bg-muted"
        onClick={() => {
          onChosen();
          choose();
        }}
      >
        <span className="flex w-full items-center justify-between gap-2 text-sm">
          <span className="truncate font-medium">{title}</span>
          {shownPercent !== null && <span className="shrink-0 text-xs text-muted-foreground">{shownPercent}</span>}
        </span>
        <Bar percent={p.percent} destructive={p.destructive} />
        {status && <span className="text-xs text-muted-foreground">{status}</span>}
      </button>
    </li>
  );
}

export function DownloadsIndicator({ form }: { form: 'titlebar' | 'sidebar' }) {
  const entries = useDownloadEntries();
  const { t } = useTranslation();
  const router = useRouter();
  const [open, setOpen] = useState(false);
  if (entries.length === 0) return null;
  const label = t('downloads:aria:in progress', { count: entries.length });
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger asChild>
        <button
          aria-label={label}
          title={label}
          data-form={form}
          data-no-drag
          className="relative flex size-8 items-center justify-center rounded-md hover:bg-muted"
        >
          <Download size={16} className="animate-pulse" />
          <span className="absolute -right-1 -top-1 rounded-full bg-primary px-1 text-[10px] text-primary-foreground">{badgeText(entries.length)}</span>
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          side={form === 'titlebar' ? 'bottom' : 'top'}
          align={form === 'titlebar' ? 'center' : 'start'}
          sideOffset={6}
          className="z-50 w-80 rounded-md border border-border bg-card p-2 text-foreground shadow-lg"
        >
          <PopoverBody
            entries={entries}
            heading={t('downloads:menu:in progress', { count: entries.length })}
            close={() => setOpen(false)}
            openInstalls={() => void router.navigate({ to: '/installs' as never, search: { tab: installsTabFor(entries) } as never })}
          />
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

function PopoverBody({ entries, heading, close, openInstalls }: { entries: DownloadEntry[]; heading: string; close: () => void; openInstalls: () => void }) {
  const { t } = useTranslation();
  return (
    <>
      <div className="mb-1 flex items-center justify-between px-2">
        <span className="text-xs font-semibold uppercase text-muted-foreground">{heading}</span>
        <button
          type="button"
          title={t('downloads:tooltip:open installs')}
          aria-label={t('downloads:tooltip:open installs')}
          className="rounded p-1 hover:bg-muted"
          onClick={() => {
            close();
            openInstalls();
          }}
        >
          <ExternalLink size={14} />
        </button>
      </div>
      <ul className="flex max-h-56 flex-col gap-1 overflow-auto">
        {entries.map((e) => (
          <EntryRow key={`${e.source}:${e.key}`} entry={e} onChosen={close} />
        ))}
      </ul>
    </>
  );
}
