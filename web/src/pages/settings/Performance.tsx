// The performance settings: visual effects, the safety backup before package
// changes, start-up work and the background re-sync of the project list.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Gauge } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../bridge/invoke';
import { setOptimistic } from '../../lib/optimistic';
import { SettingRow } from '../../ui/appearanceControls';
import { BooleanPreferenceToggle, SectionHeader, SettingsCard } from '../../ui/settingsControls';
import { toastThrownError } from '../../ui/toasts';

const P = 'settings:performance';

const RESYNC_KEY = ['environmentProjectSyncInterval'] as const;
const RESYNC_CHOICES = [
  [0, 'features:off'],
  [60, `${P}:startup:select:every minute`],
  [300, `${P}:startup:select:every 5 min`],
  [900, `${P}:startup:select:every 15 min`],
] as const;

function ResyncSelect({ id }: { id: string }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const { data } = useQuery({
    queryKey: RESYNC_KEY,
    queryFn: () => commands.environmentProjectSyncInterval<number>(),
    initialData: 60,
    staleTime: 0,
    refetchOnMount: 'always',
  });
  const choose = async (intervalSecs: number) => {
    const old = setOptimistic<number>(client, RESYNC_KEY, () => intervalSecs);
    try {
      await commands.environmentSetProjectSyncInterval({ intervalSecs });
    } catch (e) {
      client.setQueryData(RESYNC_KEY, old ?? 60);
      toastThrownError(e);
    }
  };
  // A stored interval that is not one of the choices selects none.
  const known = RESYNC_CHOICES.some(([secs]) => secs === data);
  return (
    <select
      id={id}
      className="w-36 rounded-md border border-input bg-card px-2 py-1.5 text-sm"
      value={known ? String(data) : ''}
      onChange={(e) => void choose(Number(e.target.value))}
      data-resync
    >
      <option value="" hidden />
      {RESYNC_CHOICES.map(([secs, key]) => (
        <option key={secs} value={secs}>
          {t(key)}
        </option>
      ))}
    </select>
  );
}

export function SettingsPerformance() {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-3" data-page="settingsPerformance">
      <SectionHeader id="performance" title={t(`${P}:section:title`)} icon={<Gauge />} />
      <SettingsCard title={t(`${P}:visual effects:title`)} description={t(`${P}:visual effects:description`)}>
        <SettingRow title={t(`${P}:visual effects:reduce:title`)} description={t(`${P}:visual effects:reduce:description`)}>
          {(id) => (
            <BooleanPreferenceToggle
              id={id}
              queryKey={['environmentReduceVisualEffects']}
              get={() => commands.environmentReduceVisualEffects<boolean>()}
              set={(enabled) => commands.environmentSetReduceVisualEffects({ enabled })}
            />
          )}
        </SettingRow>
      </SettingsCard>
      <SettingsCard title={t(`${P}:safety:title`)} description={t(`${P}:safety:description`)}>
        <SettingRow title={t(`${P}:safety:auto backup:title`)} description={t(`${P}:safety:auto backup:description`)}>
          {(id) => (
            <BooleanPreferenceToggle
              id={id}
              queryKey={['environmentAutoBackupBeforeInstall']}
              get={() => commands.environmentAutoBackupBeforeInstall<boolean>()}
              set={(enabled) => commands.environmentSetAutoBackupBeforeInstall({ enabled })}
            />
          )}
        </SettingRow>
      </SettingsCard>
      <SettingsCard title={t(`${P}:startup:title`)} description={t(`${P}:startup:description`)}>
        <SettingRow title={t(`${P}:startup:skip checks:title`)} description={t(`${P}:startup:skip checks:description`)}>
          {(id) => (
            <BooleanPreferenceToggle
              id={id}
              queryKey={['environmentSkipStartupChecks']}
              get={() => commands.environmentSkipStartupChecks<boolean>()}
              set={(enabled) => commands.environmentSetSkipStartupChecks({ enabled })}
            />
          )}
        </SettingRow>
        <SettingRow title={t(`${P}:startup:background refresh:title`)} description={t(`${P}:startup:background refresh:description`)}>
          {(id) => (
            <BooleanPreferenceToggle
              id={id}
              queryKey={['environmentBackgroundRepoRefresh']}
              get={() => commands.environmentBackgroundRepoRefresh<boolean>()}
              set={(enabled) => commands.environmentSetBackgroundRepoRefresh({ enabled })}
            />
          )}
        </SettingRow>
        <SettingRow title={t(`${P}:startup:resync:title`)} description={t(`${P}:startup:resync:description`)}>
          {(id) => <ResyncSelect id={id} />}
        </SettingRow>
      </SettingsCard>
    </div>
  );
}
