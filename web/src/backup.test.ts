import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { QueryClient } from '@tanstack/react-query';
import './i18n';
import { joinPath, lastPathSegment, parentPath, pathSeparator, type OsType } from './lib/paths';
import { createNameCheck, nameCheckBlocks, type NameCheckAnswer, type NameCheckState } from './lib/nameCheck';
import {
  backupDialogTexts,
  collectionRestoreToast,
  INITIAL_PROGRESS,
  nextProgress,
  proceedAnswer,
  type BackupTarget,
  type CollectionRestoreResult,
} from './ui/backup/model';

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

describe('paths', () => {
  it.each<[OsType, string, string, string]>([
    ['WindowsNT', 'C:\\Projects\\Avatar', 'Avatar', 'C:\\Projects'],
    ['WindowsNT', 'C:/Projects/Avatar', 'Avatar', 'C:/Projects'],
    ['WindowsNT', 'C:\\Mixed/Folder\\Avatar', 'Avatar', 'C:\\Mixed/Folder'],
    ['WindowsNT', 'Avatar', 'Avatar', ''],
    ['Linux', '/home/me/Projects/Avatar', 'Avatar', '/home/me/Projects'],
    ['Linux', '/home/me/back\\slash', 'back\\slash', '/home/me'],
    ['Linux', 'Avatar', 'Avatar', ''],
    ['Linux', '/Avatar', 'Avatar', ''],
  ])('%s: %s has last segment %j and parent %j', (os, path, last, parent) => {
    expect(lastPathSegment(path, os)).toBe(last);
    expect(parentPath(path, os)).toBe(parent);
  });

  it('joins with the separator of the system', () => {
    expect(pathSeparator('WindowsNT')).toBe('\\');
    expect(pathSeparator('Linux')).toBe('/');
    expect(joinPath('C:\\Projects', 'New', 'WindowsNT')).toBe('C:\\Projects\\New');
    expect(joinPath('/home/me', 'New', 'Darwin')).toBe('/home/me/New');
  });
});

describe('the project name check', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  /** A check whose answers the test gives, one pending call at a time. */
  function setup(name = 'Avatar') {
    const client = new QueryClient();
    const calls: Array<{ basePath: string; name: string; answer: (a: NameCheckAnswer) => void; fail: (e: unknown) => void }> = [];
    const check = vi.fn(
      (basePath: string, n: string) =>
        new Promise<NameCheckAnswer>((answer, fail) => {
          calls.push({ basePath, name: n, answer, fail });
        }),
    );
    const machine = createNameCheck(client, check, '/p', name);
    const states: NameCheckState[] = [];
    const stop = machine.subscribe(() => states.push(machine.getState()));
    const settle = () => vi.advanceTimersByTimeAsync(0);
    return { machine, calls, check, states, stop, settle };
  }

  it('checks the first name at once, then each typed name 500 ms after the last change', async () => {
    const { machine, calls, check, settle } = setup();
    await settle();
    expect(machine.getState()).toBe('checking');
    calls[0].answer('Ok');
    await settle();
    expect(machine.getState()).toBe('Ok');

    // Typing: checking at once, no call until 500 ms after the last key.
    for (const typed of ['Avatar 2', 'Avatar 23', 'Avatar 234']) {
      machine.set('/p', typed);
      expect(machine.getState()).toBe('checking');
      await vi.advanceTimersByTimeAsync(300);
    }
    expect(check).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(199);
    expect(check).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(check).toHaveBeenCalledTimes(2);
    expect(calls[1]).toMatchObject({ basePath: '/p', name: 'Avatar 234' });
    expect(machine.getState()).toBe('checking');
    calls[1].answer('AlreadyExists');
    await settle();
    expect(machine.getState()).toBe('AlreadyExists');
  });

  it('checks the trimmed name: spaces alone make the empty name, trailing spaces change nothing', async () => {
    const { machine, calls, check, settle } = setup('   ');
    await settle();
    expect(calls[0].name).toBe('');
    calls[0].answer('InvalidNameForFolderName');
    await settle();
    machine.set('/p', '  ');
    expect(machine.getState()).toBe('InvalidNameForFolderName');
    await vi.advanceTimersByTimeAsync(1000);
    expect(check).toHaveBeenCalledTimes(1);
  });

  it('a new folder is checked at once with the same name', async () => {
    const { machine, calls, settle } = setup();
    await settle();
    calls[0].answer('Ok');
    await settle();
    machine.set('/q', 'Avatar');
    await settle();
    expect(machine.getState()).toBe('checking');
    expect(calls[1]).toMatchObject({ basePath: '/q', name: 'Avatar' });
    calls[1].answer('WideChar');
    await settle();
    expect(machine.getState()).toBe('WideChar');
  });

  it('a failing check shows its failure instead of checking for ever, and a later name is checked again', async () => {
    const { machine, calls, settle } = setup();
    await settle();
    calls[0].fail({ type: 'Unrecoverable', message: 'not implemented: environment_check_project_name' });
    await settle();
    expect(machine.getState()).toEqual({ failed: { type: 'Unrecoverable', message: 'not implemented: environment_check_project_name' } });
    expect(nameCheckBlocks(machine.getState())).toBe(false);
    machine.set('/p', 'Other');
    await vi.advanceTimersByTimeAsync(500);
    calls[1].answer('MayCompatibilityProblem');
    await settle();
    expect(machine.getState()).toBe('MayCompatibilityProblem');
  });

  it('a name typed again is checked again, since the disk may have changed meanwhile', async () => {
    const { machine, calls, settle } = setup();
    await settle();
    calls[0].answer('Ok');
    await settle();
    machine.set('/p', 'Avatar%');
    await vi.advanceTimersByTimeAsync(500);
    calls[1].answer('MayCompatibilityProblem');
    await settle();
    machine.set('/p', 'Avatar');
    await vi.advanceTimersByTimeAsync(500);
    expect(machine.getState()).toBe('checking');
    calls[2].answer('AlreadyExists');
    await settle();
    expect(machine.getState()).toBe('AlreadyExists');
  });

  it.each<[NameCheckState, boolean]>([
    ['checking', true],
    ['AlreadyExists', true],
    ['InvalidNameForFolderName', true],
    ['Ok', false],
    ['MayCompatibilityProblem', false],
    ['WideChar', false],
    [{ failed: 'x' }, false],
  ])('%o blocks: %s', (state, blocks) => {
    expect(nameCheckBlocks(state)).toBe(blocks);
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
    restored_projects: 0,
    restored_blender_versions: 0,
    restored_plugin_items: 0,
    errors: [],
    ...fields,
  });
  it.each<[string, Partial<CollectionRestoreResult>, { ok: boolean; text: string }]>([
    ['every item failed', { collection_id: null, errors: ['Alpha: not a project', 'Beta: gone'] }, { ok: false, text: 'Alpha: not a project' }],
    ['nothing in it', { collection_id: null }, { ok: false, text: 'Nothing in this backup could be restored.' }],
    ['one item', { restored_projects: 1 }, { ok: true, text: 'Restored "Worlds" (1 item).' }],
    [
      'items of each kind, one skipped',
      { restored_projects: 2, restored_blender_versions: 1, restored_plugin_items: 1, errors: ['x'] },
      { ok: true, text: 'Restored "Worlds" (4 items) — 1 skipped.' },
    ],
  ])('%s', (_, fields, toast) => {
    expect(collectionRestoreToast(result(fields))).toEqual(toast);
  });
});
