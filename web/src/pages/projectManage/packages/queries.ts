// The package table's own queries and the writes behind its toolbar and
// drags. Changes that show at once write the cache first and put the old
// value back when their command fails.
import { useQuery, type QueryClient } from '@tanstack/react-query';
import { commands } from '../../../bridge/invoke';
import { setOptimistic } from '../../../lib/optimistic';
import { groupingMode, type GroupingMode } from '../../../lib/packageTable';
import { packageGroupingKey } from '../../../lib/persisted';
import type { RepositoriesInfo } from '../../../lib/repositories';
import { toastSuccess, toastThrownError } from '../../../ui/toasts';
import { useSyncExternalStore } from 'react';

export const TABLE_KEYS = {
  groupSwitch: ['environmentGetGroupManagePackages'],
  defaultMode: ['environmentDefaultPackageGroupingMode'],
  order: (projectPath: string) => ['environmentGetPackageCustomOrder', projectPath],
  userPackages: ['environmentGetUserPackages'],
  usingPackage: (id: string) => ['environmentFindProjectsUsingPackage', id],
  repositories: ['environmentRepositoriesInfo'],
} as const;

export const useGroupSwitch = () =>
  useQuery({
    queryKey: TABLE_KEYS.groupSwitch,
    queryFn: async () => (await commands.environmentGroupManagePackages<boolean>()) !== false,
    initialData: true,
    staleTime: 0,
    refetchOnMount: 'always',
  }).data;

const useDefaultMode = () =>
  useQuery({
    queryKey: TABLE_KEYS.defaultMode,
    queryFn: () => commands.environmentDefaultPackageGroupingMode<string>(),
    initialData: 'status',
    initialDataUpdatedAt: 0,
  }).data;

// The per-project override lives in local storage; writes here re-render every reader.
const modeListeners = new Set<() => void>();
const subscribeMode = (l: () => void) => {
  modeListeners.add(l);
  window.addEventListener('storage', l);
  return () => {
    modeListeners.delete(l);
    window.removeEventListener('storage', l);
  };
};

export function useGroupingMode(projectPath: string): [GroupingMode, (m: GroupingMode) => void] {
  const key = packageGroupingKey(projectPath);
  const stored = useSyncExternalStore(subscribeMode, () => window.localStorage.getItem(key));
  const fallback = useDefaultMode();
  const set = (m: GroupingMode) => {
    window.localStorage.setItem(key, m);
    modeListeners.forEach((l) => l());
  };
  return [groupingMode(stored, fallback), set];
}

export async function setDefaultGroupingMode(client: QueryClient, mode: GroupingMode) {
  try {
    await commands.environmentSetDefaultPackageGroupingMode({ mode });
    client.setQueryData(TABLE_KEYS.defaultMode, mode);
    const label = mode === 'tag' ? 'By Tag' : 'By Status';
    toastSuccess(`"${label}" is now the default grouping for every project.`);
  } catch (e) {
    toastThrownError(e);
  }
}

const EMPTY: string[] = [];

export const useCustomOrder = (projectPath: string) =>
  useQuery({
    queryKey: TABLE_KEYS.order(projectPath),
    queryFn: async () => {
      const v = await commands.environmentGetPackageCustomOrder<unknown>({ projectPath });
      return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : EMPTY;
    },
    initialData: EMPTY,
    initialDataUpdatedAt: 0,
  }).data;

/** Saves the whole ordered id list; the cache shows it at once and gets the old list back when saving fails. */
export async function saveCustomOrder(client: QueryClient, projectPath: string, order: string[]) {
  const key = TABLE_KEYS.order(projectPath);
  const before = setOptimistic<string[]>(client, key, () => order);
  try {
    await commands.environmentSetPackageCustomOrder({ projectPath, order });
  } catch (e) {
    client.setQueryData(key, before);
    toastThrownError(e);
  }
}

export interface UserPackage {
  path: string;
  package: { name: string; display_name?: string | null };
}

const NO_USER_PACKAGES: UserPackage[] = [];

export const useUserPackages = () =>
  useQuery({
    queryKey: TABLE_KEYS.userPackages,
    queryFn: async () => {
      const v = await commands.environmentGetUserPackages<unknown>();
      return Array.isArray(v) ? (v as UserPackage[]) : NO_USER_PACKAGES;
    },
    retry: false,
  }).data ?? NO_USER_PACKAGES;

// ---- the settings toggles of the filters menu ----

type InfoEdit = (info: RepositoriesInfo) => RepositoriesInfo;

/** Shows the change in the cached repositories info, runs the write, puts the old value back on failure (console only), refetches. */
async function toggleSetting(client: QueryClient, edit: InfoEdit, write: () => Promise<unknown>, refetch = true) {
  const before = client.getQueryData<RepositoriesInfo>(TABLE_KEYS.repositories);
  if (before) client.setQueryData(TABLE_KEYS.repositories, edit(before));
  try {
    await write();
  } catch (e) {
    if (before) client.setQueryData(TABLE_KEYS.repositories, before);
    console.error(e);
  } finally {
    if (refetch) void client.invalidateQueries({ queryKey: TABLE_KEYS.repositories });
  }
}

export const setRepositoryShown = (client: QueryClient, repository: string, shown: boolean) =>
  toggleSetting(
    client,
    (info) => ({
      ...info,
      hidden_user_repositories: shown ? info.hidden_user_repositories.filter((r) => r !== repository) : [...info.hidden_user_repositories, repository],
    }),
    () => (shown ? commands.environmentShowRepository({ repository }) : commands.environmentHideRepository({ repository })),
  );

export const setLocalUserHidden = (client: QueryClient, value: boolean) =>
  toggleSetting(
    client,
    (info) => ({ ...info, hide_local_user_packages: value }),
    () => commands.environmentSetHideLocalUserPackages({ value }),
  );

export const setShowPrerelease = (client: QueryClient, value: boolean) =>
  toggleSetting(
    client,
    (info) => ({ ...info, show_prerelease_packages: value }),
    () => commands.environmentSetShowPrereleasePackages({ value }),
  );

/**
 * Shows every hidden repository, one after the other, then the local user
 * packages when hidden; a failure stops the sequence and is shown. The
 * repositories info is refetched once, at the end.
 */
export async function clearRepositoryFilters(client: QueryClient, info: RepositoriesInfo | undefined) {
  try {
    for (const repository of info?.hidden_user_repositories ?? []) await commands.environmentShowRepository({ repository });
    if (info?.hide_local_user_packages) await commands.environmentSetHideLocalUserPackages({ value: false });
  } catch (e) {
    toastThrownError(e);
  } finally {
    await client.invalidateQueries({ queryKey: TABLE_KEYS.repositories });
  }
}
