// The dependents dialog and the sync-back dialog of the package table.
import { useQuery } from '@tanstack/react-query';
import { commands } from '../../../bridge/invoke';
import { findDependents, type PackageRow } from '../../../lib/packageRows';
import { otherProjectsText } from '../../../lib/packageTable';
import { Button } from '../../../ui/dialogParts';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from '../../../ui/dialogs';
import { toastSuccess, toastThrownError } from '../../../ui/toasts';
import { translatePlain as tp, translateRich } from '../../../ui/translate';
import { TABLE_KEYS } from './queries';
import './texts';

function DependentsDialog({ row, rows, dialog }: { row: PackageRow; rows: readonly PackageRow[]; dialog: DialogController<void> }) {
  const found = findDependents(row.id, rows);
  const direct = found.filter((d) => d.direct);
  const transitive = found.filter((d) => !d.direct);
  const group = (title: string, list: typeof found, kind: string, muted: boolean) =>
    list.length > 0 && (
      <section data-dependents={kind} className="flex flex-col gap-1">
        <h3 className={`text-xs font-semibold uppercase tracking-wide ${muted ? 'text-muted-foreground' : ''}`}>{title}</h3>
        <ul className={`flex flex-col gap-0.5 text-sm ${muted ? 'text-muted-foreground' : ''}`}>
          {list.map((d) => (
            <li key={d.id} data-dependent={d.id}>
              {d.displayName}
            </li>
          ))}
        </ul>
      </section>
    );
  return (
    <div className="flex flex-col gap-3" data-dependents-dialog>
      <DialogHeader>
        <DialogTitle>{tp('projects:manage:dialog:dependents title', { name: row.displayName })}</DialogTitle>
      </DialogHeader>
      {found.length === 0 ? (
        <p className="text-sm text-muted-foreground">{tp('projects:manage:dialog:dependents none')}</p>
      ) : (
        <>
          {group(tp('projects:manage:dialog:dependents direct'), direct, 'direct', false)}
          {group(tp('projects:manage:dialog:dependents transitive'), transitive, 'transitive', true)}
        </>
      )}
      <DialogFooter>
        <Button onClick={() => dialog.close()}>{tp('general:button:close')}</Button>
      </DialogFooter>
    </div>
  );
}

export const openDependentsDialog = (row: PackageRow, rows: readonly PackageRow[]) => openSingleDialog(DependentsDialog, { row, rows });

interface SyncInputs {
  projectPath: string;
  displayName: string;
  packageId: string;
  folder: string;
}

interface ProjectRef {
  path: string;
  name: string;
}

function SyncBackDialog({ projectPath, displayName, packageId, folder, dialog }: SyncInputs & { dialog: DialogController<boolean> }) {
  const others = useQuery({
    queryKey: TABLE_KEYS.usingPackage(packageId),
    queryFn: async () => {
      const v = await commands.environmentFindProjectsUsingPackage<unknown>({ packageId });
      return Array.isArray(v) ? (v as ProjectRef[]) : [];
    },
    retry: false,
  }).data;
  const names = (others ?? []).filter((p) => p.path !== projectPath).map((p) => p.name);
  const also = otherProjectsText(names);
  return (
    <div className="flex flex-col gap-3" data-sync-back-dialog>
      <DialogHeader>
        <DialogTitle>Sync “{displayName}” back to its source?</DialogTitle>
        <DialogDescription>
          This copies the package&apos;s files, exactly as they currently are in this project, over the local folder it was added from:
        </DialogDescription>
      </DialogHeader>
      <pre data-sync-folder className="overflow-x-auto rounded-md border border-border bg-muted px-2 py-1.5 font-mono text-xs">
        {folder}
      </pre>
      <p className="text-sm font-medium text-warning">Anything at that folder not also present in this project&apos;s copy will be lost.</p>
      {also && (
        <p className="text-sm text-muted-foreground" data-sync-others>
          {also}
        </p>
      )}
      <DialogFooter>
        <Button onClick={() => dialog.close(false)}>{tp('general:button:cancel')}</Button>
        <Button className="bg-warning-button text-warning-foreground hover:opacity-90" onClick={() => dialog.close(true)}>
          Sync
        </Button>
      </DialogFooter>
    </div>
  );
}

/** Asks, then copies the project's copy of a user package over its source folder. */
export async function syncBackToSource(inputs: SyncInputs) {
  const go = await openSingleDialog(SyncBackDialog, inputs);
  if (!go) return;
  try {
    await commands.projectSyncUserPackageToSource({ projectPath: inputs.projectPath, packageId: inputs.packageId });
    toastSuccess(`Synced “${inputs.displayName}” back to its source.`);
  } catch (e) {
    toastThrownError(e);
  }
}

function PrereleaseConfirm({ dialog }: { dialog: DialogController<boolean> }) {
  return (
    <div className="flex flex-col gap-3" data-prerelease-dialog>
      <DialogHeader>
        <DialogTitle>{tp('settings:dialog:show prerelease packages')}</DialogTitle>
        <DialogDescription>{translateRich('settings:dialog:show prerelease packages description')}</DialogDescription>
      </DialogHeader>
      <DialogFooter>
        <Button onClick={() => dialog.close(false)}>{tp('general:button:cancel')}</Button>
        <Button className="bg-warning-button text-warning-foreground hover:opacity-90" onClick={() => dialog.close(true)}>
          {tp('settings:dialog:enable show prerelease packages')}
        </Button>
      </DialogFooter>
    </div>
  );
}

export const confirmShowPrerelease = async () => (await openSingleDialog(PrereleaseConfirm, {})) === true;
