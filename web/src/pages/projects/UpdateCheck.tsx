// The update check across all projects: every project's package rows, the
// installed packages with a newer version, and the upgrade of the chosen
// projects one after another.
import { useMemo, useState } from 'react';
import { useQueries, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { ChevronDown, ChevronRight } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import { buildPackageRows, type GuiPackage, type PackageRow, type ProjectDetailsForRows, type UserRepositoryInfo } from '../../lib/packageRows';
import type { GuiProject } from '../../lib/projects';
import { versionText } from '../../lib/versions';
import { DialogFooter, DialogHeader, DialogTitle, type DialogController } from '../../ui/dialogs';
import { Button, InlineError, Spinner } from '../../ui/dialogParts';
import { applyChanges } from '../../ui/changes';
import { toastSuccess, toastThrownError } from '../../ui/toasts';

interface RepositoriesInfo {
  user_repositories: UserRepositoryInfo[];
  hidden_user_repositories: string[];
  hide_local_user_packages: boolean;
  show_prerelease_packages: boolean;
}

type Upgradable = PackageRow & { latest: { status: 'upgradable'; pkg: GuiPackage; hasUnityIncompatibleLatest: boolean } };

interface Candidate {
  project: GuiProject;
  rows: Upgradable[];
}

/** The projects (in the list's own order) with installed packages that have a newer version. */
export function upgradeCandidates(
  projects: readonly GuiProject[],
  details: ReadonlyMap<string, ProjectDetailsForRows>,
  packages: readonly GuiPackage[],
  info: RepositoriesInfo,
): Candidate[] {
  const out: Candidate[] = [];
  for (const project of projects) {
    const d = details.get(project.path);
    if (!d) continue;
    const rows = buildPackageRows(
      packages,
      d,
      info.hidden_user_repositories,
      info.hide_local_user_packages,
      info.user_repositories,
      info.show_prerelease_packages,
      null,
    );
    const upgradable = rows.filter((r): r is Upgradable => r.installed !== null && r.latest.status === 'upgradable');
    if (upgradable.length > 0) out.push({ project, rows: upgradable });
  }
  return out;
}

/** Upgrades the given packages of one project through the package change flow; true when the change was applied. */
export function upgradeProject(_client: QueryClient, projectPath: string, rows: readonly Upgradable[]): Promise<boolean> {
  return applyChanges(projectPath, {
    type: 'upgradeAll',
    packages: rows.map((r) => r.latest.pkg),
    hasUnityIncompatibleLatest: rows.some((r) => r.latest.hasUnityIncompatibleLatest),
  });
}

function CandidateItem({ c, checked, onCheck, disabled }: { c: Candidate; checked: boolean; onCheck: (v: boolean) => void; disabled: boolean }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  return (
    <li className="rounded-md border border-border" data-update-project={c.project.path}>
      <div className="flex items-center gap-2 px-2 py-1.5">
        <input
          type="checkbox"
          checked={checked}
          disabled={disabled}
          aria-label={t('check for updates:aria:select project', { name: c.project.name })}
          onChange={(e) => onCheck(e.target.checked)}
        />
        <button type="button" aria-expanded={open} className="flex min-w-0 flex-1 items-center gap-1.5 text-left text-sm" onClick={() => setOpen(!open)}>
          {open ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
          <span className="truncate font-medium">{c.project.name}</span>
          <span className="text-muted-foreground">{t('check for updates:update count', { count: c.rows.length })}</span>
        </button>
      </div>
      {open && (
        <ul className="border-t border-border px-8 py-1.5 text-sm">
          {c.rows.map((r) => (
            <li key={r.id} className="flex gap-2">
              <span className="min-w-0 flex-1 truncate">{r.displayName}</span>
              <span className="text-muted-foreground">{r.installed ? versionText(r.installed.version) : '?'}</span>
              <span aria-hidden>→</span>
              <span className="font-medium">{versionText(r.latest.pkg.version)}</span>
            </li>
          ))}
        </ul>
      )}
    </li>
  );
}

export function UpdateCheckDialog({ dialog }: { dialog: DialogController<undefined> }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const projectsQ = useQuery({ queryKey: ['environmentProjects'], queryFn: () => commands.environmentProjects<GuiProject[]>() });
  const packagesQ = useQuery({ queryKey: ['environmentPackages'], queryFn: () => commands.environmentPackages<GuiPackage[]>() });
  const infoQ = useQuery({ queryKey: ['environmentRepositoriesInfo'], queryFn: () => commands.environmentRepositoriesInfo<RepositoriesInfo>() });
  const projects = useMemo(() => projectsQ.data ?? [], [projectsQ.data]);
  const detailsQs = useQueries({
    queries: projects.map((p) => ({
      queryKey: ['projectDetails', p.path],
      queryFn: () => commands.projectDetails<ProjectDetailsForRows>({ projectPath: p.path }),
    })),
  });
  const details = new Map<string, ProjectDetailsForRows>();
  projects.forEach((p, i) => {
    const d = detailsQs[i]?.data;
    if (d) details.set(p.path, d);
  });
  const detailsKey = detailsQs.map((q) => q.dataUpdatedAt).join(',');
  const failed = projectsQ.error ?? packagesQ.error ?? infoQ.error;
  const scanning = !failed && (projectsQ.isPending || packagesQ.isPending || infoQ.isPending || detailsQs.some((q) => q.isPending));
  const candidates = useMemo(
    () => (scanning || failed || !packagesQ.data || !infoQ.data ? [] : upgradeCandidates(projects, details, packagesQ.data, infoQ.data)),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [scanning, failed, projects, detailsKey, packagesQ.data, infoQ.data],
  );
  // Every listed project stays selected until the user changes the selection.
  const [chosen, setChosen] = useState<Set<string> | null>(null);
  const selected = chosen ?? new Set(candidates.map((c) => c.project.path));
  const [updating, setUpdating] = useState<string | null>(null);
  const running = updating !== null;

  const update = async () => {
    let updated = 0;
    for (const c of candidates) {
      if (!selected.has(c.project.path)) continue;
      setUpdating(c.project.name);
      try {
        if (await upgradeProject(client, c.project.path, c.rows)) updated++;
      } catch (e) {
        console.error(e);
        toastThrownError(e);
      }
      void client.invalidateQueries({ queryKey: ['projectDetails', c.project.path] });
    }
    if (updated > 0) {
      void client.invalidateQueries({ queryKey: ['environmentProjects'] });
      toastSuccess(t('check for updates:toast:updated', { count: updated }));
    }
    setUpdating(null);
    dialog.close(undefined);
  };

  return (
    <div data-update-check>
      <DialogHeader>
        <DialogTitle>Check for updates across all projects</DialogTitle>
      </DialogHeader>
      <div className="mt-4">
        {failed ? (
          <InlineError error={failed} />
        ) : scanning ? (
          <div className="flex items-center gap-3 py-6 text-sm text-muted-foreground">
            <Spinner /> {t('check for updates:scanning')}
          </div>
        ) : candidates.length === 0 ? (
          <p className="py-6 text-sm text-muted-foreground">{t('check for updates:up to date')}</p>
        ) : (
          <ul className="flex max-h-[65vh] flex-col gap-1.5 overflow-auto">
            {candidates.map((c) => (
              <CandidateItem
                key={c.project.path}
                c={c}
                disabled={running}
                checked={selected.has(c.project.path)}
                onCheck={(v) => {
                  const next = new Set(selected);
                  if (v) next.add(c.project.path);
                  else next.delete(c.project.path);
                  setChosen(next);
                }}
              />
            ))}
          </ul>
        )}
      </div>
      <DialogFooter>
        {running && (
          <span className="mr-auto flex items-center gap-2 text-sm text-muted-foreground">
            <Spinner /> {t('check for updates:updating', { name: updating })}
          </span>
        )}
        <Button disabled={running} onClick={() => dialog.close(undefined)}>
          {t('general:button:close')}
        </Button>
        {candidates.length > 0 && (
          <Button variant="primary" disabled={running || selected.size === 0} onClick={() => void update()}>
            {running ? t('check for updates:button:updating') : t('check for updates:button:update n projects', { count: selected.size })}
          </Button>
        )}
      </DialogFooter>
    </div>
  );
}
