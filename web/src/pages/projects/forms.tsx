// One project in its four forms: the List row, the Grid card, the Library
// entry and the Library detail pane, with the context menu they share.
import { createContext, useContext, useEffect, useLayoutEffect, useMemo, useState, type ReactNode } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';
import {
  Archive,
  Boxes,
  Clock,
  Copy,
  FolderOpen,
  FolderPlus,
  FolderSearch,
  Info,
  MoreHorizontal,
  Package,
  Pencil,
  Puzzle,
  Save,
  Shield,
  Star,
  StickyNote,
  Trash2,
} from 'lucide-react';
import { relativeTime } from '../../lib/format';
import { lightIcon } from '../../ui/projectControls/lightIcon';
import { contextMenuItems, hasCustomLogo, isLegacyType, projectDates, rowDimmed, rowState, sdkVersion, type PluginMenuCommand } from '../../lib/projectRow';
import { projectCommandContext } from '../../lib/pluginContributions';
import { projectCategory, type GuiProject, type TypeOverrides } from '../../lib/projects';
import { isStatusKey, statusStripe, STATUSES } from '../../lib/widgets';
import {
  FavoriteStar,
  FloatingMenu,
  HeroBanner,
  localImageUrl,
  MenuItem,
  MenuSeparator,
  SectionCard,
  StatTile,
  StatusSection,
  useBannerMenu,
  useIconMenu,
  useMenuAt,
  useStatusColours,
  useStatusOverrides,
  type MenuAt,
} from '../../ui/widgets';
import {
  BuildTargetPicker,
  CategorySelect,
  ManageOrMigrateButton,
  ProjectControlsProvider,
  RowStateContext,
  UnityEditorSelect,
  useCategoryOverride,
  useRowState,
} from '../../ui/projectControls';
import {
  backup,
  openAddToGroup,
  openCopy,
  openDirectory,
  openRemove,
  openRename,
  openSaveTemplate,
  pictures,
  relocate,
  setBuildTarget,
  setStatus,
  toggleFavorite,
  useExtras,
  useProjectDetails,
  useUnityRunning,
  type ProjectExtras,
} from './actions';
import { ActivityPanel, NotesPanel, openActivityNotes } from '../../ui/projectLog';
import { OpenUnityButton as OpenUnity, OpenUnityButtonSample, QuickOpenUnity } from '../../ui/openUnity';
import './texts';
import { knownTexts } from '../../ui/knownTexts';
import { memoShown } from '../../ui/memoShown';

// The icons every row and card repeats.
const RowArchive = lightIcon(Archive);
const RowBoxes = lightIcon(Boxes);
const RowFolderPlus = lightIcon(FolderPlus);
const RowMore = lightIcon(MoreHorizontal);
const RowStar = lightIcon(Star);
const RowStickyNote = lightIcon(StickyNote);

// The row state, shared by the controls inside a form.
export { RowStateContext, useRowState };

/** Plugin commands of the "project" menu; the plugin host provides them. */
export const PluginMenuContext = createContext<{
  commands: PluginMenuCommand[];
  run: (c: PluginMenuCommand, context: { projectPath: string; projectName: string }) => void;
}>({
  commands: [],
  run: () => {},
});

/**
 * What the rows of a list share, read once for the list: the texts, the
 * projects' extras, statuses and running editors, and (through the controls'
 * provider) the answers of the shared row controls. A row mounts with no
 * subscription of its own to any of them.
 */
type RowShared = {
  t: TFunction;
  extras: Record<string, ProjectExtras>;
  statuses: Record<string, string>;
  colours: Record<string, string> | undefined;
  running: Record<string, boolean>;
};
const RowSharedContext = createContext<RowShared | null>(null);

export function RowSharedProvider({ projects, children }: { projects: readonly GuiProject[]; children: ReactNode }) {
  const { t: translate } = useTranslation();
  const t = useMemo(() => knownTexts(translate), [translate]);
  const extras = useExtras();
  const statuses = useStatusOverrides();
  const colours = useStatusColours();
  const running = useUnityRunning();
  const value = useMemo(() => ({ t, extras, statuses, colours, running }), [t, extras, statuses, colours, running]);
  return (
    <RowSharedContext.Provider value={value}>
      <ProjectControlsProvider projects={projects}>{children}</ProjectControlsProvider>
    </RowSharedContext.Provider>
  );
}

