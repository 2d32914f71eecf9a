import { Construction } from 'lucide-react';
import { PAGES } from './catalogue';
import { EmptyState } from '../ui/EmptyState';

/** The body of a page that is not built yet: what the page will hold. */
export function Placeholder({ page, detail }: { page: keyof typeof PAGES; detail?: string }) {
  const info = PAGES[page];
  return (
    <div className="flex h-full flex-col" data-page={page}>
      <h1 className="px-6 pt-5 text-2xl font-semibold">{info.title}</h1>
      <EmptyState icon={<Construction />} title={info.summary} hint={detail} />
    </div>
  );
}
