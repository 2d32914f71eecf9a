// The page's one connection to the native side: call a command, listen to
// named events, emit an event. Everything else (timing reports, channels,
// hooks) is built on these three operations.
//
// Which transport is used is decided once, at start:
//  1. `globalThis.__orvandelTransport`, which the desktop window's bridge
//     script defines before the page runs. Its protocol (requests, the answer
//     envelope, how events arrive) is described in one place, the native
//     `velmoth-gui/src/shell/gtk/bridge_script.hpp`.
//  2. Otherwise same-origin HTTP: `POST /__ipc/{command}`, `POST /__emit/{name}`
//     and the event stream `GET /__events` (the test host).

export interface NativeEvent<T = unknown> {
  event: string;
  payload: T;
}
export type EventHandler = (e: NativeEvent) => void;

export interface Transport {
  /** Resolves with the command's answer, rejects with its error value unchanged. */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /** Resolves once the listener is registered, with the function that removes it. */
  listen(event: string, handler: EventHandler): Promise<() => void>;
  emit(event: string, payload: unknown): Promise<void>;
}

/** Fan-out of named events to page listeners, fed by whichever transport delivers them. */
export class EventHub {
  private handlers = new Map<string, Set<EventHandler>>();

  add(event: string, handler: EventHandler): () => void {
    let set = this.handlers.get(event);
    if (!set) this.handlers.set(event, (set = new Set()));
    set.add(handler);
    return () => {
      set.delete(handler);
      if (set.size === 0) this.handlers.delete(event);
    };
  }

  dispatch(event: string, payload: unknown): void {
    for (const h of [...(this.handlers.get(event) ?? [])]) {
      try {
        h({ event, payload });
      } catch (e) {
        console.error(`listener of ${event} failed`, e);
      }
    }
  }

  count(event?: string): number {
    if (event !== undefined) return this.handlers.get(event)?.size ?? 0;
    let n = 0;
    for (const s of this.handlers.values()) n += s.size;
    return n;
  }
}

function parseJson(text: string): unknown {
  if (text === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

export function httpTransport(base = ''): Transport {
  const hub = new EventHub();
  let source: EventSource | null = null;
  const ensureStream = () => {
    if (source) return;
    source = new EventSource(`${base}/__events`);
    source.onmessage = (m) => {
      const e = parseJson(m.data) as { name: string; payload: unknown };
      hub.dispatch(e.name, e.payload);
    };
  };
  return {
    async invoke(command, args) {
      const res = await fetch(`${base}/__ipc/${encodeURIComponent(command)}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(args),
      });
      const value = parseJson(await res.text());
      if (!res.ok) throw value;
      return value;
    },
    async listen(event, h) {
      ensureStream();
      return hub.add(event, h);
    },
    async emit(event, payload) {
      await fetch(`${base}/__emit/${event}`, { method: 'POST', body: JSON.stringify(payload ?? null) });
    },
  };
}

function pickTransport(): Transport {
  const injected = (globalThis as Record<string, unknown>).__orvandelTransport as Transport | undefined;
  if (injected && typeof injected.invoke === 'function') return injected;
  return httpTransport();
}

let current: Transport | null = null;

export function transport(): Transport {
  return (current ??= pickTransport());
}

/** Replaces the transport (tests). */
export function setTransport(t: Transport | null): void {
  current = t;
}
