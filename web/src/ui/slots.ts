// The element keys of a virtual list's drawn rows. A scroll step of a long
// list replaces most of its drawn rows; mounting each new row's elements
// anew (and working out their style) cost most of the step. Instead the rows
// are drawn in place: the first row drawn goes in the first element, the
// second in the second, and so on, so that a step only changes the texts and
// attributes of elements already there, and the elements keep their order.
//
// A row the user has touched (pointed at, pressed, focused, typed in, opened
// a menu of) holds state of its item (a project, a row of packages): its
// element is pinned to that item for as long as it is drawn, and is never
// given to another one (it goes when its item leaves the drawn rows, as every
// row did before). Fixed items (section headers) always keep their own
// element, as do all drawn rows while a drag runs.
//
// A list whose rows cost more to lay out than to style (cards of many texts)
// recycles its elements instead (recycleSlots): a row keeps its element for as
// long as it is drawn, and a row that comes takes the element of one that
// went, where that element stands in the document. A step then redraws the
// new rows alone and moves no element (the engine styles and lays out a moved
// element as a new one).
import { useLayoutEffect, useState } from 'react';
import type { Range, Virtualizer } from '@tanstack/react-virtual';

/** What the last drawn frame of a list left: its elements in order, each one's item, the pinned ones, the next new name. */
export type SlotState = {
  order: string[];
  owner: Map<string, string>;
  pinned: Set<string>;
  next: number;
};

export const newSlotState = (): SlotState => ({ order: [], owner: new Map(), pinned: new Set(), next: 0 });

/**
 * A step brings few new rows when they are under this share of the drawn ones: a row drawn
 * anew costs about four rows drawn in place.
 */
const FEW = 4;

/** The element key of a fixed item. */
export const fixedSlot = (item: string) => `f:${item}`;

/**
 * The element keys for the items `drawn` (in document order), from what the last frame left
 * (`state`, not changed here): items that keep their element (fixed, pinned, or every drawn one
 * when `frozen` or when the step brings few new ones: then no element changes hands) keep it; the others take, in order, the free elements that stood between the
 * same kept ones, and new elements when those run out. A pinned element whose item is no longer
 * drawn goes, and is never reused. Returns the keys and the state to keep once they are drawn.
 */
export function assignSlots(
  state: SlotState,
  drawn: readonly string[],
  fixed: (item: string) => boolean,
  frozen: boolean,
): { keys: string[]; state: SlotState } {
  const shown = new Set(drawn);
  // A step that brings few new rows (a turn of the wheel) mounts them: rewriting every drawn row would cost more.
  const drawnBefore = new Set(state.owner.values());
  const entering = drawn.filter((item) => !fixed(item) && !drawnBefore.has(item)).length;
  if (entering * FEW < drawn.length) frozen = true;
  const keep = new Map<string, string>();
  for (const [slot, item] of state.owner) if (shown.has(item) && !fixed(item) && (frozen || state.pinned.has(slot))) keep.set(item, slot);
  for (const item of drawn) if (fixed(item)) keep.set(item, fixedSlot(item));
  const kept = new Set(keep.values());
  // The free elements between consecutive kept ones ('' before the first).
  const free = new Map<string, string[]>([['', []]]);
  let run = free.get('')!;
  for (const slot of state.order) {
    if (kept.has(slot)) {
      run = [];
      free.set(slot, run);
    } else if (!frozen && !state.pinned.has(slot) && !fixed(state.owner.get(slot) ?? '')) run.push(slot);
  }
  let next = state.next;
  let at = 0;
  run = free.get('')!;
  const keys = drawn.map((item) => {
    const own = keep.get(item);
    if (own !== undefined) {
      const after = free.get(own);
      if (after) {
        run = after;
        at = 0;
      }
      return own;
    }
    return run[at++] ?? `s${next++}`;
  });
  const owner = new Map(keys.map((k, i) => [k, drawn[i]]));
  const pinned = new Set([...state.pinned].filter((slot) => owner.has(slot)));
  return { keys, state: { order: keys, owner, pinned, next } };
}

/**
 * The items drawn (their indexes, in order) that stand apart from the others: all but the longest run
 * of consecutive ones (the first such run when two are as long). Only a drag keeps an item apart.
 */
export function apartItems(indexes: readonly number[]): Set<number> {
  let best = [0, 0];
  for (let from = 0, i = 1; i <= indexes.length; i++) {
    if (i < indexes.length && indexes[i] === indexes[i - 1] + 1) continue;
    if (i - from > best[1] - best[0]) best = [from, i];
    from = i;
  }
  return new Set(indexes.filter((_, i) => i < best[0] || i >= best[1]));
}

/**
 * The element keys for the items `drawn` (in the list's order) when elements are recycled, from
 * what the last frame left (`state`, not changed here): every item still drawn keeps its element,
 * the new ones take, in document order, the elements of the items no longer drawn (a pinned one
 * goes, and is never reused), and new elements when those run out. `order` lists the indices of
 * the drawn items in document order: the elements where they stood (new ones at the end), or the
 * list's own order when `ordered` (some elements then move). Returns the keys, the order and the
 * state to keep once they are drawn.
 */
