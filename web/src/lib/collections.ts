// The rules behind the group and collection dialogs: the tag field's editing,
// what each dialog closes with, and the commands each entry function runs
// with that, in order. Plain functions; the dialogs and entry functions in
// ui/collections call them. A multi-step save stops at the first failure and
// keeps the steps already done (the failure is the caller's to show).

// ---- the tag field ----

/** The chips and the text being typed. */
export interface TagFieldState {
  tags: string[];
  input: string;
}

/** What reaches the tag field: typed text, a key pressed in the input, the input losing focus. */
export type TagFieldEvent = { type: 'type'; text: string } | { type: 'key'; key: string } | { type: 'blur' };

/**
 * The input's text added as a tag: trimmed, one leading "#" removed, and left
 * out when it is empty or equal, ignoring case, to a tag already there. The
 * input is cleared either way.
 */
export function commitTag(state: TagFieldState): TagFieldState {
  let text = state.input.trim();
  if (text.startsWith('#')) text = text.slice(1);
  const taken = state.tags.some((t) => t.toLowerCase() === text.toLowerCase());
  return { tags: text === '' || taken ? state.tags : [...state.tags, text], input: '' };
}

/** Whether a key pressed in the input commits it ("Enter", ","), removes the last tag (Backspace in an empty input), or neither. */
export function tagKeyAction(key: string, input: string): 'commit' | 'remove last' | null {
  if (key === 'Enter' || key === ',') return 'commit';
  if (key === 'Backspace' && input === '') return 'remove last';
  return null;
}

/** The field after one event; a key that commits or removes is not typed. */
export function tagFieldReduce(state: TagFieldState, event: TagFieldEvent): TagFieldState {
  switch (event.type) {
    case 'type':
      return { ...state, input: state.input + event.text };
    case 'blur':
      return commitTag(state);
    case 'key': {
      const action = tagKeyAction(event.key, state.input);
      if (action === 'commit') return commitTag(state);
      if (action === 'remove last') return { ...state, tags: state.tags.slice(0, -1) };
      return event.key.length === 1 ? { ...state, input: state.input + event.key } : state;
    }
  }
}

/** The placeholder shows only while there are no tags. */
export const showTagPlaceholder = (tags: readonly string[]): boolean => tags.length === 0;

/** The colour an unset colour input shows. */
export const DEFAULT_COLOR = '#64748b';

// ---- dialog results ----

/** What the group dialog's fields hold when it closes. */
export interface GroupDialogFields {
  name: string;
  description: string;
  coverPath: string | null;
  bannerPath: string | null;
  tags: string[];
  accentColor: string | null;
}

/** What the group dialog closes with; null when cancelled. */
export interface GroupDialogResult {
  name: string;
  description: string | null;
  coverPath: string | null;
  bannerPath: string | null;
  projectPaths: string[];
  tags: string[];
  /** Editing only: the colour, or null to remove it. */
  accentColor?: string | null;
}

export interface GroupDialogMode {
  editing: boolean;
  /** The project a new group starts with. */
  initialProjectPath?: string | null;
}

export function groupDialogResult(fields: GroupDialogFields, mode: GroupDialogMode): GroupDialogResult {
  const description = fields.description.trim();
  const result: GroupDialogResult = {
    name: fields.name.trim(),
    description: description === '' ? null : description,
    coverPath: fields.coverPath,
    bannerPath: fields.bannerPath,
    projectPaths: mode.initialProjectPath ? [mode.initialProjectPath] : [],
    tags: [...fields.tags],
  };
  if (mode.editing) result.accentColor = fields.accentColor;
  return result;
}

/** Create or Save: a name that is not blank and, when editing, the accent colours loaded. */
export const canSubmitGroup = (name: string, editing: boolean, accentColorsLoaded: boolean): boolean => name.trim() !== '' && (!editing || accentColorsLoaded);

/** A collection (parent collection record) as the dialogs read it. */
export interface ParentCollectionInfo {
  id: string;
  name: string;
  coverPath?: string | null;
  groupIds?: string[];
  isFavorites?: boolean | null;
}

/** The favourites checkbox is offered only when creating and no favourites collection exists. */
export const offersFavoritesBox = (creating: boolean, collections: readonly ParentCollectionInfo[]): boolean =>
  creating && !collections.some((c) => c.isFavorites === true);

export interface ParentCollectionDialogResult {
  name: string;
  coverPath: string | null;
  isFavorites: boolean;
}

export function parentCollectionDialogResult(
  fields: { name: string; coverPath: string | null; isFavorites: boolean },
  favoritesBoxShown: boolean,
): ParentCollectionDialogResult {
  return { name: fields.name.trim(), coverPath: fields.coverPath, isFavorites: favoritesBoxShown && fields.isFavorites };
}

/** What the group item dialog closes with; null when cancelled. */
export type GroupItemResult =
  | { kind: 'add'; collectionId: string; parentCollectionId: string | null }
  | {
      kind: 'create';
      name: string;
      description: null;
      coverPath: string | null;
      bannerPath: string | null;
      parentCollectionId: string | null;
    };

