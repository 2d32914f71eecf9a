// The catalog query and the data the catalog pages read beside it: the
// package list (for the official and curated packages), the merged catalog,
// the custom databases and the editors' Unity lines.
import { useMemo } from 'react';
import { useQuery, type QueryClient } from '@tanstack/react-query';
import { commands } from '../../bridge/invoke';
import { mergeCatalog, unityLines, viroDerivedCatalog, type CatalogAnswer, type CustomDatabase, type GuiCatalog, type GuiPackage } from '../../lib/catalog';
import type { UnityVersionsAnswer } from '../../lib/openUnity';

export const CATALOG_KEY = ['catalogFetch'] as const;
export const CUSTOM_DATABASES_KEY = ['customDatabases'] as const;

/** What the catalog has now, from the native side's cache when it has one. */
export const catalogQuery = {
  queryKey: CATALOG_KEY,
  queryFn: () => commands.catalogFetchSwr<CatalogAnswer>(),
  staleTime: 600000,
};

export const useCatalogQuery = () => useQuery(catalogQuery);

/** A fresh build of the catalog; the query holds it afterwards. */
export async function fetchFreshCatalog(client: QueryClient): Promise<GuiCatalog> {
  const catalog = await commands.catalogFetch<GuiCatalog>({ force: true });
  client.setQueryData<CatalogAnswer>(CATALOG_KEY, { catalog, stale: false });
  return catalog;
}

const EMPTY_PACKAGES: GuiPackage[] = [];

export function usePackageList() {
  const q = useQuery({ queryKey: ['environmentPackages'], queryFn: () => commands.environmentPackages<GuiPackage[]>() });
  return { query: q, list: Array.isArray(q.data) ? q.data : EMPTY_PACKAGES };
}

/** The catalog query, the catalog of the official and curated packages and the two merged. */
export function useMergedCatalog() {
  const query = useCatalogQuery();
  const packages = usePackageList();
  const derived = useMemo(() => viroDerivedCatalog(packages.list), [packages.list]);
  const merged = useMemo(() => mergeCatalog(query.data?.catalog, derived), [query.data?.catalog, derived]);
  return { query, packages, derived, merged };
}

const EMPTY_DATABASES: CustomDatabase[] = [];

export function useCustomDatabases(): CustomDatabase[] {
  const q = useQuery({ queryKey: CUSTOM_DATABASES_KEY, queryFn: () => commands.customDatabaseList<CustomDatabase[]>() });
  return Array.isArray(q.data) ? q.data : EMPTY_DATABASES;
}

/** The Unity lines of the installed editors, newest first. */
export function useUnityLines(): string[] {
  const q = useQuery({ queryKey: ['environmentUnityVersions'], queryFn: () => commands.environmentUnityVersions<UnityVersionsAnswer | null>() });
  const editors = q.data?.unity_paths;
  return useMemo(() => unityLines(Array.isArray(editors) ? editors : null), [editors]);
}
