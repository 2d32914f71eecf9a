// Command invocation: the timed invoke that reports slow answers, the method
// table of every command, the long-running-command client and listening to
// events (the hook that listens while a component is mounted is in
// ui/nativeEvents).
import { commandNames, type CommandName, type CommandTypes } from './commands.gen';
import { transport, type NativeEvent } from './transport';
import { isCommandError, markAskedFailure, markUnaskedFailure, NOT_BUILT_PREFIX } from '../lib/errors';

type CamelCase<S extends string> = S extends `${infer H}_${infer T}` ? `${H}${Capitalize<CamelCase<T>>}` : S;
export type MethodName = CamelCase<CommandName>;
export type Args = Record<string, unknown>;

/**
 * The method of a long-running command: called with its channel, it answers
 * the result at once or "Started". `progress` is never set: it carries the
 * type of the command's progress reports to callAsyncCommand.
 */
export interface LongRunningMethod<A, P, R> {
  (args: A & { channel: string }): Promise<AsyncCallResult<R>>;
  readonly progress?: P;
}

/** A command of the typed table (scripts/gen-commands.mjs) gets its types; any other takes any arguments. */
type MethodOf<K extends CommandName> = K extends keyof CommandTypes
  ? CommandTypes[K] extends { args: infer A; progress: infer P; result: infer R }
    ? LongRunningMethod<A, P, R>
    : CommandTypes[K] extends { args: infer A; result: infer R }
      ? (args: A) => Promise<R>
      : never
  : <R = any>(args?: Args) => Promise<R>;
export type Commands = { [K in CommandName as CamelCase<K>]: MethodOf<K> };
export type ArgsOf<K extends keyof CommandTypes> = CommandTypes[K]['args'];
export type ResultOf<K extends keyof CommandTypes> = CommandTypes[K]['result'];

/** `project_apply_pending_changes` -> `projectApplyPendingChanges`. */
export function methodName(command: string): string {
  return command.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase());
}

export const SLOW_ANSWER_MS = 800;
export const REPORT_PERIOD_MS = 20000;
export const SLOW_NAME_PATTERN =
  /pick|dialog|reveal|open_|download|install|backup|restore|copy|export|import|create_|extract|check_for_update|updater|catalog_fetch|packages_reload|reload|scan|detect|wait|sizes|logs?_|analy[sz]e/;

/** Commands that open a file dialog although their names do not say so: the time the user spends in it is no stall. */
export const DIALOG_COMMANDS: ReadonlySet<string> = new Set(['unity_package_library_add', 'unity_package_library_add_version']);

export interface TimedInvokeDeps {
  invoke: (command: string, args: Args) => Promise<unknown>;
  now: () => number;
}

/** A timed invoke over `deps`: the command's own outcome, plus at most one warning per command per 20 s for a slow answer. */
export function createTimedInvoke(deps: TimedInvokeDeps) {
  const lastReport = new Map<string, number>();
  const settle = (name: string, started: number) => {
    const end = deps.now();
    const elapsed = end - started;
    if (elapsed < SLOW_ANSWER_MS || SLOW_NAME_PATTERN.test(name) || DIALOG_COMMANDS.has(name)) return;
    const last = lastReport.get(name);
    if (last !== undefined && end - last < REPORT_PERIOD_MS) return;
    lastReport.set(name, end);
    const message = `stall: command ${name} took ${Math.floor(elapsed)} ms to answer`;
    // A record of the page's own, shown to nobody: not filed under the toasts.
    deps.invoke('util_log_toast', { level: 'warn', message, notToast: true }).catch(() => {});
  };
  return async function timedInvoke<R = unknown>(name: string, args: Args = {}): Promise<R> {
    const started = deps.now();
    try {
      const r = (await deps.invoke(name, args)) as R;
      settle(name, started);
      return r;
    } catch (e) {
      settle(name, started);
      throw e;
    }
  };
}

export const timedInvoke = createTimedInvoke({
  invoke: (c, a) => transport().invoke(c, a),
  now: () => performance.now(),
});

