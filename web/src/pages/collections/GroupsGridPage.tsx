// The groups view: all groups, a filter set of them, or one collection's,
// in grid or list form, with search, filters, the favourites section,
// selection with bulk delete and export, the context menu and reorder mode.
import { useMemo, useState, type MouseEvent } from 'react';
import { useNavigate } from '@tanstack/react-router';
import { useTranslation } from 'react-i18next';
import { FolderHeart, SearchX, Star } from 'lucide-react';
import {
  clickSelects,
  favouritesSplit,
  itemBreakdown,
  passesFilters,
  reorderStart,
  sourceGroups,
  tagChoices,
  toggled,
  type BreakdownLookups,
  type CollectionEntry,
  type GroupEntry,
} from '../../lib/groups';
import {
  confirmDeleteCollection,
  openAddExistingGroupToParentCollection,
  openCreateCollection,
  openEditCollection,
  type GroupRecord,
} from '../../ui/collections/entries';
import { EmptyState } from '../../ui/EmptyState';
import { useViewMode } from '../../ui/persisted';
import { useEnabledPlugins } from '../../ui/plugins/queries';
import { toastThrownError } from '../../ui/toasts';
import { useStatusColours, type MenuAt } from '../../ui/widgets';
import {
  addToCollection,
  bulkDelete,
  bulkExport,
  duplicateGroup,
  exportGroup,
  saveOrder,
  setStatus,
  toggleFavorite,
  useBlenderInstalls,
  useCollections,
  useColourMap,
  useGroups,
  useProjects,
} from './data';
import { GroupCard } from './GroupCard';
import { GroupContextMenu } from './GroupContextMenu';
import { GroupRow } from './GroupRow';
import { GroupsToolbar } from './GroupsToolbar';
import { ReorderArea } from './ReorderArea';

export interface GroupsGridPageProps {
  groupIdFilter?: ReadonlySet<string> | null;
  parentCollection?: CollectionEntry | null;
  onOpenGroup?: (id: string) => void;
}

const none = new Set<string>();

