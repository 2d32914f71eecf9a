import { describe, expect, it } from 'vitest';
import {
  canSubmitGroup,
  createGroup,
  createParentCollection,
  fileableCollections,
  groupDialogResult,
  groupItem,
  membersAfter,
  offersFavoritesBox,
  parentCollectionDialogResult,
  saveGroupEdit,
  saveParentCollectionEdit,
  showTagPlaceholder,
  tagFieldReduce,
  type GroupDialogFields,
  type GroupedItem,
  type GroupItemResult,
  type RunCommand,
  type TagFieldEvent,
  type TagFieldState,
} from './collections';

const type = (text: string): TagFieldEvent => ({ type: 'type', text });
const key = (k: string): TagFieldEvent => ({ type: 'key', key: k });

describe('the tag field', () => {
  it.each<[string, string[], TagFieldEvent[], TagFieldState]>([
    ['"#", "WIP" and ",", then "wip" and Enter leave one tag', [], [key('#'), type('WIP'), key(','), type('wip'), key('Enter')], { tags: ['WIP'], input: '' }],
    ['a blank entry adds nothing', ['A'], [type('   '), key('Enter'), type('#'), key(',')], { tags: ['A'], input: '' }],
    ['one leading "#" goes, the rest stays', [], [type('  ##x  '), key('Enter')], { tags: ['#x'], input: '' }],
    ['Backspace in an empty input removes the last tag', ['A', 'B'], [key('Backspace')], { tags: ['A'], input: '' }],
    ['Backspace in a typed input removes no tag', ['A'], [type('x'), key('Backspace')], { tags: ['A'], input: 'x' }],
    ['losing focus commits', ['A'], [type('B'), { type: 'blur' }], { tags: ['A', 'B'], input: '' }],
    ['other keys neither commit nor type', ['A'], [type('B'), key('Tab'), key('ArrowLeft')], { tags: ['A'], input: 'B' }],
  ])('%s', (_, tags, events, expected) => {
    expect(events.reduce(tagFieldReduce, { tags, input: '' })).toEqual(expected);
  });

  it('shows the placeholder only without tags', () => {
    expect([showTagPlaceholder([]), showTagPlaceholder(['A'])]).toEqual([true, false]);
  });
});

describe('the dialog results', () => {
  const fields: GroupDialogFields = {
    name: '  Avatar WIPs ',
    description: '   ',
    coverPath: '/c.png',
    bannerPath: null,
    tags: ['WIP'],
    accentColor: '#ff0000',
  };
  it.each([
    [
      'creating, with an initial project',
      { editing: false, initialProjectPath: '/p/A' },
      { name: 'Avatar WIPs', description: null, coverPath: '/c.png', bannerPath: null, projectPaths: ['/p/A'], tags: ['WIP'] },
    ],
    [
      'editing: the accent colour, no project',
      { editing: true },
      { name: 'Avatar WIPs', description: null, coverPath: '/c.png', bannerPath: null, projectPaths: [], tags: ['WIP'], accentColor: '#ff0000' },
    ],
  ])('of the group dialog %s', (_, mode, expected) => {
    expect(groupDialogResult(fields, mode)).toStrictEqual(expected);
  });

  it('keeps a description that is not blank, trimmed', () => {
    expect(groupDialogResult({ ...fields, description: ' for avatars ' }, { editing: false }).description).toBe('for avatars');
  });

  it.each([
    ['   ', false, true, false],
    ['A', false, false, true],
    ['A', true, false, false],
    ['A', true, true, true],
  ])('Create or Save for %j (editing %s, colours loaded %s): %s', (name, editing, loaded, enabled) => {
    expect(canSubmitGroup(name, editing, loaded)).toBe(enabled);
  });

  it('of the collection dialog: the favourites box only when creating and no favourites collection exists', () => {
    const plain = [{ id: 'c1', name: 'Art', isFavorites: false }];
    const favorites = [...plain, { id: 'f', name: 'Favorites', isFavorites: true }];
    expect([offersFavoritesBox(true, plain), offersFavoritesBox(true, favorites), offersFavoritesBox(false, plain)]).toEqual([true, false, false]);
    expect(parentCollectionDialogResult({ name: ' Art ', coverPath: null, isFavorites: true }, true)).toEqual({
      name: 'Art',
      coverPath: null,
      isFavorites: true,
    });
    expect(parentCollectionDialogResult({ name: 'Art', coverPath: '/a.png', isFavorites: true }, false)).toEqual({
      name: 'Art',
      coverPath: '/a.png',
      isFavorites: false,
    });
    expect(fileableCollections(favorites).map((c) => c.id)).toEqual(['c1']);
  });
});

