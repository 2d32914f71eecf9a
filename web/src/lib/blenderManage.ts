// The Blender version manage page's rules: the compatibility badge, the
// launch-argument presets, what each field saves, the add-on order and
// filter, the installed-extension counts and the theme swatch. Plain
// functions of already fetched answers.

/** One downloaded theme or add-on of the shared library. */
export interface BlenderLibraryItem {
  id: string;
  name: string;
  version: string;
  kind: 'theme' | 'add-on';
  blender_version_min: string | null;
  blender_version_max: string | null;
  installed_in: string[];
  website: string | null;
}

export interface BlenderThemeSample {
  panelHeader: string;
  viewportHi: string;
  viewportLo: string;
}

export interface LaunchPreset {
  id: 'factory reset' | 'debug mode' | 'no audio' | 'gpu debug info';
  flag: string;
}

export const LAUNCH_PRESETS: readonly LaunchPreset[] = [
  { id: 'factory reset', flag: '--factory-startup' },
  { id: 'debug mode', flag: '--debug' },
  { id: 'no audio', flag: '-noaudio' },
  { id: 'gpu debug info', flag: '--debug-gpu' },
];

const versionParts = (text: string) =>
  text.split('.').map((p) => {
    const n = Number(p);
    return p.trim() !== '' && Number.isFinite(n) ? n : 0;
  });

/** Dot-separated versions compared part by part as numbers: negative, zero or positive. */
export function compareBlenderVersions(a: string, b: string): number {
  const x = versionParts(a);
  const y = versionParts(b);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  return 0;
}

export type CompatMessage =
  | { key: 'blender:manage version:compat:requires newer'; values: { min: string; current: string } }
  | { key: 'blender:manage version:compat:built for older'; values: { max: string; current: string } };

/** Why an item does not suit the version `current`, or null when it does. */
export function compatMessage(current: string, item: Pick<BlenderLibraryItem, 'blender_version_min' | 'blender_version_max'>): CompatMessage | null {
  const min = item.blender_version_min;
  const max = item.blender_version_max;
  if (min && compareBlenderVersions(current, min) < 0) return { key: 'blender:manage version:compat:requires newer', values: { min, current } };
  if (max && compareBlenderVersions(current, max) > 0) return { key: 'blender:manage version:compat:built for older', values: { max, current } };
  return null;
}

/** The launch arguments with `flag` added after a space, unless it already is one of their words. */
export function withPreset(text: string, flag: string): string {
  const trimmed = text.trim();
  if (trimmed === '') return flag;
  if (trimmed.split(/\s+/).includes(flag)) return text;
  return `${text} ${flag}`;
}

/** What the launch-argument field saves: the text as typed, null when blank. */
export const launchArgsToSave = (text: string): string | null => (text.trim() === '' ? null : text);

/** What the subtitle field saves: the trimmed text, null when empty. */
export const subtitleToSave = (text: string): string | null => text.trim() || null;

/** A field's text: what is being typed, else the stored value, else the fallback. */
export const shownField = (typed: string | undefined, stored: string | null | undefined, fallback = ''): string => typed ?? stored ?? fallback;

/** The items whose name contains the filter text, ignoring case. */
export function filterByName<T extends { name: string }>(items: readonly T[], filter: string): T[] {
  const f = filter.toLowerCase();
  return items.filter((i) => i.name.toLowerCase().includes(f));
}

/** The add-ons in their order: enabled first, then the others, each by name in locale order. */
export function sortAddons<T extends { id: string; name: string }>(items: readonly T[], enabled: ReadonlySet<string>): T[] {
  return items.slice().sort((a, b) => Number(enabled.has(b.id)) - Number(enabled.has(a.id)) || a.name.localeCompare(b.name));
}

/** The library's themes and add-ons installed in a version, counted by kind. */
export function installedCounts(
  library: readonly Pick<BlenderLibraryItem, 'id' | 'kind'>[],
  installed: ReadonlySet<string>,
): { themes: number; addons: number } {
  let themes = 0;
  let addons = 0;
  for (const item of library) {
    if (!installed.has(item.id)) continue;
    if (item.kind === 'theme') themes++;
    else if (item.kind === 'add-on') addons++;
  }
  return { themes, addons };
}

/** The swatch's vertical gradient: the panel header over the top 35 %, then the viewport's two colours. */
/** `value` when it is a "#rgb" or "#rrggbb" colour, else `fallback`: nothing else reaches the swatch's CSS. */
export const hexColour = (value: unknown, fallback: string): string =>
  typeof value === 'string' && /^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i.test(value) ? value : fallback;

export const swatchGradient = (s: BlenderThemeSample): string => {
  const header = hexColour(s.panelHeader, '#3a3a3a');
  const hi = hexColour(s.viewportHi, '#303030');
  const lo = hexColour(s.viewportLo, hi);
  return `linear-gradient(to bottom, ${header} 0%, ${header} 35%, ${hi} 35%, ${lo} 100%)`;
};

/** A script's file name: the text after the last slash or backslash. */
export const scriptName = (path: string): string => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

const isText = (v: unknown): v is string => typeof v === 'string';
const textOrNull = (v: unknown): string | null => (typeof v === 'string' ? v : null);

/** The library list as the page reads it; entries without an id or a known kind are dropped. */
export function readLibrary(raw: unknown): BlenderLibraryItem[] {
  if (!Array.isArray(raw)) return [];
  const out: BlenderLibraryItem[] = [];
  for (const e of raw as unknown[]) {
    if (!e || typeof e !== 'object') continue;
    const r = e as Record<string, unknown>;
    if (!isText(r.id) || (r.kind !== 'theme' && r.kind !== 'add-on')) continue;
    out.push({
      id: r.id,
      name: isText(r.name) ? r.name : r.id,
      version: isText(r.version) ? r.version : '',
      kind: r.kind,
      blender_version_min: textOrNull(r.blender_version_min),
      blender_version_max: textOrNull(r.blender_version_max),
      installed_in: Array.isArray(r.installed_in) ? r.installed_in.filter(isText) : [],
      website: textOrNull(r.website),
    });
  }
  return out;
}

/** A sample answer, or null when it lacks one of its three colours. */
export function readThemeSample(raw: unknown): BlenderThemeSample | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  return isText(r.panelHeader) && isText(r.viewportHi) && isText(r.viewportLo)
    ? { panelHeader: r.panelHeader, viewportHi: r.viewportHi, viewportLo: r.viewportLo }
    : null;
}

export interface BlenderTemplateSummary {
  id: string;
  name: string;
}

/** The templates list reduced to what the apply dialog shows. */
export function readTemplateNames(raw: unknown): BlenderTemplateSummary[] {
  if (!Array.isArray(raw)) return [];
  return (raw as unknown[]).flatMap((e) => {
    const r = (e ?? {}) as Record<string, unknown>;
    return isText(r.id) && isText(r.name) ? [{ id: r.id, name: r.name }] : [];
  });
}
