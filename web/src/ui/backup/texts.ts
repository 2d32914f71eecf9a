// The English texts of the backup dialogs, added to the English catalogue
// when their code loads (other languages fall back to them until their
// catalogues carry the keys). Labels and file names are values, never part
// of a text's markup.
import i18next from 'i18next';

export const BACKUP_TEXTS: Record<string, string> = {
  'backup:title:ask': 'Back up "{{label}}"?',
  'backup:title:existing_one': '"{{label}}" already has {{count}} backup',
  'backup:title:existing_other': '"{{label}}" already has {{count}} backups',
  'backup:checking': 'Checking for existing backups…',
  'backup:description:project': 'This zips "{{label}}" into the backups folder.',
  'backup:description:collection_one': 'This zips everything in "{{label}}" into the Group Backups folder ({{count}} item).',
  'backup:description:collection_other': 'This zips everything in "{{label}}" into the Group Backups folder ({{count}} items).',
  'backup:description:blenderVersion': 'This zips "{{label}}" into the Blender Version Backups folder.',
  'backup:description:pluginFile': 'This zips "{{label}}" into the Plugin Backups folder.',
  'backup:placeholder:name': 'Name (optional, defaults to "{{label}}")',
  'backup:button:cancel': 'Cancel',
  'backup:button:back up now': 'Back up now',
  'backup:button:open folder': 'Open backups folder',
  'backup:button:create another': 'Create another backup',
  'backup:button:show in folder': 'Show in folder',
  'backup:restore:project': 'Restore as a new project',
  'backup:restore:collection': 'Restore this backup',
  'backup:restore:blenderVersion': 'Restore as a new version',
  'backup:restore:pluginFile': 'Restore as a copy',
  'backup:restore:button': '{{label}}…',
  'backup:bulk:title_one': 'Export {{count}} group?',
  'backup:bulk:title_other': 'Export {{count}} groups?',
  'backup:bulk:description': 'This zips each selected group into its own archive in the Group Backups folder.',
  'backup:bulk:export': 'Export',
  'backup:toast:backed up to': 'Backed up to {{path}}',
  'backup:label:name': 'Name',
  'backup:label:location': 'Location',
  'general:button:select': 'Select',
  // The project backup's progress dialog.
  'projects:dialog:backup header': 'Backup Project',
  'projects:dialog:creating backup...': 'Creating a backup...',
  'projects:dialog:proceed k/n': 'Processing {{count}}/{{total}} entries',
  'projects:dialog:collecting files': 'Collecting files...',
  'projects:toast:backup canceled': 'Backup was canceled.',
  'projects:toast:backup succeeded': 'Backup was created successfully.',
  // Restoring.
  'backup:restore project:title': 'Restore backup as new project',
  'backup:restore project:description': 'Extracts "{{fileName}}" into a brand-new project folder — this never overwrites an existing project.',
  'backup:restore:button:restore': 'Restore',
  'backup:restore project:toast:already exists': 'A folder with that name already exists there.',
  'backup:restore project:toast:invalid backup': "This backup doesn't contain a valid Unity project.",
  'backup:restore project:toast:restored': 'Restored as a new project.',
  'backup:restore collection:title': 'Restore collection backup',
  'backup:restore collection:description':
    'Extracts every project and Blender version in "{{fileName}}" into new folders and groups them into a new collection — this never overwrites an existing project or Blender version.',
  'backup:restore collection:no folder': 'No folder selected',
  'backup:restore collection:note':
    'Restored Unity projects go here, each in its own new folder; restored Blender versions go to the managed Blender versions folder.',
  'backup:restore collection:toast:nothing restored': 'Nothing in this backup could be restored.',
  'backup:restore collection:toast:restored_one': 'Restored "{{name}}" ({{count}} item){{skipped}}.',
  'backup:restore collection:toast:restored_other': 'Restored "{{name}}" ({{count}} items){{skipped}}.',
  'backup:restore collection:toast:skipped': ' — {{count}} skipped',
  'backup:restore blender:title': 'Restore backup as new Blender version',
  'backup:restore blender:description': 'Extracts "{{fileName}}" into a brand-new managed Blender version — this never overwrites an existing one.',
  'backup:restore blender:toast:already exists': 'A Blender version with that name already exists.',
  'backup:restore blender:toast:invalid backup': "This backup doesn't contain a valid Blender install.",
  'backup:restore blender:toast:restored': 'Restored as a new Blender version.',
  'backup:restore plugin:title': 'Restore this backup?',
  'backup:restore plugin:description': 'Extracts "{{fileName}}" as a new "(Restored)" copy next to "{{target}}". The current file isn\'t touched.',
  'backup:restore plugin:button': 'Restore copy',
  'backup:restore plugin:toast:restored': 'Restored as {{name}}',
};

i18next.addResourceBundle('en', 'translation', BACKUP_TEXTS, true, false);
