// The listing page of one repository of the catalog: its name, address and
// known packages, and the action that adds or removes it (for the official
// and curated repositories, the switch that turns them off or on again).
import { useState } from 'react';
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useRouter } from '@tanstack/react-router';
import { ArrowLeft, ExternalLink } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import {
  BUILTIN_REPOSITORIES,
  CURATED_REPO_ID,
  OFFICIAL_REPO_ID,
  builtinRepositoryIdByUrl,
  findRepository,
  normalizeRepoUrl,
  shownRepositoryName,
  viroDerivedCatalog,
  type CatalogPackage,
  type CatalogRepository,
  type GuiPackage,
} from '../../lib/catalog';
import type { RepositoriesInfo } from '../../lib/repositories';
import { Button } from '../../ui/dialogParts';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from '../../ui/dialogs';
import { toastError, toastNormal, toastThrownError } from '../../ui/toasts';

interface CatalogAnswer {
  catalog: { packages: CatalogPackage[]; repositories: CatalogRepository[] };
  stale: boolean;
}

function invalidatePackages(client: QueryClient) {
  void client.invalidateQueries({ queryKey: ['environmentRepositoriesInfo'] });
  void client.invalidateQueries({ queryKey: ['environmentPackages'] });
}

async function addRepository(client: QueryClient, repo: CatalogRepository) {
  try {
    const answer = await commands.environmentAddRepository<string>({ url: repo.url, headers: {} });
    if (answer === 'BadUrl') {
      toastError(`Invalid repository URL: ${repo.url}`);
      return;
    }
    invalidatePackages(client);
    toastNormal(`Added repository: ${shownRepositoryName(repo)}`, 'insert');
  } catch (e) {
    toastThrownError(e);
  }
}

async function removeRepository(client: QueryClient, info: RepositoriesInfo | undefined, repo: CatalogRepository) {
  const wanted = normalizeRepoUrl(repo.url);
  const user = info?.user_repositories.find((r) => r.url && normalizeRepoUrl(r.url) === wanted);
  if (!user) return;
  try {
    await commands.environmentRemoveRepository({ index: user.index, expectedId: user.id });
    invalidatePackages(client);
    toastNormal(`Removed repository: ${shownRepositoryName(repo)}`, 'remove');
  } catch (e) {
    toastThrownError(e);
  }
}

function ConfirmUninstall({ name, dialog }: { name: string; dialog: DialogController<true> }) {
  return (
    <form
      className="flex flex-col gap-3"
      onSubmit={(e) => {
        e.preventDefault();
        dialog.close(true);
      }}
    >
      <DialogHeader>
        <DialogTitle>{`Uninstall ${name}?`}</DialogTitle>
      </DialogHeader>
      <DialogDescription>
        {`This turns off VIRoze's own ${name} repo. Every package it provides stops showing up anywhere in Orvandel -- Browse, dependency links, Manage Packages -- until you turn it back on. Anything already installed in a project is left alone.`}
      </DialogDescription>
      <DialogFooter>
        <Button onClick={() => dialog.close(undefined as never)}>Cancel</Button>
        <Button autoFocus type="submit" variant="destructive">
          Uninstall
        </Button>
      </DialogFooter>
    </form>
  );
}

function BuiltinToggle({ repoId }: { repoId: string }) {
  const client = useQueryClient();
  const state = useQuery({
    queryKey: ['virOfficialCuratedState'],
    queryFn: () => commands.environmentVirOfficialCuratedState<{ official_ignored: boolean; curated_ignored: boolean }>(),
  });
  const [busy, setBusy] = useState(false);
  const ignored = repoId === OFFICIAL_REPO_ID ? state.data?.official_ignored : state.data?.curated_ignored;
  const name = BUILTIN_REPOSITORIES.find((r) => r.id === repoId)!.name;
  const toggle = async () => {
    if (!ignored && !(await openSingleDialog(ConfirmUninstall, { name }))) return;
    setBusy(true);
    try {
      const value = !ignored;
      if (repoId === OFFICIAL_REPO_ID) await commands.environmentSetIgnoreOfficialRepository({ value });
      else await commands.environmentSetIgnoreCuratedRepository({ value });
      await commands.environmentRefetchPackages();
      void client.invalidateQueries({ queryKey: ['virOfficialCuratedState'] });
      void client.invalidateQueries({ queryKey: ['environmentPackages'] });
      if (value) toastNormal(`Uninstalled ${name}`, 'remove');
      else toastNormal(`Reinstalled ${name}`, 'insert');
    } catch (e) {
      toastThrownError(e);
    } finally {
      setBusy(false);
    }
  };
  if (!state.data) return null;
  return (
    <Button variant={ignored ? 'outline' : 'destructive'} disabled={busy} onClick={(e) => (e.stopPropagation(), void toggle())}>
      {ignored ? 'Reinstall' : 'Uninstall'}
    </Button>
  );
}

