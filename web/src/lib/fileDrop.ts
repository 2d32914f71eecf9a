// Files dropped on the window from outside: the shell's file-drop event and
// the rules for deciding which drops an area takes.

/** The native event the shell sends for a drop of files on the web view. */
export const FILE_DROP_EVENT = 'file-drop';

/** Where a drop landed, in physical pixels from the web view's top-left corner. */
export interface DropPosition {
  x: number;
  y: number;
}

export interface FileDrop {
  paths: string[];
  position: DropPosition | null;
}

/** The event's payload as a drop; null when it is not of that shape. */
export function readFileDrop(payload: unknown): FileDrop | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const { paths, position } = payload as { paths?: unknown; position?: unknown };
  if (!Array.isArray(paths) || !paths.every((p): p is string => typeof p === 'string')) return null;
  if (position === undefined || position === null) return { paths, position: null };
  const { x, y } = position as { x?: unknown; y?: unknown };
  if (typeof x !== 'number' || typeof y !== 'number' || !Number.isFinite(x) || !Number.isFinite(y)) return null;
  return { paths, position: { x, y } };
}

/** The area of an element in the page, in CSS pixels (as `getBoundingClientRect` gives it). */
export interface Area {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** Whether a drop at `position` (physical pixels) lands inside `area`, with `ratio` physical pixels to one CSS pixel. */
export function dropLandsIn(position: DropPosition | null, area: Area, ratio: number): boolean {
  if (!position) return false;
  const scale = ratio > 0 && Number.isFinite(ratio) ? ratio : 1;
  const x = position.x / scale;
  const y = position.y / scale;
  return x >= area.left && x < area.right && y >= area.top && y < area.bottom;
}

/** The paths that name `.unitypackage` files (any letter case), in order. */
export const unityPackagePaths = (paths: readonly string[]) => paths.filter((p) => p.toLowerCase().endsWith('.unitypackage'));
