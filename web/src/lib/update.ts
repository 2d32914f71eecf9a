// The program's own update: what the check answers and how the download's
// progress adds up.

export type UpdaterStatus = 'Updatable' | 'NoPlatform' | 'NotUpdatable' | 'UpdaterDisabled';

export interface UpdateRelease {
  version: number | string;
  current_version: string;
  latest_version: string;
  updater_status: UpdaterStatus | string;
  update_description: string | null;
  updater_disabled_messages: Record<string, string> | null;
}

export type UpdateDownloadEvent = { type: 'DownloadProgress'; received: number; total: number | null } | { type: 'DownloadComplete' };

/** The confirming state's text key for a status; undefined for a status the dialog does not know. */
export function updateStatusKey(status: string): string | undefined {
  switch (status) {
    case 'Updatable':
      return 'check update:dialog:new version description';
    case 'NoPlatform':
      return 'check update:dialog:new version no platform description';
    case 'NotUpdatable':
      return 'check update:dialog:new version not updatable description';
    case 'UpdaterDisabled':
      return 'check update:dialog:new version updater disabled base description';
    default:
      return undefined;
  }
}

/** The size assumed for an update whose download tells no total. */
export function estimatedUpdateSize(osType: string): number {
  if (osType === 'Linux') return 90000000;
  if (osType === 'Darwin') return 20000000;
  return 6000000;
}

export interface UpdateProgress {
  downloaded: number;
  total: number;
}

/** The progress after one "DownloadProgress" event (`received` counts the bytes since the previous one). */
export function addUpdateProgress(p: UpdateProgress, received: number, total: number | null, osType: string): UpdateProgress {
  if (total !== null && total !== undefined) return { downloaded: p.downloaded + received, total };
  const estimate = estimatedUpdateSize(osType);
  return { downloaded: Math.min(p.downloaded + received, estimate), total: estimate };
}

/** Picks the text for the current language from a map of language codes, trying each code in order. */
export function pickLocalized(map: Record<string, string> | null | undefined, languages: readonly string[]): string | undefined {
  if (!map) return undefined;
  for (const code of languages) {
    const text = map[code];
    if (typeof text === 'string' && text !== '') return text;
  }
  return undefined;
}

/** An address that link text turns into a link. */
export const LINK_PATTERN = /https:\/\/[A-Za-z0-9]+(?:\.[A-Za-z0-9]+)+\/[A-Za-z0-9$\-_.+!*'()%/?#]*/g;

/** A text cut into plain parts and addresses, in order. */
export function splitLinks(text: string): Array<{ link: boolean; text: string }> {
  const parts: Array<{ link: boolean; text: string }> = [];
  let at = 0;
  for (const m of text.matchAll(LINK_PATTERN)) {
    if (m.index > at) parts.push({ link: false, text: text.slice(at, m.index) });
    parts.push({ link: true, text: m[0] });
    at = m.index + m[0].length;
  }
  if (at < text.length) parts.push({ link: false, text: text.slice(at) });
  return parts;
}

/** A release note of `updates_list`. */
export interface ReleaseNote {
  id: string;
  title: string;
  body: string;
  publishedAt: number;
}

/** The notes published after the last-seen time (milliseconds; 0 when none). */
export function unseenNotes(notes: readonly ReleaseNote[] | null | undefined, seenAt: number | null | undefined): ReleaseNote[] {
  const since = typeof seenAt === 'number' ? seenAt : 0;
  return (notes ?? []).filter((n) => n.publishedAt > since);
}

/** The unseen notes not yet announced by this page, in list order. */
export function notesToAnnounce(
  notes: readonly ReleaseNote[] | null | undefined,
  seenAt: number | null | undefined,
  announced: ReadonlySet<string>,
): ReleaseNote[] {
  return unseenNotes(notes, seenAt).filter((n) => !announced.has(n.id));
}
