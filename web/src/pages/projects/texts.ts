// The English texts of the projects page and the update check, added to the
// English catalogue when the page's code loads (other languages fall back to
// them until their catalogues carry the keys).
import i18next from 'i18next';

export const PROJECTS_TEXTS: Record<string, string> = {
  'projects:world projects': 'World Projects',
  'projects:avatar projects': 'Avatar Projects',
  'projects:other projects': 'Other Projects',
  'projects:tooltip:refresh': 'Refresh Projects',
  'projects:list view': 'List View',
  'projects:grid view': 'Grid View',
  'projects:type': 'Type',
  'projects:unity': 'Unity',
  'projects:packages': 'Packages',
  'projects:sort by': 'Sort by:',
  'projects:error:load error': 'Error loading projects: {{msg}}',
  'general:name': 'Name',
  'general:created at': 'Added',
  'general:last modified': 'Last Modified',
  'check for updates:scanning': 'Scanning every project for available updates…',
  'check for updates:up to date': 'Every tracked project is already up to date.',
  'check for updates:aria:select project': 'Select {{name}}',
  'check for updates:update count_one': '({{count}} update)',
  'check for updates:update count_other': '({{count}} updates)',
  'check for updates:updating': 'Updating {{name}}…',
  'check for updates:button:update n projects_one': 'Update {{count}} project',
  'check for updates:button:update n projects_other': 'Update {{count}} projects',
  'check for updates:button:updating': 'Updating…',
  'check for updates:toast:updated_one': 'Updated packages in {{count}} project.',
  'check for updates:toast:updated_other': 'Updated packages in {{count}} projects.',
  'projects:manage:toast:all packages upgraded': 'All packages were upgraded successfully.',
  'projects:manage:toast:some package has newer latest with incompatible unity':
    'Some packages have newer versions that are incompatible with the Unity version.',
  'projects:manage:preparing changes': 'Working out what needs to change…',
};

// Texts a translation catalogue already holds stay as they are.
i18next.addResourceBundle('en', 'translation', PROJECTS_TEXTS, true, false);