function useShared(): RowShared {
  const shared = useContext(RowSharedContext);
  if (!shared) throw new Error('a project form outside RowSharedProvider');
  return shared;
}

function useSide(p: GuiProject) {
  const { extras, statuses, colours } = useShared();
  const e: ProjectExtras = extras[p.path] ?? {};
  const status = statuses[p.path] ?? null;
  return { extras: e, status, colours, stripe: statusStripe(status, colours), statusLabel: STATUSES.find((s) => s.key === status)?.label };
}

// ---- small pieces ----

function Ago({ at, tip }: { at: number; tip: string }) {
  const { t } = useShared();
  const r = relativeTime(at);
  return <span title={tip}>{t(r.key, { count: r.count })}</span>;
}

function NameBlock({ p, subtitle }: { p: GuiProject; subtitle?: string | null }) {
  const { t } = useShared();
  const s = useRowState();
  const tip = s.removed ? t('projects:tooltip:no directory') : s.invalid ? t('projects:tooltip:invalid project') : p.path;
  return (
    <div className="min-w-0" title={tip}>
      <div className="truncate font-medium" data-project-name>
        {p.name}
      </div>
      {subtitle && (
        <div className="truncate text-xs italic text-muted-foreground compact:hidden" data-project-subtitle>
          {subtitle}
        </div>
      )}
      {/* The path's end, where same-named projects differ: the ellipsis goes at its start (a
          right-to-left line; the marks keep the path's own left-to-right order, its slashes included). */}
      <div className="truncate text-left text-xs text-muted-foreground/70 font-path compact:hidden [direction:rtl]" title={p.path} data-project-path>
        {`\u200e${p.path}\u200e`}
      </div>
    </div>
  );
}

/** The project's build target picker; saved as an optimistic edit of the list. */
function BuildTarget({ p }: { p: GuiProject }) {
  const client = useQueryClient();
  const s = useRowState();
  return (
    <BuildTargetPicker
      buildTarget={p.build_target}
      unityVersion={p.unity}
      projectPath={p.path}
      disabled={s.removed || s.loading}
      onSet={(target) => setBuildTarget(client, p, target)}
    />
  );
}

/** The Unity editor select, disabled while the folder is missing or the list loads. */
function UnityEditor({ p, className = '' }: { p: GuiProject; className?: string }) {
  const s = useRowState();
  return <UnityEditorSelect projectPath={p.path} declaredVersion={p.unity} disabled={s.removed || s.loading} className={className} />;
}

function NotesButton({ p }: { p: GuiProject }) {
  return (
    <button
      type="button"
      aria-label="Activity & Notes"
      title="Activity & Notes"
      className="inline-flex size-6 shrink-0 items-center justify-center rounded text-muted-foreground hover:bg-muted"
      onClick={(e) => {
        e.stopPropagation();
        void openActivityNotes({ identifier: p.path, displayName: p.name });
      }}
    >
      <RowStickyNote size={14} />
    </button>
  );
}

function CategoryValue({ p, overrides }: { p: GuiProject; overrides: TypeOverrides | null }) {
  const { t } = useShared();
  const override = useCategoryOverride();
  return (
    <div className="min-w-0">
      <CategorySelect value={projectCategory(p, overrides)} allowAuto onSet={(category) => override.setOverride(p.path, category)} />
      {isLegacyType(p.project_type) && <div className="text-xs text-destructive">{t('projects:type:legacy')}</div>}
    </div>
  );
}

const ACTION =
  'inline-flex h-7 shrink-0 items-center justify-center gap-1 rounded-md px-2 text-xs font-medium disabled:pointer-events-none disabled:opacity-50';

