// The collapsible section header and the category dropdown that the item
// pages share: they take their items and labels as arguments.
import type { ReactNode } from 'react';
import { Popover } from 'radix-ui';
import { Check, ChevronDown, ChevronRight } from 'lucide-react';

/** A section's header: chevron, label and count; `grip` is drawn on hover for draggable sections. */
export function CollapsibleSectionHeader({
  sectionKey,
  label,
  count,
  collapsed,
  onToggle,
  grip,
  className = '',
}: {
  sectionKey: string;
  label: string;
  count: number;
  collapsed: boolean;
  onToggle: () => void;
  grip?: ReactNode;
  className?: string;
}) {
  return (
    <div className={`group flex items-center gap-1 ${className}`} data-section-header={sectionKey}>
      <button
        type="button"
        aria-expanded={!collapsed}
        className="flex min-w-0 flex-1 items-center gap-1.5 rounded px-1 py-1 text-left text-sm font-semibold hover:bg-muted"
        onClick={onToggle}
      >
        {collapsed ? <ChevronRight size={14} /> : <ChevronDown size={14} />}
        <span className="truncate">{label}</span>
        <span className="font-normal text-muted-foreground">({count})</span>
      </button>
      {grip && <span className="opacity-0 group-hover:opacity-100 focus-within:opacity-100">{grip}</span>}
    </div>
  );
}

export function CheckToggle({ checked, onClick, children }: { checked: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      role="menuitemcheckbox"
      aria-checked={checked}
      onClick={onClick}
      className="flex w-full items-center gap-2 rounded px-2 py-1 text-left text-sm hover:bg-muted"
    >
      <span className="flex size-4 shrink-0 items-center justify-center">{checked && <Check size={14} />}</span>
      <span className="min-w-0 flex-1 truncate">{children}</span>
    </button>
  );
}

export const POPOVER_CLASS = 'z-50 rounded-md border border-border bg-popover p-1.5 text-popover-foreground shadow-lg';

export interface DropdownItem {
  key: string;
  label: string;
  count: number;
}

/** The category dropdown: the button's label, "All" clearing the selection, and a toggle per item with its count. */
export function CategoryDropdownView({
  label,
  allLabel,
  total,
  items,
  selected,
  onChange,
}: {
  label: string;
  allLabel: string;
  total: number;
  items: readonly DropdownItem[];
  selected: ReadonlySet<string>;
  onChange: (next: Set<string>) => void;
}) {
  const toggle = (key: string) => {
    const next = new Set(selected);
    if (next.has(key)) next.delete(key);
    else next.add(key);
    onChange(next);
  };
  return (
    <Popover.Root>
      <Popover.Trigger asChild>
        <button
          type="button"
          data-category-dropdown
          className="inline-flex h-8 max-w-[14rem] items-center gap-1 rounded-md px-2 text-sm font-medium hover:bg-muted"
        >
          <span className="truncate">{label}</span>
          <ChevronDown size={14} className="shrink-0" />
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content align="start" sideOffset={6} className={`${POPOVER_CLASS} w-60`} aria-label="Categories">
          <CheckToggle checked={selected.size === 0} onClick={() => onChange(new Set())}>
            {allLabel} <span className="text-muted-foreground">({total})</span>
          </CheckToggle>
          <div className="my-1 h-px bg-border" />
          {items.map((c) => (
            <CheckToggle key={c.key} checked={selected.has(c.key)} onClick={() => toggle(c.key)}>
              {c.label} <span className="text-muted-foreground">({c.count})</span>
            </CheckToggle>
          ))}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
