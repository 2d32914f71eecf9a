// The List view of the Blender versions page: a table with a sticky header
// whose sortable cells set the sort value.
import { useTranslation } from 'react-i18next';
import { ChevronDown, ChevronUp } from 'lucide-react';
import { type BlenderSortBase, type BlenderSorting, blenderHeaderClick, channelColor } from '../../lib/blenderVersions';
import { LaunchButton } from './LaunchButton';
import { BLENDER_PLAIN_TEXTS } from './texts';
import { CollapsibleSectionHeader } from '../../ui/widgets';
import { localDate, rowKey, type VersionsViewProps } from './views';

const HEADERS: [BlenderSortBase | null, string][] = [
  ['channel', 'blender:projects:label:channel'],
  ['version', 'general:version'],
  [null, 'blender:projects:label:branch'],
  ['name', 'general:name'],
  ['category', 'blender:projects:label:type'],
  ['addedAt', 'general:created at'],
  ['lastModified', 'general:last modified'],
  ['addons', 'blender:projects:column:add-ons'],
];

export function VersionsList({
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
  sorting,
  setSorting,
}: VersionsViewProps & { sorting: BlenderSorting; setSorting: (s: BlenderSorting) => void }) {
  const { t } = useTranslation();
  return (
    <table className="w-full text-sm" data-view="List">
      <thead className="sticky top-0 z-10 bg-background">
        <tr>
          <th className="w-6 text-left">{dropdown}</th>
          {HEADERS.map(([base, key]) => {
            if (base === null) return <th key={key}>{t(key)}</th>;
            const current = sorting === base || sorting === `${base}Reversed`;
            return (
              <th key={key}>
                <button type="button" className={current ? 'text-primary' : ''} onClick={() => setSorting(blenderHeaderClick(sorting, base))}>
                  {t(key)}
                  {current && sorting.endsWith('Reversed') ? (
                    <ChevronUp className="inline size-3" />
                  ) : (
                    <ChevronDown className={`inline size-3 ${current ? '' : 'invisible'}`} />
                  )}
                </button>
              </th>
            );
          })}
          <th />
        </tr>
      </thead>
      <tbody>
        {sections.map((s) => [
          headers && (
            <tr key={s.key}>
              <td colSpan={HEADERS.length + 2}>
                <CollapsibleSectionHeader
                  sectionKey={s.key}
                  label={sectionLabel(s)}
                  count={s.items.length}
                  collapsed={collapsed.has(s.key)}
                  onToggle={() => onToggleSection(s.key)}
                />
              </td>
            </tr>
          ),
          ...(collapsed.has(s.key) && headers ? [] : s.items).map((v) => (
            <tr key={rowKey(s, v)} data-folder={v.folder} data-section={s.key}>
              <td data-grip />
              <td>
                <span className="mr-1 inline-block size-1.5 rounded-full" style={{ backgroundColor: channelColor(v.channel) }} />
                {v.channel === '' ? BLENDER_PLAIN_TEXTS.custom : v.channel}
              </td>
              <td className="font-bold">{v.version}</td>
              <td>{v.branch ?? <span className="opacity-50">-</span>}</td>
              <td>
                <div>{v.name}</div>
                {v.subtitle && <div className="italic">{v.subtitle}</div>}
                <div className="text-xs text-muted-foreground">{v.path}</div>
              </td>
              <td>{v.category ?? BLENDER_PLAIN_TEXTS.notSet}</td>
              <td>{localDate(v.addedAt)}</td>
              <td>{localDate(v.lastModified)}</td>
              <td data-addons>{addonCounts.get(v.folder) ?? '…'}</td>
              <td>
                <LaunchButton v={v} running={running[v.folder] === true} pending={pending === v.folder} onLaunch={() => launch(v.folder)} />
              </td>
            </tr>
          )),
        ])}
      </tbody>
    </table>
  );
}
