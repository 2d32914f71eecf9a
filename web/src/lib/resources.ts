// The Resources pages: their table (path, label, group, text under the
// title) and the header slot that the shown page fills with its controls.
import type { ReactNode } from 'react';
import { createStore } from './store';

export type ResourceGroup = 'Unity' | 'Blender';
export type ResourceIcon = 'repository' | 'folder' | 'template' | 'fileBox' | 'checklist' | 'puzzle' | 'palette';

export interface ResourcePage {
  path: string;
  /** The translation key of the label, when the label has one. */
  labelKey?: string;
  label: string;
  group: ResourceGroup;
  text: string;
  icon: ResourceIcon;
}

export const RESOURCE_GROUPS: readonly ResourceGroup[] = ['Unity', 'Blender'];

export const RESOURCE_PAGES: readonly ResourcePage[] = [
  {
    path: '/packages/repositories',
    labelKey: 'packages:repositories',
    label: 'Repositories',
    group: 'Unity',
    text: 'Where Orvandel finds VPM packages. Turn sources on or off, and drag to set their order.',
    icon: 'repository',
  },
  {
    path: '/packages/user-packages',
    labelKey: 'packages:user packages',
    label: 'User Packages',
    group: 'Unity',
    text: 'Packages from folders on your computer, available to every project.',
    icon: 'folder',
  },
  {
    path: '/packages/templates',
    label: 'Unity Templates',
    group: 'Unity',
    text: 'Starting points for new Unity projects: which packages and settings they begin with.',
    icon: 'template',
  },
  {
    path: '/packages/unity-packages',
    label: 'Unity Packages',
    group: 'Unity',
    text: '.unitypackage files you keep ready to import into any project.',
    icon: 'fileBox',
  },
  { path: '/packages/presets', label: 'Presets', group: 'Unity', text: 'Saved sets of packages you can apply to a project in one click.', icon: 'checklist' },
  {
    path: '/packages/blender-addons',
    label: 'Blender Addons',
    group: 'Blender',
    text: 'Add-ons Orvandel installs into your Blender versions.',
    icon: 'puzzle',
  },
  { path: '/packages/blender-themes', label: 'Blender Themes', group: 'Blender', text: 'Colour themes for Blender.', icon: 'palette' },
  { path: '/packages/blender-templates', label: 'Blender Templates', group: 'Blender', text: 'Startup templates for new Blender files.', icon: 'template' },
];

/** The page whose path is the location's (a trailing slash aside); any other path gives the first, Repositories. */
export function resourcePageFor(pathname: string): ResourcePage {
  const path = pathname.length > 1 ? pathname.replace(/\/+$/, '') : pathname;
  return RESOURCE_PAGES.find((p) => p.path === path) ?? RESOURCE_PAGES[0];
}

/** The navigation: each group in order with its pages in table order. */
export function resourceNavigation(): Array<{ group: ResourceGroup; pages: ResourcePage[] }> {
  return RESOURCE_GROUPS.map((group) => ({ group, pages: RESOURCE_PAGES.filter((p) => p.group === group) }));
}

/** The header controls of the shown Resources page; null leaves the slot empty. */
export const resourcesHeader = createStore<ReactNode>(null);
