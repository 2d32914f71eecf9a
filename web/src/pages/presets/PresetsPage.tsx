// The Presets page: saved lists of packages, their editor, and applying one
// to several projects through the package change flow, one project after
// another.
import { useMemo, useState, type ReactNode } from 'react';
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { DropdownMenu } from 'radix-ui';
import { MoreHorizontal, Pencil, Trash2 } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import { buildPackageRows, type GuiPackage, type ProjectDetailsForRows, type UserRepositoryInfo } from '../../lib/packageRows';
import {
  applyToasts,
  filterKnownPackages,
  knownPackages,
  packageCountText,
  packageLabel,
  presetInstalls,
  searchPresets,
  type KnownPackage,
  type PackagePreset,
} from '../../lib/presets';
import type { GuiProject } from '../../lib/projects';
import { queryClient } from '../../queryClient';
import { applyChanges } from '../../ui/changes';
import { Button, InlineError, Spinner } from '../../ui/dialogParts';
import { DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from '../../ui/dialogs';
import { useResourcesHeader } from '../../ui/SectionLayouts';
import { toastNormal, toastSuccess, toastThrownError } from '../../ui/toasts';

const PRESETS_KEY = ['packagePresetsList'];

/** The fields of `environment_repositories_info` the package rows read. */
interface RepositoriesInfo {
  user_repositories: UserRepositoryInfo[];
  hidden_user_repositories: string[];
  hide_local_user_packages: boolean;
  show_prerelease_packages: boolean;
}
const PACKAGES_KEY = ['environmentPackages'];

const fetchPackages = () => commands.environmentPackages<GuiPackage[]>();

function useKnownPackages(): KnownPackage[] {
  const q = useQuery({ queryKey: PACKAGES_KEY, queryFn: fetchPackages });
  return useMemo(() => knownPackages(Array.isArray(q.data) ? q.data : []), [q.data]);
}

// ---- the editor ----

function PresetEditor({ preset, dialog }: { preset: PackagePreset | null; dialog: DialogController<boolean> }) {
  const known = useKnownPackages();
  const [name, setName] = useState(preset?.name ?? '');
  const [search, setSearch] = useState('');
  // Ids no longer known stay selected, though they are not listed.
  const [selected, setSelected] = useState(() => new Set(preset?.packageIds ?? []));
  const [saving, setSaving] = useState(false);
  const listed = filterKnownPackages(known, search);
  const save = async () => {
    setSaving(true);
    try {
      await commands.packagePresetsSave({ id: preset?.id ?? null, name: name.trim(), packageIds: [...selected] });
      await queryClient.invalidateQueries({ queryKey: PRESETS_KEY });
      toastSuccess(preset ? 'Preset updated.' : 'Preset created.');
      dialog.close(true);
    } catch (e) {
      toastThrownError(e);
      setSaving(false);
    }
  };
  const toggle = (id: string, on: boolean) =>
    setSelected((s) => {
      const next = new Set(s);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });
  return (
    <div className="flex flex-col gap-3" data-preset-editor>
      <DialogHeader>
        <DialogTitle>{preset ? 'Edit preset' : 'New preset'}</DialogTitle>
      </DialogHeader>
      <input
        autoFocus
        aria-label="Preset name"
        placeholder="Preset name"
        className="h-9 rounded-md border border-border bg-input px-3 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
        value={name}
        onChange={(e) => setName(e.target.value)}
      />
      <input
        type="search"
        aria-label="Search packages"
        placeholder="Search packages…"
        className="h-9 rounded-md border border-border bg-input px-3 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      <ul className="max-h-72 overflow-auto rounded-md border border-border" data-preset-packages>
        {listed.map((k) => (
          <li key={k.id}>
            <label className="flex items-center gap-2 border-b border-border px-3 py-1.5 text-sm last:border-b-0 hover:bg-muted">
              <input type="checkbox" checked={selected.has(k.id)} onChange={(e) => toggle(k.id, e.target.checked)} />
              <span className="min-w-0 flex-1 truncate">{k.displayName}</span>
              <span className="truncate text-xs text-muted-foreground">{k.id}</span>
            </label>
          </li>
        ))}
      </ul>
      <p className="text-sm text-muted-foreground">{selected.size} package(s) selected</p>
      <DialogFooter>
        <Button disabled={saving} onClick={() => dialog.close(false)}>
          Cancel
        </Button>
        <Button variant="primary" disabled={name.trim() === '' || selected.size === 0 || saving} onClick={() => void save()}>
          {saving ? 'Saving…' : 'Save'}
        </Button>
      </DialogFooter>
    </div>
  );
}

// ---- applying ----

/** Applies the preset to each chosen project in list order; false when the packages could not be read (nothing was tried). */
async function applyPreset(preset: PackagePreset, projects: readonly GuiProject[], showCurrent: (name: string) => void): Promise<boolean> {
  let packages: GuiPackage[];
  let info: RepositoriesInfo;
  try {
    [packages, info] = await Promise.all([
      queryClient.fetchQuery({ queryKey: PACKAGES_KEY, queryFn: fetchPackages }),
      queryClient.fetchQuery({ queryKey: ['environmentRepositoriesInfo'], queryFn: () => commands.environmentRepositoriesInfo<RepositoriesInfo>() }),
    ]);
  } catch (e) {
    console.error(e);
    return false;
  }
  let applied = 0;
  const skipped: string[] = [];
  for (const project of projects) {
    showCurrent(project.name);
    const detailsKey = ['projectDetails', project.path];
    try {
      const details = await queryClient.fetchQuery({
        queryKey: detailsKey,
        queryFn: () => commands.projectDetails<ProjectDetailsForRows>({ projectPath: project.path }),
        staleTime: 0,
      });
      const rows = buildPackageRows(
        packages,
        details,
        info.hidden_user_repositories,
        info.hide_local_user_packages,
        info.user_repositories,
        info.show_prerelease_packages,
        null,
      );
      const installs = presetInstalls(rows, preset.packageIds);
      if (!installs) {
        skipped.push(project.name);
        continue;
      }
      if (await applyChanges(project.path, { type: 'bulkInstalled', ...installs })) applied++;
    } catch (e) {
      console.error(e);
      toastThrownError(e);
    } finally {
      void queryClient.invalidateQueries({ queryKey: detailsKey });
    }
  }
  void queryClient.invalidateQueries({ queryKey: PACKAGES_KEY });
  const toasts = applyToasts(preset.name, applied, skipped);
  if (toasts.success) toastSuccess(toasts.success);
  if (toasts.skipped) toastNormal(toasts.skipped);
  return true;
}

function ApplyDialog({ preset, dialog }: { preset: PackagePreset; dialog: DialogController<boolean> }) {
  const projectsQ = useQuery({ queryKey: ['environmentProjects'], queryFn: () => commands.environmentProjects<GuiProject[]>() });
  const projects = Array.isArray(projectsQ.data) ? projectsQ.data : [];
  const [selected, setSelected] = useState<Set<string>>(() => new Set());
  const [current, setCurrent] = useState<string | null>(null);
  const applying = current !== null;
  const run = async () => {
    setCurrent('');
    const chosen = projects.filter((p) => selected.has(p.path));
    const done = await applyPreset(preset, chosen, setCurrent);
    setCurrent(null);
    if (done) dialog.close(true);
  };
  return (
    <div className="flex flex-col gap-3" data-preset-apply>
      <DialogHeader>
        <DialogTitle>{`Apply "${preset.name}" to…`}</DialogTitle>
      </DialogHeader>
      {projectsQ.isPending ? (
        <p className="flex items-center gap-2 py-4 text-sm text-muted-foreground">
          <Spinner /> Loading projects…
        </p>
      ) : projectsQ.isError ? (
        <InlineError error={projectsQ.error} />
      ) : (
        <ul className="max-h-80 overflow-auto rounded-md border border-border">
          {projects.map((p) => (
            <li key={p.path}>
              <label className="flex items-center gap-2 border-b border-border px-3 py-1.5 text-sm last:border-b-0 hover:bg-muted">
                <input
                  type="checkbox"
                  disabled={applying}
                  checked={selected.has(p.path)}
                  onChange={(e) =>
                    setSelected((s) => {
                      const next = new Set(s);
                      if (e.target.checked) next.add(p.path);
                      else next.delete(p.path);
                      return next;
                    })
                  }
                />
                <span className="min-w-0 flex-1 truncate">{p.name}</span>
                <span className="truncate text-xs text-muted-foreground">{p.path}</span>
              </label>
            </li>
          ))}
        </ul>
      )}
      <DialogFooter>
        {applying && (
          <span className="mr-auto flex items-center gap-2 text-sm text-muted-foreground">
            <Spinner /> {`Applying to ${current}…`}
          </span>
        )}
        <Button disabled={applying} onClick={() => dialog.close(false)}>
          Close
        </Button>
        <Button variant="primary" disabled={applying || selected.size === 0} onClick={() => void run()}>
          {applying ? 'Applying…' : `Apply to ${selected.size} project(s)`}
        </Button>
      </DialogFooter>
    </div>
  );
}

// ---- page ----

const openEditor = (preset: PackagePreset | null) => openSingleDialog(PresetEditor, { preset }).catch(toastThrownError);
const openApply = (preset: PackagePreset) => openSingleDialog(ApplyDialog, { preset }).catch(toastThrownError);

async function deletePreset(client: QueryClient, id: string) {
  try {
    await commands.packagePresetsDelete({ id });
    void client.invalidateQueries({ queryKey: PRESETS_KEY });
    toastSuccess('Preset deleted.');
  } catch (e) {
    toastThrownError(e);
  }
}

const MENU = 'z-50 min-w-44 rounded-md border border-border bg-card p-1 text-sm shadow-lg';
const ITEM = 'cursor-default rounded px-2 py-1.5 outline-none data-[highlighted]:bg-muted';

export function PresetsPage() {
  const client = useQueryClient();
  const query = useQuery({ queryKey: PRESETS_KEY, queryFn: () => commands.packagePresetsList<PackagePreset[]>() });
  const known = useKnownPackages();
  const [search, setSearch] = useState('');
  const presets = searchPresets(Array.isArray(query.data) ? query.data : [], search);

  const header = (
    <div className="flex flex-wrap items-center justify-end gap-2" data-preset-controls>
      <input
        type="search"
        aria-label="Search presets"
        placeholder="Search presets…"
        className="h-8 w-56 rounded-md border border-border bg-background px-2.5 text-sm outline-none focus:ring-2 focus:ring-primary/50"
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      <DropdownMenu.Root>
        <DropdownMenu.Trigger asChild>
          <button
            type="button"
            aria-label="More preset actions"
            title="More preset actions"
            className="inline-flex size-8 items-center justify-center rounded-md border border-border hover:bg-muted"
          >
            <MoreHorizontal size={16} />
          </button>
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content align="end" sideOffset={6} className={MENU}>
            <DropdownMenu.Item className={ITEM} onSelect={() => void openEditor(null)}>
              New preset…
            </DropdownMenu.Item>
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
    </div>
  );
  useResourcesHeader(header);

  let body: ReactNode;
  if (query.isPending)
    body = (
      <p className="flex items-center justify-center gap-2 py-12 text-sm text-muted-foreground">
        <Spinner /> Loading…
      </p>
    );
  else if (query.isError)
    body = (
      <div className="flex flex-col items-start gap-3" data-preset-error>
        <InlineError error={query.error} />
        <Button onClick={() => void query.refetch()}>Try again</Button>
      </div>
    );
  else if (presets.length === 0)
    body = (
      <p className="mx-auto max-w-xl py-12 text-center text-sm text-muted-foreground" data-preset-empty>
        No presets yet. A preset is a saved list of packages you always install -- e.g. your usual avatar starter kit -- that you can drop into any project in
        one click.
      </p>
    );
  else
    body = (
      <div className="flex flex-col gap-3" data-preset-list>
        {presets.map((p) => (
          <div key={p.id} data-preset={p.id} className="rounded-xl border border-border bg-card p-3">
            <div className="flex items-center gap-2">
              <div className="min-w-0 flex-1">
                <div className="truncate font-medium" data-preset-name>
                  {p.name}
                </div>
                <div className="text-xs text-muted-foreground">{packageCountText(p.packageIds.length)}</div>
              </div>
              <Button variant="primary" onClick={() => void openApply(p)}>
                Apply to…
              </Button>
              <button type="button" title="Edit" aria-label="Edit preset" className="rounded p-1.5 hover:bg-muted" onClick={() => void openEditor(p)}>
                <Pencil size={15} />
              </button>
              <button
                type="button"
                title="Delete"
                aria-label="Delete preset"
                className="rounded p-1.5 text-destructive hover:bg-destructive/10"
                onClick={() => void deletePreset(client, p.id)}
              >
                <Trash2 size={15} />
              </button>
            </div>
            <div className="mt-2 flex flex-wrap gap-1.5">
              {p.packageIds.map((id) => (
                <span key={id} className="rounded-full bg-muted px-2 py-0.5 text-xs" data-preset-package={id}>
                  {packageLabel(known, id)}
                </span>
              ))}
            </div>
          </div>
        ))}
      </div>
    );

  return (
    <div className="h-full overflow-auto px-6 pt-2 pb-6" data-page="packagesPresets">
      {body}
    </div>
  );
}
