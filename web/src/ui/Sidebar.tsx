// The sidebar: the user's arrangement of entries, editable in place.
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { Link, useRouter, useRouterState } from '@tanstack/react-router';
import { DndContext, closestCenter, type DragEndEvent } from '@dnd-kit/core';
import { useDragSensors } from './dragSensor';
import { SortableContext, useSortable, verticalListSortingStrategy } from '@dnd-kit/sortable';
import {
  AlignLeft,
  Blocks,
  Bookmark,
  Box,
  Compass,
  Download,
  Flag,
  FolderHeart,
  GripVertical,
  Home,
  Layers,
  Library,
  ListTodo,
  Package,
  Puzzle,
  Rocket,
  Settings,
  Sparkles,
  Star,
  type LucideIcon,
} from 'lucide-react';
import { Tooltip } from 'radix-ui';
import { useTranslation } from 'react-i18next';
import { type ICON_KEYS, SIDEBAR_KEYS, moveEntry, readHidden, readOrder, readStringMap, type SidebarId } from '../lib/sidebar';
import { toastSuccess } from './toasts';
import { DownloadsIndicator, UpdateBell } from './Indicators';
import { PluginPageIcon, usePluginPages } from './plugins/contributions';

export const ENTRIES: Record<SidebarId, { to: string; label: string; icon: LucideIcon }> = {
  library: { to: '/library', label: 'Library', icon: Blocks },
  content: { to: '/content', label: 'Community', icon: Library },
  collectionsLibrary: { to: '/collections', label: 'Collections', icon: Layers },
  installs: { to: '/installs', label: 'Installs', icon: Download },
  resources: { to: '/packages/repositories', label: 'resources', icon: Package },
  plugins: { to: '/plugins', label: 'Plugins', icon: Puzzle },
  settings: { to: '/settings', label: 'Settings', icon: Settings },
  logs: { to: '/log', label: 'logs', icon: AlignLeft },
};

const ICONS: Record<(typeof ICON_KEYS)[number], LucideIcon> = {
  unity: Box,
  blender: Sparkles,
  download: Download,
  library: Library,
  'folder-heart': FolderHeart,
  'list-todo': ListTodo,
  package: Package,
  sparkles: Sparkles,
  'align-left': AlignLeft,
  star: Star,
  home: Home,
  rocket: Rocket,
  flag: Flag,
  bookmark: Bookmark,
  layers: Layers,
  compass: Compass,
};

const firstSegment = (p: string) => p.split('/')[1] ?? '';

function useStored() {
  const [order, setOrder] = useState(() => readOrder(localStorage.getItem(SIDEBAR_KEYS.order)));
  const [hidden, setHidden] = useState(() => readHidden(localStorage));
  const [labels, setLabels] = useState(() => readStringMap(localStorage.getItem(SIDEBAR_KEYS.labels)));
  const [icons, setIcons] = useState(() => readStringMap(localStorage.getItem(SIDEBAR_KEYS.icons)));
  return {
    order,
    hidden,
    labels,
    icons,
    saveOrder: (o: SidebarId[]) => (setOrder(o), localStorage.setItem(SIDEBAR_KEYS.order, JSON.stringify(o))),
    saveHidden: (h: Set<SidebarId>) => (setHidden(h), localStorage.setItem(SIDEBAR_KEYS.hidden, JSON.stringify([...h]))),
    saveLabels: (l: Record<string, string>) => (setLabels(l), localStorage.setItem(SIDEBAR_KEYS.labels, JSON.stringify(l))),
    saveIcons: (i: Record<string, string>) => (setIcons(i), localStorage.setItem(SIDEBAR_KEYS.icons, JSON.stringify(i))),
  };
}

