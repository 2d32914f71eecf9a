// The launch overlay: a panel at the bottom right while Unity (or Blender)
// starts, with the program's log lines of that time. One store for the whole
// interface; the main layout mounts its one view.
import { useEffect, useRef, useSyncExternalStore } from 'react';
import { Boxes, BugOff, CircleX, Info, OctagonAlert, Orbit, X } from 'lucide-react';
import { listen } from '../../bridge/invoke';
import type { LogEntry } from '../../lib/errors';
import { createLaunchOverlayStore, type LaunchLogLine } from '../../lib/openUnity';
import { playOpenSound } from '../toasts';

export const launchOverlay = createLaunchOverlayStore(playOpenSound);

const LEVELS: Record<string, { Icon: typeof Info; colour: string }> = {
  Info: { Icon: Info, colour: 'text-foreground' },
  Warn: { Icon: OctagonAlert, colour: 'text-warning' },
  Error: { Icon: CircleX, colour: 'text-destructive' },
  Debug: { Icon: BugOff, colour: 'text-info' },
  Trace: { Icon: Info, colour: 'text-muted-foreground' },
};

function Line({ line }: { line: LaunchLogLine }) {
  const { Icon, colour } = LEVELS[line.level] ?? LEVELS.Info;
  return (
    <li className={`flex gap-1.5 ${colour}`} data-level={line.level}>
      <Icon size={12} aria-hidden className="mt-[2px] shrink-0" />
      <span className="min-w-0 whitespace-pre-wrap break-all">{line.message}</span>
    </li>
  );
}

export function LaunchOverlay() {
  const state = useSyncExternalStore(launchOverlay.subscribe, launchOverlay.get);
  const shown = state.shown !== null;
  const logBox = useRef<HTMLDivElement>(null);
  // Log entries count while the overlay is shown.
  useEffect(() => {
    if (!shown) return;
    let stop: (() => void) | null = null;
    let gone = false;
    listen<LogEntry>('log', (e) => e.payload && launchOverlay.log({ level: e.payload.level, message: e.payload.message }))
      .then((u) => (gone ? u() : (stop = u)))
      .catch((e) => console.error(e));
    return () => {
      gone = true;
      stop?.();
    };
  }, [shown]);
  useEffect(() => {
    const box = logBox.current;
    if (box) box.scrollTop = box.scrollHeight;
  }, [state.logs]);
  if (!state.shown) return null;
  const { engine, projectName } = state.shown;
  const engineName = engine === 'unity' ? 'Unity' : 'Blender';
  return (
    <div
      role="status"
      aria-label={`Opening ${engineName}`}
      className="fixed bottom-4 right-4 z-[60] w-[26rem] overflow-hidden rounded-xl border border-border bg-card shadow-2xl"
      data-launch-overlay={engine}
    >
      <div className="flex items-center gap-3 p-3">
        <span
          title={engineName}
          className={`flex size-9 shrink-0 items-center justify-center rounded-lg ${engine === 'unity' ? 'bg-info/15 text-info' : 'bg-warning/15 text-warning'}`}
        >
          {engine === 'unity' ? <Boxes size={18} aria-hidden /> : <Orbit size={18} aria-hidden />}
        </span>
        <div className="min-w-0 flex-1">
          <div className="text-xs text-muted-foreground">Opening {engineName}…</div>
          <div className="truncate font-bold" data-launch-project>
            {projectName}
          </div>
        </div>
        <button type="button" aria-label="Close" className="rounded p-1 text-muted-foreground hover:bg-muted" onClick={() => launchOverlay.hide()}>
          <X size={14} />
        </button>
      </div>
      <div className="relative h-1 overflow-hidden bg-muted">
        <div className="ov-launch-bar absolute inset-y-0 w-[32%] bg-primary" />
      </div>
      <div ref={logBox} className="h-auto max-h-56 min-h-24 overflow-y-auto bg-background/60 p-2 font-mono text-[11px]" data-launch-log>
        {state.logs.length === 0 ? (
          <p className="text-muted-foreground">Launching…</p>
        ) : (
          <ol className="flex flex-col gap-0.5">
            {state.logs.map((line, i) => (
              <Line key={i} line={line} />
            ))}
          </ol>
        )}
      </div>
    </div>
  );
}
