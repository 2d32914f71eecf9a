// The per-version operations of the Blender versions page: the context menu,
// the "…" menu, the type selector, the status border and the action buttons.
import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { Archive, Copy, FolderOpen, FolderPlus, MoreHorizontal, NotebookPen, Pencil, Play, Star, Trash2, Wand2 } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import { BLENDER_CATEGORIES, type BlenderInstalledVersion } from '../../lib/blenderVersions';
import { isStatusKey, STATUSES, statusColour, type StatusKey } from '../../lib/widgets';
import { getRouter } from '../../navigation';
import { queryClient } from '../../queryClient';
import { startBlenderVersionBackupFlow } from '../../ui/backup/flows';
import { openGroupBlenderVersion } from '../../ui/collections/entries';
import { Button } from '../../ui/dialogParts';
import { openActivityNotes } from '../../ui/projectLog';
import { toastNormal, toastThrownError } from '../../ui/toasts';
import { FloatingMenu, type MenuAt, MenuItem, MenuSeparator, StatusSection, useMenuAt, useStatusColours } from '../../ui/widgets';
import { invalidateVersions, openDuplicateVersion, openRemoveVersion, openRenameVersion } from './VersionDialogs';
import { BLENDER_PLAIN_TEXTS } from './texts';

const STATUS_KEY = ['blenderProjectStatusOverrides'];

const textMap = (v: unknown): Record<string, string> =>
  v && typeof v === 'object' && !Array.isArray(v)
    ? Object.fromEntries(Object.entries(v as Record<string, unknown>).filter((e): e is [string, string] => typeof e[1] === 'string'))
    : {};

/** The status of every version (folder → status) and the status colours. */
export function useVersionStatus() {
  const overrides = useQuery({ queryKey: STATUS_KEY, queryFn: async () => textMap(await commands.blenderProjectStatusOverrides()) }).data ?? {};
  const colours = useStatusColours();
  return { overrides, colours };
}
export type VersionStatus = ReturnType<typeof useVersionStatus>;

/** The 4-pixel status border and its tooltip; transparent without a status. */
export function statusBorder(folder: string, s: VersionStatus, t: (k: string) => string) {
  const key = s.overrides[folder];
  if (!isStatusKey(key)) return { style: { borderLeft: '4px solid transparent' } };
  const entry = STATUSES.find((x) => x.key === key)!;
  return { style: { borderLeft: `4px solid ${statusColour(key, s.colours)}` }, title: t(entry.label), 'data-status': key };
}

const run = (f: () => unknown) => () => {
  void Promise.resolve().then(f).catch(toastThrownError);
};

export const toggleFavorite = (v: BlenderInstalledVersion) =>
  commands.blenderVersionFavoriteSet({ folder: v.folder, favorite: !v.favorite }).then(invalidateVersions, toastThrownError);

async function setStatus(folder: string, status: StatusKey | null) {
  try {
    await commands.blenderSetProjectStatus({ folder, status });
    queryClient.setQueryData<Record<string, string>>(STATUS_KEY, (old) => {
      const next = { ...(old ?? {}) };
      if (status === null) delete next[folder];
      else next[folder] = status;
      return next;
    });
  } catch (e) {
    toastThrownError(e);
  }
}

export const openDirectory = (v: BlenderInstalledVersion) => commands.utilOpen({ path: v.path, ifNotExists: 'ErrorIfNotExists' }).catch(toastThrownError);
export const openManage = (v: BlenderInstalledVersion) => void getRouter().navigate({ to: '/blender-projects/manage', search: { folder: v.folder } as never });
export const openGroup = (v: BlenderInstalledVersion) => openGroupBlenderVersion({ name: v.name, folder: v.folder });
export const openBackup = (v: BlenderInstalledVersion) => startBlenderVersionBackupFlow(v.folder, v.name);
export const openNotes = (v: BlenderInstalledVersion) => openActivityNotes({ identifier: v.folder, displayName: v.name });

/** The right-click menu of a row, a card or the library detail, at the pointer. */
export function VersionContextMenu({
  v,
  at,
  onClose,
  status,
  launch,
}: {
  v: BlenderInstalledVersion;
  at: MenuAt;
  onClose: () => void;
  status: VersionStatus;
  launch: (folder: string) => void;
}) {
  const { t } = useTranslation();
  const act = (f: () => unknown) => () => {
    onClose();
    run(f)();
  };
  const current = status.overrides[v.folder];
  return (
    <FloatingMenu x={at.x} y={at.y} onClose={onClose} label={v.name}>
      <MenuItem icon={<Play />} label={t('blender:projects:action:open blender')} onClick={act(() => launch(v.folder))} />
      <MenuItem icon={<FolderOpen />} label={t('blender:projects:action:open directory')} onClick={act(() => openDirectory(v))} />
      <MenuItem icon={<Pencil />} label={t('general:menuitem:rename')} onClick={act(() => openRenameVersion(v))} />
      <MenuItem
        icon={<Star />}
        label={v.favorite ? t('blender:projects:action:unstar') : t('blender:projects:action:star as favorite')}
        active={v.favorite}
        onClick={act(() => toggleFavorite(v))}
      />
      <MenuItem icon={<FolderPlus />} label={t('blender:projects:button:group')} onClick={act(() => openGroup(v))} />
      <MenuSeparator />
      <StatusSection current={isStatusKey(current) ? current : null} colours={status.colours} onSetStatus={(k) => act(() => setStatus(v.folder, k))()} />
      <MenuSeparator />
      <MenuItem icon={<Trash2 />} destructive label={t('blender:projects:action:remove')} onClick={act(() => openRemoveVersion(v))} />
    </FloatingMenu>
  );
}

