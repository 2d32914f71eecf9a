// The building blocks of the settings pages, which the first-run setup and
// other pages share: section header, card, switch, boolean preference toggle,
// the path row with its warnings, the backup-format select, the compact
// toggle, reorderable rows and the launch-arguments editor. The setting row,
// the language select and the theme picker are in appearanceControls.
import { type ReactNode } from 'react';
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { ArrowDown, ArrowUp, CircleMinus, CirclePlus, TriangleAlert } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { commands } from '../bridge/invoke';
import { getStartupInfo } from '../lib/startup';
import { setOptimistic } from '../lib/optimistic';
import { backupPathWarnings, projectPathWarnings, type PathWarning } from '../lib/setup';
import { SettingRow } from './appearanceControls';
import { Button } from './dialogParts';
import { translatePlain, translateRich } from './translate';
import { toastError, toastSuccess, toastThrownError } from './toasts';
import { applyPreset, LAUNCH_ARG_PRESETS, launchArgsError, type LaunchArgsState } from '../lib/launchArguments';
import { addEntry, entriesOf, removeEntry, swapEntries, updateEntry, type ListEntry, type ListSettings } from '../lib/reorderableList';
import { EARLY_SETTINGS_KEY } from '../lib/settingsPrefetch';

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

// One key with the settings the first module asks for early.
export const SETTINGS_KEY = EARLY_SETTINGS_KEY;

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
      {(id) => <Switch id={id} checked={data} onChange={(on) => void toggle(on)} />}
    </SettingRow>
  );
}

/** A section of a settings page: its icon tile and a heading the "On this page" index lists. */
export function SectionHeader({ id, title, description, icon }: { id: string; title: ReactNode; description?: ReactNode; icon?: ReactNode }) {
  return (
    <div className="mt-4 flex items-start gap-3 first:mt-0" data-section-header={id}>
      {icon && (
        <span className="flex size-9 shrink-0 items-center justify-center rounded-lg bg-white/10 compact:size-8 [&>svg]:size-[18px]" aria-hidden>
          {icon}
        </span>
      )}
      <div className="min-w-0">
        <h2 id={`settings-${id}`} className="scroll-mt-2 text-lg font-semibold">
          {title}
        </h2>
        {description && <p className="text-[13px] text-muted-foreground">{description}</p>}
      </div>
    </div>
  );
}

/** A rounded panel of a settings page. */
export function SettingsCard({
  title,
  description,
  className = '',
  children,
}: {
  title?: ReactNode;
  description?: ReactNode;
  className?: string;
  children?: ReactNode;
}) {
  return (
    <section className={`flex flex-col gap-2 rounded-xl bg-card/60 p-3.5 compact:p-2.5 ${className}`} data-settings-card>
      {(title || description) && (
        <div>
          {title && <h3 className="text-sm font-semibold">{title}</h3>}
          {description && <p className="text-xs opacity-70">{description}</p>}
        </div>
      )}
      {children}
    </section>
  );
}

export function Switch({
  id,
  checked,
  onChange,
  disabled = false,
  label,
}: {
  id?: string;
  checked: boolean;
  onChange: (on: boolean) => void;
  disabled?: boolean;
  label?: string;
}) {
  return (
    <button
      id={id}
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      onClick={() => onChange(!checked)}
      className={`relative inline-flex h-5 w-9 shrink-0 items-center rounded-full transition-colors disabled:opacity-50 ${checked ? 'bg-primary' : 'bg-muted-foreground/40'}`}
    >
      <span className={`inline-block size-4 rounded-full bg-background shadow transition-transform ${checked ? 'translate-x-4' : 'translate-x-0.5'}`} />
    </button>
  );
}

/**
 * A switch for a stored yes/no preference: shown at once, stored, and put
 * back with the error shown when storing fails.
 */
export function BooleanPreferenceToggle({
  queryKey,
  get,
  set,
  id,
}: {
  queryKey: readonly unknown[];
  get: () => Promise<boolean>;
  set: (enabled: boolean) => Promise<unknown>;
  id?: string;
}) {
  const client = useQueryClient();
  const { data } = useQuery({ queryKey, queryFn: get, initialData: false, staleTime: 0, refetchOnMount: 'always' });
  const change = async (enabled: boolean) => {
    const old = setOptimistic<boolean>(client, queryKey, () => enabled);
    try {
      await set(enabled);
    } catch (e) {
      client.setQueryData(queryKey, old ?? false);
      toastThrownError(e);
    }
  };
  return <Switch id={id} checked={data} onChange={(on) => void change(on)} />;
}

const ROUND_BUTTON = 'inline-flex size-6 items-center justify-center rounded disabled:pointer-events-none disabled:opacity-40 [&>svg]:size-4';

