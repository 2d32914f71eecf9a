// The plugin list, as every part of the interface that places plugins reads
// it: fetched once and changed only when the plugins page says so.
import { useMemo } from 'react';
import { useQuery, type QueryClient } from '@tanstack/react-query';
import { commands } from '../../bridge/invoke';
import { normalizePluginManifest, type InstalledPlugin, type PluginManifest } from '../../lib/plugins';

export const PLUGINS_KEY = ['plugins'] as const;

export const pluginsQuery = {
  queryKey: PLUGINS_KEY,
  queryFn: () => commands.pluginsList<InstalledPlugin[]>(),
  staleTime: Infinity,
};

export function usePlugins() {
  return useQuery(pluginsQuery);
}

/**
 * Reads the list again after a change. A first read still on its way was answered before the
 * change, and an invalidation would only wait for it (a fetch in flight is restarted only once
 * the query holds data), so it is cancelled first.
 */
export async function refreshPlugins(client: QueryClient): Promise<void> {
  await client.cancelQueries({ queryKey: PLUGINS_KEY });
  await client.invalidateQueries({ queryKey: PLUGINS_KEY });
}

/** An enabled plugin with its manifest's lists filled. */
export type EnabledPlugin = InstalledPlugin & { manifest: PluginManifest };

/** The enabled plugins that have a manifest, in list order, their manifests normalised. */
export function useEnabledPlugins(): EnabledPlugin[] {
  const { data } = usePlugins();
  return useMemo(() => (data ?? []).flatMap((p) => (p.enabled && p.manifest ? [{ ...p, manifest: normalizePluginManifest(p.manifest) }] : [])), [data]);
}
