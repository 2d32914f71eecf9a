import { afterEach, describe, expect, it, vi } from 'vitest';
import { ENDING_CLICK_WAIT_MS, swallowEndingClick } from './dragSensor';

// A window stand-in: the guard listens in the capture phase of the window, so
// a click it stops has its propagation stopped and its default prevented.
function fakeWindow() {
  const target = new EventTarget();
  return Object.assign(target, { setTimeout: globalThis.setTimeout.bind(globalThis), clearTimeout: globalThis.clearTimeout.bind(globalThis) });
}
const click = (win: EventTarget) => {
  const e = new Event('click', { cancelable: true });
  win.dispatchEvent(e);
  return e.defaultPrevented ? 'kept from the page' : 'reaches the page';
};

describe('the click that ends a drop', () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ['the click of the release that dropped', [], ['kept from the page', 'reaches the page']],
    ['a new press on a neighbour right after the drop', ['pointerdown'], ['reaches the page', 'reaches the page']],
    ['a key (Enter on a focused button) right after the drop', ['keydown'], ['reaches the page']],
  ] as const)('%s', (_, before, expected) => {
    const win = fakeWindow();
    swallowEndingClick(win);
    for (const type of before) win.dispatchEvent(new Event(type));
    expect(expected.map(() => click(win))).toEqual(expected);
  });

  it('is not waited for past its time when no click follows the release', () => {
    vi.useFakeTimers();
    const win = Object.assign(new EventTarget(), { setTimeout: globalThis.setTimeout, clearTimeout: globalThis.clearTimeout });
    swallowEndingClick(win);
    vi.advanceTimersByTime(ENDING_CLICK_WAIT_MS);
    expect(click(win)).toBe('reaches the page');
  });
});
