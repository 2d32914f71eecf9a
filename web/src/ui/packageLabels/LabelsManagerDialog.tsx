// The manager of nicknames and hidden packages: every package that has one
// or both, to review or undo them in one place.
import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { filterEntries, managerEntries } from '../../lib/packageLabels';
import { Button } from '../dialogParts';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from '../dialogs';
import { toastThrownError } from '../toasts';
import { HiddenBadge } from './Chips';
import { setPackageHidden, setPackageNickname, useHiddenPackages, useNicknames } from './labelQueries';
import { openNicknameDialog } from './NicknameDialog';

function LabelsManager({ dialog }: { dialog: DialogController<true> }) {
  const client = useQueryClient();
  const nicknames = useNicknames();
  const hidden = useHiddenPackages();
  const [filter, setFilter] = useState('');
  const entries = managerEntries(nicknames, hidden);
  const shown = filterEntries(entries, filter);
  return (
    <div className="flex flex-col gap-3" data-labels-manager>
      <DialogHeader>
        <DialogTitle>Nicknames &amp; Hidden Packages</DialogTitle>
        <DialogDescription>
          Both are global — set from any page&apos;s right-click menu, they show the same way everywhere that package appears. Review or undo them here instead
          of hunting down the exact package again on whichever page you set it from.
        </DialogDescription>
      </DialogHeader>
      {entries.length === 0 ? (
        <p className="py-6 text-center text-sm text-muted-foreground">No packages are hidden or nicknamed yet.</p>
      ) : (
        <>
          <div className="flex items-center gap-2">
            <input
              type="search"
              aria-label="Filter…"
              placeholder="Filter…"
              className="h-8 flex-1 rounded-md border border-border bg-background px-2.5 text-sm outline-none focus:ring-2 focus:ring-primary/50"
              value={filter}
              onChange={(e) => setFilter(e.target.value)}
            />
            <span className="text-xs text-muted-foreground">
              {entries.length} package{entries.length === 1 ? '' : 's'}
            </span>
          </div>
          <div className="h-80 overflow-auto rounded-md border border-border">
            {shown.length === 0 ? (
              <p className="p-3 text-sm text-muted-foreground">No packages match “{filter.trim()}”.</p>
            ) : (
              shown.map((e) => (
                <div key={e.id} className="flex items-center gap-2 border-b border-border px-3 py-2 last:border-b-0" data-label-entry={e.id}>
                  <div className="min-w-0 flex-1">
                    <div className="flex items-center gap-2">
                      <b className="truncate">{e.nickname ?? e.id}</b>
                      {e.hidden && <HiddenBadge />}
                    </div>
                    {e.nickname && <div className="truncate font-mono text-xs text-muted-foreground">{e.id}</div>}
                  </div>
                  <Button className="h-7 px-2 text-xs" onClick={() => void openNicknameDialog(e.id, e.nickname ?? e.id, e.nickname)}>
                    {e.nickname ? 'Edit nickname' : 'Set nickname'}
                  </Button>
                  {e.nickname && (
                    <Button className="h-7 px-2 text-xs" onClick={() => void setPackageNickname(client, e.id, '')}>
                      Remove nickname
                    </Button>
                  )}
                  {e.hidden && (
                    <Button className="h-7 px-2 text-xs" onClick={() => void setPackageHidden(client, e.id, false)}>
                      Unhide
                    </Button>
                  )}
                </div>
              ))
            )}
          </div>
        </>
      )}
      <DialogFooter>
        <Button onClick={() => dialog.close(true)}>Close</Button>
      </DialogFooter>
    </div>
  );
}

export function openLabelsManagerDialog() {
  return openSingleDialog(LabelsManager, {}).catch(toastThrownError);
}
