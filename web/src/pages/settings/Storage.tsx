// The Storage settings: how much space projects, Blender installs and the
// program's own folders take, the watched folders, where installs, new
// projects and backups go, the data files, and the log and cache cleanups.
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { Box, Brush, FolderOpen, FolderSearch, HardDrive, MapPin, Plus, Sparkles, Trash2, X } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import { formatBytes } from '../../lib/format';
import { getStartupInfo } from '../../lib/startup';
import {
  barShares,
  category,
  cleanedVersionsToast,
  clearedLogsToast,
  DATA_FILES,
  dataFilePath,
  DEFAULT_LOG_RETENTION,
  fileCount,
  FILES_BAR_MIN,
  LOG_RETENTION_CHOICES,
  logRetentionToast,
  pickOutcome,
  PROJECT_BAR_MIN,
  projectStorageList,
  projectTotals,
  watchedFolderToast,
  type BlenderVersionSize,
  type ToastText,
  type UnityProjectSize,
} from '../../lib/storage';
import { SettingRow } from '../../ui/appearanceControls';
import { Button, Spinner } from '../../ui/dialogParts';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from '../../ui/dialogs';
import {
  BackupFormatSelect,
  BackupPathWarning,
  PathPicker,
  pickAndStore,
  ProjectPathWarnings,
  SectionHeader,
  SETTINGS_KEY,
  SettingsCard,
  Switch,
  useEnvironmentSettings,
  type EnvironmentSettings,
} from '../../ui/settingsControls';
import { toastError, toastSuccess, toastThrownError } from '../../ui/toasts';
import { translatePlain, translateRich } from '../../ui/translate';
import '../projects/texts';
import './storageTexts';

const list = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);
const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const invalidate = (client: QueryClient, ...keys: string[]) => keys.forEach((k) => void client.invalidateQueries({ queryKey: [k] }));
const toastText = (x: ToastText) => translatePlain(x.key, x.values);
const QUIET = 'h-7 shrink-0 whitespace-nowrap px-2 text-xs';

/** Runs a step and shows its failure; true when it succeeded. */
async function shown(step: () => Promise<unknown>): Promise<boolean> {
  try {
    await step();
    return true;
  } catch (e) {
    console.error(e);
    toastThrownError(e);
    return false;
  }
}

// ---- confirmations ----

interface Confirm {
  title: string;
  description: string;
  action: string;
}

/** A yes-or-no question: Enter confirms, Escape and Cancel answer no. */
function ConfirmDialog({ title, description, action, dialog }: Confirm & { dialog: DialogController<boolean> }) {
  const { t } = useTranslation();
  const main = useRef<HTMLButtonElement>(null);
  // The dialog puts the focus on its first control: move it to the main button so that Enter confirms.
  useEffect(() => {
    const timer = setTimeout(() => main.current?.focus(), 0);
    return () => clearTimeout(timer);
  }, []);
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== 'Enter' || e.target instanceof HTMLButtonElement) return;
    e.preventDefault();
    dialog.close(true);
  };
  return (
    <div onKeyDown={onKeyDown} data-storage-confirm>
      <DialogHeader>
        <DialogTitle>{title}</DialogTitle>
        <DialogDescription>{description}</DialogDescription>
      </DialogHeader>
      <DialogFooter>
        <Button onClick={() => dialog.close(false)}>{t('general:button:cancel')}</Button>
        <Button variant="destructive" ref={main} onClick={() => dialog.close(true)}>
          {action}
        </Button>
      </DialogFooter>
    </div>
  );
}

const confirm = async (c: Confirm) => (await openSingleDialog(ConfirmDialog, c)) === true;

/** A command that runs after a confirmation, with a busy flag while it runs. */
function useConfirmedRun() {
  const [busy, setBusy] = useState(false);
  const run = async (c: Confirm | null, step: () => Promise<void>, after?: () => void) => {
    if (busy) return;
    if (c && !(await confirm(c))) return;
    setBusy(true);
    try {
      await step();
    } catch (e) {
      console.error(e);
      toastThrownError(e);
    } finally {
      setBusy(false);
      after?.();
    }
  };
  return { busy, run };
}

