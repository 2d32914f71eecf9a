// The English texts of the Activity and Notes panels; the English catalogue
// carries them, and so does every other language's.
import { ACTIVITY_FILTERS } from '../../lib/activity';

export const PROJECT_LOG_TEXTS: Record<string, string> = {
  ...Object.fromEntries(ACTIVITY_FILTERS.map((f) => [f.labelKey, f.label])),
  'logs:activity:title': 'Activity',
  'logs:activity:tooltip:open log folder': "Open this project's log folder",
  'logs:activity:tooltip:clear': 'Clear Activity',
  'logs:activity:placeholder:add an update': 'Add an update…',
  'logs:day:today': 'Today',
  'logs:day:yesterday': 'Yesterday',
  'logs:activity:source:auto': 'Auto',
  'logs:activity:source:manual': 'Manual',
  'logs:activity:tooltip:show in folder': 'Show in folder',
  'logs:activity:tooltip:delete entry': 'Delete this entry',
  'logs:activity:empty': 'No activity yet.',
  'logs:activity:empty filtered': 'No activity matches this filter.',
  'logs:toast:cleared activity': "Cleared this project's Activity.",
  'logs:notes:title': 'Notes',
  'logs:notes:tooltip:clear': 'Clear Notes',
  'logs:toast:cleared notes': "Cleared this project's Notes.",
  'logs:notes:button:add note': 'Add note',
  'logs:notes:empty': 'No notes yet.',
  'logs:notes:tooltip:click to edit': 'Click to edit',
  'logs:notes:tooltip:delete note': 'Delete this note',
  'logs:dialog:clear confirm title': "Clear this project's {{what}}?",
  'logs:dialog:clear activity description': 'Deletes every Activity entry for this project/version.',
  'logs:dialog:clear notes description': 'Deletes every Note for this project/version.',
  'logs:dialog:cannot be undone': "This can't be undone.",
  'logs:dialog:button:clear': 'Clear',
};
