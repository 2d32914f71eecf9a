// The settings controls the settings pages and the first-run setup share:
// the path row, the path warnings, the backup-format select and the compact
// toggle. The setting row, the language select and the theme picker are in
// appearanceControls.
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { TriangleAlert } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { commands } from '../bridge/invoke';
import { getStartupInfo } from '../lib/startup';
import { setOptimistic } from '../lib/optimistic';
import { backupPathWarnings, projectPathWarnings, type PathWarning } from '../lib/setup';
import { SettingRow } from './appearanceControls';
import { Button } from './dialogParts';
import { translatePlain, translateRich } from './translate';
import { toastError, toastSuccess, toastThrownError } from './toasts';

export { SettingRow };

/** The package-manager settings record that the settings pages show and change. */
export interface EnvironmentSettings {
  default_project_path: string;
  project_backup_path: string;
  unity_hub: string;
  unity_paths: Array<[path: string, version: string, fromHub?: boolean]>;
  backup_format: string;
  use_pellix_for_zur_protocol: boolean;
  gui_compact?: boolean;
  [other: string]: unknown;
}

export const SETTINGS_KEY = ['environmentGetSettings'] as const;

export function useEnvironmentSettings() {
  return useQuery({ queryKey: SETTINGS_KEY, queryFn: () => commands.environmentGetSettings<EnvironmentSettings>() });
}

export type PickResult = { type: 'NoFolderSelected' } | { type: 'InvalidSelection' } | { type: 'Successful'; new_path?: string };

/**
 * Runs a picker command that stores what was chosen: nothing for a cancelled
 * picker, the invalid-directory toast for an unusable choice, `success` for a
 * stored one; a failure is presented. The settings are read again in every case.
 */
export async function pickAndStore(client: QueryClient, pick: () => Promise<PickResult>, success: string): Promise<void> {
  try {
    const result = await pick();
    if (result.type === 'InvalidSelection') toastError(translatePlain('general:toast:invalid directory'));
    else if (result.type === 'Successful') toastSuccess(translatePlain(success));
  } catch (e) {
    toastThrownError(e);
  } finally {
    void client.invalidateQueries({ queryKey: SETTINGS_KEY });
  }
}

/**
 * A read-only field with a path, "Select" and, unless `withOpen` is false,
 * "Open Location". An empty path shows `notFound` instead, in red, or muted
 * when an empty path is normal.
 */
export function PathPicker({
  path,
  notFound,
  onPick,
  withOpen = true,
  emptyIsNormal = false,
  disabled = false,
  label,
}: {
  path: string;
  notFound?: string;
  onPick: () => void;
  withOpen?: boolean;
  emptyIsNormal?: boolean;
  disabled?: boolean;
  label?: string;
}) {
  const { t } = useTranslation();
  const showNotFound = path === '' && notFound !== undefined;
  const open = () => {
    commands.utilOpen({ path, ifNotExists: 'CreateFolderIfNotExists' }).catch((e: unknown) => {
      console.error('could not open the folder', e);
      toastThrownError(e);
    });
  };
  return (
    <div className="flex items-center gap-2" data-path-picker>
      <input
        readOnly
        aria-label={label}
        value={showNotFound ? notFound : path}
        className={`h-9 min-w-0 flex-1 rounded-md border border-input bg-card/60 px-3 text-sm compact:h-8 ${
          showNotFound ? (emptyIsNormal ? 'italic text-muted-foreground' : 'text-destructive') : ''
        }`}
      />
      <Button onClick={onPick} disabled={disabled}>
        {t('general:button:select')}
      </Button>
      {withOpen && (
        <Button onClick={open} disabled={disabled || path === ''}>
          {t('general:button:open location')}
        </Button>
      )}
    </div>
  );
}

