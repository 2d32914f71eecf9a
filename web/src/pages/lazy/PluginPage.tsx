// A page loaded on first use or by the idle preloader.
import { getRouteApi } from '@tanstack/react-router';
import { Placeholder } from '../Placeholder';

const plugin = getRouteApi('/_main/plugins/$pluginId/$pageId');

export default function PluginPage() {
  const p = plugin.useParams();
  return <Placeholder page="pluginPage" detail={`${p.pluginId} / ${p.pageId}`} />;
}
