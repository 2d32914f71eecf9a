// The pictures of a Blender version (icon, banner, logo): picked through the
// image picker, saved by the version's commands, and reset once when they
// fail to load.
import { commands } from '../../bridge/invoke';
import { createPictureResets, type PictureKind } from '../../lib/blenderLibraryMode';
import { toastThrownError } from '../../ui/toasts';
import { toastPictureReset } from '../../ui/widgets';
import { invalidateVersions } from './VersionDialogs';

const resets = createPictureResets();

async function pickImage(): Promise<string | null> {
  try {
    const picked = await commands.collectionsPickBanner<string | null>();
    return typeof picked === 'string' && picked !== '' ? picked : null;
  } catch (e) {
    toastThrownError(e);
    return null;
  }
}

async function save(write: () => Promise<unknown>): Promise<boolean> {
  try {
    await write();
    await invalidateVersions();
    return true;
  } catch (e) {
    toastThrownError(e);
    return false;
  }
}

const writers: Record<PictureKind, (folder: string, value: string | null) => Promise<unknown>> = {
  icon: (folder, iconPath) => commands.blenderVersionSetIcon({ folder, iconPath }),
  banner: (folder, bannerPath) => commands.blenderVersionSetBanner({ folder, bannerPath }),
  logo: (folder, logoPath) => commands.blenderVersionSetLogo({ folder, logoPath: logoPath ?? 'default' }),
};

/** Picks an image and saves it as the version's picture of `kind`; nothing when no file is chosen. */
export async function pickPicture(folder: string, kind: PictureKind): Promise<void> {
  const picked = await pickImage();
  if (picked) await save(() => writers[kind](folder, picked));
}

/** Clears a picture: the icon and the banner to null, the logo to "default". */
export const clearPicture = (folder: string, kind: PictureKind) => save(() => writers[kind](folder, null));

/** A picture that failed to load: reset and warned about once, however often it fails to render. */
export async function pictureFailed(folder: string, kind: PictureKind, path: string): Promise<void> {
  if (!resets.report(folder, kind, path)) return;
  if (await clearPicture(folder, kind)) toastPictureReset();
}

/** Whether a stored logo is a custom one ("default" and "none" are not). */
export const hasCustomLogo = (logoPath: string | null) => logoPath !== null && logoPath !== '' && logoPath !== 'default' && logoPath !== 'none';