function OpenUnityButton({ p, wide }: { p: GuiProject; wide?: boolean }) {
  const s = useRowState();
  return (
    <OpenUnity projectPath={p.path} unityVersion={p.unity} unityRevision={p.unity_revision} keepWidth={wide} disabled={s.removed || s.invalid || s.loading} />
  );
}

function ManageButton({ p }: { p: GuiProject }) {
  return <ManageOrMigrateButton project={p} />;
}

function GroupButton({ p }: { p: GuiProject }) {
  return (
    <button type="button" className={`${ACTION} border border-border hover:bg-muted`} onClick={() => void openAddToGroup(p)}>
      <RowFolderPlus size={13} /> Group
    </button>
  );
}

function BackupButton({ p }: { p: GuiProject }) {
  const { t } = useShared();
  const s = useRowState();
  return (
    <button
      type="button"
      className={`${ACTION} bg-green-700 text-white hover:bg-green-800`}
      disabled={s.removed || s.loading}
      onClick={() => void backup(p.path)}
    >
      <RowArchive size={13} /> {t('projects:backup')}
    </button>
  );
}

/** The row's "More project actions" menu; `folded` adds the actions the compact row leaves out. */
function MoreMenu({ p, subtitle, folded = false }: { p: GuiProject; subtitle: string | null | undefined; folded?: boolean }) {
  const { t } = useShared();
  const client = useQueryClient();
  const s = useRowState();
  const m = useMenuAt();
  const run = (f: () => unknown) => () => {
    m.close();
    void f();
  };
  // The grid card's copy needs a project known to be valid.
  return (
    <>
      <button
        type="button"
        aria-label="More project actions"
        title="More project actions"
        className="inline-flex size-7 shrink-0 items-center justify-center rounded-md hover:bg-muted"
        onClick={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          m.open({ clientX: r.left, clientY: r.bottom + 4, preventDefault: () => {} });
        }}
      >
        <RowMore size={16} />
      </button>
      {m.at && (
        <FloatingMenu x={m.at.x} y={m.at.y} onClose={m.close} label="More project actions">
          {folded && (
            <>
              <MenuItem icon={<FolderPlus />} label="Group" onClick={run(() => openAddToGroup(p))} />
              <MenuItem icon={<Archive />} label={t('projects:backup')} disabled={s.removed || s.loading} onClick={run(() => backup(p.path))} />
              <MenuSeparator />
            </>
          )}
          <MenuItem
            icon={<FolderOpen />}
            label={t('projects:menuitem:open directory')}
            disabled={s.removed || s.loading}
            onClick={run(() => openDirectory(p.path))}
          />
          <MenuItem icon={<Pencil />} label="Rename…" onClick={run(() => openRename(client, p, subtitle))} />
          <MenuItem icon={<Copy />} label={t('projects:menuitem:copy project')} disabled={s.removed || s.invalid} onClick={run(() => openCopy(client, p))} />
          <MenuItem icon={<Trash2 />} destructive label={t('projects:remove project')} disabled={s.loading} onClick={run(() => openRemove(client, p))} />
        </FloatingMenu>
      )}
    </>
  );
}

// ---- the context menu ----

