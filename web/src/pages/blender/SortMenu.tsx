// The Library view's sort menu: six keys with a check on the current one and
// a direction toggle; every choice goes through the page's sorting save.
import { useState } from 'react';
import { Popover } from 'radix-ui';
import { useTranslation } from 'react-i18next';
import { ArrowDown, ArrowUp, ArrowUpDown } from 'lucide-react';
import { LIBRARY_SORT_KEYS, librarySortChecked, librarySortPick, librarySortToggle } from '../../lib/blenderLibraryMode';
import type { BlenderSortBase, BlenderSorting } from '../../lib/blenderVersions';
import { CheckToggle, moveMenuFocus, POPOVER_CLASS } from '../../ui/widgets';

const LABELS: Record<(typeof LIBRARY_SORT_KEYS)[number], string> = {
  channel: 'blender:channel',
  version: 'general:version',
  name: 'general:name',
  category: 'projects:type',
  addedAt: 'general:created at',
  lastModified: 'general:last modified',
};

export function SortMenu({ sorting, setSorting }: { sorting: BlenderSorting; setSorting: (s: BlenderSorting) => void }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const checked = librarySortChecked(sorting);
  const reversed = sorting !== 'custom' && sorting.endsWith('Reversed');
  const title = t('blender:library:tooltip:sort by');
  const pick = (next: BlenderSorting) => {
    setOpen(false);
    setSorting(next);
  };
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger asChild>
        <button
          type="button"
          title={title}
          aria-label={title}
          data-sort-filled={sorting !== 'custom' || undefined}
          className={`inline-flex size-8 items-center justify-center rounded-md border border-border ${sorting !== 'custom' ? 'bg-primary text-primary-foreground' : 'hover:bg-muted'}`}
        >
          <ArrowUpDown size={15} />
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content align="start" sideOffset={6} className={`${POPOVER_CLASS} w-52`} role="menu" aria-label={title} onKeyDown={moveMenuFocus}>
          {LIBRARY_SORT_KEYS.map((k: BlenderSortBase & keyof typeof LABELS) => (
            <CheckToggle key={k} checked={checked === k} onClick={() => pick(librarySortPick(sorting, k))}>
              {t(LABELS[k])}
            </CheckToggle>
          ))}
          <div className="my-1 h-px bg-border" />
          <button
            type="button"
            role="menuitem"
            className="flex w-full items-center gap-2 rounded px-2 py-1 text-left text-sm hover:bg-muted"
            onClick={() => pick(librarySortToggle(sorting))}
          >
            {reversed ? <ArrowUp size={14} /> : <ArrowDown size={14} />}
            {reversed ? t('blender:library:ascending') : t('blender:library:descending')}
          </button>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
