// The Unity Hub setup page: the Hub in use, or installing it directly, with
// a way to point at an installed Hub by hand.
import { useQueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { commands } from '../../bridge/invoke';
import { Button, Spinner } from '../../ui/dialogParts';
import { pickAndStore, PathPicker, SETTINGS_KEY } from '../../ui/settingsControls';
import { toastSuccess, toastThrownError } from '../../ui/toasts';
import { translateRich } from '../../ui/translate';
import { InstallLogBox, useInstallRun, useSetupSettings } from '../setup/parts';

function HubPathRow({ path }: { path: string }) {
  const client = useQueryClient();
  return (
    <PathPicker
      label="Unity Hub"
      path={path}
      notFound="Unity Hub Not Found"
      withOpen={false}
      onPick={() => void pickAndStore(client, () => commands.environmentPickUnityHub(), 'settings:toast:unity hub path updated')}
    />
  );
}

export default function SetupUnityHub() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const settings = useSetupSettings();
  const install = useInstallRun(commands.unityHubInstallDirect, async () => {
    toastSuccess(t('setup:unity-hub:hub installed'));
    try {
      await commands.environmentUpdateUnityPathsFromUnityHub();
    } finally {
      void client.invalidateQueries({ queryKey: SETTINGS_KEY });
    }
  });
  return (
    <div className="flex flex-col gap-4" data-page="setupUnityHub">
      <p>{translateRich('setup:unity-hub:description')}</p>
      {settings.unity_hub ? (
        <div className="flex flex-col gap-2">
          <p className="font-medium">{t('setup:unity-hub:using this unity hub')}:</p>
          <HubPathRow path={settings.unity_hub} />
        </div>
      ) : (
        <>
          <div className="flex flex-wrap gap-2">
            <Button variant="primary" disabled={install.running} onClick={() => void install.start({})}>
              {install.running ? (
                <>
                  <Spinner />
                  {t('setup:unity-hub:installing')}
                </>
              ) : (
                t('setup:unity-hub:install unity hub')
              )}
            </Button>
            <Button onClick={() => commands.utilOpenUrl({ url: t('setup:unity-hub:unity hub link') }).catch(toastThrownError)}>
              {t('setup:unity-hub:download from unity website')}
            </Button>
          </div>
          <InstallLogBox lines={install.lines} label="Unity Hub install log" />
          <details className="rounded-md border border-border p-3" data-hub-manual>
            <summary className="cursor-pointer text-sm font-medium">{t('setup:unity-hub:detection failed collapse')}</summary>
            <div className="mt-3 flex flex-col gap-3">
              <p className="text-sm">{translateRich('setup:unity-hub:detection failed description')}</p>
              <div>
                <Button onClick={() => void client.refetchQueries({ queryKey: SETTINGS_KEY })}>{t('setup:unity-hub:recheck installation')}</Button>
              </div>
              <HubPathRow path={settings.unity_hub} />
            </div>
          </details>
          <p className="text-sm text-destructive">{t('setup:unity-hub:not found')}</p>
        </>
      )}
    </div>
  );
}
