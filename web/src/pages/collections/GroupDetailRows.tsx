// The rows of the group detail page: a project, a Blender version and a
// plugin file item, each with its Move menu and Remove button; project and
// Blender rows are sortable from their grip.
import { useState, type CSSProperties, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useRouter } from '@tanstack/react-router';
import { useSortable } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { Archive, ArrowRightLeft, FolderOpen, GripVertical, Play, Puzzle, SlidersHorizontal, Trash2 } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import { formatDateTime, relativeTime } from '../../lib/format';
import type { BlenderMember, ProjectMember } from '../../lib/groupDetail';
import type { GroupEntry } from '../../lib/groups';
import { pluginFileUrl } from '../../lib/plugins';
import type { GuiProject } from '../../lib/projects';
import { statusStripe } from '../../lib/widgets';
import { startProjectBackupFlow } from '../../ui/backup/flows';
import { launchOverlay, OpenUnityButton } from '../../ui/openUnity';
import { runPluginMenuCommand } from '../../ui/plugins/contributions';
import { ManageOrMigrateButton } from '../../ui/projectControls';
import { toastThrownError } from '../../ui/toasts';
import { FloatingMenu, MenuItem, type MenuAt } from '../../ui/widgets';
import '../projects/texts';
import { moveItem, removeBlenderVersion, removePluginItem, removeProject, revealItem, type MoveTarget } from './groupDetailActions';
import './detailTexts';

/** An installed Blender version as this page reads it. */
export interface BlenderInstall {
  folder: string;
  name?: string;
  version?: string;
  category?: string | null;
}

const BUTTON =
  'inline-flex h-7 shrink-0 items-center justify-center gap-1 rounded-md px-2 text-xs font-medium disabled:pointer-events-none disabled:opacity-50';
const SECONDARY = `${BUTTON} border border-border hover:bg-muted`;
const DESTRUCTIVE = `${BUTTON} bg-destructive text-destructive-foreground hover:bg-destructive/90`;
const BADGE_BASE = 'shrink-0 rounded border border-border px-1 text-[10px] font-medium text-muted-foreground';
const BADGE = `${BADGE_BASE} uppercase tracking-wide`;

/** The Move button and its menu of the other groups. */
export function MoveMenu({ group, others, what }: { group: GroupEntry; others: readonly GroupEntry[]; what: MoveTarget }) {
  const { t } = useTranslation();
  const [at, setAt] = useState<MenuAt | null>(null);
  const none = others.length === 0;
  return (
    <>
      <button
        type="button"
        className={SECONDARY}
        disabled={none}
        title={t(none ? 'collections:group:tooltip:no other collections' : 'collections:group:tooltip:move')}
        aria-haspopup="menu"
        aria-expanded={at !== null}
        onClick={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          setAt({ x: r.left, y: r.bottom + 4 });
        }}
        data-move-button
      >
        <ArrowRightLeft size={13} /> {t('collections:group:button:move')}
      </button>
      {at && (
        <FloatingMenu x={at.x} y={at.y} onClose={() => setAt(null)} label={t('collections:group:tooltip:move')}>
          {others.map((g) => (
            <MenuItem
              key={g.id}
              label={g.name}
              onClick={() => {
                setAt(null);
                void moveItem(group.id, g.id, what);
              }}
            />
          ))}
        </FloatingMenu>
      )}
    </>
  );
}

/** A sortable row: drawn at 40 % opacity while dragged, dragged only from its grip. */
function SortableRow({
  id,
  gripLabel,
  style,
  data,
  children,
}: {
  id: string;
  gripLabel: string;
  style?: CSSProperties;
  data: Record<string, string>;
  children: ReactNode;
}) {
  const s = useSortable({ id });
  return (
    <div
      ref={s.setNodeRef}
      style={{ ...style, transform: CSS.Translate.toString(s.transform), transition: s.transition, opacity: s.isDragging ? 0.4 : 1 }}
      className="flex items-center gap-2 rounded-lg border border-border bg-card px-2 py-2"
      {...data}
    >
      <button
        type="button"
        ref={s.setActivatorNodeRef}
        {...s.attributes}
        {...s.listeners}
        aria-label={gripLabel}
        title={gripLabel}
        className="inline-flex size-7 shrink-0 cursor-grab touch-none items-center justify-center rounded text-muted-foreground hover:bg-muted"
        data-grip
      >
        <GripVertical size={14} />
      </button>
      {children}
    </div>
  );
}

