// The English texts of the launch-arguments editor.
import i18next from 'i18next';

export const LAUNCH_ARGS_TEXTS: Record<string, string> = {
  'projects:dialog:use default command line arguments': 'Use Default Command-line Arguments',
  'projects:dialog:customize command line arguments': 'Customize Command-line Arguments',
  'projects:dialog:empty command line arguments': 'Command-line Arguments is empty.',
  'projects:hint:some arguments are empty': 'Some arguments are empty.',
  'general:button:add': 'Add',
  'general:button:reset': 'Reset',
};
// Texts a translation catalogue already holds stay as they are.
i18next.addResourceBundle('en', 'translation', LAUNCH_ARGS_TEXTS, true, false);