// ---- sizes ----

function Bar({ parts }: { parts: { key: string; share: number | null; colour: string; title: string }[] }) {
  return (
    <div className="flex h-3 w-full overflow-hidden rounded-full bg-muted" data-size-bar>
      {parts.map(
        (p) =>
          p.share !== null && (
            <div key={p.key} title={p.title} style={{ width: `${p.share}%`, background: p.colour }} className="h-full" data-bar-part={p.key} />
          ),
      )}
    </div>
  );
}

const UNITY_SIZES_KEY = ['environmentUnityProjectSizes'];
const BLENDER_SIZES_KEY = ['blenderInstalledVersionSizes'];

function ProjectStorageCard() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const unity = useQuery({
    queryKey: UNITY_SIZES_KEY,
    queryFn: async () => list<UnityProjectSize>(await commands.environmentUnityProjectSizes({ force: false })),
    staleTime: 30_000,
    retry: false,
  });
  const blender = useQuery({
    queryKey: BLENDER_SIZES_KEY,
    queryFn: async () => list<BlenderVersionSize>(await commands.blenderInstalledVersionSizes({ force: false })),
    staleTime: 30_000,
    retry: false,
  });
  const [rescanning, setRescanning] = useState(false);
  const busy = rescanning || unity.isFetching || blender.isFetching;
  const rescan = async () => {
    setRescanning(true);
    const [u, b] = await Promise.allSettled([commands.environmentUnityProjectSizes({ force: true }), commands.blenderInstalledVersionSizes({ force: true })]);
    for (const [r, key] of [
      [u, UNITY_SIZES_KEY],
      [b, BLENDER_SIZES_KEY],
    ] as const) {
      if (r.status === 'fulfilled') client.setQueryData(key, list(r.value));
      else toastThrownError(r.reason);
    }
    setRescanning(false);
  };
  const unityRows = unity.data ?? [];
  const blenderRows = blender.data ?? [];
  const totals = projectTotals(unityRows, blenderRows);
  const [unityShare, blenderShare] = barShares([totals.unity, totals.blender], PROJECT_BAR_MIN);
  const u = formatBytes(totals.unity);
  const b = formatBytes(totals.blender);
  return (
    <SettingsCard title={t('settings:storage:project storage:title')} description={t('settings:storage:project storage:description')}>
      <div data-project-storage>
        {unity.isPending || blender.isPending ? (
          <p className="flex items-center gap-2 text-sm text-muted-foreground" data-scanning>
            <Spinner /> {t('settings:storage:project storage:scanning')}
          </p>
        ) : (
          <div className="flex flex-col gap-2">
            {totals.total > 0 && (
              <Bar
                parts={[
                  {
                    key: 'unity',
                    share: unityShare,
                    colour: 'var(--color-primary)',
                    title: t('settings:storage:project storage:unity total tooltip', { size: u }),
                  },
                  { key: 'blender', share: blenderShare, colour: '#e67e22', title: t('settings:storage:project storage:blender total tooltip', { size: b }) },
                ]}
              />
            )}
            <div className="flex flex-wrap gap-4 text-xs" data-legend>
              <span className="flex items-center gap-1">
                <Box size={13} aria-hidden /> {t('settings:storage:project storage:unity total', { size: u })}
              </span>
              <span className="flex items-center gap-1">
                <Brush size={13} aria-hidden /> {t('settings:storage:project storage:blender total', { size: b })}
              </span>
            </div>
            <ul className="flex max-h-64 flex-col gap-0.5 overflow-auto" data-storage-list>
              {projectStorageList(unityRows, blenderRows).map((e) => (
                <li key={e.key} className="flex items-center gap-2 rounded px-2 py-1 text-sm hover:bg-muted/50" data-storage-entry={e.key}>
                  {e.kind === 'unity' ? <Box size={13} aria-hidden /> : <Brush size={13} aria-hidden />}
                  <span className="min-w-0 flex-1 truncate">{e.label}</span>
                  <span className="tabular-nums text-muted-foreground">{formatBytes(e.size)}</span>
                </li>
              ))}
            </ul>
          </div>
        )}
        <Button className={`mt-2 ${QUIET}`} disabled={busy} onClick={() => void rescan()}>
          {busy && <Spinner className="size-3" />}
          {t(busy ? 'settings:storage:project storage:button:rescanning' : 'settings:storage:project storage:button:rescan')}
        </Button>
      </div>
    </SettingsCard>
  );
}

