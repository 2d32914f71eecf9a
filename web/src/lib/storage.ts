// The rules of the Storage settings page: the project storage list and its
// totals, the shares of the size bars, the program-file categories, and the
// toasts and outcomes of the pickers, the log retention and the cleanups.
// Plain functions of already fetched answers.

export interface UnityProjectSize {
  name: string;
  path: string;
  size_bytes: number;
}
export interface BlenderVersionSize {
  version: string;
  size_bytes: number;
}
export interface StorageEntry {
  key: string;
  kind: 'unity' | 'blender';
  label: string;
  size: number;
}

/** Unity projects ("unity:" and the path) and Blender versions ("blender:" and the version) together, largest first. */
export function projectStorageList(unity: readonly UnityProjectSize[], blender: readonly BlenderVersionSize[]): StorageEntry[] {
  const entries: StorageEntry[] = [
    ...unity.map((p) => ({ key: `unity:${p.path}`, kind: 'unity' as const, label: p.name, size: p.size_bytes })),
    ...blender.map((b) => ({ key: `blender:${b.version}`, kind: 'blender' as const, label: b.version, size: b.size_bytes })),
  ];
  return entries.sort((a, b) => b.size - a.size);
}

const sum = (xs: readonly { size_bytes: number }[]) => xs.reduce((n, x) => n + (x.size_bytes > 0 ? x.size_bytes : 0), 0);

export function projectTotals(unity: readonly UnityProjectSize[], blender: readonly BlenderVersionSize[]) {
  const u = sum(unity);
  const b = sum(blender);
  return { unity: u, blender: b, total: u + b };
}

/**
 * The width in percent of each part of a bar: its share of the total, at
 * least `min`; null for a part of 0 bytes (no part drawn), and for every part
 * when the total is 0 (no bar).
 */
export function barShares(sizes: readonly number[], min: number): (number | null)[] {
  const total = sizes.reduce((n, s) => n + (s > 0 ? s : 0), 0);
  return sizes.map((s) => (total > 0 && s > 0 ? Math.max(min, (s / total) * 100) : null));
}

/** The smallest part of the project bar and of the program files bar, in percent. */
export const PROJECT_BAR_MIN = 1;
export const FILES_BAR_MIN = 0.5;

export interface Category {
  label: string;
  description: string | null;
  colour: string;
}

const CATEGORIES: Record<string, Category> = {
  'project-backups': { label: 'Project backups', description: 'Backup zips of your Unity projects.', colour: '#4f9bff' },
  'group-backups': { label: 'Group backups', description: 'Backups of whole Groups.', colour: '#b44bff' },
  'blender-backups': { label: 'Blender backups', description: 'Backups of installed Blender versions.', colour: '#e67e22' },
  'plugin-backups': { label: 'Plugin backups', description: 'Files plugins backed up, like Substance Painter projects.', colour: '#99e83f' },
  'package-cache': { label: 'Package cache', description: 'Downloaded VPM packages, reused across projects. Safe to clear.', colour: '#5dffc6' },
  'catalog-cache': { label: 'Catalog cache', description: 'Saved package catalog, VPMM and Blender add-on lists. Safe to clear.', colour: '#ffd23f' },
  logs: { label: 'Logs', description: 'One log file per launch, kept by the retention setting.', colour: '#8c8c8c' },
  plugins: { label: 'Plugins', description: 'Installed plugins.', colour: '#ff4fa8' },
  themes: { label: 'Themes', description: 'Installed themes, like Frutiger Aero.', colour: '#3fc6f0' },
};

/** A program-file category; an unknown id shows as itself in "#888" without a description. */
export const category = (id: string): Category =>
  Object.prototype.hasOwnProperty.call(CATEGORIES, id) ? CATEGORIES[id]! : { label: id, description: null, colour: '#888' };

/** "1 file", "3 files". */
export const fileCount = (n: number): string => `${n} ${n === 1 ? 'file' : 'files'}`;

/** A toast as a catalogue key and its values. */
export interface ToastText {
  key: string;
  values?: Record<string, unknown>;
}

export const LOG_RETENTION_CHOICES = [10, 30, 100, 0] as const;
export const DEFAULT_LOG_RETENTION = 30;

export const logRetentionToast = (retention: number): ToastText =>
  retention === 0
    ? { key: 'settings:storage:cleanup:toast:keeping all logs' }
    : { key: 'settings:storage:cleanup:toast:pruned logs', values: { count: retention } };

export const clearedLogsToast = (removed: number): ToastText =>
  removed === 0
    ? { key: 'settings:storage:cleanup:toast:no logs to clear' }
    : { key: 'settings:storage:cleanup:toast:cleared logs', values: { count: removed } };

export const cleanedVersionsToast = (removed: number): ToastText =>
  removed === 0
    ? { key: 'settings:storage:cleanup:toast:no old versions' }
    : { key: 'settings:storage:cleanup:toast:cleaned versions', values: { count: removed } };

/** What a folder picker's answer asks for: nothing, the invalid-directory error, or the chosen path. */
export type PickOutcome = { kind: 'none' } | { kind: 'invalid' } | { kind: 'chosen'; path: string | null };

export function pickOutcome(answer: unknown): PickOutcome {
  const type = answer && typeof answer === 'object' ? (answer as { type?: unknown }).type : answer;
  if (type === 'Successful') {
    const path = (answer as { new_path?: unknown }).new_path;
    return { kind: 'chosen', path: typeof path === 'string' ? path : null };
  }
  if (type === 'InvalidSelection') return { kind: 'invalid' };
  return { kind: 'none' };
}

/** The toast of adding a watched folder: none when the picker was cancelled. */
export function watchedFolderToast(answer: unknown): { error: boolean; key: string } | null {
  if (answer === 'NoFolderSelected') return null;
  if (answer === 'AlreadyWatched') return { error: true, key: 'settings:storage:watched folders:toast:already watched' };
  return { error: false, key: 'settings:storage:watched folders:toast:folder added' };
}

/** The data files and folders the Files card opens, below the data folder. */
export const DATA_FILES = [
  { key: 'settings:button:open settings.json', below: 'settings.json', ifNotExists: 'ErrorIfNotExists' },
  { key: 'settings:button:open gui config.json', below: 'velmoth/gui-config.json', ifNotExists: 'ErrorIfNotExists' },
  { key: 'settings:button:open logs', below: 'velmoth/gui-logs', ifNotExists: 'ErrorIfNotExists' },
  { key: 'settings:button:open zur templates', below: 'Templates', ifNotExists: 'CreateFolderIfNotExists' },
] as const;

export const dataFilePath = (home: string, below: string): string => `${home}/${below}`;
