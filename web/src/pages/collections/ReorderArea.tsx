// Reorder mode's body: the pending order as sortable cards or compact rows,
// with edit and delete at hand and the page scrolling by itself near its edges.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { DndContext, DragOverlay, closestCenter, type DragEndEvent, type DragStartEvent } from '@dnd-kit/core';
import { useDragSensors } from '../../ui/dragSensor';
import { SortableContext, rectSortingStrategy, useSortable, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { GripVertical, Pencil, Trash2 } from 'lucide-react';
import { autoScrollStep, dropOrder, itemCount, type GroupEntry } from '../../lib/groups';
import type { ViewMode } from '../../lib/persisted';
import { isStatusKey, statusColour } from '../../lib/widgets';
import { useGroupPicture } from './GroupCard';

interface ItemProps {
  group: GroupEntry;
  mode: ViewMode;
  statusColours?: Record<string, string>;
  onEdit: (g: GroupEntry) => void;
  onDelete: (g: GroupEntry) => void;
}

function Buttons({ group, onEdit, onDelete }: Pick<ItemProps, 'group' | 'onEdit' | 'onDelete'>) {
  const { t } = useTranslation();
  return (
    <span className="flex gap-1">
      <button
        type="button"
        title={t('collections:groups:tooltip:edit collection')}
        aria-label={t('collections:groups:tooltip:edit collection')}
        className="inline-flex size-6 items-center justify-center rounded bg-background/80 hover:bg-muted"
        onPointerDown={(e) => e.stopPropagation()}
        onClick={() => onEdit(group)}
      >
        <Pencil size={12} />
      </button>
      <button
        type="button"
        title={t('collections:groups:tooltip:delete collection')}
        aria-label={t('collections:groups:tooltip:delete collection')}
        className="inline-flex size-6 items-center justify-center rounded bg-background/80 text-destructive hover:bg-destructive/10"
        onPointerDown={(e) => e.stopPropagation()}
        onClick={() => onDelete(group)}
      >
        <Trash2 size={12} />
      </button>
    </span>
  );
}

function ItemLook({ group, mode, statusColours, onEdit, onDelete }: ItemProps) {
  const { t } = useTranslation();
  const src = useGroupPicture(group);
  const dot = isStatusKey(group.status) ? statusColour(group.status, statusColours) : null;
  if (mode === 'List')
    return (
      <div className="flex items-center gap-2 rounded-md border border-border bg-card px-2 py-1.5 text-sm">
        <GripVertical size={14} className="text-muted-foreground" />
        {dot && <span className="size-2.5 rounded-full" style={{ background: dot }} />}
        <span className="min-w-0 flex-1 truncate" data-group-name>
          {group.name}
        </span>
        <span className="text-xs text-muted-foreground">{t('collections:groups:n items', { count: itemCount(group) })}</span>
        <Buttons group={group} onEdit={onEdit} onDelete={onDelete} />
      </div>
    );
  return (
    <div className="relative aspect-[2/3] overflow-hidden rounded-xl border border-border bg-muted">
      {src && <img src={src} alt="" className="absolute inset-0 size-full object-cover" />}
      <span className="absolute left-1.5 top-1.5 rounded bg-background/80 p-0.5">
        <GripVertical size={12} />
      </span>
      <span className="absolute right-1.5 top-1.5">
        <Buttons group={group} onEdit={onEdit} onDelete={onDelete} />
      </span>
      <span
        className={`absolute inset-x-0 bottom-0 line-clamp-2 p-2 text-sm font-semibold ${src ? 'bg-gradient-to-t from-black/80 text-white' : ''}`}
        data-group-name
      >
        {group.name}
      </span>
    </div>
  );
}

function SortableItem(p: ItemProps) {
  const s = useSortable({ id: p.group.id });
  return (
    <div
      ref={s.setNodeRef}
      style={{ transform: CSS.Transform.toString(s.transform), transition: s.transition, opacity: s.isDragging ? 0.35 : 1 }}
      data-reorder-item={p.group.id}
      className="touch-none"
      {...s.attributes}
      {...s.listeners}
    >
      <ItemLook {...p} />
    </div>
  );
}

/** Scrolls the nearest scrolling ancestor by itself while a drag is on. */
function useEdgeScroll(area: React.RefObject<HTMLElement | null>, dragging: boolean) {
  useEffect(() => {
    if (!dragging) return;
    let scroller: HTMLElement | null = area.current;
    while (scroller && !(scroller.scrollHeight > scroller.clientHeight && /auto|scroll/.test(getComputedStyle(scroller).overflowY)))
      scroller = scroller.parentElement;
    const target = scroller ?? document.scrollingElement;
    if (!(target instanceof HTMLElement)) return;
    let y: number | null = null;
    const onMove = (e: PointerEvent) => {
      y = e.clientY;
    };
    let frame = 0;
    const tick = () => {
      if (y !== null) {
        const r = target === document.scrollingElement ? { top: 0, bottom: window.innerHeight } : target.getBoundingClientRect();
        const step = autoScrollStep(y, r.top, r.bottom);
        if (step !== 0) target.scrollTop += step;
      }
      frame = requestAnimationFrame(tick);
    };
    window.addEventListener('pointermove', onMove);
    frame = requestAnimationFrame(tick);
    return () => {
      window.removeEventListener('pointermove', onMove);
      cancelAnimationFrame(frame);
    };
  }, [area, dragging]);
}

export function ReorderArea({
  order,
  setOrder,
  groups,
  mode,
  statusColours,
  onEdit,
  onDelete,
}: {
  order: string[];
  setOrder: (o: string[]) => void;
  groups: readonly GroupEntry[];
  mode: ViewMode;
  statusColours?: Record<string, string>;
  onEdit: (g: GroupEntry) => void;
  onDelete: (g: GroupEntry) => void;
}) {
  const { t } = useTranslation();
  const sensors = useDragSensors();
  const [active, setActive] = useState<string | null>(null);
  const area = useRef<HTMLDivElement>(null);
  useEdgeScroll(area, active !== null);
  const byId = new Map(groups.map((g) => [g.id, g]));
  const drawn = order.filter((id) => byId.has(id));
  const onStart = (e: DragStartEvent) => setActive(String(e.active.id));
  const onEnd = (e: DragEndEvent) => {
    setActive(null);
    setOrder(dropOrder(order, String(e.active.id), e.over ? String(e.over.id) : null));
  };
  const dragged = active ? byId.get(active) : undefined;
  const item = (g: GroupEntry) => <SortableItem key={g.id} group={g} mode={mode} statusColours={statusColours} onEdit={onEdit} onDelete={onDelete} />;
  return (
    <div className="flex flex-col gap-3" data-reorder-area>
      <p className="flex items-center gap-2 text-sm text-muted-foreground">
        <GripVertical size={14} />
        {t('collections:groups:instructions:reorder mode')}
      </p>
      <div ref={area} className="rounded-xl border border-border bg-card p-3">
        <DndContext sensors={sensors} collisionDetection={closestCenter} onDragStart={onStart} onDragEnd={onEnd} onDragCancel={() => setActive(null)}>
          <SortableContext items={drawn} strategy={mode === 'List' ? verticalListSortingStrategy : rectSortingStrategy}>
            {mode === 'List' ? (
              <div className="flex flex-col gap-1">{drawn.map((id) => item(byId.get(id)!))}</div>
            ) : (
              <div className="grid gap-[10px]" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(110px, 1fr))' }}>
                {drawn.map((id) => item(byId.get(id)!))}
              </div>
            )}
          </SortableContext>
          <DragOverlay dropAnimation={null}>
            {dragged && (
              <div
                style={{ opacity: 0.95, width: mode === 'List' ? '20rem' : '10rem', transform: mode === 'List' ? 'rotate(1deg)' : 'rotate(2deg) scale(1.03)' }}
              >
                <ItemLook group={dragged} mode={mode} statusColours={statusColours} onEdit={onEdit} onDelete={onDelete} />
              </div>
            )}
          </DragOverlay>
        </DndContext>
      </div>
    </div>
  );
}
