// Interface texts. English is the fallback of every other language. The
// entry's English catalogue holds the frame's texts (sidebar, header, menus,
// toasts, shared dialogs) and the first setup page's; the other pages' texts
// come with the code of those pages (src/i18n/pages.ts, `withPageTexts`). The
// other languages are chunks of their own, loaded the first time their
// language is chosen.
import i18next from 'i18next';
import { initReactI18next } from 'react-i18next';
import { getStartupInfo } from './lib/startup';
import { createLanguageSwitcher, type CatalogueLoader } from './lib/languages';
import { PAGES } from './pages/catalogue';

const pageTexts = Object.fromEntries(
  Object.entries(PAGES).flatMap(([id, p]) => [
    [`pages:${id}:title`, p.title],
    [`pages:${id}:summary`, p.summary],
  ]),
);

export const en: Record<string, string> = {
  'general:last modified:moments': 'Moments ago',
  'general:last modified:minutes_one': '{{count}} minute ago',
  'general:last modified:minutes_other': '{{count}} minutes ago',
  'general:last modified:hours_one': '{{count}} hour ago',
  'general:last modified:hours_other': '{{count}} hours ago',
  'general:last modified:days_one': '{{count}} day ago',
  'general:last modified:days_other': '{{count}} days ago',
  'general:last modified:weeks_one': '{{count}} week ago',
  'general:last modified:weeks_other': '{{count}} weeks ago',
  'general:last modified:months_one': '{{count}} month ago',
  'general:last modified:months_other': '{{count}} months ago',
  'general:last modified:years_one': '{{count}} year ago',
  'general:last modified:years_other': '{{count}} years ago',
  'general:toast:invalid directory': 'Invalid directory was selected.',
  'pages:not built yet': 'This page is not built yet in this version of Orvandel.',
  'general:toast:not built yet': 'That feature is not built yet in this version of Orvandel.',
  'general:error:failed to create dir': 'Failed to create directory (missing permission?): {{err}}',
  'general:error:failed to create dir missing drive': 'Failed to create directory. You may forget to connect the drive.',
  'general:unknown date': 'Unknown Date',
  'general:version': 'Version',
  'general:packages': 'Packages',
  'general:menuitem:suggested tag': 'Suggested: {{tag}}',
  'general:button:edit': 'Edit',
  'general:button:reset': 'Reset',
  'general:toast:invalid file': 'Invalid file was selected.',
  // The launch-arguments editor.
  'projects:dialog:use default command line arguments': 'Use Default Command-line Arguments',
  'projects:dialog:customize command line arguments': 'Customize Command-line Arguments',
  'projects:dialog:empty command line arguments': 'Command-line Arguments is empty.',
  'projects:hint:some arguments are empty': 'Some arguments are empty.',
  'projects:toast:project added': 'Project was added successfully.',
  'projects:toast:project already exists': 'The project was already added.',
  'projects:toast:invalid project unity version': "We couldn't detect suitable Unity installations.",
  'templates:toast:imported n templates_one': 'Imported {{count}} template',
  'templates:toast:imported n templates_other': 'Imported {{count}} templates',
  'menu:file:label': 'File',
  'menu:file:new': 'New',
  'menu:file:unity project': 'Unity Project',
  'menu:file:blender project': 'Blender Project',
  'menu:file:group': 'Group',
  'menu:file:collection': 'Collection',
  'menu:file:add': 'Add',
  'menu:file:existing unity project': 'Existing Unity Project',
  'menu:file:existing blender project': 'Existing Blender Project',
  'menu:file:quit': 'Quit',
  'menu:tools:label': 'Tools',
  'menu:tools:logs': 'Logs',
  // The sidebar's entries, looked up by their English names.
  Library: 'Library',
  Community: 'Community',
  Collections: 'Collections',
  Installs: 'Installs',
  Plugins: 'Plugins',
  Settings: 'Settings',
  resources: 'Resources',
  logs: 'Logs',
  'sidebar:bad hostname': 'Bad hostname',
  'downloads:aria:in progress_one': 'Download in progress',
  'downloads:aria:in progress_other': '{{count}} downloads in progress',
  'check update:dialog:title': 'Orvandel Updates',
  'check update:dialog:current version': 'Current Version:',
  'check update:dialog:latest version': 'Latest Version:',
  'check update:dialog:changelog': 'Changelog',
  'check update:dialog:dismiss': 'Dismiss',
  // The frame's menus and dialogs.
  'general:loading...': 'Loading...',
  'general:button:add': 'Add',
  'installs:blender:toast:download cancelled': 'Download cancelled.',
  'general:button:cancel': 'Cancel',
  'general:button:close': 'Close',
  'projects:button:create': 'Create',
  'general:button:ok': 'OK',
  'search:placeholder': 'Search...',
  'menu:file:folders': 'Folders',
  'menu:file:folder:blender versions': 'Blender Versions Folder',
  'menu:file:folder:blender launcher': 'Blender Launcher Folder',
  'menu:file:folder:unity projects': 'Unity Projects Folder',
  'menu:file:folder:project backups': 'Project Backups Folder',
  'menu:file:folder:blender addons': 'Blender Addons Folder',
  'menu:file:folder:blender themes': 'Blender Themes Folder',
  'menu:file:folder:group backups': 'Group Backups Folder',
  'menu:file:folder:logs': 'Logs Folder',
  'menu:file:folder:project logs': 'Project Logs Folder',
  'menu:file:folder:cache': 'Cache Folder',
  'check update:dialog:new version description': 'A new version of Orvandel is available.',
  'check update:dialog:new version no platform description':
    'A new version of Orvandel is available, but there is no automatic update for this platform. Download it from the download page.',
  'check update:dialog:new version not updatable description':
    'A new version of Orvandel is available, but this installation cannot update itself. Download it from the download page.',
  'check update:dialog:new version updater disabled base description':
    'A new version of Orvandel is available, but automatic updates are turned off for this installation.',
  'check update:dialog:new version updater how to upgrade fallback': 'Please upgrade it the way you installed it.',
  'check update:dialog:update': 'Download & Update!',
  'check update:dialog:open download page': 'Open Download Page',
  'check update:dialog:downloading...': 'Downloading the update...',
  'check update:dialog:relaunching...': 'Starting the installer; Orvandel will restart...',
  'check update:toast:no updates': 'No updates available.',
  'templates:dialog:duplicated': 'Importing Existing Templates',
  'templates:dialog:confirm update templates': 'Some of the imported templates already exist. Choose the ones the imported versions should replace.',
  'templates:dialog:template name': '{{name}}',
  'templates:dialog:template name with name change': '{{name}} (imported as {{new_name}})',
  'templates:dialog:confirm update information': 'Last updated: {{old_update}} → imported: {{new_update}}',
  'templates:dialog:button:override templates_one': 'Replace {{count}} template',
  'templates:dialog:button:override templates_other': 'Replace {{count}} templates',
  'create blender project:title': 'New Blender Project',
  'create blender project:label:channel': 'Channel:',
  'create blender project:label:version': 'Version:',
  'create blender project:label:name': 'Name:',
  'create blender project:placeholder:name': 'Blender',
  'create blender project:no builds': 'No builds found for this channel.',
  'create blender project:error:builds': "Couldn't load the Blender builds:",
  'create blender project:description': 'The build is downloaded into the managed Blender folder and appears in your library under this name once it is ready.',
  'create blender project:toast:ready': '{{name}} is ready.',
  'create blender project:existing:title': 'Add Existing Blender',
  'create blender project:existing:error:installed': "Couldn't read the managed Blender versions:",
  'installs:blender:label:blender version': 'Blender {{version}}',
  'installs:blender:existing:description':
    'Found automatically from the registry and known folders (Program Files, Steam, Blender Launcher). Adopt one to copy it into the managed folder. The original install is left untouched.',
  'installs:blender:existing:button:scan all drives': 'Scan all drives',
  'installs:blender:existing:scanning': 'Scanning…',
  'installs:blender:existing:scan truncated': 'Scan stopped early (time/size limit), found {{foundCount}} this pass. Run it again to keep looking.',
  'installs:blender:existing:looking': 'Looking for existing installs…',
  'installs:blender:existing:empty state': 'No other Blender installs found yet. Try “Scan all drives” for a deeper look.',
  'installs:blender:existing:error:detect': "Couldn't look for existing installs:",
  'installs:blender:existing:button:adopt': 'Adopt',
  'installs:blender:existing:copying': 'Copying…',
  'installs:blender:toast:adopted': "Blender copied into Orvandel's folder",
  'sidebar:dialog:bad hostname': 'There are issues with your hostname',
  'downloads:menu:in progress_one': 'In progress',
  'downloads:menu:in progress_other': '{{count}} in progress',
  'downloads:tooltip:open installs': 'Open Installs',
  'downloads:tooltip:go to unity packages': 'Go to Unity Packages',
  'downloads:tooltip:go to project': 'Go to project',
  'downloads:tooltip:view log': 'View log',
  'downloads:status:installing packages': 'Installing packages ({{proceed}}/{{total}})…',
  'downloads:status:applying package changes': 'Applying package changes…',
  'downloads:dialog:button:copy log': 'Copy log',
  'downloads:dialog:button:dismiss': 'Dismiss',
  'downloads:dialog:starting': 'Starting…',
  'downloads:toast:copied log': 'Copied the log.',
  'downloads:toast:copy failed': "Couldn't copy to clipboard.",
  'downloads:engine:unity': 'Unity',
  'downloads:engine:blender': 'Blender',
  'downloads:phase:uninstalling': 'Uninstalling',
  'downloads:phase:extracting': 'Extracting',
  'downloads:phase:verifying': 'Verifying',
  'downloads:phase:installing': 'Installing',
  'downloads:phase:downloading': 'Downloading',
  'settings:appearance': 'Appearance',
  'settings:customization:section:appearance:description': 'Language, theme, animations, and text size.',
  'settings:language': 'Language',
  'settings:theme': 'Theme',
  'settings:customization:appearance:theme description': 'Pick the look of the whole client: sidebar, dialogs, and every window all follow it.',
  'settings:toast:theme saved': 'Theme saved.',
  // The settings controls of the project forms.
  'project type:auto': 'Auto',
  'project type:worlds': 'Worlds',
  'project type:avatars': 'Avatars',
  'project type:other': 'Other',
  'project type:custom option': 'Custom…',
  'project type:aria:edit custom type': 'Edit custom type "{{label}}"',
  'project type:tooltip:edit custom type': 'Edit custom type…',
  'project type:custom dialog:title': 'Custom project type',
  'project type:custom dialog:placeholder': 'e.g. Assets, Tools…',
  'project type:custom dialog:description': 'The project is shown under this category. A new name is added to the category list of every project.',
  'general:button:delete': 'Delete',
  'project type:toast:enter name': 'Enter a name for the custom type',
  'project type:delete confirm:title': 'Delete “{{label}}”?',
  'project type:delete confirm:affected_one': '{{count}} project currently set to this type will fall back to auto-detection.',
  'project type:delete confirm:affected_other': '{{count}} projects currently set to this type will fall back to auto-detection.',
  'project type:delete confirm:none affected': 'No other projects are currently set to this type.',
  'project type:delete confirm:footer': 'This removes it from the category list everywhere.',
  'project type:toast:deleted': 'Deleted “{{label}}”',
  'projects:button:manage': 'Manage',
  'projects:button:migrate': 'Migrate',
  'projects:tooltip:no upm in unity': 'VPM is not supported with Unity 2017 or older.',
  'projects:tooltip:sdk2 migration hint': 'Legacy SDK2 project cannot be migrated automatically.<br>Please migrate to SDK3 manually first.',
  'projects:tooltip:git-zur not supported': 'git-ZUR projects are not supported.',
  'projects:toast:close unity before migration': 'Unity must be closed before migration.',
  'projects:dialog:vpm migrate header': 'Migrate legacy project',
  'projects:dialog:vpm migrate description': 'Migrating project might lose your changes. Please make a backup of your project before migration.',
  'projects:button:backup and migrate': 'Backup and Migrate',
  'projects:button:migrate copy': 'Migrate a Copy',
  'projects:button:migrate in-place': 'Migrate in-place',
  'projects:migrating...': 'Migrating project...',
  'projects:toast:project migrated': 'Project was migrated successfully.',
  'projects:pre-migrate copying...': 'Copying project for migration...',
  // Package labels and the Resources layout.
  'general:tags': 'Tags',
  'tag menu:suggested': 'Suggested: {{tag}}',
  'tag menu:no tags yet': 'No tags yet — create one from Manage tags.',
  'tag menu:filter': 'Filter tags…',
  'tag menu:more': '{{count}} more — type to narrow the list',
  'tag editor:title': 'Tag Editor',
  'tag editor:description':
    "Tags are global — a tag you set on a package shows everywhere that package appears, across every project. The checkbox below each tag only changes whether it's offered as a filter on the VPM Catalog page, never the tag itself. Whether a tag forms its own category section on Manage Packages is a per-project choice instead, set from that project's own Package Filters.",
  'tag editor:placeholder:new tag name': 'New tag name…',
  'tag editor:empty state': 'No tags yet — create one above, or tag a package from its right-click menu.',
  'tag editor:placeholder:filter tags': 'Filter tags…',
  'tag editor:tag count_one': '{{count}} tag',
  'tag editor:tag count_other': '{{count}} tags',
  'tag editor:no tags match': 'No tags match “{{filter}}”.',
  'tag editor:tooltip:rename hint': 'Double-click to rename',
  'tag editor:package count_one': '{{count}} package',
  'tag editor:package count_other': '{{count}} packages',
  'tag editor:tooltip:delete tag': 'Delete tag',
  'tag editor:tooltip:color for tag': 'Color for “{{tag}}”',
  'tag editor:tooltip:no icon': 'No icon',
  'tag editor:show in catalog filters': 'Show in VPM Catalog filters',
  'tag editor:assign to packages': 'Assign to packages…',
  'tag editor:assign dialog:title': 'Assign “{{tag}}”',
  'tag editor:assign dialog:selected_one': '{{selected}} of {{count}} package selected',
  'tag editor:assign dialog:selected_other': '{{selected}} of {{count}} packages selected',
  'tag editor:toast:renamed': 'Renamed “{{oldName}}” to “{{newName}}”.',
  'tag editor:toast:deleted': 'Deleted tag “{{tag}}”.',
  'tag editor:assign dialog:toast:updated_one': 'Updated “{{tag}}” on {{count}} package.',
  'tag editor:assign dialog:toast:updated_other': 'Updated “{{tag}}” on {{count}} packages.',
  'packages:repositories': 'Repositories',
  'packages:user packages': 'User Packages',
  // The first-run setup pages and the settings controls they share.
  'setup:entry:welcome': 'Welcome to Orvandel!',
  'setup:entry:welcome description': 'Orvandel is a companion tool for Unity and Blender, forked from PELLIX.<br/>It is still in alpha, so expect rough edges.',
  'setup:loading': 'Loading settings...',
  'setup:next': 'Next',
  'setup:unity-hub:heading': 'Install Unity Hub',
  'setup:unity-hub:description':
    "To get started, you need to install Unity Hub. Unity Hub is the preferred way to install and manage Unity versions.<br/>Orvandel will suggest you installing Unity with Unity Hub if you don't have and necessary for the project or operation.",
  'setup:unity-hub:using this unity hub': 'Using this Unity Hub',
  'setup:unity-hub:install unity hub': 'Install Unity Hub',
  'setup:unity-hub:installing': 'Installing…',
  'setup:unity-hub:hub installed': 'Unity Hub installed.',
  'setup:unity-hub:unity hub link': 'https://unity.com/download',
  'setup:unity-hub:download from unity website': "Download from Unity's website",
  'setup:unity-hub:detection failed collapse': 'Have you installed Unity Hub?',
  'setup:unity-hub:detection failed description':
    'Please click the "Recheck Installation" button below to re-detect Unity Hub installation. If this doesn\'t work, Orvandel fails to detect your Unity Hub installation. Please set Unity Hub Manually below.',
  'setup:unity-hub:recheck installation': 'Recheck Installation',
  'setup:unity-hub:not found': 'Unity Hub was not found.',
  'setup:project-path:heading': 'Project Save Location',
  'setup:project-path:description': 'When you create project with Orvandel, the project will be saved in this location.',
  'setup:backups:heading': 'Project Backup Settings',
  'setup:backups:location': 'Backup Location',
  'setup:backups:location description': 'When you backup your project, the backup archive file will be saved in this path.',
  'setup:backups:archive': 'Archive Format',
  'setup:system-setting:heading': 'System Configurations',
  'setup:system-setting:macos bug message':
    'On macOS, Orvandel cannot register itself for zur: links yet. Add repositories from the Repositories page instead.',
  'setup:system-setting:zur scheme description':
    'With this on, zur: links opened in your browser come to Orvandel, so that adding a repository from a web page takes one click.',
  'setup:system-setting:hostname-with-non-ascii':
    'The name of this computer contains non-ASCII characters. Unity may fail to start or to open projects on such a computer; consider renaming it.',
  'general:button:select': 'Select',
  'general:button:open location': 'Open Location',
  'settings:toast:unity hub path updated': 'Updated Unity Hub successfully!',
  'settings:toast:default project path updated': 'Updated the default project path successfully!',
  'settings:toast:backup path updated': 'Updated the project backup path successfully.',
  'settings:warning:whitespace':
    'The location contains whitespace. Whitespace in may cause problems with Unity and other tools. Please consider use another location.',
  'settings:warning:non-ascii':
    'The location contains non-ASCII characters. Non-ASCII characters in the location may cause problems with Unity. Please consider use another location.',
  'settings:warning:in-app-data':
    'The location is in AppData directory, which will be deleted with "Reset this PC" with "Keep my files".<br>It\'s recommended to save your data in a different location.',
  'settings:backup:format description': 'How backup archives are compressed. Stronger compression makes smaller files but takes longer.',
  'settings:backup:format:default': 'Default (Low Compression zip)',
  'settings:backup:format:zip-store': 'Uncompressed zip (Fast)',
  'settings:backup:format:zip-fast': 'Low Compression zip (Slow)',
  'settings:backup:format:zip-best': 'High Compression zip (Slowest)',
  'settings:use pellix for zur scheme': 'Use Orvandel for <code>zur:</code> URL Scheme',
  'settings:gui compact': 'Compact GUI Elements',
  'settings:gui compact description':
    'Reduces text and padding in some GUI elements for a more compact appearance. Any hidden text can be viewed via tooltips.',
  ...pageTexts,
  // User Packages and Unity Packages pages, and the versions dialog.
  'user packages:dialog:confirm remove description': 'Do you want to remove the package <b>{{name}}</b> at {{path}}?',
  'user packages:toast:invalid selection': 'Invalid Package Selected.',
  'user packages:toast:package already added': 'The package was already added.',
  'user packages:toast:package added': 'The package was added successfully.',
  'projects:manage:unity packages:toast:not a unitypackage file': "That doesn't look like a .unitypackage file.",
  'projects:manage:unity packages:dialog:versions of title': 'Versions of “{{name}}”',
  'projects:manage:unity packages:dialog:versions of description':
    'The current version is the one that Import, the already-imported check and Mark as added use.',
  'projects:manage:unity packages:aria:rename version': 'Rename version {{version}}',
  'projects:manage:unity packages:dialog:add version description':
    'Choose a file next -- it\'s added as a new version of "{{name}}" alongside its existing ones, without touching them.',
};

