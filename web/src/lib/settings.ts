// The settings area's navigation and its "On this page" index.

export type SettingsIcon = 'management' | 'customization' | 'keybinds' | 'performance' | 'storage' | 'info' | 'experimental';

export interface SettingsEntry {
  label: string;
  path: string;
  icon: SettingsIcon;
}

/** The navigation, in groups; the licences page has no entry (the info page leads to it). */
export const SETTINGS_NAVIGATION: ReadonlyArray<{ group: string; entries: readonly SettingsEntry[] }> = [
  {
    group: 'General',
    entries: [
      { label: 'Management', path: '/settings/management', icon: 'management' },
      { label: 'Customization', path: '/settings/customization', icon: 'customization' },
      { label: 'Keybinds', path: '/settings/keybinds', icon: 'keybinds' },
    ],
  },
  {
    group: 'System',
    entries: [
      { label: 'Performance', path: '/settings/performance', icon: 'performance' },
      { label: 'Storage', path: '/settings/storage', icon: 'storage' },
    ],
  },
  {
    group: 'About',
    entries: [
      { label: 'Info', path: '/settings/info', icon: 'info' },
      { label: 'Experimental', path: '/settings/experimental', icon: 'experimental' },
    ],
  },
];

/** The entry whose route is the current path exactly, if any. */
export function activeSettingsEntry(pathname: string): SettingsEntry | null {
  for (const { entries } of SETTINGS_NAVIGATION) {
    const hit = entries.find((e) => e.path === pathname);
    if (hit) return hit;
  }
  return null;
}

export interface PageHeading {
  id: string;
  text: string;
}

interface HeadingLike {
  id: string;
  textContent: string | null;
}

/** The section headings of a page column, in document order. */
export function pageHeadings(root: { querySelectorAll(selector: string): Iterable<HeadingLike> | ArrayLike<HeadingLike> }): PageHeading[] {
  return Array.from(root.querySelectorAll('h2[id^="settings-"]'), (h) => ({ id: h.id, text: h.textContent ?? '' }));
}

/** The "On this page" entries: shown only for two headings or more. */
export const onThisPage = (headings: readonly PageHeading[]): readonly PageHeading[] => (headings.length >= 2 ? headings : []);

export const sameHeadings = (a: readonly PageHeading[], b: readonly PageHeading[]) =>
  a.length === b.length && a.every((h, i) => h.id === b[i]!.id && h.text === b[i]!.text);
