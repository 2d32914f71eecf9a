// Interface texts. The English catalogue is in the entry code and is the
// fallback of every other language; the others are chunks of their own,
// loaded the first time their language is chosen.
import i18next from 'i18next';
import { initReactI18next } from 'react-i18next';
import { getStartupInfo } from './lib/startup';
import { createLanguageSwitcher, type CatalogueLoader } from './lib/languages';
import { PAGES } from './pages/catalogue';
import { PROJECT_LOG_TEXTS } from './ui/projectLog/texts';
import { OPEN_UNITY_TEXTS } from './ui/openUnity/texts';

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
  'general:error:failed to create dir': 'Failed to create directory (missing permission?): {{err}}',
  'general:error:failed to create dir missing drive': 'Failed to create directory. You may forget to connect the drive.',
  'general:unknown date': 'Unknown Date',
  'projects:toast:project added': 'Project was addded successfully.',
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
  'installs:blender:toast:adopted': "Blender moved into Orvandel's folder",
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
  ...pageTexts,
  ...PROJECT_LOG_TEXTS,
  ...OPEN_UNITY_TEXTS,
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
  resources: { en: { translation: en } },
});

export const { switchLanguage, loadedLanguages } = createLanguageSwitcher(i18next, loaders);

const info = getStartupInfo();
if (typeof document !== 'undefined') document.documentElement.lang = info.language;
// Texts show in English until the configured language has arrived; a
// failure leaves them in English.
switchLanguage(info.language).catch(() => {});

export default i18next;
