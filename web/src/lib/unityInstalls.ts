// The rules of the Installs page's Unity tab: which tab an address opens,
// the release records and their filters, the major-version labels, sizes
// and dates as shown, the progress line of a running job, the Unity Hub
// links the page may hand to the system, and the polling intervals.
import { formatDate } from './format';
import type { InstallProgress } from './downloads';
import { parseUnityVersion } from './versions';

export type InstallsTab = 'unity' | 'blender' | 'orvandel';

/** The tab of an address: any `channel` or `tab` "blender" is the Blender tab, "orvandel" the program's, anything else Unity's. */
export function installsTab(search: { tab?: string; channel?: string }): InstallsTab {
  if (search.tab === 'blender' || search.channel !== undefined) return 'blender';
  if (search.tab === 'orvandel') return 'orvandel';
  return 'unity';
}

/** One release of `unity_versions_available`. */
export interface UnityRelease {
  version: string;
  stream: string;
  releaseDate: number | null;
  recommended: boolean;
  viroze: boolean;
  deepLink: string;
  size: number | null;
  androidModuleSize: number | null;
  iosModuleSize: number | null;
}

/** One module of `unity_modules_for_version`; a sub-module names its parent. */
export interface UnityModule {
  id: string;
  name: string;
  parent: string | null;
  downloadSize: number | null;
  installedSize: number | null;
}

/** The record of a version the release list does not hold. */
export function defaultRelease(version: string, stream = ''): UnityRelease {
  return {
    version,
    stream,
    releaseDate: null,
    recommended: false,
    viroze: false,
    deepLink: `unityhub://${version}`,
    size: null,
    androidModuleSize: null,
    iosModuleSize: null,
  };
}

export type StreamFilter = 'All' | 'VIRoze' | 'LTS' | 'SUPPORTED' | 'BETA' | 'ALPHA';

/** The stream filter's values in their order, each with its label's key. */
export const STREAM_FILTERS: ReadonlyArray<[StreamFilter, string]> = [
  ['All', 'installs:unity:stream:all versions'],
  ['VIRoze', 'installs:unity:stream:viroze supported'],
  ['LTS', 'installs:unity:stream:lts'],
  ['SUPPORTED', 'installs:unity:stream:supported'],
  ['BETA', 'installs:unity:stream:beta'],
  ['ALPHA', 'installs:unity:stream:alpha'],
];

/** The label of a version's major number: "Unity 6" from 6000 on, else the number; null when the first part is no number. */
export function majorLabel(version: string): string | null {
  const first = version.split('.')[0];
  if (!/^\d+$/.test(first)) return null;
  const n = Number(first);
  return n >= 6000 ? 'Unity 6' : String(n);
}

/** The labels of the releases' majors, ordered by the highest major number under each, highest first. */
export function majorLabels(releases: readonly { version: string }[]): string[] {
  const highest = new Map<string, number>();
  for (const r of releases) {
    const label = majorLabel(r.version);
    if (label === null) continue;
    const n = Number(r.version.split('.')[0]);
    highest.set(label, Math.max(highest.get(label) ?? n, n));
  }
  return [...highest.entries()].sort((a, b) => b[1] - a[1]).map(([label]) => label);
}

export interface BrowserFilter {
  stream: StreamFilter;
  /** A major label, or null for every major. */
  major: string | null;
  search: string;
}

/** The releases that pass the stream filter, the major and the search text (in the version or the stream), in their order. */
export function filterReleases<R extends { version: string; stream: string; viroze: boolean }>(releases: readonly R[], f: BrowserFilter): R[] {
  const needle = f.search.trim().toLowerCase();
  return releases.filter((r) => {
    if (f.stream === 'VIRoze' ? !r.viroze : f.stream !== 'All' && r.stream !== f.stream) return false;
    if (f.major !== null && majorLabel(r.version) !== f.major) return false;
    return needle === '' || r.version.toLowerCase().includes(needle) || r.stream.toLowerCase().includes(needle);
  });
}

const MIB = 1024 * 1024;

/** A size in binary units: GB with one decimal from 1,024 MiB on, else whole MB; empty for 0 or none. */
export function installSize(bytes: number | null | undefined): string {
  if (!bytes || bytes <= 0) return '';
  const mib = bytes / MIB;
  return mib >= 1024 ? `${(mib / 1024).toFixed(1)} GB` : `${Math.round(mib)} MB`;
}

/** A release date (seconds since the epoch) as the local date; empty without one. */
export function releaseDateText(seconds: number | null | undefined): string {
  return typeof seconds === 'number' && Number.isFinite(seconds) ? formatDate(seconds * 1000) : '';
}

export interface ProgressLine {
  /** The filled share in percent; null for the indeterminate bar. */
  percent: number | null;
  key: string;
  args: Record<string, unknown>;
}

const PHASE_KEYS: Record<string, string> = {
  verifying: 'installs:unity:phase:verifying',
  installing: 'installs:unity:phase:installing',
  uninstalling: 'installs:unity:phase:uninstalling',
};

/** The bar and the phase text of a job's last progress report. */
export function progressLine(p: InstallProgress): ProgressLine {
  if (p.phase === 'downloading') {
    if (p.total > 0) {
      const pct = Math.min(100, Math.round((p.downloaded / p.total) * 100));
      return { percent: pct, key: 'installs:unity:phase:downloading pct', args: { pct } };
    }
    return { percent: null, key: 'installs:unity:phase:downloading', args: {} };
  }
  return { percent: null, key: PHASE_KEYS[p.phase] ?? 'installs:unity:phase:working', args: {} };
}

const HUB_LINK = /^unityhub:\/\/([^/]+)(?:\/([0-9a-fA-F]+))?$/;

/** Whether a Unity Hub link may be handed to the system: "unityhub://", a Unity version, optionally "/" and a hexadecimal revision. */
export function isSafeHubLink(link: string): boolean {
  const m = HUB_LINK.exec(link);
  return m !== null && parseUnityVersion(m[1]) !== null;
}

/** The editor list as the page reads it: the path of each version (the last pair wins) in the order the versions first appear. */
export function installedEditors(unityPaths: ReadonlyArray<readonly [string, string, ...unknown[]]> | null | undefined): Map<string, string> {
  const out = new Map<string, string>();
  for (const entry of unityPaths ?? []) {
    if (!Array.isArray(entry) || typeof entry[0] !== 'string' || typeof entry[1] !== 'string') continue;
    out.set(entry[1], entry[0]);
  }
  return out;
}

/** The modules a reinstall brings back: the build support the editor has. */
export function reinstallModules(installed: { android?: boolean; ios?: boolean } | null | undefined): string[] {
  return [...(installed?.android ? ['android'] : []), ...(installed?.ios ? ['ios'] : [])];
}

/** The total download size of the chosen modules. */
export function chosenDownloadSize(modules: readonly UnityModule[], chosen: ReadonlySet<string>): number {
  return modules.reduce((sum, m) => sum + (chosen.has(m.id) ? (m.downloadSize ?? 0) : 0), 0);
}

/** How often the editor list and the build support are asked again: 5 s while the window is visible and focused, else 30 s. */
export const editorPollInterval = (activeWindow: boolean) => (activeWindow ? 5000 : 30000);
/** How often the editor list is read again from Unity Hub while the tab is shown. */
export const HUB_REFRESH_MS = 30000;
