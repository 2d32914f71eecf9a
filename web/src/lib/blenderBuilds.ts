// Rules over Blender builds and installs that the dialogs and the installs
// page share.

export interface BuildLike {
  version: string;
  channel: string;
  uploadedAt?: number | null;
}

export const BLENDER_CHANNELS = ['Stable', 'Daily', 'Experimental', 'Bforartists', 'UPBGE'] as const;

const numeric = new Intl.Collator('en', { numeric: true });

/** The builds of one channel, highest version first (numbers inside the text compared as numbers), then newest upload first. */
export function channelBuilds<T extends BuildLike>(builds: readonly T[], channel: string): T[] {
  return builds.filter((b) => b.channel === channel).sort((a, b) => numeric.compare(b.version, a.version) || (b.uploadedAt ?? 0) - (a.uploadedAt ?? 0));
}

export interface DetectedBlenderInstall {
  version: string;
  path: string;
}

/**
 * The existing installs to offer: the detected ones, then the scan's, one
 * per path (a scanned entry takes the place of the detected one with its
 * path), without those whose version names an installed folder.
 */
export function existingInstalls(
  detected: readonly DetectedBlenderInstall[],
  scanned: readonly DetectedBlenderInstall[],
  installedFolders: readonly string[],
): DetectedBlenderInstall[] {
  const byPath = new Map<string, DetectedBlenderInstall>();
  for (const d of detected) if (!byPath.has(d.path)) byPath.set(d.path, d);
  for (const s of scanned) byPath.set(s.path, s);
  const installed = new Set(installedFolders);
  return [...byPath.values()].filter((d) => !installed.has(d.version));
}
