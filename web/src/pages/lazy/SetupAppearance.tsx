// The first setup page: the language, the theme and the compact mode.
import { useQueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { themeChoices, themeKeyOf } from '../../lib/theme';
import { LanguageSelect, saveCustomTheme, ThemePicker, useCustomTheme, useInstalledThemes } from '../../ui/appearanceControls';
import { CompactToggle } from '../../ui/settingsControls';
import { translateRich } from '../../ui/translate';

export default function SetupAppearance() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const { data: theme } = useCustomTheme();
  const entries = useInstalledThemes();
  const pick = (key: string) => {
    const choice = themeChoices(entries).find((c) => c.key === key);
    if (choice) void saveCustomTheme(client, { ...choice.theme });
  };
  return (
    <div className="flex flex-col gap-4" data-page="setupAppearance">
      <p className="text-center">{translateRich('setup:entry:welcome description')}</p>
      <LanguageSelect />
      <div className="flex flex-col gap-2">
        <h2 className="text-sm font-semibold">{t('settings:theme')}</h2>
        <ThemePicker selected={theme ? themeKeyOf(theme) : 'dark-mode'} onSelect={pick} dense />
      </div>
      <CompactToggle />
    </div>
  );
}
