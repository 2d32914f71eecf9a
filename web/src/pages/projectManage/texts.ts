// The English texts of the project manage page; the English catalogue
// carries them, and so does every other language's.
export const PROJECT_MANAGE_TEXTS: Record<string, string> = {
  'projects:manage:tooltip:back to projects': 'Back to projects',
  'projects:manage:project location': 'Located at: <path>{{path}}</path>',
  'projects:manage:unity version': 'Unity version:',
  'projects:manage:suggest resolve': 'Some required packages for this project are not installed.<br>It is strongly recommended to install the packages.',
  'projects:manage:button:resolve': 'Install Packages',
  'projects:manage:suggest unity migration':
    'Your project is using Unity 2019 which is no longer supported by VIRoze SDK. VIRoze recommends you migrate your project to Unity 2022.',
  'projects:manage:suggest unity patch migration':
    'Your project is using a bit older version of Unity 2022. VIRoze recommends you migrate your project to newer version of Unity 2022.',
  'projects:manage:suggest unity 6 migration':
    'Unity 6 (6000.0.67f1) is installed. You can move this project to Unity 6 and the VIRoze SDK 3.11 beta. Make a backup first.',
  'projects:manage:suggest unity china to international migration':
    'Your project is using China version of Unity. We recommend you to use International version of Unity for better compatibility with VIRoze.',
  'projects:manage:button:unity migrate': 'Migrate Project',
  'projects:menuitem:forget unity path': 'Forget Unity for this Project',
  'projects:menuitem:backup': 'Make Backup',
  'projects:toast:forgot unity path': 'Forgot Unity for this project.',
};
