// The page that manages one Unity project: the heading, the banners, the
// project check and the tabs, whose panels stay mounted once opened.
import { lazy, Suspense, useEffect, useMemo, useState, type ReactNode } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { commands } from '../../bridge/invoke';
import { lastPathSegment } from '../../lib/paths';
import { pluginTabs, projectTabsShown } from '../../lib/pluginContributions';
import { isVirProject, pageIsLoading, projectName, withOpened, type BuiltInTab } from '../../lib/projectManage';
import type { GuiProject } from '../../lib/projects';
import { emitPluginEvent } from '../../ui/backup/pluginEvents';
import { LoadingView } from '../../ui/EmptyState';
import { PluginPageIcon, usePluginPages } from '../../ui/plugins/contributions';
import { toastSuccess } from '../../ui/toasts';
import { HealthCard, MigrationBanners, ResolveBanner } from './Banners';
import { PageContext } from './context';
import { Heading } from './Heading';
import { InfoTab } from './InfoTab';
import { PackagesTab } from './PackagesTab';
import { useManageQueries, type ManageQueries } from './queries';
import { SettingsTab } from './SettingsTab';
import { UnityPackagesTab } from './UnityPackagesTab';
import '../projects/texts';

const TABS: ReadonlyArray<[BuiltInTab, string]> = [
  ['packages', 'VPM Packages'],
  ['unity-packages', 'Unity Packages'],
  ['launch-args', 'Settings'],
  ['info', 'Info'],
];
const BUILT_IN_IDS: readonly string[] = TABS.map(([id]) => id);

// The plugin frames and their host come with the first plugin tab chosen.
const PluginPageView = lazy(() => import('../../ui/plugins/frames').then((m) => ({ default: m.PluginPageView })));

/** A stand-in record for a path that is not in the project list, for the flows that take one. */
function recordOrStandIn(record: GuiProject | undefined, path: string, name: string, q: ManageQueries): GuiProject {
  if (record) return record;
  return {
    name,
    folder_name: lastPathSegment(path),
    subtitle: null,
    path,
    project_type: 'Unknown',
    unity: q.details.data?.unity_str ?? '',
    unity_revision: q.details.data?.unity_revision ?? null,
    last_modified: 0,
    created_at: 0,
    favorite: false,
    is_exists: true,
    is_valid: null,
    build_target: null,
  };
}

function PackagesPlaceholder() {
  return (
    <div className="flex flex-col gap-2" data-packages-placeholder>
      <div className="h-8 w-64 animate-pulse rounded-md bg-muted" />
      {Array.from({ length: 8 }, (_, k) => (
        <div key={k} className="h-12 animate-pulse rounded-md bg-muted" style={{ animationDelay: `${k * 60}ms` }} />
      ))}
    </div>
  );
}

function usePackageRefresh(projectPath: string) {
  const client = useQueryClient();
  const [refreshing, setRefreshing] = useState(false);
  const refresh = async () => {
    setRefreshing(true);
    try {
      await commands.environmentRefetchPackages();
      toastSuccess('Packages refreshed.');
    } catch (e) {
      console.error('Error refreshing packages', e);
    } finally {
      await Promise.all(
        [['environmentRepositoriesInfo'], ['environmentPackages'], ['projectDetails', projectPath], ['environmentUnityVersions']].map((queryKey) =>
          client.invalidateQueries({ queryKey }),
        ),
      );
      setRefreshing(false);
    }
  };
  return { refreshing, refresh };
}

/** A tab's button; the built-in tabs are chosen on the mouse's press, plugin tabs only on a click. */
function TabButton({
  id,
  label,
  active,
  onChoose,
  choosesOnPress = true,
}: {
  id: string;
  label: ReactNode;
  active: boolean;
  onChoose: (id: string) => void;
  choosesOnPress?: boolean;
}) {
  return (
    <button
      type="button"
      role="tab"
      aria-selected={active}
      data-tab={id}
      className={`inline-flex h-8 items-center gap-1.5 rounded-md px-3 text-sm font-medium ${active ? 'bg-primary text-primary-foreground' : 'hover:bg-muted'}`}
      onPointerDown={(e) => {
        if (choosesOnPress && e.button === 0 && e.pointerType === 'mouse') onChoose(id);
      }}
      onClick={() => onChoose(id)}
    >
      {label}
    </button>
  );
}

function Panel({ active, id, children }: { active: boolean; id: string; children: ReactNode }) {
  return (
    <div
      role="tabpanel"
      data-panel={id}
      data-active={active || undefined}
      inert={!active}
      className={active ? 'h-full overflow-auto' : 'pointer-events-none invisible absolute inset-0 overflow-auto'}
      style={active ? undefined : { contentVisibility: 'hidden' }}
    >
      {children}
    </div>
  );
}

