// The translated texts of the Info settings page; the English catalogue
// carries them, and so does every other language's. The page writes its
// other texts in English.
export const INFO_TEXTS: Record<string, string> = {
  'settings:receive beta updates': 'Receive Beta Updates',
  'settings:beta updates description':
    'Get new versions sooner, with new features and fixes before everyone else. Beta versions may have more bugs than stable ones.',
  'settings:use zur scheme description':
    "The <code>zur:</code> URL scheme is used to open ZUR to add a repository from web browsers.<br>As an alternative to the ZUR, you can use Orvandel as an application to add repository from web browsers.<br>If this is enabled, Orvandel will register <code>zur:</code> URL scheme handler on startup.<br>After (re)installing/upgrading ZUR, you need to re-start Orvandel or manually register with the button below to override ZUR's registration.",
  'settings:register zur scheme now': 'Register URL Scheme Handler Now',
  'settings:toast:zur scheme installed': 'Orvandel was registered as the <code>zur:</code> URL scheme handler.',
  'settings:licenses description': 'Click <l>here</l> to view licenses of the projects used in Orvandel.',
  'settings:system information': 'System Information',
  'settings:os': 'OS',
  'settings:architecture': 'Architecture',
  'settings:webview version': 'Webview Version',
};