// ---- commands not built yet ----
//
// A command the program has not built answers "not implemented: <name>".
// When the frame made the call by itself (at start, in a poll, to fill a
// query) the failure is only written to the console; when the user asked for
// it, the user is told plainly that the feature is not built yet, once per
// command in 30 s. A call was asked for when it started, outside a query
// function, while one of the user's own input events was being handled, or
// right after an asked call answered (the next step of the same action, say
// after its file dialog). The error line the native side logs for such a
// call is never a toast (see the log-toast rule).

export const NOT_BUILT_REPEAT_MS = 30000;

/** The command of a "not implemented" answer, else null. */
export function notBuiltCommand(e: unknown): string | null {
  if (!isCommandError(e) || e.type !== 'Unrecoverable' || typeof e.message !== 'string') return null;
  return e.message.startsWith(NOT_BUILT_PREFIX) ? e.message.slice(NOT_BUILT_PREFIX.length) : null;
}

export interface AskTracker {
  /** Whether a call started now was asked for by the user. */
  asked: () => boolean;
  /** Runs `work` as the frame's own call: nothing started synchronously inside it counts as asked. */
  asFrameCall: <R>(work: () => R) => R;
  /** Marks the start of a user's input event; the mark lasts until the event's task and its microtasks are over. */
  userInput: () => void;
  /** Whether a call started now is the frame's own (inside `asFrameCall`: a query function, a start-up step). */
  inFrameCall: () => boolean;
}

export function createAskTracker(later: (done: () => void) => void = (done) => setTimeout(done, 0)): AskTracker {
  let inputs = 0;
  let frame = 0;
  return {
    asked: () => inputs > 0 && frame === 0,
    inFrameCall: () => frame > 0,
    asFrameCall: (work) => {
      frame++;
      try {
        return work();
      } finally {
        frame--;
      }
    },
    userInput: () => {
      inputs++;
      later(() => inputs--);
    },
  };
}

export const askTracker = createAskTracker();

const USER_INPUT_EVENTS = ['click', 'keydown', 'submit', 'change', 'drop'] as const;
/** Follows the user's own input events on `target` (capture phase, before any page handler). */
export function followUserInput(target: EventTarget, tracker: AskTracker = askTracker): void {
  for (const type of USER_INPUT_EVENTS) {
    target.addEventListener(type, (e) => e.isTrusted && tracker.userInput(), { capture: true });
  }
}

export interface NotBuiltDeps {
  asked: () => boolean;
  /** Lets what the caller does next with an asked call's answer count as asked too. */
  carry: () => void;
  now: () => number;
  /** Tells the user that the feature behind `command` is not built yet. */
  tell: (command: string) => void;
  note: (message: string) => void;
}

/**
 * Wraps a command call: a "not implemented" answer is told to the user or noted, as above; the
 * failure itself passes through. `call` is told whether the call was asked for.
 */
export function createNotBuiltGate(deps: NotBuiltDeps) {
  const told = new Map<string, number>();
  return async function gated<R>(name: string, call: (asked: boolean) => Promise<R>): Promise<R> {
    const asked = deps.asked();
    try {
      const answer = await call(asked);
      if (asked) deps.carry();
      return answer;
    } catch (e) {
      if (asked) deps.carry();
      const command = notBuiltCommand(e);
      if (command !== null) {
        const now = deps.now();
        const last = told.get(command);
        if (!asked) deps.note(`${command} is not built yet (called by the interface itself)`);
        else if (last === undefined || now - last >= NOT_BUILT_REPEAT_MS) {
          told.set(command, now);
          deps.tell(command);
        }
      }
      throw e;
    }
  };
}

let tellNotBuilt: (command: string) => void = () => {};
/** Who tells the user about a feature that is not built yet (the toasts, once they are loaded). */
export function setNotBuiltTeller(tell: (command: string) => void): void {
  tellNotBuilt = tell;
}