/** The collections a group can be filed under there: all but the favourites collection. */
export const fileableCollections = (collections: readonly ParentCollectionInfo[]): ParentCollectionInfo[] => collections.filter((c) => c.isFavorites !== true);

// ---- command sequences ----

/** Runs one command with its arguments and answers its result. */
export type RunCommand = (command: string, args: Record<string, unknown>) => Promise<unknown>;

/** A group (collection record) as the sequences read it. */
export interface GroupInfo {
  id: string;
  name: string;
  category?: string | null;
}

/** `openCreateCollection` after its dialog: the group made, then its tags. */
export async function createGroup(run: RunCommand, r: GroupDialogResult): Promise<GroupInfo> {
  const created = (await run('collections_create', {
    name: r.name,
    description: r.description,
    coverPath: r.coverPath,
    bannerPath: r.bannerPath,
    projectPaths: r.projectPaths,
    category: null,
    blenderVersions: null,
  })) as GroupInfo;
  if (r.tags.length > 0) await run('collections_set_tags', { id: created.id, tags: r.tags });
  return created;
}

/** `openEditCollection` after its dialog, one step after the other. */
export async function saveGroupEdit(run: RunCommand, group: GroupInfo, r: GroupDialogResult): Promise<void> {
  await run('collections_update', { id: group.id, name: r.name, description: r.description, category: group.category ?? null });
  await run('collections_set_banner', { id: group.id, bannerPath: r.bannerPath });
  await run('collections_set_cover', { id: group.id, coverPath: r.coverPath });
  await run('collections_set_tags', { id: group.id, tags: r.tags });
  await run('environment_set_collection_accent_color', { collectionId: group.id, color: r.accentColor ?? null });
}

/** What the group item dialog groups. */
export type GroupedItem =
  | { kind: 'project'; name: string; path: string }
  | { kind: 'blender version'; name: string; folder: string }
  | { kind: 'plugin item'; name: string; pluginId: string; path: string };

/** The item grouped, and the failure of filing the group under a collection (the item stays grouped). */
export interface GroupedOutcome {
  groupId: string;
  groupName: string | null;
  filingError: unknown;
}

function addItem(run: RunCommand, id: string, item: GroupedItem): Promise<unknown> {
  switch (item.kind) {
    case 'project':
      return run('collections_add_project', { id, projectPath: item.path });
    case 'blender version':
      return run('collections_add_blender_version', { id, folder: item.folder });
    case 'plugin item':
      return run('collections_add_plugin_item', { id, pluginId: item.pluginId, path: item.path, name: item.name });
  }
}

/**
 * `openGroupProject`, `openGroupBlenderVersion` and `openGroupPluginItem`
 * after their dialog: the item added to the chosen group, or a new group made
 * with it (a plugin item is added to the new, empty group), then the group
 * filed under the chosen collection.
 */
export async function groupItem(run: RunCommand, item: GroupedItem, r: GroupItemResult): Promise<GroupedOutcome> {
  let groupId: string;
  let groupName: string | null = null;
  if (r.kind === 'add') {
    groupId = r.collectionId;
    await addItem(run, groupId, item);
  } else {
    const created = (await run('collections_create', {
      name: r.name,
      description: null,
      coverPath: r.coverPath,
      bannerPath: r.bannerPath,
      projectPaths: item.kind === 'project' ? [item.path] : [],
      category: null,
      blenderVersions: item.kind === 'blender version' ? [item.folder] : item.kind === 'plugin item' ? [] : null,
    })) as GroupInfo;
    groupId = created.id;
    groupName = created.name;
    if (item.kind === 'plugin item') await addItem(run, groupId, item);
  }
  let filingError: unknown = null;
  if (r.parentCollectionId) {
    try {
      await run('parent_collections_add_group', { id: r.parentCollectionId, groupId });
    } catch (e) {
      filingError = e ?? new Error('filing failed');
    }
  }
  return { groupId, groupName, filingError };
}

/** `openCreateParentCollection` after its dialog. */
export async function createParentCollection(run: RunCommand, r: ParentCollectionDialogResult): Promise<ParentCollectionInfo> {
  return (await run('parent_collections_save', { id: null, name: r.name, coverPath: r.coverPath, isFavorites: r.isFavorites })) as ParentCollectionInfo;
}

/** `openEditParentCollection` after its dialog: the collection keeps its own favourites flag. */
export async function saveParentCollectionEdit(
  run: RunCommand,
  collection: ParentCollectionInfo,
  r: ParentCollectionDialogResult,
): Promise<ParentCollectionInfo> {
  return (await run('parent_collections_save', {
    id: collection.id,
    name: r.name,
    coverPath: r.coverPath,
    isFavorites: collection.isFavorites ?? false,
  })) as ParentCollectionInfo;
}

/** The membership editor's list after adding a group (at the end) or removing one. */
export function membersAfter(members: readonly string[], change: { add: string } | { remove: string }): string[] {
  if ('add' in change) return members.includes(change.add) ? [...members] : [...members, change.add];
  return members.filter((id) => id !== change.remove);
}
