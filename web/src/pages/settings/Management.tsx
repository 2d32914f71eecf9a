// The management settings: where Unity Hub is, the Unity editors the program
// knows (found through the Hub or added by hand), how the editor list is read
// from the Hub, the default Unity command-line arguments, pre-release
// packages and how many packages download at once.
import { useEffect, useRef, useState, useTransition, type KeyboardEvent } from 'react';
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { Boxes, Trash2, Wrench } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../bridge/invoke';
import { initialLaunchArgs, launchArgsError, launchArgsValue } from '../../lib/launchArguments';
import { setOptimistic } from '../../lib/optimistic';
import {
  accessMethodFor,
  DOWNLOAD_CHOICES,
  DOWNLOADS_UNTIL_ANSWERED,
  legacyLoadingOn,
  pickUnityToast,
  shownArguments,
  shownDownloadChoice,
  sourceKey,
} from '../../lib/settingsManagement';
import { getStartupInfo } from '../../lib/startup';
import { Button, InlineError, Spinner } from '../../ui/dialogParts';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from '../../ui/dialogs';
import {
  LaunchArgsEditor,
  PathPicker,
  pickAndStore,
  SectionHeader,
  SETTINGS_KEY,
  SettingRow,
  SettingsCard,
  Switch,
  useEnvironmentSettings,
  type EnvironmentSettings,
} from '../../ui/settingsControls';
import { toastError, toastSuccess, toastThrownError } from '../../ui/toasts';
import { translatePlain as tp, translateRich } from '../../ui/translate';

const EDITORS_KEY = ['environmentUnityVersions'] as const;
const DOWNLOADS_KEY = ['environmentMaxConcurrentDownloads'] as const;
const SMALL_BUTTON = 'h-7 px-2.5 text-xs';

/**
 * Writes `patch` into the cached settings at once and stores it with `store`;
 * a failure puts the record back and is answered for the caller to show. The
 * settings are read again in every case.
 */
async function storeSettings(client: QueryClient, patch: Partial<EnvironmentSettings>, store: () => Promise<unknown>): Promise<unknown> {
  const old = setOptimistic<EnvironmentSettings>(client, SETTINGS_KEY, (s) => (s ? { ...s, ...patch } : s));
  try {
    await store();
    return null;
  } catch (e) {
    console.error('could not store the setting', Object.keys(patch), e);
    if (old) client.setQueryData(SETTINGS_KEY, old);
    return e ?? new Error('failed');
  } finally {
    void client.invalidateQueries({ queryKey: SETTINGS_KEY });
  }
}

/** Enter answers the dialog with its main action, unless a button or a select has the focus. */
function onEnter(action: () => void) {
  return (e: KeyboardEvent) => {
    if (e.key !== 'Enter' || e.target instanceof HTMLButtonElement || e.target instanceof HTMLSelectElement) return;
    e.preventDefault();
    action();
  };
}

function UninstallDialog({ path, dialog }: { path: string; dialog: DialogController<boolean> }) {
  const { t } = useTranslation();
  const main = useRef<HTMLButtonElement>(null);
  // The dialog puts the focus on its first control: move it to the main button so that Enter confirms.
  useEffect(() => {
    const timer = setTimeout(() => main.current?.focus(), 0);
    return () => clearTimeout(timer);
  }, []);
  const what = t('settings:management:unity:uninstall target', { path });
  return (
    <div onKeyDown={onEnter(() => dialog.close(true))} data-uninstall-dialog>
      <DialogHeader>
        <DialogTitle>{t('settings:management:dialog:uninstall title', { what })}</DialogTitle>
        <DialogDescription>{t('settings:management:dialog:uninstall description')}</DialogDescription>
      </DialogHeader>
      <DialogFooter>
        <Button onClick={() => dialog.close(false)}>{t('general:button:cancel')}</Button>
        <Button variant="destructive" ref={main} onClick={() => dialog.close(true)}>
          <Trash2 className="size-4" aria-hidden />
          {t('settings:management:unity:uninstall')}
        </Button>
      </DialogFooter>
    </div>
  );
}

