// The Library view of the Blender versions page: the navigator on the left,
// the selected version's detail (or the collections browser) on the right,
// and the keyboard moving through the shown versions.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Download, LayoutGrid, LibraryBig, List, Puzzle, RefreshCw } from 'lucide-react';
import type { DragEndEvent } from '@dnd-kit/core';
import { libraryKeyStep, librarySelectedFolder, libraryShown } from '../../lib/blenderLibraryMode';
import type { BlenderInstalledVersion, BlenderSection, BlenderSorting, BlenderViewMode } from '../../lib/blenderVersions';
import { getRouter } from '../../navigation';
import { usePersistedOptionalText } from '../../ui/persisted';
import { LibraryBrowser } from '../collections/LibraryBrowser';
import { BlenderMark } from './BlenderMark';
import { LibraryDetail } from './LibraryDetail';
import { LibraryNavigator, type NavigatorEmpty } from './LibraryNavigator';
import type { VersionStatus } from './VersionMenus';

export interface LibraryViewProps {
  all: readonly BlenderInstalledVersion[];
  sorted: readonly BlenderInstalledVersion[];
  sections: readonly BlenderSection[];
  headers: boolean;
  collapsed: ReadonlySet<string>;
  onToggleSection: (key: string) => void;
  split: boolean;
  selectedTabs: ReadonlySet<string>;
  dropdown: ReactNode;
  filterButton: ReactNode;
  filtersActive: boolean;
  search: string;
  setSearch: (s: string) => void;
  sorting: BlenderSorting;
  setSorting: (s: BlenderSorting) => void;
  running: Readonly<Record<string, boolean>>;
  pending: string | null;
  launch: (folder: string) => void;
  status: VersionStatus;
  addonCounts: ReadonlyMap<string, number>;
  themes: ReadonlyMap<string, string>;
  themesLoading: boolean;
  refresh: () => void;
  refreshing: boolean;
  onView: (v: BlenderViewMode) => void;
  dragIds: string[];
  onDrop: (e: DragEndEvent) => void;
}

const toInstalls = () => void getRouter().navigate({ to: '/installs', search: { tab: 'blender' } as never });

function ToolButton({
  label,
  onClick,
  disabled,
  pressed,
  children,
}: {
  label: string;
  onClick: () => void;
  disabled?: boolean;
  pressed?: boolean;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      aria-pressed={pressed}
      disabled={disabled}
      className={`inline-flex size-8 items-center justify-center rounded-md hover:bg-muted disabled:opacity-50 ${pressed ? 'bg-primary/15 text-primary' : ''}`}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

/** Refresh, Browse Extensions, the three-button view switch and Download. */
function Toolbar({ refresh, refreshing, onView }: Pick<LibraryViewProps, 'refresh' | 'refreshing' | 'onView'>) {
  const { t } = useTranslation();
  return (
    <div className="flex items-center gap-1" data-library-toolbar>
      <ToolButton label={t('blender:library:tooltip:refresh')} onClick={refresh} disabled={refreshing}>
        <RefreshCw size={15} className={refreshing ? 'animate-spin' : ''} />
      </ToolButton>
      <ToolButton
        label={t('blender:library:tooltip:browse extensions')}
        onClick={() => void getRouter().navigate({ to: '/content', search: { tab: 'blender' } as never })}
      >
        <Puzzle size={15} />
      </ToolButton>
      <div className="flex items-center gap-0.5 rounded-md border border-border p-0.5" role="group">
        <ToolButton label={t('blender:library:tooltip:list view')} onClick={() => onView('List')} pressed={false}>
          <List size={15} />
        </ToolButton>
        <ToolButton label={t('blender:library:tooltip:grid view')} onClick={() => onView('Grid')} pressed={false}>
          <LayoutGrid size={15} />
        </ToolButton>
        <ToolButton label={t('blender:library:tooltip:library mode')} onClick={() => onView('Library')} pressed>
          <LibraryBig size={15} />
        </ToolButton>
      </div>
      <ToolButton label={t('blender:library:button:download blender')} onClick={toInstalls}>
        <Download size={15} />
      </ToolButton>
    </div>
  );
}

/** The width of the element behind `ref`, followed as it changes. */
function useWidth(ref: React.RefObject<HTMLElement | null>) {
  const [width, setWidth] = useState(0);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const observer = new ResizeObserver(() => setWidth(el.clientWidth));
    observer.observe(el);
    setWidth(el.clientWidth);
    return () => observer.disconnect();
  }, [ref]);
  return width;
}

