// The right-click menu of a group.
import { useTranslation } from 'react-i18next';
import type { GroupEntry } from '../../lib/groups';
import { FloatingMenu, MenuItem, MenuSeparator, StatusSection, type MenuAt } from '../../ui/widgets';

export interface GroupMenuActions {
  open: () => void;
  toggleFavorite: () => void;
  rename: () => void;
  duplicate: () => void;
  exportGroup: () => void;
  setStatus: (s: string | null) => void;
  remove: () => void;
}

export function GroupContextMenu({
  at,
  group,
  statusColours,
  actions,
  onClose,
}: {
  at: MenuAt;
  group: GroupEntry;
  statusColours?: Record<string, string>;
  actions: GroupMenuActions;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const run = (f: () => void) => () => {
    onClose();
    f();
  };
  const fav = group.favorite === true;
  return (
    <FloatingMenu x={at.x} y={at.y} onClose={onClose} label={group.name}>
      <MenuItem label={t('collections:groups:menuitem:open collection')} onClick={run(actions.open)} />
      <MenuItem
        label={fav ? t('collections:groups:menuitem:unstar') : t('collections:groups:menuitem:star as favorite')}
        active={fav}
        onClick={run(actions.toggleFavorite)}
      />
      <MenuItem label={t('collections:groups:menuitem:rename')} onClick={run(actions.rename)} />
      <MenuItem label={t('collections:groups:menuitem:duplicate')} onClick={run(actions.duplicate)} />
      <MenuItem label={t('collections:groups:menuitem:export collection')} onClick={run(actions.exportGroup)} />
      <MenuSeparator />
      <StatusSection current={group.status ?? null} colours={statusColours} onSetStatus={(s) => run(() => actions.setStatus(s))()} />
      <MenuSeparator />
      <MenuItem destructive label={t('collections:groups:menuitem:delete collection')} onClick={run(actions.remove)} />
    </FloatingMenu>
  );
}
