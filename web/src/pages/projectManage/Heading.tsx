// The manage page's heading bar: back, the project's name, subtitle and
// location, the Unity version select, "Open Unity" and the "More project
// actions" menu.
import { Fragment, type ReactNode } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useRouter } from '@tanstack/react-router';
import { useTranslation } from 'react-i18next';
import { DropdownMenu, Select } from 'radix-ui';
import { ArrowLeft, ChevronDown, Copy, Ellipsis, FileStack, FolderOpen, HardDriveDownload, Trash2, Unlink } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import { setOptimistic } from '../../lib/optimistic';
import { splitAroundValue, unityVersionGroups, type ManageDetails, type UnityVersionsReply } from '../../lib/projectManage';
import type { GuiProject } from '../../lib/projects';
import { OpenUnityButton } from '../../ui/openUnity';
import { toastSuccess, toastThrownError } from '../../ui/toasts';
import { translatePlain } from '../../ui/translate';
import { changeUnityVersion } from '../../ui/unityVersionChange';
import { backup, openCopy, openDirectory, openRemove, openSaveTemplate } from '../projects/actions';
import { usePageContext } from './context';

const MARKER = '\u0000';

/** "Located at:" with the path as a text value, never read as markup. */
function Location({ path }: { path: string }) {
  useTranslation();
  const parts = splitAroundValue(translatePlain('projects:manage:project location', { path: MARKER }), MARKER, 'path') ?? { before: 'Located at: ', after: '' };
  return (
    <p className="truncate text-xs text-muted-foreground" data-project-location>
      {parts.before}
      <code className="rounded bg-secondary px-1 font-path" data-project-path={path}>
        {path}
      </code>
      {parts.after}
    </p>
  );
}

export function UnityVersionSelect({
  projectPath,
  details,
  versions,
  virProject,
}: {
  projectPath: string;
  details: ManageDetails | undefined;
  versions: UnityVersionsReply | undefined;
  virProject: boolean;
}) {
  const { isLoading } = usePageContext();
  const router = useRouter();
  const current = details?.unity_str ?? null;
  const groups = versions ? unityVersionGroups(versions.unity_paths ?? [], virProject) : null;
  const choose = (version: string) =>
    void changeUnityVersion({
      projectPath,
      version,
      isVIRProject: virProject,
      currentUnityVersion: current ?? 'unknown',
      mayUseChinaVariant: false,
      navigate: (o) => router.navigate(o as never),
    }).catch(toastThrownError);
  const item =
    'relative flex cursor-default select-none items-center rounded py-1 pl-6 pr-2 text-sm outline-none data-[highlighted]:bg-muted data-[state=checked]:font-semibold';
  return (
    <Select.Root value={current ?? ''} disabled={isLoading} onValueChange={choose}>
      <Select.Trigger
        aria-label="Unity version"
        data-unity-version-select={current ?? ''}
        className="inline-flex h-8 min-w-[8rem] items-center justify-between gap-1 rounded-md border border-border bg-card px-2 text-sm hover:bg-muted disabled:pointer-events-none disabled:opacity-50"
      >
        {details ? <span>{current ?? 'unknown'}</span> : <span className="text-primary">Loading...</span>}
        <Select.Icon>
          <ChevronDown size={14} className="opacity-60" />
        </Select.Icon>
      </Select.Trigger>
      <Select.Portal>
        <Select.Content
          position="popper"
          sideOffset={4}
          className="z-50 max-h-80 min-w-[var(--radix-select-trigger-width)] overflow-auto rounded-md border border-border bg-popover p-1 text-popover-foreground shadow-lg"
        >
          <Select.Viewport>
            {groups === null ? (
              <Select.Group>
                <Select.Label className="px-2 py-1 text-sm text-muted-foreground">Loading...</Select.Label>
              </Select.Group>
            ) : (
              groups.map((g, i) => (
                <Fragment key={i}>
                  {i > 0 && <Select.Separator className="my-1 h-px bg-border" data-version-separator />}
                  <Select.Group>
                    {g.map((v) => (
                      <Select.Item key={v} value={v} className={item} data-version-option={v}>
                        <Select.ItemText>{v}</Select.ItemText>
                      </Select.Item>
                    ))}
                  </Select.Group>
                </Fragment>
              ))
            )}
          </Select.Viewport>
        </Select.Content>
      </Select.Portal>
    </Select.Root>
  );
}