function lastModifiedTip(t: (k: string, v?: Record<string, unknown>) => string, p: GuiProject): string {
  const rel = relativeTime(p.last_modified);
  return t('collections:group:tooltip:last modified', { date: formatDateTime(p.last_modified), relative: t(rel.key, { count: rel.count }) });
}

export function ProjectRow({
  group,
  member,
  others,
  statusOverrides,
  statusColours,
}: {
  group: GroupEntry;
  member: ProjectMember<GuiProject>;
  others: readonly GroupEntry[];
  statusOverrides: Record<string, string>;
  statusColours: Record<string, string> | undefined;
}) {
  const { t } = useTranslation();
  const unity = member.kind === 'unity' ? member.project : null;
  return (
    <SortableRow
      id={`p:${member.path}`}
      gripLabel={t('collections:group:aria:reorder project')}
      style={unity ? statusStripe(statusOverrides[member.path], statusColours) : undefined}
      data={{ 'data-project-row': member.path }}
    >
      <div className="flex min-w-0 flex-1 flex-col">
        <span className="flex min-w-0 items-center gap-1.5">
          <span className="truncate text-sm font-medium" title={unity ? lastModifiedTip(t, unity) : member.path} data-member-name>
            {member.name}
          </span>
          {unity && <span className={BADGE}>Unity</span>}
        </span>
        <span className="truncate text-xs text-muted-foreground">{member.path}</span>
      </div>
      {unity && (
        <>
          <OpenUnityButton projectPath={unity.path} unityVersion={unity.unity} unityRevision={unity.unity_revision} />
          <ManageOrMigrateButton project={unity} />
          <button type="button" className={`${BUTTON} bg-green-700 text-white hover:bg-green-800`} onClick={() => void startProjectBackupFlow(unity.path)}>
            <Archive size={13} /> {t('projects:backup')}
          </button>
        </>
      )}
      <MoveMenu group={group} others={others} what={{ kind: 'project', path: member.path }} />
      <button type="button" className={DESTRUCTIVE} onClick={() => void removeProject(group.id, member.path)}>
        <Trash2 size={13} /> {t('projects:remove project')}
      </button>
    </SortableRow>
  );
}

async function openBlender(name: string, folder: string): Promise<void> {
  launchOverlay.show({ projectName: name, engine: 'blender' });
  try {
    await commands.blenderVersionLaunch({ folder });
  } catch (e) {
    launchOverlay.hide();
    toastThrownError(e);
  }
}

export function BlenderRow({
  group,
  member,
  others,
  statusOverrides,
  statusColours,
}: {
  group: GroupEntry;
  member: BlenderMember<BlenderInstall>;
  others: readonly GroupEntry[];
  statusOverrides: Record<string, string>;
  statusColours: Record<string, string> | undefined;
}) {
  const { t } = useTranslation();
  const router = useRouter();
  const install = member.kind === 'installed' ? member.install : null;
  const name = install ? install.name || install.folder : member.kind === 'missing' ? member.name : member.folder;
  const tip = install
    ? [install.version ?? '', install.category ?? ''].filter((x) => x !== '').join(' · ') || install.folder
    : t('collections:group:tooltip:no longer installed');
  return (
    <SortableRow
      id={`b:${member.folder}`}
      gripLabel={t('collections:group:aria:reorder blender version')}
      style={statusStripe(statusOverrides[member.folder], statusColours)}
      data={{ 'data-blender-row': member.folder }}
    >
      <div className="flex min-w-0 flex-1 flex-col">
        <span className="flex min-w-0 items-center gap-1.5">
          <span className="truncate text-sm font-medium" title={tip} data-member-name>
            {name}
          </span>
          <span className={BADGE}>Blender</span>
          {!install && <span className="text-xs text-destructive">{t('collections:group:label:no longer installed')}</span>}
        </span>
        {install?.version && <span className="truncate text-xs text-muted-foreground">{install.version}</span>}
      </div>
      {install && (
        <>
          <button type="button" className={`${BUTTON} bg-[#0369a1] text-white hover:bg-[#075985]`} onClick={() => void openBlender(name, install.folder)}>
            <Play size={13} /> {t('collections:group:button:open blender')}
          </button>
          <button
            type="button"
            className={SECONDARY}
            onClick={() => void router.navigate({ to: '/blender-projects/manage' as never, search: { folder: install.folder } as never })}
          >
            <SlidersHorizontal size={13} /> {t('collections:group:button:manage')}
          </button>
        </>
      )}
      <MoveMenu group={group} others={others} what={{ kind: 'blender', folder: member.folder }} />
      <button type="button" className={DESTRUCTIVE} onClick={() => void removeBlenderVersion(group.id, member.folder)}>
        <Trash2 size={13} /> {t('collections:group:button:remove from collection')}
      </button>
    </SortableRow>
  );
}

