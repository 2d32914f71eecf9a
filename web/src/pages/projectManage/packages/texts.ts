// The English texts of the package table, added to the English catalogue
// when its code loads. Package names, nicknames and repository names are
// values, never part of a text's markup.
import i18next from 'i18next';

export const PACKAGE_TABLE_TEXTS: Record<string, string> = {
  'projects:manage:manage packages': 'VPM Packages',
  'projects:manage:tooltip:refresh packages': 'Refresh Packages',
  'projects:manage:button:package filters': 'Package Filters',
  'vpm repositories:source:official': 'Official',
  'vpm repositories:source:curated': 'Curated',
  'vpm repositories:source:local': 'User Local',
  'general:untagged': 'Untagged',
  'projects:manage:menu:no tags yet': 'No tags yet — right-click a package to add one.',
  'settings:show prerelease': 'Show Prerelease Packages',
  'settings:dialog:show prerelease packages': 'Show Prerelease Packages',
  'settings:dialog:show prerelease packages description':
    'Prerelease packages may have more bugs than stable packages.<br>Are you sure you want to show prerelease packages?',
  'settings:dialog:enable show prerelease packages': 'Show',
  'projects:manage:package': 'Package',
  'projects:manage:installed': 'Installed',
  'projects:manage:latest': 'Latest',
  'general:source': 'Source',
  'projects:manage:none': 'none',
  'projects:manage:tooltip:upgrade package': 'Upgrade Package',
  'projects:manage:source not selected': 'Not selected',
  'projects:manage:multiple sources': 'Multiple sources',
  'projects:manage:tooltip:remove packages': 'Remove Package',
  'projects:manage:menuitem:reinstall': 'Reinstall',
  'projects:manage:tooltip:select repository to install': 'Select repository to install package',
  'projects:manage:tooltip:add package': 'Add Package',
  'projects:manage:tooltip:incompatible with unity': 'Incompatible with Unity',
  'projects:manage:tooltip:possibly abandoned': "VPMM hasn't seen an update to this package in over 2 years -- may be abandoned.",
  'projects:manage:yanked': '(Yanked)',
  'projects:manage:package version group:pre-release': 'Pre-release (may need another Unity version)',
  'projects:manage:incompatible packages': 'Incompatibles',
  'general:menuitem:manage tags': 'Manage tags…',
  'projects:manage:menuitem:find dependents': 'Find dependents…',
  'projects:manage:menuitem:see documentation': 'See Documentation',
  'general:menuitem:copy package id': 'Copy Package ID',
  'general:toast:copied package id': 'Package ID copied.',
  'projects:manage:dialog:dependents title': 'What depends on "{{name}}"?',
  'projects:manage:dialog:dependents none': 'Nothing installed in this project depends on it.',
  'projects:manage:dialog:dependents direct': 'Depends on it directly',
  'projects:manage:dialog:dependents transitive': 'Depends on it transitively',
  'projects:manage:needs updates': 'Needs updates',
  'projects:manage:added': 'Unity Project',
  'projects:manage:not added': 'Repository',
  'general:drag to reorder': 'Drag to reorder',
};

i18next.addResourceBundle('en', 'translation', PACKAGE_TABLE_TEXTS, true, false);
