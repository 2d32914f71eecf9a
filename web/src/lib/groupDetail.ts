// The rules of the group detail page: its project, Blender and plugin
// members, the breakdown chips, what a drop between rows changes, the banner
// focus shown, and the delayed send of a moved focus.
import { arrayMove, itemBreakdown, PLUGIN_FILES, type BreakdownLookups, type GroupEntry } from './groups';

export type ProjectMember<P> = { kind: 'unity'; path: string; name: string; project: P } | { kind: 'unknown'; path: string; name: string };

/** The last non-empty component of a path split at "/" or "\"; the path itself when it has none. */
export function lastComponent(path: string): string {
  const parts = path.split(/[/\\]/).filter((p) => p !== '');
  return parts.length > 0 ? parts[parts.length - 1] : path;
}

/**
 * Each text once, at its first place. A group stored before create kept each member once may
 * name one twice; its rows (keys, drag ids) and its removal (which drops every copy) are by
 * member, so the page shows each member once.
 */
export function onceEach(list: readonly string[] | null | undefined): string[] {
  return [...new Set(list ?? [])];
}

export function projectMembers<P extends { path: string; name: string }>(group: GroupEntry, projects: readonly P[]): ProjectMember<P>[] {
  const byPath = new Map(projects.map((p) => [p.path, p]));
  return onceEach(group.projectPaths).map((path) => {
    const p = byPath.get(path);
    return p ? { kind: 'unity', path, name: p.name, project: p } : { kind: 'unknown', path, name: lastComponent(path) };
  });
}

export type BlenderMember<B> = { kind: 'installed'; folder: string; install: B } | { kind: 'missing'; folder: string; name: string };

export function blenderMembers<B extends { folder: string }>(group: GroupEntry, installs: readonly B[]): BlenderMember<B>[] {
  return onceEach(group.blenderVersions).map((folder) => {
    const install = installs.find((b) => b.folder === folder);
    return install ? { kind: 'installed', folder, install } : { kind: 'missing', folder, name: folder };
  });
}

type PluginItem = NonNullable<GroupEntry['pluginItems']>[number];

/** The plugin items grouped by plugin, plugins in first-seen order; an item (plugin and path) once. */
export function pluginMembers(group: GroupEntry): { pluginId: string; items: PluginItem[] }[] {
  const blocks = new Map<string, PluginItem[]>();
  for (const item of group.pluginItems ?? []) {
    const block = blocks.get(item.pluginId);
    if (block?.some((i) => i.path === item.path)) continue;
    if (block) block.push(item);
    else blocks.set(item.pluginId, [item]);
  }
  return [...blocks].map(([pluginId, items]) => ({ pluginId, items }));
}

const ENGLISH: Record<string, string> = {
  'collections:groups:breakdown:avatars': 'Avatars',
  'collections:groups:breakdown:worlds': 'Worlds',
  'collections:groups:breakdown:legacy': 'Legacy',
  'collections:groups:breakdown:other': 'Other',
  'collections:groups:breakdown:blender': 'Blender',
};

/** The breakdown chips in plain English: "{count} {label}". */
export function breakdownChips(group: GroupEntry, lookups: BreakdownLookups): string[] {
  return itemBreakdown(group, lookups).map(({ label, count }) => {
    const text =
      'text' in label ? label.text : label.values?.category !== undefined ? `Blender (${label.values.category})` : (ENGLISH[label.key] ?? PLUGIN_FILES);
    return `${count} ${text}`;
  });
}

/**
 * What a drop changes: the project list ("p:" ids) or the Blender list ("b:"
 * ids) with the dragged entry moved to the target's index among the rows
 * shown (each member once); null for no target, the same item, or a drop
 * across the two lists. Repeats of a stored list follow the rows, so the
 * list sent holds the same texts as many times (a reorder changes the order
 * only) and its rows show in the order dropped.
 */
export function dropChange(
  group: GroupEntry,
  active: string,
  over: string | null | undefined,
): { field: 'projectPaths' | 'blenderVersions'; list: string[] } | null {
  if (!over || over === active) return null;
  const kind = active.slice(0, 2);
  if ((kind !== 'p:' && kind !== 'b:') || over.slice(0, 2) !== kind) return null;
  const field = kind === 'p:' ? 'projectPaths' : 'blenderVersions';
  const stored = group[field] ?? [];
  const rows = onceEach(stored);
  const from = rows.indexOf(active.slice(2));
  const to = rows.indexOf(over.slice(2));
  if (from < 0 || to < 0) return null;
  const moved = arrayMove(rows, from, to);
  const repeats = stored.slice();
  for (const row of rows) repeats.splice(repeats.indexOf(row), 1);
  return { field, list: [...moved, ...repeats] };
}

/** The banner focus shown: the local value, else the stored one, else 50. */
export const shownFocus = (local: number | null | undefined, stored: number | null | undefined): number =>
  typeof local === 'number' ? local : typeof stored === 'number' ? stored : 50;

export const FOCUS_DELAY_MS = 250;

/** Sends only the last of a run of values, `delay` ms after the last one; `cancel` drops a pending send. */
export function delayedSender<T>(send: (value: T) => void, delay = FOCUS_DELAY_MS) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  return {
    push(value: T) {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        send(value);
      }, delay);
    },
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}
