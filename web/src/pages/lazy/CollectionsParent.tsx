// A page loaded on first use or by the idle preloader.
import { getRouteApi } from '@tanstack/react-router';
import { useTranslation } from 'react-i18next';
import { Layers } from 'lucide-react';
import { useCollectionsQuery } from '../collections/data';
import { GroupsGridPage } from '../collections/GroupsGridPage';
import { EmptyState } from '../../ui/EmptyState';

const parent = getRouteApi('/_main/collections/$parentId');

export default function CollectionsParent() {
  const { t } = useTranslation();
  const { parentId } = parent.useParams();
  const query = useCollectionsQuery();
  const collection = query.data.find((c) => c.id === parentId);
  return (
    <div className="h-full overflow-auto p-6" data-page="collectionsParent">
      {collection ? (
        <GroupsGridPage parentCollection={collection} groupIdFilter={new Set(collection.groupIds ?? [])} />
      ) : (
        query.isFetched && <EmptyState icon={<Layers />} title={t('collections:index:empty:collection not found')} />
      )}
    </div>
  );
}
