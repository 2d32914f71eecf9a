// The rules of a project's Unity Packages tab: which library items are added
// to the project, which are listed, their current and newest versions, the
// check results that mark or flag items, job keys and titles, the import
// dialog's answer and range selection.

import { allTags, UNTAGGED, type TagMap } from './packageLabels';
import { orderedCategoryTags } from './packageTable';
import type { UnityPackageLibraryItem, UnityPackageLibraryVersion } from './unityPackages';

export type { UnityPackageLibraryItem, UnityPackageLibraryVersion };

export interface CheckEntry {
  id: string;
  total_paths: number;
  present_paths: number;
}

export { UNTAGGED };

/** The items added to the project (their ids in `imported`) and the others, each in the given order. */
export function splitByAdded<T extends { id: string }>(items: readonly T[], imported: readonly unknown[]): { added: T[]; available: T[] } {
  const ids = new Set(imported.filter((x): x is string => typeof x === 'string'));
  const added: T[] = [];
  const available: T[] = [];
  for (const i of items) (ids.has(i.id) ? added : available).push(i);
  return { added, available };
}

/** Whether an item is listed under the search text and the selected tags. */
export function passesFilter(name: string, tags: readonly string[], search: string, selectedTags: readonly string[]): boolean {
  const q = search.trim().toLowerCase();
  if (q !== '' && !name.toLowerCase().includes(q)) return false;
  if (selectedTags.length === 0) return true;
  if (tags.length === 0) return selectedTags.includes(UNTAGGED);
  return tags.some((t) => selectedTags.includes(t));
}

/** The version named current, else the one added last. */
export function currentVersion(item: UnityPackageLibraryItem): UnityPackageLibraryVersion | undefined {
  return item.versions.find((v) => v.id === item.currentVersionId) ?? newestVersion(item);
}

/** The version with the greatest `addedAt`, the first one on ties. */
export function newestVersion(item: UnityPackageLibraryItem): UnityPackageLibraryVersion | undefined {
  let best: UnityPackageLibraryVersion | undefined;
  for (const v of item.versions) if (!best || v.addedAt > best.addedAt) best = v;
  return best;
}

/** The "Partially found" counts of an available item: some but not all of its files present. */
export function partiallyFound(entry: CheckEntry | undefined): { present: number; total: number } | null {
  if (!entry || entry.present_paths <= 0 || entry.present_paths >= entry.total_paths) return null;
  return { present: entry.present_paths, total: entry.total_paths };
}

/** The ids a check result marks as added on its own: every file present, and at least one. */
export function autoMarkIds(entries: readonly CheckEntry[], imported: readonly unknown[]): string[] {
  const ids = new Set(imported);
  return entries.filter((e) => e.total_paths > 0 && e.present_paths === e.total_paths && !ids.has(e.id)).map((e) => e.id);
}

export {
  lastComponent,
  JOB_ADD,
  JOB_BULK_IMPORT,
  JOB_BULK_REMOVE,
  JOB_BULK_DELETE,
  addPathKey,
  addPickerTitle,
  addPathTitle,
  addVersionTitle,
  dropSummary,
} from './unityPackageJobs';

/** The import dialog's answer: null when everything is checked, else the checked paths in list order. */
export function importAnswer(paths: readonly string[], unchecked: ReadonlySet<string>): string[] | null {
  if (unchecked.size === 0 || paths.every((p) => !unchecked.has(p))) return null;
  return paths.filter((p) => !unchecked.has(p));
}

/**
 * A selection click with Shift over `listed` (the rows of open sections, in
 * order): every row between the anchor and the clicked one takes the clicked
 * row's new state. Without an anchor (or one not listed) only the clicked row changes.
 */
export function rangeSelect(listed: readonly string[], selected: ReadonlySet<string>, anchor: string | null, clicked: string, extend: boolean): Set<string> {
  const next = new Set(selected);
  const on = !selected.has(clicked);
  const a = anchor === null ? -1 : listed.indexOf(anchor);
  const b = listed.indexOf(clicked);
  const ids = extend && a >= 0 && b >= 0 ? listed.slice(Math.min(a, b), Math.max(a, b) + 1) : [clicked];
  for (const id of ids) {
    if (on) next.add(id);
    else next.delete(id);
  }
  return next;
}

