// The Library view's detail of one version: the banner with its logo and
// menu, the action bar with the statistics and the toolbar, the activity
// panel, the details and the notes.
import { useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Clock, FolderOpen, Info, Palette, Puzzle } from 'lucide-react';
import { libraryPaneLayout } from '../../lib/blenderLibraryMode';
import { type BlenderInstalledVersion, channelColor } from '../../lib/blenderVersions';
import { relativeTime } from '../../lib/format';
import { Button } from '../../ui/dialogParts';
import { ActivityPanel, NotesPanel } from '../../ui/projectLog';
import { FavoriteStar, HeroBanner, localImageUrl, SectionCard, StatTile, useBannerMenu } from '../../ui/widgets';
import { BlenderMark } from './BlenderMark';
import { LaunchButton } from './LaunchButton';
import { clearPicture, hasCustomLogo, pickPicture, pictureFailed } from './libraryPictures';
import { BLENDER_PLAIN_TEXTS } from './texts';
import { LaunchConfigIcon, RelativeDate } from './VersionCells';
import { openDirectory, openManage, statusBorder, toggleFavorite, TypeSelect, useVersionContextMenu, type VersionStatus } from './VersionMenus';

const BANNER_FALLBACK = { backgroundColor: '#f97316' };

export interface DetailProps {
  v: BlenderInstalledVersion;
  width: number;
  running: boolean;
  pending: boolean;
  launch: (folder: string) => void;
  status: VersionStatus;
  addonCount: number | undefined;
  theme: string | undefined;
  themesLoading: boolean;
  toolbar: ReactNode;
}

function Logo({ v }: { v: BlenderInstalledVersion }) {
  const [broken, setBroken] = useState<string | null>(null);
  const logo = v.logoPath;
  useEffect(() => setBroken(null), [logo]);
  if (logo && hasCustomLogo(logo) && broken !== logo)
    return (
      <img
        src={localImageUrl(logo)}
        alt={v.name}
        className="max-h-16"
        data-version-logo={logo}
        onError={() => {
          setBroken(logo);
          void pictureFailed(v.folder, 'logo', logo);
        }}
      />
    );
  return (
    <span className="flex items-center gap-2 text-3xl font-bold text-white" data-version-logo="default">
      <BlenderMark className="size-10" /> blender
    </span>
  );
}

export function LibraryDetail({ v, width, running, pending, launch, status, addonCount, theme, themesLoading, toolbar }: DetailProps) {
  const { t } = useTranslation();
  const menu = useVersionContextMenu(v, status, launch);
  const layout = libraryPaneLayout(width);
  const banner = v.bannerPath;
  const bannerMenu = useBannerMenu({
    hasBanner: !!banner,
    hasLogo: hasCustomLogo(v.logoPath),
    onPickBackground: () => void pickPicture(v.folder, 'banner'),
    onClearBackground: () => void clearPicture(v.folder, 'banner'),
    onBrowseLogo: () => void pickPicture(v.folder, 'logo'),
    onClearLogo: () => void clearPicture(v.folder, 'logo'),
  });
  const border = statusBorder(v.folder, status, t);
  // The launch time is kept in milliseconds, unlike the folder times.
  const launchedAgo = v.lastLaunched ? relativeTime(v.lastLaunched) : null;
  const launched = launchedAgo ? t(launchedAgo.key, { count: launchedAgo.count }) : t('blender:library:never');
  const themeText = theme ?? (themesLoading ? '…' : t('blender:library:theme default'));
  const target = { identifier: v.folder, displayName: v.name };
  return (
    <div
      className="flex min-h-0 flex-col"
      {...border}
      style={border.style}
      onContextMenu={menu.onContextMenu}
      onKeyDown={menu.onKeyDown}
      data-version-detail={v.folder}
    >
      <HeroBanner
        src={banner ? localImageUrl(banner) : null}
        onLoadError={() => banner && void pictureFailed(v.folder, 'banner', banner)}
        fallbackStyle={BANNER_FALLBACK}
        FallbackIcon={BlenderMark}
        title={<span data-name>{v.name}</span>}
        subtitle={v.subtitle ?? undefined}
        logo={<Logo v={v} />}
        onContextMenu={bannerMenu.onContextMenu}
        menu={bannerMenu.menu}
      >
        <div className="mt-1 flex flex-wrap items-center gap-2 text-sm" data-version-line>
          <span className="inline-block size-1.5 rounded-full" style={{ backgroundColor: channelColor(v.channel) }} />
          <span>
            {v.version} · {v.channel === '' ? BLENDER_PLAIN_TEXTS.custom : v.channel}
            {v.branch ? ` · ${v.branch}` : ''}
          </span>
          <LaunchConfigIcon v={v} library />
          <span className="w-32">
            <TypeSelect v={v} />
          </span>
        </div>
      </HeroBanner>
      <div className="flex shrink-0 items-center gap-2 overflow-x-auto border-b border-border p-3" data-action-bar>
        <LaunchButton v={v} running={running} pending={pending} onLaunch={() => launch(v.folder)} />
        <Button onClick={() => openManage(v)}>{t('blender:library:button:manage')}</Button>
        {layout.stats && (
          <div className="flex items-center gap-2" data-stats>
            <StatTile icon={<Clock />} label={t('blender:library:stat:last launched')} value={<span data-stat="last launched">{launched}</span>} />
            <StatTile icon={<Palette />} label={t('blender:theme')} value={<span data-stat="theme">{themeText}</span>} />
            <StatTile
              icon={<Puzzle />}
              label={t('blender:library:stat:mods')}
              value={
                <span
                  data-stat="mods"
                  title={
                    addonCount === undefined
                      ? undefined
                      : t('blender:library:stat:mods tooltip', { count: addonCount, theme: theme ?? t('blender:library:theme default') })
                  }
                >
                  {addonCount ?? '…'}
                </span>
              }
            />
          </div>
        )}
        <div className="flex-1" />
        {toolbar}
        <FavoriteStar favorite={v.favorite} onToggle={() => void toggleFavorite(v)} className="opacity-100" />
      </div>
      <div className={`grid shrink-0 gap-3 p-3 ${layout.columns === 2 ? 'grid-cols-[2fr_1fr]' : ''}`} data-columns={layout.columns}>
        <ActivityPanel target={target} className="min-w-0" />
        <div className="flex min-w-0 flex-col gap-3">
          <SectionCard title={t('blender:library:details:title')} icon={<Info />}>
            <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-sm">
              {layout.detailsLastLaunched && (
                <>
                  <dt className="text-muted-foreground">{t('blender:library:details:last launched')}</dt>
                  <dd>{launched}</dd>
                </>
              )}
              <dt className="text-muted-foreground">{t('blender:library:details:installed')}</dt>
              <dd>
                <RelativeDate seconds={v.addedAt} />
              </dd>
            </dl>
            <div className="mt-2 flex items-center gap-1">
              <span className="min-w-0 flex-1 truncate text-xs text-muted-foreground" title={v.path} data-version-path>
                {v.path}
              </span>
              <button
                type="button"
                aria-label={t('blender:library:aria:open version folder')}
                title={t('blender:library:aria:open version folder')}
                className="inline-flex size-7 items-center justify-center rounded hover:bg-muted"
                onClick={() => void openDirectory(v)}
              >
                <FolderOpen size={14} />
              </button>
            </div>
          </SectionCard>
          <NotesPanel target={target} />
        </div>
      </div>
      {menu.menu}
    </div>
  );
}
