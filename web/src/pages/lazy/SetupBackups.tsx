// The backups setup page: where backups are saved and how they are packed.
import { useQueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { commands } from '../../bridge/invoke';
import { BackupFormatSelect, BackupPathWarning, pickAndStore, PathPicker } from '../../ui/settingsControls';
import { useSetupSettings } from '../setup/parts';

export default function SetupBackups() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const settings = useSetupSettings();
  return (
    <div className="flex flex-col gap-3" data-page="setupBackups">
      <h2 className="text-lg font-semibold">{t('setup:backups:location')}</h2>
      <p>{t('setup:backups:location description')}</p>
      <PathPicker
        label={t('setup:backups:location')}
        path={settings.project_backup_path}
        withOpen={false}
        onPick={() => void pickAndStore(client, () => commands.environmentPickProjectBackupPath(), 'settings:toast:backup path updated')}
      />
      <BackupPathWarning path={settings.project_backup_path} />
      <h2 className="mt-3 text-lg font-semibold">{t('setup:backups:archive')}</h2>
      <p>{t('settings:backup:format description')}</p>
      <BackupFormatSelect current={settings.backup_format} />
    </div>
  );
}
