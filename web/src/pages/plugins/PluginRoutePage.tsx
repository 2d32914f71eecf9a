// A plugin's sidebar page: its header, then the page in a frame filling the rest.
import { PluginPageView, PluginUnavailable } from '../../ui/plugins/frames';
import { PluginPageIcon } from '../../ui/plugins/contributions';
import { useEnabledPlugins, usePlugins } from '../../ui/plugins/queries';

export function PluginRoutePage({ pluginId, pageId }: { pluginId: string; pageId: string }) {
  const loaded = usePlugins().data !== undefined;
  const plugins = useEnabledPlugins();
  const plugin = plugins.find((p) => p.folder === pluginId);
  const page = plugin?.manifest.pages.find((p) => p.id === pageId);
  return (
    <div className="flex h-full min-h-0 flex-col gap-3 px-6 pt-5 pb-4" data-page="pluginPage">
      {plugin && page ? (
        <>
          <header className="flex items-start gap-3">
            <span className="flex size-11 shrink-0 items-center justify-center rounded-xl bg-muted text-foreground">
              <PluginPageIcon plugin={plugin} page={page} size={22} />
            </span>
            <div className="min-w-0">
              <h1 className="text-2xl font-semibold">{page.title}</h1>
              <p className="text-sm text-muted-foreground">{`From the ${plugin.manifest.name} plugin`}</p>
            </div>
          </header>
          <div className="min-h-0 flex-1">
            <PluginPageView key={`${plugin.folder}/${page.id}`} plugin={plugin} page={page} />
          </div>
        </>
      ) : (
        loaded && <PluginUnavailable />
      )}
    </div>
  );
}
