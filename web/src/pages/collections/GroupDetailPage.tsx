// One group: its banner with the repositionable focus, its Unity projects,
// Blender versions and plugin file items in the group's own order, the add
// pickers, and the zip backup of the whole group.
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useQuery } from '@tanstack/react-query';
import { useRouter } from '@tanstack/react-router';
import { DndContext, closestCenter } from '@dnd-kit/core';
import { useDragSensors } from '../../ui/dragSensor';
import { SortableContext, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { ArrowLeft, Box, FolderHeart, Pencil, Plus } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import { blenderMembers, breakdownChips, pluginMembers, projectMembers, shownFocus } from '../../lib/groupDetail';
import { itemCount, type GroupEntry } from '../../lib/groups';
import { openFileCommand } from '../../lib/pluginContributions';
import type { GuiProject } from '../../lib/projects';
import { Autocomplete } from '../../ui/Autocomplete';
import { confirmCollectionBackupFlow } from '../../ui/backup/flows';
import { openEditCollection, type GroupRecord } from '../../ui/collections/entries';
import { useEnabledPlugins } from '../../ui/plugins/queries';
import { toastSuccess, toastThrownError } from '../../ui/toasts';
import { translatePlain } from '../../ui/translate';
import { localImageUrl, useImageProbe, useStatusColours, useStatusOverrides } from '../../ui/widgets';
import { GROUPS_KEY, toastLeftOut, useColourMap, useProjects, type GroupBackup } from './data';
import { addBlenderVersion, addProject, clearBanner, dropRow, focusSender } from './groupDetailActions';
import { pictureLoadFailed } from './pictureFaults';
import { BlenderRow, PluginBlock, ProjectRow, type BlenderInstall, type EnabledPlugin } from './GroupDetailRows';
import './detailTexts';

const list = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);
const textMap = (v: unknown): Record<string, string> => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, string>) : {});

/** The groups, with whether they have been read since the page opened (so a missing group is told from one not read yet). */
function useGroupList() {
  const q = useQuery({
    queryKey: GROUPS_KEY,
    queryFn: async () => list<GroupEntry>(await commands.collectionsList()),
    staleTime: 0,
    refetchOnMount: 'always',
  });
  return { groups: q.data ?? [], read: q.isFetchedAfterMount };
}

function useBlenderInstalls(): BlenderInstall[] {
  return (
    useQuery({
      queryKey: ['blenderInstalledVersionsDetailed'],
      queryFn: async () => list<BlenderInstall>(await commands.blenderInstalledVersionsDetailed()),
    }).data ?? []
  );
}

function useBlenderStatusOverrides(): Record<string, string> {
  return (
    useQuery({
      queryKey: ['blenderProjectStatusOverrides'],
      queryFn: async () => textMap(await commands.blenderProjectStatusOverrides()),
      retry: false,
    }).data ?? {}
  );
}

/** The enabled plugins as the plugin items read them. */
function usePluginsOfItems(): EnabledPlugin[] {
  const enabled = useEnabledPlugins();
  return useMemo(
    () => enabled.map((p) => ({ id: p.folder, name: p.manifest.name, icon: p.manifest.icon, openFile: openFileCommand(p.manifest)?.title })),
    [enabled],
  );
}

const BUTTON =
  'inline-flex h-8 shrink-0 items-center justify-center gap-1 rounded-md px-3 text-sm font-medium disabled:pointer-events-none disabled:opacity-50';
const ON_BANNER = 'inline-flex h-8 items-center gap-1 rounded-md bg-black/40 px-3 text-sm font-medium text-white backdrop-blur hover:bg-black/60';
const CHIP = 'rounded-full bg-black/40 px-2 py-0.5 text-xs text-white';

