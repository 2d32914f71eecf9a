// The English texts of the log page, added to the English catalogue when the
// page's code loads (other languages fall back to them until their
// catalogues carry the keys).
import i18next from 'i18next';

export const LOG_PAGE_TEXTS: Record<string, string> = {
  'logs:manage:select logs level': 'Logs Level Filter',
  'settings:button:open logs': 'Log Directory',
  'logs:manage:auto scroll': 'Toggle Auto Scroll',
  'logs:time': 'Time',
  'logs:level': 'Level',
  'logs:message': 'Message',
  'logs:open project folder': 'Open folder for this project in the file explorer',
};

// Texts a translation catalogue already holds stay as they are.
i18next.addResourceBundle('en', 'translation', LOG_PAGE_TEXTS, true, false);
