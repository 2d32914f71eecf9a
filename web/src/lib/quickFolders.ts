// The File menu's quick folders: the answers of seven commands, read
// together, turned into the menu's items in their fixed order. A command
// that did not answer (one not built yet, say) leaves its folders out.

export interface QuickFolderAnswers {
  blenderVersionsDir?: string;
  blenderLauncherDir?: string;
  blenderLauncherDetected: boolean;
  settings?: { default_project_path?: unknown; project_backup_path?: unknown } | null;
  groupBackupsDir?: string;
  projectLogsDir?: string;
  cacheDir?: string;
}

/** A folder opened by path, or a folder of the shared Blender library that the native side opens itself. */
export type QuickFolderTarget = { path: string } | { library: 'addons' | 'themes' };

export interface QuickFolder {
  key: string;
  target: QuickFolderTarget;
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');

/** The items in menu order; `vpmHomeFolder` is the start-up information's. */
export function quickFolderItems(a: QuickFolderAnswers, vpmHomeFolder: string): QuickFolder[] {
  const items: QuickFolder[] = [];
  const add = (key: string, path: string | undefined) => path !== undefined && items.push({ key: `menu:file:folder:${key}`, target: { path } });
  // The shared Blender library is there when its folder answered.
  const blender = a.blenderVersionsDir !== undefined;
  add('blender versions', a.blenderVersionsDir);
  if (a.blenderLauncherDetected) add('blender launcher', a.blenderLauncherDir);
  if (a.settings !== undefined) {
    add('unity projects', text(a.settings?.default_project_path));
    add('project backups', text(a.settings?.project_backup_path));
  }
  if (blender) {
    items.push({ key: 'menu:file:folder:blender addons', target: { library: 'addons' } });
    items.push({ key: 'menu:file:folder:blender themes', target: { library: 'themes' } });
  }
  add('group backups', a.groupBackupsDir);
  add('logs', `${vpmHomeFolder}/velmoth/gui-logs`);
  add('project logs', a.projectLogsDir);
  add('cache', a.cacheDir);
  return items;
}