interface OverviewEntry {
  id: string;
  path: string;
  bytes: number;
  files: number;
  exists: boolean;
}

function openPath(path: string, ifNotExists: string) {
  commands.utilOpen({ path, ifNotExists }).catch((e: unknown) => {
    console.error('could not open', path, e);
    toastThrownError(e);
  });
}

function ProgramFilesCard() {
  const { t } = useTranslation();
  const q = useQuery({
    queryKey: ['utilStorageOverview'],
    queryFn: async () => list<OverviewEntry>(await commands.utilStorageOverview()),
    staleTime: 0,
    refetchOnMount: 'always',
    retry: false,
  });
  const entries = q.data ?? [];
  const bytes = entries.map((e) => (e.bytes > 0 ? Number(e.bytes) : 0));
  const total = bytes.reduce((a, n) => a + n, 0);
  const shares = barShares(bytes, FILES_BAR_MIN);
  return (
    <SettingsCard title={t('settings:storage:files:title')} description={t('settings:storage:files:description')}>
      <div className="flex flex-col gap-2" data-program-files>
        {q.isPending ? (
          <p className="flex items-center gap-2 text-sm text-muted-foreground" data-measuring>
            <Spinner /> {t('settings:storage:files:measuring')}
          </p>
        ) : (
          <>
            <div className="flex items-center gap-2">
              <span className="text-2xl font-semibold tabular-nums" data-files-total>
                {formatBytes(total)}
              </span>
              <span className="text-sm text-muted-foreground">{t('settings:storage:files:in total')}</span>
              <Button className={`ml-auto ${QUIET}`} disabled={q.isFetching} onClick={() => void q.refetch()}>
                {q.isFetching && <Spinner className="size-3" />}
                {t('settings:storage:files:button:measure again')}
              </Button>
            </div>
            {total > 0 && (
              <Bar
                parts={entries.map((e, i) => {
                  const c = category(e.id);
                  return { key: e.id, share: shares[i]!, colour: c.colour, title: `${c.label}: ${formatBytes(bytes[i]!)}` };
                })}
              />
            )}
            <ul className="flex flex-col gap-1">
              {entries.map((e, i) => {
                const c = category(e.id);
                return (
                  <li key={e.id} className="flex items-center gap-3 rounded-lg bg-secondary/45 px-3 py-2" data-files-row={e.id}>
                    <span aria-hidden className="size-2.5 shrink-0 rounded-full" style={{ background: c.colour }} />
                    <div className="min-w-0 flex-1">
                      <div className="text-[13px] font-medium">{c.label}</div>
                      <div className="truncate text-xs opacity-70" title={e.path}>
                        {c.description ? `${c.description} ` : ''}
                        <span data-row-path>{e.path}</span>
                      </div>
                    </div>
                    <div className="text-right text-xs tabular-nums">
                      <div data-row-size>{e.exists ? formatBytes(bytes[i]!) : t('settings:storage:files:empty')}</div>
                      {e.exists && (
                        <div className="opacity-70" data-row-files>
                          {fileCount(e.files)}
                        </div>
                      )}
                    </div>
                    <Button className={QUIET} disabled={!e.exists} onClick={() => openPath(e.path, 'ErrorIfNotExists')}>
                      <FolderOpen className="size-3.5" aria-hidden /> {t('settings:storage:files:button:open')}
                    </Button>
                  </li>
                );
              })}
            </ul>
          </>
        )}
      </div>
    </SettingsCard>
  );
}

