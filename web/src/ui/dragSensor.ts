// The pointer sensor of every sortable list and grid. It drags as the drag
// library's own pointer sensor does, with one difference: only the click that
// belongs to the pointer sequence that ended a drop is kept from the page (it
// would otherwise open or toggle what was just dropped). The library's sensor
// stops every click anywhere on the page for a while after a drop, so a click
// on a neighbour's Edit or Delete button right after a drag did nothing.
import { useSensor, useSensors, type Activators, type PointerActivationConstraint, type SensorInstance, type SensorProps } from '@dnd-kit/core';
import type { PointerEvent as ReactPointerEvent } from 'react';

export interface DragSensorOptions {
  /** How far, in pixels, the pointer moves before a press becomes a drag (none: at once). */
  distance?: number;
}

interface Point {
  x: number;
  y: number;
}

const pointOf = (e: Event): Point | null => ('clientX' in e && typeof e.clientX === 'number' ? { x: e.clientX, y: (e as MouseEvent).clientY } : null);
const prevent = (e: Event) => e.preventDefault();

/** How long the ending click is waited for at most; a new press or key ends the wait at once. */
export const ENDING_CLICK_WAIT_MS = 1000;

/**
 * Keeps the click of the pointer sequence that just ended a drop from reaching
 * the page. That click is the one the browser fires for the release that
 * dropped; any later press (or key) starts a sequence of its own and ends the
 * guard, so the user's next click always acts.
 */
const CAPTURE = { capture: true } as const;

export function swallowEndingClick(win: Pick<Window, 'addEventListener' | 'removeEventListener' | 'setTimeout' | 'clearTimeout'>): () => void {
  let timer: number | undefined;
  const done = () => {
    win.removeEventListener('click', swallow, CAPTURE);
    win.removeEventListener('pointerdown', done, CAPTURE);
    win.removeEventListener('keydown', done, CAPTURE);
    if (timer !== undefined) win.clearTimeout(timer);
    timer = undefined;
  };
  const swallow = (e: Event) => {
    e.stopPropagation();
    e.preventDefault();
    done();
  };
  win.addEventListener('click', swallow, CAPTURE);
  win.addEventListener('pointerdown', done, CAPTURE);
  win.addEventListener('keydown', done, CAPTURE);
  timer = win.setTimeout(done, ENDING_CLICK_WAIT_MS);
  return done;
}

export class DragPointerSensor implements SensorInstance {
  autoScrollEnabled = true;
  private activated = false;
  private readonly start: Point;
  private readonly doc: Document;
  private readonly win: Window;
  private readonly constraint: PointerActivationConstraint | null;
  private readonly removers: (() => void)[] = [];

  static activators: Activators<DragSensorOptions> = [
    {
      eventName: 'onPointerDown',
      handler: ({ nativeEvent: e }: ReactPointerEvent) => e.isPrimary && e.button === 0,
    },
  ];

  constructor(private readonly props: SensorProps<DragSensorOptions>) {
    const target = props.event.target;
    this.doc = target instanceof Node && target.ownerDocument ? target.ownerDocument : document;
    this.win = this.doc.defaultView ?? window;
    this.start = pointOf(props.event) ?? { x: 0, y: 0 };
    const distance = props.options.distance;
    this.constraint = distance ? { distance } : null;
    // Pointer events stop at a target that is unmounted mid-drag, so the document listens.
    this.listen(this.doc, 'pointermove', this.onMove, { passive: false });
    this.listen(this.doc, 'pointerup', this.onEnd);
    this.listen(this.doc, 'pointercancel', this.onCancel);
    this.listen(this.doc, 'keydown', this.onKey);
    this.listen(this.win, 'resize', this.onCancel);
    this.listen(this.win, 'visibilitychange', this.onCancel);
    this.listen(this.win, 'dragstart', prevent);
    this.listen(this.win, 'contextmenu', prevent);
    if (this.constraint) props.onPending(props.active, this.constraint, this.start);
    else this.activate();
  }

  private listen(target: EventTarget, type: string, handler: (e: Event) => void, options?: AddEventListenerOptions) {
    target.addEventListener(type, handler, options);
    this.removers.push(() => target.removeEventListener(type, handler, options));
  }

  private detach() {
    for (const remove of this.removers.splice(0)) remove();
  }

  private readonly clearSelection = () => {
    this.doc.getSelection()?.removeAllRanges();
  };

  private activate() {
    this.activated = true;
    this.clearSelection();
    this.listen(this.doc, 'selectionchange', this.clearSelection);
    this.props.onStart(this.start);
  }

  private readonly onMove = (e: Event) => {
    const at = pointOf(e) ?? this.start;
    if (!this.activated) {
      const delta = { x: this.start.x - at.x, y: this.start.y - at.y };
      const distance = this.props.options.distance ?? 0;
      if (Math.hypot(delta.x, delta.y) > distance) this.activate();
      else if (this.constraint) this.props.onPending(this.props.active, this.constraint, this.start, delta);
      return;
    }
    if (e.cancelable) e.preventDefault();
    this.props.onMove(at);
  };

  private readonly onEnd = () => {
    this.detach();
    if (!this.activated) {
      this.props.onAbort(this.props.active);
      this.props.onEnd();
      return;
    }
    swallowEndingClick(this.win);
    this.props.onEnd();
  };

  private readonly onCancel = () => {
    this.detach();
    if (!this.activated) this.props.onAbort(this.props.active);
    this.props.onCancel();
  };

  private readonly onKey = (e: Event) => {
    if ((e as KeyboardEvent).code === 'Escape') this.onCancel();
  };
}

/** The sensors of a sortable list: the pointer, a drag starting after `distance` pixels. */
export function useDragSensors(distance?: number) {
  return useSensors(useSensor(DragPointerSensor, distance === undefined ? {} : { distance }));
}
