// What other places call to create, edit, fill and delete groups and
// collections: each shows its dialog, then runs the commands for its result
// in order. A failure is shown by the frame's error rules and ends the
// function; the steps done before it stay done.
import { commands, methodName } from '../../bridge/invoke';
import {
  createGroup,
  createParentCollection,
  groupItem,
  offersFavoritesBox,
  saveGroupEdit,
  saveParentCollectionEdit,
  type GroupedItem,
  type ParentCollectionInfo,
  type RunCommand,
} from '../../lib/collections';
import { queryClient } from '../../queryClient';
import { openSingleDialog } from '../dialogs';
import { toastSuccess, toastThrownError } from '../toasts';
import { translatePlain } from '../translate';
import {
  ACCENT_COLORS_KEY,
  AddExistingGroupDialog,
  ConfirmDeleteDialog,
  GroupDialog,
  GroupItemDialog,
  PARENT_COLLECTIONS_KEY,
  ParentCollectionDialog,
  type GroupRecord,
} from './dialogs';

export type { GroupRecord } from './dialogs';

const run: RunCommand = (command, args) => {
  const method = (commands as unknown as Record<string, (a: Record<string, unknown>) => Promise<unknown>>)[methodName(command)];
  return method(args);
};

export function invalidateCollections(): void {
  void queryClient.invalidateQueries({ queryKey: ['collectionsList'] });
}
const invalidateParentCollections = () => void queryClient.invalidateQueries({ queryKey: PARENT_COLLECTIONS_KEY });

async function listGroups(): Promise<GroupRecord[]> {
  const v = await commands.collectionsList();
  return Array.isArray(v) ? (v as GroupRecord[]) : [];
}
async function listParentCollections(): Promise<ParentCollectionInfo[]> {
  const v = await commands.parentCollectionsList();
  return Array.isArray(v) ? (v as ParentCollectionInfo[]) : [];
}

/** File > New > Group, and wherever a group is made with a first project. */
export async function openCreateCollection(initialProjectPath?: string | null, onCreated?: (group: GroupRecord) => void): Promise<void> {
  const r = await openSingleDialog(GroupDialog, { initialProjectPath: initialProjectPath ?? null });
  if (!r) return;
  try {
    const created = (await createGroup(run, r)) as GroupRecord;
    invalidateCollections();
    toastSuccess(translatePlain('collections:dialog:toast:created group', { name: created.name }));
    onCreated?.(created);
  } catch (e) {
    invalidateCollections();
    toastThrownError(e);
  }
}

export async function openEditCollection(group: GroupRecord): Promise<void> {
  const r = await openSingleDialog(GroupDialog, { group });
  if (!r) return;
  try {
    await saveGroupEdit(run, group, r);
    void queryClient.invalidateQueries({ queryKey: ACCENT_COLORS_KEY });
    toastSuccess(translatePlain('collections:dialog:toast:updated group', { name: r.name }));
  } catch (e) {
    toastThrownError(e);
  }
  invalidateCollections();
}

/** The group item dialog and its commands; true when the item was grouped. */
async function openGroupItem(item: GroupedItem): Promise<boolean> {
  const [groups, collections] = await Promise.all([listGroups(), listParentCollections()]);
  const r = await openSingleDialog(GroupItemDialog, { name: item.name, groups, collections });
  if (!r) return false;
  let outcome;
  try {
    outcome = await groupItem(run, item, r);
  } catch (e) {
    invalidateCollections();
    toastThrownError(e);
    return false;
  }
  invalidateCollections();
  toastSuccess(
    r.kind === 'add'
      ? translatePlain('collections:dialog:toast:added to group', { name: item.name })
      : translatePlain('collections:dialog:toast:created group with item', { groupName: outcome.groupName ?? r.name, name: item.name }),
  );
  if (r.parentCollectionId) {
    invalidateParentCollections();
    if (outcome.filingError) toastThrownError(outcome.filingError);
  }
  return true;
}

export async function openGroupProject(project: { name: string; path: string }): Promise<void> {
  await openGroupItem({ kind: 'project', name: project.name, path: project.path });
}

export async function openGroupBlenderVersion(version: { name: string; folder: string }): Promise<void> {
  await openGroupItem({ kind: 'blender version', name: version.name, folder: version.folder });
}

export function openGroupPluginItem(item: { pluginId: string; path: string; name: string }): Promise<boolean> {
  return openGroupItem({ kind: 'plugin item', ...item });
}

export async function openAddExistingGroupToParentCollection(collectionId: string, inIt: Iterable<string>): Promise<void> {
  const members = new Set(inIt);
  const groups = (await listGroups()).filter((g) => !members.has(g.id));
  const group = await openSingleDialog(AddExistingGroupDialog, { groups });
  if (!group) return;
  try {
    await commands.parentCollectionsAddGroup({ id: collectionId, groupId: group.id });
    toastSuccess(translatePlain('collections:dialog:toast:added group to collection', { name: group.name }));
  } catch (e) {
    toastThrownError(e);
  }
  invalidateParentCollections();
}

export async function confirmDeleteCollection(group: GroupRecord): Promise<void> {
  const yes = await openSingleDialog(ConfirmDeleteDialog, {
    title: translatePlain('collections:dialog:title:delete group confirm', { name: group.name }),
    description: translatePlain('collections:dialog:description:delete group'),
  });
  if (!yes) return;
  try {
    await commands.collectionsDelete({ id: group.id });
    toastSuccess(translatePlain('collections:dialog:toast:deleted group', { name: group.name }));
  } catch (e) {
    toastThrownError(e);
  }
  invalidateCollections();
}

export async function confirmBulkDeleteCollections(count: number): Promise<boolean> {
  const yes = await openSingleDialog(ConfirmDeleteDialog, {
    title: translatePlain('collections:dialog:title:delete bulk groups confirm', { count }),
    description: translatePlain('collections:dialog:description:delete bulk groups'),
  });
  return yes === true;
}

export async function openCreateParentCollection(onCreated?: (collection: ParentCollectionInfo) => void): Promise<void> {
  const existing = await listParentCollections();
  const r = await openSingleDialog(ParentCollectionDialog, { offerFavorites: offersFavoritesBox(true, existing), groups: [] });
  if (!r) return;
  try {
    const created = await createParentCollection(run, r);
    toastSuccess(translatePlain('collections:parent dialog:toast:created collection', { name: created.name }));
    onCreated?.(created);
  } catch (e) {
    toastThrownError(e);
  }
  invalidateParentCollections();
}

export async function openEditParentCollection(collection: ParentCollectionInfo): Promise<void> {
  const groups = await listGroups();
  const r = await openSingleDialog(ParentCollectionDialog, { collection, offerFavorites: false, groups });
  invalidateParentCollections();
  if (!r) return;
  try {
    await saveParentCollectionEdit(run, collection, r);
    toastSuccess(translatePlain('collections:parent dialog:toast:updated collection', { name: r.name }));
  } catch (e) {
    toastThrownError(e);
  }
  invalidateParentCollections();
}

export async function confirmDeleteParentCollection(collection: ParentCollectionInfo): Promise<void> {
  const yes = await openSingleDialog(ConfirmDeleteDialog, {
    title: translatePlain('collections:parent dialog:title:delete collection confirm', { name: collection.name }),
    description: translatePlain('collections:parent dialog:description:delete collection'),
  });
  if (!yes) return;
  try {
    await commands.parentCollectionsDelete({ id: collection.id });
    toastSuccess(translatePlain('collections:parent dialog:toast:deleted collection', { name: collection.name }));
  } catch (e) {
    toastThrownError(e);
  }
  invalidateParentCollections();
}
