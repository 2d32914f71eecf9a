// The bulk controls of the package table's toolbar: "Start action", and while
// rows are selected "Hide selected" or "Unhide selected" and "Clear (n)".
import { useRef, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { Eye, EyeOff, Play, X } from 'lucide-react';
import { hiddenStateFor, updatesBadge } from '../../../../lib/bulkActions';
import type { PackageRow } from '../../../../lib/packageRows';
import { runStartAction } from '../../../../ui/changes';
import { setPackageHidden } from '../../../../ui/packageLabels';
import { translatePlain as tp } from '../../../../ui/translate';
import { usePageContext } from '../../context';
import type { BulkSelection } from './selection';
import { confirmStartAction } from './StartActionDialog';

export interface BulkControlsProps {
  projectPath: string;
  rows: readonly PackageRow[];
  selection: BulkSelection;
  hidden: ReadonlySet<string>;
  /** The look of the toolbar's buttons. */
  buttonClass: string;
}

export function BulkControls({ projectPath, rows, selection, hidden, buttonClass }: BulkControlsProps) {
  const client = useQueryClient();
  const { isLoading } = usePageContext();
  const [hiding, setHiding] = useState(false);
  const starting = useRef(false);
  const badge = updatesBadge(rows, tp);
  const selected = selection.ids;
  const hide = hiddenStateFor(selected, hidden);

  const start = async () => {
    // A second press while the dialog or its run is still going is ignored.
    if (starting.current) return;
    starting.current = true;
    try {
      const plan = await confirmStartAction(rows, selected);
      if (plan) await runStartAction(projectPath, plan);
    } finally {
      starting.current = false;
    }
  };
  // One package after the other; a failure is shown and keeps the selection.
  const setHidden = async () => {
    setHiding(true);
    try {
      for (const id of selected) if (!(await setPackageHidden(client, id, hide))) return;
      selection.clear();
    } finally {
      setHiding(false);
    }
  };

  return (
    <>
      <button type="button" className={buttonClass} disabled={isLoading} data-start-action onClick={() => void start()}>
        <Play size={14} aria-hidden />
        {tp('projects:manage:bulk:start action')}
        {badge && (
          <span data-updates-badge className="rounded-full bg-warning px-1.5 text-[11px] font-semibold text-warning-foreground">
            {badge}
          </span>
        )}
      </button>
      {selected.length > 0 && (
        <>
          <button
            type="button"
            className={buttonClass}
            disabled={isLoading || hiding}
            data-hide-selected={hide ? 'hide' : 'unhide'}
            onClick={() => void setHidden()}
          >
            {hide ? <EyeOff size={14} aria-hidden /> : <Eye size={14} aria-hidden />}
            {tp(hide ? 'projects:manage:bulk:hide selected' : 'projects:manage:bulk:unhide selected')}
          </button>
          <button
            type="button"
            className="inline-flex h-8 items-center gap-1 rounded-md px-2 text-sm text-muted-foreground hover:bg-muted"
            data-clear-selection
            onClick={selection.clear}
          >
            <X size={14} aria-hidden />
            {tp('projects:manage:bulk:clear', { count: selected.length })}
          </button>
        </>
      )}
    </>
  );
}
