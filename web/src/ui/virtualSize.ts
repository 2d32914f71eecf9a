// The size of a windowed list's item as its resize observer reports it.
import type { Virtualizer } from '@tanstack/react-virtual';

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
