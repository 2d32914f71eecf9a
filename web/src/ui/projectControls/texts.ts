// English texts the controls share with the project pages, added to the
// English catalogue when the controls load, so that the controls read the
// same wherever they are shown (texts already there stay as they are).
import i18next from 'i18next';

const SHARED_TEXTS: Record<string, string> = {
  'projects:tooltip:no directory': 'Project does not exist at the location.',
  'projects:tooltip:invalid project': 'Project directory exists, but is not a valid project',
  'projects:hint:path of creating project': 'The new project will be at <path>{{path}}</path>.',
  'projects:dialog:proceed k/n': 'Processing {{count}}/{{total}} entries',
  'projects:do not close': 'Do not close the window.',
  'general:button:select': 'Select',
  'general:button:save': 'Save',
};

i18next.addResourceBundle('en', 'translation', SHARED_TEXTS, true, false);