export function recycleSlots(state: SlotState, drawn: readonly string[], ordered: boolean): { keys: string[]; order: number[]; state: SlotState } {
  const shown = new Set(drawn);
  const own = new Map<string, string>();
  const free: string[] = [];
  for (const slot of state.order) {
    const item = state.owner.get(slot)!;
    if (shown.has(item)) own.set(item, slot);
    else if (!state.pinned.has(slot)) free.push(slot);
  }
  let next = state.next;
  let at = 0;
  const keys = drawn.map((item) => own.get(item) ?? free[at++] ?? `s${next++}`);
  const order = keys.map((_, i) => i);
  if (!ordered) {
    const place = new Map(state.order.map((slot, i) => [slot, i]));
    const placeOf = (i: number) => place.get(keys[i]) ?? state.order.length + i;
    order.sort((a, b) => placeOf(a) - placeOf(b));
  }
  const owner = new Map(keys.map((k, i) => [k, drawn[i]]));
  const pinned = new Set([...state.pinned].filter((slot) => owner.has(slot)));
  return { keys, order, state: { order: order.map((i) => keys[i]), owner, pinned, next } };
}

/** The events by which the user touches a drawn row: after one, its element holds state of its item. */
type TouchHandlers = Record<
  'onPointerOverCapture' | 'onPointerDownCapture' | 'onFocusCapture' | 'onKeyDownCapture' | 'onContextMenuCapture' | 'onClickCapture',
  () => void
>;

type Kept = { state: SlotState; touch: Map<string, TouchHandlers> };

/** The handlers that pin the element `slot` (made once for each element). */
function touchHandlers(kept: Kept, slot: string) {
  let handlers = kept.touch.get(slot);
  if (!handlers) {
    const pin = () => void kept.state.pinned.add(slot);
    handlers = {
      onPointerOverCapture: pin,
      onPointerDownCapture: pin,
      onFocusCapture: pin,
      onKeyDownCapture: pin,
      onContextMenuCapture: pin,
      onClickCapture: pin,
    };
    kept.touch.set(slot, handlers);
  }
  return handlers;
}

/**
 * The element keys of a virtual list's drawn items (see assignSlots): `key(item)` for each drawn
 * item, `touch(key)` the handlers that pin an element to its item, `measure(item)` the
 * measuring ref of the element an item is drawn in (a new one for each item, so that an element
 * drawn with another item is measured again).
 */
export function useSlots(v: Virtualizer<HTMLDivElement, Element>, drawn: readonly string[], fixed: (item: string) => boolean, frozen: boolean) {
  const [kept] = useState(() => ({ state: newSlotState(), touch: new Map<string, TouchHandlers>(), measure: new Map<string, (el: Element | null) => void>() }));
  const { keys, state } = assignSlots(kept.state, drawn, fixed, frozen);
  useLayoutEffect(() => {
    kept.state = state;
    for (const slot of kept.touch.keys()) if (!state.owner.has(slot)) kept.touch.delete(slot);
    if (kept.measure.size > 4 * drawn.length + 64) for (const item of kept.measure.keys()) if (!drawn.includes(item)) kept.measure.delete(item);
  });
  const byItem = new Map(drawn.map((item, i) => [item, keys[i]]));
  return {
    key: (item: string) => byItem.get(item)!,
    touch: (slot: string) => touchHandlers(kept, slot),
    measure: (item: string) => {
      let ref = kept.measure.get(item);
      if (!ref) {
        ref = (el: Element | null) => v.measureElement(el);
        kept.measure.set(item, ref);
      }
      return ref;
    },
  };
}

/**
 * The elements of a virtual list's drawn items when they are recycled (see recycleSlots): `keys`
 * for the drawn items, `order` their indices in document order, `touch(key)` the handlers that
 * pin an element to its item.
 */
export function useRecycledSlots(drawn: readonly string[], ordered: boolean) {
  const [kept] = useState<Kept>(() => ({ state: newSlotState(), touch: new Map() }));
  const { keys, order, state } = recycleSlots(kept.state, drawn, ordered);
  useLayoutEffect(() => {
    kept.state = state;
    for (const slot of kept.touch.keys()) if (!state.owner.has(slot)) kept.touch.delete(slot);
  });
  return { keys, order, touch: (slot: string) => touchHandlers(kept, slot) };
}

/** How many of the last ranges a steady range keeps as many items as. */
const STEADY_RANGES = 4;

/**
 * `range` with as many items on screen as the most of the last few ranges (`spans`, noted here
 * when `range` is a new one) had: more past its end, or before its start at the list's end.
 */
export function steadyRange(spans: { last: Range | null; list: number[] }, range: Range): Range {
  const span = range.endIndex - range.startIndex + 1;
  const last = spans.last;
  if (!last || last.startIndex !== range.startIndex || last.endIndex !== range.endIndex) {
    spans.last = range;
    spans.list = [...spans.list, span].slice(-STEADY_RANGES);
  }
  const most = Math.min(Math.max(span, ...spans.list), range.count);
  const endIndex = Math.min(range.count - 1, range.startIndex + most - 1);
  return { ...range, startIndex: Math.min(range.startIndex, endIndex - most + 1), endIndex };
}
