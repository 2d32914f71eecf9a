// The Blender versions page: the installed versions in a table or as cards,
// with search, the sortable headers, the view switch and the launch button.
import { useMemo, useState } from 'react';
import { useQueries, useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { Check, LayoutGrid, LibraryBig, List, Puzzle, RefreshCw } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import {
  type BlenderInstalledVersion,
  type BlenderSection,
  type BlenderSorting,
  type BlenderViewMode,
  blenderSections,
  categoryTabs,
  dropdownLabel,
  dropVersion,
  filterVersions,
  shownFolders,
  showsCategoryDropdown,
  toggleCollapsed,
  readBlenderSorting,
  shownBlenderView,
  sortVersions,
} from '../../lib/blenderVersions';
import { getRouter } from '../../navigation';
import { queryClient } from '../../queryClient';
import { Button } from '../../ui/dialogParts';
import { EmptyState } from '../../ui/EmptyState';
import { launchOverlay } from '../../ui/openUnity';
import { toastSuccess, toastThrownError } from '../../ui/toasts';
import type { DragEndEvent } from '@dnd-kit/core';
import { dropCategorySection, showsSectionHeaders } from '../../lib/sections';
import { usePersistedList, usePersistedSet, usePersistedText, useStoredViewText } from '../../ui/persisted';
import { CategoryDropdownView, SearchBox } from '../../ui/widgets';
import { ActivityStack } from './ActivityStack';
import { BRAND } from './LaunchButton';
import { BLENDER_PLAIN_TEXTS } from './texts';
import { DragArea, folderOfRowId, rowId, sectionId } from './VersionDrag';
import { useVersionStatus } from './VersionMenus';
import { ClearFiltersButton, VersionFilterButton } from './VersionFilters';
import { VersionsGrid } from './VersionsGrid';
import { VersionsList } from './VersionsList';
import { LibraryView } from './LibraryView';
import { RemovalLeftovers } from './RemovalLeftovers';
import { useVersionThemes } from './VersionCells';

const LIST_KEY = ['blenderInstalledVersionsDetailed'];
const SORTING_KEY = ['blenderVersionSorting'];
const ORDER_KEY = ['blenderVersionsCustomOrder'];
const RUNNING_KEY = ['blenderVersionsRunningBatch'];

const asList = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);
const asTexts = (v: unknown): string[] => asList<unknown>(v).filter((x): x is string => typeof x === 'string');
const asFlags = (v: unknown): Record<string, boolean> => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, boolean>) : {});

const VIEW_ICONS = { List: <List className="size-4" />, Grid: <LayoutGrid className="size-4" />, Library: <LibraryBig className="size-4" /> };

/**
 * The view switch: one pressed button per offered view while library mode is
 * on, else one button toggling List and Grid named after the other view.
 */
function ViewSwitch({ view, libraryMode, onChange }: { view: BlenderViewMode; libraryMode: boolean; onChange: (v: BlenderViewMode) => void }) {
  const { t } = useTranslation();
  const labels: Record<BlenderViewMode, string> = {
    List: t('blender:projects:view:list'),
    Grid: t('blender:projects:view:grid'),
    Library: t('blender:projects:view:library'),
  };
  if (!libraryMode) {
    const other: BlenderViewMode = view === 'List' ? 'Grid' : 'List';
    return (
      <Button
        title={labels[view]}
        aria-label={t(other === 'List' ? 'blender:projects:aria:switch to list view' : 'blender:projects:aria:switch to grid view')}
        onClick={() => onChange(other)}
      >
        {VIEW_ICONS[view]}
      </Button>
    );
  }
  const offered: BlenderViewMode[] = ['List', 'Grid', 'Library'];
  return (
    <div className="flex gap-1" role="group">
      {offered.map((m) => (
        <Button key={m} title={labels[m]} aria-pressed={view === m} className={view === m ? 'bg-primary/15 text-primary' : ''} onClick={() => onChange(m)}>
          {VIEW_ICONS[m]} {labels[m]}
        </Button>
      ))}
    </div>
  );
}