export function ProjectContextMenu({
  p,
  at,
  onClose,
  subtitle,
  status,
  colours,
}: {
  p: GuiProject;
  at: MenuAt;
  onClose: () => void;
  subtitle: string | null | undefined;
  status: string | null;
  colours: Record<string, string> | undefined;
}) {
  const { t } = useShared();
  const client = useQueryClient();
  const plugins = useContext(PluginMenuContext);
  const s = useRowState();
  const run = (f: () => unknown) => () => {
    onClose();
    void f();
  };
  const items = contextMenuItems(p, plugins.commands);
  let separators = 0;
  return (
    <FloatingMenu x={at.x} y={at.y} onClose={onClose} label="Project">
      {items.map((item) => {
        if (typeof item === 'object') {
          const c = plugins.commands.find((x) => x.plugin === item.plugin && x.id === item.command)!;
          return (
            <MenuItem
              key={`${item.plugin}:${item.command}`}
              icon={<Puzzle />}
              label={item.title}
              onClick={run(() => plugins.run(c, projectCommandContext(p)))}
            />
          );
        }
        switch (item) {
          case 'open-directory':
            return <MenuItem key={item} icon={<FolderOpen />} label={t('projects:menuitem:open directory')} onClick={run(() => openDirectory(p.path))} />;
          case 'rename':
            return <MenuItem key={item} icon={<Pencil />} label="Rename…" onClick={run(() => openRename(client, p, subtitle))} />;
          case 'favorite':
            return (
              <MenuItem
                key={item}
                icon={<Star />}
                label={p.favorite ? 'Unstar' : 'Star as Favorite'}
                active={p.favorite}
                onClick={run(() => toggleFavorite(client, p))}
              />
            );
          case 'copy':
            return (
              <MenuItem
                key={item}
                icon={<Copy />}
                label={t('projects:menuitem:copy project')}
                disabled={s.removed || s.invalid}
                onClick={run(() => openCopy(client, p))}
              />
            );
          case 'group':
            return <MenuItem key={item} icon={<FolderPlus />} label="Group" onClick={run(() => openAddToGroup(p))} />;
          case 'backup':
            return <MenuItem key={item} icon={<Archive />} label="Backup" onClick={run(() => backup(p.path))} />;
          case 'save-as-template':
            return <MenuItem key={item} icon={<Save />} label={t('projects:menuitem:save as template')} onClick={run(() => openSaveTemplate(client, p))} />;
          case 'locate':
            return <MenuItem key={item} icon={<FolderSearch />} label="Locate…" onClick={run(() => relocate(client, p))} />;
          case 'separator':
            return <MenuSeparator key={`sep${separators++}`} />;
          case 'status':
            return (
              <StatusSection
                key={item}
                current={isStatusKey(status) ? status : null}
                colours={colours}
                onSetStatus={(k) => run(() => setStatus(client, p.path, k))()}
              />
            );
          case 'remove':
            return <MenuItem key={item} icon={<Trash2 />} destructive label={t('projects:remove project')} onClick={run(() => openRemove(client, p))} />;
        }
      })}
    </FloatingMenu>
  );
}

function useContextMenu(p: GuiProject, side: ReturnType<typeof useSide>) {
  const m = useMenuAt();
  return {
    onContextMenu: m.open,
    onKeyDown: m.openByKey,
    close: m.close,
    menu: m.at && (
      <ProjectContextMenu p={p} at={m.at} onClose={m.close} subtitle={side.extras.subtitle ?? p.subtitle} status={side.status} colours={side.colours} />
    ),
  };
}

// ---- List row ----

export function ProjectRow({
  p,
  loading,
  count,
  grip,
  overrides,
  className = '',
  index = 0,
}: {
  p: GuiProject;
  loading: boolean;
  count: number | undefined;
  grip: ReactNode;
  overrides: TypeOverrides | null;
  className?: string;
  index?: number;
}) {
  const { t } = useShared();
  const client = useQueryClient();
  const state = rowState(p, loading);
  const side = useSide(p);
  const ctx = useContextMenu(p, side);
  const dates = projectDates(p);
  const subtitle = side.extras.subtitle ?? p.subtitle;
  return (
    <RowStateContext.Provider value={state}>
      <div
        role="row"
        className={`group ${className} ${rowDimmed(state) ? 'opacity-50' : ''} ${index % 2 ? 'bg-muted/20' : ''}`}
        onContextMenu={ctx.onContextMenu}
        onKeyDown={ctx.onKeyDown}
        data-status={side.status ?? undefined}
      >
        <div
          role="gridcell"
          className="flex h-full items-center justify-end self-stretch"
          style={side.stripe}
          title={side.statusLabel ? t(side.statusLabel) : undefined}
          data-status-stripe
        >
          {grip}
        </div>
        <div role="gridcell" className="flex justify-center">
          <FavoriteStar favorite={p.favorite} disabled={state.removed || state.loading} onToggle={() => void toggleFavorite(client, p)} />
        </div>
        <div role="gridcell" className="flex min-w-0 max-w-[16rem] items-center gap-1.5">
          <BuildTarget p={p} />
          <NotesButton p={p} />
          <NameBlock p={p} subtitle={subtitle} />
        </div>
        <div role="gridcell" className="min-w-0">
          <CategoryValue p={p} overrides={overrides} />
        </div>
        <div role="gridcell" className="min-w-0">
          <UnityEditor p={p} className="w-full" />
        </div>
        <div role="gridcell" className="text-sm tabular-nums" data-package-count>
          {count ?? <span className="text-muted-foreground">—</span>}
        </div>
        <div role="gridcell" className="text-sm text-muted-foreground" title={dates.addedTip}>
          {dates.added}
        </div>
        <div role="gridcell" className="text-sm text-muted-foreground">
          <Ago at={p.last_modified} tip={dates.modifiedTip} />
        </div>
        <RowActions p={p} subtitle={subtitle} />
        {ctx.menu}
      </div>
    </RowStateContext.Provider>
  );
}

