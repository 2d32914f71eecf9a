// The English texts of the group detail page, added to the English catalogue
// when the page's code loads.
import i18next from 'i18next';

export const GROUP_DETAIL_TEXTS: Record<string, string> = {
  'collections:group:button:back': 'Back',
  'collections:group:button:reposition': 'Reposition',
  'collections:group:button:done': 'Done',
  'collections:group:button:edit': 'Edit',
  'collections:group:tooltip:reposition slider': 'Drag to reposition the banner',
  'collections:group:heading:projects': 'Projects ({{count}})',
  'collections:group:heading:blender versions': 'Blender Versions ({{count}})',
  'collections:group:button:backup collection': 'Backup collection',
  'collections:group:button:backing up': 'Backing up…',
  'collections:group:tooltip:backup collection': 'Zip everything in this collection into the Collection Backups folder',
  'collections:group:placeholder:add a project': 'Add a project…',
  'collections:group:placeholder:add a blender version': 'Add a Blender version…',
  'collections:group:button:add': 'Add',
  'collections:group:empty:no projects': 'No projects in this collection yet. Add one above.',
  'collections:group:empty:no blender versions':
    'No Blender versions in this collection yet. Add one above, or use the Group button on the Blender Projects page.',
  'collections:group:aria:reorder project': 'Reorder project',
  'collections:group:aria:reorder blender version': 'Reorder Blender version',
  'collections:group:tooltip:last modified': 'Last modified {{date}} ({{relative}})',
  'collections:group:button:move': 'Move',
  'collections:group:tooltip:move': 'Move to another collection',
  'collections:group:tooltip:no other collections': 'No other collections to move into',
  'collections:group:label:no longer installed': 'no longer installed',
  'collections:group:tooltip:no longer installed': 'No longer installed',
  'collections:group:button:open blender': 'Open Blender',
  'collections:group:button:manage': 'Manage',
  'collections:group:button:remove from collection': 'Remove from collection',
  'collections:group:button:show in folder': 'Show in folder',
  'collections:group:label:plugin off': 'plugin is off or not installed',
  'collections:group:toast:added project': 'Added project to collection',
  'collections:group:toast:added blender version': 'Added Blender version to collection',
  'collections:group:toast:removed project': 'Removed project from collection',
  'collections:group:toast:removed blender version': 'Removed Blender version from collection',
  'collections:group:toast:removed item': 'Removed from collection',
  'collections:group:toast:moved to': 'Moved to “{{name}}”',
  'collections:group:label:collection': 'collection',
  'collections:group:toast:backed up': 'Collection backed up to {{path}}',
};

i18next.addResourceBundle('en', 'translation', GROUP_DETAIL_TEXTS, true, false);
