// Pictures of groups and collections that fail to load. A failed load only
// hides the picture: the asset route may be down for a moment, and a stored
// path once cleared is lost. The stored path is cleared only when the native
// side confirms its file is gone, and the user is warned once per picture,
// however many cards, tiles or renders show it.
import { commands } from '../../bridge/invoke';
import { toastPictureReset } from '../../ui/widgets';

/** The checks started, by picture: a running or settled one is joined, never started twice at once. */
const checks = new Map<string, Promise<void>>();

/** Whether the native side confirms that no file can be read at `path` any more (any failure: no). */
async function confirmedGone(path: string): Promise<boolean> {
  try {
    return (await commands.collectionsPictureGone<boolean>({ path })) === true;
  } catch {
    return false;
  }
}

/**
 * A picture of `owner` stored as `path` failed to load: asks whether its file is gone and, only
 * then, clears it with `clear` (true when it was cleared) and warns once. A picture whose file is
 * still there stays stored; a later failure of it (the next time it is shown) asks again.
 */
export function pictureLoadFailed(owner: string, path: string, clear: () => Promise<boolean>): Promise<void> {
  const key = JSON.stringify([owner, path]);
  const running = checks.get(key);
  if (running) return running;
  const check = (async () => {
    if ((await confirmedGone(path)) && (await clear())) {
      toastPictureReset();
      return;
    }
    checks.delete(key);
  })();
  checks.set(key, check);
  return check;
}

/** Forgets every check (for tests). */
export function resetPictureChecks(): void {
  checks.clear();
}