const notBuiltGate = createNotBuiltGate({
  asked: () => askTracker.asked(),
  carry: () => askTracker.userInput(),
  now: () => Date.now(),
  tell: (command) => tellNotBuilt(command),
  note: (m) => console.debug(m),
});

/**
 * The key that marks the arguments of a call nobody asked for: the native side logs its failure
 * without a toast (the page that made it shows the failure, or nobody needs to hear of it).
 */
export const UNASKED_CALL_KEY = '__unasked';

/** The arguments as sent: those of an unasked call marked, when they are a plain object. */
export function argumentsFor(args: Args, asked: boolean): Args {
  const plain = typeof args === 'object' && args !== null && Object.getPrototypeOf(args) === Object.prototype;
  return asked || !plain ? args : { ...args, [UNASKED_CALL_KEY]: true };
}

function buildCommands(): Commands {
  const table: Record<string, (args?: Args) => Promise<unknown>> = {};
  for (const name of commandNames) {
    // Only the frame's own calls are marked: a call a user's action makes later (a debounced save,
    // say) is not known to be unasked, and its failure is toasted as before.
    table[methodName(name)] = (args: Args = {}) => {
      const own = askTracker.inFrameCall();
      const since = Date.now();
      return notBuiltGate(name, () => timedInvoke(name, argumentsFor(args, !own))).catch((e: unknown) => {
        if (own) markUnaskedFailure(e);
        else markAskedFailure(e, since);
        throw e;
      });
    };
  }
  return table as unknown as Commands;
}

/** One method per native command; pages call these, never names. */
export const commands: Commands = buildCommands();

// ---- long-running commands ----

export type AsyncCallResult<T> = { type: 'Result'; value: T } | { type: 'Started' };
export type AsyncFinished<T> = { type: 'Success'; value: T } | { type: 'Failed'; value: unknown };

export function newChannelName(now = Date.now(), random = Math.random()): string {
  return `async_call:${now}_${random.toString(36).slice(7)}`;
}

/**
 * Calls a long-running command with a channel of its own. The method receives
 * `{channel, ...args}`; resolves with the final value, or "cancelled".
 */
export function callAsyncCommand<A, P, T>(
  method: LongRunningMethod<A, P, T>,
  args: A,
  onProgress: (progress: P) => void,
  t = transport(),
): [cancel: () => void, result: Promise<T | 'cancelled'>] {
  const channel = newChannelName();
  const cancel = () => {
    t.emit(`${channel}:cancel`, {}).catch(() => {});
  };
  const result = (async () => {
    const unlisten: Array<() => void> = [];
    const stop = () => unlisten.splice(0).forEach((u) => u());
    let finish!: (v: T | 'cancelled') => void;
    let fail!: (e: unknown) => void;
    const ended = new Promise<T | 'cancelled'>((res, rej) => {
      finish = res;
      fail = rej;
    });
    // The end may come before the command's answer; whoever awaits it later still sees the failure.
    ended.catch(() => {});
    try {
      unlisten.push(
        ...(await Promise.all([
          t.listen(`${channel}:progress`, (e) => onProgress(e.payload as P)),
          t.listen(`${channel}:finished`, (e) => {
            stop();
            const f = e.payload as AsyncFinished<T>;
            if (f.type === 'Success') finish(f.value);
            else fail(f.value);
          }),
          t.listen(`${channel}:cancelled`, () => {
            stop();
            finish('cancelled');
          }),
        ])),
      );
    } catch (e) {
      stop();
      throw e;
    }
    let answer: AsyncCallResult<T>;
    try {
      answer = await method({ channel, ...args });
    } catch (e) {
      stop();
      throw e;
    }
    if (answer && answer.type === 'Result') {
      stop();
      return answer.value;
    }
    return ended;
  })();
  return [cancel, result];
}

// ---- events ----

export function listen<T = unknown>(name: string, handler: (e: NativeEvent<T>) => void): Promise<() => void> {
  return transport().listen(name, handler as (e: NativeEvent) => void);
}
export type { CommandName };