// ---- watched folders ----

const WATCHED_KEY = 'environmentWatchedProjectFolders';
const UNADDED_KEY = 'environmentDetectUnaddedProjects';

function WatchedFoldersCard() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const folders = useQuery({ queryKey: [WATCHED_KEY], queryFn: async () => list<string>(await commands.environmentWatchedProjectFolders()) }).data ?? [];
  const [removing, setRemoving] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const remove = async (folder: string) => {
    setRemoving(folder);
    if (await shown(() => commands.environmentRemoveWatchedProjectFolder({ folder }))) invalidate(client, WATCHED_KEY, UNADDED_KEY);
    setRemoving(null);
  };
  const add = async () => {
    setAdding(true);
    try {
      const toast = watchedFolderToast(await commands.environmentAddWatchedProjectFolder());
      if (toast?.error) toastError(translatePlain(toast.key));
      else if (toast) {
        toastSuccess(translatePlain(toast.key));
        invalidate(client, WATCHED_KEY, UNADDED_KEY);
      }
    } catch (e) {
      toastThrownError(e);
    } finally {
      setAdding(false);
    }
  };
  return (
    <SettingsCard title={t('settings:storage:watched folders:title')} description={t('settings:storage:watched folders:description')}>
      <div className="flex flex-col gap-1.5" data-watched-folders>
        {folders.length === 0 ? (
          <p className="text-sm text-muted-foreground">{t('settings:storage:watched folders:empty')}</p>
        ) : (
          folders.map((f) => (
            <div key={f} className="flex items-center gap-2 rounded-md border border-border px-3 py-1.5 text-sm" data-watched-folder={f}>
              <span className="min-w-0 flex-1 truncate" title={f}>
                {f}
              </span>
              <button
                type="button"
                aria-label={t('settings:storage:watched folders:aria:remove folder', { folder: f })}
                title={t('settings:storage:watched folders:aria:remove folder', { folder: f })}
                disabled={removing !== null}
                className="inline-flex size-6 items-center justify-center rounded hover:bg-muted disabled:opacity-50"
                onClick={() => void remove(f)}
              >
                <X size={14} />
              </button>
            </div>
          ))
        )}
        <Button className="w-fit" disabled={adding} onClick={() => void add()}>
          <Plus className="size-4" aria-hidden /> {t('settings:storage:watched folders:button:add folder')}
        </Button>
      </div>
    </SettingsCard>
  );
}

// ---- locations ----

/** A reset row: its title and description, and a small button of the same title. */
function ResetRow({ description, onReset }: { description: ReactNode; onReset: () => void }) {
  const { t } = useTranslation();
  return (
    <SettingRow title={t('settings:storage:button:reset to default')} description={description}>
      {() => (
        <Button className={QUIET} onClick={onReset}>
          {t('settings:storage:button:reset to default')}
        </Button>
      )}
    </SettingRow>
  );
}

/** The folder dialog started from nothing; the chosen path, or null for anything else. */
async function pickFolder(): Promise<string | null> {
  const o = pickOutcome(await commands.utilPickDirectory({ current: '' }));
  return o.kind === 'chosen' ? o.path : null;
}

function useFolder(key: string, get: () => Promise<unknown>) {
  return useQuery({ queryKey: [key], queryFn: async () => text(await get()), staleTime: 0, refetchOnMount: 'always', retry: false });
}