function Banner({ group, accent, chips }: { group: GroupEntry; accent: string | undefined; chips: string[] }) {
  const { t } = useTranslation();
  const src = group.bannerPath ? localImageUrl(group.bannerPath) : null;
  const [failed, setFailed] = useState<string | null>(null);
  useImageProbe(src, () => {
    setFailed(src);
    if (group.bannerPath) void pictureLoadFailed(`group:${group.id}`, group.bannerPath, () => clearBanner(group.id));
  });
  const shown = src && failed !== src ? src : null;
  const [repositioning, setRepositioning] = useState(false);
  const [local, setLocal] = useState<number | null>(null);
  const sender = useMemo(() => focusSender(group.id), [group.id]);
  useEffect(() => () => sender.cancel(), [sender]);
  const focus = shownFocus(local, group.bannerFocusY);
  const tags = group.tags ?? [];
  return (
    <div className="relative h-64 shrink-0 overflow-hidden rounded-xl bg-muted" data-group-banner>
      <FolderHeart aria-hidden className="absolute inset-0 m-auto size-16 text-muted-foreground/40" />
      {shown && (
        <img src={shown} alt="" className="absolute inset-0 size-full object-cover" style={{ objectPosition: `center ${focus}%` }} data-banner-picture />
      )}
      <div aria-hidden className="absolute inset-x-0 top-0 h-1/3 bg-gradient-to-b from-black/50 to-transparent" />
      <div aria-hidden className="absolute inset-x-0 bottom-0 h-2/3 bg-gradient-to-t from-black/70 to-transparent" />
      {accent && (
        <div
          aria-hidden
          className="absolute inset-x-0 bottom-0 h-2/3 opacity-30"
          style={{ background: `linear-gradient(to top, ${accent}, transparent)` }}
          data-accent
        />
      )}
      <div className="absolute right-3 top-3 flex gap-2">
        {shown && (
          <button type="button" className={ON_BANNER} aria-pressed={repositioning} onClick={() => setRepositioning((r) => !r)}>
            {t(repositioning ? 'collections:group:button:done' : 'collections:group:button:reposition')}
          </button>
        )}
        <button type="button" className={ON_BANNER} onClick={() => void openEditCollection(group as GroupRecord)}>
          <Pencil size={13} /> {t('collections:group:button:edit')}
        </button>
      </div>
      {repositioning && shown && (
        <input
          type="range"
          min={0}
          max={100}
          value={focus}
          title={t('collections:group:tooltip:reposition slider')}
          aria-label={t('collections:group:tooltip:reposition slider')}
          aria-orientation="vertical"
          className="absolute bottom-16 right-4 top-14 w-6 cursor-ns-resize"
          style={{ writingMode: 'vertical-lr', direction: 'rtl' }}
          onChange={(e) => {
            const v = Number(e.currentTarget.value);
            setLocal(v);
            sender.push(v);
          }}
          data-focus-slider
        />
      )}
      <div className="absolute inset-x-0 bottom-0 flex flex-col gap-1 p-4 text-white">
        <h2 className="text-3xl font-bold drop-shadow" data-banner-name>
          {group.name}
        </h2>
        {group.description && <p className="text-sm opacity-90">{group.description}</p>}
        <div className="flex flex-wrap items-center gap-1.5" data-banner-chips>
          <span className={CHIP}>{t('collections:groups:n items', { count: itemCount(group) })}</span>
          {chips.map((c) => (
            <span key={c} className={CHIP}>
              {c}
            </span>
          ))}
          {tags.length > 0 && <span aria-hidden className="mx-1 h-4 w-px bg-white/50" />}
          {tags.map((tag) => (
            <span key={tag} className={CHIP}>
              #{tag}
            </span>
          ))}
        </div>
      </div>
    </div>
  );
}

