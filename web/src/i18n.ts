// Interface texts. The English catalogue is in the entry code; other
// languages arrive later as chunks of their own.
import i18next from 'i18next';
import { initReactI18next } from 'react-i18next';
import { getStartupInfo } from './lib/startup';

export const en: Record<string, string> = {
  'general:last modified:moments': 'moments ago',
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
  'general:unknown date': 'Unknown Date',
  'projects:toast:project added': 'Project was addded successfully.',
  'projects:toast:project already exists': 'The project was already added.',
  'projects:toast:invalid project unity version': 'The project uses Unity {{version}}, which is not supported.',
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
};

const info = getStartupInfo();
document.documentElement.lang = info.language;

void i18next.use(initReactI18next).init({
  lng: info.language,
  fallbackLng: 'en',
  keySeparator: false,
  nsSeparator: '::',
  interpolation: { escapeValue: false },
  resources: { en: { translation: en } },
});

export default i18next;
