// Package records for the rules' tests.
import type { GuiPackage, GuiPackageInfo } from '../packageRows';
import type { PackageVersion } from '../versions';

/** The version a text such as "1.2.3", "1.2.3-beta.1" or "1.2.3+build" names. */
export function versionOf(text: string): PackageVersion {
  const m = /^(\d+)\.(\d+)\.(\d+)(?:-([^+]*))?(?:\+(.*))?$/.exec(text)!;
  return { major: +m[1], minor: +m[2], patch: +m[3], pre: m[4] ?? '', build: m[5] ?? '' };
}

/** One version of a package, every field it may leave out empty unless `extra` gives it. */
export function packageInfo(name: string, text: string, extra: Partial<Omit<GuiPackageInfo, 'version'>> = {}): GuiPackageInfo {
  return {
    name,
    display_name: null,
    description: null,
    keywords: [],
    version: versionOf(text),
    unity: null,
    changelog_url: null,
    documentation_url: null,
    url: null,
    license: null,
    vpm_dependencies: [],
    legacy_packages: [],
    is_yanked: false,
    ...extra,
  };
}

/** The same, offered by the repository "r" ("Repo") unless `extra` names its source. */
export function remotePackage(name: string, text: string, extra: Partial<Omit<GuiPackage, 'version'>> = {}): GuiPackage {
  return { ...packageInfo(name, text), source: { Remote: { id: 'r', display_name: 'Repo' } }, ...extra };
}
