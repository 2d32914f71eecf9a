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

// ---- the installs page's Blender tab ----

/** The browser's channel choices, in order, with their label keys. */
export const BROWSER_CHANNELS = [
  ['All', 'installs:blender:channel:all'],
  ['Stable', 'installs:blender:channel:stable'],
  ['Daily', 'installs:blender:channel:daily'],
  ['Experimental', 'installs:blender:channel:experimental'],
  ['Bforartists', 'installs:blender:channel:bforartists'],
  ['UPBGE', 'installs:blender:channel:upbge'],
  ['Custom', 'installs:blender:channel:custom'],
  ['Existing', 'installs:blender:channel:existing'],
] as const;

export type BrowserChannel = (typeof BROWSER_CHANNELS)[number][0];

/** The label key of a channel; none for a channel outside the choices (shown by its own text). */
export function channelLabelKey(channel: string): string | undefined {
  return BROWSER_CHANNELS.find(([c]) => c === channel)?.[1];
}

/** The browser's channel an address's `channel` names; none (the installed list) for anything else. */
export function browserChannelOf(param: string | undefined): BrowserChannel | undefined {
  return BROWSER_CHANNELS.find(([c]) => c === param)?.[0];
}

export interface BrowsableBuild {
  version: string;
  channel: string;
  branch: string | null;
}

/** The rows of a channel and search: "All" keeps every build, "Custom" and "Existing" none; the trimmed, lower-cased search must occur in the version, branch or channel. */
export function browserBuilds<T extends BrowsableBuild>(builds: readonly T[], channel: string, search: string): T[] {
  if (channel === 'Custom' || channel === 'Existing') return [];
  const needle = search.trim().toLowerCase();
  return builds.filter(
    (b) =>
      (channel === 'All' || b.channel === channel) &&
      (needle === '' || [b.version, b.branch ?? '', b.channel].some((text) => text.toLowerCase().includes(needle))),
  );
}

/** The number of builds of each channel, "All" counting every build. */
export function channelCounts(builds: readonly { channel: string }[]): Record<string, number> {
  const counts: Record<string, number> = { All: builds.length };
  for (const b of builds) counts[b.channel] = (counts[b.channel] ?? 0) + 1;
  return counts;
}

/** What an installed folder's row shows: the build's version with its channel and branch, or the folder name alone. */
export function installedLabel<T extends BrowsableBuild & { folder: string }>(
  folder: string,
  builds: readonly T[],
): { version: string; channel: string | null; branch: string | null } {
  const build = builds.find((b) => b.folder === folder);
  return build ? { version: build.version, channel: build.channel, branch: build.branch } : { version: folder, channel: null, branch: null };
}

export interface RowProgress {
  /** The bar's fill in percent; null for the indeterminate bar. */
  percent: number | null;
  destructive: boolean;
  /** The caption's key and its values. */
  key: string;
  args?: Record<string, unknown>;
}

/** The bar and caption of a row whose job reports `progress`. */
export function rowProgress(kind: 'download' | 'uninstall', progress: { phase: string; downloaded: number; total: number } | undefined): RowProgress {
  if (kind === 'uninstall') return { percent: null, destructive: true, key: 'installs:blender:status:uninstalling' };
  if (progress?.phase === 'extracting') return { percent: null, destructive: false, key: 'installs:blender:status:extracting' };
  if (progress?.phase === 'downloading' && progress.total > 0) {
    const pct = Math.min(100, Math.round((progress.downloaded / progress.total) * 100));
    return { percent: pct, destructive: false, key: 'installs:blender:status:downloading pct', args: { pct } };
  }
  return { percent: null, destructive: false, key: 'installs:blender:status:downloading' };
}

const MIB = 1024 * 1024;

/** A build's size: at least 1,024 MiB as GB with one decimal, else whole MB; nothing when absent. */
export function buildSizeText(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined) return '';
  const mib = bytes / MIB;
  return mib >= 1024 ? `${(mib / 1024).toFixed(1)} GB` : `${Math.round(mib)} MB`;
}

/** An upload time: the local date and time of the seconds value; nothing when absent. */
export function uploadedText(seconds: number | null | undefined, locale?: string): string {
  if (seconds === null || seconds === undefined) return '';
  return new Date(seconds * 1000).toLocaleString(locale);
}
