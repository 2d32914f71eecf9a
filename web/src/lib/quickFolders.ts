// The File menu's quick folders: the answers of seven commands, read
// together, turned into the menu's items in their fixed order.

export interface QuickFolderAnswers {
  blenderVersionsDir: string;
  blenderLauncherDir: string;
  blenderLauncherDetected: boolean;
  settings: { default_project_path?: unknown; project_backup_path?: unknown } | null;
  groupBackupsDir: string;
  projectLogsDir: string;
  cacheDir: string;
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
  const items: QuickFolder[] = [{ key: 'menu:file:folder:blender versions', target: { path: a.blenderVersionsDir } }];
  if (a.blenderLauncherDetected) items.push({ key: 'menu:file:folder:blender launcher', target: { path: a.blenderLauncherDir } });
  items.push(
    { key: 'menu:file:folder:unity projects', target: { path: text(a.settings?.default_project_path) } },
    { key: 'menu:file:folder:project backups', target: { path: text(a.settings?.project_backup_path) } },
    { key: 'menu:file:folder:blender addons', target: { library: 'addons' } },
    { key: 'menu:file:folder:blender themes', target: { library: 'themes' } },
    { key: 'menu:file:folder:group backups', target: { path: a.groupBackupsDir } },
    { key: 'menu:file:folder:logs', target: { path: `${vpmHomeFolder}/velmoth/gui-logs` } },
    { key: 'menu:file:folder:project logs', target: { path: a.projectLogsDir } },
    { key: 'menu:file:folder:cache', target: { path: a.cacheDir } },
  );
  return items;
}
