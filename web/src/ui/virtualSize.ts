// The size of a windowed list's item as its resize observer reports it, and
// the fixed end of a windowed list's rows.
import { createElement } from 'react';
import type { Virtualizer } from '@tanstack/react-virtual';

/**
 * An empty last child, placed after a windowed list's rows. Rows come and go at
 * both ends as the list scrolls; were the last row to change, the style
 * sheet's `:last-child` rules would have the engine restyle the whole former
 * last row, every element in it. After this one no row is ever the last child.
 */
export const rowsEnd = createElement('div', { 'aria-hidden': true });

/**
 * An item's size as the resize observer reports it. An item just drawn keeps
 * its last known size, or the estimate, until the observer's report after the
 * frame's own layout: drawing new items while scrolling forces no style and
 * layout pass of its own. The whole box counts, padding and border included.
 */
export function observedSize(element: Element, entry: ResizeObserverEntry | undefined, instance: Virtualizer<HTMLDivElement, Element>) {
  if (entry) {
    const box = entry.borderBoxSize?.[0];
    // Read after the frame's layout, so the fallback forces none either.
    return Math.round(box ? box.blockSize : (element as HTMLElement).offsetHeight);
  }
  const index = instance.indexFromElement(element);
  return instance.itemSizeCache.get(instance.options.getItemKey(index)) ?? instance.options.estimateSize(index);
}
