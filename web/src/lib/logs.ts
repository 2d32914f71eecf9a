// The log page's rules: the source tag of an entry, the two filter stages
// and the count above the list, the cap of the kept entries, toggling a
// shown level, which messages are drawn collapsed, the name on a project
// chip and how the auto-scroll choice is read back.
import type { LogEntry } from './errors';
import { readers } from './persisted';

export type LogLevelName = LogEntry['level'];

/** The source tags, in the order they are tried: the first that matches an entry's target wins. */
export const LOG_SOURCE_TAGS = [
  { key: 'unity', label: 'Unity', matches: (target: string) => target.includes('unity') },
  { key: 'blender_database', label: 'Blender Database', matches: (target: string) => target.includes('blender_database') },
  { key: 'blender', label: 'Blender', matches: (target: string) => target.includes('blender') },
  { key: 'vpm', label: 'VPM Package', matches: (target: string) => target.includes('vpm') },
  { key: 'settings', label: 'Settings', matches: (target: string) => target.startsWith('orvandel::settings') },
  { key: 'toast', label: 'Toast', matches: (target: string) => target.startsWith('orvandel::toast') },
] as const;

export type LogSourceTag = (typeof LOG_SOURCE_TAGS)[number]['key'];
export const ALL_SOURCE_TAGS: readonly LogSourceTag[] = LOG_SOURCE_TAGS.map((t) => t.key);

/** The tag of an entry's target (compared in lower case), or null when none matches. */
export function logSourceTag(target: string): LogSourceTag | null {
  const lower = target.toLowerCase();
  return LOG_SOURCE_TAGS.find((t) => t.matches(lower))?.key ?? null;
}

/** The first stage: an entry without a tag always passes, one with a tag when its tag is active. */
export function filterBySource(entries: readonly LogEntry[], active: ReadonlySet<LogSourceTag>): readonly LogEntry[] {
  if (active.size === LOG_SOURCE_TAGS.length) return entries;
  return entries.filter((e) => {
    const tag = logSourceTag(e.target);
    return tag === null || active.has(tag);
  });
}

/** The second stage: the message (in lower case) holds the search (in lower case) and the level is shown. */
export function filterBySearchAndLevel(entries: readonly LogEntry[], search: string, levels: readonly string[]): readonly LogEntry[] {
  const needle = search.toLowerCase();
  const shown = new Set(levels);
  return entries.filter((e) => shown.has(e.level) && (needle === '' || e.message.toLowerCase().includes(needle)));
}

/** The count above the list: the drawn entries, and the total after the source filter when search or levels hide some. */
export function logCountText(shown: number, total: number): string {
  return shown === total ? `${shown}` : `${shown} / ${total}`;
}

/** Whether an event's payload is an entry the page can draw (an event may come from anywhere). */
export function isLogEntry(v: unknown): v is LogEntry {
  if (typeof v !== 'object' || v === null) return false;
  const e = v as Record<string, unknown>;
  const path = e.project_path;
  return (
    typeof e.time === 'string' &&
    typeof e.level === 'string' &&
    typeof e.target === 'string' &&
    typeof e.message === 'string' &&
    (path === undefined || path === null || typeof path === 'string')
  );
}

/** How many entries the page keeps. */
export const MAX_LOG_ENTRIES = 3000;

/** The list with `added` appended at its end, keeping only the newest MAX_LOG_ENTRIES. */
export function appendLogEntries(list: readonly LogEntry[] | undefined, added: readonly LogEntry[]): LogEntry[] {
  const old = list ?? [];
  if (added.length >= MAX_LOG_ENTRIES) return added.slice(added.length - MAX_LOG_ENTRIES);
  const keep = Math.max(0, old.length + added.length - MAX_LOG_ENTRIES);
  return [...old.slice(keep), ...added];
}

/**
 * The fetched `list` with the `added` entries it does not hold yet appended: the events that came
 * while the native entries were being read, some of which the answer holds already.
 */
export function appendUnlisted(list: readonly LogEntry[] | undefined, added: readonly LogEntry[]): LogEntry[] {
  const key = (e: LogEntry) => JSON.stringify([e.time, e.level, e.target, e.message, e.project_path ?? null]);
  const listed = new Set((list ?? []).map(key));
  return appendLogEntries(
    list,
    added.filter((e) => !listed.has(key(e))),
  );
}

/** The shown levels after a click on `level`: removed when it was shown, else appended. */
export function toggleLogLevel(levels: readonly string[], level: string): string[] {
  return levels.includes(level) ? levels.filter((l) => l !== level) : [...levels, level];
}

/** A message of three or more lines is drawn collapsed: its first line, and the rest when expanded; else null (drawn whole). */
export function collapsibleMessage(message: string): { first: string; rest: string } | null {
  const lines = message.split(/\r?\n/);
  if (lines.length < 3) return null;
  return { first: lines[0]!, rest: lines.slice(1).join('\n') };
}

/** The name on a project chip: the last non-empty component of the path ("/" or "\" between them), else the path itself. */
export function projectChipName(path: string): string {
  const parts = path.split(/[/\\]/).filter((p) => p !== '');
  return parts[parts.length - 1] ?? path;
}

/** The session storage key of the auto-scroll choice. */
export const AUTO_SCROLL_KEY = 'logs_auto_scroll';

/** The auto-scroll choice: on when missing, unreadable or not "false". */
export function readAutoScroll(storage: Pick<Storage, 'getItem'>): boolean {
  try {
    return readers.boolean(storage.getItem(AUTO_SCROLL_KEY), true);
  } catch {
    return true;
  }
}

/**
 * Within this distance of the end the list is left where it is: the rounding of a fractional
 * scroll position. (Any more would leave a newly appended row, 22 px high, out of view.)
 */
export const AUTO_SCROLL_SLACK_PX = 1;

/** Whether the list jumps to its end: only when more than the slack remains below what is in view. */
export function needsScrollToEnd(scrollHeight: number, scrollTop: number, clientHeight: number): boolean {
  return scrollHeight - scrollTop - clientHeight > AUTO_SCROLL_SLACK_PX;
}
