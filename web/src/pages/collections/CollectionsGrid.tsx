// The collections index's grid: a tile to create one, then one square tile
// per collection with its cover or a mosaic of its groups' pictures; tiles
// open on click, Enter or Space, have a context menu and can be dragged.
import { useState, type MouseEvent } from 'react';
import { useNavigate } from '@tanstack/react-router';
import { useTranslation } from 'react-i18next';
import { DndContext, closestCenter, type DragEndEvent } from '@dnd-kit/core';
import { useDragSensors } from '../../ui/dragSensor';
import { SortableContext, rectSortingStrategy, useSortable } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { Layers, Plus, Star } from 'lucide-react';
import { dropOrder, tileCount, tilePictures, type CollectionEntry, type GroupEntry } from '../../lib/groups';
import { confirmDeleteParentCollection, openCreateParentCollection, openEditParentCollection } from '../../ui/collections/entries';
import { toastThrownError } from '../../ui/toasts';
import { FloatingMenu, localImageUrl, MenuItem, useImageProbe, type MenuAt } from '../../ui/widgets';
import { clearCollectionCover, reorderCollections, useCollections, useGroups } from './data';
import { pictureLoadFailed } from './pictureFaults';

function Tile({ c, groups, onOpen, onMenu }: { c: CollectionEntry; groups: GroupEntry[]; onOpen: () => void; onMenu: (e: MouseEvent) => void }) {
  const { t } = useTranslation();
  const s = useSortable({ id: c.id });
  const cover = c.coverPath ? localImageUrl(c.coverPath) : null;
  const [failed, setFailed] = useState<string | null>(null);
  useImageProbe(cover, () => {
    setFailed(cover);
    if (c.coverPath) void pictureLoadFailed(`collection:${c.id}`, c.coverPath, () => clearCollectionCover(c));
  });
  const pictures = cover && failed !== cover ? [] : tilePictures(c, groups);
  const fav = c.isFavorites === true;
  return (
    <div
      ref={s.setNodeRef}
      {...s.attributes}
      {...s.listeners}
      role="button"
      tabIndex={0}
      aria-label={c.name}
      data-collection-tile={c.id}
      style={{ transform: CSS.Transform.toString(s.transform), transition: s.transition, opacity: s.isDragging ? 0.35 : 1 }}
      className={`group relative aspect-square cursor-pointer overflow-hidden rounded-xl border bg-muted focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring ${fav ? 'border-2 border-yellow-400' : 'border-border'}`}
      onClick={onOpen}
      onKeyDown={(e) => {
        s.listeners?.onKeyDown?.(e);
        if (e.target !== e.currentTarget || (e.key !== 'Enter' && e.key !== ' ')) return;
        e.preventDefault();
        onOpen();
      }}
      onContextMenu={onMenu}
    >
      {cover && failed !== cover ? (
        <img src={cover} alt="" className="absolute inset-0 size-full object-cover" data-tile-cover />
      ) : pictures.length === 1 ? (
        <img src={localImageUrl(pictures[0])} alt="" className="absolute inset-0 size-full object-cover" data-tile-mosaic />
      ) : pictures.length > 1 ? (
        <div className="absolute inset-0 grid grid-cols-2" data-tile-mosaic>
          {pictures.map((p) => (
            <img key={p} src={localImageUrl(p)} alt="" className="size-full object-cover" />
          ))}
        </div>
      ) : (
        <Layers aria-hidden className="absolute inset-0 m-auto size-10 text-muted-foreground/50" />
      )}
      <div aria-hidden className="absolute inset-x-0 top-0 h-1/3 bg-gradient-to-b from-black/60 opacity-0 transition group-hover:opacity-100" />
      <div aria-hidden className="absolute inset-x-0 bottom-0 h-1/2 bg-gradient-to-t from-black/80" />
      {fav && (
        <span className="absolute left-1.5 top-1.5 text-yellow-400" title={t('collections:index:tooltip:built-in favorites')} data-favorites-star>
          <Star size={14} className="fill-current" />
        </span>
      )}
      <div className="absolute inset-x-0 bottom-0 p-2 text-white">
        <div className="line-clamp-2 text-sm font-semibold">{c.name}</div>
        <div className="text-xs opacity-80">{t('collections:groups:n items', { count: tileCount(c, groups) })}</div>
      </div>
    </div>
  );
}

export function CollectionsGrid({ onOpenCollection }: { onOpenCollection?: (id: string) => void }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const collections = useCollections();
  const groups = useGroups();
  const [menu, setMenu] = useState<{ at: MenuAt; c: CollectionEntry } | null>(null);
  const sensors = useDragSensors(4);
  const open = (id: string) => (onOpenCollection ? onOpenCollection(id) : void navigate({ to: '/collections/$parentId', params: { parentId: id } }));
  const ids = collections.map((c) => c.id);
  const onEnd = (e: DragEndEvent) => {
    const next = dropOrder(ids, String(e.active.id), e.over ? String(e.over.id) : null);
    if (next.some((id, i) => id !== ids[i])) void reorderCollections(next);
  };
  const close = () => setMenu(null);
  return (
    <>
      <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onEnd}>
        <SortableContext items={ids} strategy={rectSortingStrategy}>
          <div className="grid gap-3" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(120px, 130px))' }} data-collections-grid>
            <button
              type="button"
              className="flex aspect-square flex-col items-center justify-center gap-2 rounded-xl border-2 border-dashed border-border p-2 text-center text-xs text-muted-foreground hover:bg-muted"
              onClick={() => void openCreateParentCollection().catch(toastThrownError)}
            >
              <Plus size={20} />
              {t('collections:index:button:create a new collection')}
            </button>
            {collections.map((c) => (
              <Tile
                key={c.id}
                c={c}
                groups={groups}
                onOpen={() => open(c.id)}
                onMenu={(e) => {
                  e.preventDefault();
                  setMenu({ at: { x: e.clientX, y: e.clientY }, c });
                }}
              />
            ))}
          </div>
        </SortableContext>
      </DndContext>
      {menu && (
        <FloatingMenu x={menu.at.x} y={menu.at.y} onClose={close} label={menu.c.name}>
          <MenuItem
            label={t('collections:groups:menuitem:open collection')}
            onClick={() => {
              close();
              open(menu.c.id);
            }}
          />
          <MenuItem
            label={t('collections:index:menuitem:edit')}
            onClick={() => {
              close();
              void openEditParentCollection(menu.c).catch(toastThrownError);
            }}
          />
          <MenuItem
            destructive
            label={t('collections:groups:menuitem:delete collection')}
            onClick={() => {
              close();
              void confirmDeleteParentCollection(menu.c).catch(toastThrownError);
            }}
          />
        </FloatingMenu>
      )}
    </>
  );
}
