// Native events in components.
import { useEffect, useRef } from 'react';
import { transport, type NativeEvent } from '../bridge/transport';

/** Listens to a native event while the component is mounted; the handler always sees the latest state. */
export function useNativeEvent<T = unknown>(name: string, handler: (e: NativeEvent<T>) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let gone = false;
    transport()
      .listen(name, (e) => latest.current(e as NativeEvent<T>))
      .then((u) => {
        if (gone) u();
        else unlisten = u;
      })
      .catch((e) => console.error(`listening to ${name} failed`, e));
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [name]);
}
