// The rules of the plugin host that need no window: which messages it looks
// at, the contexts frames get, how a call's arguments are read, and the
// install list of a package request.
import { compareVersions, isPrerelease, versionText, type PackageVersion } from './versions';

export const MARKER = '__orvandel';

export type FrameKind = 'page' | 'background';

/** A message of the protocol: a plain object with the marker 1 and a type. */
export interface HostMessage {
  type: string;
  [field: string]: unknown;
}

/** The message's data when it carries the marker 1 and a type, else null. */
export function protocolMessage(data: unknown): HostMessage | null {
  if (typeof data !== 'object' || data === null) return null;
  const d = data as Record<string, unknown>;
  if (d[MARKER] !== 1 || typeof d.type !== 'string') return null;
  return d as HostMessage;
}

/** A fresh frame key: 128 random bits as hex. */
export function newFrameKey(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
}

/** The context of a frame, by where it is shown. */
export function frameContext(kind: FrameKind, pluginId: string, page?: string, extra: Record<string, unknown> = {}): Record<string, unknown> {
  if (kind === 'background') return { pluginId };
  return { ...extra, pluginId, page };
}

/** An argument as text: strings as they are, nothing as empty, anything else by its text form. */
export function argText(v: unknown): string {
  if (v === undefined || v === null) return '';
  return typeof v === 'string' ? v : String(v);
}

/** The items of a list argument as texts; none when it is not a list. */
export function argTexts(v: unknown): string[] {
  return Array.isArray(v) ? v.map(argText) : [];
}

/** A path from a plugin: slashes become backslashes under a Windows user agent. */
export function pluginPath(v: unknown, userAgent: string): string {
  const text = argText(v);
  return userAgent.includes('Windows') ? text.replaceAll('/', '\\') : text;
}

/** The first `n` characters (code points) of a text. */
export function cut(text: string, n: number): string {
  const chars = [...text];
  return chars.length <= n ? text : chars.slice(0, n).join('');
}

export type ToastKind = 'error' | 'success' | 'info';

/** A notification: the plugin's name, ": " and the first 300 characters; its kind. */
export function notifyOf(pluginName: string, message: unknown, kind: unknown): { text: string; kind: ToastKind } {
  return { text: `${pluginName}: ${cut(argText(message), 300)}`, kind: kind === 'error' || kind === 'success' ? kind : 'info' };
}

/** A scan's depth: 6 when missing (null or undefined), 0 when not a number, limited to 0 to 12 (a whole number). */
export function scanDepth(v: unknown): number {
  if (v === undefined || v === null) return 6;
  const n = typeof v === 'number' ? v : Number.NaN;
  if (Number.isNaN(n)) return 0;
  return Math.min(12, Math.max(0, Math.trunc(n)));
}

/** A grep's options: at most `max` matches (20 when missing, not a number or 0; 1 to 200, a whole number), from the end when `last` is exactly true. */
export function grepOptions(v: unknown): { maxMatches: number; last: boolean } {
  const o = typeof v === 'object' && v !== null ? (v as Record<string, unknown>) : {};
  const n = typeof o.max === 'number' && !Number.isNaN(o.max) && o.max !== 0 ? o.max : 20;
  return { maxMatches: Math.trunc(Math.min(200, Math.max(1, n))), last: o.last === true };
}

/** A label or name from a plugin: its first 200 characters, or the path when that is empty. */
export function labelOr(v: unknown, path: string): string {
  const text = cut(argText(v), 200);
  return text === '' ? path : text;
}

/** Whether a link may be opened for a plugin: http(s) only, letter case ignored. */
export function isWebLink(v: unknown): boolean {
  return /^https?:\/\//i.test(argText(v));
}

export interface ListedPackage {
  name: string;
  version: PackageVersion;
}

/**
 * The (id, version) pairs of a plugin's install request. An entry without a
 * version takes the newest listed version of the package: the releases when
 * it has any, else the highest pre-release. The package list is fetched once,
 * when an entry first needs it.
 */
export async function installList(arg: unknown, fetchPackages: () => Promise<readonly ListedPackage[]>): Promise<Array<[string, string]>> {
  if (!Array.isArray(arg) || arg.length === 0) throw new Error('expected a list of { id, version? }');
  let listed: Promise<readonly ListedPackage[]> | null = null;
  const out: Array<[string, string]> = [];
  for (const entry of arg as unknown[]) {
    const e = typeof entry === 'object' && entry !== null ? (entry as Record<string, unknown>) : {};
    const id = argText(e.id);
    if (id === '') throw new Error('a package is missing its id');
    if (typeof e.version === 'string' && e.version !== '') {
      out.push([id, e.version]);
      continue;
    }
    listed ??= fetchPackages();
    const versions = (await listed).filter((p) => p.name === id).map((p) => p.version);
    if (versions.length === 0) throw new Error(`package "${id}" not found`);
    const releases = versions.filter((v) => !isPrerelease(v));
    const pool = releases.length > 0 ? releases : versions;
    const newest = [...pool].sort((a, b) => compareVersions(b, a))[0];
    out.push([id, versionText(newest)]);
  }
  return out;
}

/** The theme the plugin pages get: each key read from the interface's custom property, trimmed. */
export function themeOf(read: (property: string) => string): Record<string, string> {
  const get = (p: string) => read(p).trim();
  const heading = get('--heading');
  return {
    background: get('--background'),
    foreground: get('--foreground'),
    heading: heading === '' ? get('--foreground') : heading,
    muted: get('--muted-foreground'),
    border: get('--border'),
    card: get('--card'),
    secondary: get('--secondary'),
    input: get('--secondary'),
    primary: get('--primary'),
    'primary-foreground': get('--primary-foreground'),
  };
}

/** Whether an event reaches a plugin: it lists the event in its manifest. */
export function listensTo(events: readonly string[] | undefined, event: string): boolean {
  return (events ?? []).includes(event);
}

/** The events whose payload holds a path of the user's (a project's, an editor's). */
const PATH_EVENTS = new Set(['project-opened', 'unity-launched', 'backup-finished']);

/** Whether an event reaches a plugin: it lists it, and an event with a path needs "projects:read". */
export function receivesEvent(plugin: { granted: readonly string[]; manifest: { events?: readonly string[] } }, event: string): boolean {
  if (!listensTo(plugin.manifest.events, event)) return false;
  return !PATH_EVENTS.has(event) || plugin.granted.includes('projects:read');
}
