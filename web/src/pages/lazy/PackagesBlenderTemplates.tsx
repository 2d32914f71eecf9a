// A page loaded on first use or by the idle preloader.
import { TemplatesPage } from '../blender/TemplatesPage';

export default function PackagesBlenderTemplates() {
  return <TemplatesPage />;
}
