// The English texts of the shared list widgets.
import i18next from 'i18next';

export const WIDGET_TEXTS: Record<string, string> = {
  'status:active': 'Live / Active',
  'status:on hold': 'On Hold',
  'status:urgent': 'Urgent',
  'status:archived': 'Archived',
  'status:set status': 'Set status',
  'disk usage:measuring': 'Measuring disk usage…',
  'disk usage:error': "Couldn't measure disk usage.",
  'disk usage:empty': 'Nothing here yet.',
  'disk usage:title': 'Disk usage',
  'disk usage:mode:folder': 'By folder',
  'disk usage:mode:type': 'By file type',
  'disk usage:no extension': 'No extension',
  'disk usage:other bucket': 'Other',
  'disk usage:tooltip:row': '{{label}}: {{bytes}}',
  'disk usage:total': '{{bytes}} total',
};

// Texts a translation catalogue already holds stay as they are.
i18next.addResourceBundle('en', 'translation', WIDGET_TEXTS, true, false);