/** A command table that records every call and fails the named command. */
function recorder(answers: Record<string, unknown> = {}, failing?: string) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const run: RunCommand = (command, args) => {
    calls.push([command, args]);
    if (command === failing) return Promise.reject({ type: 'Unrecoverable', message: 'collection not found' });
    return Promise.resolve(answers[command] ?? null);
  };
  return { run, calls };
}

const created = { collections_create: { id: 'g-new', name: 'New' }, parent_collections_save: { id: 'c-new', name: 'Box' } };

describe('the command sequences', () => {
  const result = groupDialogResult(
    { name: 'New', description: '', coverPath: null, bannerPath: '/b.png', tags: ['A', 'B'], accentColor: null },
    { editing: false, initialProjectPath: '/p/A' },
  );

  it('create a group, then set its tags (none when it has none)', async () => {
    const { run, calls } = recorder(created);
    await expect(createGroup(run, result)).resolves.toEqual({ id: 'g-new', name: 'New' });
    expect(calls).toEqual([
      [
        'collections_create',
        { name: 'New', description: null, coverPath: null, bannerPath: '/b.png', projectPaths: ['/p/A'], category: null, blenderVersions: null },
      ],
      ['collections_set_tags', { id: 'g-new', tags: ['A', 'B'] }],
    ]);
    const bare = recorder(created);
    await createGroup(bare.run, { ...result, tags: [] });
    expect(bare.calls.map(([c]) => c)).toEqual(['collections_create']);
  });

  const group = { id: 'g1', name: 'Old', category: 'Art' };
  const edited = { ...result, accentColor: null };
  const editSteps = [
    'collections_update',
    'collections_set_banner',
    'collections_set_cover',
    'collections_set_tags',
    'environment_set_collection_accent_color',
  ];

  it('edit a group in five steps, a reset colour saved as null', async () => {
    const { run, calls } = recorder();
    await saveGroupEdit(run, group, edited);
    expect(calls).toEqual([
      ['collections_update', { id: 'g1', name: 'New', description: null, category: 'Art' }],
      ['collections_set_banner', { id: 'g1', bannerPath: '/b.png' }],
      ['collections_set_cover', { id: 'g1', coverPath: null }],
      ['collections_set_tags', { id: 'g1', tags: ['A', 'B'] }],
      ['environment_set_collection_accent_color', { collectionId: 'g1', color: null }],
    ]);
  });

  it.each(editSteps.map((step, i) => [step, i] as const))('stop an edit at a failing %s, keeping the steps before it', async (step, i) => {
    const { run, calls } = recorder({}, step);
    await expect(saveGroupEdit(run, group, edited)).rejects.toEqual({ type: 'Unrecoverable', message: 'collection not found' });
    expect(calls.map(([c]) => c)).toEqual(editSteps.slice(0, i + 1));
  });

  const project: GroupedItem = { kind: 'project', name: 'Avatar', path: '/p/Avatar' };
  const version: GroupedItem = { kind: 'blender version', name: 'Blender 4.2', folder: '4.2' };
  const plugin: GroupedItem = { kind: 'plugin item', name: 'Tool', pluginId: 'x', path: '/h/tool.dll' };
  const add: GroupItemResult = { kind: 'add', collectionId: 'g1', parentCollectionId: null };
  const create: GroupItemResult = { kind: 'create', name: 'New', description: null, coverPath: '/c.png', bannerPath: null, parentCollectionId: 'c1' };
  const newGroup = (projectPaths: string[], blenderVersions: string[] | null) =>
    ['collections_create', { name: 'New', description: null, coverPath: '/c.png', bannerPath: null, projectPaths, category: null, blenderVersions }] as const;
  const filing = ['parent_collections_add_group', { id: 'c1', groupId: 'g-new' }] as const;

  it.each<[string, GroupedItem, GroupItemResult, unknown[]]>([
    ['a project into a group', project, add, [['collections_add_project', { id: 'g1', projectPath: '/p/Avatar' }]]],
    ['a Blender version into a group', version, add, [['collections_add_blender_version', { id: 'g1', folder: '4.2' }]]],
    ['a plugin item into a group', plugin, add, [['collections_add_plugin_item', { id: 'g1', pluginId: 'x', path: '/h/tool.dll', name: 'Tool' }]]],
    ['a project: create, then file', project, create, [newGroup(['/p/Avatar'], null), filing]],
    ['a Blender version: create, then file', version, create, [newGroup([], ['4.2']), filing]],
    [
      'a plugin item: create empty, add, then file',
      plugin,
      create,
      [newGroup([], []), ['collections_add_plugin_item', { id: 'g-new', pluginId: 'x', path: '/h/tool.dll', name: 'Tool' }], filing],
    ],
  ])('group %s', async (_, item, r, expected) => {
    const { run, calls } = recorder(created);
    const outcome = await groupItem(run, item, r);
    expect(calls).toEqual(expected);
    expect(outcome.filingError).toBeNull();
  });

  it('keep the item grouped when filing fails, and stop at a failing create', async () => {
    const filed = recorder(created, 'parent_collections_add_group');
    const outcome = await groupItem(filed.run, project, create);
    expect(outcome).toEqual({ groupId: 'g-new', groupName: 'New', filingError: { type: 'Unrecoverable', message: 'collection not found' } });
    expect(filed.calls.map(([c]) => c)).toEqual(['collections_create', 'parent_collections_add_group']);

    const failed = recorder(created, 'collections_create');
    await expect(groupItem(failed.run, plugin, create)).rejects.toBeTruthy();
    expect(failed.calls.map(([c]) => c)).toEqual(['collections_create']);
  });

  it('save a new collection with id null, and an edited one with its own favourites flag', async () => {
    const { run, calls } = recorder(created);
    await createParentCollection(run, { name: 'Box', coverPath: null, isFavorites: true });
    await saveParentCollectionEdit(run, { id: 'f', name: 'Favorites', isFavorites: true }, { name: 'Faves', coverPath: '/f.png', isFavorites: false });
    await saveParentCollectionEdit(run, { id: 'c1', name: 'Art' }, { name: 'Art 2', coverPath: null, isFavorites: true });
    expect(calls).toEqual([
      ['parent_collections_save', { id: null, name: 'Box', coverPath: null, isFavorites: true }],
      ['parent_collections_save', { id: 'f', name: 'Faves', coverPath: '/f.png', isFavorites: true }],
      ['parent_collections_save', { id: 'c1', name: 'Art 2', coverPath: null, isFavorites: false }],
    ]);
  });

  it('keep the membership list in order: an added group at the end, once', () => {
    expect(membersAfter(['a', 'b'], { add: 'c' })).toEqual(['a', 'b', 'c']);
    expect(membersAfter(['a', 'b'], { add: 'a' })).toEqual(['a', 'b']);
    expect(membersAfter(['a', 'b', 'c'], { remove: 'b' })).toEqual(['a', 'c']);
  });
});
