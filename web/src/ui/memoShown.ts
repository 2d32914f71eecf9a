// A piece of a list's row that draws again only when what it shows changes.
// A scroll step draws the rows' elements with other items: most pieces of a
// row then show the same as before (the same category, editor, buttons) and
// only their handlers differ, as they act on another item.
import { createElement, memo, useLayoutEffect, useRef, useState, type ComponentType } from 'react';

type Handler = (...args: unknown[]) => unknown;

/**
 * `Inner`, drawn again only when one of its props other than a function changes. Its function
 * props are handed on as functions that stay the same and call the latest ones given (so
 * `Inner` must only call them, never draw with them): a value `Inner` only reads when the
 * user acts on it is best given as a function that answers it. The functions named in `drawnWith`
 * (a text lookup) are props like the others.
 */
export function memoShown<P extends object>(Inner: ComponentType<P>, drawnWith: readonly (keyof P & string)[] = []): ComponentType<P> {
  const Shown = memo(Inner);
  function Latest(props: P) {
    const latest = useRef(props);
    useLayoutEffect(() => {
      latest.current = props;
    });
    const [calls] = useState(() => new Map<string, Handler>());
    const passed: Record<string, unknown> = {};
    for (const [name, value] of Object.entries(props)) {
      if (typeof value !== 'function' || drawnWith.includes(name as keyof P & string)) {
        passed[name] = value;
        continue;
      }
      let call = calls.get(name);
      if (!call) {
        call = (...args) => (latest.current as Record<string, Handler | undefined>)[name]?.(...args);
        calls.set(name, call);
      }
      passed[name] = call;
    }
    return createElement(Shown as ComponentType<Record<string, unknown>>, passed);
  }
  Latest.displayName = `Shown(${Inner.displayName ?? Inner.name})`;
  return Latest;
}
