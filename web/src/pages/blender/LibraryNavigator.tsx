// The Library view's navigator: the top row (categories, filter, sort menu,
// collections), the search field and the versions in their sections, each
// entry with its icon, its running dot and a launch button.
import { useState, type KeyboardEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Check, Layers, Play } from 'lucide-react';
import type { BlenderInstalledVersion, BlenderSection, BlenderSorting } from '../../lib/blenderVersions';
import { getRouter } from '../../navigation';
import { Button } from '../../ui/dialogParts';
import { CollapsibleSectionHeader, localImageUrl, SearchBox, useIconMenu } from '../../ui/widgets';
import { BlenderMark } from './BlenderMark';
import { BRAND } from './LaunchButton';
import { clearPicture, pickPicture, pictureFailed } from './libraryPictures';
import { SortMenu } from './SortMenu';
import { DragArea, GripHandle, rowId, sectionId, useSortableItem } from './VersionDrag';
import { statusBorder, useVersionContextMenu, type VersionStatus } from './VersionMenus';
import { rowKey } from './views';
import type { DragEndEvent } from '@dnd-kit/core';

/** Which empty text the navigator's list shows, if any. */
export type NavigatorEmpty = null | { kind: 'none' } | { kind: 'search'; search: string } | { kind: 'filters' };

export interface NavigatorProps {
  sections: readonly BlenderSection[];
  headers: boolean;
  collapsed: ReadonlySet<string>;
  onToggleSection: (key: string) => void;
  sectionLabel: (s: BlenderSection) => string;
  dropdown: ReactNode;
  filterButton: ReactNode;
  search: string;
  setSearch: (s: string) => void;
  sorting: BlenderSorting;
  setSorting: (s: BlenderSorting) => void;
  running: Readonly<Record<string, boolean>>;
  pending: string | null;
  launch: (folder: string) => void;
  status: VersionStatus;
  selected: string | undefined;
  onSelect: (folder: string) => void;
  onKeyDown: (e: KeyboardEvent) => void;
  onCollections: () => void;
  empty: NavigatorEmpty;
  dragIds: string[];
  onDrop: (e: DragEndEvent) => void;
}

function EntryIcon({ v, running }: { v: BlenderInstalledVersion; running: boolean }) {
  const { t } = useTranslation();
  const [broken, setBroken] = useState<string | null>(null);
  const icon = v.iconPath;
  const menu = useIconMenu({
    hasIcon: !!icon,
    onPickIcon: () => void pickPicture(v.folder, 'icon'),
    onResetIcon: () => void clearPicture(v.folder, 'icon'),
  });
  const shown = icon && broken !== icon;
  return (
    <>
      <button
        type="button"
        aria-label={t('blender:library:aria:change icon')}
        title={t('blender:library:tooltip:change icon')}
        className="relative flex size-5 shrink-0 items-center justify-center rounded"
        onClick={() => void pickPicture(v.folder, 'icon')}
        onContextMenu={menu.onContextMenu}
        data-version-icon={shown ? icon : undefined}
      >
        {shown ? (
          <img
            src={localImageUrl(icon)}
            alt=""
            className="size-5 rounded object-cover"
            onError={() => {
              setBroken(icon);
              void pictureFailed(v.folder, 'icon', icon);
            }}
          />
        ) : (
          <BlenderMark className="size-4 text-orange-500" />
        )}
        {running && (
          <span title={t('blender:library:running dot title')} data-running-dot className="absolute -bottom-0.5 -right-0.5 size-2 rounded-full bg-green-500" />
        )}
      </button>
      {menu.menu}
    </>
  );
}

