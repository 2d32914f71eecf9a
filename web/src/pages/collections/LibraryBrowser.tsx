// The projects page's collection browser (Library mode): the collections
// grid, one collection's groups and one group, each opened in place.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ArrowLeft, Layers } from 'lucide-react';
import { EmptyState } from '../../ui/EmptyState';
import { CollectionsGrid } from './CollectionsGrid';
import { useCollections } from './data';
import { GroupDetailPage } from './GroupDetailPage';
import { GroupsGridPage } from './GroupsGridPage';

type View = { kind: 'grid' } | { kind: 'collection'; id: string } | { kind: 'group'; id: string; from: string | null };

function Back({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" className="inline-flex h-8 w-fit items-center gap-1 rounded-md px-2 text-sm hover:bg-muted" onClick={onClick}>
      <ArrowLeft size={14} /> Back
    </button>
  );
}

export function LibraryBrowser() {
  const { t } = useTranslation();
  const [view, setView] = useState<View>({ kind: 'grid' });
  const collections = useCollections();
  if (view.kind === 'grid')
    return (
      <div className="flex flex-col gap-3 overflow-auto p-4" data-library-collections>
        <h2 className="text-lg font-semibold">Collections</h2>
        <CollectionsGrid onOpenCollection={(id) => setView({ kind: 'collection', id })} />
      </div>
    );
  if (view.kind === 'collection') {
    const c = collections.find((x) => x.id === view.id);
    return (
      <div className="flex flex-1 flex-col gap-3 p-4" data-library-collection>
        <Back onClick={() => setView({ kind: 'grid' })} />
        {c ? (
          <GroupsGridPage parentCollection={c} groupIdFilter={new Set(c.groupIds ?? [])} onOpenGroup={(id) => setView({ kind: 'group', id, from: c.id })} />
        ) : (
          <EmptyState icon={<Layers />} title={t('collections:index:empty:collection not found')} />
        )}
      </div>
    );
  }
  const from = view.from;
  return (
    <div className="flex flex-1 flex-col" data-library-group={view.id}>
      <GroupDetailPage collectionId={view.id} onBack={() => setView(from ? { kind: 'collection', id: from } : { kind: 'grid' })} />
    </div>
  );
}
