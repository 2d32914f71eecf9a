// What the List and Grid views of the Blender versions page are given.
import type { ReactNode } from 'react';
import type { BlenderInstalledVersion, BlenderSection } from '../../lib/blenderVersions';
import type { VersionStatus } from './VersionMenus';

export interface VersionsViewProps {
  sections: readonly BlenderSection[];
  /** Whether the section headers are drawn. */
  headers: boolean;
  collapsed: ReadonlySet<string>;
  onToggleSection: (key: string) => void;
  sectionLabel: (s: BlenderSection) => string;
  /** The category dropdown, when it is shown. */
  dropdown: ReactNode;
  addonCounts: ReadonlyMap<string, number>;
  /** The chosen theme of each folder. */
  themes: ReadonlyMap<string, string>;
  running: Readonly<Record<string, boolean>>;
  pending: string | null;
  launch: (folder: string) => void;
  status: VersionStatus;
}

/** A version listed under a section: a favourite is listed twice. */
export const rowKey = (s: BlenderSection, v: BlenderInstalledVersion) => `${s.key}/${v.folder}`;

/** The local date and time of seconds since the epoch, "-" when absent. */
export const localDate = (seconds: number | null | undefined) => (seconds ? new Date(seconds * 1000).toLocaleString() : '-');