/** One table row per entry: its cells, then add-after, remove and, when reorderable, up and down. */
export function ReorderableRows<T>({
  entries,
  onChange,
  settings,
  cells,
  ifEmpty,
  disabled = false,
  itemLabel = 'entry',
}: {
  entries: readonly ListEntry<T>[];
  onChange: (next: ListEntry<T>[]) => void;
  settings: ListSettings<T>;
  cells: (entry: ListEntry<T>, index: number) => ReactNode;
  ifEmpty?: () => ReactNode;
  disabled?: boolean;
  itemLabel?: string;
}) {
  if (entries.length === 0) return <>{ifEmpty?.()}</>;
  const { addable = true, reorderable = true } = settings;
  return (
    <table className="w-full border-separate border-spacing-y-1">
      <tbody>
        {entries.map((e, i) => (
          <tr key={e.id} data-reorderable-row>
            {cells(e, i)}
            <td className="w-0 whitespace-nowrap pl-1">
              <div className="flex items-center gap-0.5">
                {addable && (
                  <button
                    type="button"
                    aria-label={`Add an ${itemLabel} after ${i + 1}`}
                    className={`${ROUND_BUTTON} text-green-500`}
                    disabled={disabled}
                    onClick={() => onChange(addEntry(entries, settings.defaultValue, { after: e.id }))}
                  >
                    <CirclePlus />
                  </button>
                )}
                <button
                  type="button"
                  aria-label={`Remove ${itemLabel} ${i + 1}`}
                  className={`${ROUND_BUTTON} text-red-500`}
                  disabled={disabled}
                  onClick={() => onChange(removeEntry(entries, e.id, settings))}
                >
                  <CircleMinus />
                </button>
                {reorderable && (
                  <div className="flex flex-col">
                    <button
                      type="button"
                      aria-label={`Move ${itemLabel} ${i + 1} up`}
                      className={ROUND_BUTTON}
                      disabled={disabled || i === 0}
                      onClick={() => onChange(swapEntries(entries, i, i - 1))}
                    >
                      <ArrowUp />
                    </button>
                    <button
                      type="button"
                      aria-label={`Move ${itemLabel} ${i + 1} down`}
                      className={ROUND_BUTTON}
                      disabled={disabled || i === entries.length - 1}
                      onClick={() => onChange(swapEntries(entries, i, i + 1))}
                    >
                      <ArrowDown />
                    </button>
                  </div>
                )}
              </div>
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

const EDITOR_BUTTON =
  'inline-flex h-8 items-center rounded-md border border-border px-3 text-sm hover:bg-muted disabled:pointer-events-none disabled:opacity-50';
const ARGUMENT_FIELD = 'h-8 w-full rounded-md border border-border bg-transparent px-2 font-mono text-xs read-only:opacity-70';
const ARGUMENT_LIST: ListSettings<string> = { defaultValue: '' };

/**
 * The launch-arguments editor: the defaults shown read-only until the list is
 * customised, then editable rows, the presets and the empty-argument error.
 * Nothing is stored here; the owner holds the state and saves its value.
 */
export function LaunchArgsEditor({
  state,
  onChange,
  defaults,
  disabled = false,
}: {
  state: LaunchArgsState;
  onChange: (next: LaunchArgsState) => void;
  defaults: readonly string[];
  disabled?: boolean;
}) {
  const { t } = useTranslation();
  const error = launchArgsError(state);
  const entries = state.entries;
  const set = (next: LaunchArgsState['entries']) => onChange({ ...state, entries: next });
  return (
    <div className="flex flex-col gap-2" data-launch-args={state.customising ? 'custom' : 'default'}>
      <div>
        <button type="button" className={EDITOR_BUTTON} disabled={disabled} onClick={() => onChange({ ...state, customising: !state.customising })}>
          {state.customising ? t('projects:dialog:use default command line arguments') : t('projects:dialog:customize command line arguments')}
        </button>
      </div>
      <div className="flex flex-wrap gap-1" role="group" aria-label="Presets">
        {LAUNCH_ARG_PRESETS.map((p) => (
          <button
            key={p.label}
            type="button"
            title={p.hover}
            disabled={disabled}
            className="inline-flex h-6 items-center rounded border border-border px-2 text-xs hover:bg-muted disabled:opacity-50"
            onClick={() => onChange(applyPreset(state, p))}
          >
            {p.label}
          </button>
        ))}
      </div>
      {state.customising ? (
        <ReorderableRows
          entries={entries}
          onChange={set}
          settings={ARGUMENT_LIST}
          disabled={disabled}
          itemLabel="argument"
          cells={(e, i) => (
            <td className="w-full">
              <input
                className={ARGUMENT_FIELD}
                aria-label={`Argument ${i + 1}`}
                value={e.value}
                disabled={disabled}
                onChange={(ev) => set(updateEntry(entries, e.id, ev.target.value))}
              />
            </td>
          )}
          ifEmpty={() => (
            <div className="flex items-center gap-2 text-sm text-muted-foreground">
              {t('projects:dialog:empty command line arguments')}
              <button type="button" className={EDITOR_BUTTON} disabled={disabled} onClick={() => set(addEntry(entries, ''))}>
                {t('general:button:add')}
              </button>
            </div>
          )}
        />
      ) : (
        <table className="w-full border-separate border-spacing-y-1">
          <tbody>
            {defaults.map((a, i) => (
              <tr key={i} data-default-argument>
                <td>
                  <input className={ARGUMENT_FIELD} aria-label={`Default argument ${i + 1}`} value={a} readOnly disabled />
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {state.customising && (
        <div>
          <button type="button" className={EDITOR_BUTTON} disabled={disabled} onClick={() => set(entriesOf(defaults))}>
            {t('general:button:reset')}
          </button>
        </div>
      )}
      {error && (
        <p className="text-sm text-destructive" role="alert">
          {t(error)}
        </p>
      )}
    </div>
  );
}
