// The Grid view of the Blender versions page: one card per version.
import { useTranslation } from 'react-i18next';
import { channelColor } from '../../lib/blenderVersions';
import { LaunchButton } from './LaunchButton';
import { BLENDER_PLAIN_TEXTS } from './texts';
import { CollapsibleSectionHeader } from '../../ui/widgets';
import { localDate, rowKey, type VersionsViewProps } from './views';

export function VersionsGrid({
  sections,
  headers,
  collapsed,
  onToggleSection,
  sectionLabel,
  dropdown,
  addonCounts,
  running,
  pending,
  launch,
}: VersionsViewProps) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-2" data-view="Grid">
      {dropdown && <div className="flex items-center gap-2">{dropdown}</div>}
      {sections.map((s) => (
        <section key={s.key} className="flex flex-col gap-2">
          {headers && (
            <CollapsibleSectionHeader
              sectionKey={s.key}
              label={sectionLabel(s)}
              count={s.items.length}
              collapsed={collapsed.has(s.key)}
              onToggle={() => onToggleSection(s.key)}
            />
          )}
          {!(headers && collapsed.has(s.key)) && (
            <div className="grid gap-3" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(300px, 1fr))' }}>
              {s.items.map((v) => (
                <article
                  key={rowKey(s, v)}
                  data-folder={v.folder}
                  data-section={s.key}
                  className="flex flex-col gap-1 rounded-xl border border-border bg-card/40 p-3 text-sm"
                >
                  <div className="font-medium" data-name>
                    {v.name}
                  </div>
                  {v.subtitle && <div className="italic">{v.subtitle}</div>}
                  <div className="truncate text-xs text-muted-foreground">{v.path}</div>
                  <div>{v.category ?? BLENDER_PLAIN_TEXTS.notSet}</div>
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
                    {t('blender:projects:label:added')} <span>{localDate(v.addedAt)}</span> / {t('blender:projects:label:modified')}{' '}
                    <span>{localDate(v.lastModified)}</span>
                  </div>
                  <div className="text-xs" data-addons>
                    {addonCounts.get(v.folder) ?? '…'} {t('blender:projects:label:add-ons')}
                  </div>
                  <div className="mt-1 flex flex-wrap gap-1">
                    <LaunchButton v={v} running={running[v.folder] === true} pending={pending === v.folder} onLaunch={() => launch(v.folder)} />
                  </div>
                </article>
              ))}
            </div>
          )}
        </section>
      ))}
    </div>
  );
}
