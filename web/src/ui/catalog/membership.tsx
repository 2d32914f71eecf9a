// Whether catalog packages and repositories are added to the package
// manager, and the actions that add and remove them.
import { useCallback, useMemo, useRef } from 'react';
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { commands } from '../../bridge/invoke';
import {
  addedRepositoryUrls,
  addedWithRepositoryText,
  isPackageAdded as packageAdded,
  normalizeRepoUrl,
  repoByPackageId as byPackage,
  shownRepositoryName,
  type CatalogPackage,
  type CatalogRepository,
} from '../../lib/catalog';
import type { RepositoriesInfo } from '../../lib/repositories';
import { Button } from '../dialogParts';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from '../dialogs';
import { toastError, toastNormal, toastThrownError } from '../toasts';
import { CATALOG_KEY } from './queries';

const EMPTY_IDS: string[] = [];

// Actions already running, by package or repository; a second start of one does nothing.
const running = new Set<string>();
async function singleFlight(key: string, run: () => Promise<void>) {
  if (running.has(key)) return;
  running.add(key);
  try {
    await run();
  } finally {
    running.delete(key);
  }
}

const REPOS_INFO_KEY = ['environmentRepositoriesInfo'];
const DISABLED_KEY = ['environmentCatalogDisabledPackageIds'];

/**
 * Writes what a command just did into the switched-off list, before the action's key is
 * released: a click that comes after the answer but before the list is read again then acts on
 * the list as it is, not as it was. A read still on its way (begun before the change) is dropped.
 */
async function markDisabled(client: QueryClient, ids: readonly string[], disabled: boolean) {
  await client.cancelQueries({ queryKey: DISABLED_KEY });
  client.setQueryData<string[]>(DISABLED_KEY, (old) => {
    const next = new Set(Array.isArray(old) ? old : []);
    for (const id of ids) {
      if (disabled) next.add(id);
      else next.delete(id);
    }
    return [...next];
  });
}

function refreshAfterChange(client: QueryClient, withCatalog: boolean) {
  void client.invalidateQueries({ queryKey: REPOS_INFO_KEY });
  void client.invalidateQueries({ queryKey: DISABLED_KEY });
  void client.invalidateQueries({ queryKey: ['environmentPackages'] });
  if (withCatalog) void client.invalidateQueries({ queryKey: CATALOG_KEY });
}

const isHttpsUrl = (v: unknown): v is string => {
  if (typeof v !== 'string') return false;
  try {
    return new URL(v).protocol === 'https:';
  } catch {
    return false;
  }
};

function ConfirmVpmmRepository({ url, name, dialog }: { url: string; name: string; dialog: DialogController<true> }) {
  return (
    <form
      className="flex flex-col gap-3"
      data-vpmm-confirm
      onSubmit={(e) => {
        e.preventDefault();
        dialog.close(true);
      }}
    >
      <DialogHeader>
        <DialogTitle>Add repository?</DialogTitle>
      </DialogHeader>
      <DialogDescription>
        <span className="break-all">{`Add the repository ${url} to get ${name}?`}</span>
      </DialogDescription>
      <DialogFooter>
        <Button onClick={() => dialog.close(undefined as never)}>Cancel</Button>
        <Button autoFocus type="submit" variant="primary">
          Add
        </Button>
      </DialogFooter>
    </form>
  );
}

export interface CatalogMembership {
  reposInfoQuery: ReturnType<typeof useQuery<RepositoriesInfo>>;
  addedRepoUrls: Set<string>;
  repoByPackageId: Map<string, CatalogRepository>;
  disabledPackageIds: Set<string>;
  isPackageAdded: (p: Pick<CatalogPackage, 'id'>) => boolean;
  toggleCatalogPackage: (p: CatalogPackage) => Promise<void>;
  addRepository: (r: CatalogRepository) => Promise<void>;
  removeRepository: (r: CatalogRepository) => Promise<void>;
}