/** Whether a source opens as a web address: http(s) and no white space. */
export const isWebAddress = (source: string) => /^https?:\/\//i.test(source.trim()) && !/\s/.test(source.trim());

/** A folder (with `children`) or a file of the import dialog's tree; `path` is the full path. */
export interface FileTreeNode {
  name: string;
  path: string;
  children?: FileTreeNode[];
}

const byName = (a: FileTreeNode, b: FileTreeNode) => (a.children ? 0 : 1) - (b.children ? 0 : 1) || a.name.localeCompare(b.name);

/** The tree of `paths` split at "/": folders before files, each sorted by name. */
export function buildFileTree(paths: readonly string[]): FileTreeNode[] {
  const root: FileTreeNode = { name: '', path: '', children: [] };
  const folders = new Map<string, FileTreeNode>([['', root]]);
  for (const p of paths) {
    const parts = p.split('/').filter((x) => x !== '');
    let parent = root;
    for (let i = 0; i < parts.length - 1; i++) {
      const path = parts.slice(0, i + 1).join('/');
      let f = folders.get(path);
      if (!f) {
        f = { name: parts[i], path, children: [] };
        folders.set(path, f);
        parent.children!.push(f);
      }
      parent = f;
    }
    if (parts.length > 0) parent.children!.push({ name: parts[parts.length - 1], path: p });
  }
  const sort = (n: FileTreeNode) => {
    n.children?.sort(byName);
    n.children?.forEach(sort);
  };
  sort(root);
  return root.children!;
}

/** The file paths under a node (the node itself for a file). */
export function filesUnder(n: FileTreeNode): string[] {
  return n.children ? n.children.flatMap(filesUnder) : [n.path];
}

/** The tree cut to the search: matching files, matching folders with all their contents, and folders with a matching descendant. */
export function filterFileTree(nodes: readonly FileTreeNode[], query: string): FileTreeNode[] {
  const q = query.trim().toLowerCase();
  const out: FileTreeNode[] = [];
  for (const n of nodes) {
    if (n.path.toLowerCase().includes(q)) out.push(n);
    else if (n.children) {
      const kept = filterFileTree(n.children, q);
      if (kept.length > 0) out.push({ ...n, children: kept });
    }
  }
  return out;
}

/** A part of a group: the items of one category tag, or (tag null) those without one. */
export interface TagRun<T> {
  tag: string | null;
  items: T[];
}

/**
 * A group's parts: one per category tag, in the project's category order over
 * the locale-sorted tags, then the items without a category tag. Items keep
 * their order; empty parts are left out.
 */
export function tagRuns<T extends { id: string }>(
  items: readonly T[],
  categoryOf: (id: string) => string | null,
  categoryOrder: readonly string[],
): TagRun<T>[] {
  const byTag = new Map<string, T[]>();
  const untagged: T[] = [];
  for (const item of items) {
    const tag = categoryOf(item.id);
    if (tag === null) untagged.push(item);
    else byTag.set(tag, [...(byTag.get(tag) ?? []), item]);
  }
  const runs: TagRun<T>[] = orderedCategoryTags(byTag.keys(), categoryOrder).map((tag) => ({ tag, items: byTag.get(tag)! }));
  if (untagged.length > 0) runs.push({ tag: null, items: untagged });
  return runs;
}

/**
 * The item order to save after dropping `active` onto `over`: every listed id
 * (`runs` in the order shown) with the dragged one moved to the target's
 * place. Null when the target is in another run, not listed, or the row itself.
 */
export function rowOrderAfterDrop(runs: readonly (readonly string[])[], active: string, over: string | null): string[] | null {
  if (over === null || over === active) return null;
  const run = runs.find((r) => r.includes(active));
  if (!run || !run.includes(over)) return null;
  const moved = [...run];
  moved.splice(moved.indexOf(active), 1);
  moved.splice(run.indexOf(over), 0, active);
  return runs.flatMap((r) => (r === run ? moved : r));
}

/** The tags of the filter menu (every tag in use or known), each with the number of library items (`ids`) carrying it. */
export function tagFilterEntries(ids: readonly string[], map: TagMap, known: readonly string[]): Array<{ tag: string; count: number }> {
  return allTags(map, known).map((tag) => ({ tag, count: ids.filter((id) => map[id]?.includes(tag)).length }));
}
