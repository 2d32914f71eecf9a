// The repository card (grid view) and the expandable repository row (list
// view) of the catalog page's Repositories tab.
import { memo, type ReactNode } from 'react';
import { useRouter } from '@tanstack/react-router';
import { ChevronDown, ChevronRight, ExternalLink } from 'lucide-react';
import { builtinRepositoryIdByUrl, shownRepositoryName, unityLineOf, type CatalogPackage, type CatalogRepository } from '../../lib/catalog';
import { OfficialToggle, type CatalogMembership } from '../../ui/catalog';
import { Button } from '../../ui/dialogParts';
import { openUrl } from './PackageItems';

export interface RepositoryItemProps {
  repo: CatalogRepository;
  added: boolean;
  known: ReadonlyMap<string, CatalogPackage>;
  unityFilter: string;
  membership: Pick<CatalogMembership, 'addRepository' | 'removeRepository'>;
}

const countText = (n: number) => `${n} package${n === 1 ? '' : 's'}`;

function useOpenListing(url: string) {
  const router = useRouter();
  return () => void router.navigate({ to: '/catalog/repository', search: { url } } as never);
}

/** The known packages of a repository, in its order. */
const knownPackages = (repo: CatalogRepository, known: ReadonlyMap<string, CatalogPackage>) =>
  (repo.package_ids ?? []).flatMap((id) => {
    const p = known.get(id);
    return p ? [p] : [];
  });

function UnityMatch({ repo, known, unityFilter }: Pick<RepositoryItemProps, 'repo' | 'known' | 'unityFilter'>) {
  if (unityFilter === 'all') return null;
  const matching = knownPackages(repo, known).filter((p) => unityLineOf(p) === unityFilter);
  if (matching.length === 0) return null;
  return (
    <span className="rounded bg-emerald-500/15 px-1.5 py-0.5 text-[11px] text-emerald-500" title={matching.map((p) => p.display_name).join('\n')}>
      {`${matching.length} match${matching.length === 1 ? '' : 'es'}`}
    </span>
  );
}

function RepoAction({ repo, added, membership }: Pick<RepositoryItemProps, 'repo' | 'added' | 'membership'>) {
  const builtin = builtinRepositoryIdByUrl(repo.url);
  if (builtin) return <OfficialToggle repoId={builtin} className="h-7 px-2 text-xs" />;
  return added ? (
    <Button
      variant="destructive"
      className="h-7 px-2 text-xs"
      onClick={(e) => {
        e.stopPropagation();
        void membership.removeRepository(repo);
      }}
    >
      Remove
    </Button>
  ) : (
    <Button
      variant="primary"
      className="h-7 px-2 text-xs"
      onClick={(e) => {
        e.stopPropagation();
        void membership.addRepository(repo);
      }}
    >
      Add
    </Button>
  );
}

function OpenButton({ repo }: { repo: CatalogRepository }) {
  return (
    <button
      type="button"
      title={`Open ${repo.url}`}
      aria-label={`Open ${shownRepositoryName(repo)} on its website`}
      className="inline-flex size-7 items-center justify-center rounded-md text-muted-foreground hover:bg-muted hover:text-foreground"
      onClick={(e) => {
        e.stopPropagation();
        openUrl(repo.url);
      }}
    >
      <ExternalLink size={14} />
    </button>
  );
}

function CountPill({ repo }: { repo: CatalogRepository }) {
  const n = repo.package_ids?.length ?? 0;
  if (!n) return null;
  return <span className="rounded-full bg-muted px-2 py-0.5 text-[11px] text-muted-foreground">{countText(n)}</span>;
}

export const RepositoryCard = memo(function RepositoryCard(p: RepositoryItemProps) {
  const open = useOpenListing(p.repo.url);
  return (
    <div
      role="link"
      tabIndex={0}
      data-repository={p.repo.url}
      className="flex min-w-0 cursor-pointer flex-col gap-2 rounded-lg border border-border bg-card p-3 text-sm hover:border-primary/50"
      onClick={open}
      onKeyDown={(e) => e.key === 'Enter' && e.target === e.currentTarget && open()}
    >
      <div className="truncate font-semibold">{shownRepositoryName(p.repo)}</div>
      <div className="truncate text-xs text-muted-foreground" title={p.repo.url}>
        {p.repo.url}
      </div>
      <div className="flex flex-wrap items-center gap-1">
        <CountPill repo={p.repo} />
        <UnityMatch repo={p.repo} known={p.known} unityFilter={p.unityFilter} />
      </div>
      <div className="mt-auto flex items-center justify-end gap-1">
        <OpenButton repo={p.repo} />
        <RepoAction repo={p.repo} added={p.added} membership={p.membership} />
      </div>
    </div>
  );
});

export const RepositoryRow = memo(function RepositoryRow(p: RepositoryItemProps & { expanded: boolean; onExpand: (url: string | undefined) => void }) {
  const open = useOpenListing(p.repo.url);
  const router = useRouter();
  const packages = p.expanded ? knownPackages(p.repo, p.known) : [];
  let body: ReactNode = null;
  if (p.expanded) {
    body =
      packages.length === 0 ? (
        <p className="px-10 pb-2 text-xs text-muted-foreground">
          {p.repo.package_ids?.length ? 'Package details unavailable.' : 'No package details; this repository might not expose its listing.'}
        </p>
      ) : (
        <ul className="px-10 pb-2" data-repository-packages>
          {packages.map((pkg) => (
            <li key={pkg.id}>
              <button
                type="button"
                data-package={pkg.id}
                className="flex w-full items-center gap-2 rounded px-2 py-1 text-left text-xs hover:bg-muted"
                onClick={() => void router.navigate({ to: '/catalog/$packageId', params: { packageId: pkg.id } } as never)}
              >
                <span className="font-medium">{pkg.display_name}</span>
                <span className="font-mono text-muted-foreground">{pkg.id}</span>
              </button>
            </li>
          ))}
        </ul>
      );
  }
  return (
    <div className="border-b border-border" data-repository={p.repo.url}>
      <div className="flex items-center gap-2 px-2 py-2 text-sm">
        <button
          type="button"
          aria-label={p.expanded ? 'Collapse' : 'Expand'}
          aria-expanded={p.expanded}
          className="inline-flex size-7 items-center justify-center rounded-md hover:bg-muted"
          onClick={() => p.onExpand(p.expanded ? undefined : p.repo.url)}
        >
          {p.expanded ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
        </button>
        <button type="button" className="flex min-w-0 flex-1 flex-col text-left" onClick={open}>
          <span className="truncate font-semibold">{shownRepositoryName(p.repo)}</span>
          <span className="truncate text-xs text-muted-foreground">{p.repo.url}</span>
        </button>
        <CountPill repo={p.repo} />
        <UnityMatch repo={p.repo} known={p.known} unityFilter={p.unityFilter} />
        <OpenButton repo={p.repo} />
        <RepoAction repo={p.repo} added={p.added} membership={p.membership} />
      </div>
      {body}
    </div>
  );
});
