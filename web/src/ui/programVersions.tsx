// The Installs page's Orvandel tab: the installed version and every released
// one with its notes, the update check, the beta channel switch and the start
// of an update through the update dialog.
import { useState, type MouseEvent, type ReactNode } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { DropdownMenu } from 'radix-ui';
import { Check, ChevronRight, History } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { commands } from '../bridge/invoke';
import {
  compareProgramVersions,
  openNoteRows,
  programFooter,
  programStatusLine,
  programVersionRows,
  releaseDateText,
  splitReleaseNotes,
  toggleNoteRow,
  type OrvandelRelease,
  type ProgramCheckState,
  type ProgramVersionRow,
} from '../lib/programVersions';
import { getStartupInfo } from '../lib/startup';
import type { UpdateRelease } from '../lib/update';
import { Button, Spinner } from './dialogParts';
import { EmptyState } from './EmptyState';
import { SETTINGS_KEY } from './settingsControls';
import { toastNormal, toastThrownError } from './toasts';
import { translatePlain as tp } from './translate';
import { openUpdateDialog } from './UpdateDialog';

const K = 'installs:orvandel:';
const INSTALL_INFO_KEY = ['utilOrvandelInstallInfo'];
const HISTORY_KEY = ['updatesReleaseHistory'];
const HISTORY_STALE_MS = 300000;

interface InstallInfo {
  kind: string;
  installDir: string | null;
  exePath: string;
}

/** A click on one of these inside a row is theirs, not the row's. */
const OWN_CLICKS = 'button, a, [role="menu"], [role="menuitem"], [role="menuitemcheckbox"], [role="separator"]';

function Badge({ tone, children }: { tone: 'amber' | 'muted' | 'green' | 'blue'; children: string }) {
  const tones = {
    amber: 'bg-amber-500/15 text-amber-600 dark:text-amber-400',
    muted: 'bg-muted text-muted-foreground',
    green: 'bg-emerald-500/15 text-emerald-600 dark:text-emerald-400',
    blue: 'bg-sky-500/15 text-sky-600 dark:text-sky-400',
  };
  return <span className={`rounded-full px-2 py-0.5 text-[11px] font-medium ${tones[tone]}`}>{children}</span>;
}

/** A release's notes as text: the lines as paragraphs, then the bulleted ones as a list. */
function ReleaseNotes({ notes }: { notes: string }) {
  const { paragraphs, bullets } = splitReleaseNotes(notes);
  return (
    <div className="flex flex-col gap-1.5 pt-2 pl-9 text-sm text-muted-foreground" data-release-notes>
      {paragraphs.map((line, i) => (
        <p key={`p${i}`}>{line}</p>
      ))}
      {bullets.length > 0 && (
        <ul className="list-disc pl-5">
          {bullets.map((line, i) => (
            <li key={`b${i}`}>{line}</li>
          ))}
        </ul>
      )}
    </div>
  );
}

const itemClass = 'flex cursor-default items-center gap-2 rounded px-2 py-1.5 outline-none data-[highlighted]:bg-muted';

