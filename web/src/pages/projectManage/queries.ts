// The manage page's queries, requested together when the page mounts, and
// the package rows built from them.
import { useMemo } from 'react';
import { useIsMutating, useQuery } from '@tanstack/react-query';
import { commands } from '../../bridge/invoke';
import { buildPackageRows, type GuiPackage, type PackageRow } from '../../lib/packageRows';
import type { ManageDetails, UnityVersionsReply } from '../../lib/projectManage';
import type { GuiProject } from '../../lib/projects';
import type { RepositoriesInfo } from '../../lib/repositories';

const NO_DATES: Record<string, string> = {};
const NO_PROJECTS: GuiProject[] = [];

export const detailsKey = (projectPath: string) => ['projectDetails', projectPath];

export function useManageQueries(projectPath: string) {
  const repositories = useQuery({
    queryKey: ['environmentRepositoriesInfo'],
    queryFn: () => commands.environmentRepositoriesInfo<RepositoriesInfo>(),
    refetchOnWindowFocus: false,
  });
  const packages = useQuery({
    queryKey: ['environmentPackages'],
    queryFn: () => commands.environmentPackages<GuiPackage[]>(),
    refetchOnWindowFocus: false,
  });
  const details = useQuery({
    queryKey: detailsKey(projectPath),
    queryFn: () => commands.projectDetails<ManageDetails>({ projectPath }),
    refetchOnWindowFocus: false,
    retry: false,
  });
  const unityVersions = useQuery({
    queryKey: ['environmentUnityVersions'],
    queryFn: () => commands.environmentUnityVersions<UnityVersionsReply>(),
    retry: false,
  });
  // Until their answers come, the dates are an empty map and the project list is empty.
  const dates = useQuery({
    queryKey: ['vpmmPackageUpdatedDates'],
    queryFn: () => commands.vpmmPackageUpdatedDates<Record<string, string>>(),
    staleTime: 3600000,
    refetchOnWindowFocus: false,
    retry: false,
  });
  const projects = useQuery({ queryKey: ['environmentProjects'], queryFn: () => commands.environmentProjects<GuiProject[]>() });
  const applying = useIsMutating({ mutationKey: ['projectApplyChanges', projectPath] }) > 0;

  const info = repositories.data;
  const rows: PackageRow[] = useMemo(
    () =>
      buildPackageRows(
        packages.data ?? [],
        details.data ?? null,
        info?.hidden_user_repositories ?? [],
        info?.hide_local_user_packages ?? false,
        (info?.user_repositories ?? []).map((r) => ({ id: r.id, url: r.url ?? null, display_name: r.display_name })),
        info?.show_prerelease_packages ?? false,
        dates.data ?? NO_DATES,
      ),
    [packages.data, details.data, info, dates.data],
  );
  return { repositories, packages, details, unityVersions, projects: projects.data ?? NO_PROJECTS, rows, applying };
}

export type ManageQueries = ReturnType<typeof useManageQueries>;
