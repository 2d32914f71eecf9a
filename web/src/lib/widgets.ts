// The rules of the shared list widgets: floating-menu placement, the project
// statuses with their colours, and the rows of the disk-usage breakdown.

export const MENU_MARGIN = 8;

/** Where the floating menu's box goes for a pointer at (x, y), kept 8 px inside the window. */
export function placeMenu(
  at: { x: number; y: number },
  box: { width: number; height: number },
  win: { width: number; height: number },
  anchor: 'below' | 'above' = 'below',
): { left: number; top: number } {
  const left = Math.max(MENU_MARGIN, Math.min(at.x, win.width - box.width - MENU_MARGIN));
  const wanted = anchor === 'above' ? at.y - box.height : at.y;
  const top = Math.min(Math.max(MENU_MARGIN, wanted), Math.max(MENU_MARGIN, win.height - box.height - MENU_MARGIN));
  return { left, top };
}

/**
 * The item a key moves the focus to in a menu of `count` items whose item `at` has it (-1 for
 * none): arrows wrap around, Home and End go to the ends; null for any other key.
 */
export function menuKeyTarget(key: string, at: number, count: number): number | null {
  if (count <= 0) return null;
  switch (key) {
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    case 'ArrowDown':
      return at < 0 ? 0 : (at + 1) % count;
    case 'ArrowUp':
      return at < 0 ? count - 1 : (at - 1 + count) % count;
    default:
      return null;
  }
}

// ---- statuses ----

export const STATUSES = [
  { key: 'active', label: 'status:active', english: 'Live / Active', colour: '#22c55e' },
  { key: 'on-hold', label: 'status:on hold', english: 'On Hold', colour: '#f59e0b' },
  { key: 'urgent', label: 'status:urgent', english: 'Urgent', colour: '#ef4444' },
  { key: 'archived', label: 'status:archived', english: 'Archived', colour: '#6b7280' },
] as const;
export type StatusKey = (typeof STATUSES)[number]['key'];

export const isStatusKey = (v: unknown): v is StatusKey => typeof v === 'string' && STATUSES.some((s) => s.key === v);

/** The colour of a status: the answered one, else its default. */
export function statusColour(key: StatusKey, colours: Readonly<Record<string, string>> | null | undefined): string {
  const c = colours?.[key];
  return typeof c === 'string' && c !== '' ? c : STATUSES.find((s) => s.key === key)!.colour;
}

/** The stripe: a 4 px left border in the status's colour, transparent without a status. */
export function statusStripe(key: string | null | undefined, colours: Readonly<Record<string, string>> | null | undefined) {
  return { borderLeft: `4px solid ${isStatusKey(key) ? statusColour(key, colours) : 'transparent'}` };
}

/** What choosing `chosen` in the status section sets: the current one clears. */
export const statusChoice = (current: string | null | undefined, chosen: StatusKey): StatusKey | null => (current === chosen ? null : chosen);

/** The status overrides after a successful set (`null` removes the key). */
export function withStatus(map: Readonly<Record<string, string>> | null | undefined, path: string, status: string | null): Record<string, string> {
  const next: Record<string, string> = { ...(map ?? {}) };
  if (status === null) delete next[path];
  else next[path] = status;
  return next;
}

// ---- disk usage ----

export interface DirSizeBreakdown {
  total_bytes: number;
  entries: Array<{ name: string; bytes: number }>;
  by_extension: Array<{ extension: string; bytes: number; count: number }>;
}

export interface UsageRow {
  /** The folder name, the extension with its dot, or null for "No extension" / "Other". */
  label: string | null;
  kind: 'folder' | 'type' | 'no-extension' | 'other';
  bytes: number;
  count?: number;
}

export const DISK_PALETTE = ['#2563EB', '#059669', '#D97706', '#7C3AED', '#DB2777', '#0891B2', '#64748B'] as const;
const KEEP = { folder: 6, type: 8 } as const;

/** The rows of one mode: the first 6 folders or 8 types, then "Other" with the rest summed. */
export function usageRows(answer: DirSizeBreakdown, mode: 'folder' | 'type'): UsageRow[] {
  const all: UsageRow[] =
    mode === 'folder'
      ? answer.entries.map((e) => ({ label: e.name, kind: 'folder', bytes: e.bytes }))
      : answer.by_extension.map((e) =>
          e.extension === ''
            ? { label: null, kind: 'no-extension', bytes: e.bytes, count: e.count }
            : { label: `.${e.extension}`, kind: 'type', bytes: e.bytes, count: e.count },
        );
  const keep = KEEP[mode];
  if (all.length <= keep) return all;
  const rest = all.slice(keep);
  const count = rest.reduce((n, r) => n + (r.count ?? 0), 0);
  const other: UsageRow = { label: null, kind: 'other', bytes: rest.reduce((n, r) => n + r.bytes, 0) };
  if (count > 0) other.count = count;
  return [...all.slice(0, keep), other];
}

/** A bar segment's width in percent of the total, at least 1. */
export const segmentPercent = (bytes: number, total: number) => Math.max(1, total > 0 ? (bytes / total) * 100 : 0);

export const paletteColour = (index: number) => DISK_PALETTE[index % DISK_PALETTE.length];

/** Nothing to show: a total of 0 or no entries. */
export const usageEmpty = (a: DirSizeBreakdown) => !(a.total_bytes > 0) || a.entries.length === 0;
