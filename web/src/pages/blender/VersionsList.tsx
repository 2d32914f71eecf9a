// The List view of the Blender versions page: a table with a sticky header
// whose sortable cells set the sort value.
import { useTranslation } from 'react-i18next';
import { ChevronDown, ChevronUp } from 'lucide-react';
import {
  type BlenderInstalledVersion,
  type BlenderSection,
  type BlenderSortBase,
  type BlenderSorting,
  blenderHeaderClick,
  channelColor,
} from '../../lib/blenderVersions';
import { LaunchButton } from './LaunchButton';
import { GripHandle, rowId, sectionId, useSortableItem } from './VersionDrag';
import { BLENDER_PLAIN_TEXTS } from './texts';
import { CollapsibleSectionHeader, FavoriteStar } from '../../ui/widgets';
import { ActionButtons, DetectBranchButton, MoreMenu, NotesButton, statusBorder, toggleFavorite, TypeSelect, useVersionContextMenu } from './VersionMenus';
import { AddonCount, LaunchConfigIcon, RelativeDate } from './VersionCells';
import { rowKey, type VersionsViewProps } from './views';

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

const COLUMNS = HEADERS.length + 2;

// A section header sticks to the left edge and takes only its own width, so
// that its grip stays in view when the table is wider than the pane.
const HEADER_CLASS = 'sticky left-0 w-fit';

/** A category section's header row: its grip reorders the category sections. */
function CategoryHeaderRow({ s, label, collapsed, onToggle }: { s: BlenderSection; label: string; collapsed: boolean; onToggle: () => void }) {
  const sortable = useSortableItem(sectionId(s.key));
  return (
    <tr ref={sortable.ref} style={sortable.style}>
      <td colSpan={COLUMNS}>
        {sortable.wrap(
          <CollapsibleSectionHeader
            sectionKey={s.key}
            label={label}
            count={s.items.length}
            collapsed={collapsed}
            onToggle={onToggle}
            grip={<GripHandle label={`Drag ${label}`} />}
            className={HEADER_CLASS}
          />,
        )}
      </td>
    </tr>
  );
}

function Row({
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
  const sortable = useSortableItem(rowId(sectionKey, v.folder));
  return (
    <tr
      ref={sortable.ref}
      style={sortable.style}
      data-folder={v.folder}
      data-section={sectionKey}
      onContextMenu={menu.onContextMenu}
      onKeyDown={menu.onKeyDown}
    >
      <td data-grip {...statusBorder(v.folder, status, t)}>
        {sortable.wrap(<GripHandle label={t('blender:projects:aria:reorder version')} />)}
      </td>
      <td>
        <span className="mr-1 inline-block size-1.5 rounded-full" style={{ backgroundColor: channelColor(v.channel) }} />
        {v.channel === '' ? BLENDER_PLAIN_TEXTS.custom : v.channel}
      </td>
      <td className="font-bold">
        <span className="block max-w-40 truncate" title={v.version} data-version>
          {v.version}
        </span>
      </td>
      <td>
        <span className="inline-flex items-center gap-1">
          <span data-branch>{v.branch ?? <span className="opacity-50">-</span>}</span>
          <DetectBranchButton v={v} />
        </span>
      </td>
      <td>
        <div className="flex items-center gap-1">
          {!v.unusable && <FavoriteStar favorite={v.favorite} onToggle={() => void toggleFavorite(v)} />}
          {!v.unusable && <NotesButton v={v} />}
          <span data-name>{v.name}</span>
          <LaunchConfigIcon v={v} />
        </div>
        {v.subtitle && <div className="italic compact:hidden">{v.subtitle}</div>}
        <div className="max-w-48 truncate text-xs text-muted-foreground compact:hidden" title={v.path} data-path>
          {v.path}
        </div>
      </td>
      <td>
        <TypeSelect v={v} />
      </td>
      <td>
        <RelativeDate seconds={v.addedAt} />
      </td>
      <td>
        <RelativeDate seconds={v.lastModified} />
      </td>
      <td>
        <AddonCount count={addonCounts.get(v.folder)} theme={themes.get(v.folder)} />
      </td>
      <td>
        {v.unusable ? (
          <span className="block max-w-60 text-xs text-muted-foreground" data-unusable>
            {v.unusable}
          </span>
        ) : (
          // The actions wrap onto a second line where the table is narrower
          // than they are, so none is cut at the pane's edge.
          <div className="flex min-w-36 flex-wrap items-center gap-1 whitespace-nowrap" data-actions>
            <LaunchButton v={v} running={running[v.folder] === true} pending={pending === v.folder} onLaunch={() => launch(v.folder)} />
            <ActionButtons v={v} fold />
            <MoreMenu v={v} />
          </div>
        )}
        {!v.unusable && menu.menu}
      </td>
    </tr>
  );
}

export function VersionsList({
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
  sorting,
  setSorting,
}: VersionsViewProps & { sorting: BlenderSorting; setSorting: (s: BlenderSorting) => void }) {
  const { t } = useTranslation();
  const rowProps = { addonCounts, themes, running, pending, launch, status };
  return (
    <table className="w-full text-sm [&_td]:px-1.5 [&_th]:whitespace-nowrap [&_th]:px-1.5" data-view="List">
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
          headers &&
            (s.kind === 'category' ? (
              <CategoryHeaderRow key={s.key} s={s} label={sectionLabel(s)} collapsed={collapsed.has(s.key)} onToggle={() => onToggleSection(s.key)} />
            ) : (
              <tr key={s.key}>
                <td colSpan={COLUMNS}>
                  <CollapsibleSectionHeader
                    sectionKey={s.key}
                    label={sectionLabel(s)}
                    count={s.items.length}
                    collapsed={collapsed.has(s.key)}
                    onToggle={() => onToggleSection(s.key)}
                    className={HEADER_CLASS}
                  />
                </td>
              </tr>
            )),
          ...(collapsed.has(s.key) && headers ? [] : s.items).map((v) => <Row key={rowKey(s, v)} v={v} sectionKey={s.key} {...rowProps} />),
        ])}
      </tbody>
    </table>
  );
}
