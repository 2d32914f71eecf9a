import { describe, expect, it } from 'vitest';
import {
  barShares,
  category,
  cleanedVersionsToast,
  clearedLogsToast,
  fileCount,
  FILES_BAR_MIN,
  logRetentionToast,
  pickOutcome,
  PROJECT_BAR_MIN,
  projectStorageList,
  projectTotals,
  watchedFolderToast,
} from './storage';

describe('project storage', () => {
  const unity = [
    { name: 'Small', path: '/p/small', size_bytes: 10 },
    { name: 'Big', path: '/p/big', size_bytes: 5000 },
  ];
  const blender = [{ version: '4.2.3', size_bytes: 900 }];

  it('joins Unity and Blender entries, largest first, with their keys', () => {
    expect(projectStorageList(unity, blender)).toEqual([
      { key: 'unity:/p/big', kind: 'unity', label: 'Big', size: 5000 },
      { key: 'blender:4.2.3', kind: 'blender', label: '4.2.3', size: 900 },
      { key: 'unity:/p/small', kind: 'unity', label: 'Small', size: 10 },
    ]);
    expect(projectTotals(unity, blender)).toEqual({ unity: 5010, blender: 900, total: 5910 });
    expect(projectTotals([], [])).toEqual({ unity: 0, blender: 0, total: 0 });
  });

  it.each<[string, number[], number, (number | null)[]]>([
    ['shares of the total', [750, 250], PROJECT_BAR_MIN, [75, 25]],
    ['a tiny project part kept at 1%', [100000, 1], PROJECT_BAR_MIN, [(100000 / 100001) * 100, 1]],
    ['a tiny program-files part kept at 0.5%', [100000, 1, 0], FILES_BAR_MIN, [(100000 / 100001) * 100, 0.5, null]],
    ['a part of 0 bytes has no part', [0, 40], PROJECT_BAR_MIN, [null, 100]],
    ['no bar at a total of 0', [0, 0], PROJECT_BAR_MIN, [null, null]],
  ])('bar: %s', (_, sizes, min, want) => {
    expect(barShares(sizes, min)).toEqual(want);
  });
});

describe('program file categories', () => {
  it.each([
    ['project-backups', { label: 'Project backups', description: 'Backup zips of your Unity projects.', colour: '#4f9bff' }],
    ['themes', { label: 'Themes', description: 'Installed themes, like Frutiger Aero.', colour: '#3fc6f0' }],
    ['mystery', { label: 'mystery', description: null, colour: '#888' }],
    ['toString', { label: 'toString', description: null, colour: '#888' }],
  ])('%s', (id, want) => {
    expect(category(id)).toEqual(want);
  });

  it.each([
    [0, '0 files'],
    [1, '1 file'],
    [3, '3 files'],
  ])('%i files read %j', (n, want) => {
    expect(fileCount(n)).toBe(want);
  });
});

describe('toasts', () => {
  it.each([
    ['retention 0', logRetentionToast(0), { key: 'settings:storage:cleanup:toast:keeping all logs' }],
    ['retention 10', logRetentionToast(10), { key: 'settings:storage:cleanup:toast:pruned logs', values: { count: 10 } }],
    ['no logs cleared', clearedLogsToast(0), { key: 'settings:storage:cleanup:toast:no logs to clear' }],
    ['3 logs cleared', clearedLogsToast(3), { key: 'settings:storage:cleanup:toast:cleared logs', values: { count: 3 } }],
    ['no versions cleaned', cleanedVersionsToast(0), { key: 'settings:storage:cleanup:toast:no old versions' }],
    ['1 version cleaned', cleanedVersionsToast(1), { key: 'settings:storage:cleanup:toast:cleaned versions', values: { count: 1 } }],
  ])('%s', (_, got, want) => {
    expect(got).toEqual(want);
  });
});

describe('picker and watched-folder answers', () => {
  it.each([
    [{ type: 'NoFolderSelected' }, { kind: 'none' }],
    [{ type: 'InvalidSelection' }, { kind: 'invalid' }],
    [
      { type: 'Successful', new_path: '/x/y' },
      { kind: 'chosen', path: '/x/y' },
    ],
    ['NoFolderSelected', { kind: 'none' }],
    [null, { kind: 'none' }],
  ])('%j', (answer, want) => {
    expect(pickOutcome(answer)).toEqual(want);
  });

  it.each([
    ['NoFolderSelected', null],
    ['AlreadyWatched', { error: true, key: 'settings:storage:watched folders:toast:already watched' }],
    ['Successful', { error: false, key: 'settings:storage:watched folders:toast:folder added' }],
  ])('%s', (answer, want) => {
    expect(watchedFolderToast(answer)).toEqual(want);
  });
});

describe('the toasts in English', () => {
  it.each([
    [clearedLogsToast(1), 'Removed 1 log file'],
    [clearedLogsToast(3), 'Removed 3 log files'],
    [clearedLogsToast(0), 'No log files to clear'],
    [cleanedVersionsToast(1), 'Removed 1 old cached package version'],
    [cleanedVersionsToast(2), 'Removed 2 old cached package versions'],
    [logRetentionToast(0), 'Keeping all log files'],
    [logRetentionToast(10), 'Pruned log files to the last 10'],
  ])('%j reads %j', async (toast, want) => {
    const { default: i18next } = await import('i18next');
    await import('../i18n');
    await import('../pages/settings/storageTexts');
    expect(i18next.t(toast.key, toast.values ?? {})).toBe(want);
  });
});
