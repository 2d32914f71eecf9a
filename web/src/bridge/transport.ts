// The page's one connection to the native side: call a command, listen to
// named events, emit an event. Everything else (timing reports, channels,
// hooks) is built on these three operations.
//
// Which transport is used is decided once, at start:
//  1. `globalThis.__orvandelTransport`, when the window's initialization
//     script defined an object with `invoke`, `listen` and `emit`.
//  2. A WebKit script message handler named "orvandel" (the desktop window):
//     `postMessage({kind: "invoke", command, args})` replies with
//     `{ok, json}` (json: the result or the error, as JSON text);
//     `postMessage({kind: "emit", event, payload})` emits a page event; the
//     native side delivers events by calling
//     `globalThis.__orvandelEvent(name, payloadJson)`.
//  3. Otherwise same-origin HTTP: `POST /__ipc/{command}`, `POST /__emit/{name}`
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

interface WebkitHandler {
  postMessage(message: unknown): Promise<unknown>;
}

export function webkitTransport(handler: WebkitHandler): Transport {
  const hub = new EventHub();
  (globalThis as Record<string, unknown>).__orvandelEvent = (name: string, payloadJson: string) =>
    hub.dispatch(name, parseJson(payloadJson));
  return {
    async invoke(command, args) {
      const reply = (await handler.postMessage({ kind: 'invoke', command, args })) as { ok: boolean; json: string };
      const value = parseJson(reply.json);
      if (!reply.ok) throw value;
      return value;
    },
    async listen(event, h) {
      return hub.add(event, h);
    },
    async emit(event, payload) {
      await handler.postMessage({ kind: 'emit', event, payload });
    },
  };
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
  const g = globalThis as Record<string, unknown> & {
    webkit?: { messageHandlers?: Record<string, WebkitHandler | undefined> };
  };
  const injected = g.__orvandelTransport as Transport | undefined;
  if (injected && typeof injected.invoke === 'function') return injected;
  const handler = g.webkit?.messageHandlers?.orvandel;
  if (handler) return webkitTransport(handler);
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
