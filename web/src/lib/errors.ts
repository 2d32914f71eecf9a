// How failures are turned into what the user sees.

export interface CommandErrorValue {
  type: 'Unrecoverable' | 'Localizable' | 'Handleable';
  message?: string;
  id?: string;
  args?: Record<string, unknown>;
  body?: { type: string; [k: string]: unknown };
}

export function isCommandError(e: unknown): e is CommandErrorValue {
  if (typeof e !== 'object' || e === null) return false;
  const t = (e as { type?: unknown }).type;
  return t === 'Unrecoverable' || t === 'Localizable' || t === 'Handleable';
}

export const ERROR_HINTS: ReadonlyArray<[RegExp, string]> = [
  [/os error 32|being used by another process/i, 'Another program (often Unity, Explorer or antivirus) has the file open. Close it and try again.'],
  [
    /os error 5\b|access is denied|permission denied/i,
    'Windows would not let Orvandel change that file. Close Unity, or move the project out of a protected folder.',
  ],
  [/os error 112|not enough space|no space left/i, 'The disk is full. Free some space, then try again.'],
  [/os error 2\b|os error 3\b|cannot find the (file|path)|no such file/i, 'A file or folder is missing. It may have been moved or deleted.'],
  [/malformed integrity|checksum|integrity/i, 'The download did not match its checksum. Try again; if it keeps happening, report it with the diagnostics.'],
  [/timed out|timeout/i, 'The server took too long to answer. Check your connection and try again.'],
  [
    /dns error|error sending request|error trying to connect|connection (refused|reset|closed)|network is unreachable|failed to lookup/i,
    'Orvandel could not reach the server. Check your internet connection, VPN or firewall.',
  ],
  [/certificate|ssl|tls/i, "A secure connection could not be set up. Check the computer's date and any VPN or proxy."],
  [/http (401|403)/i, 'The server refused the request. You may need to sign in again.'],
  [/http 404/i, 'The server does not have that file (any more).'],
  [/http (5\d\d)/i, 'The server had a problem. Wait a few minutes and try again.'],
];

/** The message with the first matching hint in front of it, the message in round brackets below. */
export function withErrorHint(message: string): string {
  for (const [re, hint] of ERROR_HINTS) {
    if (!re.test(message)) continue;
    return message.includes(hint) ? message : `${hint}\n(${message})`;
  }
  return message;
}

export function errorToText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.stack ?? e.message;
  try {
    const j = JSON.stringify(e, null, 2);
    if (j !== undefined) return j;
  } catch {
    /* falls through to the plain text form */
  }
  return String(e);
}

/**
 * What a thrown error becomes: no toast, a text, a translation key with its values, or a text whose
 * native log record toasts it (`LogToastRule.asked` sees that it is shown).
 */
export type ThrownPresentation =
  | { kind: 'none' }
  | { kind: 'text'; text: string }
  | { kind: 'localized'; id: string; args: Record<string, unknown> }
  | { kind: 'logged'; text: string; since: number };

const unaskedFailures = new WeakSet<object>();
/**
 * Marks the failure of a call nobody asked for (the page's own, at start, to fill a query): the
 * native log did not toast it, so whoever presents it as a thrown error shows its text.
 */
export function markUnaskedFailure(e: unknown): void {
  if (typeof e === 'object' && e !== null) unaskedFailures.add(e);
}

const askedSince = new WeakMap<object, number>();
/** Marks the failure of a call the user asked for with the time the call was made. */
export function markAskedFailure(e: unknown, since: number): void {
  if (typeof e === 'object' && e !== null) askedSince.set(e, since);
}

