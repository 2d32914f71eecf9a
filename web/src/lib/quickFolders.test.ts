import { describe, expect, it } from 'vitest';
import { quickFolderItems, type QuickFolderAnswers } from './quickFolders';

describe('quick folders', () => {
  const answers: QuickFolderAnswers = {
    blenderVersionsDir: '/d/blender',
    blenderLauncherDir: '/d/launcher',
    blenderLauncherDetected: false,
    settings: { default_project_path: '/d/projects', project_backup_path: '/d/backups' },
    groupBackupsDir: '/d/groups',
    projectLogsDir: '/d/plogs',
    cacheDir: '/d/cache',
  };
  it('lists the folders in menu order, the launcher only when detected', () => {
    const items = quickFolderItems(answers, '/home/u/vpm');
    expect(items.map((i) => i.key.replace('menu:file:folder:', ''))).toEqual([
      'blender versions',
      'unity projects',
      'project backups',
      'blender addons',
      'blender themes',
      'group backups',
      'logs',
      'project logs',
      'cache',
    ]);
    expect(items.find((i) => i.key.endsWith(':logs'))?.target).toEqual({ path: '/home/u/vpm/velmoth/gui-logs' });
    expect(items.find((i) => i.key.endsWith('blender themes'))?.target).toEqual({ library: 'themes' });
    const withLauncher = quickFolderItems({ ...answers, blenderLauncherDetected: true }, '');
    expect(withLauncher[1]).toEqual({ key: 'menu:file:folder:blender launcher', target: { path: '/d/launcher' } });
  });
  it('leaves out the folders of commands that did not answer', () => {
    const items = quickFolderItems({ blenderLauncherDetected: false, settings: {}, projectLogsDir: '/d/plogs', cacheDir: '/d/cache' }, '/v');
    expect(items.map((i) => i.key.replace('menu:file:folder:', ''))).toEqual(['unity projects', 'project backups', 'logs', 'project logs', 'cache']);
    expect(quickFolderItems({ blenderLauncherDetected: false }, '/v').map((i) => i.target)).toEqual([{ path: '/v/velmoth/gui-logs' }]);
  });
  it('reads missing settings fields as empty paths', () => {
    const items = quickFolderItems({ ...answers, settings: null }, '');
    expect(items.find((i) => i.key.endsWith('unity projects'))?.target).toEqual({ path: '' });
  });
});
