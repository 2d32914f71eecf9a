// What the group detail page's buttons, pickers and drops run: each command,
// then the list read again and the toast; a failure shows its error toast.
// Changes drawn before their answer (a reorder, the banner focus) are undone
// by reading the list again when the answer is a failure.
import { commands } from '../../bridge/invoke';
import { dropChange, delayedSender } from '../../lib/groupDetail';
import type { GroupEntry } from '../../lib/groups';
import { queryClient } from '../../queryClient';
import { invalidateCollections } from '../../ui/collections/entries';
import { toastSuccess, toastThrownError } from '../../ui/toasts';
import { translatePlain } from '../../ui/translate';
import { GROUPS_KEY } from './data';
import './detailTexts';

/** Runs a member change: on success the list is read again and `toast` shown. */
async function change(step: () => Promise<unknown>, toast: string): Promise<boolean> {
  try {
    await step();
  } catch (e) {
    toastThrownError(e);
    return false;
  }
  invalidateCollections();
  toastSuccess(translatePlain(toast));
  return true;
}

export const addProject = (id: string, projectPath: string) =>
  change(() => commands.collectionsAddProject({ id, projectPath }), 'collections:group:toast:added project');
export const removeProject = (id: string, projectPath: string) =>
  change(() => commands.collectionsRemoveProject({ id, projectPath }), 'collections:group:toast:removed project');
export const addBlenderVersion = (id: string, folder: string) =>
  change(() => commands.collectionsAddBlenderVersion({ id, folder }), 'collections:group:toast:added blender version');
export const removeBlenderVersion = (id: string, folder: string) =>
  change(() => commands.collectionsRemoveBlenderVersion({ id, folder }), 'collections:group:toast:removed blender version');
export const removePluginItem = (id: string, pluginId: string, path: string) =>
  change(() => commands.collectionsRemovePluginItem({ id, pluginId, path }), 'collections:group:toast:removed item');

/** What a Move menu moves. */
export type MoveTarget = { kind: 'project'; path: string } | { kind: 'blender'; folder: string } | { kind: 'plugin'; pluginId: string; path: string };

export async function moveItem(fromId: string, toId: string, what: MoveTarget): Promise<void> {
  try {
    if (what.kind === 'project') await commands.collectionsMoveProject({ fromId, toId, projectPath: what.path });
    else if (what.kind === 'blender') await commands.collectionsMoveBlenderVersion({ fromId, toId, folder: what.folder });
    else await commands.collectionsMovePluginItem({ fromId, toId, pluginId: what.pluginId, path: what.path });
  } catch (e) {
    toastThrownError(e);
    return;
  }
  invalidateCollections();
  const target = queryClient.getQueryData<GroupEntry[]>(GROUPS_KEY)?.find((g) => g.id === toId);
  toastSuccess(translatePlain('collections:group:toast:moved to', { name: target?.name ?? translatePlain('collections:group:label:collection') }));
}

/** Replaces fields of one group in the cached list at once. */
function patchCached(id: string, patch: Partial<GroupEntry>): void {
  queryClient.setQueryData<GroupEntry[]>(GROUPS_KEY, (list) => list?.map((g) => (g.id === id ? { ...g, ...patch } : g)));
}

/** A drop between rows: the new order drawn at once, then stored; a failure reads the list again. */
export async function dropRow(group: GroupEntry, active: string, over: string | null | undefined): Promise<void> {
  const next = dropChange(group, active, over);
  if (!next) return;
  patchCached(group.id, { [next.field]: next.list });
  try {
    if (next.field === 'projectPaths') await commands.collectionsReorderProjects({ id: group.id, projectPaths: next.list });
    else await commands.collectionsReorderBlenderVersions({ id: group.id, blenderVersions: next.list });
  } catch (e) {
    toastThrownError(e);
  }
  invalidateCollections();
}

/** The banner focus of one group: each value drawn at once, only the last of a run stored. */
export function focusSender(id: string) {
  const sender = delayedSender<number>((focusY) => {
    commands.collectionsSetBannerFocus({ id, focusY }).catch((e: unknown) => {
      toastThrownError(e);
      invalidateCollections();
    });
  });
  return {
    push(focusY: number) {
      patchCached(id, { bannerFocusY: focusY });
      sender.push(focusY);
    },
    cancel: sender.cancel,
  };
}

/** Clears a banner whose file is gone: true when cleared (the caller warns), a failure is ignored. */
export async function clearBanner(id: string): Promise<boolean> {
  try {
    await commands.collectionsSetBanner({ id, bannerPath: null });
  } catch {
    return false;
  }
  invalidateCollections();
  return true;
}

export function revealItem(path: string): void {
  commands.utilRevealInExplorer({ path }).catch(toastThrownError);
}