export function presentThrownError(e: unknown): ThrownPresentation {
  if (typeof e === 'string') return { kind: 'text', text: e };
  if (e === null || e === undefined) return { kind: 'none' };
  if (isCommandError(e)) {
    if (e.type === 'Unrecoverable') {
      // Its log entry toasts it, unless nobody had asked for the call.
      if (typeof e.message !== 'string') return { kind: 'none' };
      if (unaskedFailures.has(e)) return { kind: 'text', text: e.message };
      return { kind: 'logged', text: e.message, since: askedSince.get(e) ?? -Infinity };
    }
    if (e.type === 'Localizable') return { kind: 'localized', id: e.id ?? '', args: e.args ?? {} };
  }
  if (typeof e === 'object' && typeof (e as { message?: unknown }).message === 'string') {
    return { kind: 'text', text: (e as { message: string }).message };
  }
  let text: string;
  try {
    text = JSON.stringify(e) ?? String(e);
  } catch {
    text = String(e);
  }
  return { kind: 'text', text };
}

export interface LogEntry {
  time: string;
  level: 'Error' | 'Warn' | 'Info' | 'Debug' | 'Trace';
  target: string;
  message: string;
  gui_toast?: boolean | null;
  project_path?: string | null;
}

export const LOG_TOAST_DEDUP_MS = 30000;
/**
 * How long a failure of a call the user asked for and its native log record are taken for one
 * another: the record is written when the failure is made, the page may present the failure a
 * little later (a Refresh waits for its spinner's 1.5 s).
 */
export const LOG_ECHO_MS = 10000;
/** At most this many toasts come from the log in one interval; the rest are folded into one summary. */
export const LOG_TOAST_CAP = 5;
export const LOG_TOAST_CAP_MS = 10000;

/** The summary of the log's errors past the cap of one interval. */
export const foldedErrorsText = (n: number) => `${n} more errors: see Logs`;

/** How a command that is not built yet answers: this text and its name. */
export const NOT_BUILT_PREFIX = 'not implemented: ';

/** The native log target of the page's own toasts written back to the log. */
export const TOAST_LOG_TARGET = 'orvandel::toast';

/**
 * The log-toast rule: errors and marked warnings, each message at most once
 * per 30 s. The page's own toasts, written back to the native log, were
 * shown already: they are never toasted again, not even by a page loaded
 * later that reads the log from its start.
 *
 * The remembered messages are kept in the order they were last shown (a
 * message is taken out before it is put back), so that the forgotten ones are
 * always at the front: a burst of n records costs n steps, not n squared.
 * Past `LOG_TOAST_CAP` toasts in an interval of `LOG_TOAST_CAP_MS`, the
 * rest are counted, and `folded` is told the count of the interval (with
 * the interval's start, which names its one summary).
 *
 * A failure of something the user just asked for is always shown, even when
 * a record of the same text was shown a moment ago (by a page that replayed
 * the log when it loaded, or by an earlier try): the page tells the rule
 * with `asked` (and when the call was made), and the failure's own record,
 * whether it came before the failure is presented or comes just after, is
 * shown once. Records a page replays from the log (`replayed`) are never
 * taken for the record of a failure.
 */
