// The assign dialog of the tag editor: one tag on or off for each of the
// packages a page handed the editor.
import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { assignChanges, filterPackages, type PackageRef } from '../../lib/packageLabels';
import { Button } from '../dialogParts';
import { DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from '../dialogs';
import { toastSuccess, toastThrownError } from '../toasts';
import { translatePlain as tp } from '../translate';
import { setPackageTags, usePackageTags } from './labelQueries';

const K = 'tag editor:';
const FIELD = 'h-8 rounded-md border border-border bg-background px-2.5 text-sm outline-none focus:ring-2 focus:ring-primary/50';

function AssignTag({ tag, packages, dialog }: { tag: string; packages: readonly PackageRef[]; dialog: DialogController<true> }) {
  const client = useQueryClient();
  const map = usePackageTags();
  const [checked, setChecked] = useState(() => new Set(packages.filter((p) => (map[p.id] ?? []).includes(tag)).map((p) => p.id)));
  const [search, setSearch] = useState('');
  const [applying, setApplying] = useState(false);
  const shown = filterPackages(packages, search);
  const apply = async () => {
    const changes = assignChanges(tag, packages, map, checked);
    if (changes.length === 0) {
      dialog.close(true);
      return;
    }
    setApplying(true);
    const results = await Promise.all(changes.map((c) => setPackageTags(client, c.id, c.tags)));
    setApplying(false);
    if (results.every(Boolean)) {
      toastSuccess(tp(`${K}assign dialog:toast:updated`, { tag, count: changes.length }));
      dialog.close(true);
    }
  };
  return (
    <div className="flex flex-col gap-3" data-assign-dialog>
      <DialogHeader>
        <DialogTitle>{tp(`${K}assign dialog:title`, { tag })}</DialogTitle>
      </DialogHeader>
      <input
        type="search"
        autoFocus
        aria-label="Search packages…"
        placeholder="Search packages…"
        className={FIELD}
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      <div className="h-72 overflow-auto rounded-md border border-border">
        {shown.map((p) => (
          <label
            key={p.id}
            className="flex items-center gap-2 border-b border-border px-3 py-1.5 text-sm last:border-b-0 hover:bg-muted"
            data-assign-package={p.id}
          >
            <input
              type="checkbox"
              checked={checked.has(p.id)}
              onChange={(e) => {
                const next = new Set(checked);
                if (e.target.checked) next.add(p.id);
                else next.delete(p.id);
                setChecked(next);
              }}
            />
            <span className="min-w-0 truncate">{p.displayName}</span>
          </label>
        ))}
      </div>
      <p className="text-xs text-muted-foreground">{tp(`${K}assign dialog:selected`, { selected: checked.size, count: packages.length })}</p>
      <DialogFooter>
        <Button disabled={applying} onClick={() => dialog.close(true)}>
          {tp('general:button:cancel')}
        </Button>
        <Button variant="primary" disabled={applying} onClick={() => void apply()}>
          Apply
        </Button>
      </DialogFooter>
    </div>
  );
}

export function openAssignTagDialog(tag: string, packages: readonly PackageRef[]) {
  return openSingleDialog(AssignTag, { tag, packages }).catch(toastThrownError);
}
