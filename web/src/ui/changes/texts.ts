// The English texts of the package change flow, added to the English
// catalogue when its code loads (other languages fall back to them until
// their catalogues carry the keys). Package names, versions and repository
// titles are values, never part of a text's markup.
import i18next from 'i18next';

export const CHANGES_TEXTS: Record<string, string> = {
  'projects:manage:preparing changes': 'Working out what needs to change…',
  'projects:manage:toast:package installed': '{{name}} version {{version}} was installed successfully.',
  'projects:manage:toast:the package has newer latest with incompatible unity': 'The package has a newer version that is incompatible with the Unity version.',
  'projects:manage:toast:package removed': '{{name}} was removed successfully.',
  'projects:manage:toast:resolved': 'Resolved dependencies.',
  'projects:manage:toast:all packages reinstalled': 'All packages were reinstalled successfully.',
  'projects:manage:toast:all packages upgraded': 'All packages were upgraded successfully.',
  'projects:manage:toast:some package has newer latest with incompatible unity':
    'Some packages have newer versions that are incompatible with the Unity version.',
  'projects:manage:toast:selected packages installed': 'Selected packages were installed successfully.',
  'projects:manage:toast:selected packages removed': 'Selected packages were removed successfully.',
  'projects:manage:toast:selected packages reinstalled': 'Selected packages were reinstalled successfully.',
  // The change confirmation dialog.
  'projects:manage:button:apply changes': 'Apply Changes',
  'projects:manage:dialog:confirm changes description': "You're applying the following changes to the project.",
  'projects:manage:dialog:note breaking changes':
    'There are changes that may affect compatibility. <br/>Some assets, configurations, or tools might not work as expected. Check compatibility information and proceed with care.<br/>If you encounter any issues after the update, try reverting to the previous package version.',
  'projects:manage:dialog:note incompatibility':
    'There are some incompatibility with some other packages. <br/>Those tools may report error when loading project or while using. <br/>Check for compatibility information and upgrade related packages at once, or install with care.',
  'projects:manage:dialog:breaking changes': 'May affect compatibility',
  'projects:manage:button:see changelog': 'See Changelog',
  'projects:manage:dialog:package version conflicts_one': 'There is version conflict.',
  'projects:manage:dialog:package version conflicts_other': 'There are version conflicts.',
  'projects:manage:dialog:conflicts with': '<b>{{pkg}}</b> conflicts with <b>{{other}}</b>.',
  'projects:manage:dialog:unity version conflicts_one': 'There is Unity version conflict.',
  'projects:manage:dialog:unity version conflicts_other': 'There are Unity version conflicts.',
  'projects:manage:dialog:package not supported your unity': '<b>{{pkg}}</b> does not support your Unity version.',
  'projects:manage:dialog:files and directories are removed as legacy': 'The following legacy files and directories will be removed.',
  'projects:manage:dialog:packages installed in the following directories will be removed':
    'The packages installed in the following directories will be removed.',
  'projects:manage:button:apply': 'Apply',
  'general:button:cancel': 'Cancel',
  // The missing dependencies dialog.
  'projects:manage:dialog:missing dependencies': 'Some packages are not found',
  'projects:manage:dialog:missing dependencies description':
    'The following packages are requested to install, but unable to find appropriate version of the packages.<br/>Please search and add repositories that contain the packages.<br/>You may check <CatalogLink>VPM Catalog</CatalogLink> to find the appropriate repositories.',
  'projects:manage:missing dependencies:added repositories': 'Added repositories: {{repos}}, retrying…',
  'projects:manage:missing dependencies:searching catalog': "Searching the VPM Catalog for these packages' repositories…",
  'projects:manage:button:retry with prerelease': 'Enable pre-release and try again',
  'projects:manage:button:find repositories and install': 'Find repositories & install',
  'projects:manage:missing dependencies:still not found': "Still couldn't find these, even with pre-release packages allowed.",
  'general:button:close': 'Close',
};

// Texts a translation catalogue already holds stay as they are.
i18next.addResourceBundle('en', 'translation', CHANGES_TEXTS, true, false);