function UnityInstallCard() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const q = useQuery({
    queryKey: ['unityInstallDir'],
    queryFn: async () => text(await commands.unityInstallDirGet()),
    staleTime: 0,
    refetchOnMount: 'always',
    retry: false,
  });
  const store = async (dir: string | null) => {
    await shown(() => commands.unitySetInstallDir({ dir }));
    invalidate(client, 'unityInstallDir');
  };
  const pick = async () => {
    let dir: string | null;
    try {
      dir = await pickFolder();
    } catch (e) {
      toastThrownError(e);
      return;
    }
    if (dir !== null) await store(dir);
  };
  return (
    <SettingsCard title={t('settings:storage:unity install folder:title')} description={t('settings:storage:unity install folder:description')}>
      <div data-unity-install-folder className="flex flex-col gap-2">
        <PathPicker
          path={q.data ?? ''}
          notFound={t('settings:storage:unity install folder:not found message')}
          emptyIsNormal
          label={t('settings:storage:unity install folder:title')}
          onPick={() => void pick()}
        />
        <ResetRow description={t('settings:storage:unity install folder:reset description')} onReset={() => void store(null)} />
      </div>
    </SettingsCard>
  );
}

function QueryError({ error }: { error: unknown }) {
  if (!error) return null;
  const message = error && typeof error === 'object' && 'message' in error ? String((error as { message: unknown }).message) : String(error);
  return (
    <p className="text-xs text-destructive" data-query-error>
      {message}
    </p>
  );
}

function BlenderFolderCard() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const versions = useFolder('blenderVersionsDir', () => commands.blenderVersionsDirGet());
  const launcher = useFolder('blenderLauncherDir', () => commands.blenderLauncherDirGet());
  const store = async (which: 'versions' | 'launcher', dir: string | null) => {
    try {
      const answer = which === 'versions' ? await commands.blenderSetVersionsDir({ dir }) : await commands.blenderSetLauncherDir({ dir });
      client.setQueryData([which === 'versions' ? 'blenderVersionsDir' : 'blenderLauncherDir'], text(answer));
      if (which === 'launcher') invalidate(client, 'blenderDetectSystemInstalls');
      invalidate(client, 'startMenuQuickFolders');
    } catch (e) {
      toastThrownError(e);
    }
  };
  const pick = async (which: 'versions' | 'launcher') => {
    let dir: string | null;
    try {
      dir = await pickFolder();
    } catch (e) {
      toastThrownError(e);
      return;
    }
    if (dir !== null) await store(which, dir);
  };
  const linux = getStartupInfo().osType !== 'WindowsNT';
  return (
    <SettingsCard title={t('settings:storage:blender folder:title')} description={t('settings:storage:blender folder:description')}>
      <div className="flex flex-col gap-2" data-blender-folder>
        <PathPicker
          path={versions.data ?? ''}
          notFound={t('settings:storage:not set')}
          emptyIsNormal
          label={t('settings:storage:blender folder:title')}
          onPick={() => void pick('versions')}
        />
        <QueryError error={versions.error} />
        <ResetRow description={t('settings:storage:blender folder:reset description')} onReset={() => void store('versions', null)} />
      </div>
      <div className="my-1 h-px bg-border" />
      <div className="flex flex-col gap-2" data-blender-launcher-folder>
        <div>
          <div className="text-[13px] font-medium">{t('settings:storage:blender folder:launcher:title')}</div>
          <div className="text-xs opacity-70">{t('settings:storage:blender folder:launcher:description')}</div>
        </div>
        <PathPicker
          path={launcher.data ?? ''}
          notFound={t('settings:storage:not set')}
          emptyIsNormal
          label={t('settings:storage:blender folder:launcher:title')}
          onPick={() => void pick('launcher')}
        />
        <QueryError error={launcher.error} />
        <ResetRow
          description={t(
            linux ? 'settings:storage:blender folder:launcher reset description:linux' : 'settings:storage:blender folder:launcher reset description',
          )}
          onReset={() => void store('launcher', null)}
        />
      </div>
    </SettingsCard>
  );
}

