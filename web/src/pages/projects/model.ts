// The projects page's data: the project list and the preferences it is
// shown with, the derived lists, and the optimistic preference writes.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { usePrefetchQuery, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { commands } from '../../bridge/invoke';
import { usePersistedList, usePersistedSet, usePersistedText } from '../../ui/persisted';
import { setOptimistic } from '../../lib/optimistic';
import {
  buildSections,
  categoryCounts,
  categoryList,
  effectiveViewMode,
  readSorting,
  searchProjects,
  showsSectionHeaders,
  sortBase,
  sortProjects,
  visibleProjects,
  versionFilterOptions,
  type GuiProject,
  type ProjectViewMode,
  type Section,
  type SortingKey,
} from '../../lib/projects';
import { toastThrownError } from '../../ui/toasts';
import { refreshStoredEditorsOnListReads } from '../../ui/projectControls';

const PREFERENCE = { staleTime: 0, refetchOnMount: 'always' as const };

/**
 * Writes `value` under `key` at once and runs `write`: on failure the old
 * value comes back and the error is shown; the key is fetched again when
 * the write has settled.
 */
export async function optimisticWrite<T>(client: QueryClient, key: unknown[], value: T, write: () => Promise<unknown>, onError?: (e: unknown) => void) {
  const id = JSON.stringify(key);
  pendingWrites.set(id, (pendingWrites.get(id) ?? 0) + 1);
  const old = setOptimistic<T>(client, key, () => value);
  try {
    await write();
  } catch (e) {
    client.setQueryData<T>(key, old);
    onError?.(e);
    toastThrownError(e);
  } finally {
    // A fetch while a later write of the key still runs would show the older value for a moment.
    const left = (pendingWrites.get(id) ?? 1) - 1;
    if (left > 0) pendingWrites.set(id, left);
    else {
      pendingWrites.delete(id);
      void client.invalidateQueries({ queryKey: key });
    }
  }
}
const pendingWrites = new Map<string, number>();

const NO_COUNTS: ReadonlyMap<string, number> = new Map();

/** The package counts of the rows, whatever paths they were read for. */
export const PACKAGE_COUNTS_KEY = ['projectPackageCounts'];

/** Refresh: the project list and the package counts of its rows, read again. */
export function refreshProjectList(client: QueryClient): Promise<unknown> {
  return Promise.all([client.invalidateQueries({ queryKey: ['environmentProjects'] }), client.invalidateQueries({ queryKey: PACKAGE_COUNTS_KEY })]);
}
const fetchProjects = () => commands.environmentProjects<GuiProject[]>();

export type EmptyKind = 'none' | 'search' | 'filters' | null;

