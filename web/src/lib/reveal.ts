// The window's reveal. The native side creates the main window hidden; the
// start-up steps show it once the themed page is painted, or laid out and
// ready to paint while the window is hidden (`afterPaint`). Work that the
// first paint does not need waits until the revealed window has painted
// (`afterFirstPaint`), so that it holds neither the page's one script thread
// (and with it the answers of the start-up steps' commands) before the window
// shows nor the first frame after.

import { mark } from './timeline';

let done: () => void = () => {};

/** Settles once the window was revealed (by the start-up steps or the fallback). */
const revealed: Promise<void> = new Promise<void>((resolve) => (done = resolve));

export function markRevealed(): void {
  done();
}

/**
 * Settles once the revealed window has painted: two animation frames after
 * its document became visible (or 3 s after the reveal, should it never
 * become visible, a minimised window for one).
 */
export const painted: Promise<void> = revealed.then(
  () =>
    new Promise<void>((resolve) => {
      if (typeof document === 'undefined') return resolve();
      setTimeout(resolve, 3000);
      const onVisible = () => {
        if (document.visibilityState !== 'visible') return;
        document.removeEventListener('visibilitychange', onVisible);
        mark('shown');
        requestAnimationFrame(() =>
          requestAnimationFrame(() => {
            mark('painted');
            resolve();
          }),
        );
      };
      document.addEventListener('visibilitychange', onVisible);
      onVisible();
    }),
);

/** Runs `work` once the revealed window has painted. */
export function afterFirstPaint(work: () => void): void {
  void painted.then(work);
}

interface PaintTarget {
  visibilityState: DocumentVisibilityState;
  /** Reading a layout value makes the browser compute style and layout now. */
  layout(): void;
}

const page: PaintTarget = {
  get visibilityState() {
    return document.visibilityState;
  },
  layout: () => void document.body?.getBoundingClientRect(),
};

/**
 * Resolves once the page has painted what it holds now: two animation frames
 * later while the document is shown. A hidden document (the window before its
 * reveal) draws no frames and runs no animation-frame callbacks at all; there
 * it resolves as soon as style and layout are done, which the web view paints
 * in its first frame once the window shows.
 */
export function afterPaint(target: PaintTarget = page, frame: (f: () => void) => void = (f) => requestAnimationFrame(() => f())): Promise<void> {
  if (target.visibilityState === 'hidden') {
    target.layout();
    return Promise.resolve();
  }
  return new Promise<void>((resolve) => frame(() => frame(resolve)));
}