export function ProjectManagePage({ projectPath }: { projectPath: string }) {
  useTranslation();
  const q = useManageQueries(projectPath);
  const { refreshing, refresh } = usePackageRefresh(projectPath);
  const [chosen, setActive] = useState<string>('packages');
  const [everOpened, setOpened] = useState<ReadonlySet<string>>(() => new Set(['packages']));
  const choose = (id: string) => {
    setActive(id);
    setOpened((o) => withOpened(o, id));
  };
  // The project tabs of the enabled plugins follow the built-in ones; one whose plugin went
  // takes its panel with it, and the page shows its first tab.
  const pluginTabList = pluginTabs(usePluginPages('project'));
  const ids = [...BUILT_IN_IDS, ...pluginTabList.map((t) => t.key)];
  const { active, opened } = projectTabsShown(chosen, everOpened, ids);
  useEffect(() => {
    if (active !== chosen) setActive(active);
    if (opened !== everOpened) setOpened(opened);
  }, [active, chosen, opened, everOpened]);

  useEffect(() => emitPluginEvent('project-opened', { projectPath }), [projectPath]);

  const details = q.details.data;
  const versions = q.unityVersions.data;
  const record = q.projects.find((p) => p.path === projectPath);
  const name = projectName(record, lastPathSegment(projectPath));
  const project = recordOrStandIn(record, projectPath, name, q);
  const virProject = isVirProject(details?.installed_packages);
  const isLoading = pageIsLoading({
    packagesFetching: q.packages.isFetching,
    detailsFetching: q.details.isFetching,
    repositoriesFetching: q.repositories.isFetching,
    unityVersionsLoaded: !q.unityVersions.isPending,
    applyPending: q.applying,
    refreshing,
  });
  const context = useMemo(() => ({ isLoading }), [isLoading]);
  const unityPaths = Array.isArray(versions?.unity_paths) ? versions.unity_paths : [];

  const panels: Record<BuiltInTab, () => ReactNode> = {
    packages: () =>
      q.packages.isPending || q.details.isPending ? (
        <PackagesPlaceholder />
      ) : (
        <PackagesTab projectPath={projectPath} rows={q.rows} repositoriesInfo={q.repositories.data} onRefresh={() => void refresh()} />
      ),
    'unity-packages': () => <UnityPackagesTab projectPath={projectPath} active={active === 'unity-packages'} />,
    'launch-args': () => (
      <SettingsTab projectPath={projectPath} record={record} folderName={project.folder_name} unityStr={details?.unity_str ?? null} unityPaths={unityPaths} />
    ),
    info: () => <InfoTab projectPath={projectPath} record={record} unityStr={details?.unity_str ?? null} rows={q.rows} />,
  };

  return (
    <PageContext.Provider value={context}>
      <div className="flex h-full min-h-0 flex-col gap-3 px-6 pb-4 pt-4" data-page="projectManage" data-loading={isLoading || undefined}>
        <Heading project={project} name={name} subtitle={record?.subtitle ?? null} details={details} versions={versions} virProject={virProject} />
        {details?.should_resolve && <ResolveBanner projectPath={projectPath} />}
        <HealthCard projectPath={projectPath} />
        <MigrationBanners projectPath={projectPath} details={details} versions={versions} virProject={virProject} />
        <div role="tablist" className="flex flex-wrap gap-1">
          {TABS.map(([id, label]) => (
            <TabButton key={id} id={id} label={label} active={active === id} onChoose={choose} />
          ))}
          {pluginTabList.map(({ key, plugin, page }) => (
            <TabButton
              key={key}
              id={key}
              label={
                <>
                  <PluginPageIcon plugin={plugin} page={page} size={14} />
                  {page.title}
                </>
              }
              active={active === key}
              onChoose={choose}
              choosesOnPress={false}
            />
          ))}
        </div>
        <div className="relative min-h-0 flex-1">
          {TABS.filter(([id]) => opened.has(id)).map(([id]) => (
            <Panel key={id} id={id} active={active === id}>
              {panels[id]()}
            </Panel>
          ))}
          {pluginTabList
            .filter(({ key }) => opened.has(key))
            .map(({ key, plugin, page }) => (
              <Panel key={key} id={key} active={active === key}>
                <Suspense fallback={<LoadingView />}>
                  <PluginPageView plugin={plugin} page={page} extraContext={{ projectPath }} />
                </Suspense>
              </Panel>
            ))}
        </div>
      </div>
    </PageContext.Provider>
  );
}