export function useProjectsModel() {
  const client = useQueryClient();
  // Asked for while the page draws, not once it is on screen.
  usePrefetchQuery({ queryKey: ['environmentProjects'], queryFn: fetchProjects });
  const projectsQuery = useQuery({ queryKey: ['environmentProjects'], queryFn: fetchProjects });
  // The rows' editors come from one batch call, read again with each new read of the list.
  useEffect(() => refreshStoredEditorsOnListReads(client, ['environmentProjects']), [client]);
  const overridesQuery = useQuery({
    queryKey: ['projectTypeOverrides'],
    queryFn: () => commands.environmentProjectTypeOverrides<Record<string, string>>(),
    staleTime: 0,
  });
  const customTypesQuery = useQuery({
    queryKey: ['environmentCustomProjectTypes'],
    queryFn: () => commands.environmentCustomProjectTypes<string[]>(),
    ...PREFERENCE,
  });
  const viewModeQuery = useQuery({ queryKey: ['environmentGetProjectViewMode'], queryFn: () => commands.environmentProjectViewMode<string>(), ...PREFERENCE });
  const libraryModeQuery = useQuery({
    queryKey: ['environmentGetLibraryModeEnabled'],
    queryFn: () => commands.environmentLibraryModeEnabled<boolean>(),
    ...PREFERENCE,
  });
  const splitQuery = useQuery({ queryKey: ['environmentGetSplitProjects'], queryFn: () => commands.environmentSplitProjects<boolean>(), ...PREFERENCE });
  const sortingQuery = useQuery({ queryKey: ['environmentGetProjectSorting'], queryFn: () => commands.environmentGetProjectSorting<string>(), ...PREFERENCE });
  const customOrderQuery = useQuery({
    queryKey: ['environmentGetProjectCustomOrder'],
    queryFn: () => commands.environmentGetProjectCustomOrder<string[]>(),
    ...PREFERENCE,
  });

  const [search, setSearch] = usePersistedText('projects-search');
  const [selectedCategories, setSelectedCategories] = usePersistedSet('projects-selected-tabs');
  const [categoryOrder, setCategoryOrder] = usePersistedList('projects-category-order');
  const [filterVersions, setFilterVersions] = usePersistedSet('projects-filter-versions');
  const [filterTypes, setFilterTypes] = usePersistedSet('projects-filter-types');

  const projects = useMemo(() => (Array.isArray(projectsQuery.data) ? projectsQuery.data : []), [projectsQuery.data]);
  const overrides = overridesQuery.data ?? null;
  const customTypes = useMemo(() => (Array.isArray(customTypesQuery.data) ? customTypesQuery.data : []), [customTypesQuery.data]);
  const libraryEnabled = libraryModeQuery.data ?? true;
  const mode: ProjectViewMode = effectiveViewMode(viewModeQuery.data ?? 'List', libraryEnabled);
  const split = splitQuery.data ?? true;
  const sorting = readSorting(sortingQuery.data ?? 'lastModified');
  const customOrder = useMemo(() => (Array.isArray(customOrderQuery.data) ? customOrderQuery.data : []), [customOrderQuery.data]);

  const categories = useMemo(() => categoryList(projects, overrides, customTypes, categoryOrder), [projects, overrides, customTypes, categoryOrder]);
  const counts = useMemo(() => categoryCounts(projects, overrides), [projects, overrides]);
  const versions = useMemo(() => versionFilterOptions(projects), [projects]);
  const visible = useMemo(
    () => visibleProjects(projects, { split, selectedCategories, versions: filterVersions, types: filterTypes, overrides }),
    [projects, split, selectedCategories, filterVersions, filterTypes, overrides],
  );

  // Package counts: one batched call, keyed by the sorted paths so that a reordering does not fetch again.
  const countPaths = useMemo(() => visible.map((p) => p.path).sort(), [visible]);
  const countsQuery = useQuery({
    queryKey: [...PACKAGE_COUNTS_KEY, countPaths],
    queryFn: () => commands.projectPackageCounts<Array<{ path: string; count: number | null }>>({ projectPaths: countPaths }),
    enabled: mode !== 'Library' && countPaths.length > 0,
  });
  const packageCounts = useMemo(() => {
    const map = new Map<string, number>();
    if (mode === 'Library' || !Array.isArray(countsQuery.data)) return map;
    for (const c of countsQuery.data) if (typeof c.count === 'number') map.set(c.path, c.count);
    return map;
  }, [countsQuery.data, mode]);

  // Only the package sorting reads the counts: under any other, their arrival keeps the list as it is.
  const sortCounts = sortBase(sorting) === 'packages' ? packageCounts : NO_COUNTS;
  const sorted = useMemo(
    () => sortProjects(searchProjects(visible, search), sorting, { customOrder, counts: sortCounts }),
    [visible, search, sorting, customOrder, sortCounts],
  );
  const sections = useMemo(
    () => buildSections(sorted, { split, selectedCategories, categories, overrides }),
    [sorted, split, selectedCategories, categories, overrides],
  );
  const emptyKind: EmptyKind = projects.length === 0 ? 'none' : sorted.length > 0 ? null : visible.length > 0 && search !== '' ? 'search' : 'filters';

  const setSorting = useCallback(
    (key: SortingKey) =>
      optimisticWrite(
        client,
        ['environmentGetProjectSorting'],
        key,
        () => commands.environmentSetProjectSorting({ sorting: key }),
        (e) => console.error('Error setting project sorting', e),
      ),
    [client],
  );
  const setViewMode = useCallback(
    (m: ProjectViewMode) => optimisticWrite(client, ['environmentGetProjectViewMode'], m, () => commands.environmentSetProjectViewMode({ projectViewMode: m })),
    [client],
  );
  const setCustomOrder = useCallback(
    (order: string[]) => optimisticWrite(client, ['environmentGetProjectCustomOrder'], order, () => commands.environmentSetProjectCustomOrder({ order })),
    [client],
  );

  return {
    projectsQuery,
    projects,
    overrides,
    mode,
    // The stored view is known (or could not be read): until then no view is drawn, so that the
    // page does not draw the List first and then the view it shows.
    modeKnown: !viewModeQuery.isPending && !libraryModeQuery.isPending,
    libraryEnabled,
    split,
    sorting,
    customOrder,
    categories,
    counts,
    versions,
    visible,
    sorted,
    sections: sections as Section<GuiProject>[],
    showHeaders: showsSectionHeaders(sections),
    emptyKind,
    packageCounts,
    loading: projectsQuery.isFetching,
    search,
    setSearch,
    selectedCategories,
    setSelectedCategories,
    categoryOrder,
    setCategoryOrder,
    filterVersions,
    setFilterVersions,
    filterTypes,
    setFilterTypes,
    setSorting,
    setViewMode,
    setCustomOrder,
  };
}

export type ProjectsModel = ReturnType<typeof useProjectsModel>;

/** True once `ms` have passed since `start` first became true. */
export function useDelayAfter(start: boolean, ms: number): boolean {
  const [done, setDone] = useState(false);
  useEffect(() => {
    if (!start || done) return;
    const timer = setTimeout(() => setDone(true), ms);
    return () => clearTimeout(timer);
  }, [start, done, ms]);
  return done;
}