/**
 * Whether the List row's actions fold: Group and Backup move into the row's menu, and the cell
 * keeps to the list's right edge, on an opaque fill, when the row is wider than the list. The
 * list decides it once from its own width (see `useFoldedActions`).
 */
export const FoldedActionsContext = createContext(false);

// The List columns' least widths and gaps (see LIST_COLUMNS in views.tsx), in rem, without the actions.
const LIST_LEAST_REM = 6 + 2 + 12 + 7 + 7.5 + 5 + 5.5 + 7 + 8 * 0.5 + 2 * 0.5;

/**
 * Whether the actions fold in the list `list`: when its width is under the columns' least widths
 * and the unfolded actions (`sample`, the hidden row of every action button).
 */
export function useFoldedActions(list: React.RefObject<HTMLElement | null>, sample: React.RefObject<HTMLElement | null>) {
  const [folded, setFolded] = useState(false);
  useLayoutEffect(() => {
    const l = list.current;
    const a = sample.current;
    if (!l || !a) return;
    const measure = () => {
      const rem = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
      setFolded(l.clientWidth < LIST_LEAST_REM * rem + a.offsetWidth);
    };
    measure();
    const resize = new ResizeObserver(measure);
    resize.observe(l);
    resize.observe(a);
    return () => resize.disconnect();
  }, [list, sample]);
  return folded;
}

function RowActions({ p, subtitle }: { p: GuiProject; subtitle: string | null | undefined }) {
  const compact = useContext(FoldedActionsContext);
  return (
    <div
      role="gridcell"
      className={`flex items-center justify-end gap-1 ${compact ? 'sticky right-0 z-[1] pl-1 [background:linear-gradient(var(--card),var(--card)),var(--background)]' : ''}`}
      data-row-actions={compact ? 'compact' : 'full'}
    >
      <OpenUnityButton p={p} wide={!compact} />
      <ManageButton p={p} />
      {!compact && <GroupButton p={p} />}
      {!compact && <BackupButton p={p} />}
      <MoreMenu p={p} subtitle={subtitle} folded={compact} />
    </div>
  );
}

/**
 * A hidden, inert row of the action buttons that keeps the actions column wide enough; and,
 * out of the flow, the row of every unfolded action, whose width `sampleRef` measures.
 */
export function SampleActions({ sampleRef }: { sampleRef?: React.Ref<HTMLDivElement> }) {
  const compact = useContext(FoldedActionsContext);
  const all = (
    <>
      <OpenUnityButtonSample />
      <button type="button" className={ACTION}>
        Manage
      </button>
      <button type="button" className={ACTION}>
        <FolderPlus size={13} /> Group
      </button>
      <button type="button" className={ACTION}>
        <Archive size={13} /> Backup
      </button>
      <span className="size-7 shrink-0" />
    </>
  );
  return (
    <div aria-hidden inert className="pointer-events-none invisible relative h-0 overflow-hidden">
      <div className="flex items-center gap-1">
        {compact ? (
          <>
            <span className="h-7 w-24" />
            <span className="size-7" />
          </>
        ) : (
          all
        )}
      </div>
      <div ref={sampleRef} className="absolute left-0 top-0 flex w-max items-center gap-1">
        {all}
      </div>
    </div>
  );
}