/** The context menu's state for one row or card. */
export function useVersionContextMenu(v: BlenderInstalledVersion, status: VersionStatus, launch: (folder: string) => void) {
  const m = useMenuAt();
  return {
    onContextMenu: m.open,
    onKeyDown: m.openByKey,
    menu: m.at && <VersionContextMenu v={v} at={m.at} onClose={m.close} status={status} launch={launch} />,
  };
}

/** The "…" menu: open the folder, copy, remove. */
export function MoreMenu({ v }: { v: BlenderInstalledVersion }) {
  const { t } = useTranslation();
  const m = useMenuAt();
  const label = t('blender:projects:aria:more version actions');
  const act = (f: () => unknown) => () => {
    m.close();
    run(f)();
  };
  return (
    <>
      <button
        type="button"
        aria-label={label}
        title={label}
        className="inline-flex size-7 shrink-0 items-center justify-center rounded-md hover:bg-muted"
        onClick={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          m.open({ clientX: r.left, clientY: r.bottom + 4, preventDefault: () => {} });
        }}
      >
        <MoreHorizontal size={16} />
      </button>
      {m.at && (
        <FloatingMenu x={m.at.x} y={m.at.y} onClose={m.close} label={label}>
          <MenuItem icon={<FolderOpen />} label={t('blender:projects:action:open directory')} onClick={act(() => openDirectory(v))} />
          <MenuItem icon={<Copy />} label={t('blender:projects:action:copy')} onClick={act(() => openDuplicateVersion(v))} />
          <MenuItem icon={<Trash2 />} destructive label={t('blender:projects:action:remove')} onClick={act(() => openRemoveVersion(v))} />
        </FloatingMenu>
      )}
    </>
  );
}

/** The type selector: "Not set" stores null. */
export function TypeSelect({ v }: { v: BlenderInstalledVersion }) {
  const { t } = useTranslation();
  return (
    <select
      aria-label={t('blender:projects:label:type')}
      className="h-7 rounded-md border border-border bg-background px-1 text-sm"
      value={v.category ?? ''}
      onChange={(e) => {
        const category = e.target.value === '' ? null : e.target.value;
        commands.blenderVersionMetaSet({ folder: v.folder, name: v.name, category }).then(invalidateVersions, toastThrownError);
      }}
    >
      <option value="">{BLENDER_PLAIN_TEXTS.notSet}</option>
      {BLENDER_CATEGORIES.map((c) => (
        <option key={c} value={c}>
          {c}
        </option>
      ))}
    </select>
  );
}

/** The detect-branch button: pulsing and disabled while that folder's detection runs. */
export function DetectBranchButton({ v }: { v: BlenderInstalledVersion }) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const label = v.branch ? t('blender:projects:tooltip:redetect branch') : t('blender:projects:tooltip:detect branch');
  const detect = async () => {
    setBusy(true);
    try {
      const r = (await commands.blenderVersionDetectBranch({ folder: v.folder })) as { found?: boolean; branch?: string | null; channel?: string } | null;
      if (!r?.found) {
        toastNormal(t('blender:projects:toast:no matching build'));
        return;
      }
      await invalidateVersions();
      toastNormal(
        r.branch
          ? t('blender:projects:toast:branch set', { branch: r.branch, channel: r.channel })
          : t('blender:projects:toast:channel set', { channel: r.channel }),
      );
    } catch (e) {
      toastThrownError(e);
    } finally {
      setBusy(false);
    }
  };
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      disabled={busy}
      className={`inline-flex size-6 items-center justify-center rounded hover:bg-muted disabled:opacity-60 ${busy ? 'animate-pulse' : ''}`}
      onClick={() => void detect()}
    >
      <Wand2 size={13} />
    </button>
  );
}

export function NotesButton({ v }: { v: BlenderInstalledVersion }) {
  const { t } = useTranslation();
  const label = t('blender:projects:tooltip:activity and notes');
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      className="inline-flex size-6 items-center justify-center rounded hover:bg-muted"
      onClick={run(() => openNotes(v))}
    >
      <NotebookPen size={13} />
    </button>
  );
}

/**
 * Manage, Group and Backup. With `fold`, Group and Backup show their icons
 * alone below 1,500 pixels (their names stay as labels and tooltips), so
 * that a narrow table keeps every action on the page.
 */
export function ActionButtons({ v, fold = false }: { v: BlenderInstalledVersion; fold?: boolean }) {
  const { t } = useTranslation();
  const label = fold ? 'hidden min-[1500px]:inline' : undefined;
  const group = t('blender:projects:button:group');
  const backup = t('blender:projects:button:backup');
  return (
    <>
      <Button onClick={() => openManage(v)}>{t('blender:projects:button:manage')}</Button>
      <Button title={t('blender:projects:tooltip:add to a collection')} aria-label={fold ? group : undefined} onClick={run(() => openGroup(v))}>
        <FolderPlus className="size-4" /> <span className={label}>{group}</span>
      </Button>
      <Button title={fold ? backup : undefined} aria-label={fold ? backup : undefined} onClick={run(() => openBackup(v))}>
        <Archive className="size-4" /> <span className={label}>{backup}</span>
      </Button>
    </>
  );
}
