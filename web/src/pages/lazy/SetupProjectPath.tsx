// The project folder setup page: where new projects are saved.
import { useQueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { commands } from '../../bridge/invoke';
import { pickAndStore, PathPicker, ProjectPathWarnings } from '../../ui/settingsControls';
import { useSetupSettings } from '../setup/parts';

export default function SetupProjectPath() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const settings = useSetupSettings();
  return (
    <div className="flex flex-col gap-3" data-page="setupProjectPath">
      <p>{t('setup:project-path:description')}</p>
      <PathPicker
        label={t('setup:project-path:heading')}
        path={settings.default_project_path}
        withOpen={false}
        onPick={() => void pickAndStore(client, () => commands.environmentPickProjectDefaultPath(), 'settings:toast:default project path updated')}
      />
      <ProjectPathWarnings path={settings.default_project_path} />
    </div>
  );
}