function ProjectPathCard({ settings }: { settings: EnvironmentSettings }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const pick = async () => {
    await pickAndStore(client, () => commands.environmentPickProjectDefaultPath(), 'settings:toast:default project path updated');
    invalidate(client, 'startMenuQuickFolders');
  };
  return (
    <SettingsCard title={t('settings:default project path')} description={t('settings:default project path description')}>
      <div className="flex flex-col gap-2" data-default-project-path>
        <PathPicker path={settings.default_project_path} label={t('settings:default project path')} onPick={() => void pick()} />
        <ProjectPathWarnings path={settings.default_project_path} />
      </div>
    </SettingsCard>
  );
}

function ExcludePackagesSwitch({ id, settings }: { id: string; settings: EnvironmentSettings }) {
  const client = useQueryClient();
  const change = async (on: boolean) => {
    await client.cancelQueries({ queryKey: SETTINGS_KEY });
    const old = client.getQueryData<EnvironmentSettings>(SETTINGS_KEY);
    client.setQueryData<EnvironmentSettings>(SETTINGS_KEY, (s) => (s ? { ...s, exclude_vpm_packages_from_backup: on } : s));
    try {
      await commands.environmentSetExcludeVpmPackagesFromBackup({ excludeVpmPackagesFromBackup: on });
    } catch (e) {
      console.error('could not store the package exclusion', e);
      toastThrownError(e);
      if (old) client.setQueryData(SETTINGS_KEY, old);
    } finally {
      invalidate(client, SETTINGS_KEY[0]);
    }
  };
  return <Switch id={id} checked={settings.exclude_vpm_packages_from_backup === true} onChange={(on) => void change(on)} />;
}

function BackupCard({ settings }: { settings: EnvironmentSettings }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  return (
    <SettingsCard title={t('projects:backup')}>
      <div className="flex flex-col gap-2" data-backup-settings>
        <div>
          <div className="text-[13px] font-medium">{t('settings:backup:path')}</div>
          <div className="text-xs opacity-70">{t('settings:backup:path description')}</div>
        </div>
        <PathPicker
          path={settings.project_backup_path}
          label={t('settings:backup:path')}
          onPick={() => void pickAndStore(client, () => commands.environmentPickProjectBackupPath(), 'settings:toast:backup path updated')}
        />
        <BackupPathWarning path={settings.project_backup_path} />
        <SettingRow title={t('settings:backup:format')} description={translateRich('settings:backup:format description')}>
          {(id) => <BackupFormatSelect id={id} current={settings.backup_format} />}
        </SettingRow>
        <SettingRow
          title={t('settings:backup:exclude vpm packages from backup')}
          description={t('settings:backup:exclude vpm packages from backup description')}
        >
          {(id) => <ExcludePackagesSwitch id={id} settings={settings} />}
        </SettingRow>
      </div>
    </SettingsCard>
  );
}

// ---- files ----

function FilesCard() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const home = getStartupInfo().vpmHomeFolder;
  const cache = useQuery({ queryKey: ['utilCacheDir'], queryFn: async () => text(await commands.utilCacheDir()), retry: false });
  const clear = useConfirmedRun();
  const clearCache = () =>
    void clear.run(
      {
        title: t('settings:storage:dialog:clear cache folder:title'),
        description: t('settings:storage:dialog:clear cache folder:description'),
        action: t('settings:storage:button:clear cache'),
      },
      async () => {
        await commands.utilClearCacheDir();
        toastSuccess(translatePlain('settings:storage:toast:cache cleared'));
      },
      () => invalidate(client, 'utilStorageOverview', 'catalogFetch', 'blenderExtensions'),
    );
  return (
    <SettingsCard title={t('settings:files and directories')} description={t('settings:files and directories:description')}>
      <div className="flex flex-wrap gap-2" data-data-files>
        {DATA_FILES.map((f) => (
          <Button key={f.key} onClick={() => openPath(dataFilePath(home, f.below), f.ifNotExists)}>
            <FolderOpen className="size-4" aria-hidden /> {t(f.key)}
          </Button>
        ))}
        <Button disabled={!cache.data} onClick={() => cache.data && openPath(cache.data, 'CreateFolderIfNotExists')}>
          <FolderSearch className="size-4" aria-hidden /> {t('settings:storage:button:open cache folder')}
        </Button>
        <Button variant="destructive" disabled={clear.busy} onClick={clearCache}>
          {clear.busy ? <Spinner /> : <Trash2 className="size-4" aria-hidden />} {t('settings:storage:button:clear cache')}
        </Button>
      </div>
      {cache.data && (
        <p className="text-xs opacity-70" data-cache-location>
          {translateRich(
            'settings:storage:files and folders:cache location description',
            { cacheDir: cache.data },
            { components: [<code key="0" className="font-mono" />] },
          )}
        </p>
      )}
    </SettingsCard>
  );
}