export function createLogToastRule(deps: {
  now: () => number;
  error: (message: string) => void;
  warning: (message: string) => void;
  folded?: (count: number, intervalStart: number) => void;
}) {
  const seen = new Map<string, number>();
  // Error records of the last LOG_ECHO_MS, and whether each was shown; asked failures whose record
  // has not come yet. Both in arrival order, so that the old ones are at the front.
  const arrived = new Map<string, { at: number; shown: boolean }>();
  const awaited = new Map<string, number>();
  const keepRecent = <V>(map: Map<string, V>, at: (v: V) => number, now: number) => {
    for (const [m, v] of map) {
      if (now - at(v) < LOG_ECHO_MS && now >= at(v)) break;
      map.delete(m);
    }
  };
  let visited = 0;
  let intervalStart = -Infinity;
  let shownInInterval = 0;
  let foldedInInterval = 0;
  const remember = (message: string, now: number) => {
    seen.delete(message);
    seen.set(message, now);
    for (const [m, at] of seen) {
      visited++;
      if (now - at < LOG_TOAST_DEDUP_MS) break;
      seen.delete(m);
    }
  };
  const show = (now: number, toast: () => void) => {
    if (now - intervalStart >= LOG_TOAST_CAP_MS || now < intervalStart) {
      intervalStart = now;
      shownInInterval = 0;
      foldedInInterval = 0;
    }
    if (shownInInterval < LOG_TOAST_CAP) {
      shownInInterval++;
      toast();
    } else {
      foldedInInterval++;
      deps.folded?.(foldedInInterval, intervalStart);
    }
  };
  const handle = (entry: LogEntry, live: boolean) => {
    if (entry.level !== 'Error' && entry.level !== 'Warn') return;
    // A command that is not built yet: the bridge tells the user when they asked for it.
    if (entry.target === TOAST_LOG_TARGET || entry.message.startsWith(NOT_BUILT_PREFIX)) return;
    // Only what would be shown is remembered: a quiet failure (of work nobody asked for) does not
    // keep the same failure from being shown when the user asks and it fails again.
    const toastable = entry.level === 'Error' ? entry.gui_toast !== false : entry.gui_toast === true;
    if (!toastable) return;
    const now = deps.now();
    if (entry.level === 'Error' && live) {
      keepRecent(awaited, (at) => at, now);
      const asked = awaited.has(entry.message);
      awaited.delete(entry.message);
      if (asked) {
        remember(entry.message, now);
        deps.error(entry.message);
        return;
      }
    }
    const last = seen.get(entry.message);
    const repeated = last !== undefined && now - last < LOG_TOAST_DEDUP_MS;
    if (entry.level === 'Error' && live) {
      arrived.delete(entry.message);
      arrived.set(entry.message, { at: now, shown: !repeated });
      keepRecent(arrived, (a) => a.at, now);
    }
    if (repeated) return;
    remember(entry.message, now);
    if (entry.level === 'Error') show(now, () => deps.error(entry.message));
    else show(now, () => deps.warning(entry.message));
  };
  const rule = (entry: LogEntry) => handle(entry, true);
  /** A record a page reads back from the log when it loads. */
  rule.replayed = (entry: LogEntry) => handle(entry, false);
  /**
   * A call the user asked for at `since` failed with `message`, which its native log record toasts:
   * shown now when its record came (since then) and was not shown (a repeat), or when its record
   * comes within LOG_ECHO_MS.
   */
  rule.asked = (message: string, since = -Infinity) => {
    const now = deps.now();
    keepRecent(arrived, (a) => a.at, now);
    const found = arrived.get(message);
    const record = found !== undefined && found.at >= since ? found : undefined;
    if (record === undefined) {
      awaited.delete(message);
      awaited.set(message, now);
      return;
    }
    arrived.delete(message);
    if (record.shown) return;
    remember(message, now);
    deps.error(message);
  };
  /** Marks a message as just shown, so that its echo from the native log (every toast is logged) is not shown again. */
  rule.shown = (message: string) => remember(message, deps.now());
  /** How many remembered messages were looked at so far, to keep the cost of a burst in sight. */
  rule.visited = () => visited;
  return rule;
}

/**
 * The one-line text of a failure for showing it inside a dialog: a native
 * error's message (an unrecoverable one too, such as "not implemented: …"),
 * the translated text of a translatable one, an error's message, a text as
 * it is, anything else as JSON.
 */
export function errorMessage(e: unknown, translate: (id: string, args: Record<string, unknown>) => string): string {
  if (typeof e === 'string') return e;
  if (isCommandError(e) && e.type === 'Localizable') return translate(e.id ?? '', e.args ?? {});
  if (typeof e === 'object' && e !== null && typeof (e as { message?: unknown }).message === 'string') {
    return (e as { message: string }).message;
  }
  if (e === null || e === undefined) return 'unknown error';
  try {
    return JSON.stringify(e) ?? String(e);
  } catch {
    return String(e);
  }
}
