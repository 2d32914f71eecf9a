// What removals that stopped part-way left in the versions folder: each
// removed version with what is still on disk, a second try and its folder.
import { useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { TriangleAlert } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import { leftoverSummary, readLeftovers } from '../../lib/blenderVersions';
import { Button } from '../../ui/dialogParts';
import { toastSuccess, toastThrownError } from '../../ui/toasts';

const LEFTOVERS_KEY = ['blenderVersionsRemovalLeftovers'];

export function RemovalLeftovers() {
  const client = useQueryClient();
  const leftovers =
    useQuery({
      queryKey: LEFTOVERS_KEY,
      queryFn: async () => readLeftovers(await commands.blenderVersionsRemovalLeftovers()),
      staleTime: 0,
      refetchOnMount: 'always',
    }).data ?? [];
  const [retrying, setRetrying] = useState<string | null>(null);
  if (leftovers.length === 0) return null;
  const retry = async (entry: string, folder: string) => {
    setRetrying(entry);
    try {
      await commands.blenderVersionsRemoveLeftover({ entry });
      toastSuccess(`Removed what was left of Blender ${folder}.`);
    } catch (e) {
      toastThrownError(e);
    } finally {
      setRetrying(null);
      await client.invalidateQueries({ queryKey: LEFTOVERS_KEY });
    }
  };
  return (
    <div className="flex flex-col gap-2" data-removal-leftovers>
      {leftovers.map((l) => (
        <div
          key={l.entry}
          data-leftover={l.folder}
          className="flex flex-wrap items-start gap-3 rounded-lg border border-destructive/40 bg-destructive/5 p-3 text-sm"
        >
          <TriangleAlert className="mt-0.5 size-4 shrink-0 text-destructive" />
          <div className="min-w-0 flex-1">
            <div className="font-medium" data-leftover-summary>
              {leftoverSummary(l)}
            </div>
            <ul className="mt-1 font-mono text-xs" data-leftover-entries>
              {l.left.map((path) => (
                <li key={path} className="truncate" title={path}>
                  {path}
                </li>
              ))}
              {l.count > l.left.length && <li className="text-muted-foreground">and {l.count - l.left.length} more</li>}
            </ul>
            <div className="mt-1 truncate text-xs text-muted-foreground" title={l.path}>
              {l.path}
            </div>
          </div>
          <div className="flex flex-wrap gap-1">
            <Button disabled={retrying === l.entry} onClick={() => void retry(l.entry, l.folder)}>
              {retrying === l.entry ? 'Removing…' : 'Retry removal'}
            </Button>
            <Button onClick={() => void commands.utilOpen({ path: l.path, ifNotExists: 'ErrorIfNotExists' }).catch(toastThrownError)}>Open folder</Button>
          </div>
        </div>
      ))}
    </div>
  );
}
