// Evaluated before the rest of the interface's modules (a chunk of its own that
// the entry imports first): asks the native side for what the first themed
// paint needs, so that the answers travel while the libraries evaluate and
// the first route renders (the theme, and the settings the setup frame shows
// its page with); and has the interface font decoded meanwhile.
import { prefetchTheme } from './ui/themeEngine';
import { mark } from './lib/timeline';
import { preloadInterfaceFont } from './lib/fonts';
import { askSettingsEarly } from './lib/settingsPrefetch';

mark('first module evaluated');
prefetchTheme();
askSettingsEarly();
preloadInterfaceFont();
