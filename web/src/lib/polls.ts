// Background polls of native commands. A command that is not built yet
// answers "not implemented: <name>" every time: its poll stops after the
// first answer, says so once on the console, and the error line that the
// native side logs for it is no toast (the user asked for nothing).

import { isCommandError } from './errors';

export const notImplementedMessage = (command: string) => `not implemented: ${command}`;

export function isNotImplemented(e: unknown, command: string): boolean {
  return isCommandError(e) && e.type === 'Unrecoverable' && e.message === notImplementedMessage(command);
}

interface PollQueryState {
  state: { error: unknown };
}

/** The query options of a poll of `command` every `interval()` ms. */
export function pollOptions<T>(command: string, call: () => Promise<T>, interval: () => number, debug: (m: string) => void = console.debug) {
  let said = false;
  return {
    queryFn: async () => {
      try {
        return await call();
      } catch (e) {
        if (isNotImplemented(e, command) && !said) {
          said = true;
          debug(`${command} is not implemented: polling stopped`);
        }
        throw e;
      }
    },
    refetchInterval: (query: PollQueryState) => (isNotImplemented(query.state.error, command) ? (false as const) : interval()),
    refetchIntervalInBackground: true,
    retry: (failures: number, e: unknown) => !isNotImplemented(e, command) && failures < 3,
  };
}