function EditRow({
  id,
  label,
  visible,
  onVisible,
  onLabel,
}: {
  id: SidebarId;
  label: string;
  visible: boolean;
  onVisible: (v: boolean) => void;
  onLabel: (v: string) => void;
}) {
  const { attributes, listeners, setNodeRef, transform, transition } = useSortable({ id });
  const { t } = useTranslation();
  const def = t(ENTRIES[id].label);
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

function NavTip({ label, children, wide }: { label: string; children: ReactNode; wide: boolean }) {
  if (wide) return <>{children}</>;
  return (
    <Tooltip.Root>
      <Tooltip.Trigger asChild>{children}</Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content side="right" sideOffset={6} className="z-50 rounded border border-border bg-popover px-2 py-1 text-xs text-popover-foreground shadow">
          {label}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}

export function Sidebar() {
  const s = useStored();
  const { t } = useTranslation();
  const router = useRouter();
  const path = useRouterState({ select: (st) => st.location.pathname });
  const [editing, setEditing] = useState(false);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [pressed, setPressed] = useState<string | null>(null);
  const sensors = useDragSensors(4);
  const labelOf = (id: SidebarId) => s.labels[id] ?? t(ENTRIES[id].label);
  const visible = useMemo(() => s.order.filter((id) => !s.hidden.has(id)), [s.order, s.hidden]);

  const section = firstSegment(path);
  useEffect(() => setPressed(null), [section]);
  useEffect(() => {
    if (!pressed) return;
    const timer = setTimeout(() => setPressed(null), 1500);
    return () => clearTimeout(timer);
  }, [pressed]);

  const onDragEnd = (e: DragEndEvent) => {
    if (!e.over || e.active.id === e.over.id) return;
    s.saveOrder(moveEntry(s.order, s.order.indexOf(e.active.id as SidebarId), s.order.indexOf(e.over.id as SidebarId)));
  };
  const finishEditing = () => {
    setEditing(false);
    toastSuccess('Sidebar order saved.');
  };

  return (
    <nav
      aria-label="Sidebar"
      className={`orvandel-sidebar flex shrink-0 flex-col gap-1 border-r border-border bg-card p-1.5 ${editing ? 'w-60' : 'w-12'}`}
      onContextMenu={(e) => {
        e.preventDefault();
        setMenu({ x: e.clientX, y: e.clientY });
      }}
    >
      {editing ? (
        <>
          <div className="flex items-center justify-between px-2 py-1 text-sm font-semibold">
            Editing layout
            <button className="text-primary" onClick={finishEditing}>
              Done
            </button>
          </div>
          <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
            <SortableContext items={s.order} strategy={verticalListSortingStrategy}>
              {s.order.map((id) => (
                <EditRow
                  key={id}
                  id={id}
                  label={labelOf(id)}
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
        </>
      ) : (
        visible.map((id) => {
          const e = ENTRIES[id];
          const Icon = ICONS[s.icons[id] as keyof typeof ICONS] ?? e.icon;
          // A plugin's own page lights its own entry, not the plugins page's.
          const active = pressed ? pressed === id : firstSegment(path) === firstSegment(e.to) && !(id === 'plugins' && path.startsWith('/plugins/'));
          const label = labelOf(id);
          return (
            <NavTip key={id} label={label} wide={false}>
              <Link
                to={e.to as never}
                aria-label={label}
                data-entry={id}
                data-active={active || undefined}
                className={`relative flex size-9 items-center justify-center rounded-md ${active ? 'bg-muted text-foreground before:absolute before:left-0 before:h-5 before:w-[3px] before:rounded before:bg-primary' : 'ov-nav-item text-muted-foreground hover:bg-muted'}`}
                onPointerDown={(ev) => {
                  if (ev.button !== 0) return;
                  setPressed(id);
                  void router.navigate({ to: e.to as never });
                }}
                onClick={(ev) => ev.detail > 0 && ev.preventDefault()}
              >
                <Icon size={18} />
              </Link>
            </NavTip>
          );
        })
      )}
      {!editing && <PluginEntries path={path} />}
      <div className="flex-1" />
      <div className={`flex items-center gap-1 ${editing ? 'flex-row' : 'flex-col'}`}>
        <DownloadsIndicator form="sidebar" />
        <UpdateBell />
      </div>
      {menu && (
        <>
          <button aria-label="Close menu" className="fixed inset-0 z-40 cursor-default" onClick={() => setMenu(null)} />
          <div className="fixed z-50 rounded-md border border-border bg-card p-1 shadow-lg" style={{ left: menu.x, top: menu.y }}>
            <button
              className="rounded px-3 py-1.5 text-sm hover:bg-muted"
              onClick={() => {
                setMenu(null);
                if (editing) finishEditing();
                else setEditing(true);
              }}
            >
              {editing ? 'Done editing' : 'Edit sidebar'}
            </button>
          </div>
        </>
      )}
    </nav>
  );
}

/** The sidebar pages of the enabled plugins, below the built-in entries after a divider. */
function PluginEntries({ path }: { path: string }) {
  const pages = usePluginPages('sidebar');
  if (pages.length === 0) return null;
  return (
    <>
      <div className="my-1 h-px w-6 bg-border" role="separator" />
      {pages.map(({ plugin, page }) => {
        const to = `/plugins/${encodeURIComponent(plugin.folder)}/${encodeURIComponent(page.id)}`;
        const active = path === to || path.startsWith(`${to}/`);
        return (
          <NavTip key={`${plugin.folder}/${page.id}`} label={page.title} wide={false}>
            <Link
              to="/plugins/$pluginId/$pageId"
              params={{ pluginId: plugin.folder, pageId: page.id }}
              aria-label={page.title}
              data-plugin-entry={`${plugin.folder}/${page.id}`}
              data-active={active || undefined}
              className={`relative flex size-9 items-center justify-center rounded-md ${active ? 'bg-muted text-foreground before:absolute before:left-0 before:h-5 before:w-[3px] before:rounded before:bg-primary' : 'ov-nav-item text-muted-foreground hover:bg-muted'}`}
            >
              <PluginPageIcon plugin={plugin} page={page} />
            </Link>
          </NavTip>
        );
      })}
    </>
  );
}