function BackupButton({ group }: { group: GroupEntry }) {
  const { t } = useTranslation();
  const running = useRef(false);
  const [backingUp, setBackingUp] = useState(false);
  const count = itemCount(group);
  const start = async () => {
    // A second press while one runs (its dialog included) does nothing.
    if (running.current) return;
    running.current = true;
    try {
      if (!(await confirmCollectionBackupFlow(group.id, group.name, count))) return;
      setBackingUp(true);
      const backup = await commands.collectionsBackup<GroupBackup>({ id: group.id });
      toastSuccess(translatePlain('collections:group:toast:backed up', { path: backup.path }));
      toastLeftOut(backup);
    } catch (e) {
      toastThrownError(e);
    } finally {
      running.current = false;
      setBackingUp(false);
    }
  };
  return (
    <button
      type="button"
      className={`${BUTTON} border border-border bg-secondary text-secondary-foreground hover:bg-muted`}
      disabled={backingUp || count === 0}
      title={t('collections:group:tooltip:backup collection')}
      onClick={() => void start()}
      data-backup-collection
    >
      {t(backingUp ? 'collections:group:button:backing up' : 'collections:group:button:backup collection')}
    </button>
  );
}

/** A picker and its Add button; the choice is the option whose value the field holds. */
function AddPicker({
  options,
  placeholder,
  onAdd,
}: {
  options: { value: string; label: ReactNode; displayLabel: string; keywords: string[] }[];
  placeholder: string;
  onAdd: (value: string) => Promise<boolean>;
}) {
  const { t } = useTranslation();
  const [text, setText] = useState('');
  const chosen = options.some((o) => o.value === text) ? text : null;
  return (
    <div className="flex items-center gap-2">
      <Autocomplete className="w-72" options={options} value={text} onChange={setText} placeholder={placeholder} aria-label={placeholder} />
      <button
        type="button"
        className={`${BUTTON} bg-primary text-primary-foreground hover:bg-primary/90`}
        disabled={chosen === null}
        onClick={() => chosen !== null && void onAdd(chosen).then((ok) => ok && setText(''))}
      >
        <Plus size={14} /> {t('collections:group:button:add')}
      </button>
    </div>
  );
}

const BADGE = 'mr-1.5 rounded border border-border px-1 text-[10px] font-medium uppercase tracking-wide text-muted-foreground';

