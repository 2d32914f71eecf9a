import type { ReactNode } from 'react';
import { Construction } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import type { PAGES } from './catalogue';
import { EmptyState } from '../ui/EmptyState';

/** The body of a page that is not built yet: what the page will hold, and the controls it has so far. */
export function Placeholder({ page, detail, children }: { page: keyof typeof PAGES; detail?: string; children?: ReactNode }) {
  const { t } = useTranslation();
  return (
    <div className="flex h-full flex-col" data-page={page}>
      <h1 className="px-6 pt-5 text-2xl font-semibold">{t(`pages:${page}:title`)}</h1>
      <EmptyState icon={<Construction />} title={t(`pages:${page}:summary`)} hint={detail} />
      {children}
    </div>
  );
}
