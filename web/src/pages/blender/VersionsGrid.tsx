// The Grid view of the Blender versions page: one card per version.
import { useTranslation } from 'react-i18next';
import { type BlenderInstalledVersion, type BlenderSection, channelColor } from '../../lib/blenderVersions';
import { LaunchButton } from './LaunchButton';
import { GripHandle, rowId, sectionId, useSortableItem } from './VersionDrag';
import { BLENDER_PLAIN_TEXTS } from './texts';
import { CollapsibleSectionHeader, FavoriteStar } from '../../ui/widgets';
import { ActionButtons, MoreMenu, NotesButton, statusBorder, toggleFavorite, TypeSelect, useVersionContextMenu } from './VersionMenus';
import { AddonCount, LaunchConfigIcon, RelativeDate } from './VersionCells';
import { rowKey, type VersionsViewProps } from './views';

/** A category section's header: its grip reorders the category sections. */
function CategoryHeader({ s, label, collapsed, onToggle }: { s: BlenderSection; label: string; collapsed: boolean; onToggle: () => void }) {
  const sortable = useSortableItem(sectionId(s.key));
  return (
    <div ref={sortable.ref} style={sortable.style}>
      {sortable.wrap(
        <CollapsibleSectionHeader
          sectionKey={s.key}
          label={label}
          count={s.items.length}
          collapsed={collapsed}
          onToggle={onToggle}
          grip={<GripHandle label={`Drag ${label}`} />}
        />,
      )}
    </div>
  );
}

function Card({
  v,
  sectionKey,
  addonCounts,
  themes,
  running,
  pending,
  launch,
  status,
}: Pick<VersionsViewProps, 'addonCounts' | 'themes' | 'running' | 'pending' | 'launch' | 'status'> & { v: BlenderInstalledVersion; sectionKey: string }) {
  const { t } = useTranslation();
  const menu = useVersionContextMenu(v, status, launch);
  const border = statusBorder(v.folder, status, t);
  const sortable = useSortableItem(rowId(sectionKey, v.folder));
  return (
    <article
      ref={sortable.ref}
      data-folder={v.folder}
      data-section={sectionKey}
      {...border}
      style={{ ...border.style, ...sortable.style }}
      onContextMenu={menu.onContextMenu}
      onKeyDown={menu.onKeyDown}
      className="group flex flex-col gap-1 rounded-xl border border-border bg-card/40 p-3 text-sm"
    >
      <div className="flex items-center gap-1">
        {sortable.wrap(<GripHandle label={t('blender:projects:aria:reorder version')} className="opacity-40 group-hover:opacity-100" />)}
        <span className="flex-1" />
        {!v.unusable && <FavoriteStar favorite={v.favorite} onToggle={() => void toggleFavorite(v)} />}
        {!v.unusable && <MoreMenu v={v} />}
      </div>
      <div className="flex items-center gap-1">
        <NotesButton v={v} />
        <span className="font-medium" data-name>
          {v.name}
        </span>
        <LaunchConfigIcon v={v} />
      </div>
      {v.subtitle && <div className="italic compact:hidden">{v.subtitle}</div>}
      <div className="truncate text-xs text-muted-foreground compact:hidden">{v.path}</div>
      <div>
        <TypeSelect v={v} />
      </div>
      <div className="flex items-center gap-1" data-channel-line>
        <span className="inline-block size-1.5 rounded-full" style={{ backgroundColor: channelColor(v.channel) }} />
        <span>{v.channel === '' ? BLENDER_PLAIN_TEXTS.custom : v.channel}</span>
        <span>·</span>
        <span className="font-bold">{v.version}</span>
        {v.branch && (
          <>
            <span>·</span>
            <span>{v.branch}</span>
          </>
        )}
      </div>
      <div className="text-xs text-muted-foreground">
        {t('blender:projects:label:added')} <RelativeDate seconds={v.addedAt} /> / {t('blender:projects:label:modified')}{' '}
        <RelativeDate seconds={v.lastModified} />
      </div>
      <div className="text-xs">
        <AddonCount count={addonCounts.get(v.folder)} theme={themes.get(v.folder)} suffix={t('blender:projects:label:add-ons')} />
      </div>
      {v.unusable ? (
        <div className="mt-1 text-xs text-muted-foreground" data-unusable>
          {v.unusable}
        </div>
      ) : (
        <div className="mt-1 flex flex-wrap gap-1">
          <LaunchButton v={v} running={running[v.folder] === true} pending={pending === v.folder} onLaunch={() => launch(v.folder)} />
          <ActionButtons v={v} />
        </div>
      )}
      {!v.unusable && menu.menu}
    </article>
  );
}

export function VersionsGrid({
  sections,
  headers,
  collapsed,
  onToggleSection,
  sectionLabel,
  dropdown,
  addonCounts,
  themes,
  running,
  pending,
  launch,
  status,
}: VersionsViewProps) {
  const cardProps = { addonCounts, themes, running, pending, launch, status };
  return (
    <div className="flex flex-col gap-2" data-view="Grid">
      {dropdown && <div className="flex items-center gap-2">{dropdown}</div>}
      {sections.map((s) => (
        <section key={s.key} className="flex flex-col gap-2">
          {headers &&
            (s.kind === 'category' ? (
              <CategoryHeader s={s} label={sectionLabel(s)} collapsed={collapsed.has(s.key)} onToggle={() => onToggleSection(s.key)} />
            ) : (
              <CollapsibleSectionHeader
                sectionKey={s.key}
                label={sectionLabel(s)}
                count={s.items.length}
                collapsed={collapsed.has(s.key)}
                onToggle={() => onToggleSection(s.key)}
              />
            ))}
          {!(headers && collapsed.has(s.key)) && (
            <div className="grid grid-cols-[repeat(auto-fill,minmax(300px,1fr))] gap-3 compact:grid-cols-[repeat(auto-fill,minmax(260px,1fr))]">
              {s.items.map((v) => (
                <Card key={rowKey(s, v)} v={v} sectionKey={s.key} {...cardProps} />
              ))}
            </div>
          )}
        </section>
      ))}
    </div>
  );
}