export function RepositoryListing({ url }: { url: string }) {
  const client = useQueryClient();
  const router = useRouter();
  const catalog = useQuery({ queryKey: ['catalogFetch'], queryFn: () => commands.catalogFetchSwr<CatalogAnswer>(), staleTime: 600000, retry: false });
  const packages = useQuery({ queryKey: ['environmentPackages'], queryFn: () => commands.environmentPackages<GuiPackage[]>() });
  const info = useQuery({ queryKey: ['environmentRepositoriesInfo'], queryFn: () => commands.environmentRepositoriesInfo<RepositoriesInfo>() });

  const back = (
    <Button onClick={() => router.history.back()}>
      <ArrowLeft size={16} />
      Back
    </Button>
  );
  if (catalog.isPending || packages.isPending) {
    return (
      <div data-page="catalogRepository" className="flex h-full items-center justify-center text-sm text-muted-foreground">
        Loading the VPM Catalog…
      </div>
    );
  }
  const derived = viroDerivedCatalog(Array.isArray(packages.data) ? packages.data : []);
  const fetched = catalog.data?.catalog;
  const byId = new Map<string, CatalogPackage>(derived.packages.map((p) => [p.id, p]));
  for (const p of fetched?.packages ?? []) byId.set(p.id, p);
  const repositories = [...derived.repositories, ...(fetched?.repositories ?? [])];
  const repo = findRepository(repositories, url);
  if (!repo) {
    return (
      <div data-page="catalogRepository" className="flex h-full flex-col">
        <div className="flex items-center gap-3 px-6 pt-5">{back}</div>
        <div className="flex flex-1 items-center justify-center px-6 text-center text-sm text-muted-foreground" data-not-found>
          {`No repository at “${url}” in the VPM Catalog directory.`}
        </div>
      </div>
    );
  }
  const name = shownRepositoryName(repo);
  const known = (repo.package_ids ?? []).flatMap((id) => (byId.has(id) ? [byId.get(id)!] : []));
  const builtinId = builtinRepositoryIdByUrl(repo.url);
  const added = new Set((info.data?.user_repositories ?? []).flatMap((r) => (r.url ? [normalizeRepoUrl(r.url)] : []))).has(normalizeRepoUrl(repo.url));
  return (
    <div data-page="catalogRepository" className="flex h-full flex-col gap-4 overflow-auto px-6 pt-5 pb-6">
      <div className="flex items-center gap-3">
        {back}
        <h1 className="text-2xl font-semibold">{name}</h1>
      </div>
      <section className="flex flex-wrap items-center gap-4 rounded-xl border border-border bg-card p-4" data-repository-panel>
        <div className="min-w-0 flex-1">
          <h2 className="text-lg font-semibold">{name}</h2>
          <div className="truncate text-sm text-muted-foreground">{repo.url}</div>
          <div className="text-sm">{`${known.length} package${known.length === 1 ? '' : 's'}`}</div>
        </div>
        <button
          type="button"
          title={`Open ${repo.url}`}
          aria-label={`Open ${name}'s raw index`}
          className="rounded-md p-2 hover:bg-muted"
          onClick={() => void commands.utilOpenUrl({ url: repo.url }).catch(toastThrownError)}
        >
          <ExternalLink size={16} />
        </button>
        {builtinId === OFFICIAL_REPO_ID || builtinId === CURATED_REPO_ID ? (
          <BuiltinToggle repoId={builtinId} />
        ) : added ? (
          <Button variant="destructive" onClick={() => void removeRepository(client, info.data, repo)}>
            Remove
          </Button>
        ) : (
          <Button variant="primary" onClick={() => void addRepository(client, repo)}>
            Add
          </Button>
        )}
      </section>
      <section className="rounded-xl border border-border bg-card" data-repository-packages>
        {known.length === 0 ? (
          <p className="p-4 text-sm text-muted-foreground">
            {repo.package_ids?.length ? 'Package details unavailable.' : 'No package details; this repository might not expose its listing.'}
          </p>
        ) : (
          known.map((p) => (
            <button
              key={p.id}
              type="button"
              data-package={p.id}
              className="flex w-full items-center gap-3 border-b border-border px-4 py-2 text-left text-sm last:border-b-0 hover:bg-muted"
              onClick={() => void router.navigate({ to: '/catalog/$packageId', params: { packageId: p.id } } as never)}
            >
              <span className="min-w-0 flex-1">
                <span className="block truncate font-medium">{p.display_name}</span>
                <span className="block truncate text-xs text-muted-foreground">{p.id}</span>
              </span>
              <span className="text-muted-foreground">v{p.latest_version}</span>
            </button>
          ))
        )}
      </section>
    </div>
  );
}
