// The selection parts of a package row: its checkbox, the chip of a selected
// row, and the Ctrl/Meta click on the row itself.
import type { MouseEvent } from 'react';
import { canSelect, isRowToggleTarget, rowChip, type BulkChip as Chip } from '../../../../lib/bulkActions';
import type { PackageRow } from '../../../../lib/packageRows';
import { translatePlain as tp } from '../../../../ui/translate';

const CHIP_LOOK: Record<Chip, string> = {
  install: 'border-emerald-500/50 bg-emerald-500/15 text-emerald-500',
  update: 'border-sky-500/50 bg-sky-500/15 text-sky-500',
  remove: 'border-red-500/50 bg-red-500/15 text-red-500',
};

export function BulkChip({ row }: { row: PackageRow }) {
  const chip = rowChip(row);
  return (
    <span data-bulk-chip={chip} className={`inline-flex h-5 shrink-0 items-center rounded border px-1.5 text-[11px] font-medium ${CHIP_LOOK[chip]}`}>
      {tp(`projects:manage:bulk:chip:${chip}`)}
    </span>
  );
}

export function SelectCheckbox({
  row,
  name,
  selected,
  disabled,
  onClick,
}: {
  row: PackageRow;
  name: string;
  selected: boolean;
  disabled: boolean;
  onClick: (id: string, range: boolean) => void;
}) {
  return (
    <input
      type="checkbox"
      aria-label={`Select ${name}`}
      data-select-row={row.id}
      className="size-4 accent-primary disabled:opacity-40"
      checked={selected}
      disabled={disabled || !canSelect(row)}
      onChange={() => {}}
      onClick={(e) => {
        e.stopPropagation();
        onClick(row.id, e.shiftKey);
      }}
    />
  );
}

/** The row's own click: with Ctrl or Meta it toggles a selectable row, unless it lands on one of the row's controls. */
export function rowToggleClick(row: PackageRow, onClick: (id: string, range: boolean) => void, disabled: boolean) {
  return (e: MouseEvent) => {
    if (disabled || !(e.ctrlKey || e.metaKey) || !canSelect(row)) return;
    if (!isRowToggleTarget(e.target instanceof Element ? e.target : null)) return;
    e.preventDefault();
    onClick(row.id, e.shiftKey);
  };
}