function Entry({
  v,
  sectionKey,
  selected,
  running,
  pending,
  launch,
  status,
  onSelect,
}: {
  v: BlenderInstalledVersion;
  sectionKey: string;
  selected: boolean;
  running: boolean;
  pending: boolean;
  launch: (folder: string) => void;
  status: VersionStatus;
  onSelect: (folder: string) => void;
}) {
  const { t } = useTranslation();
  const sortable = useSortableItem(rowId(sectionKey, v.folder));
  const menu = useVersionContextMenu(v, status, launch);
  const border = statusBorder(v.folder, status, t);
  const launchLabel = running ? t('blender:library:already running') : t('blender:library:launch blender');
  return (
    <div
      ref={sortable.ref}
      {...border}
      style={{ ...border.style, ...sortable.style }}
      data-folder={v.folder}
      data-section={sectionKey}
      data-selected={selected || undefined}
      className="group flex items-center gap-1 px-1"
    >
      {sortable.wrap(<GripHandle label={t('blender:projects:aria:reorder version')} className="opacity-0 group-hover:opacity-100 focus-visible:opacity-100" />)}
      <EntryIcon v={v} running={running} />
      <button
        type="button"
        tabIndex={-1}
        aria-current={selected || undefined}
        title={v.name}
        className={`min-w-0 flex-1 truncate rounded px-2 py-1 text-left text-sm ${selected ? 'bg-secondary font-bold text-foreground' : 'text-muted-foreground hover:bg-muted'}`}
        onClick={() => onSelect(v.folder)}
        onContextMenu={menu.onContextMenu}
        onKeyDown={menu.onKeyDown}
        data-name
      >
        {v.name}
      </button>
      <button
        type="button"
        aria-label={launchLabel}
        title={launchLabel}
        disabled={running || pending}
        className="inline-flex size-6 shrink-0 items-center justify-center rounded opacity-0 hover:bg-muted focus-visible:opacity-100 disabled:cursor-default group-hover:opacity-100 data-[running]:opacity-100"
        data-running={running || undefined}
        onClick={() => launch(v.folder)}
      >
        {running ? <Check size={14} className="text-green-500" /> : <Play size={13} />}
      </button>
      {menu.menu}
    </div>
  );
}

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

function EmptyList({ empty }: { empty: Exclude<NavigatorEmpty, null> }) {
  const { t } = useTranslation();
  const text =
    empty.kind === 'none'
      ? t('blender:library:list:empty no versions')
      : empty.kind === 'search'
        ? t('blender:library:list:empty no search match', { search: empty.search })
        : t('blender:library:list:empty no filter match');
  return (
    <div className="flex flex-col items-center gap-2 px-3 py-8 text-center text-sm text-muted-foreground" data-navigator-empty>
      <BlenderMark className="size-8 text-orange-500" />
      <p>{text}</p>
      {empty.kind === 'none' && (
        <Button
          className="border-transparent text-white hover:opacity-90"
          style={BRAND}
          onClick={() => void getRouter().navigate({ to: '/installs', search: { tab: 'blender' } as never })}
        >
          {t('blender:library:button:download blender')}
        </Button>
      )}
    </div>
  );
}

export function LibraryNavigator(p: NavigatorProps) {
  const { t } = useTranslation();
  const collectionsLabel = t('blender:library:tooltip:collections');
  return (
    <div className="flex w-64 shrink-0 flex-col border-r border-border" data-library-navigator>
      <div className="flex flex-wrap items-center gap-1 border-b border-border p-2">
        {p.dropdown}
        {p.filterButton}
        <SortMenu sorting={p.sorting} setSorting={p.setSorting} />
        <button
          type="button"
          title={collectionsLabel}
          aria-label={collectionsLabel}
          className="inline-flex size-8 items-center justify-center rounded-md hover:bg-muted"
          onClick={p.onCollections}
        >
          <Layers size={15} />
        </button>
        <div className="w-full">
          <SearchBox accent="orange" placeholder={t('blender:projects:placeholder:search')} value={p.search} onChange={p.setSearch} />
        </div>
      </div>
      <div
        tabIndex={0}
        role="group"
        aria-label="Blender versions"
        onKeyDown={p.onKeyDown}
        className="min-h-0 flex-1 overflow-auto py-1 outline-none focus-visible:ring-2 focus-visible:ring-ring"
        data-library-list
      >
        {p.empty ? (
          <EmptyList empty={p.empty} />
        ) : (
          <DragArea ids={p.dragIds} grid={false} onDrop={p.onDrop}>
            {p.sections.map((s) => (
              <div key={s.key}>
                {p.headers &&
                  (s.kind === 'category' ? (
                    <CategoryHeader s={s} label={p.sectionLabel(s)} collapsed={p.collapsed.has(s.key)} onToggle={() => p.onToggleSection(s.key)} />
                  ) : (
                    <CollapsibleSectionHeader
                      sectionKey={s.key}
                      label={p.sectionLabel(s)}
                      count={s.items.length}
                      collapsed={p.collapsed.has(s.key)}
                      onToggle={() => p.onToggleSection(s.key)}
                    />
                  ))}
                {!(p.headers && p.collapsed.has(s.key)) &&
                  s.items.map((v) => (
                    <Entry
                      key={rowKey(s, v)}
                      v={v}
                      sectionKey={s.key}
                      selected={v.folder === p.selected}
                      running={p.running[v.folder] === true}
                      pending={p.pending === v.folder}
                      launch={p.launch}
                      status={p.status}
                      onSelect={p.onSelect}
                    />
                  ))}
              </div>
            ))}
          </DragArea>
        )}
      </div>
    </div>
  );
}