// ---- cleanup ----

const RETENTION_KEY = ['environmentLogRetention'];
const RETENTION_LABELS: Record<number, string> = {
  10: 'settings:storage:logs and cache:select:keep 10',
  30: 'settings:storage:logs and cache:select:keep 30',
  100: 'settings:storage:logs and cache:select:keep 100',
  0: 'settings:storage:logs and cache:select:keep all',
};

function RetentionSelect({ id }: { id: string }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const { data } = useQuery({
    queryKey: RETENTION_KEY,
    queryFn: async () => {
      const v = await commands.environmentLogRetention();
      return typeof v === 'number' ? v : DEFAULT_LOG_RETENTION;
    },
    staleTime: 0,
    refetchOnMount: 'always',
    retry: false,
  });
  const current = data ?? DEFAULT_LOG_RETENTION;
  const choose = async (retention: number) => {
    const old = current;
    client.setQueryData(RETENTION_KEY, retention);
    try {
      await commands.environmentSetLogRetention({ retention });
      await commands.environmentCleanLogs({ maxLogs: retention });
    } catch (e) {
      client.setQueryData(RETENTION_KEY, old);
      toastThrownError(e);
      return;
    }
    invalidate(client, 'utilStorageOverview');
    toastSuccess(toastText(logRetentionToast(retention)));
  };
  return (
    <select
      id={id}
      className="w-36 rounded-md border border-input bg-card px-2 py-1.5 text-sm"
      value={String(current)}
      onChange={(e) => void choose(Number(e.target.value))}
      data-log-retention
    >
      {!(LOG_RETENTION_CHOICES as readonly number[]).includes(current) && <option value={String(current)} hidden />}
      {LOG_RETENTION_CHOICES.map((n) => (
        <option key={n} value={String(n)}>
          {t(RETENTION_LABELS[n]!)}
        </option>
      ))}
    </select>
  );
}

