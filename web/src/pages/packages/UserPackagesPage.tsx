// The User Packages page: the package folders offered to every project,
// with their nicknames and hidden marks, adding through the folder picker
// and removal after a confirmation that names the projects using them.
import { useState, type ReactNode } from 'react';
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { DropdownMenu } from 'radix-ui';
import { EyeOff, FolderPlus, LayoutGrid, List, MoreHorizontal, Package, PackageOpen, SearchX, Trash2 } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import { setOptimistic } from '../../lib/optimistic';
import { filterUserPackages, ownName, shownName, usedByText, userPackageVersion, type UserPackage } from '../../lib/userPackages';
import { Button, InlineError } from '../../ui/dialogParts';
import { DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from '../../ui/dialogs';
import { EmptyState, LoadingView } from '../../ui/EmptyState';
import { HiddenBadge, openLabelsManagerDialog, openNicknameDialog, setPackageHidden, useHiddenPackages, useNicknames } from '../../ui/packageLabels';
import { MENU_ITEM } from '../../ui/packageLabels/TagMenuSection';
import { useViewMode } from '../../ui/persisted';
import { useResourcesHeader } from '../../ui/SectionLayouts';
import { toastError, toastNormal, toastSuccess, toastThrownError } from '../../ui/toasts';
import { translatePlain as tp, translateRich } from '../../ui/translate';

const LIST_KEY = ['environmentGetUserPackages'];
const K = 'user packages:';

export async function addUserPackage(client: QueryClient) {
  try {
    const result = await commands.environmentAddUserPackageWithPicker<string>();
    if (result === 'InvalidSelection') toastError(tp(`${K}toast:invalid selection`));
    else if (result === 'AlreadyAdded') toastNormal(tp(`${K}toast:package already added`));
    else if (result === 'Successful') {
      toastSuccess(tp(`${K}toast:package added`));
      void client.invalidateQueries({ queryKey: LIST_KEY });
    }
  } catch (e) {
    toastThrownError(e);
  }
}

function ConfirmRemove({ entry, dialog }: { entry: UserPackage; dialog: DialogController<true> }) {
  const using = useQuery({
    queryKey: ['environmentFindProjectsUsingPackage', entry.package.name],
    queryFn: () => commands.environmentFindProjectsUsingPackage<Array<{ name: string; path: string }>>({ packageId: entry.package.name }),
    retry: false,
  });
  const warning = usedByText(Array.isArray(using.data) ? using.data : []);
  return (
    <form
      className="flex flex-col gap-3"
      data-remove-user-package
      onSubmit={(e) => {
        e.preventDefault();
        dialog.close(true);
      }}
    >
      <DialogHeader>
        <DialogTitle>Remove Package</DialogTitle>
      </DialogHeader>
      <p className="text-sm break-words">{translateRich(`${K}dialog:confirm remove description`, { name: ownName(entry), path: entry.path })}</p>
      {using.isPending ? (
        <p className="text-sm text-muted-foreground">Checking which projects use this…</p>
      ) : using.isError ? (
        <InlineError error={using.error} />
      ) : warning ? (
        <div role="status" className="rounded-md border border-amber-500/50 bg-amber-500/10 px-3 py-2 text-sm" data-used-by>
          <div className="font-medium">{warning}</div>
          <div className="text-muted-foreground">They won&apos;t be able to resolve this package again once it&apos;s removed here.</div>
        </div>
      ) : null}
      <DialogFooter>
        <Button onClick={() => dialog.close(undefined as never)}>Cancel</Button>
        <Button
          autoFocus
          type="submit"
          variant={warning ? 'outline' : 'destructive'}
          className={warning ? 'border-amber-500 bg-amber-500 text-black hover:bg-amber-400' : ''}
          data-warning={warning ? '' : undefined}
        >
          Remove Package
        </Button>
      </DialogFooter>
    </form>
  );
}

async function removeUserPackage(client: QueryClient, entry: UserPackage) {
  const ok = await openSingleDialog(ConfirmRemove, { entry });
  if (!ok) return;
  const before = setOptimistic<UserPackage[]>(client, LIST_KEY, (old) => old?.filter((e) => e.path !== entry.path));
  try {
    await commands.environmentRemoveUserPackages({ path: entry.path });
  } catch (e) {
    if (before) client.setQueryData(LIST_KEY, before);
    toastThrownError(e);
  } finally {
    void client.invalidateQueries({ queryKey: LIST_KEY });
  }
}

function ActionsMenu({ entry, nickname, hidden }: { entry: UserPackage; nickname: string | undefined; hidden: boolean }) {
  const client = useQueryClient();
  const name = shownName(entry, nickname ? { [entry.package.name]: nickname } : {});
  return (
    <DropdownMenu.Root>
      <DropdownMenu.Trigger asChild>
        <button type="button" aria-label={`Actions for ${name}`} title="More actions" className="rounded p-1.5 hover:bg-muted">
          <MoreHorizontal size={16} />
        </button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content align="end" sideOffset={4} className="z-50 min-w-44 rounded-md border border-border bg-card p-1 text-sm shadow-lg">
          <DropdownMenu.Item
            className={MENU_ITEM}
            onSelect={() => void openNicknameDialog(entry.package.name, ownName(entry), nickname).catch(toastThrownError)}
          >
            {nickname ? 'Edit nickname…' : 'Set nickname…'}
          </DropdownMenu.Item>
          <DropdownMenu.Item className={MENU_ITEM} onSelect={() => void setPackageHidden(client, entry.package.name, !hidden)}>
            {hidden ? 'Unhide package' : 'Hide package'}
          </DropdownMenu.Item>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

export function UserPackagesPage() {
  const client = useQueryClient();
  const query = useQuery({ queryKey: LIST_KEY, queryFn: () => commands.environmentGetUserPackages<UserPackage[]>(), retry: false });
  const nicknames = useNicknames();
  const hiddenList = useHiddenPackages();
  const [search, setSearch] = useState('');
  const [showHidden, setShowHidden] = useState(false);
  const [mode, setMode] = useViewMode('user-packages');
  const entries = Array.isArray(query.data) ? query.data : [];
  const hidden = new Set(hiddenList);
  const { shown, hiddenCount } = filterUserPackages(entries, { search, showHidden, hidden, nicknames });
  const add = () => void addUserPackage(client);

  const header = (
    <div className="flex flex-wrap items-center justify-end gap-2" data-user-package-controls>
      <input
        type="search"
        aria-label="Search packages"
        placeholder="Search packages…"
        className="h-8 w-56 rounded-md border border-border bg-background px-2.5 text-sm outline-none focus:ring-2 focus:ring-primary/50"
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      <button
        type="button"
        aria-label={mode === 'List' ? 'Grid View' : 'List View'}
        title={mode === 'List' ? 'Grid View' : 'List View'}
        className="inline-flex size-8 items-center justify-center rounded-md text-muted-foreground hover:bg-muted hover:text-foreground"
        onClick={() => setMode(mode === 'List' ? 'Grid' : 'List')}
      >
        {mode === 'List' ? <LayoutGrid size={16} /> : <List size={16} />}
      </button>
      {hiddenCount > 0 && (
        <button
          type="button"
          aria-pressed={showHidden}
          title={showHidden ? 'Hide manually-hidden packages again' : 'Show manually-hidden packages'}
          className={`inline-flex h-8 items-center gap-1.5 rounded-md border px-2.5 text-sm ${showHidden ? 'border-primary bg-primary/15 text-primary' : 'border-border hover:bg-muted'}`}
          onClick={() => setShowHidden(!showHidden)}
        >
          <EyeOff size={14} aria-hidden />
          Hidden ({hiddenCount})
        </button>
      )}
      <Button variant="primary" onClick={add}>
        <FolderPlus size={16} />
        Add Package
      </Button>
      <DropdownMenu.Root>
        <DropdownMenu.Trigger asChild>
          <button
            type="button"
            aria-label="More package actions"
            title="More package actions"
            className="inline-flex size-8 items-center justify-center rounded-md border border-border hover:bg-muted"
          >
            <MoreHorizontal size={16} />
          </button>
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content align="end" sideOffset={6} className="z-50 min-w-56 rounded-md border border-border bg-card p-1 text-sm shadow-lg">
            <DropdownMenu.Item className={MENU_ITEM} onSelect={add}>
              Add Package
            </DropdownMenu.Item>
            <DropdownMenu.Item className={MENU_ITEM} onSelect={() => void openLabelsManagerDialog()}>
              Manage nicknames &amp; hidden packages…
            </DropdownMenu.Item>
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
    </div>
  );
  useResourcesHeader(header);

  const nameCell = (e: UserPackage) => {
    const nick = nicknames[e.package.name]?.trim();
    return (
      <span className="flex min-w-0 flex-wrap items-center gap-1.5">
        <span className="truncate font-medium">{shownName(e, nicknames)}</span>
        {nick && <span className="text-xs text-muted-foreground">({ownName(e)})</span>}
        {hidden.has(e.package.name) && <HiddenBadge />}
      </span>
    );
  };
  const remove = (e: UserPackage) => void removeUserPackage(client, e).catch(toastThrownError);
  const removeButton = (e: UserPackage, label?: string) =>
    label ? (
      <Button variant="destructive" aria-label={`Remove ${shownName(e, nicknames)}`} className="h-7 px-2 text-xs" onClick={() => remove(e)}>
        {label}
      </Button>
    ) : (
      <button
        type="button"
        title="Remove Package"
        aria-label={`Remove ${shownName(e, nicknames)}`}
        className="rounded p-1.5 text-destructive hover:bg-destructive/10"
        onClick={() => remove(e)}
      >
        <Trash2 size={16} />
      </button>
    );

  let body: ReactNode;
  if (query.isPending) body = <LoadingView />;
  else if (query.isError)
    body = (
      <div className="flex flex-col items-start gap-3 px-6 py-4">
        <InlineError error={query.error} />
        <Button onClick={() => void query.refetch()}>Try again</Button>
      </div>
    );
  else if (mode === 'List')
    body =
      shown.length === 0 ? (
        <EmptyState icon={<SearchX />} title="No packages to show" hint="Use Add package at the top right, or clear the search." />
      ) : (
        <table className="w-full table-fixed border-collapse text-sm" data-user-package-table>
          <thead className="sticky top-0 z-10 bg-background">
            <tr className="text-left text-muted-foreground">
              <th className="w-[32%] px-2 py-1.5 font-medium">Name</th>
              <th className="px-2 py-1.5 font-medium">Path</th>
              <th className="w-24 px-2 py-1.5 font-medium">Version</th>
              <th className="w-20" />
            </tr>
          </thead>
          <tbody>
            {shown.map((e, i) => (
              <tr key={e.path} data-user-package={e.package.name} className={i % 2 ? 'bg-muted/40' : ''}>
                <td className="px-2 py-2">{nameCell(e)}</td>
                <td className="truncate px-2 py-2 text-muted-foreground" title={e.path}>
                  {e.path}
                </td>
                <td className="px-2 py-2">{userPackageVersion(e)}</td>
                <td className="px-1 py-1">
                  <span className="flex justify-end gap-1">
                    <ActionsMenu entry={e} nickname={nicknames[e.package.name]} hidden={hidden.has(e.package.name)} />
                    {removeButton(e)}
                  </span>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      );
  else if (shown.length === 0)
    body = search.trim() ? (
      <EmptyState icon={<SearchX />} title="No packages match your search" hint="Try a different name." />
    ) : (
      <EmptyState
        icon={<PackageOpen />}
        title="No user packages yet"
        hint="Point Orvandel at a folder that holds a package and it becomes available to every project."
        action={
          <Button variant="primary" onClick={add}>
            <FolderPlus size={16} />
            Add Package
          </Button>
        }
      />
    );
  else
    body = (
      <div className="grid gap-3 [grid-template-columns:repeat(auto-fill,minmax(190px,1fr))]" data-user-package-grid>
        {shown.map((e) => {
          const nick = nicknames[e.package.name]?.trim();
          return (
            <div key={e.path} data-user-package={e.package.name} className="flex flex-col gap-1.5 rounded-xl border border-border bg-card p-3">
              <Package size={22} className="text-primary" aria-hidden />
              <div className="flex min-w-0 flex-wrap items-center gap-1.5">
                <span className="truncate font-medium">{shownName(e, nicknames)}</span>
                {hidden.has(e.package.name) && <HiddenBadge />}
              </div>
              {nick && <div className="truncate text-xs text-muted-foreground">{ownName(e)}</div>}
              <div className="text-xs">v{userPackageVersion(e)}</div>
              <div className="truncate text-xs text-muted-foreground" title={e.path}>
                {e.path}
              </div>
              <div className="mt-auto flex items-center justify-between gap-2 border-t border-border pt-2">
                <ActionsMenu entry={e} nickname={nicknames[e.package.name]} hidden={hidden.has(e.package.name)} />
                {removeButton(e, 'Remove')}
              </div>
            </div>
          );
        })}
      </div>
    );

  return (
    <div className="h-full overflow-auto px-6 pt-2 pb-6" data-page="packagesUserPackages">
      {body}
    </div>
  );
}
