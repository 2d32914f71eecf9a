// The rules of a project's log as the Activity and Notes panels show it: the
// look of each kind of activity, the filters, the grouping by day and the
// keys of the composers.
import { formatLongDate } from './format';

export interface LogActivity {
  id: string;
  /** Milliseconds since the epoch. */
  at: number;
  source: 'auto' | 'manual' | string;
  kind: string;
  message: string;
  path: string | null;
}

export interface LogNote {
  id: string;
  at: number;
  text: string;
}

/** The answer of `project_logs_get`; both lists oldest first. */
export interface ProjectLog {
  activity: LogActivity[];
  notes: LogNote[];
  path: string | null;
}

export const EMPTY_LOG: ProjectLog = { activity: [], notes: [], path: null };

// ---- kinds ----

export type KindIcon =
  'package-plus' | 'package-minus' | 'package-check' | 'play' | 'star' | 'sticky-note' | 'folder-plus' | 'tag' | 'image-up' | 'archive' | 'pencil';
export type KindColour = 'emerald' | 'red' | 'sky' | 'violet' | 'yellow' | 'amber' | 'muted' | 'foreground';

export interface KindStyle {
  icon: KindIcon;
  colour: KindColour;
}

const KINDS: Record<string, KindStyle> = {
  package_add: { icon: 'package-plus', colour: 'emerald' },
  addon_add: { icon: 'package-plus', colour: 'emerald' },
  package_remove: { icon: 'package-minus', colour: 'red' },
  addon_remove: { icon: 'package-minus', colour: 'red' },
  package_update: { icon: 'package-check', colour: 'sky' },
  addon_update: { icon: 'package-check', colour: 'sky' },
  launch: { icon: 'play', colour: 'violet' },
  favorite: { icon: 'star', colour: 'yellow' },
  note: { icon: 'sticky-note', colour: 'muted' },
  group: { icon: 'folder-plus', colour: 'muted' },
  status: { icon: 'tag', colour: 'muted' },
  type: { icon: 'tag', colour: 'muted' },
  banner: { icon: 'image-up', colour: 'muted' },
  backup: { icon: 'archive', colour: 'amber' },
  manual: { icon: 'pencil', colour: 'foreground' },
};
const UNKNOWN_KIND: KindStyle = { icon: 'pencil', colour: 'muted' };

/** The icon and colour of an activity kind; a kind the table does not know gets the pencil in the muted colour. */
export function kindStyle(kind: string): KindStyle {
  return Object.hasOwn(KINDS, kind) ? KINDS[kind] : UNKNOWN_KIND;
}

// ---- filters ----

export interface ActivityFilter {
  value: string;
  labelKey: string;
  label: string;
  /** The kinds the filter lets through; null for every kind. */
  kinds: readonly string[] | null;
}

/** The filter select's entries, in their order. */
export const ACTIVITY_FILTERS: readonly ActivityFilter[] = [
  { value: 'all', labelKey: 'logs:filter:all activity', label: 'All activity', kinds: null },
  { value: 'packages', labelKey: 'logs:filter:package changes', label: 'Package changes', kinds: ['package_add', 'package_remove', 'package_update'] },
  { value: 'addons', labelKey: 'logs:filter:addons themes', label: 'Add-ons/themes', kinds: ['addon_add', 'addon_remove', 'addon_update'] },
  { value: 'launch', labelKey: 'logs:filter:launches', label: 'Launches', kinds: ['launch'] },
  { value: 'favorite', labelKey: 'logs:filter:favorites', label: 'Favorites', kinds: ['favorite'] },
  { value: 'group', labelKey: 'logs:filter:groups', label: 'Groups', kinds: ['group'] },
  { value: 'status', labelKey: 'logs:filter:status', label: 'Status', kinds: ['status'] },
  { value: 'type', labelKey: 'logs:filter:type category', label: 'Type/category', kinds: ['type'] },
  { value: 'banner', labelKey: 'logs:filter:banner', label: 'Banner', kinds: ['banner'] },
  { value: 'backup', labelKey: 'logs:filter:backups', label: 'Backups', kinds: ['backup'] },
  { value: 'note', labelKey: 'logs:filter:note edits', label: 'Note edits', kinds: ['note'] },
  { value: 'manual', labelKey: 'logs:filter:manual updates', label: 'Manual updates', kinds: ['manual'] },
];

