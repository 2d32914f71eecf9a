// The package detail page: everything the catalog and the package manager
// know about one package, with adding or removing it, its tags, nickname and
// hidden mark, and dependency pills that lead on.
import { useMemo } from 'react';
import { useRouter } from '@tanstack/react-router';
import i18next from 'i18next';
import { ArrowLeft, BookOpen, Boxes, FileBadge, Gamepad2, GitBranch, Layers, Package, Plus, Tag, Trash2, User, Warehouse } from 'lucide-react';
import { builtinRepoOf, knownNames, listingRepositories, localVersions, packageMap, shownPackage, sourceLabels } from '../../../lib/packageDetail';
import { errorMessage } from '../../../lib/errors';
import { vpmCatalogPackageUrl, vpmmPackageUrl } from '../../../lib/links';
import { OfficialToggle, useCatalogMembership, useMergedCatalog } from '../../../ui/catalog';
import { Button } from '../../../ui/dialogParts';
import { HiddenBadge, TagChips, useHiddenPackages, useNicknames, usePackageTags } from '../../../ui/packageLabels';
import { EditMenu } from './EditMenu';
import { DependencyPills, LinkButton, Muted, Pill, RepositoryRows, Tile, VersionsPopover } from './Tiles';

export function PackageDetail({ packageId }: { packageId: string }) {
  const router = useRouter();
  const { query, packages, derived, merged } = useMergedCatalog();
  const membership = useCatalogMembership(merged.repositories);
  const nicknames = useNicknames();
  const hiddenList = useHiddenPackages();
  const tagMap = usePackageTags();
  const catalog = query.data?.catalog;
  const map = useMemo(() => packageMap(derived.packages, catalog?.packages), [derived.packages, catalog?.packages]);
  const known = useMemo(() => knownNames(packages.list), [packages.list]);
  const locals = useMemo(() => localVersions(packages.list, packageId), [packages.list, packageId]);
  const c = map.get(packageId);
  const shown = shownPackage(packageId, c, locals);

  const back = (
    <Button onClick={() => router.history.back()}>
      <ArrowLeft size={16} />
      Back
    </Button>
  );
  if (query.isPending) {
    return (
      <div data-page="catalogPackage" className="flex h-full items-center justify-center text-sm text-muted-foreground">
        Loading the VPM Catalog…
      </div>
    );
  }
  if (!shown) {
    // A catalog that could not be read says nothing of whether the package exists.
    const failed = query.isError ? errorMessage(query.error, (id, args) => i18next.t(id, args) as string) : null;
    return (
      <div data-page="catalogPackage" className="flex h-full flex-col">
        <div className="flex items-center gap-3 px-6 pt-5">{back}</div>
        {failed !== null ? (
          <div className="flex flex-1 items-center justify-center px-6 text-center text-sm text-warning" data-load-failed>
            {`Couldn't load the VPM Catalog, so “${packageId}” cannot be shown: ${failed}`}
          </div>
        ) : (
          <div className="flex flex-1 items-center justify-center px-6 text-center text-sm text-muted-foreground" data-not-found>
            {`No package with id “${packageId}” in the VPM Catalog, and the client doesn't otherwise know about it.`}
          </div>
        )}
      </div>
    );
  }

  const builtinId = builtinRepoOf(derived.repoIdsByPackageId.get(packageId));
  const nickname = nicknames[packageId];
  const hidden = hiddenList.includes(packageId);
  const title = nickname || shown.displayName;
  const sources = c?.sources ?? [];
  const repositories = listingRepositories(packageId, catalog?.repositories ?? [], derived.repositories);
  const labels = sourceLabels(locals);
  const added = c ? membership.isPackageAdded(c) : false;
  const dependencies = shown.dependencies.map((d) => ({ name: d.name, version: d.version }));
  const names = (list: readonly string[]) => list.map((name) => ({ name }));

  return (
    <div data-page="catalogPackage" className="flex h-full flex-col gap-4 overflow-auto px-6 pt-5 pb-6">
      <div className="flex items-center gap-3">
        {back}
        <h1 className="truncate text-2xl font-semibold" data-title>
          {title}
        </h1>
      </div>
      <section className="flex flex-col gap-3 rounded-xl border border-border bg-card p-4" data-top-panel>
        <div className="flex flex-wrap items-start gap-3">
          <div className="flex min-w-0 flex-1 flex-col gap-1">
            <div className="flex items-center gap-2">
              <h2 className="truncate text-xl font-semibold">{title}</h2>
              {hidden && <HiddenBadge />}
            </div>
            {nickname && (
              <div className="text-sm break-words text-muted-foreground">
                <bdi>{shown.displayName}</bdi>
              </div>
            )}
            {c?.author && (
              <div className="text-sm break-words text-muted-foreground" data-author>
                by <bdi>{c.author}</bdi>
              </div>
            )}
            <TagChips tags={tagMap[packageId]} />
          </div>
          <div className="flex items-center gap-2">
            {builtinId && <OfficialToggle repoId={builtinId} />}
            <EditMenu id={packageId} displayName={shown.displayName} nickname={nickname} hidden={hidden} />
            {c && !builtinId && (
              <Button
                variant={added ? 'destructive' : 'primary'}
                data-toggle={added ? 'remove' : 'add'}
                onClick={() => void membership.toggleCatalogPackage(c)}
              >
                {added ? <Trash2 size={16} /> : <Plus size={16} />}
                {added ? 'Remove' : 'Add'}
              </Button>
            )}
          </div>
        </div>
        {shown.description && (
          <p className="text-sm break-words whitespace-pre-line text-muted-foreground" data-description>
            <bdi>{shown.description}</bdi>
          </p>
        )}
      </section>
      <div className="grid grid-cols-1 gap-3 md:grid-cols-2 xl:grid-cols-3">
        <Tile title="Package Name" icon={<Package />}>
          <div className="font-mono break-all">{packageId}</div>
          <div className="mt-1 flex flex-col items-start gap-1">
            {sources.includes('vpm_catalog') && <LinkButton url={vpmCatalogPackageUrl(packageId)}>View on VPM Catalog</LinkButton>}
            {sources.includes('vpmm') && <LinkButton url={vpmmPackageUrl(packageId)}>View on VPMM</LinkButton>}
          </div>
        </Tile>
        <Tile title="Documentation" icon={<BookOpen />}>
          {shown.documentationUrl ? <LinkButton url={shown.documentationUrl}>{shown.documentationUrl}</LinkButton> : <Muted>Not declared.</Muted>}
        </Tile>
        <Tile title="Repositories" icon={<Warehouse />} wide>
          {c ? (
            <RepositoryRows repositories={repositories} added={membership.addedRepoUrls} />
          ) : labels.length ? (
            <div className="flex flex-wrap gap-1">
              {labels.map((l) => (
                <Pill key={l}>{l}</Pill>
              ))}
            </div>
          ) : (
            <Muted>Unknown.</Muted>
          )}
        </Tile>
        <Tile title="Version" icon={<Tag />}>
          <div className="flex flex-wrap items-center gap-3">
            {shown.latestVersion ? <span className="font-mono">{shown.latestVersion}</span> : <Muted>Unknown.</Muted>}
            {shown.changelogUrl && <LinkButton url={shown.changelogUrl}>Changelog</LinkButton>}
            {shown.versions.length > 1 && <VersionsPopover versions={shown.versions} />}
          </div>
        </Tile>
        <Tile title="Unity Version" icon={<Gamepad2 />}>
          {shown.unity ? `${shown.unity[0]}.${shown.unity[1]} or later` : <Muted>Not declared.</Muted>}
        </Tile>
        <Tile title="License" icon={<FileBadge />}>
          {shown.license ?? <Muted>Not declared.</Muted>}
        </Tile>
        <Tile title="Dependencies" icon={<GitBranch />}>
          <DependencyPills items={dependencies} map={map} known={known} />
        </Tile>
        <Tile title="VPM Dependencies" icon={<Boxes />}>
          <DependencyPills items={names(shown.vpmDependencies)} map={map} known={known} />
        </Tile>
        <Tile title="Legacy Packages" icon={<Layers />}>
          <DependencyPills items={names(shown.legacyPackages)} map={map} known={known} />
        </Tile>
        <Tile title="Author" icon={<User />}>
          {c?.author ? <bdi className="break-words">{c.author}</bdi> : <Muted>Unknown.</Muted>}
        </Tile>
      </div>
    </div>
  );
}
