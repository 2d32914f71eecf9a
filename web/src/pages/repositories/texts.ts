// The English texts of the Repositories page and the add-repository flows,
// added to the English catalogue when the page's code loads (other languages
// fall back to them until their catalogues carry the keys).
import i18next from 'i18next';

export const REPOSITORY_TEXTS: Record<string, string> = {
  'vpm repositories:source:official': 'Official',
  'vpm repositories:source:curated': 'Curated',
  'vpm repositories:button:add repository': 'Add Repository',
  'vpm repositories:button:import repositories': 'Import Repository List',
  'vpm repositories:button:export repositories': 'Export Repository List',
  'vpm repositories:url': 'URL',
  'vpm repositories:remove repository': 'Remove Repository',
  'vpm repositories:tooltip:remove curated or official repository': 'You cannot remove curated or official repository',
  'vpm repositories:dialog:confirm remove description': 'Do you want to remove the repository <b>{{name}}</b>?',
  'vpm repositories:dialog:enter repository info': 'Enter information about the repository.',
  'vpm repositories:dialog:headers': 'Headers',
  'vpm repositories:dialog:header name': 'Header Name',
  'vpm repositories:dialog:header value': 'Header Value',
  'vpm repositories:hint:invalid header names': 'Header name is invalid.',
  'vpm repositories:hint:duplicate headers': 'Header name is duplicated.',
  'vpm repositories:hint:invalid header values': 'Header value is invalid.',
  'vpm repositories:dialog:confirm repository list': "You're about to add the following repositories. Do you want to continue?",
  'vpm repositories:dialog:repository with headers': '{{repoUrl}} (with headers)',
  'vpm repositories:dialog:unparsable lines list': 'Following lines in the repository list are unparsable so they are ignored.',
  'vpm repositories:dialog:downloading repositories...': 'Downloading repositories...',
  'vpm repositories:dialog:downloaded n/m': 'Downloaded {{downloaded}}/{{totalCount}}',
  'vpm repositories:dialog:confirm packages list':
    "You're about to add the following repositories with packages. Errored repositories will not be added. Do you want to continue?",
  'vpm repositories:dialog:adding repositories...': 'Adding repositories...',
  'vpm repositories:dialog:downloading...': 'Downloading the repository...',
  'vpm repositories:toast:invalid url': 'The URL is invalid.',
  'vpm repositories:toast:load failed': 'Failed to download the repository: {{message}}',
  'vpm repositories:dialog:already added': 'This repository was already added.',
  'vpm repositories:dialog:url duplicated': 'The repository URL is same as repository named <b>{{name}}</b>.',
  'vpm repositories:dialog:id duplicated': 'The repository ID is same as repository named <b>{{name}}</b>.',
  'vpm repositories:dialog:name': 'Name: <b>{{name}}</b>',
  'vpm repositories:dialog:url': 'URL: {{url}}',
  'vpm repositories:dialog:packages': 'Packages:',
  'vpm repositories:toast:repository added': 'The repository was added successfully.',
};

// Texts a translation catalogue already holds stay as they are.
i18next.addResourceBundle('en', 'translation', REPOSITORY_TEXTS, true, false);
