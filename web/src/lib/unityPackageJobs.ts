// The Unity package library's add jobs: their keys and titles, and the toast of
// a drop of files. The interface-wide job store uses them from the start; the
// rest of the Unity Packages tab's rules (src/lib/projectUnityPackages.ts) load
// with that tab.

/** The last component of a path, after the last "/" or "\". */
export const lastComponent = (path: string) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

export const JOB_ADD = 'add';
export const JOB_BULK_IMPORT = 'bulk-import';
export const JOB_BULK_REMOVE = 'bulk-remove';
export const JOB_BULK_DELETE = 'bulk-delete';
export const addPathKey = (path: string) => `add-path:${path}`;

export const addPickerTitle = () => 'Adding Unity Package…';
export const addPathTitle = (path: string) => `Adding "${lastComponent(path)}"…`;
export const addVersionTitle = (itemName: string, version: string) => `Adding version "${version}" to "${itemName}"…`;

/** The one toast of a drop of `total` files: how many were added, and how many could not be. */
export function dropSummary(total: number, added: number, failed: number): string {
  if (failed === 0) return `Added ${added} packages.`;
  if (added === 0) return `None of the ${total} packages could be added.`;
  return `Added ${added} of ${total} packages; ${failed} could not be added.`;
}
