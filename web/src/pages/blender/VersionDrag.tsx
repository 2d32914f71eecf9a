// Drag and drop on the Blender versions page: versions reorder the custom
// order (across sections), category section headers reorder the sections.
import { createContext, useContext, useMemo, type CSSProperties, type ReactNode } from 'react';
import { DndContext, closestCenter, type CollisionDetection, type DragEndEvent } from '@dnd-kit/core';
import { useDragSensors } from '../../ui/dragSensor';
import { SortableContext, rectSortingStrategy, useSortable, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { GripVertical } from 'lucide-react';

type Grip = { setActivatorNodeRef: (el: HTMLElement | null) => void; attributes: object; listeners: object | undefined };
const GripContext = createContext<Grip | null>(null);

// The drag announcements live in the document's body: the table around the rows holds rows only.
const DRAG_ANNOUNCEMENTS = { container: document.body };

/** The drag handle of the sortable item around it; a drag starts only from it. */
export function GripHandle({ label, className = '' }: { label: string; className?: string }) {
  const g = useContext(GripContext);
  return (
    <button
      type="button"
      ref={g?.setActivatorNodeRef}
      aria-label={label}
      title={label}
      className={`inline-flex size-6 shrink-0 cursor-grab items-center justify-center rounded text-muted-foreground/70 hover:bg-muted hover:text-foreground ${className}`}
      {...g?.attributes}
      {...g?.listeners}
    >
      <GripVertical size={14} />
    </button>
  );
}

/** A sortable item's node props and the provider its grip reads. */
export function useSortableItem(id: string) {
  const s = useSortable({ id });
  const grip = useMemo(
    () => ({ setActivatorNodeRef: s.setActivatorNodeRef, attributes: s.attributes, listeners: s.listeners }),
    [s.setActivatorNodeRef, s.attributes, s.listeners],
  );
  const style: CSSProperties = {
    transform: s.transform ? `translate3d(${s.transform.x}px, ${s.transform.y}px, 0)` : undefined,
    transition: s.transition,
    zIndex: s.isDragging ? 20 : undefined,
    position: s.isDragging ? 'relative' : undefined,
  };
  return { ref: s.setNodeRef, style, wrap: (children: ReactNode) => <GripContext.Provider value={grip}>{children}</GripContext.Provider> };
}

/** Ids of the draggable things: `row:` and the section key and folder, `section:` and the section key. */
export const rowId = (sectionKey: string, folder: string) => `row:${sectionKey}\n${folder}`;
export const folderOfRowId = (id: string) => id.slice(id.indexOf('\n') + 1);
export const sectionId = (key: string) => `section:${key}`;

/** A section header lands only on section headers, a version only on versions. */
const sameKind: CollisionDetection = (args) => {
  const kind = String(args.active.id).split(':')[0];
  return closestCenter({ ...args, droppableContainers: args.droppableContainers.filter((c) => String(c.id).split(':')[0] === kind) });
};

export function DragArea({ ids, grid, onDrop, children }: { ids: string[]; grid: boolean; onDrop: (e: DragEndEvent) => void; children: ReactNode }) {
  const sensors = useDragSensors(4);
  return (
    <DndContext sensors={sensors} collisionDetection={sameKind} onDragEnd={onDrop} accessibility={DRAG_ANNOUNCEMENTS}>
      <SortableContext items={ids} strategy={grid ? rectSortingStrategy : verticalListSortingStrategy}>
        {children}
      </SortableContext>
    </DndContext>
  );
}
