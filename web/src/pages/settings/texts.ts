// The English texts of the performance and experimental settings pages.
export const SETTINGS_PAGE_TEXTS: Record<string, string> = {
  'settings:performance:section:title': 'Performance',
  'settings:performance:visual effects:title': 'Visual effects',
  'settings:performance:visual effects:description': 'Lower the graphical flair for a lighter, smoother client.',
  'settings:performance:visual effects:reduce:title': 'Reduce visual effects',
  'settings:performance:visual effects:reduce:description':
    'Replace the animated aurora backdrop with a flat background. Smoother on weaker GPUs and saves a little RAM/CPU.',
  'settings:performance:safety:title': 'Safety',
  'settings:performance:safety:description': 'Guard against a package change going wrong.',
  'settings:performance:safety:auto backup:title': 'Auto-backup before installs / updates',
  'settings:performance:safety:auto backup:description':
    'Automatically create a project backup just before package changes are applied, so a broken install or update is always recoverable.',
  'settings:performance:startup:title': 'Startup & background',
  'settings:performance:startup:description': 'Trade a little startup work for a faster, warmer app.',
  'settings:performance:startup:skip checks:title': 'Skip startup checks',
  'settings:performance:startup:skip checks:description': 'Skip the boot-time update check and Unity Hub scan for a faster cold start.',
  'settings:performance:startup:background refresh:title': 'Background repo refresh',
  'settings:performance:startup:background refresh:description':
    'Refresh repositories in the background at startup so package data is already warm when you open it.',
  'settings:performance:startup:resync:title': 'Project re-sync',
  'settings:performance:startup:resync:description':
    'How often projects are re-validated against disk in the background. Off skips it entirely (fastest for large project lists).',
  'features:off': 'Off',
  'settings:performance:startup:select:every minute': 'Every minute',
  'settings:performance:startup:select:every 5 min': 'Every 5 min',
  'settings:performance:startup:select:every 15 min': 'Every 15 min',
  'settings:split projects by type': 'Split Projects by Type',
  'settings:split projects by type description':
    'By default the Projects page is split into "Avatar Projects" and "World Projects" tabs. Turn this off to merge all projects back into a single list.',
  'settings:split projects by type toggle': 'Show Avatar and World projects as separate tabs',
  'settings:group manage packages': 'Group Manage Packages List',
  'settings:group manage packages description':
    'By default the Manage Packages list is split into sections so packages that need an update stand out. Turn this off to use the classic flat list.',
  'settings:group manage packages toggle': 'Group packages into "Needs updates", "Added", and "Not added"',
};