function WarningLines({ warnings }: { warnings: PathWarning[] }) {
  if (warnings.length === 0) return null;
  return (
    <ul className="flex flex-col gap-1" data-path-warnings>
      {warnings.map((w) => (
        <li key={w} className="flex items-start gap-2 text-sm text-warning" data-warning={w}>
          <TriangleAlert className="mt-0.5 size-4 shrink-0" aria-hidden />
          <span>{translateRich(w)}</span>
        </li>
      ))}
    </ul>
  );
}

/** The warnings of a project folder: a blank in it, and on Windows a non-ASCII letter or the application-data folder. */
export function ProjectPathWarnings({ path }: { path: string }) {
  const { osType, appData } = getStartupInfo();
  return <WarningLines warnings={projectPathWarnings(path, osType, appData)} />;
}

/** The warning of a backup folder inside the application-data folder (Windows only). */
export function BackupPathWarning({ path }: { path: string }) {
  const { osType, appData } = getStartupInfo();
  return <WarningLines warnings={backupPathWarnings(path, osType, appData)} />;
}

export const BACKUP_FORMATS = ['default', 'zip-store', 'zip-fast', 'zip-best'] as const;

/** The archive format of backups: shown at once, stored, and put back when storing fails. */
export function BackupFormatSelect({ current, id }: { current: string; id?: string }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const choose = async (backupFormat: string) => {
    const old = setOptimistic<EnvironmentSettings>(client, SETTINGS_KEY, (s) => (s ? { ...s, backup_format: backupFormat } : s));
    try {
      await commands.environmentSetBackupFormat({ backupFormat });
    } catch (e) {
      console.error('could not store the backup format', e);
      toastThrownError(e);
      if (old) client.setQueryData(SETTINGS_KEY, old);
    } finally {
      void client.invalidateQueries({ queryKey: SETTINGS_KEY });
    }
  };
  return (
    <select
      id={id}
      aria-label={id ? undefined : t('setup:backups:archive')}
      className="w-72 rounded-md border border-input bg-card px-2 py-1.5 text-sm"
      value={current}
      onChange={(e) => void choose(e.target.value)}
      data-backup-format
    >
      {BACKUP_FORMATS.map((f) => (
        <option key={f} value={f}>
          {t(`settings:backup:format:${f}`)}
        </option>
      ))}
    </select>
  );
}

const COMPACT_KEY = ['environmentGuiCompact'] as const;

export function applyCompact(on: boolean) {
  if (on) document.documentElement.setAttribute('compact', '');
  else document.documentElement.removeAttribute('compact');
}

/** "Compact GUI Elements": stored at once, the page's compact attribute following a stored change. */
export function CompactToggle() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const { data } = useQuery({ queryKey: COMPACT_KEY, queryFn: () => commands.environmentGuiCompact<boolean>(), initialData: false, staleTime: 0 });
  const toggle = async (guiCompact: boolean) => {
    const old = setOptimistic<boolean>(client, COMPACT_KEY, () => guiCompact);
    try {
      await commands.environmentSetGuiCompact({ guiCompact });
      applyCompact(guiCompact);
    } catch (e) {
      console.error('could not store the compact setting', e);
      toastThrownError(e);
      client.setQueryData(COMPACT_KEY, old ?? false);
    } finally {
      void client.invalidateQueries({ queryKey: COMPACT_KEY });
    }
  };
  return (
    <SettingRow title={t('settings:gui compact')} description={t('settings:gui compact description')}>
      {(id) => (
        <button
          id={id}
          type="button"
          role="switch"
          aria-checked={data}
          onClick={() => void toggle(!data)}
          className={`relative inline-flex h-5 w-9 shrink-0 items-center rounded-full transition-colors ${data ? 'bg-primary' : 'bg-muted-foreground/40'}`}
        >
          <span className={`inline-block size-4 rounded-full bg-background shadow transition-transform ${data ? 'translate-x-4' : 'translate-x-0.5'}`} />
        </button>
      )}
    </SettingRow>
  );
}
