// Display formats shared by every page.

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'] as const;

/** Byte counts in steps of 1024: "0 B", "512 B", "1.5 KB", "120 MB". */
export function formatBytes(bytes: number): string {
  if (!(bytes > 0)) return '0 B';
  let unit = 0;
  let value = bytes;
  while (unit < UNITS.length - 1 && value >= 1024) {
    value /= 1024;
    unit++;
  }
  const shown = unit === 0 || value >= 100 ? Math.round(value).toString() : value.toFixed(1);
  return `${shown} ${UNITS[unit]}`;
}

type DateInput = Date | number | string;
const toDate = (v: DateInput) => (v instanceof Date ? v : new Date(v));
const pad = (n: number) => n.toString().padStart(2, '0');

export function formatDate(value: DateInput): string {
  const d = toDate(value);
  return `${d.getFullYear().toString().padStart(4, '0')}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export function formatDateTime(value: DateInput): string {
  const d = toDate(value);
  return `${formatDate(d)} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

export function formatLongDate(value: DateInput): string {
  return toDate(value).toLocaleDateString(undefined, { year: 'numeric', month: 'long', day: 'numeric' });
}

const MINUTE = 60000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const STEPS: Array<[limit: number, unit: number, key: string]> = [
  [MINUTE, MINUTE, 'moments'],
  [HOUR, MINUTE, 'minutes'],
  [DAY, HOUR, 'hours'],
  [7 * DAY, DAY, 'days'],
  [30 * DAY, 7 * DAY, 'weeks'],
  [365 * DAY, 30 * DAY, 'months'],
];

/** The translation key and count of "how long ago"; `now` is injected for tests. */
export function relativeTime(value: DateInput, now = Date.now()): { key: string; count: number } {
  const d = now - toDate(value).getTime();
  for (const [limit, unit, key] of STEPS) {
    if (Math.abs(d) < limit) return { key: `general:last modified:${key}`, count: Math.floor(d / unit) };
  }
  return { key: 'general:last modified:years', count: Math.floor(d / (365 * DAY)) };
}