/** Whether an entry of `kind` passes the filter `value`; an unknown filter lets everything through. */
export function passesFilter(value: string, kind: string): boolean {
  const kinds = ACTIVITY_FILTERS.find((f) => f.value === value)?.kinds ?? null;
  return kinds === null || kinds.includes(kind);
}

// ---- days ----

const DAY_MS = 24 * 60 * 60 * 1000;
const pad = (n: number) => n.toString().padStart(2, '0');

/** The local calendar day of a time: year-month-day. */
export function localDay(at: number): string {
  const d = new Date(at);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export type DayLabel = { kind: 'today' } | { kind: 'yesterday' } | { kind: 'date'; text: string };

export interface DayGroup {
  /** The local day (year-month-day), which also names the group for its toggle. */
  day: string;
  label: DayLabel;
  entries: LogActivity[];
}

/**
 * The entries that pass the filter, newest first, in groups of one local
 * calendar day (newest day first). Today's date reads "Today", the date 24
 * hours before `now` "Yesterday", any other the long local date.
 */
export function groupActivity(activity: readonly LogActivity[], filter: string, now: number): DayGroup[] {
  const today = localDay(now);
  const yesterday = localDay(now - DAY_MS);
  // Newest first; entries of the same time keep the log's order, reversed.
  const shown = activity
    .filter((a) => passesFilter(filter, a.kind))
    .reverse()
    .sort((a, b) => b.at - a.at);
  const groups: DayGroup[] = [];
  for (const entry of shown) {
    const day = localDay(entry.at);
    let group = groups.at(-1);
    if (!group || group.day !== day) {
      const label: DayLabel = day === today ? { kind: 'today' } : day === yesterday ? { kind: 'yesterday' } : { kind: 'date', text: formatLongDate(entry.at) };
      group = { day, label, entries: [] };
      groups.push(group);
    }
    group.entries.push(entry);
  }
  return groups;
}

/** Whether a day group shows its entries: the newest (index 0) starts open, the rest closed; a toggle flips that. */
export function groupExpanded(index: number, day: string, toggled: ReadonlySet<string>): boolean {
  return (index === 0) !== toggled.has(day);
}

/** The toggled days after a click on the header of `day`. */
export function toggleDay(toggled: ReadonlySet<string>, day: string): Set<string> {
  const next = new Set(toggled);
  if (!next.delete(day)) next.add(day);
  return next;
}

/** The newest entries first. */
export function newestFirst<T extends { at: number }>(items: readonly T[]): T[] {
  return [...items].reverse().sort((a, b) => b.at - a.at);
}

// ---- composers ----

/** The text a composer sends: trimmed, or null when nothing is left. */
export function composerText(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === '' ? null : trimmed;
}

export interface ComposerKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey?: boolean;
  /** A key pressed while an input method is composing belongs to the composition. */
  isComposing?: boolean;
}

export type ComposerField = 'activity' | 'note' | 'edit';

/**
 * What a key does in a composer: the activity input sends on Enter; the note
 * area and the note editor only on Ctrl+Enter or Cmd+Enter (a plain Enter is
 * a line break); Escape cancels the editor. Null: the key does what it
 * always does.
 */
export function composerKeyAction(field: ComposerField, e: ComposerKey): 'submit' | 'cancel' | null {
  if (e.isComposing) return null;
  if (e.key === 'Enter') {
    if (field === 'activity') return 'submit';
    return e.ctrlKey || e.metaKey ? 'submit' : null;
  }
  if (e.key === 'Escape' && field === 'edit') return 'cancel';
  return null;
}