// ---- Grid card ----

const CardStar = memoShown(FavoriteStar);

export function ProjectCard({
  p,
  loading,
  count,
  grip,
  overrides,
}: {
  p: GuiProject;
  loading: boolean;
  count: number | undefined;
  grip: ReactNode;
  overrides: TypeOverrides | null;
}) {
  const { t } = useShared();
  const client = useQueryClient();
  // The card's copy needs a project known to be valid: absent counts as invalid here. The same
  // objects while the flags stay: a step that draws the card with another project then draws
  // again only the controls whose own props change.
  const { removed, invalid, loading: listLoading } = rowState(p, loading);
  const state = useMemo(() => ({ removed, invalid, loading: listLoading }), [removed, invalid, listLoading]);
  const validKnown = p.is_valid === true;
  const cardState = useMemo(() => ({ ...state, invalid: !validKnown }), [state, validKnown]);
  const side = useSide(p);
  const ctx = useContextMenu(p, side);
  const dates = projectDates(p);
  const subtitle = side.extras.subtitle ?? p.subtitle;
  return (
    <RowStateContext.Provider value={state}>
      <div
        className={`group flex h-full flex-col gap-2 rounded-xl border border-border bg-card p-3 ${rowDimmed(state) ? 'opacity-50' : ''}`}
        style={side.stripe}
        title={side.statusLabel ? t(side.statusLabel) : undefined}
        onContextMenu={ctx.onContextMenu}
        onKeyDown={ctx.onKeyDown}
        data-status={side.status ?? undefined}
      >
        <div className="flex items-start gap-1">
          <span className="opacity-40 group-hover:opacity-100">{grip}</span>
          <div className="flex min-w-0 flex-1 items-center gap-1.5">
            <BuildTarget p={p} />
            <NotesButton p={p} />
            <NameBlock p={p} subtitle={subtitle} />
          </div>
          <CardStar favorite={p.favorite} disabled={state.removed || state.loading} onToggle={() => void toggleFavorite(client, p)} />
          <RowStateContext.Provider value={cardState}>
            <MoreMenu p={p} subtitle={subtitle} />
          </RowStateContext.Provider>
        </div>
        <div className="flex items-center gap-3">
          <CategoryValue p={p} overrides={overrides} />
          <UnityEditor p={p} className="w-44" />
        </div>
        <div className="text-xs text-muted-foreground">
          {t('general:created at')}: <span title={dates.addedTip}>{dates.added}</span> / {t('general:last modified')}:{' '}
          <Ago at={p.last_modified} tip={dates.modifiedTip} />
        </div>
        <div className="text-xs">
          <span data-package-count>{count ?? '—'}</span>
          {count === 1 ? ' package' : ' packages'}
        </div>
        <div className="mt-auto flex flex-wrap justify-end gap-1">
          <OpenUnityButton p={p} />
          <ManageButton p={p} />
          <GroupButton p={p} />
          <BackupButton p={p} />
        </div>
        {ctx.menu}
      </div>
    </RowStateContext.Provider>
  );
}

// ---- Library entry ----

function UnityMark({ className = '' }: { className?: string }) {
  return <RowBoxes className={className} aria-hidden />;
}

