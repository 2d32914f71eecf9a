// The rules of the presets page: its search, the known packages a preset
// picks from, what applying a preset hands the package change flow, and the
// texts of the page and of the run's end.
import type { GuiPackage, PackageRow } from './packageRows';

export interface PackagePreset {
  id: string;
  name: string;
  packageIds: string[];
  createdAt: number;
  updatedAt: number;
}

/** The presets whose name holds the typed text, case ignored; the text is taken as typed. */
export function searchPresets<T extends Pick<PackagePreset, 'name'>>(presets: readonly T[], text: string): T[] {
  const needle = text.toLowerCase();
  return presets.filter((p) => p.name.toLowerCase().includes(needle));
}

export interface KnownPackage {
  id: string;
  displayName: string;
}

/** One entry per package name, named by the first display name met (else the name), in the locale's order of those names. */
export function knownPackages(
  packages: readonly Pick<GuiPackage, 'name' | 'display_name'>[],
  compare = (a: string, b: string) => a.localeCompare(b),
): KnownPackage[] {
  const names = new Map<string, string | null>();
  for (const p of packages) {
    const known = names.get(p.name);
    if (known === undefined || (known === null && p.display_name)) names.set(p.name, p.display_name || null);
  }
  return [...names].map(([id, name]) => ({ id, displayName: name ?? id })).sort((a, b) => compare(a.displayName, b.displayName));
}

/** The known packages whose display name holds the search, case ignored. */
export const filterKnownPackages = (known: readonly KnownPackage[], search: string) =>
  known.filter((k) => k.displayName.toLowerCase().includes(search.toLowerCase()));

/** The display name of a package id, else the id. */
export const packageLabel = (known: readonly KnownPackage[], id: string) => known.find((k) => k.id === id)?.displayName ?? id;

/** What applying a preset hands the change flow for one project: the latest versions of its packages that have one; null when none has. */
export function presetInstalls(
  rows: readonly PackageRow[],
  packageIds: readonly string[],
): { packages: GuiPackage[]; hasUnityIncompatibleLatest: boolean } | null {
  const wanted = new Set(packageIds);
  const chosen = rows.filter((r) => wanted.has(r.id) && r.latest.status !== 'none');
  if (chosen.length === 0) return null;
  const packages: GuiPackage[] = [];
  let hasUnityIncompatibleLatest = false;
  for (const r of chosen) {
    if (r.latest.status === 'none') continue;
    packages.push(r.latest.pkg);
    hasUnityIncompatibleLatest ||= r.latest.hasUnityIncompatibleLatest;
  }
  return { packages, hasUnityIncompatibleLatest };
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export const packageCountText = (n: number) => plural(n, 'package');

/** The toasts at the end of an apply run: the success line when projects got the change, the skipped line when some had nothing to apply. */
export function applyToasts(presetName: string, applied: number, skipped: readonly string[]): { success: string | null; skipped: string | null } {
  return {
    success: applied > 0 ? `Applied "${presetName}" to ${plural(applied, 'project')}.` : null,
    skipped: skipped.length > 0 ? `Skipped ${plural(skipped.length, 'project')} -- none of "${presetName}"'s packages applied: ${skipped.join(', ')}.` : null,
  };
}
