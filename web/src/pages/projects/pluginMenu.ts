// The plugins' commands of the "project" menu, provided by the page to every row's menu.
import { createContext } from 'react';
import type { PluginMenuCommand } from '../../lib/projectRow';

/** Plugin commands of the "project" menu; the plugin host provides them. */
export const PluginMenuContext = createContext<{
  commands: PluginMenuCommand[];
  run: (c: PluginMenuCommand, context: { projectPath: string; projectName: string }) => void;
}>({
  commands: [],
  run: () => {},
});
