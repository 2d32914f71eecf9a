// What the backup dialogs show and answer, apart from their views.
import { commands } from '../../bridge/invoke';
import { translatePlain } from '../translate';
import './texts';

/** What a backup dialog is about. */
export type BackupTarget =
  | { mode: 'project'; path: string; label: string }
  | { mode: 'collection'; id: string; label: string; memberCount: number }
  | { mode: 'blenderVersion'; folder: string; label: string }
  | { mode: 'pluginFile'; pluginId: string; path: string; label: string };
export type BackupMode = BackupTarget['mode'];

/** One archive of a target, as the list commands give it. */
export interface BackupEntry {
  path: string;
  file_name: string;
  created_at: string | number;
  bytes: number;
}

export interface BackupAnswer {
  proceed: boolean;
  customName?: string;
}

/** The answer of the buttons that back up: the trimmed name, absent when nothing is left of it. */
export function proceedAnswer(name: string): BackupAnswer {
  const customName = name.trim();
  return customName ? { proceed: true, customName } : { proceed: true };
}

/** `FileProgress` of a running backup. */
export interface FileProgress {
  proceed: number;
  total: number;
  last_proceed: string;
}
export const INITIAL_PROGRESS: FileProgress = { proceed: 0, total: 1, last_proceed: '' };

/** Progress reports may arrive out of order: one that counts fewer entries than shown is ignored. */
export function nextProgress(shown: FileProgress, report: FileProgress): FileProgress {
  return report.proceed < shown.proceed ? shown : report;
}

/** The query key and the list command of a target's archives. */
export function backupListQuery(target: BackupTarget): { queryKey: readonly unknown[]; list: () => Promise<unknown> } {
  switch (target.mode) {
    case 'project':
      return { queryKey: ['projectListBackups', target.path], list: () => commands.projectListBackups({ projectPath: target.path }) };
    case 'collection':
      return { queryKey: ['collectionsListBackups', target.id], list: () => commands.collectionsListBackups({ id: target.id }) };
    case 'blenderVersion':
      return { queryKey: ['blenderVersionListBackups', target.folder], list: () => commands.blenderVersionListBackups({ folder: target.folder }) };
    case 'pluginFile':
      return {
        queryKey: ['pluginListBackups', target.pluginId, target.path],
        list: () => commands.pluginListBackups({ id: target.pluginId, path: target.path }),
      };
  }
}

export interface BackupDialogTexts {
  title: string;
  description: string;
  /** The name field's placeholder; projects only. */
  namePlaceholder: string | null;
  /** The restore button's label and its shown text. */
  restoreLabel: string;
  restoreText: string;
}

/** The dialog's texts for `count` existing archives; `null` while they are being looked up. */
export function backupDialogTexts(target: BackupTarget, count: number | null): BackupDialogTexts {
  const label = target.label;
  const title = count ? translatePlain('backup:title:existing', { label, count }) : translatePlain('backup:title:ask', { label });
  const description =
    target.mode === 'collection'
      ? translatePlain('backup:description:collection', { label, count: target.memberCount })
      : translatePlain(`backup:description:${target.mode}`, { label });
  const restoreLabel = translatePlain(`backup:restore:${target.mode}`);
  return {
    title,
    description,
    namePlaceholder: target.mode === 'project' ? translatePlain('backup:placeholder:name', { label }) : null,
    restoreLabel,
    restoreText: translatePlain('backup:restore:button', { label: restoreLabel }),
  };
}

/** `CollectionRestoreResult` of `collections_restore_backup`. */
export interface CollectionRestoreResult {
  collection_id: string | null;
  collection_name: string;
  /** Full paths of the restored project folders. */
  restored_projects: string[];
  /** Folder names in the Blender versions folder. */
  restored_blender_versions: string[];
  /** Full paths of the restored plugin files. */
  restored_plugin_items: string[];
  errors: string[];
}

/** A collection restore's toast: the failure (when nothing was restored) or the success text. */
export function collectionRestoreToast(r: CollectionRestoreResult): { ok: boolean; text: string } {
  const errors = Array.isArray(r.errors) ? r.errors : [];
  if (!r.collection_id) {
    return { ok: false, text: errors[0] ?? translatePlain('backup:restore collection:toast:nothing restored') };
  }
  const length = (items: string[]) => (Array.isArray(items) ? items.length : 0);
  const count = length(r.restored_projects) + length(r.restored_blender_versions) + length(r.restored_plugin_items);
  const skipped = errors.length ? translatePlain('backup:restore collection:toast:skipped', { count: errors.length }) : '';
  return { ok: true, text: translatePlain('backup:restore collection:toast:restored', { name: r.collection_name, count, skipped }) };
}