function GroupDetail({ group, groups, onBack }: { group: GroupEntry; groups: readonly GroupEntry[]; onBack: () => void }) {
  const { t } = useTranslation();
  const projects = useProjects();
  const installs = useBlenderInstalls();
  const statusOverrides = useStatusOverrides();
  const blenderOverrides = useBlenderStatusOverrides();
  const statusColours = useStatusColours();
  const accent = useColourMap('environmentCollectionAccentColorsGet')[group.id];
  const sensors = useDragSensors(4);

  const projectRows = projectMembers(group, projects);
  const blenderRows = blenderMembers(group, installs);
  const pluginBlocks = pluginMembers(group);
  const others = groups.filter((g) => g.id !== group.id);
  const plugins = usePluginsOfItems();
  const chips = breakdownChips(group, { projects, blender: installs, plugins });

  const inGroup = new Set(group.projectPaths ?? []);
  const projectOptions = projects
    .filter((p) => !inGroup.has(p.path))
    .sort((a, b) => a.name.localeCompare(b.name))
    .map((p: GuiProject) => ({
      value: p.path,
      label: (
        <span className="flex min-w-0 items-center">
          <span className={BADGE}>Unity</span>
          <span className="truncate">{p.name}</span>
        </span>
      ),
      displayLabel: p.name,
      keywords: [p.name, p.path],
    }));
  const blenderIn = new Set(group.blenderVersions ?? []);
  const blenderOptions = installs
    .filter((b) => !blenderIn.has(b.folder))
    .sort((a, b) => (a.name ?? a.folder).localeCompare(b.name ?? b.folder))
    .map((b) => {
      const label = `${b.name ?? b.folder} (${b.version ?? ''})`;
      return {
        value: b.folder,
        label: (
          <span className="flex min-w-0 items-center gap-1.5">
            <Box size={13} aria-hidden />
            <span className="truncate">{label}</span>
          </span>
        ),
        displayLabel: label,
        keywords: [b.name ?? '', b.version ?? '', b.folder],
      };
    });

  return (
    <div className="flex flex-col gap-4" data-group-detail={group.id}>
      <div className="flex items-center gap-3">
        <button type="button" className={`${BUTTON} hover:bg-muted`} onClick={onBack}>
          <ArrowLeft size={14} /> {t('collections:group:button:back')}
        </button>
        <h1 className="min-w-0 truncate text-xl font-semibold">{group.name}</h1>
      </div>
      <Banner group={group} accent={accent} chips={chips} />
      <DndContext
        sensors={sensors}
        collisionDetection={closestCenter}
        onDragEnd={(e) => void dropRow(group, String(e.active.id), e.over ? String(e.over.id) : null)}
      >
        <section className="flex flex-col gap-2" data-projects-section>
          <div className="flex flex-wrap items-center gap-2">
            <h2 className="mr-auto text-base font-semibold">{t('collections:group:heading:projects', { count: projectRows.length })}</h2>
            <BackupButton group={group} />
            <AddPicker options={projectOptions} placeholder={t('collections:group:placeholder:add a project')} onAdd={(path) => addProject(group.id, path)} />
          </div>
          {projectRows.length === 0 ? (
            <p className="text-sm text-muted-foreground">{t('collections:group:empty:no projects')}</p>
          ) : (
            <SortableContext items={projectRows.map((m) => `p:${m.path}`)} strategy={verticalListSortingStrategy}>
              <div className="flex flex-col gap-1.5">
                {projectRows.map((m) => (
                  <ProjectRow key={m.path} group={group} member={m} others={others} statusOverrides={statusOverrides} statusColours={statusColours} />
                ))}
              </div>
            </SortableContext>
          )}
        </section>
        <section className="flex flex-col gap-2" data-blender-section>
          <div className="flex flex-wrap items-center gap-2">
            <h2 className="mr-auto text-base font-semibold">{t('collections:group:heading:blender versions', { count: blenderRows.length })}</h2>
            <AddPicker
              options={blenderOptions}
              placeholder={t('collections:group:placeholder:add a blender version')}
              onAdd={(folder) => addBlenderVersion(group.id, folder)}
            />
          </div>
          {blenderRows.length === 0 ? (
            <p className="text-sm text-muted-foreground">{t('collections:group:empty:no blender versions')}</p>
          ) : (
            <SortableContext items={blenderRows.map((m) => `b:${m.folder}`)} strategy={verticalListSortingStrategy}>
              <div className="flex flex-col gap-1.5">
                {blenderRows.map((m) => (
                  <BlenderRow key={m.folder} group={group} member={m} others={others} statusOverrides={blenderOverrides} statusColours={statusColours} />
                ))}
              </div>
            </SortableContext>
          )}
        </section>
      </DndContext>
      {pluginBlocks.map((b) => (
        <PluginBlock key={b.pluginId} group={group} pluginId={b.pluginId} items={b.items} plugin={plugins.find((p) => p.id === b.pluginId)} others={others} />
      ))}
    </div>
  );
}

/** The group `collectionId`; without `onBack`, Back goes one step back in the history. */
export function GroupDetailPage({ collectionId, onBack }: { collectionId: string; onBack?: () => void }) {
  const { t } = useTranslation();
  const router = useRouter();
  const { groups, read } = useGroupList();
  const group = groups.find((g) => g.id === collectionId);
  const back = onBack ?? (() => router.history.back());
  return (
    <div className="flex h-full flex-col gap-4 overflow-auto p-6" data-page="collectionsGroup">
      {group ? (
        // A new group starts with its own focus and repositioning state.
        <GroupDetail key={group.id} group={group} groups={groups} onBack={back} />
      ) : (
        read && <p className="m-auto text-center text-muted-foreground">{t('collections:index:empty:collection not found')}</p>
      )}
    </div>
  );
}