const loaders: Record<string, CatalogueLoader> = {
  de: () => import('./locales/de'),
  fr: () => import('./locales/fr'),
  ja: () => import('./locales/ja'),
  ko: () => import('./locales/ko'),
  zh_hans: () => import('./locales/zh_hans'),
  zh_hant: () => import('./locales/zh_hant'),
};

void i18next.use(initReactI18next).init({
  lng: 'en',
  fallbackLng: 'en',
  keySeparator: false,
  nsSeparator: '::',
  interpolation: { escapeValue: false },
  react: { transKeepBasicHtmlNodesFor: ['br', 'b', 'i', 'code'] },
  // A copy: the catalogue grows as pages add their texts, `en` stays the entry's.
  resources: { en: { translation: { ...en } } },
  // A text looked up before its catalogue was loaded would show as its key:
  // reported, so that the browser tests fail on it.
  saveMissing: true,
  missingKeyHandler: (_languages, _namespace, key) => console.error(`missing text: ${key}`),
});

const loadPageTexts = () => import('./i18n/pages');
/**
 * `code` (a module being imported) once the texts of every page are in the
 * catalogue as well: the pages, layouts, dialogs and flows that the first
 * page's code imports lazily are imported through here, so that their texts
 * are there before they render.
 */
export function withPageTexts<T>(code: Promise<T>): Promise<T> {
  return Promise.all([code, loadPageTexts()]).then(([m]) => m);
}

export const { switchLanguage, loadedLanguages } = createLanguageSwitcher(i18next, loaders);

const info = getStartupInfo();
if (typeof document !== 'undefined') document.documentElement.lang = info.language;
// Texts show in English until the configured language has arrived; a
// failure leaves them in English.
switchLanguage(info.language).catch(() => {});

export default i18next;
