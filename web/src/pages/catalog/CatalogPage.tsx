// The catalog page "VPM Database": every package and repository the catalog
// knows, searched and filtered, in a virtualized grid or list, with adding
// and removing, the Repositories tab, the risk banner and the databases.
import { useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { RefreshCw, SearchX } from 'lucide-react';
import {
  catalogCountText,
  catalogFilterActive,
  createRevalidation,
  CURATED_REPO_ID,
  filterPackages,
  gridColumns,
  normalizeRepoUrl,
  OFFICIAL_REPO_ID,
  packageMatches,
  packageSearchText,
  readCatalogTab,
  readRepoFilter,
  repositoryMatches,
  repositorySearchTexts,
  unityLineOf,
  unreachableText,
  type CatalogPackage,
  type CatalogRepository,
} from '../../lib/catalog';
import { VPM_CATALOG_ABOUT_URL, VPM_CATALOG_URL } from '../../lib/links';
import { compareText, tagColor } from '../../lib/packageLabels';
import { fetchFreshCatalog, useCatalogMembership, useCustomDatabases, useLatest, useMergedCatalog, useUnityLines } from '../../ui/catalog';
import { EmptyState } from '../../ui/EmptyState';
import { useHiddenPackages, useNicknames, usePackageTags, useTagColors, useTagsHiddenFromCatalog } from '../../ui/packageLabels';
import { usePersistedOptionalText, usePersistedSet, usePersistedText, useViewMode } from '../../ui/persisted';
import { toastNormal, toastThrownError, toastWarning } from '../../ui/toasts';
import { SearchBox, ViewModeToggle } from '../../ui/widgets';
import { CatalogFilters, type CatalogSource } from './CatalogFilters';
import { PackageList, RepositoryList } from './CatalogLists';
import { openUrl } from './PackageItems';
import { RiskBanner } from './RiskBanner';

const REFRESH_MIN_MS = 1500;
const COLUMNS_BY_WIDTH = 'grid-cols-2 md:grid-cols-3 lg:grid-cols-4 xl:grid-cols-5';
const FAILED = 'Could not load the VPM Database. Check your connection and try Refresh.';

const NO_PACKAGES: CatalogPackage[] = [];
const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

function Placeholders() {
  return (
    <div className={`grid gap-3 ${COLUMNS_BY_WIDTH}`} aria-busy="true" data-catalog-placeholders>
      {Array.from({ length: 10 }, (_, i) => (
        <div key={i} className="h-[198px] animate-pulse rounded-lg border border-border bg-muted/40" />
      ))}
    </div>
  );
}

export function CatalogPage() {
  const client = useQueryClient();
  const { query, derived, merged } = useMergedCatalog();
  const membership = useCatalogMembership(merged.repositories);

  const [search, setSearch] = usePersistedText('catalog-search');
  const deferredSearch = useDeferredValue(search);
  const q = deferredSearch.trim().toLowerCase();
  const [tabText, setTab] = usePersistedText('catalog-tab', 'packages');
  const tab = readCatalogTab(tabText);
  // The repositories are few and searched at once on their own tab; the packages follow the deferred text.
  const repositorySearch = tab === 'repositories' ? search : deferredSearch;
  const repoQ = repositorySearch.trim().toLowerCase();
  const [expandedRepo, setExpandedRepo] = usePersistedOptionalText('catalog-expanded-repo');
  const [repoFilterText, setRepoFilter] = usePersistedText('catalog-repo-filter', 'all');
  const repoFilter = readRepoFilter(repoFilterText);
  const [unityFilter, setUnityFilter] = usePersistedText('catalog-unity-filter', 'all');
  const [tagFilters, setTagFilters] = usePersistedSet('catalog-tag-filters');
  const [disabledSources, setDisabledSources] = usePersistedSet('catalog-disabled-sources');
  const [showHiddenText, setShowHidden] = usePersistedText('catalog-show-hidden', 'false');
  const showHidden = showHiddenText === 'true';
  const [viewMode, setViewMode] = useViewMode('catalog');

  const tagMap = usePackageTags();
  const colors = useTagColors();
  const hiddenFromCatalog = useTagsHiddenFromCatalog();
  const hiddenList = useHiddenPackages();
  const hidden = useMemo(() => new Set(hiddenList), [hiddenList]);
  const nicknames = useNicknames();
  const databases = useCustomDatabases();
  const lines = useUnityLines();

  // A stale answer is revalidated once in the background; a failure lets the next stale value try again.
  const [revalidate] = useState(() => createRevalidation(() => fetchFreshCatalog(client).then(() => undefined)));
  const stale = query.data?.stale ?? false;
  useEffect(() => revalidate(stale), [revalidate, stale, query.data]);

  const [refreshing, setRefreshing] = useState(false);
  const refreshRunning = useRef(false);
  const refresh = async () => {
    if (refreshRunning.current) return;
    refreshRunning.current = true;
    setRefreshing(true);
    try {
      const fresh = fetchFreshCatalog(client);
      await Promise.allSettled([fresh, sleep(REFRESH_MIN_MS)]);
      const unreachable = (await fresh).unreachable ?? [];
      if (unreachable.length) toastWarning(unreachableText(unreachable));
      else toastNormal('Catalog refreshed.', 'ping');
    } catch (e) {
      toastThrownError(e);
    } finally {
      refreshRunning.current = false;
      setRefreshing(false);
    }
  };

  // The search text of each package is made once per catalog.
  const searchTexts = useMemo(() => merged.packages.map(packageSearchText), [merged.packages]);
  const matching = useMemo(
    () => (q === '' ? merged.packages : merged.packages.filter((p, i) => packageMatches(searchTexts[i]!, nicknames[p.id], q))),
    [merged.packages, searchTexts, nicknames, q],
  );
  const repositoryTexts = useMemo(() => merged.repositories.map(repositorySearchTexts), [merged.repositories]);
  const matchingRepos = useMemo(
    () => (repoQ === '' ? merged.repositories : merged.repositories.filter((_, i) => repositoryMatches(repositoryTexts[i]!, repoQ))),
    [merged.repositories, repositoryTexts, repoQ],
  );

  const builtinIdOf = useCallback(
    (id: string) => {
      const ids = derived.repoIdsByPackageId.get(id);
      if (!ids) return null;
      return ids.has(OFFICIAL_REPO_ID) ? OFFICIAL_REPO_ID : CURATED_REPO_ID;
    },
    [derived],
  );
  const isPackageAdded = membership.isPackageAdded;
  // The filtered packages are drawn on the Packages tab only: the Repositories tab's keys do not filter them.
  const onPackages = tab === 'packages';
  const filtered = useMemo(
    () =>
      !onPackages
        ? NO_PACKAGES
        : filterPackages(matching, {
            showHidden,
            hidden,
            repoFilter,
            isAdded: (p) => builtinIdOf(p.id) !== null || isPackageAdded(p),
            disabledSources,
            tagFilters,
            tagsOf: (id) => tagMap[id],
            unityFilter,
          }),
    [onPackages, matching, showHidden, hidden, repoFilter, builtinIdOf, isPackageAdded, disabledSources, tagFilters, tagMap, unityFilter],
  );
  const byId = useMemo(() => new Map(merged.packages.map((p) => [p.id, p])), [merged.packages]);
  const addedUrls = membership.addedRepoUrls;
  // Each repository's address in its normal form, made once per catalog.
  const normalizedUrls = useMemo(() => new Map(merged.repositories.map((r) => [r.url, normalizeRepoUrl(r.url)])), [merged.repositories]);
  const filteredRepos = useMemo(
    () =>
      matchingRepos.filter((r) => {
        if (repoFilter !== 'all' && addedUrls.has(normalizedUrls.get(r.url) ?? normalizeRepoUrl(r.url)) !== (repoFilter === 'added')) return false;
        if (unityFilter === 'all') return true;
        return (r.package_ids ?? []).some((id) => {
          const p = byId.get(id);
          return p !== undefined && unityLineOf(p) === unityFilter;
        });
      }),
    [matchingRepos, repoFilter, addedUrls, normalizedUrls, unityFilter, byId],
  );

  const sources = useMemo<CatalogSource[]>(() => {
    const list = [
      { id: 'vpm_catalog', label: 'VPM Catalog' },
      { id: 'vpmm', label: 'VPMM' },
      ...databases.filter((d) => d.enabled).map((d) => ({ id: `custom:${d.id}`, label: d.name })),
    ];
    // One pass over the matching packages counts every source.
    const counts = new Map<string, number>();
    for (const p of matching) for (const id of new Set(p.sources ?? [])) counts.set(id, (counts.get(id) ?? 0) + 1);
    return list.map((s) => ({ ...s, count: counts.get(s.id) ?? 0 }));
  }, [databases, matching]);
  const tags = useMemo(() => {
    const hiddenTags = new Set(hiddenFromCatalog);
    const used = new Set<string>();
    for (const list of Object.values(tagMap)) for (const t of list ?? []) if (!hiddenTags.has(t)) used.add(t);
    return [...used].sort(compareText).map((tag) => ({ tag, color: tagColor(tag, colors) }));
  }, [tagMap, hiddenFromCatalog, colors]);
  // Shown on the Packages tab only.
  const hiddenCount = useMemo(() => (onPackages ? matching.filter((p) => hidden.has(p.id)).length : 0), [onPackages, matching, hidden]);
  const active = catalogFilterActive({ repoFilter, tagCount: tagFilters.size, disabledSourceCount: disabledSources.size, unityFilter });
  const countText =
    tab === 'packages'
      ? catalogCountText(filtered.length, matching.length, active, 'packages')
      : catalogCountText(filteredRepos.length, matchingRepos.length, active, 'repositories');

  const toggle = useLatest((p: CatalogPackage) => void membership.toggleCatalogPackage(p));
  const addRepository = useLatest((r: CatalogRepository) => membership.addRepository(r));
  const removeRepository = useLatest((r: CatalogRepository) => membership.removeRepository(r));
  const repositoryActions = useMemo(() => ({ addRepository, removeRepository }), [addRepository, removeRepository]);
  const onExpand = useLatest((url: string | undefined) => setExpandedRepo(url));
  const isRepositoryAdded = useCallback((url: string) => addedUrls.has(normalizedUrls.get(url) ?? normalizeRepoUrl(url)), [addedUrls, normalizedUrls]);

  // The packages' scroll area: its width gives the grid's columns. Kept as state too: the lists scroll it.
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const [scrollElement, setScrollElement] = useState<HTMLDivElement | null>(null);
  const attachScroll = useCallback((el: HTMLDivElement | null) => {
    scrollRef.current = el;
    setScrollElement(el);
  }, []);
  const [columns, setColumns] = useState(2);
  useLayoutEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const measure = () => setColumns(gridColumns(el.clientWidth));
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [tab, query.isPending]);
  const grid = viewMode === 'Grid';

  const loading = query.isPending;
  const failed = query.isError;
  const packagesEmpty = (
    <EmptyState
      icon={<SearchX />}
      title={matching.length === 0 ? `No packages match “${deferredSearch}”` : 'No packages match the current filters'}
      hint="Try a different name, or loosen the filters."
    />
  );
  const reposEmpty = (
    <p className="py-8 text-center text-sm text-muted-foreground">
      {matchingRepos.length === 0 ? `No repositories match “${repositorySearch}”.` : 'No repositories match the current filters.'}
    </p>
  );

  let body;
  if (loading) body = <Placeholders />;
  // Nothing was read, so nothing was searched: the failure above is all there is to say.
  else if (failed && !query.data) body = null;
  else if (tab === 'packages') {
    body =
      filtered.length === 0 ? (
        <div className="rounded-xl border border-border bg-card">{packagesEmpty}</div>
      ) : (
        <PackageList
          packages={filtered}
          byId={byId}
          grid={grid}
          columns={columns}
          scrollElement={scrollElement}
          isAdded={isPackageAdded}
          builtinIdOf={builtinIdOf}
          tagMap={tagMap}
          nicknames={nicknames}
          hidden={hidden}
          databases={databases}
          onToggle={toggle}
        />
      );
  } else if (filteredRepos.length === 0) body = reposEmpty;
  else {
    body = (
      <RepositoryList
        repositories={filteredRepos}
        grid={grid}
        columns={columns}
        scrollElement={scrollElement}
        isAdded={isRepositoryAdded}
        known={byId}
        unityFilter={unityFilter}
        membership={repositoryActions}
        expandedRepo={expandedRepo}
        onExpand={onExpand}
      />
    );
  }

  return (
    <div className="flex h-full min-h-0 flex-col gap-3 px-6 pt-5 pb-3" data-page="catalog">
      <header className="flex flex-wrap items-center gap-3">
        <h1 className="text-2xl font-semibold">VPM Database</h1>
        <SearchBox className="w-72" placeholder="Search packages & repositories…" value={search} onChange={setSearch} />
        <div className="ml-auto flex items-center gap-1">
          <button type="button" className="h-8 rounded-md px-2 text-sm hover:bg-muted" onClick={() => openUrl(VPM_CATALOG_URL)}>
            Submit Repository
          </button>
          <button type="button" className="h-8 rounded-md px-2 text-sm hover:bg-muted" onClick={() => openUrl(VPM_CATALOG_ABOUT_URL)}>
            About VPM Catalog
          </button>
          <button
            type="button"
            title="Refresh"
            aria-label="Refresh"
            disabled={refreshing || loading}
            className="inline-flex size-8 items-center justify-center rounded-md text-muted-foreground hover:bg-muted hover:text-foreground disabled:opacity-50"
            onClick={() => void refresh()}
          >
            <RefreshCw size={16} className={refreshing || loading ? 'animate-spin' : ''} />
          </button>
          <ViewModeToggle mode={viewMode} onChange={setViewMode} />
        </div>
      </header>
      <RiskBanner />
      <CatalogFilters
        tab={tab}
        onTab={setTab}
        packageCount={matching.length}
        repositoryCount={matchingRepos.length}
        sources={sources}
        disabledSources={disabledSources}
        onDisabledSources={setDisabledSources}
        repoFilter={repoFilter}
        onRepoFilter={setRepoFilter}
        unityFilter={unityFilter}
        onUnityFilter={setUnityFilter}
        unityLines={lines}
        tags={tags}
        tagFilters={tagFilters}
        onTagFilters={setTagFilters}
        active={active}
        onClear={() => {
          setRepoFilter('all');
          setTagFilters(new Set());
          setUnityFilter('all');
        }}
        hiddenCount={hiddenCount}
        showHidden={showHidden}
        onShowHidden={(v) => setShowHidden(v ? 'true' : 'false')}
        countText={countText}
      />
      {failed && (
        <p role="alert" className="text-sm text-destructive" data-catalog-error>
          {FAILED}
        </p>
      )}
      <div ref={attachScroll} className="min-h-0 flex-1 overflow-auto" data-catalog-scroll>
        {body}
      </div>
    </div>
  );
}
