// The English texts of opening a project in Unity; the English catalogue
// carries them, and so does every other language's.
export const OPEN_UNITY_TEXTS: Record<string, string> = {
  'projects:button:open unity': 'Open Unity',
  'projects:toast:match version unity not found':
    'Unity {{unity}} is not found. Please install Unity in your computer or add a Unity version in the Orvandel settings.',
  'projects:toast:loading unity from unity hub': 'Loading Unity from Unity Hub...',
  'projects:toast:unity already running': 'Unity is already running.',
  'projects:dialog:select unity header': 'Select Unity',
  'projects:dialog:multiple unity found': 'Multiple Unity installations of the version were found.',
  'projects:dialog:keep using this version': 'Keep using this version',
  'general:button:continue': 'Continue',
  'projects:dialog:unity not found': 'Unity was not found',
  'projects:dialog:unity version of the project not found':
    'The project is using Unity {{unity}} but it was not found.<br>Please install Unity {{unity}} with Unity Hub and restart Orvandel.',
  'projects:dialog:install via orvandel': 'Install {{unity}} (via Orvandel)',
  'projects:dialog:use different installed unity': 'Use a Different Installed Version',
  'projects:dialog:open unity hub': 'Open Unity Hub',
  'projects:dialog:unity not found but china found': 'Unity was not found but China version of Unity was found',
  'projects:dialog:unity version of the project not found but china found':
    'The project is using Unity {{expectedUnity}} but it was not found.<br>The China version of it, Unity {{chinaUnity}}, is installed. Do you want to use it?',
  'projects:dialog:use china version': 'Use China Version of Unity',
  'projects:dialog:unity not found but international found': 'Unity was not found but international version of Unity was found',
  'projects:dialog:unity version of the project not found but international found':
    'The project is using Unity {{expectedUnity}} but it was not found.<br>The international version of it, Unity {{internationalUnity}}, is installed. Do you want to use it?',
  'projects:dialog:use international version': 'Use international Version of Unity',
};
