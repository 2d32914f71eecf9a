// The project name check shared by the dialogs that make a project folder:
// the typed name is debounced, then checked natively against the folder it
// would go into, through the query cache.
import { QueryObserver, type QueryClient, type QueryObserverResult } from '@tanstack/query-core';

export type NameCheckAnswer = 'Ok' | 'InvalidNameForFolderName' | 'MayCompatibilityProblem' | 'WideChar' | 'AlreadyExists';
/** "checking" until the check of the name as typed has answered; a failed check carries its error. */
export type NameCheckState = 'checking' | NameCheckAnswer | { failed: unknown };

export const NAME_CHECK_DEBOUNCE_MS = 500;
/** A check that has not answered after this long counts as failed, so that it blocks nothing for good. */
export const NAME_CHECK_LIMIT_MS = 5000;
export const NAME_CHECK_NO_ANSWER = 'The name check did not answer.';

/** `answer`, or a failure with `message` once `ms` have passed without one. */
function withinLimit<T>(answer: Promise<T>, ms: number, message: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_, fail) => {
    timer = setTimeout(() => fail(new Error(message)), ms);
  });
  return Promise.race([answer, late]).finally(() => clearTimeout(timer));
}

/** Whether the state keeps the dialog from going on: still checking, or a name that cannot be a folder. */
export function nameCheckBlocks(state: NameCheckState): boolean {
  return state === 'checking' || state === 'AlreadyExists' || state === 'InvalidNameForFolderName';
}

export type CheckProjectName = (basePath: string, projectName: string) => Promise<NameCheckAnswer>;

export interface NameCheck {
  /** The folder and the name as typed now (the name is trimmed). */
  set(basePath: string, name: string): void;
  subscribe(listener: () => void): () => void;
  getState(): NameCheckState;
}

const queryKey = (basePath: string, name: string) => ['environmentCheckProjectName', basePath, name] as const;

export function createNameCheck(
  client: QueryClient,
  check: CheckProjectName,
  basePath: string,
  name: string,
  delayMs = NAME_CHECK_DEBOUNCE_MS,
  limitMs = NAME_CHECK_LIMIT_MS,
): NameCheck {
  let base = basePath;
  let typed = name.trim();
  // The name is checked as it was typed `delayMs` after the last change.
  let debounced = typed;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const listeners = new Set<() => void>();
  const options = () => ({
    queryKey: queryKey(base, debounced),
    queryFn: () => withinLimit(check(base, debounced), limitMs, NAME_CHECK_NO_ANSWER),
    staleTime: 0,
    retry: false,
  });
  const observer = new QueryObserver<NameCheckAnswer, unknown, NameCheckAnswer, NameCheckAnswer, ReturnType<typeof queryKey>>(client, options());

  const compute = (r: QueryObserverResult<NameCheckAnswer, unknown>): NameCheckState => {
    if (typed !== debounced || r.isFetching) return 'checking';
    if (r.status === 'error') return { failed: r.error };
    return r.data ?? 'checking';
  };
  let state = compute(observer.getCurrentResult());
  const update = () => {
    const next = compute(observer.getCurrentResult());
    if (typeof next === 'string' && next === state) return;
    state = next;
    for (const l of listeners) l();
  };
  let unsubscribeObserver: (() => void) | null = null;

  return {
    set(nextBase, nextName) {
      const trimmed = nextName.trim();
      if (nextBase === base && trimmed === typed) return;
      typed = trimmed;
      if (nextBase !== base) {
        base = nextBase;
        observer.setOptions(options());
      }
      if (timer) clearTimeout(timer);
      timer = null;
      if (typed !== debounced) {
        timer = setTimeout(() => {
          timer = null;
          debounced = typed;
          observer.setOptions(options());
          update();
        }, delayMs);
      }
      update();
    },
    subscribe(listener) {
      listeners.add(listener);
      unsubscribeObserver ??= observer.subscribe(update);
      return () => {
        listeners.delete(listener);
        if (listeners.size === 0 && unsubscribeObserver) {
          unsubscribeObserver();
          unsubscribeObserver = null;
        }
      };
    },
    getState: () => state,
  };
}