export function GroupsGridPage({ groupIdFilter, parentCollection, onOpenGroup }: GroupsGridPageProps) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const groups = useGroups();
  const collections = useCollections();
  const projects = useProjects();
  const blender = useBlenderInstalls();
  const enabledPlugins = useEnabledPlugins();
  const statusColours = useStatusColours();
  const accents = useColourMap('environmentCollectionAccentColorsGet');
  const tagColours = useColourMap('environmentTagColorsGet');
  const [mode, setMode] = useViewMode('collections');
  const [search, setSearch] = useState('');
  const [activeTags, setActiveTags] = useState<Set<string>>(none);
  const [activeStatuses, setActiveStatuses] = useState<Set<string>>(none);
  const [selection, setSelection] = useState<Set<string>>(none);
  const [pending, setPending] = useState<string[] | null>(null);
  const [menu, setMenu] = useState<{ at: MenuAt; id: string } | null>(null);

  const favoritesBox = collections.find((c) => c.isFavorites === true);
  const isFavoritesPage = parentCollection?.isFavorites === true;
  const lookups: BreakdownLookups = useMemo(
    () => ({ projects, blender, plugins: enabledPlugins.map((p) => ({ id: p.folder, name: p.manifest.name })) }),
    [projects, blender, enabledPlugins],
  );
  const source = useMemo(() => sourceGroups(groups, parentCollection, groupIdFilter), [groups, parentCollection, groupIdFilter]);
  const shown = useMemo(
    () => source.filter((g) => passesFilters(g, { search, tags: activeTags, statuses: activeStatuses }, projects)),
    [source, search, activeTags, activeStatuses, projects],
  );
  const split = favouritesSplit(shown, favoritesBox !== undefined);
  const breakdown = (g: GroupEntry) =>
    itemBreakdown(g, lookups)
      .map((l) => `${l.count} ${'text' in l.label ? l.label.text : t(l.label.key, l.label.values)}`)
      .join('\n');

  const open = (id: string) => (onOpenGroup ? onOpenGroup(id) : void navigate({ to: '/collections/groups/$collectionId', params: { collectionId: id } }));
  const activate = (g: GroupEntry) => (e: { ctrlKey: boolean; metaKey: boolean }) => {
    if (clickSelects(e.ctrlKey || e.metaKey, selection.size)) setSelection(toggled(selection, g.id));
    else open(g.id);
  };
  const addToShown = (created: GroupRecord) => {
    if (!parentCollection || isFavoritesPage) return;
    void addToCollection(parentCollection.id, created.id);
  };
  const create = () => void openCreateCollection(null, addToShown);
  const addExisting =
    parentCollection && !isFavoritesPage
      ? () =>
          void openAddExistingGroupToParentCollection(
            parentCollection.id,
            source.map((g) => g.id),
          )
      : undefined;
  const remove = (g: GroupEntry) => void confirmDeleteCollection(g as GroupRecord).catch(toastThrownError);
  const edit = (g: GroupEntry) => void openEditCollection(g as GroupRecord).catch(toastThrownError);
  const startReorder = () => {
    setSearch('');
    setSelection(none);
    setPending(reorderStart(parentCollection, source));
  };

  const menuGroup = menu ? groups.find((g) => g.id === menu.id) : undefined;
  const itemFor = (g: GroupEntry) => {
    const common = {
      group: g,
      breakdown: breakdown(g),
      selected: selection.has(g.id),
      statusColours,
      accent: accents[g.id],
      tagColours,
      onActivate: activate(g),
      onContextMenu: (e: MouseEvent) => {
        e.preventDefault();
        setMenu({ at: { x: e.clientX, y: e.clientY }, id: g.id });
      },
    };
    return mode === 'List' ? (
      <GroupRow key={g.id} {...common} onToggleFavorite={() => void toggleFavorite(g, favoritesBox)} onDelete={() => remove(g)} />
    ) : (
      <GroupCard key={g.id} {...common} />
    );
  };
  const block = (list: GroupEntry[]) =>
    mode === 'List' ? (
      <div className="flex flex-col gap-0.5" data-groups-list>
        {list.map(itemFor)}
      </div>
    ) : (
      <div className="grid gap-3" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(125px, 1fr))' }} data-groups-grid>
        {list.map(itemFor)}
      </div>
    );

  let body;
  if (source.length === 0) {
    const hint = isFavoritesPage
      ? t('collections:groups:empty:favorites')
      : parentCollection
        ? t('collections:groups:empty:filtered')
        : t('collections:groups:empty:default');
    body = (
      <div className="rounded-xl border border-border bg-card">
        <EmptyState
          icon={<FolderHeart />}
          title={isFavoritesPage ? 'No favourite groups yet' : 'No groups here yet'}
          hint={hint}
          action={
            !isFavoritesPage && (
              <div className="flex gap-2">
                <button type="button" className="h-8 rounded-md bg-primary px-3 text-sm text-primary-foreground" onClick={create}>
                  {t('collections:groups:button:new group')}
                </button>
                {addExisting && (
                  <button type="button" className="h-8 rounded-md border border-border px-3 text-sm hover:bg-muted" onClick={addExisting}>
                    {t('collections:groups:button:add existing group')}
                  </button>
                )}
              </div>
            )
          }
        />
      </div>
    );
  } else if (shown.length === 0) {
    body = <EmptyState icon={<SearchX />} title={t('collections:groups:empty:no matches')} />;
  } else if (pending) {
    body = <ReorderArea order={pending} setOrder={setPending} groups={groups} mode={mode} statusColours={statusColours} onEdit={edit} onDelete={remove} />;
  } else {
    body = (
      <div className="flex flex-col gap-4">
        {split.favorites.length > 0 && (
          <section className="flex flex-col gap-2" data-favorites-section>
            <h2 className="flex items-center gap-2 text-sm font-semibold">
              <Star size={14} className="fill-yellow-400 text-yellow-400" />
              {t('collections:groups:section:favorites')}
              <span className="rounded-full bg-muted px-1.5 text-xs">{split.favorites.length}</span>
            </h2>
            {block(split.favorites)}
          </section>
        )}
        {split.others.length > 0 && block(split.others)}
      </div>
    );
  }

  return (
    <div className="flex flex-col gap-4" data-groups-view>
      <GroupsToolbar
        embedded={onOpenGroup !== undefined}
        search={search}
        setSearch={setSearch}
        reordering={pending !== null}
        mode={mode}
        setMode={setMode}
        tags={tagChoices(source)}
        tagColours={tagColours}
        statusColours={statusColours}
        activeTags={activeTags}
        activeStatuses={activeStatuses}
        toggleTag={(tag) => setActiveTags(toggled(activeTags, tag))}
        toggleStatus={(s) => setActiveStatuses(toggled(activeStatuses, s))}
        clearFilters={() => {
          setActiveTags(none);
          setActiveStatuses(none);
        }}
        selected={selection.size}
        onBulkDelete={() => void bulkDelete([...selection]).then((done) => done && setSelection(none))}
        onBulkExport={() => void bulkExport([...selection]).then((done) => done && setSelection(none))}
        clearSelection={() => setSelection(none)}
        onCancelReorder={() => setPending(null)}
        onDoneReorder={() => {
          const order = pending ?? [];
          setPending(null);
          void saveOrder(parentCollection, order);
        }}
        manage={isFavoritesPage ? null : { create, addExisting, reorder: startReorder }}
      />
      {body}
      {menu && menuGroup && (
        <GroupContextMenu
          at={menu.at}
          group={menuGroup}
          statusColours={statusColours}
          onClose={() => setMenu(null)}
          actions={{
            open: () => open(menuGroup.id),
            toggleFavorite: () => void toggleFavorite(menuGroup, favoritesBox),
            rename: () => edit(menuGroup),
            duplicate: () => void duplicateGroup(menuGroup, parentCollection),
            exportGroup: () => void exportGroup(menuGroup),
            setStatus: (s) => void setStatus(menuGroup, s),
            remove: () => remove(menuGroup),
          }}
        />
      )}
    </div>
  );
}