export function LibraryEntry({
  p,
  loading,
  selected,
  grip,
  onSelect,
}: {
  p: GuiProject;
  loading: boolean;
  selected: boolean;
  grip: ReactNode;
  onSelect: () => void;
}) {
  const client = useQueryClient();
  const state = rowState(p, loading);
  const side = useSide(p);
  const ctx = useContextMenu(p, side);
  const running = useShared().running[p.path] === true;
  const icon = side.extras.iconPath ?? null;
  const [broken, setBroken] = useState<string | null>(null);
  const iconMenu = useIconMenu({
    hasIcon: !!icon,
    onPickIcon: () => void pictures.pickIcon(client, p.path),
    onResetIcon: () => void pictures.resetIcon(client, p.path),
  });
  const showIcon = icon && broken !== icon;
  return (
    <RowStateContext.Provider value={state}>
      <div className={`group flex items-center gap-1 px-1 ${rowDimmed(state) ? 'opacity-50' : ''}`} style={side.stripe} data-status={side.status ?? undefined}>
        <span className="opacity-0 group-hover:opacity-100">{grip}</span>
        <button
          type="button"
          aria-label="Change icon"
          title="Change icon (right-click for more options)"
          className="relative flex size-5 shrink-0 items-center justify-center overflow-hidden rounded"
          onClick={() => void pictures.pickIcon(client, p.path)}
          onContextMenu={iconMenu.onContextMenu}
          data-project-icon={showIcon ? icon : undefined}
        >
          {showIcon ? (
            <img
              src={localImageUrl(icon)}
              alt=""
              className="size-5 object-cover"
              onError={() => {
                setBroken(icon);
                void pictures.reset(client, p.path, 'icon');
              }}
            />
          ) : (
            <UnityMark className="size-4 text-muted-foreground" />
          )}
          {running && <span title="Unity is running for this project" className="absolute bottom-0 right-0 size-1.5 rounded-full bg-green-500" />}
        </button>
        {iconMenu.menu}
        <button
          type="button"
          aria-current={selected || undefined}
          data-library-entry
          tabIndex={-1}
          title={p.name}
          className={`flex min-w-0 flex-1 items-center gap-2 rounded px-2 py-1 text-left text-sm ${selected ? 'bg-primary/15 font-bold' : 'hover:bg-muted'}`}
          onClick={onSelect}
          onContextMenu={ctx.onContextMenu}
          onKeyDown={ctx.onKeyDown}
        >
          <span className="min-w-0 flex-1 truncate" data-project-name>
            {p.name}
          </span>
          {p.favorite && <RowStar size={12} className="shrink-0 fill-current" aria-label="Favorite" />}
        </button>
        {p.is_exists && (
          <QuickOpenUnity
            projectPath={p.path}
            unityVersion={p.unity}
            unityRevision={p.unity_revision}
            className="opacity-0 group-hover:opacity-100 focus-visible:opacity-100"
          />
        )}
        {ctx.menu}
      </div>
    </RowStateContext.Provider>
  );
}

// ---- Library detail ----

const BANNER_FALLBACK = { background: 'linear-gradient(160deg, color-mix(in srgb, var(--primary) 38%, var(--card)), var(--card))' };