function MenuEntry({ icon, children, onSelect, destructive = false }: { icon: ReactNode; children: ReactNode; onSelect: () => void; destructive?: boolean }) {
  return (
    <DropdownMenu.Item
      onSelect={onSelect}
      className={`flex cursor-default select-none items-center gap-2 rounded px-2 py-1.5 text-sm outline-none data-[highlighted]:bg-muted ${destructive ? 'text-destructive' : ''}`}
    >
      <span className="flex size-4 items-center justify-center [&>svg]:size-4">{icon}</span>
      {children}
    </DropdownMenu.Item>
  );
}

const unityPathKey = (projectPath: string) => ['projectUnityPath', projectPath];

function MoreActions({ project }: { project: GuiProject }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const router = useRouter();
  const path = project.path;
  const unityPath = useQuery({
    queryKey: unityPathKey(path),
    queryFn: () => commands.projectGetUnityPath<string | null>({ projectPath: path }),
    refetchOnWindowFocus: false,
    retry: false,
  });
  const forget = async () => {
    const old = setOptimistic<string | null>(client, unityPathKey(path), () => null);
    try {
      await commands.projectSetUnityPath({ projectPath: path, unityPath: null });
      toastSuccess(t('projects:toast:forgot unity path'));
    } catch (e) {
      client.setQueryData(unityPathKey(path), old);
      toastThrownError(e);
    }
  };
  const openCopyOf = (newPath: string) => void router.navigate({ to: '/projects/manage', search: { projectPath: newPath } as never, replace: true });
  return (
    <DropdownMenu.Root modal={false}>
      <DropdownMenu.Trigger
        aria-label="More project actions"
        title="More project actions"
        className="inline-flex size-8 items-center justify-center rounded-md border border-border hover:bg-muted"
      >
        <Ellipsis size={16} />
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          align="end"
          sideOffset={4}
          className="z-50 min-w-[14rem] rounded-md border border-border bg-popover p-1 text-popover-foreground shadow-lg"
        >
          {typeof unityPath.data === 'string' && unityPath.data !== '' && (
            <MenuEntry icon={<Unlink />} onSelect={() => void forget()}>
              {t('projects:menuitem:forget unity path')}
            </MenuEntry>
          )}
          <MenuEntry icon={<FolderOpen />} onSelect={() => void openDirectory(path)}>
            {t('projects:menuitem:open directory')}
          </MenuEntry>
          <MenuEntry icon={<Copy />} onSelect={() => void openCopy(client, project, openCopyOf)}>
            {t('projects:menuitem:copy project')}
          </MenuEntry>
          <MenuEntry icon={<HardDriveDownload />} onSelect={() => void backup(path)}>
            {t('projects:menuitem:backup')}
          </MenuEntry>
          <MenuEntry icon={<FileStack />} onSelect={() => void openSaveTemplate(client, project)}>
            {t('projects:menuitem:save as template')}
          </MenuEntry>
          <MenuEntry icon={<Trash2 />} destructive onSelect={() => void openRemove(client, { ...project, is_exists: true })}>
            {t('projects:remove project')}
          </MenuEntry>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

export function Heading({
  project,
  name,
  subtitle,
  details,
  versions,
  virProject,
}: {
  project: GuiProject;
  name: string;
  subtitle: string | null;
  details: ManageDetails | undefined;
  versions: UnityVersionsReply | undefined;
  virProject: boolean;
}) {
  const { t } = useTranslation();
  const router = useRouter();
  return (
    <header className="flex flex-wrap items-center gap-3" data-manage-heading>
      <button
        type="button"
        aria-label={t('projects:manage:tooltip:back to projects')}
        title={t('projects:manage:tooltip:back to projects')}
        className="inline-flex size-8 shrink-0 items-center justify-center rounded-md hover:bg-muted"
        onClick={() => router.history.back()}
      >
        <ArrowLeft size={18} />
      </button>
      <div className="min-w-0 flex-1">
        <h1 className="truncate text-lg font-bold" data-project-name>
          {name}
        </h1>
        {subtitle && (
          <p className="truncate text-sm text-muted-foreground" data-project-subtitle>
            {subtitle}
          </p>
        )}
        <Location path={project.path} />
      </div>
      <div className="flex shrink-0 items-center gap-2">
        <span className="text-sm text-muted-foreground">{t('projects:manage:unity version')}</span>
        <UnityVersionSelect projectPath={project.path} details={details} versions={versions} virProject={virProject} />
        <OpenUnityButton projectPath={project.path} unityVersion={details?.unity_str} unityRevision={details?.unity_revision} size="md" />
        <MoreActions project={project} />
      </div>
    </header>
  );
}