export function VersionsPage() {
  const { t } = useTranslation();
  const listQuery = useQuery({
    queryKey: LIST_KEY,
    queryFn: async () => asList<BlenderInstalledVersion>(await commands.blenderInstalledVersionsDetailed()),
    staleTime: 0,
    refetchOnMount: 'always',
  });
  const sorting = readBlenderSorting(
    useQuery({
      queryKey: SORTING_KEY,
      queryFn: async () => readBlenderSorting(await commands.blenderVersionsGetSorting()),
      initialData: 'custom' as BlenderSorting,
      refetchOnMount: 'always',
    }).data,
  );
  const customOrder = useQuery({
    queryKey: ORDER_KEY,
    queryFn: async () => asTexts(await commands.blenderVersionsGetCustomOrder()),
    initialData: [] as string[],
    refetchOnMount: 'always',
  }).data;
  const running = asFlags(useQuery({ queryKey: RUNNING_KEY, queryFn: async () => asFlags(await commands.blenderVersionsRunningBatch()) }).data);
  const [search, setSearch] = usePersistedText('blender-projects-search');
  const [channels, setChannels] = usePersistedSet('blender-projects-filter-channels');
  const [categories, setCategories] = usePersistedSet('blender-projects-filter-categories');
  const filterSets = { channels, categories, setChannels, setCategories };
  const [pending, setPending] = useState<string | null>(null);
  const libraryMode =
    useQuery({
      queryKey: ['environmentGetLibraryModeEnabled'],
      queryFn: () => commands.environmentLibraryModeEnabled<boolean>(),
      initialData: true,
      staleTime: 0,
      refetchOnMount: 'always',
    }).data !== false;
  const [storedView, storeView] = useStoredViewText('blender-projects');
  const view = shownBlenderView(storedView, libraryMode, true);

  const [refreshing, setRefreshing] = useState(false);
  const status = useVersionStatus();
  const { themes, loading: themesLoading } = useVersionThemes();

  const all = useMemo(() => listQuery.data ?? [], [listQuery.data]);
  const visible = useMemo(() => filterVersions(all, { search, channels, categories }), [all, search, channels, categories]);
  const countAnswers = useQueries({
    queries: visible.map((v) => ({
      queryKey: ['blenderExtensionsInstalled', v.folder],
      // The cache holds the installed ids, as the Community page's extensions tab reads them.
      queryFn: async () => asList<unknown>(await commands.blenderExtensionsInstalled({ versionFolder: v.folder })),
      select: (ids: unknown[]) => ids.length,
      staleTime: 0,
      retry: false,
    })),
  });
  const countsKey = countAnswers.map((a) => a.data ?? -1).join(',');
  const addonCounts = useMemo(() => {
    const counts = new Map<string, number>();
    countsKey.split(',').forEach((c, i) => {
      if (c !== '' && c !== '-1' && visible[i]) counts.set(visible[i].folder, Number(c));
    });
    return counts;
  }, [countsKey, visible]);
  const sorted = useMemo(() => sortVersions(visible, sorting, { all, customOrder, addonCounts }), [visible, sorting, all, customOrder, addonCounts]);

  const split =
    useQuery({
      queryKey: ['environmentGetSplitProjects'],
      queryFn: () => commands.environmentSplitProjects<boolean>(),
      initialData: true,
      staleTime: 0,
      refetchOnMount: 'always',
    }).data !== false;
  const [categoryOrder, setCategoryOrder] = usePersistedList('blender-versions-category-order');
  const [selectedTabs, setSelectedTabs] = usePersistedSet('blender-versions-selected-tabs');
  const [collapsed, setCollapsed] = usePersistedSet(
    view === 'List'
      ? 'blender-versions-list-collapsed-sections'
      : view === 'Grid'
        ? 'blender-versions-grid-collapsed-sections'
        : 'blender-library-collapsed-sections',
  );
  const tabs = useMemo(() => categoryTabs(sorted, categoryOrder), [sorted, categoryOrder]);
  const sections = blenderSections(sorted, { split, selectedTabs, tabs });
  const sectionLabel = (s: BlenderSection) =>
    s.kind === 'favorites' ? t('blender:projects:section:favorites') : s.kind === 'all' ? t('blender:projects:section:all') : (s.category ?? '');
  const dropdown = showsCategoryDropdown(split, tabs) ? (
    <CategoryDropdownView
      label={dropdownLabel(selectedTabs, tabs, sorted.length, {
        all: t('blender:projects:section:all'),
        nTypes: (count) => (view === 'Library' ? t('blender:library:n types', { count }) : t('blender:projects:label:n types', { count })),
      })}
      allLabel={t('blender:projects:section:all')}
      total={sorted.length}
      items={tabs.map((tab) => ({ key: tab.category, label: tab.category, count: tab.count }))}
      selected={selectedTabs}
      onChange={setSelectedTabs}
    />
  ) : null;

  const refresh = () => {
    if (refreshing) return;
    setRefreshing(true);
    Promise.all([queryClient.invalidateQueries({ queryKey: LIST_KEY }), new Promise((resolve) => setTimeout(resolve, 1500))])
      .then(() => toastSuccess(t('blender:projects:toast:refreshed')))
      .catch(toastThrownError)
      .finally(() => setRefreshing(false));
  };

  const setSorting = (next: BlenderSorting) => {
    const previous = sorting;
    queryClient.setQueryData(SORTING_KEY, next);
    commands.blenderVersionsSetSorting({ sorting: next }).catch((e: unknown) => {
      queryClient.setQueryData(SORTING_KEY, previous);
      toastThrownError(e);
    });
  };
  const onDrop = (e: DragEndEvent) => {
    const active = String(e.active.id);
    const over = e.over ? String(e.over.id) : null;
    if (active.startsWith('section:')) {
      if (!over?.startsWith('section:')) return;
      const categoryOf = (id: string) => sections.find((x) => sectionId(x.key) === id)?.category ?? null;
      const dragged = categoryOf(active);
      if (dragged === null) return;
      const shown = sections.flatMap((x) => (x.kind === 'category' && x.category !== undefined ? [x.category] : []));
      const order = dropCategorySection(
        shown,
        tabs.map((tab) => tab.category),
        dragged,
        categoryOf(over),
      );
      if (order) setCategoryOrder(order);
      return;
    }
    if (!over?.startsWith('row:')) return;
    const drop = dropVersion(shownFolders(sections), customOrder, sorting, folderOfRowId(active), folderOfRowId(over));
    if (!drop) return;
    // A failed save puts the previous order back, so the page never shows an order that was not kept.
    const previous = customOrder;
    queryClient.setQueryData(ORDER_KEY, drop.order);
    commands.blenderVersionsSetCustomOrder({ order: drop.order }).catch((err: unknown) => {
      queryClient.setQueryData(ORDER_KEY, previous);
      toastThrownError(err);
    });
    if (drop.switchToCustom) setSorting('custom');
  };
  const dragIds = sections.flatMap((x) => [...(x.kind === 'category' ? [sectionId(x.key)] : []), ...x.items.map((v) => rowId(x.key, v.folder))]);

  const launch = (folder: string) => {
    setPending(folder);
    launchOverlay.show({ projectName: all.find((v) => v.folder === folder)?.name ?? folder, engine: 'blender' });
    commands
      .blenderVersionLaunch({ folder })
      // A launch records its time on the version.
      .then(
        () => queryClient.invalidateQueries({ queryKey: LIST_KEY }),
        (e: unknown) => {
          launchOverlay.hide();
          toastThrownError(e);
        },
      )
      .finally(() => {
        setPending((p) => (p === folder ? null : p));
        void queryClient.invalidateQueries({ queryKey: RUNNING_KEY });
      });
  };

  if (view === 'Library')
    return (
      <div data-page="blenderProjects" className="flex h-full flex-col gap-2 p-2">
        <RemovalLeftovers />
        <LibraryView
          all={all}
          sorted={sorted}
          sections={sections}
          headers={showsSectionHeaders(sections)}
          collapsed={collapsed}
          onToggleSection={(key) => setCollapsed(toggleCollapsed(collapsed, key))}
          split={split}
          selectedTabs={selectedTabs}
          dropdown={dropdown}
          filterButton={<VersionFilterButton all={all} f={filterSets} />}
          filtersActive={channels.size + categories.size > 0}
          search={search}
          setSearch={setSearch}
          sorting={sorting}
          setSorting={setSorting}
          running={running}
          pending={pending}
          launch={launch}
          status={status}
          addonCounts={addonCounts}
          themes={themes}
          themesLoading={themesLoading}
          refresh={refresh}
          refreshing={refreshing || listQuery.isFetching}
          onView={storeView}
          dragIds={dragIds}
          onDrop={onDrop}
        />
        <ActivityStack />
      </div>
    );

  let body;
  if (sorted.length === 0 && all.length === 0) {
    body = listQuery.isFetching ? (
      <div>{t('blender:projects:loading')}</div>
    ) : (
      <EmptyState icon={<Check />} title={BLENDER_PLAIN_TEXTS.emptyTitle} hint={t('blender:projects:empty:no versions')} />
    );
  } else if (sorted.length === 0) {
    body = (
      <EmptyState
        icon={<Check />}
        title={search.trim() !== '' ? t('blender:projects:empty:no search matches', { search }) : t('blender:projects:empty:no filter matches')}
        action={search.trim() === '' && channels.size + categories.size > 0 ? <ClearFiltersButton f={filterSets} /> : undefined}
      />
    );
  } else {
    const props = {
      sections,
      headers: showsSectionHeaders(sections),
      collapsed,
      onToggleSection: (key: string) => setCollapsed(toggleCollapsed(collapsed, key)),
      sectionLabel,
      dropdown,
      addonCounts,
      themes,
      running,
      pending,
      launch,
      status,
    };
    body = (
      <DragArea ids={dragIds} grid={view !== 'List'} onDrop={onDrop}>
        {view === 'List' ? <VersionsList {...props} sorting={sorting} setSorting={setSorting} /> : <VersionsGrid {...props} />}
      </DragArea>
    );
  }

  return (
    <div data-page="blenderProjects" className="flex h-full flex-col gap-2 p-2">
      <div className="flex items-center gap-2">
        <Button
          title={t('blender:projects:tooltip:refresh')}
          aria-label={t('blender:projects:tooltip:refresh')}
          disabled={refreshing || listQuery.isFetching}
          onClick={refresh}
        >
          <RefreshCw className={`size-4 ${refreshing || listQuery.isFetching ? 'animate-spin' : ''}`} />
        </Button>
        <Button
          title={t('blender:projects:tooltip:browse extensions')}
          aria-label={t('blender:projects:tooltip:browse extensions')}
          onClick={() => void getRouter().navigate({ to: '/content', search: { tab: 'blender' } as never })}
        >
          <Puzzle className="size-4" />
        </Button>
        <SearchBox accent="orange" placeholder={t('blender:projects:placeholder:search')} value={search} onChange={setSearch} />
        <VersionFilterButton all={all} f={filterSets} />
        <ViewSwitch view={view} libraryMode={libraryMode} onChange={storeView} />
        <Button
          className="ml-auto border-transparent text-white hover:opacity-90"
          style={BRAND}
          onClick={() => void getRouter().navigate({ to: '/installs', search: { tab: 'blender' } as never })}
        >
          {t('blender:projects:button:download blender')}
        </Button>
      </div>
      <RemovalLeftovers />
      <div className="min-h-0 flex-1 overflow-auto">{body}</div>
      <ActivityStack />
    </div>
  );
}