/** An enabled plugin as this page reads it: its manifest's name and icon, and the title of its "open-file" command when it has one. */
export interface EnabledPlugin {
  id: string;
  name: string;
  icon?: string;
  openFile?: string;
}

/** A plugin's icon: its image file, else the puzzle. */
function PluginIcon({ plugin, size }: { plugin: EnabledPlugin | undefined; size: number }) {
  if (plugin?.icon === undefined) return <Puzzle size={size} aria-hidden />;
  return <img src={pluginFileUrl(plugin.id, plugin.icon)} alt="" width={size} height={size} className="shrink-0" />;
}

/** One plugin's items; a plugin that is off shows its id and the note, and no open button. */
export function PluginBlock({
  group,
  pluginId,
  items,
  plugin,
  others,
}: {
  group: GroupEntry;
  pluginId: string;
  items: readonly { pluginId: string; path: string; name: string }[];
  plugin: EnabledPlugin | undefined;
  others: readonly GroupEntry[];
}) {
  const { t } = useTranslation();
  const heading = plugin ? plugin.name : pluginId;
  return (
    <section className="flex flex-col gap-2" data-plugin-block={pluginId}>
      <h3 className="flex items-center gap-1.5 text-sm font-semibold">
        <PluginIcon plugin={plugin} size={14} />
        <span data-plugin-heading>{heading}</span>
        <span className="text-muted-foreground">({items.length})</span>
        {!plugin && <span className="text-xs font-normal text-muted-foreground">{t('collections:group:label:plugin off')}</span>}
      </h3>
      {items.map((item) => (
        <div key={item.path} className="flex items-center gap-2 rounded-lg border border-border bg-card px-3 py-2" data-plugin-item={item.path}>
          <div className="flex min-w-0 flex-1 flex-col">
            <span className="flex min-w-0 items-center gap-1.5">
              <span className="truncate text-sm font-medium" data-member-name>
                {item.name}
              </span>
              <span className={`${BADGE_BASE} inline-flex items-center gap-0.5`}>
                <PluginIcon plugin={plugin} size={10} /> {heading}
              </span>
            </span>
            <span className="truncate text-xs text-muted-foreground" title={item.path}>
              {item.path}
            </span>
          </div>
          {plugin?.openFile !== undefined && (
            <button type="button" className={SECONDARY} data-open-file onClick={() => runPluginMenuCommand(pluginId, 'open-file', { path: item.path })}>
              {plugin.openFile}
            </button>
          )}
          <button type="button" className={SECONDARY} onClick={() => revealItem(item.path)}>
            <FolderOpen size={13} /> {t('collections:group:button:show in folder')}
          </button>
          <MoveMenu group={group} others={others} what={{ kind: 'plugin', pluginId, path: item.path }} />
          <button type="button" className={DESTRUCTIVE} onClick={() => void removePluginItem(group.id, pluginId, item.path)}>
            <Trash2 size={13} /> {t('collections:group:button:remove from collection')}
          </button>
        </div>
      ))}
    </section>
  );
}
