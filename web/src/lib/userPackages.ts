// The rules of the User Packages page: the shown name, which entries the
// search and the hidden switch leave, and the removal warning's text.
import { versionText, type PackageVersion } from './versions';

export interface UserPackage {
  path: string;
  package: { name: string; display_name?: string | null; version: PackageVersion };
}

type Nicknames = Readonly<Record<string, string | undefined>>;

/** The package's own name: its display name, else its name. */
export const ownName = (e: UserPackage) => e.package.display_name || e.package.name;

/** The name the page shows first: the nickname, else the package's own name. */
export function shownName(e: UserPackage, nicknames: Nicknames): string {
  const nick = nicknames[e.package.name]?.trim();
  return nick || ownName(e);
}

export function userPackageVersion(e: UserPackage): string {
  return versionText(e.package.version);
}

export interface UserPackageFilter {
  search: string;
  showHidden: boolean;
  hidden: ReadonlySet<string>;
  nicknames: Nicknames;
}

/**
 * The entries shown: hidden ones only while shown, then those whose shown
 * name or path holds the trimmed search (ignoring case); with the number of
 * hidden entries among all, searched or not.
 */
export function filterUserPackages(entries: readonly UserPackage[], f: UserPackageFilter): { shown: UserPackage[]; hiddenCount: number } {
  const q = f.search.trim().toLowerCase();
  const hiddenCount = entries.filter((e) => f.hidden.has(e.package.name)).length;
  const shown = entries.filter((e) => {
    if (!f.showHidden && f.hidden.has(e.package.name)) return false;
    if (!q) return true;
    return shownName(e, f.nicknames).toLowerCase().includes(q) || e.path.toLowerCase().includes(q);
  });
  return { shown, hiddenCount };
}

/** The warning of a removal for the projects that use the package; null for none. */
export function usedByText(projects: ReadonlyArray<{ name: string }>): string | null {
  if (projects.length === 0) return null;
  const s = projects.length === 1 ? '' : 's';
  return `Used by ${projects.length} tracked project${s}: ${projects.map((p) => p.name).join(', ')}`;
}