export function ProjectDetail({
  p,
  loading,
  headerTools,
  overrides,
}: {
  p: GuiProject;
  loading: boolean;
  headerTools: ReactNode;
  overrides: TypeOverrides | null;
}) {
  const { t } = useShared();
  const client = useQueryClient();
  const state = rowState(p, loading);
  const side = useSide(p);
  const ctx = useContextMenu(p, side);
  const details = useProjectDetails(p.path, p.is_exists);
  const banner = side.extras.bannerPath ?? null;
  const logo = side.extras.logoPath;
  const customLogo = hasCustomLogo(logo);
  const [brokenLogo, setBrokenLogo] = useState<string | null>(null);
  const bannerMenu = useBannerMenu({
    hasBanner: !!banner,
    hasLogo: customLogo,
    onPickBackground: () => void pictures.pickBanner(client, p.path),
    onClearBackground: () => void pictures.clearBanner(client, p.path),
    onBrowseLogo: () => void pictures.pickLogo(client, p.path),
    onClearLogo: () => void pictures.clearLogo(client, p.path),
  });
  const lastLaunched = side.extras.lastLaunched;
  const launched = typeof lastLaunched === 'number' ? t(relativeTime(lastLaunched).key, { count: relativeTime(lastLaunched).count }) : 'Never';
  const sdk = sdkVersion(details.data);
  const subtitle = side.extras.subtitle ?? p.subtitle;
  useEffect(() => setBrokenLogo(null), [logo]);
  // The pane stays mounted from one selected project to the next (a new selection only draws
  // what differs); what belongs to the project shown before goes with it: its open menus here,
  // its notes panel (an unsaved note included) and the activity panel's filter and folded days.
  const [shownFor, setShownFor] = useState(p.path);
  if (shownFor !== p.path) {
    setShownFor(p.path);
    setBrokenLogo(null);
    ctx.close();
    bannerMenu.close();
  }
  const logoEl =
    customLogo && logo && brokenLogo !== logo ? (
      <img
        src={localImageUrl(logo)}
        alt=""
        className="h-16"
        onError={() => {
          setBrokenLogo(logo);
          void pictures.reset(client, p.path, 'logo');
        }}
      />
    ) : (
      <span className="flex items-center gap-2 text-2xl font-bold text-white/90">
        <UnityMark className="size-10" /> Unity
      </span>
    );
  return (
    <RowStateContext.Provider value={state}>
      <div
        className="flex min-h-0 flex-col @container"
        style={side.stripe}
        onContextMenu={ctx.onContextMenu}
        onKeyDown={ctx.onKeyDown}
        data-project-detail={p.path}
        data-status={side.status ?? undefined}
      >
        <HeroBanner
          src={banner ? localImageUrl(banner) : null}
          onLoadError={() => void pictures.reset(client, p.path, 'banner')}
          fallbackStyle={BANNER_FALLBACK}
          FallbackIcon={UnityMark}
          title={<span data-project-name>{p.name}</span>}
          subtitle={subtitle}
          logo={logoEl}
          onContextMenu={(e) => bannerMenu.onContextMenu(e)}
          menu={bannerMenu.menu}
        >
          <div className="mt-1 flex flex-wrap items-center gap-2 text-sm">
            <BuildTarget p={p} />
            <UnityEditor p={p} className="w-52" />
            <span className="w-40 truncate">
              <CategoryValue p={p} overrides={overrides} />
            </span>
          </div>
        </HeroBanner>
        <div className="flex flex-wrap items-center gap-2 border-b border-border p-3">
          <OpenUnityButton p={p} wide />
          <ManageButton p={p} />
          <BackupButton p={p} />
          <div className="hidden items-center gap-2 @4xl:flex">
            <StatTile icon={<Clock />} label="Last Launched" value={launched} />
            <StatTile icon={<Package />} label="Packages" value={details.data ? details.data.installed_packages.length : '…'} />
            {sdk && <StatTile icon={<Shield />} label="VIRoze SDK" value={sdk} />}
          </div>
          <div className="flex-1" />
          {headerTools}
          <FavoriteStar
            favorite={p.favorite}
            disabled={state.removed || state.loading}
            onToggle={() => void toggleFavorite(client, p)}
            className="opacity-100"
          />
        </div>
        <div className="grid gap-3 p-3 lg:grid-cols-[2fr_1fr]">
          <ActivityPanel target={{ identifier: p.path, displayName: p.name }} className="min-w-0" />
          <div className="flex flex-col gap-3">
            <SectionCard title="Details" icon={<Info />}>
              <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-sm">
                <dt className="text-muted-foreground @4xl:hidden">Last launched</dt>
                <dd className="@4xl:hidden">{launched}</dd>
                <dt className="text-muted-foreground">Created </dt>
                <dd>
                  <Ago at={p.created_at} tip={projectDates(p).addedTip} />
                </dd>
              </dl>
              <div className="mt-2 flex items-center gap-1">
                <span className="min-w-0 flex-1 truncate text-xs font-path text-muted-foreground" title={p.path}>
                  {p.path}
                </span>
                <button
                  type="button"
                  aria-label="Open project folder"
                  title={p.is_exists ? 'Open project folder' : 'Project folder not found'}
                  disabled={!p.is_exists}
                  className="inline-flex size-7 items-center justify-center rounded hover:bg-muted disabled:opacity-50"
                  onClick={() => void openDirectory(p.path)}
                >
                  <FolderOpen size={14} />
                </button>
              </div>
            </SectionCard>
            <NotesPanel key={p.path} target={{ identifier: p.path, displayName: p.name }} />
          </div>
        </div>
        {ctx.menu}
      </div>
    </RowStateContext.Provider>
  );
}
