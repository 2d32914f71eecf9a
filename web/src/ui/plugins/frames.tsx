// Plugin files in sandboxed frames: a page, a page filling its area, the
// hidden background pages of the enabled plugins, and the lists of pages and
// menu commands other parts of the interface place.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Puzzle } from 'lucide-react';
import { pluginFileUrl, type PluginPage } from '../../lib/plugins';
import { frameContext, type FrameKind } from '../../lib/pluginHost';
import { Button } from '../dialogParts';
import { registerFrame, setEnabledSnapshot, unregisterFrame, updateFrameContext, deliverEvent, frameLoaded, type Registration } from './host';
import { useEnabledPlugins, type EnabledPlugin } from './queries';
import { POST_PACKAGE_CHANGES } from '../../lib/changes';

/**
 * A plugin file in a frame whose only sandbox permission is running scripts.
 * The frame is registered before its address is set, so the first hello is
 * the document the host loaded; `onLost` hears when another document took it.
 */
export function PluginFrame({
  plugin,
  file,
  context,
  kind = 'page',
  className = '',
  onLost,
}: {
  plugin: EnabledPlugin;
  file: string;
  context: Record<string, unknown>;
  kind?: FrameKind;
  className?: string;
  onLost?: () => void;
}) {
  const ref = useRef<HTMLIFrameElement>(null);
  const reg = useRef<Registration | null>(null);
  const contextText = JSON.stringify(context);
  const latest = useRef({ context, onLost });
  latest.current = { context, onLost };
  const url = pluginFileUrl(plugin.folder, file);
  useEffect(() => {
    const frame = ref.current;
    const win = frame?.contentWindow;
    if (!frame || !win) return;
    const r = registerFrame(win, { pluginId: plugin.folder, kind, context: latest.current.context, onLost: () => latest.current.onLost?.() });
    reg.current = r;
    const loaded = () => frameLoaded(win, r);
    frame.addEventListener('load', loaded);
    frame.src = url;
    return () => {
      frame.removeEventListener('load', loaded);
      unregisterFrame(win, r);
      reg.current = null;
    };
  }, [plugin.folder, kind, url]);
  useEffect(() => {
    const win = ref.current?.contentWindow;
    if (win && reg.current) updateFrameContext(win, reg.current, JSON.parse(contextText) as Record<string, unknown>);
  }, [contextText]);
  return (
    <iframe
      ref={ref}
      title={`${plugin.manifest.name} plugin`}
      sandbox="allow-scripts"
      hidden={kind === 'background'}
      className={className}
      data-plugin-frame={plugin.folder}
    />
  );
}

/** A plugin's page filling its area; when its document was replaced, the unavailable state with a way to load it again. */
export function PluginPageView({
  plugin,
  page,
  extraContext = {},
  className = '',
}: {
  plugin: EnabledPlugin;
  page: PluginPage;
  extraContext?: Record<string, unknown>;
  className?: string;
}) {
  const [generation, setGeneration] = useState(0);
  const [lost, setLost] = useState(false);
  if (lost) {
    return (
      <PluginUnavailable>
        <Button
          onClick={() => {
            setLost(false);
            setGeneration((g) => g + 1);
          }}
        >
          Load the page again
        </Button>
      </PluginUnavailable>
    );
  }
  return (
    <PluginFrame
      key={generation}
      plugin={plugin}
      file={page.entry}
      context={frameContext('page', plugin.folder, page.id, extraContext)}
      className={`size-full border-0 bg-transparent ${className}`}
      onLost={() => setLost(true)}
    />
  );
}

export function PluginUnavailable({ children }: { children?: ReactNode }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 p-8 text-center" data-plugin-unavailable>
      <Puzzle size={32} className="text-muted-foreground" aria-hidden />
      <p className="font-medium">This plugin page isn&apos;t available.</p>
      <p className="text-sm text-muted-foreground">The plugin may be turned off. Check Settings, Plugins.</p>
      {children}
    </div>
  );
}

/** The background pages of the enabled plugins, kept for the window's life; a new version replaces its frame. */
export function PluginBackgroundHost() {
  const plugins = useEnabledPlugins();
  setEnabledSnapshot(plugins);
  useEffect(() => {
    const answer = () => deliverEvent('packages-changed', {});
    document.addEventListener(POST_PACKAGE_CHANGES, answer);
    return () => document.removeEventListener(POST_PACKAGE_CHANGES, answer);
  }, []);
  return (
    <div hidden data-plugin-backgrounds>
      {plugins
        .filter((p) => p.manifest.background !== undefined)
        .map((p) => (
          <PluginFrame key={`${p.folder}@${p.manifest.version}`} plugin={p} file="_background.html" kind="background" context={{ pluginId: p.folder }} />
        ))}
    </div>
  );
}
