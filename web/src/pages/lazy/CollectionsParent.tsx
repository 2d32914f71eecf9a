// A page loaded on first use or by the idle preloader.
import { getRouteApi } from '@tanstack/react-router';
import { useTranslation } from 'react-i18next';
import { Layers } from 'lucide-react';
import { useCollections } from '../collections/data';
import { GroupsGridPage } from '../collections/GroupsGridPage';
import { EmptyState } from '../../ui/EmptyState';

const parent = getRouteApi('/_main/collections/$parentId');

export default function CollectionsParent() {
  const { t } = useTranslation();
  const { parentId } = parent.useParams();
  const collection = useCollections().find((c) => c.id === parentId);
  return (
    <div className="p-6">
      {collection ? (
        <GroupsGridPage parentCollection={collection} groupIdFilter={new Set(collection.groupIds ?? [])} />
      ) : (
        <EmptyState icon={<Layers />} title={t('collections:index:empty:collection not found')} />
      )}
    </div>
  );
}