/** The membership of the packages and repositories of `repositories` (the catalog's list). */
export function useCatalogMembership(repositories: readonly CatalogRepository[]): CatalogMembership {
  const client = useQueryClient();
  const reposInfoQuery = useQuery({
    queryKey: REPOS_INFO_KEY,
    queryFn: () => commands.environmentRepositoriesInfo<RepositoriesInfo>(),
  });
  const disabledQuery = useQuery({
    queryKey: DISABLED_KEY,
    queryFn: () => commands.environmentCatalogDisabledPackageIds<string[]>(),
  });
  const users = reposInfoQuery.data?.user_repositories;
  const addedRepoUrls = useMemo(() => addedRepositoryUrls(users), [users]);
  const repoMap = useMemo(() => byPackage(repositories, addedRepoUrls), [repositories, addedRepoUrls]);
  const disabledList = Array.isArray(disabledQuery.data) ? disabledQuery.data : EMPTY_IDS;
  const disabledPackageIds = useMemo(() => new Set(disabledList), [disabledList]);

  const actions = useMemo(() => {
    const isPackageAdded = (p: Pick<CatalogPackage, 'id'>) => packageAdded(p.id, repoMap, addedRepoUrls, disabledPackageIds);

    const toggleCatalogPackage = (p: CatalogPackage) =>
      singleFlight(`pkg:${p.id}`, async () => {
        const name = p.display_name || p.id;
        try {
          // The lists as the cache holds them now: an earlier action may have changed them since this render.
          const addedNow = addedRepositoryUrls(client.getQueryData<RepositoriesInfo>(REPOS_INFO_KEY)?.user_repositories);
          const disabledNow = client.getQueryData<string[]>(DISABLED_KEY);
          const repo = byPackage(repositories, addedNow).get(p.id);
          let url = repo?.url;
          let throughVpmm = false;
          if (!repo) {
            const vpmm = p.sources?.includes('vpmm') ?? false;
            if (vpmm) {
              const answer = await commands.vpmmPackageRepoUrl<string | null>({ packageId: p.id }).catch(() => null);
              if (isHttpsUrl(answer)) url = answer;
            }
            if (!url) {
              toastError(
                vpmm
                  ? `VPMM doesn't have a repository on file for ${name} -- it may only be available as a direct download from VPMM's own page.`
                  : `Couldn't find a source repository for ${name} -- its repo's index may be unreachable.`,
              );
              return;
            }
            // A repository named by the service is added only when the user agrees.
            if (!(await openSingleDialog(ConfirmVpmmRepository, { url, name }))) return;
            throughVpmm = true;
          }
          const added = addedNow.has(normalizeRepoUrl(url!));
          const disabled = Array.isArray(disabledNow) && disabledNow.includes(p.id);
          if (added && !disabled) {
            await commands.environmentCatalogSetPackageDisabled({ packageId: p.id, disabled: true });
            await markDisabled(client, [p.id], true);
            toastNormal(`Removed ${name}`, 'remove');
          } else if (added) {
            await commands.environmentCatalogSetPackageDisabled({ packageId: p.id, disabled: false });
            await markDisabled(client, [p.id], false);
            toastNormal(`Added ${name}`, 'insert');
          } else {
            const answer = await commands.environmentAddRepository<string>({ url: url!, headers: {} });
            if (answer === 'BadUrl') {
              toastError(`Invalid repository URL: ${url!}`);
              return;
            }
            const others = (repo?.package_ids ?? []).filter((id) => id !== p.id);
            if (others.length) await commands.environmentCatalogSetPackagesDisabled({ packageIds: others, disabled: true });
            // A package switched off before still is: the one asked for shows up now.
            if (disabled) await commands.environmentCatalogSetPackageDisabled({ packageId: p.id, disabled: false });
            await markDisabled(client, others, true);
            await markDisabled(client, [p.id], false);
            // The key is held until the repository shows as added, so a next click removes the package.
            await client.refetchQueries({ queryKey: REPOS_INFO_KEY });
            // The whole repository came in, its other packages off: the toast says so.
            const repoName = repo ? shownRepositoryName(repo) : url!;
            toastNormal(addedWithRepositoryText(name, repoName, others.length), 'insert');
          }
          refreshAfterChange(client, throughVpmm);
        } catch (e) {
          toastThrownError(e);
        }
      });

    const addRepository = (r: CatalogRepository) =>
      singleFlight(`repo:${r.url}`, async () => {
        try {
          const answer = await commands.environmentAddRepository<string>({ url: r.url, headers: {} });
          if (answer === 'BadUrl') {
            toastError(`Invalid repository URL: ${r.url}`);
            return;
          }
          refreshAfterChange(client, false);
          toastNormal(`Added repository: ${shownRepositoryName(r)}`, 'insert');
        } catch (e) {
          toastThrownError(e);
        }
      });

    const removeRepository = async (r: CatalogRepository) => {
      const wanted = normalizeRepoUrl(r.url);
      const user = users?.find((u) => u.url && normalizeRepoUrl(u.url) === wanted);
      if (!user) return;
      try {
        await commands.environmentRemoveRepository({ index: user.index, expectedId: user.id });
        refreshAfterChange(client, false);
        toastNormal(`Removed repository: ${shownRepositoryName(r)}`, 'remove');
      } catch (e) {
        toastThrownError(e);
      }
    };

    return {
      addedRepoUrls,
      repoByPackageId: repoMap,
      disabledPackageIds,
      isPackageAdded,
      toggleCatalogPackage,
      addRepository,
      removeRepository,
    };
  }, [client, repositories, addedRepoUrls, repoMap, disabledPackageIds, users]);
  // The query's result is a new object on every render; the actions keep their identity while the data stays.
  return { ...actions, reposInfoQuery };
}

/** A stable function that always calls the latest `fn`: cards keep their memo while the membership changes. */
export function useLatest<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const ref = useRef(fn);
  ref.current = fn;
  return useCallback((...args: A) => ref.current(...args), []);
}
