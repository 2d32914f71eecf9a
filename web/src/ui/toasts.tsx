// Toast functions: each shows a toast, plays its chime and writes the text
// to the program's log, so that the log holds what the user saw.
import type { ReactNode } from 'react';
import { toast, ToastContainer } from 'react-toastify';
import i18next from 'i18next';
import { setNotBuiltTeller, timedInvoke } from '../bridge/invoke';
import { createLogToastRule, foldedErrorsText, LOG_TOAST_CAP, presentThrownError, withErrorHint, type LogEntry } from '../lib/errors';
import { persistedKey } from '../lib/persisted';
import { painted } from '../lib/reveal';

type Chime = 'ping' | 'insert' | 'remove' | 'error' | 'success';
type Note = [freq: number, start: number, ring: number, gain?: number];
const CHIMES: Record<Chime, { wave: OscillatorType; gain: number; notes: Note[] }> = {
  ping: {
    wave: 'sine',
    gain: 0.2,
    notes: [
      [1318.5, 0, 0.5],
      [1760, 0.09, 0.7, 0.8],
    ],
  },
  insert: {
    wave: 'sine',
    gain: 0.2,
    notes: [
      [987.8, 0, 0.4],
      [1318.5, 0.08, 0.45],
      [1975.5, 0.16, 0.8, 0.85],
    ],
  },
  remove: {
    wave: 'sine',
    gain: 0.2,
    notes: [
      [1568, 0, 0.4],
      [1046.5, 0.09, 0.7, 0.85],
    ],
  },
  error: {
    wave: 'triangle',
    gain: 0.24,
    notes: [
      [311, 0, 0.28],
      [233, 0.13, 0.5, 0.9],
    ],
  },
  success: {
    wave: 'sine',
    gain: 0.2,
    notes: [
      [784, 0, 0.5],
      [1046.5, 0.08, 0.55],
      [1318.5, 0.16, 0.6],
      [1568, 0.24, 0.9, 0.8],
    ],
  },
};

let audio: AudioContext | null = null;
// A running audio context keeps the web view's audio service busy even in silence: it is
// suspended once the last chime has rung out, and resumed by the next.
let suspendTimer: ReturnType<typeof setTimeout> | undefined;
function suspendAfter(seconds: number): void {
  clearTimeout(suspendTimer);
  suspendTimer = setTimeout(() => void audio?.suspend().catch(() => undefined), Math.ceil(seconds * 1000) + 100);
}
export function playChime(name: string): void {
  if (!(name in CHIMES) || localStorage.getItem(persistedKey('sounds-muted')) === 'true') return;
  // The first sound creates the audio context, which starts the web view's
  // media engine and holds the page's thread for a while: chimes of the
  // toasts raised during the start wait until the window has painted its
  // first frames, and the first one until the page has nothing else to do.
  void painted.then(() => (audio ? play(name as Chime) : whenIdle(() => play(name as Chime))));
}

function whenIdle(work: () => void): void {
  if (typeof requestIdleCallback === 'function') requestIdleCallback(work, { timeout: 1000 });
  else setTimeout(work, 0);
}

function play(name: Chime): void {
  try {
    audio ??= new AudioContext();
    if (audio.state === 'suspended') void audio.resume();
    const c = CHIMES[name];
    const t0 = audio.currentTime + 0.01;
    for (const [freq, start, ring, factor = 1] of c.notes) {
      const at = t0 + start;
      const env = audio.createGain();
      env.gain.setValueAtTime(0.0001, at);
      env.gain.exponentialRampToValueAtTime(c.gain * factor, at + 0.012);
      env.gain.exponentialRampToValueAtTime(0.0001, at + ring);
      env.connect(audio.destination);
      const main = audio.createOscillator();
      main.type = c.wave;
      main.frequency.value = freq;
      main.connect(env);
      const over = audio.createOscillator();
      over.frequency.value = freq * 2.01;
      const overGain = audio.createGain();
      overGain.gain.value = 0.18;
      over.connect(overGain).connect(env);
      for (const o of [main, over]) {
        o.start(at);
        o.stop(at + ring + 0.05);
      }
    }
    suspendAfter(Math.max(...c.notes.map(([, start, ring]) => start + ring)) + 0.06);
  } catch {
    /* no audio: nothing to play */
  }
}

