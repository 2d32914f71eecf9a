// Where the enabled plugins' contributions go: their pages by location and
// their commands by menu (plugin order first, then manifest order), the keys
// of the tabs their pages become, and the context each menu hands the
// command it runs.
import type { PluginCommand, PluginManifest, PluginPage } from './plugins';
import { versionText, type PackageVersion } from './versions';

/** What a contributing plugin needs: its folder and its manifest's lists. */
export interface ContributingPlugin {
  folder: string;
  manifest: Pick<PluginManifest, 'name' | 'pages' | 'commands'>;
}

/** The pages shown at `location`: the plugins in their order, each one's pages in manifest order. */
export function pagesAt<P extends ContributingPlugin>(plugins: readonly P[], location: string): Array<{ plugin: P; page: PluginPage }> {
  return plugins.flatMap((plugin) => plugin.manifest.pages.filter((p) => p.location === location).map((page) => ({ plugin, page })));
}

/** The commands that list `menu`, in the same order. */
export function commandsFor<P extends ContributingPlugin>(plugins: readonly P[], menu: string): Array<{ plugin: P; command: PluginCommand }> {
  return plugins.flatMap((plugin) => plugin.manifest.commands.filter((c) => c.menus.includes(menu)).map((command) => ({ plugin, command })));
}

/** The key of a plugin page's tab on the Library page and the id of its tab on a project's page. */
export const pluginTabKey = (folder: string, pageId: string): string => `plugin:${folder}:${pageId}`;

/**
 * The plugin tabs of a page, keyed by `pluginTabKey`; a key two pages share (a plugin
 * may repeat a page id) stays with the first of them.
 */
export function pluginTabs<P extends ContributingPlugin>(
  pages: ReadonlyArray<{ plugin: P; page: PluginPage }>,
): Array<{ key: string; plugin: P; page: PluginPage }> {
  const seen = new Set<string>();
  const out: Array<{ key: string; plugin: P; page: PluginPage }> = [];
  for (const { plugin, page } of pages) {
    const key = pluginTabKey(plugin.folder, page.id);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push({ key, plugin, page });
  }
  return out;
}

/** The text under the Library page's title while a plugin's tab is shown. */
export const libraryTabBlurb = (pageTitle: string, pluginName: string): string => `Your ${pageTitle} projects, from the ${pluginName} plugin.`;

/**
 * The tab a project's page shows and the panels it keeps: a tab that went
 * (its plugin was turned off) gives way to the first tab, and its panel goes.
 */
export function projectTabsShown(active: string, opened: ReadonlySet<string>, ids: readonly string[]): { active: string; opened: ReadonlySet<string> } {
  const shown = ids.includes(active) ? active : ids[0];
  const kept = [...opened].filter((id) => ids.includes(id));
  return { active: shown, opened: kept.length === opened.size ? opened : new Set(kept) };
}

/** The context of a command of the "project" menu. */
export const projectCommandContext = (p: { path: string; name: string }) => ({ projectPath: p.path, projectName: p.name });

/** The context of a command of the "package" menu: the installed version as text, null when the package is not installed. */
export function packageCommandContext(
  projectPath: string,
  row: { id: string; displayName: string; installed?: { version: PackageVersion } | null },
): { projectPath: string; packageId: string; packageName: string; installedVersion: string | null } {
  return { projectPath, packageId: row.id, packageName: row.displayName, installedVersion: row.installed ? versionText(row.installed.version) : null };
}

/** The command a group's file item of the plugin opens with: the one with id "open-file", if any. */
export const openFileCommand = (manifest: Pick<PluginManifest, 'commands'>): PluginCommand | undefined => manifest.commands.find((c) => c.id === 'open-file');
