// Layout experiments: split projects by type, and the grouped package list.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { FlaskConical } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../bridge/invoke';
import { setOptimistic } from '../../lib/optimistic';
import { SettingRow } from '../../ui/appearanceControls';
import { SectionHeader, SettingsCard, Switch } from '../../ui/settingsControls';
import { toastThrownError } from '../../ui/toasts';

/** A switch whose failed store is shown and left to the re-read of its query. */
function ExperimentSwitch({ id, queryKey, get, set }: { id: string; queryKey: string; get: () => Promise<boolean>; set: (on: boolean) => Promise<unknown> }) {
  const client = useQueryClient();
  const key = [queryKey];
  const { data } = useQuery({ queryKey: key, queryFn: get, initialData: true, staleTime: 0, refetchOnMount: 'always' });
  const change = async (on: boolean) => {
    setOptimistic<boolean>(client, key, () => on);
    try {
      await set(on);
    } catch (e) {
      toastThrownError(e);
    } finally {
      void client.invalidateQueries({ queryKey: key });
    }
  };
  return <Switch id={id} checked={data} onChange={(on) => void change(on)} />;
}

export function SettingsExperimental() {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-3" data-page="settingsExperimental">
      <SectionHeader
        id="experimental"
        title="Experimental"
        description="Features still being tested — may change or be removed without notice."
        icon={<FlaskConical />}
      />
      <SettingsCard title={t('settings:split projects by type')} description={t('settings:split projects by type description')}>
        <SettingRow title={t('settings:split projects by type toggle')}>
          {(id) => (
            <ExperimentSwitch
              id={id}
              queryKey="environmentGetSplitProjects"
              get={() => commands.environmentSplitProjects<boolean>()}
              set={(splitProjects) => commands.environmentSetSplitProjects({ splitProjects })}
            />
          )}
        </SettingRow>
      </SettingsCard>
      <SettingsCard title={t('settings:group manage packages')} description={t('settings:group manage packages description')}>
        <SettingRow title={t('settings:group manage packages toggle')}>
          {(id) => (
            <ExperimentSwitch
              id={id}
              queryKey="environmentGetGroupManagePackages"
              get={() => commands.environmentGroupManagePackages<boolean>()}
              set={(groupManagePackages) => commands.environmentSetGroupManagePackages({ groupManagePackages })}
            />
          )}
        </SettingRow>
      </SettingsCard>
    </div>
  );
}
