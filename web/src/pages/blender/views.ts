// What the List and Grid views of the Blender versions page are given.
import type { BlenderInstalledVersion } from '../../lib/blenderVersions';

export interface VersionsViewProps {
  versions: readonly BlenderInstalledVersion[];
  addonCounts: ReadonlyMap<string, number>;
  running: Readonly<Record<string, boolean>>;
  pending: string | null;
  launch: (folder: string) => void;
}

/** The local date and time of seconds since the epoch, "-" when absent. */
export const localDate = (seconds: number | null | undefined) => (seconds ? new Date(seconds * 1000).toLocaleString() : '-');
