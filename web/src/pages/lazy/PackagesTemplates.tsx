// A page loaded on first use or by the idle preloader.
import { TemplatesPage } from '../templates/TemplatesPage';

export default function PackagesTemplates() {
  return <TemplatesPage />;
}
