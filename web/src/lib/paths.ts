// Paths as texts, in the style of the system the program runs on: "\" on
// Windows (where "/" separates too), "/" elsewhere.
import { getStartupInfo, type StartupInfo } from './startup';

export type OsType = StartupInfo['osType'];

const currentOs = (): OsType => getStartupInfo().osType;

/** The separator new paths are joined with. */
export function pathSeparator(os: OsType = currentOs()): string {
  return os === 'WindowsNT' ? '\\' : '/';
}

function lastSeparator(path: string, os: OsType): number {
  return os === 'WindowsNT' ? Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) : path.lastIndexOf('/');
}

/** The text after the last separator; the whole path when it has none. */
export function lastPathSegment(path: string, os: OsType = currentOs()): string {
  return path.slice(lastSeparator(path, os) + 1);
}

/** The text before the last separator; empty when there is none. */
export function parentPath(path: string, os: OsType = currentOs()): string {
  const at = lastSeparator(path, os);
  return at < 0 ? '' : path.slice(0, at);
}

/** `base`, the separator and `name`. */
export function joinPath(base: string, name: string, os: OsType = currentOs()): string {
  return `${base}${pathSeparator(os)}${name}`;
}
