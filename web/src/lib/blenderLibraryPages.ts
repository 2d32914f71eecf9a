// The rules of the Blender themes, add-ons and templates pages: the search,
// the installed-in and version texts, a template's capture line and the
// version labels of "Apply to…". Plain functions of already fetched answers.

export type LibraryKind = 'theme' | 'add-on';

/** The view key of a kind's page: one for themes, one for add-ons. */
export const libraryViewName = (kind: LibraryKind) => `blender-library-${kind}`;

/** The items whose lower-cased name contains the trimmed, lower-cased search, in their order. */
export function searchByName<T extends { name: string }>(items: readonly T[], search: string): T[] {
  const s = search.trim().toLowerCase();
  return s === '' ? items.slice() : items.filter((i) => i.name.toLowerCase().includes(s));
}

/** "Installed in: " and the versions, or null for "Not installed". */
export const installedInText = (versions: readonly string[]): string | null => (versions.length > 0 ? `Installed in: ${versions.join(', ')}` : null);

/** "v" and the version, "v-" for an empty one. */
/** "v" and the version; nothing for an item without one (a theme without a manifest). */
export const versionText = (version: string) => (version === '' ? '' : `v${version}`);

export interface BlenderTemplate {
  id: string;
  name: string;
  snapshot: { themeId: string | null; launchArgs: string | null; startupScripts: string[] };
  createdAt: number;
}

/** The year-month-day of milliseconds since the epoch (the templates' `createdAt`), in local time. */
export function ymd(ms: number): string {
  const d = new Date(ms);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

/** What a template captures, joined by " · ", then its date. */
export function captureLine(t: BlenderTemplate): string {
  const parts: string[] = [];
  if (t.snapshot.themeId) parts.push('Theme');
  if (t.snapshot.launchArgs) parts.push('Launch args');
  const scripts = t.snapshot.startupScripts.length;
  if (scripts > 0) parts.push(`${scripts} ${scripts === 1 ? 'startup script' : 'startup scripts'}`);
  return `${parts.length > 0 ? parts.join(' · ') : 'No settings captured'} · ${ymd(t.createdAt)}`;
}

/** A version as "Apply to…" lists it: its name and its version in parentheses. */
export const applyLabel = (v: { name: string; version: string }) => `${v.name} (${v.version})`;

/** The templates answer as the page reads it; malformed entries are dropped. */
export function readTemplates(raw: unknown): BlenderTemplate[] {
  if (!Array.isArray(raw)) return [];
  return (raw as unknown[]).flatMap((e) => {
    const r = (e ?? {}) as Record<string, unknown>;
    if (typeof r.id !== 'string' || typeof r.name !== 'string') return [];
    const s = (r.snapshot ?? {}) as Record<string, unknown>;
    return [
      {
        id: r.id,
        name: r.name,
        snapshot: {
          themeId: typeof s.themeId === 'string' ? s.themeId : null,
          launchArgs: typeof s.launchArgs === 'string' ? s.launchArgs : null,
          startupScripts: Array.isArray(s.startupScripts) ? s.startupScripts.filter((x): x is string => typeof x === 'string') : [],
        },
        createdAt: typeof r.createdAt === 'number' ? r.createdAt : 0,
      },
    ];
  });
}
