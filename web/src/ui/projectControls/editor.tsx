// The Unity editor of a project: the editor select, and the queries it shares
// with the build target picker (the installed editors, the project's own
// editor, the modules of the editor it opens with).
import { hashKey, useQuery, useQueryClient, type QueryClient, type QueryKey } from '@tanstack/react-query';
import { Select } from 'radix-ui';
import { ChevronDown as ChevronDownIcon } from 'lucide-react';
import { lightIcon } from './lightIcon';
import { commands } from '../../bridge/invoke';
import { projectEditorPath, unityEditorModel, unityPathToStore, type UnityPathEntry } from '../../lib/projectControls';
import { toastError, toastThrownError } from '../toasts';
import { installedEditorsQuery, installsOf, modulesQuery, STORED_EDITORS_KEY, storedEditorOf, storedEditorsQuery, useProjectControlsShared } from './shared';
import { SelectMenu, StandInTrigger, useArmed } from './standIn';
import { memoShown } from '../memoShown';

const ChevronDown = lightIcon(ChevronDownIcon);

export function useInstalledEditors() {
  const q = useQuery(installedEditorsQuery);
  return { installs: installsOf(q.data), loading: q.isPending };
}

export { STORED_EDITORS_KEY };

/** Reads the stored editors again. */
export function refreshStoredEditors(client: QueryClient) {
  return client.invalidateQueries({ queryKey: STORED_EDITORS_KEY });
}

/**
 * From now on, reads the stored editors again after every read of the list under `listKey` from
 * the program; answers the function that stops it. A write of the cached list is no read: the
 * "projects-updated" events of a background refresh patch it many times over, and each new read
 * of the editors would cancel the one still running.
 */
export function refreshStoredEditorsOnListReads(client: QueryClient, listKey: QueryKey): () => void {
  const hash = hashKey(listKey);
  return client.getQueryCache().subscribe((event) => {
    if (event.type === 'updated' && event.query.queryHash === hash && event.action.type === 'success' && !event.action.manual)
      void refreshStoredEditors(client);
  });
}

/**
 * The project's own editor. The rows read it from the one batch answer (a
 * row mounting asks nothing); an answer for the project alone (stored by a
 * choice here or read by the open flow) counts when it is the newer one.
 */
export function useProjectUnityPath(projectPath: string) {
  const batch = useQuery(storedEditorsQuery);
  const own = useQuery({
    queryKey: ['projectUnityPath', projectPath],
    queryFn: () => commands.projectGetUnityPath<string | null>({ projectPath }),
    enabled: false,
  });
  return storedEditorOf(batch.data, batch.isPending, batch.dataUpdatedAt, { data: own.data, updatedAt: own.dataUpdatedAt }, projectPath);
}

/** The editor the project opens with, and that editor's Android and iOS modules (polled). */
export function useProjectEditorModules(projectPath: string, declaredVersion: string) {
  const { installs } = useInstalledEditors();
  const own = useProjectUnityPath(projectPath);
  const editor = projectEditorPath(own.path, installs, declaredVersion);
  const modules = useQuery(modulesQuery(editor));
  return { editor, modules: editor !== null && modules.data ? modules.data : null };
}

const TRIGGER =
  'inline-flex h-7 min-w-0 items-center justify-between gap-1 rounded-md border border-border bg-card px-1.5 text-xs hover:bg-muted disabled:pointer-events-none disabled:opacity-50';

type EditorSelectProps = {
  projectPath: string;
  declaredVersion: string | null | undefined;
  disabled?: boolean;
  className?: string;
};

/** The select; inside a list's shared answers it asks nothing of its own. */
export function UnityEditorSelect(props: EditorSelectProps) {
  const shared = useProjectControlsShared();
  if (shared)
    return (
      <EditorSelect
        {...shownProps(props)}
        installs={shared.installs}
        installsLoading={shared.installsLoading}
        storedPath={shared.storedEditor(props.projectPath).path}
      />
    );
  return <QueriedEditorSelect {...props} />;
}

function QueriedEditorSelect(props: EditorSelectProps) {
  const editors = useInstalledEditors();
  const own = useProjectUnityPath(props.projectPath);
  return <EditorSelect {...shownProps(props)} installs={editors.installs} installsLoading={editors.loading} storedPath={own.path} />;
}

/** The select's props with its project's path as a function: it only reads it when an editor is chosen. */
function shownProps({ projectPath, ...rest }: EditorSelectProps) {
  return { ...rest, pathOf: () => projectPath };
}

// A list's step draws it again only when what it shows changes (its project's path is no part of that).
const EditorSelect = memoShown(function EditorSelect({
  pathOf,
  declaredVersion,
  disabled = false,
  className = '',
  installs,
  installsLoading,
  storedPath,
}: Omit<EditorSelectProps, 'projectPath'> & { pathOf: () => string; installs: UnityPathEntry[]; installsLoading: boolean; storedPath: string | null }) {
  const client = useQueryClient();
  const model = unityEditorModel(storedPath, installs, declaredVersion);
  const choose = async (option: string) => {
    const projectPath = pathOf();
    const unityPath = unityPathToStore(option);
    try {
      // False: the project has no record, and nothing was stored.
      if ((await commands.projectSetUnityPath<boolean>({ projectPath, unityPath })) === false) {
        toastError('The project is not in the project list, so its Unity editor was not saved.');
        return;
      }
      client.setQueryData(['projectUnityPath', projectPath], unityPath);
      client.setQueryData<Record<string, string> | null>(STORED_EDITORS_KEY, (all) => {
        const next = Object.fromEntries(Object.entries(all ?? {}).filter(([path]) => path !== projectPath));
        if (unityPath !== null) next[projectPath] = unityPath;
        return next;
      });
      void client.invalidateQueries({ queryKey: ['environmentProjects'] });
    } catch (e) {
      toastThrownError(e);
    }
  };
  const title = model.options.find((o) => o.value === model.value)?.label ?? model.shown;
  const { armed, arm } = useArmed();
  const off = disabled || installsLoading;
  const trigger = {
    'aria-label': 'Unity editor',
    title,
    className: `${TRIGGER} ${className}`,
    onClick: (e: React.MouseEvent) => e.stopPropagation(),
    'data-unity-editor': model.value,
  };
  const chevron = <ChevronDown size={13} className="shrink-0 opacity-60" />;
  if (!armed)
    return (
      <StandInTrigger popup="listbox" disabled={off} onArm={arm} {...trigger}>
        <span className="truncate" data-project-unity>
          <span style={{ pointerEvents: 'none' }}>{model.shown}</span>
        </span>
        <span aria-hidden>{chevron}</span>
      </StandInTrigger>
    );
  return (
    <Select.Root defaultOpen value={model.value} disabled={off} onValueChange={(o) => void choose(o)}>
      <Select.Trigger {...trigger}>
        <span className="truncate" data-project-unity>
          <Select.Value>{model.shown}</Select.Value>
        </span>
        <Select.Icon>{chevron}</Select.Icon>
      </Select.Trigger>
      <SelectMenu options={model.options} />
    </Select.Root>
  );
});
