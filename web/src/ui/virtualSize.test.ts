import { describe, expect, it } from 'vitest';
import type { Virtualizer } from '@tanstack/react-virtual';
import { observedSize } from './virtualSize';

// A virtualizer with item 0 measured at 61 px, every item estimated at 50 px, item keys "k<index>".
const instance = {
  indexFromElement: (el: Element) => Number((el as unknown as { index: number }).index),
  itemSizeCache: new Map([['k0', 61]]),
  options: { getItemKey: (i: number) => `k${i}`, estimateSize: () => 50 },
} as unknown as Virtualizer<HTMLDivElement, Element>;

const element = (index: number, offsetHeight = 999) => ({ index, offsetHeight }) as unknown as Element;
const entry = (borderBox: number | null) =>
  ({
    borderBoxSize: borderBox === null ? undefined : [{ blockSize: borderBox, inlineSize: 300 }],
    contentRect: { height: 1 },
  }) as unknown as ResizeObserverEntry;

describe('observedSize', () => {
  it.each<[string, Element, ResizeObserverEntry | undefined, number]>([
    ["the observer's border box, rounded", element(3), entry(72.6), 73],
    ['the whole box when the engine gives no border box', element(3, 80), entry(null), 80],
    ['a measured item just drawn keeps its last size', element(0), undefined, 61],
    ['an item never measured takes the estimate', element(4), undefined, 50],
  ])('%s', (_what, el, observed, expected) => {
    expect(observedSize(el, observed, instance)).toBe(expected);
  });
});
