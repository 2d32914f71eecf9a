// What the controls of many project forms share, read once for a whole
// list: the texts, the installed editors, the projects' stored editors, the
// modules of each editor they open with, and whether Unity runs for each
// project. A control inside the provider mounts with no query or listener of
// its own; outside one (a single form, the manage page) it reads the same
// answers itself.
import { createContext, useContext, useMemo, useRef, useSyncExternalStore, type ReactNode } from 'react';
import { useQueries, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';
import { commands } from '../../bridge/invoke';
import { knownTexts } from '../knownTexts';
import { projectEditorPath, type InstalledModules, type UnityPathEntry } from '../../lib/projectControls';
import { activityInterval } from '../activity';

interface UnityVersionsAnswer {
  unity_paths?: UnityPathEntry[];
  recommended_version?: string | null;
}

export const INSTALLED_EDITORS_KEY = ['environmentUnityVersions'];
export const STORED_EDITORS_KEY = ['projectGetUnityPathBatch'];
export const RUNNING_KEY = ['projectIsUnityLaunchingBatch'];
const OWN_EDITOR = 'projectUnityPath';
const MODULES = 'unityGetInstalledModules';

export const installedEditorsQuery = {
  queryKey: INSTALLED_EDITORS_KEY,
  queryFn: () => commands.environmentUnityVersions<UnityVersionsAnswer>(),
  retry: false,
} as const;

export const storedEditorsQuery = {
  queryKey: STORED_EDITORS_KEY,
  queryFn: () => commands.projectGetUnityPathBatch<Record<string, string> | null>(),
  refetchOnMount: false,
  refetchOnWindowFocus: false,
  retry: false,
} as const;

export const modulesQuery = (editor: string | null) => ({
  queryKey: [MODULES, editor],
  queryFn: () => commands.unityGetInstalledModules<InstalledModules>({ unityPath: editor }),
  enabled: editor !== null,
  refetchInterval: activityInterval(15000, 90000),
  retry: false,
});

export const installsOf = (answer: UnityVersionsAnswer | undefined): UnityPathEntry[] => (Array.isArray(answer?.unity_paths) ? answer.unity_paths : []);

/** The project's stored editor from the batch map (an own answer newer than it counts instead). */
export function storedEditorOf(
  all: Record<string, string> | null | undefined,
  batchPending: boolean,
  batchUpdatedAt: number,
  own: { data: unknown; updatedAt: number } | undefined,
  projectPath: string,
): { path: string | null; loading: boolean } {
  const fromBatch = all && typeof all === 'object' && Object.hasOwn(all, projectPath) ? all[projectPath] : null;
  const ownNewer = own !== undefined && own.data !== undefined && own.updatedAt >= batchUpdatedAt;
  const value = ownNewer ? own.data : fromBatch;
  return { path: typeof value === 'string' && value !== '' ? value : null, loading: batchPending && !ownNewer };
}

export interface ProjectControlsShared {
  t: TFunction;
  installs: UnityPathEntry[];
  installsLoading: boolean;
  storedEditor: (projectPath: string) => { path: string | null; loading: boolean };
  modules: (editor: string | null) => InstalledModules | null;
  running: Record<string, boolean>;
}

export const ProjectControlsContext = createContext<ProjectControlsShared | null>(null);
export const useProjectControlsShared = () => useContext(ProjectControlsContext);

/** The own answers (`projectUnityPath`) in the cache, as one map that changes only when one of them does. */
function useOwnEditors(client: QueryClient) {
  const cache = client.getQueryCache();
  const version = useSyncExternalStore(
    (notify) =>
      cache.subscribe((e) => {
        if (e.query.queryKey[0] === OWN_EDITOR) notify();
      }),
    () =>
      cache
        .findAll({ queryKey: [OWN_EDITOR] })
        .map((q) => `${q.queryHash}@${q.state.dataUpdatedAt}`)
        .join(','),
  );
  return useMemo(() => {
    void version;
    const own = new Map<string, { data: unknown; updatedAt: number }>();
    for (const q of cache.findAll({ queryKey: [OWN_EDITOR] })) {
      const path = q.queryKey[1];
      if (typeof path === 'string') own.set(path, { data: q.state.data, updatedAt: q.state.dataUpdatedAt });
    }
    return own;
  }, [cache, version]);
}

/** `list` itself while its elements stay the same ones. */
function useSameList<T>(list: T[]): T[] {
  const ref = useRef(list);
  if (ref.current.length !== list.length || ref.current.some((x, i) => x !== list[i])) ref.current = list;
  return ref.current;
}

/**
 * Provides the shared answers to the forms of `projects` (each one's path and
 * declared Unity version): one query for each answer, and one for the modules
 * of each distinct editor the projects open with.
 */
export function ProjectControlsProvider({ projects, children }: { projects: readonly { path: string; unity: string }[]; children: ReactNode }) {
  const { t: translate } = useTranslation();
  const t = useMemo(() => knownTexts(translate), [translate]);
  const client = useQueryClient();
  const installed = useQuery(installedEditorsQuery);
  const stored = useQuery(storedEditorsQuery);
  const running = useQuery({ queryKey: RUNNING_KEY, queryFn: () => commands.projectIsUnityLaunchingBatch<Record<string, boolean>>(), enabled: false }).data;
  const own = useOwnEditors(client);
  const installs = useMemo(() => installsOf(installed.data), [installed.data]);
  // The own answers that count (newer than the batch): a read of the batch that changes
  // nothing draws no form again.
  const ownNewer = useMemo(() => {
    const newer = new Map<string, { data: unknown; updatedAt: number }>();
    for (const [path, o] of own) if (o.data !== undefined && o.updatedAt >= stored.dataUpdatedAt) newer.set(path, o);
    return newer;
  }, [own, stored.dataUpdatedAt]);
  const ownKey = [...ownNewer].map(([path, o]) => `${path}\u0000${String(o.data)}`).join('\u0001');
  const storedEditor = useMemo(() => {
    void ownKey;
    const pending = stored.isPending;
    const all = stored.data;
    return (path: string) => storedEditorOf(all, pending, 0, ownNewer.get(path), path);
    // ownNewer is read through ownKey: a new map with the same entries keeps the function.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [stored.isPending, stored.data, ownKey]);
  const editors = useMemo(() => {
    const set = new Set<string>();
    for (const p of projects) {
      const editor = projectEditorPath(storedEditor(p.path).path, installs, p.unity);
      if (editor !== null) set.add(editor);
    }
    return [...set].sort();
  }, [projects, storedEditor, installs]);
  const sameEditors = useSameList(editors);
  const answers = useSameList(useQueries({ queries: sameEditors.map(modulesQuery) }).map((a) => a.data ?? null));
  const modules = useMemo(() => {
    const byEditor = new Map(sameEditors.map((e, i) => [e, answers[i] ?? null]));
    return (editor: string | null) => (editor === null ? null : (byEditor.get(editor) ?? null));
  }, [sameEditors, answers]);
  const value = useMemo<ProjectControlsShared>(
    () => ({ t, installs, installsLoading: installed.isPending, storedEditor, modules, running: running ?? EMPTY }),
    [t, installs, installed.isPending, storedEditor, modules, running],
  );
  return <ProjectControlsContext.Provider value={value}>{children}</ProjectControlsContext.Provider>;
}

const EMPTY: Record<string, boolean> = {};