function ManageMenu({ installDir, beta, canUpdate, onBeta }: { installDir: string | null; beta: boolean; canUpdate: boolean; onBeta: (on: boolean) => void }) {
  if (!installDir && !canUpdate) return null;
  const showFolder = () => {
    commands.utilOpen({ path: installDir, ifNotExists: 'ErrorIfNotExists' }).catch(toastThrownError);
  };
  return (
    <DropdownMenu.Root>
      <DropdownMenu.Trigger asChild>
        <Button>{tp('installs:unity:button:manage')}</Button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content align="end" sideOffset={6} className="z-50 min-w-48 rounded-md border border-border bg-card p-1 text-sm shadow-lg">
          {installDir && (
            <DropdownMenu.Item className={itemClass} onSelect={showFolder}>
              {tp(`${K}menuitem:show folder`)}
            </DropdownMenu.Item>
          )}
          {canUpdate && (
            <>
              {installDir && <DropdownMenu.Separator className="my-1 h-px bg-border" />}
              <DropdownMenu.CheckboxItem className={itemClass} checked={beta} onCheckedChange={(on) => onBeta(on === true)}>
                <span className="flex size-4 items-center justify-center">
                  <DropdownMenu.ItemIndicator>
                    <Check size={14} />
                  </DropdownMenu.ItemIndicator>
                </span>
                {tp(`${K}menuitem:get beta versions`)}
              </DropdownMenu.CheckboxItem>
            </>
          )}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

function VersionRow({
  row,
  newest,
  newer,
  open,
  onToggle,
  installPlace,
  actions,
}: {
  row: ProgramVersionRow;
  newest: boolean;
  newer: boolean;
  open: boolean;
  onToggle: () => void;
  installPlace: string | null;
  actions: ReactNode;
}) {
  const { i18n } = useTranslation();
  const hasNotes = row.notes.trim() !== '';
  const onRowClick = (e: MouseEvent) => {
    if (!hasNotes || (e.target instanceof Element && e.target.closest(OWN_CLICKS))) return;
    onToggle();
  };
  return (
    <li
      className={`border-b border-border px-3 py-2.5 last:border-b-0 ${newer ? 'bg-primary/6' : ''} ${hasNotes ? 'cursor-pointer' : ''}`}
      data-program-version={row.version}
      data-newer={newer || undefined}
      onClick={onRowClick}
    >
      <div className="flex items-center gap-3">
        <span className="flex size-6 shrink-0 items-center justify-center">
          {hasNotes && (
            <button
              type="button"
              aria-label={tp(`${K}aria:whats new in`, { version: row.version })}
              title={tp(`${K}tooltip:whats new`)}
              aria-expanded={open}
              onClick={onToggle}
              className="rounded p-0.5 hover:bg-muted"
            >
              <ChevronRight size={16} className={`transition-transform ${open ? 'rotate-90' : ''}`} />
            </button>
          )}
        </span>
        <div className="flex min-w-0 flex-1 flex-wrap items-center gap-2">
          <span className="font-semibold tabular-nums">
            {tp(`${K}label:orvandel`)} {row.version}
          </span>
          {row.channel === 'beta' ? <Badge tone="amber">{tp(`${K}badge:beta`)}</Badge> : <Badge tone="muted">{tp(`${K}badge:stable`)}</Badge>}
          {row.installed && <Badge tone="green">{tp(`${K}badge:installed`)}</Badge>}
          {newest && !row.installed && <Badge tone="blue">{tp(`${K}badge:latest`)}</Badge>}
          {row.installed && installPlace && (
            <span className="min-w-0 truncate text-xs text-muted-foreground" title={installPlace} data-install-place>
              {installPlace}
            </span>
          )}
        </div>
        <span className="w-28 shrink-0 text-right text-xs text-muted-foreground tabular-nums" data-release-date>
          {releaseDateText(row.date, i18n.language)}
        </span>
        {actions}
      </div>
      {hasNotes && open && <ReleaseNotes notes={row.notes} />}
    </li>
  );
}

export function ProgramVersionsTab() {
  const client = useQueryClient();
  const startup = getStartupInfo();
  const installedVersion = startup.version ?? startup.orvandelVersion;
  const canUpdate = startup.checkForUpdates;
  const beta =
    useQuery({
      queryKey: SETTINGS_KEY,
      queryFn: () => commands.environmentGetSettings<{ release_channel?: string }>(),
      select: (s) => s?.release_channel === 'beta',
    }).data === true;
  const info = useQuery({ queryKey: INSTALL_INFO_KEY, queryFn: () => commands.utilOrvandelInstallInfo<InstallInfo>(), staleTime: Infinity });
  const history = useQuery({
    queryKey: HISTORY_KEY,
    queryFn: () => commands.updatesReleaseHistory<OrvandelRelease[]>(),
    staleTime: HISTORY_STALE_MS,
    retry: false,
  });
  const [check, setCheck] = useState<ProgramCheckState>({ name: 'idle' });
  const [answer, setAnswer] = useState<UpdateRelease | null>(null);
  const [toggled, setToggled] = useState<ReadonlySet<string> | null>(null);

  const found = check.name === 'available' && answer ? answer : null;
  const releases = Array.isArray(history.data) ? history.data : [];
  const rows = releases.length > 0 ? programVersionRows(releases, installedVersion, beta, found) : [];
  const open = openNoteRows(rows, toggled);

  const runCheck = async () => {
    setCheck({ name: 'checking' });
    try {
      const release = await commands.utilCheckForUpdate<UpdateRelease | null>();
      setAnswer(release);
      setCheck(release ? { name: 'available', latestVersion: release.latest_version } : { name: 'upToDate' });
      void client.invalidateQueries({ queryKey: HISTORY_KEY });
    } catch (e) {
      console.error('update check failed', e);
      setCheck({ name: 'failed' });
    }
  };

  const update = async () => {
    try {
      const release = found ?? (await commands.utilCheckForUpdate<UpdateRelease | null>());
      if (release) await openUpdateDialog(release);
      else toastNormal(tp('check update:toast:no updates'));
    } catch (e) {
      toastThrownError(e);
    }
  };

  const setBeta = async (on: boolean) => {
    try {
      await commands.environmentSetReleaseChannel({ releaseChannel: on ? 'beta' : 'stable' });
    } catch (e) {
      toastThrownError(e);
    } finally {
      await client.invalidateQueries({ queryKey: SETTINGS_KEY });
      setCheck({ name: 'idle' });
      setAnswer(null);
    }
  };

  const status = programStatusLine(check, beta);
  const statusTone = { idle: 'opacity-70', checking: '', available: 'font-semibold', upToDate: '', failed: 'text-destructive' }[check.name];
  const installPlace = info.data ? info.data.installDir || info.data.exePath || null : null;
  const footer = info.data ? programFooter(info.data.kind, beta) : null;

  return (
    <div className="flex flex-col gap-3" data-tab-panel="orvandel">
      <div className="flex flex-wrap items-center gap-3">
        <p className={`min-w-0 flex-1 text-sm ${statusTone}`} data-update-status={check.name}>
          {tp(status.key, status.values)}
        </p>
        {canUpdate && (
          <Button onClick={() => void runCheck()} disabled={check.name === 'checking'}>
            {check.name === 'checking' && <Spinner />}
            {tp('settings:check update')}
          </Button>
        )}
      </div>
      <div className="max-h-[60vh] overflow-auto rounded-lg border border-border">
        {history.isPending ? (
          <div className="flex justify-center p-6 text-muted-foreground">
            <Spinner />
          </div>
        ) : rows.length === 0 ? (
          <EmptyState
            icon={<History />}
            title={tp(`${K}empty:title`)}
            hint={tp(`${K}empty:hint`)}
            action={<Button onClick={() => void history.refetch()}>{tp(`${K}button:try again`)}</Button>}
          />
        ) : (
          <ul>
            {rows.map((row, i) => {
              const newer = compareProgramVersions(row.version, installedVersion) > 0;
              return (
                <VersionRow
                  key={row.version}
                  row={row}
                  newest={i === 0}
                  newer={newer}
                  open={open.has(row.version)}
                  onToggle={() => setToggled(toggleNoteRow(rows, toggled, row.version))}
                  installPlace={installPlace}
                  actions={
                    row.installed ? (
                      <ManageMenu installDir={info.data?.installDir ?? null} beta={beta} canUpdate={canUpdate} onBeta={(on) => void setBeta(on)} />
                    ) : newer && canUpdate ? (
                      <Button variant="primary" onClick={() => void update()}>
                        {tp(`${K}button:update`)}
                      </Button>
                    ) : null
                  }
                />
              );
            })}
          </ul>
        )}
      </div>
      {footer && (
        <p className="text-xs text-muted-foreground" data-install-kind={info.data?.kind}>
          {tp(footer.kind)} {tp(footer.channel)}
        </p>
      )}
    </div>
  );
}
