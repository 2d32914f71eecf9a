// The projects page: the banner of projects found on disk, the toolbar, and
// the list in List, Grid or Library mode. Also the Library page's Unity tab.
import './texts';
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useRouter } from '@tanstack/react-router';
import { useTranslation } from 'react-i18next';
import { ArrowUpCircle, PackageSearch } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import { errorMessage } from '../../lib/errors';
import { usePersistedSet } from '../../ui/persisted';
import { useFindShortcut } from '../../ui/shortcuts';
import { countLine, detectedAddedText, detectedBannerText } from '../../lib/projects';
import { useProjectsUpdateInProgress } from '../../ui/cacheEvents';
import { Button, Spinner } from '../../ui/dialogParts';
import { openSingleDialog } from '../../ui/dialogs';
import { toastError, toastSuccess, toastThrownError } from '../../ui/toasts';
import { CategoryOverrideContext, useCategoryOverrideValue } from '../../ui/projectControls';
import { runPluginMenuCommand, usePluginMenuCommands } from '../../ui/plugins/contributions';
import { PluginMenuContext, RowSharedProvider } from './forms';
import { refreshProjectList, useDelayAfter, useProjectsModel, type ProjectsModel } from './model';
import { CategoryDropdown, DownloadUnityButton, FilterButton, GridSort, IconButton, RefreshButton, SearchBox, ViewSwitch } from './parts';
import { GridView, LibraryView, ListView } from './views';

const REFRESH_MIN_MS = 1500;
const DETECT_DELAY_MS = 1500;
const PREFETCH_DELAY_MS = 800;
const PREFETCHED = [
  ['environmentRepositoriesInfo', 'environment_repositories_info', () => commands.environmentRepositoriesInfo()],
  ['environmentPackages', 'environment_packages', () => commands.environmentPackages()],
  ['environmentUnityVersions', 'environment_unity_versions', () => commands.environmentUnityVersions()],
] as const;

export const openUpdateCheck = () => import('./UpdateCheck').then((m) => openSingleDialog(m.UpdateCheckDialog, {})).catch((e) => toastThrownError(e));

function DetectedBanner({ m }: { m: ProjectsModel }) {
  const client = useQueryClient();
  const started = useDelayAfter(m.projectsQuery.isSuccess, DETECT_DELAY_MS);
  const [dismissed, setDismissed] = usePersistedSet('projects-dismissed-detections');
  const [adding, setAdding] = useState(false);
  const detected = useQuery({
    queryKey: ['environmentDetectUnaddedProjects'],
    queryFn: () => commands.environmentDetectUnaddedProjects<string[]>(),
    staleTime: 300000,
    enabled: started,
  });
  const paths = (Array.isArray(detected.data) ? detected.data : []).filter((p) => !dismissed.has(p));
  if (paths.length === 0) return null;
  const add = async () => {
    setAdding(true);
    try {
      const answer = await commands.environmentAddDetectedProjects<string>({ projectPaths: paths });
      if (answer !== 'Successful') {
        toastError(`Couldn't add: ${answer}`);
        return;
      }
      toastSuccess(detectedAddedText(paths.length), 'insert');
      void client.invalidateQueries({ queryKey: ['environmentProjects'] });
      void client.invalidateQueries({ queryKey: ['environmentDetectUnaddedProjects'] });
    } catch (e) {
      toastThrownError(e);
    } finally {
      setAdding(false);
    }
  };
  return (
    <div role="status" data-detected-banner className="flex flex-wrap items-center gap-3 rounded-xl border border-sky-500/40 bg-sky-500/10 px-4 py-2.5 text-sm">
      {/* Folder names are shown as text, never as markup. */}
      <span className="min-w-0 flex-1">{detectedBannerText(paths)}</span>
      <Button variant="primary" disabled={adding} onClick={() => void add()}>
        {adding && <Spinner />}
        {paths.length === 1 ? 'Add' : 'Add all'}
      </Button>
      <Button onClick={() => setDismissed(new Set([...dismissed, ...paths]))}>Dismiss</Button>
    </div>
  );
}

function useRefresh(m: ProjectsModel) {
  const client = useQueryClient();
  const [refreshing, setRefreshing] = useState(false);
  const running = useRef(false);
  const refresh = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    setRefreshing(true);
    try {
      await Promise.all([refreshProjectList(client), new Promise((r) => setTimeout(r, REFRESH_MIN_MS))]);
      toastSuccess('Projects refreshed.');
    } finally {
      running.current = false;
      setRefreshing(false);
    }
  }, [client]);
  const updating = useProjectsUpdateInProgress();
  return { refresh, spinning: refreshing || m.projectsQuery.isFetching || updating, refreshing };
}

