// The rules of the Blender versions page's Library view: the versions the
// keyboard walks over, the sort menu, the pane layout and the one-time reset
// of pictures that fail to load.
import { type BlenderInstalledVersion, type BlenderSortBase, type BlenderSorting, versionCategory } from './blenderVersions';
import { libraryStep, librarySelection } from './projects';
import { sortMenuPick, sortMenuToggle } from './sections';

/** The sort keys the Library view's sort menu offers, in menu order (the add-on count is not one). */
export const LIBRARY_SORT_KEYS = ['channel', 'version', 'name', 'category', 'addedAt', 'lastModified'] as const satisfies readonly BlenderSortBase[];

/** The shown versions in sorted order, each once: narrowed by the selected categories only while the split preference is on. */
export function libraryShown<V extends BlenderInstalledVersion>(sorted: readonly V[], split: boolean, selectedTabs: ReadonlySet<string>): V[] {
  if (!split || selectedTabs.size === 0) return sorted.slice();
  return sorted.filter((v) => selectedTabs.has(versionCategory(v)));
}

/** The selected folder: the remembered one while it is shown, else the first shown one (the remembered value stays). */
export const librarySelectedFolder = (shown: readonly string[], remembered: string | null): string | undefined =>
  librarySelection(shown, remembered ?? undefined);

/** The folder a navigation key selects, or undefined for keys the list does not handle. */
export const libraryKeyStep = (shown: readonly string[], current: string | undefined, key: string): string | undefined =>
  libraryStep(shown, current !== undefined && shown.includes(current) ? current : undefined, key);

/** The sort value after choosing a key in the sort menu: the current direction is kept. */
export const librarySortPick = (current: BlenderSorting, key: BlenderSortBase): BlenderSorting => sortMenuPick(current, key) as BlenderSorting;

/** The sort value after the direction toggle: from "custom" the least recently modified first. */
export const librarySortToggle = (current: BlenderSorting): BlenderSorting => sortMenuToggle(current, 'lastModified') as BlenderSorting;

/** The key the sort menu marks, none while the value is "custom". */
export const librarySortChecked = (current: BlenderSorting): string | null => (current === 'custom' ? null : current.replace(/Reversed$/, ''));

/** Pane width (in pixels) from which the detail shows its statistics and two columns. */
export const WIDE_PANE = 760;

/** What the detail shows at a pane width: the statistics in the action bar, two body columns, and "Last launched" in Details when narrow. */
export function libraryPaneLayout(width: number): { stats: boolean; columns: 1 | 2; detailsLastLaunched: boolean } {
  const wide = width >= WIDE_PANE;
  return { stats: wide, columns: wide ? 2 : 1, detailsLastLaunched: !wide };
}

export type PictureKind = 'icon' | 'banner' | 'logo';

/**
 * Remembers which pictures were reset: `report` answers true the first time
 * a picture (folder, kind, path) fails, false for every later failed render of it.
 */
export function createPictureResets(): { report: (folder: string, kind: PictureKind, path: string) => boolean } {
  const done = new Set<string>();
  return {
    report(folder, kind, path) {
      const key = JSON.stringify([folder, kind, path]);
      if (done.has(key)) return false;
      done.add(key);
      return true;
    },
  };
}
