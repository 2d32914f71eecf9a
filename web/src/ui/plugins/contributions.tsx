// What the enabled plugins add to the interface's own lists: their pages by
// location, their menu commands by menu, and a page's icon. Light enough for
// the sidebar and the menus; the frames and the host load with the pages.
import { useMemo } from 'react';
import { Puzzle } from 'lucide-react';
import { commandsFor, pagesAt } from '../../lib/pluginContributions';
import { pluginFileUrl, type PluginCommand, type PluginPage } from '../../lib/plugins';
import { useEnabledPlugins, type EnabledPlugin } from './queries';

/** A page's icon: its image file, else the puzzle. */
export function PluginPageIcon({ plugin, page, size = 18 }: { plugin: EnabledPlugin; page: PluginPage; size?: number }) {
  if (page.icon === undefined) return <Puzzle size={size} aria-hidden />;
  return <img src={pluginFileUrl(plugin.folder, page.icon)} alt="" width={size} height={size} className="shrink-0" />;
}

/** The pages of the enabled plugins shown at `location`, in list and manifest order. */
export function usePluginPages(location: string): Array<{ plugin: EnabledPlugin; page: PluginPage }> {
  const plugins = useEnabledPlugins();
  return useMemo(() => pagesAt(plugins, location), [plugins, location]);
}

/** The commands of the enabled plugins that list `menu`, in list and manifest order. */
export function usePluginMenuCommands(menu: string): Array<{ plugin: EnabledPlugin; command: PluginCommand }> {
  const plugins = useEnabledPlugins();
  return useMemo(() => commandsFor(plugins, menu), [plugins, menu]);
}

/**
 * Runs a plugin's command in its background page (`runPluginCommand` of the
 * host), loading the host first when no plugin frame has loaded it yet.
 */
export function runPluginMenuCommand(pluginId: string, commandId: string, context: Record<string, unknown> = {}): void {
  import('./host').then((host) => host.runPluginCommand(pluginId, commandId, context)).catch((e: unknown) => console.error('plugin command', e));
}
