// The system setup page: opening zur: links with this program.
import { useId } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { TriangleAlert } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../bridge/invoke';
import { getStartupInfo } from '../../lib/startup';
import { setOptimistic } from '../../lib/optimistic';
import { SETTINGS_KEY, type EnvironmentSettings } from '../../ui/settingsControls';
import { toastThrownError } from '../../ui/toasts';
import { translateRich } from '../../ui/translate';
import { usePresentFailure, useSetupSettings } from '../setup/parts';

export default function SetupSystemSetting() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const settings = useSetupSettings();
  const id = useId();
  const badHostname = useQuery({
    queryKey: ['util_is_bad_hostname'],
    queryFn: () => commands.utilIsBadHostname<boolean>(),
    initialData: false,
    refetchOnMount: 'always',
  });
  usePresentFailure(badHostname);
  if (getStartupInfo().osType === 'Darwin') {
    return (
      <div data-page="setupSystemSetting">
        <p>{t('setup:system-setting:macos bug message')}</p>
      </div>
    );
  }
  const toggle = async (usePellixForZurProtocol: boolean) => {
    const old = setOptimistic<EnvironmentSettings>(client, SETTINGS_KEY, (s) => (s ? { ...s, use_pellix_for_zur_protocol: usePellixForZurProtocol } : s));
    try {
      await commands.environmentSetUsePellixForZurProtocol({ usePellixForZurProtocol });
    } catch (e) {
      if (old) client.setQueryData(SETTINGS_KEY, old);
      toastThrownError(e);
    } finally {
      void client.invalidateQueries({ queryKey: SETTINGS_KEY });
    }
  };
  return (
    <div className="flex flex-col gap-3" data-page="setupSystemSetting">
      <div className="flex items-center gap-2">
        <input
          id={id}
          type="checkbox"
          className="size-4 accent-primary"
          checked={settings.use_pellix_for_zur_protocol}
          onChange={(e) => void toggle(e.target.checked)}
        />
        <label htmlFor={id} className="font-medium">
          {translateRich('settings:use pellix for zur scheme')}
        </label>
      </div>
      <p className="text-sm text-muted-foreground">{translateRich('setup:system-setting:zur scheme description')}</p>
      {badHostname.data && (
        <p className="flex items-start gap-2 text-sm text-warning" role="alert">
          <TriangleAlert className="mt-0.5 size-4 shrink-0" aria-hidden />
          <span>{translateRich('setup:system-setting:hostname-with-non-ascii')}</span>
        </p>
      )}
    </div>
  );
}
