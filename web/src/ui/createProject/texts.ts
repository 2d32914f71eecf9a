// The English texts of the new-project dialog; the English catalogue carries
// them, and so does every other language's.
export const CREATE_PROJECT_TEXTS: Record<string, string> = {
  'projects:create new project': 'Create New Project',
  'projects:template': 'Template:',
  'projects:template:unity version': 'Unity Version:',
  'projects:latest': 'Latest',
  'projects:platform': 'Platform:',
  'projects:platform:windows': 'Windows (PC / VR)',
  'projects:platform:android': 'Android (Quest)',
  'projects:platform:ios': 'iOS',
  'projects:project name': 'Project Name:',
  'projects:project location': 'Location:',
  'projects:creating project...': 'Creating the project...',
  'projects:toast:creation information late': 'The project templates did not load in time. Try again in a moment.',
  'projects:toast:no templates': 'No project templates are available yet. Give the app a moment to finish starting and try again.',
  'projects:toast:project created': 'Project was created successfully.',
  'projects:toast:template not found': 'The template "{{name}}" could not be found. Open the dialog again to see the current templates.',
};
