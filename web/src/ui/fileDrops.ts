// The shell's file-drop events in components.
import { useEffect, useRef } from 'react';
import { transport } from '../bridge/transport';
import { FILE_DROP_EVENT, readFileDrop, type FileDrop } from '../lib/fileDrop';

/**
 * Hears the drops of files on the window while `enabled`; the listener is
 * removed when it turns false or the component goes. The handler always sees
 * the latest state. Payloads of another shape are ignored.
 */
export function useFileDrops(enabled: boolean, handler: (drop: FileDrop) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    if (!enabled) return;
    let unlisten: (() => void) | null = null;
    let gone = false;
    transport()
      .listen(FILE_DROP_EVENT, (e) => {
        const drop = readFileDrop(e.payload);
        if (drop) latest.current(drop);
      })
      .then((u) => {
        if (gone) u();
        else unlisten = u;
      })
      .catch((e) => console.error(`listening to ${FILE_DROP_EVENT} failed`, e));
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [enabled]);
}
