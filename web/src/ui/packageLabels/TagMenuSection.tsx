// The tag section of a package's context menu: suggested tags the package
// lacks, then every tag with the package's own marked. Choosing one adds it
// at the end of the package's list or takes it out. A long list scrolls
// inside the menu, shows a bounded number of tags at once and gets a filter
// field that narrows it down.
import { useState, type KeyboardEvent } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { ContextMenu, DropdownMenu } from 'radix-ui';
import { Check, Sparkles } from 'lucide-react';
import { filterTagItems, menuItems, TAG_FILTER_FROM, toggleTag } from '../../lib/packageLabels';
import { translatePlain as tp } from '../translate';
import { TagDot } from './Chips';
import { setPackageTags, useKnownTags, usePackageTags } from './labelQueries';

export const MENU_ITEM = 'flex cursor-default items-center gap-2 rounded px-2 py-1.5 outline-none data-[highlighted]:bg-muted data-[disabled]:opacity-50';

export function TagMenuSection({
  packageId,
  suggested,
  kind = 'context',
}: {
  packageId: string;
  suggested?: readonly string[];
  kind?: 'context' | 'dropdown';
}) {
  const client = useQueryClient();
  const map = usePackageTags();
  const known = useKnownTags();
  const M = kind === 'context' ? ContextMenu : DropdownMenu;
  const current = map[packageId] ?? [];
  const [query, setQuery] = useState('');
  const choose = (tag: string) => void setPackageTags(client, packageId, toggleTag(current, tag));
  const items = menuItems(current, map, known, suggested);
  const filtering = items.filter((i) => i.kind === 'tag').length > TAG_FILTER_FROM;
  const { shown, more } = filterTagItems(items, filtering ? query : '');
  // Typed letters stay in the field (the menu would take them as a jump to an item); the arrows,
  // Escape and Tab still reach the menu.
  const keepKeys = (e: KeyboardEvent) => {
    if (!['ArrowDown', 'ArrowUp', 'Escape', 'Tab'].includes(e.key)) e.stopPropagation();
  };
  return (
    <M.Group data-tag-menu-section>
      <M.Label className="px-2 pt-1.5 pb-1 text-[11px] font-semibold tracking-wide text-muted-foreground uppercase">{tp('general:tags')}</M.Label>
      {filtering && (
        <input
          type="search"
          aria-label={tp('tag menu:filter')}
          placeholder={tp('tag menu:filter')}
          value={query}
          className="mx-1 mb-1 h-7 w-[calc(100%-0.5rem)] rounded border border-border bg-transparent px-2 text-sm outline-none focus-visible:ring-1 focus-visible:ring-ring"
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={keepKeys}
        />
      )}
      <div className="max-h-64 overflow-y-auto" data-tag-menu-list>
        {shown.map((item) =>
          item.kind === 'suggested' ? (
            <M.Item key={`s:${item.tag}`} className={MENU_ITEM} onSelect={() => choose(item.tag)}>
              <Sparkles size={14} aria-hidden />
              {tp('tag menu:suggested', { tag: item.tag })}
            </M.Item>
          ) : item.kind === 'tag' ? (
            <M.CheckboxItem key={`t:${item.tag}`} className={MENU_ITEM} checked={item.marked} onSelect={() => choose(item.tag)}>
              <TagDot tag={item.tag} />
              <span className="min-w-0 flex-1 truncate">{item.tag}</span>
              <M.ItemIndicator>
                <Check size={14} aria-hidden />
              </M.ItemIndicator>
            </M.CheckboxItem>
          ) : (
            <M.Item key="empty" disabled className={`${MENU_ITEM} text-muted-foreground`}>
              {tp('tag menu:no tags yet')}
            </M.Item>
          ),
        )}
        {more > 0 && (
          <div className="px-2 py-1 text-xs text-muted-foreground" data-tag-menu-more>
            {tp('tag menu:more', { count: more })}
          </div>
        )}
      </div>
    </M.Group>
  );
}
