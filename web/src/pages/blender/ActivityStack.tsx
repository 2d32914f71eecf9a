// The "blender-activity" messages: at most four, centred at the bottom of the
// page above everything, emptied 4 seconds after the last one.
import { useEffect, useState } from 'react';
import { listen } from '../../bridge/invoke';
import { createActivityStack } from '../../lib/blenderVersions';

export function ActivityStack() {
  const [stack, setStack] = useState<readonly string[]>([]);
  useEffect(() => {
    const activity = createActivityStack(setStack);
    let stop: (() => void) | undefined;
    let live = true;
    void listen<{ message?: unknown }>('blender-activity', (e) => {
      if (typeof e.payload?.message === 'string') activity.push(e.payload.message);
    }).then((off) => {
      if (live) stop = off;
      else off();
    });
    return () => {
      live = false;
      stop?.();
      activity.dispose();
    };
  }, []);
  if (stack.length === 0) return null;
  return (
    <div data-blender-activity className="pointer-events-none fixed inset-x-0 bottom-4 z-[100] flex flex-col items-center gap-1">
      {stack.map((m, i) => (
        <div key={`${i}-${m}`} className="rounded-md bg-black/70 px-3 py-1 text-sm text-white">
          {m}
        </div>
      ))}
    </div>
  );
}