function ArgumentsDialog({
  client,
  stored,
  defaults,
  dialog,
}: {
  client: QueryClient;
  stored: string[] | null;
  defaults: readonly string[];
  dialog: DialogController<boolean>;
}) {
  const { t } = useTranslation();
  const [editor, setEditor] = useState(() => initialLaunchArgs(stored, defaults));
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<unknown>(null);
  const invalid = launchArgsError(editor) !== null;
  const save = async () => {
    if (invalid || saving) return;
    const defaultUnityArguments = launchArgsValue(editor);
    setSaving(true);
    setFailure(null);
    const error = await storeSettings(client, { default_unity_arguments: defaultUnityArguments }, () =>
      commands.environmentSetDefaultUnityArguments({ defaultUnityArguments }),
    );
    setSaving(false);
    if (error === null) dialog.close(true);
    else setFailure(error);
  };
  return (
    <div onKeyDown={onEnter(() => void save())} data-arguments-dialog>
      <DialogHeader>
        <DialogTitle>{t('settings:dialog:default launch arguments')}</DialogTitle>
      </DialogHeader>
      <div className="mt-3 max-h-[50vh] overflow-y-auto">
        <LaunchArgsEditor state={editor} onChange={setEditor} defaults={defaults} disabled={saving} />
      </div>
      {failure !== null && (
        <div className="mt-3">
          <InlineError error={failure} />
        </div>
      )}
      <DialogFooter>
        <Button variant="destructive" onClick={() => dialog.close(false)}>
          {t('general:button:cancel')}
        </Button>
        <Button variant="primary" disabled={invalid || saving} onClick={() => void save()}>
          {saving && <Spinner />}
          {t('general:button:save')}
        </Button>
      </DialogFooter>
    </div>
  );
}

function UnityHubCard({ path, onPicked }: { path: string; onPicked: () => void }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const pick = async () => {
    await pickAndStore(client, () => commands.environmentPickUnityHub(), 'settings:toast:unity hub path updated');
    onPicked();
  };
  return (
    <SettingsCard title={t('settings:unity hub path')} description={t('settings:unity hub path description')}>
      <PathPicker
        label={t('settings:unity hub path')}
        path={path}
        notFound={t('settings:management:unity hub path:not found')}
        withOpen={false}
        onPick={() => void pick()}
      />
    </SettingsCard>
  );
}

