// A page loaded on first use or by the idle preloader.
import { PluginsPage } from '../plugins/PluginsPage';

export default function Plugins() {
  return <PluginsPage />;
}