export function LibraryView(p: LibraryViewProps) {
  const { t } = useTranslation();
  const [remembered, remember] = usePersistedOptionalText('blender-library-selected');
  const [browsing, setBrowsing] = useState(false);
  const pane = useRef<HTMLDivElement>(null);
  const width = useWidth(pane);
  const shown = useMemo(() => libraryShown(p.sorted, p.split, p.selectedTabs).map((v) => v.folder), [p.sorted, p.split, p.selectedTabs]);
  const selected = librarySelectedFolder(shown, remembered ?? null);
  const version = selected === undefined ? undefined : p.sorted.find((v) => v.folder === selected);
  const select = (folder: string) => {
    remember(folder);
    setBrowsing(false);
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Enter') {
      if (selected === undefined) return;
      e.preventDefault();
      if (p.running[selected] !== true && p.pending !== selected) p.launch(selected);
      return;
    }
    const next = libraryKeyStep(shown, selected, e.key);
    if (next === undefined) return;
    e.preventDefault();
    select(next);
  };
  let empty: NavigatorEmpty = null;
  if (shown.length === 0)
    empty =
      p.all.length === 0 ? { kind: 'none' } : p.search.trim() !== '' ? { kind: 'search', search: p.search } : p.filtersActive ? { kind: 'filters' } : null;
  const sectionLabel = (s: BlenderSection) =>
    s.kind === 'favorites' ? t('blender:library:favorites') : s.kind === 'all' ? t('blender:library:all') : (s.category ?? '');
  const toolbar = <Toolbar refresh={p.refresh} refreshing={p.refreshing} onView={p.onView} />;
  return (
    <div className="flex min-h-0 flex-1 overflow-hidden rounded-xl border border-border bg-card" data-view="Library">
      <LibraryNavigator
        sections={p.sections}
        headers={p.headers}
        collapsed={p.collapsed}
        onToggleSection={p.onToggleSection}
        sectionLabel={sectionLabel}
        dropdown={p.dropdown}
        filterButton={p.filterButton}
        search={p.search}
        setSearch={p.setSearch}
        sorting={p.sorting}
        setSorting={p.setSorting}
        running={p.running}
        pending={p.pending}
        launch={p.launch}
        status={p.status}
        selected={selected}
        onSelect={select}
        onKeyDown={onKeyDown}
        onCollections={() => setBrowsing(true)}
        empty={empty}
        dragIds={p.dragIds}
        onDrop={p.onDrop}
      />
      <div ref={pane} className="flex min-w-0 flex-1 flex-col overflow-auto" data-library-pane>
        {browsing ? (
          <div className="flex min-h-0 flex-1 flex-col" data-collections-pane>
            <LibraryBrowser />
          </div>
        ) : version ? (
          <LibraryDetail
            key={version.folder}
            v={version}
            width={width}
            running={p.running[version.folder] === true}
            pending={p.pending === version.folder}
            launch={p.launch}
            status={p.status}
            addonCount={p.addonCounts.get(version.folder)}
            theme={p.themes.get(version.folder)}
            themesLoading={p.themesLoading}
            toolbar={toolbar}
          />
        ) : (
          <>
            <div className="flex justify-end border-b border-border p-2">{toolbar}</div>
            <div className="flex flex-1 flex-col items-center justify-center gap-3 text-sm text-muted-foreground" data-select-prompt>
              <BlenderMark className="size-12 text-orange-500" />
              <p>{t('blender:library:select a version')}</p>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