function InstallationsCard({ settings, updating, onReload }: { settings: EnvironmentSettings; updating: boolean; onReload: () => void }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const [uninstalling, setUninstalling] = useState(false);
  const tooltip = t('settings:tooltip:reload unity from unity hub');

  const addUnity = async () => {
    try {
      const shown = pickUnityToast(await commands.environmentPickUnity());
      if (shown?.kind === 'error') toastError(tp(shown.key));
      else if (shown?.kind === 'success') toastSuccess(tp(shown.key));
    } catch (e) {
      console.error('could not add Unity', e);
      toastThrownError(e);
    } finally {
      void client.invalidateQueries({ queryKey: SETTINGS_KEY });
    }
  };

  const uninstall = async (path: string) => {
    if ((await openSingleDialog(UninstallDialog, { path })) !== true) return;
    setUninstalling(true);
    try {
      await commands.environmentRemoveUnity({ path });
      toastSuccess(tp('settings:management:unity:toast:uninstalled'));
    } catch (e) {
      console.error('could not uninstall Unity', e);
      toastThrownError(e);
    } finally {
      setUninstalling(false);
      void client.invalidateQueries({ queryKey: SETTINGS_KEY });
      void client.invalidateQueries({ queryKey: EDITORS_KEY });
    }
  };

  const setLegacy = async (on: boolean) => {
    const unityHubAccessMethod = accessMethodFor(on);
    const error = await storeSettings(client, { unity_hub_access_method: unityHubAccessMethod }, () =>
      commands.environmentSetUnityHubAccessMethod({ unityHubAccessMethod }),
    );
    if (error !== null) toastThrownError(error);
  };

  return (
    <SettingsCard title={t('settings:unity installations')} description={t('settings:unity installations description')}>
      <div className="flex items-center justify-end gap-2" data-unity-toolbar>
        {updating && (
          <span title={tooltip} data-hub-loading>
            <Spinner />
          </span>
        )}
        <Button className={SMALL_BUTTON} title={tooltip} disabled={updating} onClick={onReload}>
          {t('settings:button:reload unity from unity hub')}
        </Button>
        <Button className={SMALL_BUTTON} disabled={updating} onClick={() => void addUnity()}>
          {t('settings:button:add unity')}
        </Button>
      </div>
      <div className={`max-h-80 overflow-auto rounded-lg border border-border transition-opacity ${updating ? 'opacity-50' : ''}`} data-unity-table>
        <table className="w-full text-sm">
          <thead className="sticky top-0 bg-card">
            <tr className="text-left text-xs text-muted-foreground">
              <th className="px-2 py-1.5 font-medium">{t('settings:unity:version')}</th>
              <th className="px-2 py-1.5 font-medium">{t('settings:unity:path')}</th>
              <th className="px-2 py-1.5 font-medium">{t('general:source')}</th>
              <th className="px-2 py-1.5 font-medium">{t('settings:management:unity:uninstall')}</th>
            </tr>
          </thead>
          <tbody>
            {settings.unity_paths.map(([path, version, fromHub]) => (
              <tr key={path} className="even:bg-white/5" data-unity-row>
                <td className="whitespace-nowrap px-2 py-1">{version}</td>
                <td className="break-all px-2 py-1">{path}</td>
                <td className="whitespace-nowrap px-2 py-1">{t(sourceKey(fromHub))}</td>
                <td className="px-2 py-1">
                  <Button variant="destructive" className={SMALL_BUTTON} disabled={uninstalling} onClick={() => void uninstall(path)}>
                    <Trash2 className="size-3.5" aria-hidden />
                    {t('settings:management:unity:uninstall')}
                  </Button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <hr className="border-border" />
      <SettingRow title={t('settings:use legacy unity hub loading')} description={translateRich('settings:use legacy unity hub loading description')}>
        {(id) => <Switch id={id} checked={legacyLoadingOn(settings.unity_hub_access_method)} onChange={(on) => void setLegacy(on)} />}
      </SettingRow>
    </SettingsCard>
  );
}

function ArgumentsCard({ stored }: { stored: string[] | null }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const defaults = getStartupInfo().defaultUnityArguments;
  const shown = shownArguments(stored, defaults);
  const edit = async () => {
    try {
      await openSingleDialog(ArgumentsDialog, { client, stored, defaults });
    } catch (e) {
      console.error('could not open the arguments dialog', e);
      toastThrownError(e);
    }
  };
  return (
    <SettingsCard title={t('settings:default unity arguments')} description={t('settings:default unity arguments description')}>
      <div className="flex items-center justify-between gap-2">
        <span className="text-sm" data-argument-count>
          {t('settings:management:unity args:count', { count: shown.length })}
        </span>
        <Button className={SMALL_BUTTON} onClick={() => void edit()}>
          {t('general:button:edit')}
        </Button>
      </div>
      {shown.length > 0 && (
        <div className="flex flex-col gap-1" data-shown-arguments>
          {shown.map((a, i) => (
            <input
              key={i}
              readOnly
              aria-label={`${t('settings:default unity arguments')} ${i + 1}`}
              value={a}
              className="h-8 w-full rounded-md border border-border bg-transparent px-2 font-mono text-xs"
            />
          ))}
        </div>
      )}
    </SettingsCard>
  );
}

function DownloadsSelect({ id }: { id: string }) {
  const client = useQueryClient();
  const { data } = useQuery({
    queryKey: DOWNLOADS_KEY,
    queryFn: () => commands.environmentMaxConcurrentDownloads<number>(),
    initialData: DOWNLOADS_UNTIL_ANSWERED,
    staleTime: 0,
    refetchOnMount: 'always',
  });
  const choose = async (maxConcurrentDownloads: number) => {
    setOptimistic<number>(client, DOWNLOADS_KEY, () => maxConcurrentDownloads);
    try {
      await commands.environmentSetMaxConcurrentDownloads({ maxConcurrentDownloads });
    } catch (e) {
      console.error('could not store the number of simultaneous downloads', e);
      toastThrownError(e);
    } finally {
      // A failed store shows the stored number again.
      void client.invalidateQueries({ queryKey: DOWNLOADS_KEY });
    }
  };
  return (
    <select
      id={id}
      className="w-[10rem] rounded-md border border-input bg-card px-2 py-1.5 text-sm"
      value={shownDownloadChoice(data)}
      onChange={(e) => void choose(Number(e.target.value))}
      data-max-downloads
    >
      <option value="" hidden />
      {DOWNLOAD_CHOICES.map((n) => (
        <option key={n} value={n}>
          {n}
        </option>
      ))}
    </select>
  );
}

function PackagesCards({ settings }: { settings: EnvironmentSettings }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const setPrerelease = async (value: boolean) => {
    const error = await storeSettings(client, { show_prerelease_packages: value }, () => commands.environmentSetShowPrereleasePackages({ value }));
    if (error !== null) toastThrownError(error);
  };
  return (
    <>
      <SettingsCard title={t('settings:packages')}>
        <SettingRow title={t('settings:show prerelease')} description={translateRich('settings:show prerelease description')}>
          {(id) => <Switch id={id} checked={settings.show_prerelease_packages === true} onChange={(on) => void setPrerelease(on)} />}
        </SettingRow>
      </SettingsCard>
      <SettingsCard title={t('settings:downloads')} description={t('settings:downloads description')}>
        <SettingRow title={t('settings:downloads concurrency')}>{(id) => <DownloadsSelect id={id} />}</SettingRow>
      </SettingsCard>
    </>
  );
}

export function SettingsManagement() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const settings = useEnvironmentSettings();
  const [updating, startUpdate] = useTransition();

  /** Runs `refresh` with the table faded; a failure leaves the list as it was and is only logged. */
  const fromHub = (refresh: () => Promise<unknown>) =>
    startUpdate(async () => {
      try {
        await refresh();
      } catch (e) {
        console.error('could not read the editor list from Unity Hub', e);
      }
      await client.invalidateQueries({ queryKey: SETTINGS_KEY });
    });
  const reload = () => fromHub(() => commands.environmentUpdateUnityPathsFromUnityHub());

  // A refresh from Unity Hub may still run (the one of the program's start): the table follows its end.
  useEffect(() => {
    fromHub(() => commands.environmentWaitForUnityHubUpdate());
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once per mount
  }, []);

  const s = settings.data;
  return (
    <div className="flex flex-col gap-5" data-page="settingsManagement" data-updating={updating ? '' : undefined}>
      {settings.isError && <InlineError error={settings.error} />}
      {!s && !settings.isError && <Spinner />}
      {s && (
        <>
          <SectionHeader
            id="unity"
            title={t('settings:management:section:unity:title')}
            description={t('settings:management:section:unity:description')}
            icon={<Wrench />}
          />
          <UnityHubCard path={s.unity_hub} onPicked={reload} />
          <InstallationsCard settings={s} updating={updating} onReload={reload} />
          <ArgumentsCard stored={(s.default_unity_arguments as string[] | null | undefined) ?? null} />
          <SectionHeader
            id="packages"
            title={t('settings:management:section:packages:title')}
            description={t('settings:management:section:packages:description')}
            icon={<Boxes />}
          />
          <PackagesCards settings={s} />
        </>
      )}
    </div>
  );
}
