// Events of the interface that plugin pages may subscribe to ("backup-finished"
// and the like): raised here, handed to every listener (the plugin host, which
// passes each one on to the frames that subscribe to it).

export type PluginEventListener = (event: string, payload: unknown) => void;

const listeners = new Set<PluginEventListener>();

export function emitPluginEvent(event: string, payload: unknown = {}): void {
  for (const l of [...listeners]) {
    try {
      l(event, payload);
    } catch (e) {
      console.error(`plugin event ${event}:`, e);
    }
  }
}

/** Hears every plugin event from now on; returns the function that stops it. */
export function onPluginEvent(listener: PluginEventListener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
