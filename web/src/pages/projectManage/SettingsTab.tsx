// The Settings tab: the project's name and subtitle, the build target it
// opens with, its Unity command-line arguments, and a note on why they
// matter.
import { useState, type ReactNode } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useRouter } from '@tanstack/react-router';
import { Cpu, Monitor, Save, Tag, Terminal } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import { BUILD_TARGETS, shownBuildTarget, type BuildTarget, type InstalledModules, type UnityPathEntry } from '../../lib/projectControls';
import { buildTargetOptionLabel, buildTargetWarning, editorForVersion } from '../../lib/projectManage';
import { renamePlan } from '../../lib/projectRow';
import { initialLaunchArgs, launchArgsChanged, launchArgsError, launchArgsValue } from '../../lib/launchArguments';
import { LaunchArgsEditor } from '../../ui/settingsControls';
import type { GuiProject } from '../../lib/projects';
import { activityInterval } from '../../ui/activity';
import { toastSuccess, toastThrownError } from '../../ui/toasts';
import { editProject } from '../projects/actions';

function Card({ icon, title, note, children }: { icon: ReactNode; title: string; note?: string; children: ReactNode }) {
  return (
    <section className="rounded-xl border border-border bg-card p-4" data-settings-card={title}>
      <div className="mb-3 flex items-center gap-2">
        <span className="opacity-60 [&>svg]:size-4">{icon}</span>
        <h3 className="text-sm font-semibold">{title}</h3>
      </div>
      {note && <p className="-mt-2 mb-3 text-xs text-muted-foreground">{note}</p>}
      {children}
    </section>
  );
}

const INPUT = 'h-9 w-full rounded-md border border-border bg-transparent px-2 text-sm';

function NameCard({ projectPath, record, folderName }: { projectPath: string; record: GuiProject | undefined; folderName: string }) {
  const client = useQueryClient();
  // Null while untouched: the field shows the stored value.
  const [name, setName] = useState<string | null>(null);
  const [subtitle, setSubtitle] = useState<string | null>(null);
  const storedName = record?.name ?? '';
  const storedSubtitle = record?.subtitle ?? '';
  const saveName = () => {
    if (name === null) return;
    const plan = renamePlan({ name: storedName, subtitle: '' }, { name, subtitle: '' }, folderName);
    if (!plan.displayName) return;
    const { send, shown } = plan.displayName;
    void editProject(
      client,
      projectPath,
      { name: shown },
      () => commands.environmentSetProjectDisplayName({ projectPath, displayName: send }),
      'Error setting project display name',
    );
  };
  const saveSubtitle = () => {
    if (subtitle === null) return;
    const plan = renamePlan({ name: '', subtitle: storedSubtitle }, { name: '', subtitle }, folderName);
    if (!plan.subtitle) return;
    const send = plan.subtitle.send;
    void editProject(
      client,
      projectPath,
      { subtitle: send },
      () => commands.environmentProjectSetSubtitle({ path: projectPath, subtitle: send }),
      'Error setting project subtitle',
    ).then(() => void client.invalidateQueries({ queryKey: ['environmentProjectExtrasGetAll'] }));
  };
  return (
    <Card icon={<Tag />} title="Name & subtitle">
      <div className="flex flex-col gap-3">
        <label className="flex flex-col gap-1 text-sm">
          Name
          <input className={INPUT} value={name ?? storedName} placeholder={folderName} onChange={(e) => setName(e.target.value)} onBlur={saveName} />
        </label>
        <label className="flex flex-col gap-1 text-sm">
          Subtitle
          <input
            className={INPUT}
            value={subtitle ?? storedSubtitle}
            placeholder="Add a subtitle…"
            onChange={(e) => setSubtitle(e.target.value)}
            onBlur={saveSubtitle}
          />
        </label>
      </div>
    </Card>
  );
}

const buildTargetKey = (projectPath: string) => ['projectGetBuildTarget', projectPath];

