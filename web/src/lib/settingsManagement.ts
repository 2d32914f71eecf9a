// The rules of the management settings page: the argument list its card
// shows, the legacy-loading switch, the source of each editor, the answers
// of the editor picker and the choices of simultaneous downloads.

export type UnityHubAccessMethod = 'ReadConfig' | 'CallHub';

/** The list the arguments card shows: the stored one, or the start-up defaults when none is stored. */
export const shownArguments = (stored: readonly string[] | null | undefined, defaults: readonly string[]): readonly string[] => stored ?? defaults;

/** The legacy switch is on when the editor list is read by calling Unity Hub. */
export const legacyLoadingOn = (method: unknown): boolean => method === 'CallHub';

/** The method the legacy switch stores when turned `on` or off. */
export const accessMethodFor = (on: boolean): UnityHubAccessMethod => (on ? 'CallHub' : 'ReadConfig');

/** The text key of an editor's source: found through Unity Hub, or added by hand. */
export const sourceKey = (fromHub: boolean | undefined): string => (fromHub ? 'settings:unity:source:unity hub' : 'settings:unity:source:manual');

export type PickUnityAnswer = 'NoFolderSelected' | 'InvalidSelection' | 'AlreadyAdded' | 'Successful';

/** The toast of an editor picker's answer: none for a cancelled picker (or an answer not known). */
export function pickUnityToast(answer: unknown): { kind: 'error' | 'success'; key: string } | null {
  switch (answer) {
    case 'InvalidSelection':
      return { kind: 'error', key: 'settings:toast:not unity' };
    case 'AlreadyAdded':
      return { kind: 'error', key: 'settings:toast:unity already added' };
    case 'Successful':
      return { kind: 'success', key: 'settings:toast:unity added' };
    default:
      return null;
  }
}

/** How many packages may download at once: the choices offered. */
export const DOWNLOAD_CHOICES = [1, 2, 4, 8, 12, 16, 24, 32] as const;
/** What the downloads query holds until it has been answered. */
export const DOWNLOADS_UNTIL_ANSWERED = 8;

/** The select's value for a stored number: none selected for a number that is not a choice (written by hand). */
export const shownDownloadChoice = (stored: number): string => ((DOWNLOAD_CHOICES as readonly number[]).includes(stored) ? String(stored) : '');
