// The environment settings, asked for by the first module the entry
// evaluates. The setup frame shows its page only once they are there (a
// loading line until then), and the window is revealed once the first route
// has been rendered and laid out: asked for only by the frame's first render,
// the answer would come after that layout, and the window would be revealed
// on the loading line with the page rendered after it. Asked for here, the
// answer travels while the libraries evaluate; the entry renders once it is
// there (or after a short wait), with the answer in the cache. Only the
// bridge is imported, so that the first module stays light.
import type { QueryClient } from '@tanstack/react-query';
import { commands } from '../bridge/invoke';

/** The settings' query key (the settings controls' `SETTINGS_KEY` is this one). */
export const EARLY_SETTINGS_KEY = ['environmentGetSettings'] as const;

let asked: Promise<unknown> | null = null;
let early: Promise<unknown> | null = null;

/** Asks for the settings now; a later call while the answer is awaited asks nothing more. */
export function askSettingsEarly(): void {
  if (asked) return;
  asked = early = commands.environmentGetSettings();
  asked.catch(() => {});
}

/**
 * Settles once the early answer is there, or after `wait` ms (a settings read
 * that hangs does not keep the first page from rendering), and puts an answer
 * that came into `client`'s cache: the first render then has it. Without an
 * early ask it settles at once.
 */
export function settingsAnswered(client: QueryClient, wait: number): Promise<void> {
  const answer = early;
  early = null;
  if (!answer) return Promise.resolve();
  return Promise.race([
    answer.then(
      (settings) => void (client.getQueryData(EARLY_SETTINGS_KEY) === undefined && client.setQueryData(EARLY_SETTINGS_KEY, settings)),
      () => {},
    ),
    new Promise<void>((resolve) => setTimeout(resolve, wait)),
  ]);
}

/**
 * Puts the early answer (or a new request, when none was made) into `client`
 * under the settings' key. The early answer is used once; a failed one leaves
 * the query failed, and the first page that reads it asks again, as it would
 * have.
 */
export function seedSettings(client: QueryClient): void {
  const early = asked;
  asked = null;
  client.prefetchQuery({ queryKey: EARLY_SETTINGS_KEY, queryFn: () => early ?? commands.environmentGetSettings(), retry: false }).catch(() => {});
}