let openSound: HTMLAudioElement | null = null;
/** The open sound of a launch: one audio element, restarted from the beginning at each play. */
export function playOpenSound(): void {
  if (localStorage.getItem(persistedKey('sounds-muted')) === 'true') return;
  try {
    openSound ??= new Audio('/sounds/open.ogg');
    openSound.volume = 0.45;
    openSound.currentTime = 0;
    openSound.play().catch(() => {});
  } catch {
    /* no audio: nothing to play */
  }
}

function logToast(level: 'info' | 'warn' | 'error', message: ReactNode) {
  if (typeof message !== 'string') return;
  logToastRule.shown(message);
  timedInvoke('util_log_toast', { level, message }).catch(() => {});
}

const block = (m: ReactNode) => (typeof m === 'string' ? <div className="whitespace-pre-wrap">{m}</div> : m);

export function toastNormal(message: ReactNode, sound = 'ping') {
  playChime(sound);
  logToast('info', message);
  toast(block(message), { pauseOnFocusLoss: false });
}
export function toastSuccess(message: ReactNode, sound = 'ping') {
  playChime(sound);
  logToast('info', message);
  toast.success(block(message), { pauseOnFocusLoss: false });
}
export function toastInfo(message: ReactNode) {
  playChime('ping');
  logToast('info', message);
  toast.info(block(message), { pauseOnFocusLoss: false });
}
export function toastWarning(message: ReactNode) {
  playChime('ping');
  logToast('warn', message);
  toast.warning(block(message), { pauseOnFocusLoss: false });
}
export function toastError(message: ReactNode) {
  const shown = typeof message === 'string' ? withErrorHint(message) : message;
  playChime('error');
  logToast('error', message);
  toast.error(block(shown));
}
export function toastInfoDetail(title: string, detail?: string) {
  playChime('ping');
  logToast('info', detail ? `${title}: ${detail}` : title);
  toast.info(
    <div>
      <div className="font-bold">{title}</div>
      {detail && <div className="text-sm opacity-80 whitespace-pre-wrap">{detail}</div>}
    </div>,
    { autoClose: 15000, closeOnClick: false, pauseOnFocusLoss: false },
  );
}

/** The presentation of a failed command or flow. */
export function toastThrownError(e: unknown) {
  const p = presentThrownError(e);
  if (p.kind === 'text') toastError(p.text);
  else if (p.kind === 'localized') toastError(i18next.t(p.id, p.args) as string);
  else if (p.kind === 'logged') logToastRule.asked(p.text, p.since);
}

/**
 * The one toast that counts the log's errors past the cap of an interval:
 * shown with the first of them, its count raised in place by the others.
 * The errors themselves are in the log, so the count is not written back.
 */
function showFolded(count: number, intervalStart: number) {
  const toastId = `log-folded-${intervalStart}`;
  const render = block(foldedErrorsText(count));
  if (toast.isActive(toastId)) {
    toast.update(toastId, { render });
    return;
  }
  playChime('error');
  toast.error(render, { toastId });
}

const logToastRule = createLogToastRule({
  now: () => Date.now(),
  error: (m) => toastError(m),
  warning: (m) => toastWarning(m),
  folded: showFolded,
});
export const handleLogEntry: (entry: LogEntry) => void = logToastRule;
/** A record read back from the log when the page loads. */
export const handleReplayedLogEntry: (entry: LogEntry) => void = logToastRule.replayed;
// A feature the user asked for that the program has not built yet.
setNotBuiltTeller(() => toastWarning(i18next.t('general:toast:not built yet')));

export function Toasts() {
  // However many toasts are asked for at once, a few are on the screen; the others wait their turn.
  return (
    <ToastContainer position="bottom-right" autoClose={3000} newestOnTop={false} closeOnClick draggable pauseOnHover theme="light" limit={2 * LOG_TOAST_CAP} />
  );
}
