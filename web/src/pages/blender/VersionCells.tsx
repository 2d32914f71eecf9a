// Small cells shared by the rows and the cards of the Blender versions page:
// relative dates, the launch-config icon and the add-on count.
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { SquareTerminal } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import { type BlenderInstalledVersion, launchConfig, themesByFolder } from '../../lib/blenderVersions';
import { relativeTime } from '../../lib/format';
import { BLENDER_PLAIN_TEXTS } from './texts';
import { localDate } from './views';

/** The chosen theme of every version (folder → theme id); empty while loading or when it cannot be read. */
export function useVersionThemes(): { themes: ReadonlyMap<string, string>; loading: boolean } {
  const q = useQuery({
    queryKey: ['blenderVersionThemes'],
    queryFn: async () => themesByFolder(await commands.blenderVersionThemesGet()),
    staleTime: 0,
    retry: false,
  });
  return { themes: q.data ?? NO_THEMES, loading: q.isPending };
}

const NO_THEMES: ReadonlyMap<string, string> = new Map();

/** "3 days ago" and the like, the full local date and time as tooltip; "-" when absent. */
export function RelativeDate({ seconds }: { seconds: number | null | undefined }) {
  const { t } = useTranslation();
  if (!seconds) return <span>-</span>;
  const r = relativeTime(seconds * 1000);
  return <span title={localDate(seconds)}>{t(r.key, { count: r.count })}</span>;
}

/** The terminal icon of a version with launch arguments or startup scripts. */
export function LaunchConfigIcon({ v, library = false }: { v: BlenderInstalledVersion; library?: boolean }) {
  const { t } = useTranslation();
  const config = launchConfig(v);
  if (!config) return null;
  const parts = [library ? t('blender:library:tooltip:custom launch config') : t('blender:projects:tooltip:custom launch config')];
  if (config.args !== null) parts.push(config.args);
  if (config.scripts > 0)
    parts.push(
      library
        ? t('blender:library:tooltip:n startup scripts', { count: config.scripts })
        : t('blender:projects:tooltip:n startup scripts', { count: config.scripts }),
    );
  const title = parts.join(' · ');
  return (
    <span data-launch-config title={title} aria-label={title} className="inline-flex text-muted-foreground">
      <SquareTerminal size={13} />
    </span>
  );
}

/** The number of extensions installed in a version ("…" while loading), its theme in the tooltip. */
export function AddonCount({ count, theme, suffix }: { count: number | undefined; theme: string | undefined; suffix?: string }) {
  const { t } = useTranslation();
  if (count === undefined) return <span data-addons>…{suffix ? ` ${suffix}` : ''}</span>;
  return (
    <span data-addons title={t('blender:projects:tooltip:addon count with theme', { count, theme: theme ?? BLENDER_PLAIN_TEXTS.themeDefault })}>
      {count}
      {suffix ? ` ${suffix}` : ''}
    </span>
  );
}
