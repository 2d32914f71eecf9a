// The rules of the Installs page's Orvandel tab: the program's own version
// order, the rows of released versions, the notes of a release as text, the
// rows whose notes are open, and the texts of the status line and footer.

/** One release of `updates_release_history`. */
export interface OrvandelRelease {
  version: string;
  channel: string;
  date: string | null;
  notes: string;
}

/** A row of the list: a release, the installed version or a found update. */
export interface ProgramVersionRow extends OrvandelRelease {
  installed: boolean;
}

function mainNumbers(main: string): [number, number, number] {
  const pieces = main.split('.');
  const at = (k: number) => {
    const piece = pieces[k] ?? '';
    return /^\d+$/.test(piece) ? Number(piece) : 0;
  };
  return [at(0), at(1), at(2)];
}

const preReleaseOrder = new Intl.Collator('en', { numeric: true });

/**
 * The program's version order (negative when `a` is older): the main part's three numbers,
 * then no pre-release above one, then the pre-release parts as texts with numeric ordering.
 */
export function compareProgramVersions(a: string, b: string): number {
  const split = (v: string): [string, string | null] => {
    const dash = v.indexOf('-');
    if (dash < 0) return [v, null];
    const rest = v.slice(dash + 1);
    const end = rest.indexOf('-');
    return [v.slice(0, dash), end < 0 ? rest : rest.slice(0, end)];
  };
  const [mainA, preA] = split(a);
  const [mainB, preB] = split(b);
  const numbersA = mainNumbers(mainA);
  const numbersB = mainNumbers(mainB);
  for (let k = 0; k < 3; k++) {
    if (numbersA[k] !== numbersB[k]) return numbersA[k] < numbersB[k] ? -1 : 1;
  }
  if (preA === preB) return 0;
  if (preA === null) return 1;
  if (preB === null) return -1;
  return Math.sign(preReleaseOrder.compare(preA, preB));
}

/**
 * The rows, newest first: every release while beta is on, else the stable ones and the installed
 * version; the installed version and a found update are added when the history lacks them.
 */
export function programVersionRows(
  releases: readonly OrvandelRelease[],
  installedVersion: string,
  beta: boolean,
  update: { latest_version: string; update_description: string | null } | null,
): ProgramVersionRow[] {
  const channel = beta ? 'beta' : 'stable';
  const rows: ProgramVersionRow[] = releases
    .filter((r) => beta || r.channel === 'stable' || r.version === installedVersion)
    .map((r) => ({ ...r, installed: r.version === installedVersion }));
  if (!rows.some((r) => r.version === installedVersion)) {
    rows.push({ version: installedVersion, channel, date: null, notes: '', installed: true });
  }
  if (update && !rows.some((r) => r.version === update.latest_version)) {
    rows.push({ version: update.latest_version, channel, date: null, notes: update.update_description ?? '', installed: false });
  }
  return rows.sort((a, b) => compareProgramVersions(b.version, a.version));
}

/** A release's notes as text: paragraphs, then the bulleted lines (without their marks). */
export function splitReleaseNotes(notes: string): { paragraphs: string[]; bullets: string[] } {
  const paragraphs: string[] = [];
  const bullets: string[] = [];
  for (const raw of notes.split(/\r?\n/)) {
    const line = raw.trim();
    if (line === '') continue;
    const bullet = /^[-*•]\s+(.*)$/u.exec(line);
    if (bullet) bullets.push(bullet[1]);
    else paragraphs.push(line);
  }
  return { paragraphs, bullets };
}

/** The rows whose notes are open: `toggled` once the user opened or closed one, else the newest version alone. */
export function openNoteRows(rows: readonly ProgramVersionRow[], toggled: ReadonlySet<string> | null): ReadonlySet<string> {
  if (toggled !== null) return toggled;
  return new Set(rows.length > 0 ? [rows[0].version] : []);
}

/** The open set after the user toggled `version`'s notes. */
export function toggleNoteRow(rows: readonly ProgramVersionRow[], toggled: ReadonlySet<string> | null, version: string): Set<string> {
  const next = new Set(openNoteRows(rows, toggled));
  if (next.has(version)) next.delete(version);
  else next.add(version);
  return next;
}

export type ProgramCheckState =
  { name: 'idle' } | { name: 'checking' } | { name: 'available'; latestVersion: string } | { name: 'upToDate' } | { name: 'failed' };

/** The status line's text key and its values. */
export function programStatusLine(state: ProgramCheckState, beta: boolean): { key: string; values?: Record<string, string> } {
  switch (state.name) {
    case 'idle':
      return { key: 'installs:orvandel:status:idle' };
    case 'checking':
      return { key: 'installs:orvandel:status:checking' };
    case 'available':
      return { key: 'installs:orvandel:status:available', values: { version: state.latestVersion } };
    case 'upToDate':
      return { key: beta ? 'installs:orvandel:status:newest version' : 'installs:orvandel:status:newest stable version' };
    case 'failed':
      return { key: 'installs:orvandel:status:failed' };
  }
}

/** The footer's text keys: the install kind's, then the beta channel's. */
export function programFooter(kind: string, beta: boolean): { kind: string; channel: string } {
  const kindKey =
    kind === 'user' ? 'installs:orvandel:footer:user' : kind === 'machine' ? 'installs:orvandel:footer:machine' : 'installs:orvandel:footer:portable';
  return { kind: kindKey, channel: beta ? 'installs:orvandel:footer:beta on' : 'installs:orvandel:footer:beta off' };
}

/**
 * A release date in the local format (numeric year, short month, numeric day); "" when unknown
 * or unreadable. A bare calendar date is that day wherever the user is.
 */
export function releaseDateText(date: string | null, locale?: string): string {
  if (!date) return '';
  const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  const at = day ? new Date(Number(day[1]), Number(day[2]) - 1, Number(day[3])) : new Date(date);
  if (Number.isNaN(at.getTime())) return '';
  return at.toLocaleDateString(locale, { year: 'numeric', month: 'short', day: 'numeric' });
}
