import { describe, expect, it } from 'vitest';
import '../../i18n';
import {
  backupDialogTexts,
  collectionRestoreToast,
  INITIAL_PROGRESS,
  nextProgress,
  proceedAnswer,
  type BackupTarget,
  type CollectionRestoreResult,
} from './model';

const project: BackupTarget = { mode: 'project', path: '/p/My Avatar', label: 'My Avatar' };

const collection = (memberCount: number): BackupTarget => ({ mode: 'collection', id: 'c1', label: 'Worlds', memberCount });

const blender: BackupTarget = { mode: 'blenderVersion', folder: 'blender-4.2.3', label: 'Blender 4.2' };

const plugin: BackupTarget = { mode: 'pluginFile', pluginId: 'p', path: '/x/notes.txt', label: 'notes.txt' };

describe('backup dialog texts', () => {
  it.each<[string, BackupTarget, number | null, string]>([
    ['while looking', project, null, 'Back up "My Avatar"?'],
    ['no archives', project, 0, 'Back up "My Avatar"?'],
    ['one archive', project, 1, '"My Avatar" already has 1 backup'],
    ['three archives', project, 3, '"My Avatar" already has 3 backups'],
    ['a collection with two', collection(5), 2, '"Worlds" already has 2 backups'],
    ['a Blender version with one', blender, 1, '"Blender 4.2" already has 1 backup'],
  ])('title %s', (_, target, count, title) => {
    expect(backupDialogTexts(target, count).title).toBe(title);
  });

  it.each<[BackupTarget, string, string | null, string, string]>([
    [
      project,
      'This zips "My Avatar" into the backups folder.',
      'Name (optional, defaults to "My Avatar")',
      'Restore as a new project',
      'Restore as a new project…',
    ],
    [collection(1), 'This zips everything in "Worlds" into the Group Backups folder (1 item).', null, 'Restore this backup', 'Restore this backup…'],
    [collection(4), 'This zips everything in "Worlds" into the Group Backups folder (4 items).', null, 'Restore this backup', 'Restore this backup…'],
    [blender, 'This zips "Blender 4.2" into the Blender Version Backups folder.', null, 'Restore as a new version', 'Restore as a new version…'],
    [plugin, 'This zips "notes.txt" into the Plugin Backups folder.', null, 'Restore as a copy', 'Restore as a copy…'],
  ])('%o: description, name field and restore button', (target, description, placeholder, restoreLabel, restoreText) => {
    expect(backupDialogTexts(target, 1)).toEqual({ title: expect.any(String), description, namePlaceholder: placeholder, restoreLabel, restoreText });
  });

  it('a label from disk stays a text value, markup and placeholders included', () => {
    const odd: BackupTarget = { mode: 'project', path: '/p/x', label: '<b>{{label}}</b> &amp;' };
    expect(backupDialogTexts(odd, 0).title).toBe('Back up "<b>{{label}}</b> &amp;"?');
  });
});

describe('the answer of the buttons that back up', () => {
  it.each<[string, object]>([
    ['  Before cleanup ', { proceed: true, customName: 'Before cleanup' }],
    ['', { proceed: true }],
    ['   ', { proceed: true }],
  ])('name %j answers %o', (name, answer) => {
    expect(proceedAnswer(name)).toStrictEqual(answer);
  });
});

describe('backup progress', () => {
  it('ignores a report that counts fewer entries than shown', () => {
    let shown = INITIAL_PROGRESS;
    for (const p of [
      { total: 9, proceed: 0, last_proceed: 'Collecting files' },
      { total: 9, proceed: 3, last_proceed: 'Assets/' },
      { total: 9, proceed: 2, last_proceed: 'Packages/' },
      { total: 9, proceed: 3, last_proceed: 'Assets/b.txt' },
    ]) {
      shown = nextProgress(shown, p);
    }
    expect(shown).toEqual({ total: 9, proceed: 3, last_proceed: 'Assets/b.txt' });
  });
});

describe('collection restore toast', () => {
  const result = (fields: Partial<CollectionRestoreResult>): CollectionRestoreResult => ({
    collection_id: 'g1',
    collection_name: 'Worlds',
    restored_projects: [],
    restored_blender_versions: [],
    restored_plugin_items: [],
    errors: [],
    ...fields,
  });
  it.each<[string, Partial<CollectionRestoreResult>, { ok: boolean; text: string }]>([
    ['every item failed', { collection_id: null, errors: ['Alpha: not a project', 'Beta: gone'] }, { ok: false, text: 'Alpha: not a project' }],
    ['nothing in it', { collection_id: null }, { ok: false, text: 'Nothing in this backup could be restored.' }],
    ['one item', { restored_projects: ['/p/A'] }, { ok: true, text: 'Restored "Worlds" (1 item).' }],
    [
      'two projects and a Blender version',
      { restored_projects: ['/p/A', '/p/A (2)'], restored_blender_versions: ['4.2 (2)'] },
      { ok: true, text: 'Restored "Worlds" (3 items).' },
    ],
    [
      'items of each kind, one skipped',
      { restored_projects: ['/p/A', '/p/B'], restored_blender_versions: ['4.2'], restored_plugin_items: ['/h/n (Restored).txt'], errors: ['x'] },
      { ok: true, text: 'Restored "Worlds" (4 items) — 1 skipped.' },
    ],
  ])('%s', (_, fields, toast) => {
    expect(collectionRestoreToast(result(fields))).toEqual(toast);
  });
});
