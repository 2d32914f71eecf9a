// The collections index: the page header, the heading row with its help
// button, and the collections grid.
import { useTranslation } from 'react-i18next';
import { Link } from '@tanstack/react-router';
import { CircleHelp, Layers, LayoutGrid } from 'lucide-react';
import { CollectionsGrid } from './CollectionsGrid';

export function CollectionsIndexPage() {
  const { t } = useTranslation();
  const what = t('collections:index:tooltip:what are collections');
  return (
    <div className="flex h-full flex-col gap-4 overflow-auto p-6" data-page="collections" data-collections-index>
      <header className="flex items-start gap-3">
        <span className="flex size-11 shrink-0 items-center justify-center rounded-xl bg-muted">
          <Layers size={22} aria-hidden />
        </span>
        <div className="min-w-0">
          <h1 className="text-xl font-semibold">Collections</h1>
          <p className="text-sm text-muted-foreground">{what}</p>
        </div>
        {/* Where a new group lands: reached from here, not only from the palette or a key. */}
        <Link
          to="/collections/groups"
          data-groups-link
          className="ml-auto inline-flex shrink-0 items-center gap-1.5 rounded-md border border-border px-3 py-1.5 text-sm hover:bg-muted"
        >
          <LayoutGrid size={14} aria-hidden />
          All groups
        </Link>
      </header>
      <div className="flex items-center gap-2">
        <h2 className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">{t('collections:index:heading:your collections')}</h2>
        <button
          type="button"
          aria-label={t('collections:index:aria:what are collections')}
          title={what}
          className="inline-flex size-5 items-center justify-center rounded-full border border-border text-muted-foreground hover:bg-muted"
        >
          <CircleHelp size={12} />
        </button>
        <div className="h-px flex-1 bg-border" />
      </div>
      <CollectionsGrid />
    </div>
  );
}