function BuildTargetCard({
  projectPath,
  stored,
  unityStr,
  unityPaths,
}: {
  projectPath: string;
  stored: string | null;
  unityStr: string | null;
  unityPaths: readonly UnityPathEntry[];
}) {
  const client = useQueryClient();
  const router = useRouter();
  const [choosing, setChoosing] = useState<BuildTarget | null>(null);
  const editor = editorForVersion(unityPaths, unityStr);
  const modulesQuery = useQuery({
    queryKey: ['unityGetInstalledModules', editor],
    queryFn: () => commands.unityGetInstalledModules<InstalledModules>({ unityPath: editor }),
    enabled: editor !== null,
    refetchInterval: activityInterval(15000, 90000),
    retry: false,
  });
  const modules = editor !== null ? (modulesQuery.data ?? null) : null;
  const shown = choosing ?? shownBuildTarget(stored);
  const warning = buildTargetWarning(shown, modules, unityStr);
  const choose = async (target: BuildTarget) => {
    setChoosing(target);
    try {
      await commands.projectSetBuildTarget({ projectPath, buildTarget: target });
      toastSuccess('Build target saved.');
      await client.invalidateQueries({ queryKey: buildTargetKey(projectPath) });
      // The project list shows the same stored value.
      void client.invalidateQueries({ queryKey: ['environmentProjects'] });
    } catch (e) {
      toastThrownError(e);
    } finally {
      setChoosing(null);
    }
  };
  return (
    <Card icon={<Monitor />} title="Build target on open" note="Switches Unity's active platform when this project opens">
      <select
        aria-label="Build target on open"
        className={`${INPUT} bg-card`}
        value={shown}
        disabled={choosing !== null}
        onChange={(e) => void choose(e.target.value as BuildTarget)}
      >
        {BUILD_TARGETS.map((t) => (
          <option key={t} value={t}>
            {buildTargetOptionLabel(t, modules)}
          </option>
        ))}
      </select>
      {warning && (
        <p className="mt-2 text-xs text-warning" data-build-target-warning>
          {warning}{' '}
          <button type="button" className="underline" onClick={() => void router.navigate({ to: '/installs', search: { tab: 'unity' } as never })}>
            Open Installs
          </button>
        </p>
      )}
    </Card>
  );
}

function ArgumentsCard({ projectPath, stored, defaults }: { projectPath: string; stored: string[] | null; defaults: string[] }) {
  const client = useQueryClient();
  const [editor, setEditor] = useState(() => initialLaunchArgs(stored, defaults));
  const [saved, setSaved] = useState(stored);
  const [saving, setSaving] = useState(false);
  const current = launchArgsValue(editor);
  const changed = launchArgsChanged(current, saved);
  const save = async () => {
    setSaving(true);
    try {
      await commands.projectSetCustomUnityArgs({ projectPath, args: current });
      setSaved(current);
      toastSuccess('Launch arguments saved.');
      void client.invalidateQueries({ queryKey: ['projectGetCustomUnityArgs', projectPath] });
    } catch (e) {
      toastThrownError(e);
    } finally {
      setSaving(false);
    }
  };
  return (
    <Card icon={<Terminal />} title="Command-line arguments" note="Passed to Unity every time this project opens">
      <LaunchArgsEditor state={editor} onChange={setEditor} defaults={defaults} disabled={saving} />
      <div className="mt-3 flex items-center justify-end gap-3">
        {changed && <span className="text-xs text-warning">Unsaved changes</span>}
        <button
          type="button"
          disabled={saving || launchArgsError(editor) !== null || !changed}
          className="inline-flex h-8 items-center gap-1.5 rounded-md bg-primary px-3 text-sm text-primary-foreground disabled:opacity-50"
          onClick={() => void save()}
        >
          <Save size={14} /> {saving ? 'Saving…' : 'Save'}
        </button>
      </div>
    </Card>
  );
}

function WhyCard() {
  return (
    <Card icon={<Cpu />} title="Why this matters">
      <p className="text-sm text-muted-foreground">
        Unity will happily use every CPU core it can get during shader compilation and asset imports, and on a high-end machine that can mean the rest of your
        system (including VIRoze itself, if you&apos;re uploading mid-session) grinds to a halt. Capping worker threads keeps Unity from hogging everything:
      </p>
      <pre className="mt-2 whitespace-pre-wrap rounded bg-secondary px-3 py-2 font-mono text-xs">
        {'-job-worker-count N (cap background job threads to N)\n-force-low-power-device (render on the integrated GPU instead of a discrete one)'}
      </pre>
    </Card>
  );
}

export function SettingsTab({
  projectPath,
  record,
  folderName,
  unityStr,
  unityPaths,
}: {
  projectPath: string;
  record: GuiProject | undefined;
  folderName: string;
  unityStr: string | null;
  unityPaths: readonly UnityPathEntry[];
}) {
  const args = useQuery({
    queryKey: ['projectGetCustomUnityArgs', projectPath],
    queryFn: () => commands.projectGetCustomUnityArgs<string[] | null>({ projectPath }),
    retry: false,
  });
  const defaults = useQuery({
    queryKey: ['environmentGetDefaultUnityArguments'],
    queryFn: () => commands.environmentGetDefaultUnityArguments<string[]>(),
    retry: false,
  });
  const target = useQuery({
    queryKey: buildTargetKey(projectPath),
    queryFn: () => commands.projectGetBuildTarget<string | null>({ projectPath }),
    retry: false,
  });
  if (args.data === undefined || defaults.data === undefined || target.data === undefined) {
    return <p className="p-4 text-sm text-muted-foreground">Loading…</p>;
  }
  return (
    <div className="flex flex-col gap-3 overflow-auto" data-settings-tab>
      <NameCard projectPath={projectPath} record={record} folderName={folderName} />
      <BuildTargetCard projectPath={projectPath} stored={target.data} unityStr={unityStr} unityPaths={unityPaths} />
      <ArgumentsCard projectPath={projectPath} stored={args.data} defaults={Array.isArray(defaults.data) ? defaults.data : []} />
      <WhyCard />
    </div>
  );
}