function CleanupCard() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const logs = useConfirmedRun();
  const versions = useConfirmedRun();
  const projectLogs = useConfirmedRun();
  const packages = useConfirmedRun();
  const overview = () => invalidate(client, 'utilStorageOverview');
  const clearAllLogs = () =>
    void logs.run(
      {
        title: t('settings:storage:dialog:clear all logs:title'),
        description: t('settings:storage:dialog:clear all logs:description'),
        action: t('settings:storage:dialog:clear all logs:button:clear all'),
      },
      async () => {
        const removed = await commands.environmentClearAllLogs();
        toastSuccess(toastText(clearedLogsToast(typeof removed === 'number' ? removed : 0)));
      },
      overview,
    );
  const cleanVersions = () =>
    void versions.run(
      null,
      async () => {
        const removed = await commands.environmentCleanOldPackageVersions();
        toastSuccess(toastText(cleanedVersionsToast(typeof removed === 'number' ? removed : 0)));
      },
      overview,
    );
  const clearProjectLogs = () =>
    void projectLogs.run(
      {
        title: t('settings:customization:dialog:clear all project logs:title'),
        description: t('settings:customization:dialog:clear all project logs:description'),
        action: t('settings:customization:library mode:button:clear all'),
      },
      async () => {
        await commands.projectLogsClearAll();
        toastSuccess(translatePlain('settings:customization:library mode:toast:cleared all logs'));
      },
    );
  const clearPackages = () =>
    void packages.run(
      {
        title: t('settings:storage:dialog:clear package cache:title'),
        description: t('settings:storage:dialog:clear package cache:description'),
        action: t('settings:storage:button:clear cache'),
      },
      async () => {
        await commands.environmentClearPackageCache();
        toastSuccess(translatePlain('settings:toast:package cache cleared'));
      },
      () => invalidate(client, 'utilStorageOverview', 'environmentPackages'),
    );
  return (
    <SettingsCard title={t('settings:storage:logs and cache:title')} description={t('settings:storage:cleanup:description')}>
      <div className="flex flex-col gap-1.5" data-cleanup>
        <SettingRow
          title={t('settings:storage:logs and cache:log retention:title')}
          description={t('settings:storage:logs and cache:log retention:description')}
        >
          {(id) => (
            <div className="flex items-center gap-2">
              <RetentionSelect id={id} />
              <Button variant="destructive" className={QUIET} disabled={logs.busy} onClick={clearAllLogs}>
                {logs.busy && <Spinner className="size-3" />}
                {t(logs.busy ? 'settings:storage:button:clearing' : 'settings:storage:logs and cache:button:clear all now')}
              </Button>
            </div>
          )}
        </SettingRow>
        <SettingRow
          title={t('settings:storage:logs and cache:clean versions:title')}
          description={t('settings:storage:logs and cache:clean versions:description')}
        >
          {() => (
            <Button className={QUIET} disabled={versions.busy} onClick={cleanVersions}>
              {versions.busy && <Spinner className="size-3" />}
              {t(versions.busy ? 'settings:storage:button:cleaning' : 'settings:storage:logs and cache:button:clean now')}
            </Button>
          )}
        </SettingRow>
        <SettingRow
          title={t('settings:customization:library mode:clear logs:title')}
          description={t('settings:customization:library mode:clear logs:description')}
        >
          {() => (
            <Button variant="destructive" className={QUIET} disabled={projectLogs.busy} onClick={clearProjectLogs}>
              <Trash2 className="size-3.5" aria-hidden /> {t('settings:customization:library mode:button:clear all')}
            </Button>
          )}
        </SettingRow>
        <SettingRow title={t('settings:clear package cache')} description={t('settings:clear package cache description')}>
          {() => (
            <Button className={QUIET} disabled={packages.busy} onClick={clearPackages}>
              {packages.busy ? <Spinner className="size-3" /> : <Trash2 className="size-3.5" aria-hidden />}
              {t(packages.busy ? 'settings:storage:button:clearing' : 'settings:clear package cache')}
            </Button>
          )}
        </SettingRow>
      </div>
    </SettingsCard>
  );
}

export function SettingsStorage() {
  const { t } = useTranslation();
  const settings = useEnvironmentSettings().data;
  return (
    <div className="flex flex-col gap-3" data-page="settingsStorage">
      <SectionHeader
        id="storage"
        title={t('settings:storage:section:storage:title')}
        description={t('settings:storage:section:storage:description')}
        icon={<HardDrive />}
      />
      <ProjectStorageCard />
      <ProgramFilesCard />
      <WatchedFoldersCard />
      <SectionHeader
        id="storage-locations"
        title={t('settings:storage:section:locations:title')}
        description={t('settings:storage:section:locations:description')}
        icon={<MapPin />}
      />
      <UnityInstallCard />
      <BlenderFolderCard />
      {settings && (
        <>
          <ProjectPathCard settings={settings} />
          <BackupCard settings={settings} />
        </>
      )}
      <SectionHeader
        id="storage-files"
        title={t('settings:storage:section:files:title')}
        description={t('settings:storage:section:files:description')}
        icon={<FolderOpen />}
      />
      <FilesCard />
      <SectionHeader
        id="storage-cleanup"
        title={t('settings:storage:section:cleanup:title')}
        description={t('settings:storage:cleanup:description')}
        icon={<Sparkles />}
      />
      <CleanupCard />
    </div>
  );
}
