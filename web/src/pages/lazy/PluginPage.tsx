// A page loaded on first use or by the idle preloader.
import { getRouteApi } from '@tanstack/react-router';
import { PluginRoutePage } from '../plugins/PluginRoutePage';

const plugin = getRouteApi('/_main/plugins/$pluginId/$pageId');

export default function PluginPage() {
  const p = plugin.useParams();
  return <PluginRoutePage pluginId={p.pluginId} pageId={p.pageId} />;
}
