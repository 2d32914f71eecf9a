import type { ReactNode } from 'react';
import { Construction } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import type { PAGES } from './catalogue';
import { EmptyState } from '../ui/EmptyState';

/** Says plainly that a page (or a part of one) is not built yet, then what it is to hold. */
export function NotBuiltYet({ summary, detail }: { summary: string; detail?: string }) {
  const { t } = useTranslation();
  return (
    <div data-not-built>
      <EmptyState
        icon={<Construction />}
        title={t('pages:not built yet')}
        hint={
          <>
            {summary}
            {detail && (
              <>
                <br />
                {detail}
              </>
            )}
          </>
        }
      />
    </div>
  );
}

/** The body of a page that is not built yet: that it is not, what the page will hold, and the controls it has so far. */
export function Placeholder({ page, detail, children }: { page: keyof typeof PAGES; detail?: string; children?: ReactNode }) {
  const { t } = useTranslation();
  return (
    <div className="flex h-full flex-col" data-page={page}>
      <h1 className="px-6 pt-5 text-2xl font-semibold">{t(`pages:${page}:title`)}</h1>
      <NotBuiltYet summary={t(`pages:${page}:summary`)} detail={detail} />
      {children}
    </div>
  );
}
