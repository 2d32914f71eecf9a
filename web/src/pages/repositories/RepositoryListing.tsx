// The listing page of one repository of the catalog: its name, address and
// known packages, and the action that adds or removes it (for the official
// and curated repositories, the switch that turns them off or on again).
import { useRouter } from '@tanstack/react-router';
import { ArrowLeft, ExternalLink } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import { builtinRepositoryIdByUrl, findRepository, normalizeRepoUrl, shownRepositoryName } from '../../lib/catalog';
import { OfficialToggle, useCatalogMembership, useMergedCatalog } from '../../ui/catalog';
import { Button } from '../../ui/dialogParts';
import { toastThrownError } from '../../ui/toasts';

export function RepositoryListing({ url }: { url: string }) {
  const router = useRouter();
  const { query: catalog, packages, merged } = useMergedCatalog();
  const membership = useCatalogMembership(merged.repositories);

  const back = (
    <Button onClick={() => router.history.back()}>
      <ArrowLeft size={16} />
      Back
    </Button>
  );
  if (catalog.isPending || packages.query.isPending) {
    return (
      <div data-page="catalogRepository" className="flex h-full items-center justify-center text-sm text-muted-foreground">
        Loading the VPM Catalog…
      </div>
    );
  }
  const byId = new Map(merged.packages.map((p) => [p.id, p]));
  const repo = findRepository(merged.repositories, url);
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
  const added = membership.addedRepoUrls.has(normalizeRepoUrl(repo.url));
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
        {builtinId ? (
          <OfficialToggle repoId={builtinId} />
        ) : added ? (
          <Button variant="destructive" onClick={() => void membership.removeRepository(repo)}>
            Remove
          </Button>
        ) : (
          <Button variant="primary" onClick={() => void membership.addRepository(repo)}>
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
