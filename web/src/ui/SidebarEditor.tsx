// The sidebar's editor: the entries in their order, each shown or hidden and renamed, dragged into place.
import { DndContext, closestCenter, type DragEndEvent } from '@dnd-kit/core';
import { SortableContext, useSortable, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { GripVertical } from 'lucide-react';
import { moveEntry, type SidebarId } from '../lib/sidebar';
import { useDragSensors } from './dragSensor';

/** The stored arrangement of the sidebar that the editor changes. */
export interface SidebarArrangement {
  order: SidebarId[];
  hidden: Set<SidebarId>;
  labels: Record<string, string>;
  saveOrder(order: SidebarId[]): void;
  saveHidden(hidden: Set<SidebarId>): void;
  saveLabels(labels: Record<string, string>): void;
}

function EditRow({
  id,
  label,
  defaultLabel: def,
  visible,
  onVisible,
  onLabel,
}: {
  id: SidebarId;
  label: string;
  defaultLabel: string;
  visible: boolean;
  onVisible: (v: boolean) => void;
  onLabel: (v: string) => void;
}) {
  const { attributes, listeners, setNodeRef, transform, transition } = useSortable({ id });
  return (
    <div
      ref={setNodeRef}
      style={{ transform: transform ? `translate3d(0, ${transform.y}px, 0)` : undefined, transition }}
      className="flex items-center gap-2 rounded-md px-2 py-1"
      data-entry={id}
    >
      <button aria-label={`Drag to reorder ${label}`} className="cursor-grab text-muted-foreground" {...attributes} {...listeners}>
        <GripVertical size={14} />
      </button>
      <input type="checkbox" checked={visible} onChange={(e) => onVisible(e.target.checked)} aria-label={`Show ${label}`} />
      <input
        defaultValue={label === def ? '' : label}
        placeholder={def}
        className="min-w-0 flex-1 rounded border border-border bg-transparent px-1.5 py-0.5 text-sm"
        onBlur={(e) => onLabel(e.target.value.trim())}
        onKeyDown={(e) => e.key === 'Enter' && (e.target as HTMLInputElement).blur()}
      />
    </div>
  );
}

/** The entries in their stored order; `labelOf` is an entry's shown label, `defaultLabelOf` its own. */
export function SidebarEditor({
  s,
  labelOf,
  defaultLabelOf,
}: {
  s: SidebarArrangement;
  labelOf: (id: SidebarId) => string;
  defaultLabelOf: (id: SidebarId) => string;
}) {
  const sensors = useDragSensors(4);
  const onDragEnd = (e: DragEndEvent) => {
    if (!e.over || e.active.id === e.over.id) return;
    s.saveOrder(moveEntry(s.order, s.order.indexOf(e.active.id as SidebarId), s.order.indexOf(e.over.id as SidebarId)));
  };
  return (
    <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
      <SortableContext items={s.order} strategy={verticalListSortingStrategy}>
        {s.order.map((id) => (
          <EditRow
            key={id}
            id={id}
            label={labelOf(id)}
            defaultLabel={defaultLabelOf(id)}
            visible={!s.hidden.has(id)}
            onVisible={(v) => {
              const h = new Set(s.hidden);
              if (v) h.delete(id);
              else h.add(id);
              s.saveHidden(h);
            }}
            onLabel={(v) => {
              const l = { ...s.labels };
              if (v) l[id] = v;
              else delete l[id];
              s.saveLabels(l);
            }}
          />
        ))}
      </SortableContext>
    </DndContext>
  );
}
