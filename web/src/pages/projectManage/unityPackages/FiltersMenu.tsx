// The tab's "Package Filters" menu: the tags to list, with the number of
// library items carrying each, and "Untagged".
import { DropdownMenu } from 'radix-ui';
import { ChevronDown, SlidersHorizontal } from 'lucide-react';
import { UNTAGGED } from '../../../lib/projectUnityPackages';
import { TagDot } from '../../../ui/packageLabels';
import { translatePlain as tp } from '../../../ui/translate';
import { FilterCheck, TOOL_BUTTON } from '../packages/Toolbar';

export function FiltersMenu({
  selected,
  setSelected,
  entries,
}: {
  selected: ReadonlySet<string>;
  setSelected: (s: Set<string>) => void;
  entries: ReadonlyArray<{ tag: string; count: number }>;
}) {
  const toggle = (tag: string) => {
    const next = new Set(selected);
    if (next.has(tag)) next.delete(tag);
    else next.add(tag);
    setSelected(next);
  };
  return (
    <DropdownMenu.Root modal={false}>
      <DropdownMenu.Trigger className={TOOL_BUTTON} data-unity-package-filters>
        <SlidersHorizontal size={14} aria-hidden />
        {tp('projects:manage:button:package filters')}
        {selected.size > 0 && (
          <span data-unity-filter-badge className="rounded-full bg-primary px-1.5 text-[11px] font-semibold text-primary-foreground">
            {selected.size}
          </span>
        )}
        <ChevronDown size={12} aria-hidden className="opacity-60" />
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          align="end"
          sideOffset={4}
          data-unity-filters-menu
          className="z-50 flex max-h-96 w-[16rem] flex-col overflow-auto rounded-lg border border-border bg-popover p-1 text-popover-foreground shadow-xl"
        >
          <div className="flex items-center justify-between px-2 py-1">
            <span className="text-xs font-semibold tracking-wide text-muted-foreground uppercase">{tp('general:tags')}</span>
            {selected.size > 0 && (
              <DropdownMenu.Item
                className="cursor-default text-xs text-primary outline-none hover:underline"
                data-unity-clear-filters
                onSelect={(e) => {
                  e.preventDefault();
                  setSelected(new Set());
                }}
              >
                {tp('projects:manage:unity packages:button:clear filters')}
              </DropdownMenu.Item>
            )}
          </div>
          <FilterCheck checked={selected.has(UNTAGGED)} testId={UNTAGGED} onToggle={() => toggle(UNTAGGED)}>
            {tp('general:untagged')}
          </FilterCheck>
          {entries.length === 0 ? (
            <p className="px-2 py-1.5 text-sm text-muted-foreground">{tp('projects:manage:menu:no tags yet')}</p>
          ) : (
            entries.map(({ tag, count }) => (
              <FilterCheck key={tag} checked={selected.has(tag)} testId={`tag:${tag}`} count={count} onToggle={() => toggle(tag)}>
                <span className="inline-flex items-center gap-1.5">
                  <TagDot tag={tag} />
                  {tag}
                </span>
              </FilterCheck>
            ))
          )}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