/** The "project" menu's commands of the enabled plugins, for every project menu of the page. */
function PluginProjectCommands({ children }: { children: ReactNode }) {
  const contributed = usePluginMenuCommands('project');
  const value = useMemo(
    () => ({
      commands: contributed.map(({ plugin, command }) => ({ plugin: plugin.folder, id: command.id, title: command.title })),
      run: (c: { plugin: string; id: string }, context: { projectPath: string; projectName: string }) => runPluginMenuCommand(c.plugin, c.id, context),
    }),
    [contributed],
  );
  return <PluginMenuContext.Provider value={value}>{children}</PluginMenuContext.Provider>;
}

export function ProjectsPage() {
  return (
    <PluginProjectCommands>
      <ProjectsPageContent />
    </PluginProjectCommands>
  );
}

function ProjectsPageContent() {
  const { t } = useTranslation();
  const m = useProjectsModel();
  const router = useRouter();
  const client = useQueryClient();
  const override = useCategoryOverrideValue(m.overrides);
  const { refresh, spinning } = useRefresh(m);
  const root = useRef<HTMLDivElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const [searchOpen, setSearchOpen] = useState(0);
  const [browsing, setBrowsing] = useState(false);
  const focusSearch = useCallback(() => {
    setSearchOpen((n) => n + 1);
    requestAnimationFrame(() => searchRef.current?.focus());
  }, []);
  useFindShortcut(root, focusSearch);

  // Data the rows and the update check need soon.
  const prefetch = useDelayAfter(m.projectsQuery.isSuccess, PREFETCH_DELAY_MS);
  useEffect(() => {
    if (!prefetch) return;
    for (const [key, , call] of PREFETCHED) client.prefetchQuery({ queryKey: [key], queryFn: call }).catch(() => {});
  }, [prefetch, client]);

  const toInstalls = () => void router.navigate({ to: '/installs', search: { tab: 'unity' } as never });
  const toCatalog = () => void router.navigate({ to: '/content', search: { tab: 'vpm' } as never });
  const leading = (
    <>
      <RefreshButton spinning={spinning} onClick={() => void refresh()} />
      <IconButton label="Search VPM Database" onClick={toCatalog}>
        <PackageSearch size={16} />
      </IconButton>
      <IconButton label="Check for updates across all projects" onClick={() => void openUpdateCheck()}>
        <ArrowUpCircle size={16} />
      </IconButton>
    </>
  );

  let body;
  if (m.projectsQuery.isPending || !m.modeKnown) {
    body = (
      <div className="flex items-center justify-center gap-3 rounded-xl border border-border bg-card p-8 text-sm text-muted-foreground">
        <Spinner /> {t('general:loading...')}
      </div>
    );
  } else if (m.projectsQuery.isError && !m.projectsQuery.data) {
    body = (
      <div role="alert" className="rounded-xl border border-destructive/40 bg-destructive/8 p-6 text-sm text-destructive">
        {t('projects:error:load error', { msg: errorMessage(m.projectsQuery.error, (id, args) => t(id, args) as string) })}
      </div>
    );
  } else if (m.mode === 'List') {
    body = (
      <RowSharedProvider projects={m.projects}>
        <ListView m={m} />
      </RowSharedProvider>
    );
  } else if (m.mode === 'Grid') {
    body = (
      <RowSharedProvider projects={m.projects}>
        <GridView
          m={m}
          toolbar={
            <div className="flex flex-wrap items-center gap-2">
              <CategoryDropdown m={m} />
              <GridSort m={m} />
              {m.search !== '' && m.projects.length > 0 && (
                <span className="text-sm text-muted-foreground">{countLine(m.sorted.length, m.projects.length)}</span>
              )}
            </div>
          }
        />
      </RowSharedProvider>
    );
  } else {
    body = (
      <RowSharedProvider projects={m.projects}>
        <LibraryView
          m={m}
          searchRef={searchRef}
          browsing={browsing}
          setBrowsing={setBrowsing}
          emptyAction={<DownloadUnityButton onClick={toInstalls} />}
          headerTools={
            <>
              {leading}
              <ViewSwitch m={m} threeWay />
              <DownloadUnityButton onClick={toInstalls} />
            </>
          }
        />
      </RowSharedProvider>
    );
  }

  return (
    <CategoryOverrideContext.Provider value={override}>
      <div ref={root} className="flex h-full min-h-0 flex-col gap-3 p-4" data-page="projects" data-mode={m.mode}>
        <DetectedBanner m={m} />
        {m.mode !== 'Library' && (
          <div className="flex flex-wrap items-center gap-1" role="toolbar" aria-label="Projects">
            {leading}
            <SearchBox value={m.search} onChange={m.setSearch} inputRef={searchRef} openSignal={searchOpen} />
            <FilterButton m={m} />
            <ViewSwitch m={m} />
            <div className="flex-1" />
            <DownloadUnityButton onClick={toInstalls} />
          </div>
        )}
        {body}
      </div>
    </CategoryOverrideContext.Provider>
  );
}
