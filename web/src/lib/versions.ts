// The two version orders every page compares with: package versions (as the
// native side sends them) and Unity editor version texts, with the China and
// international forms of a Unity version.

/** A package version as the native records carry it; `pre` and `build` are empty when absent. */
export interface PackageVersion {
  major: number;
  minor: number;
  patch: number;
  pre: string;
  build: string;
}

/** "1.2.3", then "-" and the pre-release when there is one, then "+" and the build when there is one. */
export function versionText(v: PackageVersion): string {
  let text = `${v.major}.${v.minor}.${v.patch}`;
  if (v.pre) text += `-${v.pre}`;
  if (v.build) text += `+${v.build}`;
  return text;
}

export function isPrerelease(v: PackageVersion): boolean {
  return v.pre !== '';
}

const DIGITS = /^[0-9]+$/;

/** Digit strings by value, whatever their length (leading zeros do not count). */
function compareDigits(a: string, b: string): number {
  const x = a.replace(/^0+(?=.)/, '');
  const y = b.replace(/^0+(?=.)/, '');
  if (x.length !== y.length) return x.length - y.length;
  return x < y ? -1 : x > y ? 1 : 0;
}

function comparePre(a: string, b: string): number {
  if (a === b) return 0;
  if (!a) return 1; // a release is above its pre-releases
  if (!b) return -1;
  const xs = a.split('.');
  const ys = b.split('.');
  const shared = Math.min(xs.length, ys.length);
  for (let i = 0; i < shared; i++) {
    const x = xs[i];
    const y = ys[i];
    if (x === y) continue;
    const xNumeric = DIGITS.test(x);
    const yNumeric = DIGITS.test(y);
    if (xNumeric && yNumeric) {
      const c = compareDigits(x, y);
      if (c !== 0) return c;
    } else if (xNumeric !== yNumeric) {
      return xNumeric ? -1 : 1;
    } else {
      return x < y ? -1 : 1;
    }
  }
  return xs.length - ys.length;
}

/** Negative when `a` is older than `b`, positive when newer, 0 when equal; the build is ignored. */
export function compareVersions(a: PackageVersion, b: PackageVersion): number {
  return a.major - b.major || a.minor - b.minor || a.patch - b.patch || comparePre(a.pre, b.pre);
}

// ---- Unity versions ----

export type UnityChannel = 'a' | 'b' | 'c' | 'f' | 'p' | 'x';

/** A Unity version text read into its parts; `china` is the increment after a trailing "c", or null. */
export interface UnityVersion {
  major: number;
  minor: number;
  patch: number;
  channel: UnityChannel;
  increment: number;
  china: number | null;
}

const UNITY_VERSION = /^(\d+)\.(\d+)\.(\d+)(?:([abcfpx])(\d+)(?:c(\d+))?)?$/;
const CHANNEL_RANK: Record<UnityChannel, number> = { a: 0, b: 1, f: 2, c: 2, x: 3, p: 4 };

/** "2022.3.22f1", "2022.3.22f1c1" or a bare "2022.3.22" (read as f1); null for any other text. */
export function parseUnityVersion(text: string): UnityVersion | null {
  const m = UNITY_VERSION.exec(text);
  if (!m) return null;
  return {
    major: Number(m[1]),
    minor: Number(m[2]),
    patch: Number(m[3]),
    channel: (m[4] as UnityChannel | undefined) ?? 'f',
    increment: m[5] === undefined ? 1 : Number(m[5]),
    china: m[6] === undefined ? null : Number(m[6]),
  };
}

function compareParsedUnity(a: UnityVersion, b: UnityVersion): number {
  return a.major - b.major || a.minor - b.minor || a.patch - b.patch || CHANNEL_RANK[a.channel] - CHANNEL_RANK[b.channel] || a.increment - b.increment;
}

/**
 * The order of Unity version texts: readable ones by major, minor, patch,
 * channel (a < b < f = c < x < p) and increment, China increment not
 * compared; unreadable texts after every readable one, among themselves by
 * locale.
 */
export function compareUnityVersions(a: string, b: string): number {
  const x = parseUnityVersion(a);
  const y = parseUnityVersion(b);
  if (x && y) return compareParsedUnity(x, y);
  if (x) return -1;
  if (y) return 1;
  return a.localeCompare(b);
}

/** Whether the text is a Unity version of a China release (ends in "c" and its increment). */
export function isChinaUnityVersion(text: string): boolean {
  return parseUnityVersion(text)?.china != null;
}

/**
 * The China release of an international version: the text followed by "c1".
 * Null for a China version, for a bare major.minor.patch (the "c" would read
 * as a channel) and for unreadable texts.
 */
export function chinaUnityVariant(text: string): string | null {
  const m = UNITY_VERSION.exec(text);
  if (!m || m[4] === undefined || m[6] !== undefined) return null;
  return `${text}c1`;
}

/** The international release of a China version: the text without its trailing "c" and digits; null for any other text. */
export function internationalUnityVariant(text: string): string | null {
  if (!isChinaUnityVersion(text)) return null;
  return text.replace(/c\d+$/, '');
}
