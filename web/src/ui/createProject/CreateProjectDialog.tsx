// The frames of the new-project dialog: loading, the form, creating.
import { useState, type ReactNode } from 'react';
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { Select } from 'radix-ui';
import { Apple, Check, ChevronDown, Monitor, Smartphone, TriangleAlert } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import {
  canCreate,
  editorPathOf,
  INITIAL_PROJECT_NAME,
  initialTemplateId,
  locationEntries,
  missingPlatformWarning,
  newProjectPath,
  nextUnityVersion,
  notInstalledNote,
  offeredUnityVersions,
  splitPathHint,
  unityVersionSelect,
  type BuildTarget,
  type CreateProjectValues,
} from '../../lib/createProject';
import { BUILD_TARGETS, type InstalledModules, type UnityPathEntry } from '../../lib/projectControls';
import type { CreationInformation } from '../../lib/templates';
import { DialogFooter, DialogHeader, DialogTitle, type DialogController } from '../dialogs';
import { Button, Spinner } from '../dialogParts';
import { NameCheckMessage, useNameCheck } from '../nameCheck';
import { TemplateSelect } from '../TemplateSelect';
import { toastError, toastThrownError } from '../toasts';
import '../projectControls/texts';
import './texts';

/** The form's answer: the values to create with, and the folder picked last (kept when the form is shown again). */
export type CreateProjectAnswer = CreateProjectValues & { lastPickedFolder: string };

type PickDirectoryResult = { type: 'NoFolderSelected' } | { type: 'InvalidSelection' } | { type: 'Successful'; new_path: string };

const PLATFORMS: Record<BuildTarget, { key: string; icon: ReactNode }> = {
  Windows: { key: 'projects:platform:windows', icon: <Monitor size={14} /> },
  Android: { key: 'projects:platform:android', icon: <Smartphone size={14} /> },
  iOS: { key: 'projects:platform:ios', icon: <Apple size={14} /> },
};

const TRIGGER =
  'inline-flex h-9 w-full min-w-0 items-center justify-between gap-2 rounded-md border border-border bg-input px-3 text-sm hover:bg-muted disabled:pointer-events-none disabled:opacity-60';
const CONTENT =
  'z-50 max-h-[min(24rem,var(--radix-select-content-available-height))] min-w-[var(--radix-select-trigger-width)] overflow-auto rounded-md border border-border bg-popover p-1 text-popover-foreground shadow-lg';
const ITEM =
  'relative flex cursor-default select-none items-center gap-2 rounded py-1 pl-6 pr-2 text-sm outline-none data-[disabled]:opacity-50 data-[highlighted]:bg-muted';

function Frame({ children, cancel, create }: { children: ReactNode; cancel?: () => void; create?: () => void }) {
  const { t } = useTranslation();
  return (
    <>
      <DialogHeader>
        <DialogTitle>{t('projects:create new project')}</DialogTitle>
      </DialogHeader>
      <div className="mt-4">{children}</div>
      <DialogFooter>
        <Button disabled={!cancel} onClick={cancel}>
          {t('general:button:cancel')}
        </Button>
        <Button variant="primary" disabled={!create} onClick={create} data-create-project>
          {t('projects:button:create')}
        </Button>
      </DialogFooter>
    </>
  );
}

/** The frame while the creation information loads (Cancel leaves) or the project is made (nothing to press): a spinner and a text. */
export function BusyFrame({ textKey, state, onCancel }: { textKey: string; state: 'loading' | 'creating'; onCancel?: () => void }) {
  const { t } = useTranslation();
  return (
    <Frame cancel={onCancel}>
      <p className="flex items-center gap-2 text-sm" data-create-project-state={state}>
        <Spinner /> {t(textKey)}
      </p>
    </Frame>
  );
}

function Row({ label, htmlFor, children }: { label: string; htmlFor?: string; children: ReactNode }) {
  return (
    <div className="grid grid-cols-[8.5rem_minmax(0,1fr)] items-start gap-x-3 gap-y-1">
      <label htmlFor={htmlFor} className="pt-2 text-sm">
        {label}
      </label>
      <div className="flex min-w-0 flex-col gap-1">{children}</div>
    </div>
  );
}

function Warning({ kind, text }: { kind: string; text: string }) {
  return (
    <p className="flex items-start gap-1.5 text-sm text-warning" data-create-warning={kind}>
      <TriangleAlert size={14} className="mt-0.5 shrink-0" />
      <span>{text}</span>
    </p>
  );
}

function useEditors() {
  const q = useQuery({
    queryKey: ['environmentUnityVersions'],
    queryFn: () => commands.environmentUnityVersions<{ unity_paths?: UnityPathEntry[] } | null>(),
    retry: false,
  });
  // Not loaded (or not answered) is not the same as no editors: it shows no warning.
  return q.isSuccess ? (Array.isArray(q.data?.unity_paths) ? q.data.unity_paths : []) : null;
}

function useModules(editorPath: string | null) {
  const q = useQuery({
    queryKey: ['unityGetInstalledModules', editorPath],
    queryFn: () => commands.unityGetInstalledModules<InstalledModules>({ unityPath: editorPath }),
    enabled: editorPath !== null,
    retry: false,
  });
  return editorPath !== null && q.isSuccess ? q.data : null;
}

/** The versions offered for the template; the choice moves to the first entry whenever the list changes. */
function useUnityVersion(offered: string[], initial: string | undefined) {
  const key = offered.join('\n');
  const [state, setState] = useState(() => ({
    key,
    list: offered,
    choice: initial !== undefined && offered.includes(initial) ? initial : (offered[0] ?? ''),
  }));
  let choice = state.choice;
  if (state.key !== key) {
    choice = nextUnityVersion(state.list, offered, state.choice);
    setState({ key, list: offered, choice });
  }
  return [choice, (v: string) => setState({ key, list: offered, choice: v })] as const;
}

const MARKER = '\u0001';

function PathHint({ path }: { path: string }) {
  const { t } = useTranslation();
  // The path goes in as a value of its own, so that a folder name is never read as markup.
  const { before, after } = splitPathHint(t('projects:hint:path of creating project', { path: MARKER }), MARKER);
  return (
    <p className="text-sm text-muted-foreground" data-new-project-path={path}>
      {before}
      <code className="whitespace-nowrap rounded bg-secondary px-1 font-path">{path}</code>
      {after}
    </p>
  );
}

export function CreateProjectForm({
  info,
  initial,
  dialog,
}: {
  info: CreationInformation;
  initial?: CreateProjectAnswer;
  dialog: DialogController<CreateProjectAnswer | undefined>;
}) {
  const { t } = useTranslation();
  const defaultPath = info.default_path ?? '';
  const [templateId, setTemplateId] = useState(() => initial?.templateId ?? initialTemplateId(info));
  const [buildTarget, setBuildTarget] = useState<BuildTarget>(initial?.buildTarget ?? 'Windows');
  const [name, setName] = useState(initial?.projectName ?? INITIAL_PROJECT_NAME);
  const [location, setLocation] = useState(initial?.projectLocation ?? defaultPath);
  const [lastPicked, setLastPicked] = useState(initial?.lastPickedFolder ?? defaultPath);
  const installs = useEditors();
  const template = info.templates.find((x) => x.id === templateId);
  const offered = offeredUnityVersions(template, installs ?? []);
  const [unityVersion, setUnityVersion] = useUnityVersion(offered, initial?.unityVersion);
  const versions = unityVersionSelect(offered);
  const modules = useModules(editorPathOf(unityVersion, installs ?? []));
  const notInstalled = notInstalledNote(unityVersion, installs);
  const platformWarning = missingPlatformWarning(buildTarget, unityVersion, modules);
  const check = useNameCheck(location, name);
  const path = newProjectPath(location, name);
  const entries = locationEntries(lastPicked, info.recent_project_locations ?? []);

  const pick = async () => {
    try {
      const r = await commands.environmentPickProjectDefaultPath<PickDirectoryResult>();
      if (r?.type === 'Successful') {
        setLocation(r.new_path);
        setLastPicked(r.new_path);
      } else if (r?.type === 'InvalidSelection') toastError(t('general:toast:invalid directory'));
    } catch (e) {
      console.error(e);
      toastThrownError(e);
    }
  };
  const ready = !dialog.closing && unityVersion !== '' && canCreate(check);
  const create = () =>
    dialog.close({ templateId, unityVersion, projectLocation: location, projectName: name.trim(), buildTarget, lastPickedFolder: lastPicked });

  return (
    <Frame cancel={dialog.closing ? undefined : () => dialog.close(undefined)} create={ready ? create : undefined}>
      <div className="flex flex-col gap-3" data-create-project-state="form">
        <Row label={t('projects:template')} htmlFor="create-project-template">
          <TemplateSelect
            value={templateId}
            onValueChange={setTemplateId}
            templates={info.templates}
            favoriteTemplates={info.favorite_templates}
            selectTriggerId="create-project-template"
            className="w-full"
          />
        </Row>
        <Row label={t('projects:template:unity version')} htmlFor="create-project-unity">
          <Select.Root value={unityVersion} onValueChange={setUnityVersion} disabled={versions.disabled}>
            <Select.Trigger id="create-project-unity" className={TRIGGER} data-unity-version-select={unityVersion}>
              <Select.Value />
              <Select.Icon>
                <ChevronDown size={14} />
              </Select.Icon>
            </Select.Trigger>
            <Select.Portal>
              <Select.Content position="popper" sideOffset={4} className={CONTENT}>
                <Select.Viewport>
                  {versions.options.map((o) => (
                    <Select.Item key={o.version} value={o.version} className={ITEM}>
                      <Select.ItemIndicator className="absolute left-1.5 inline-flex">
                        <Check size={12} />
                      </Select.ItemIndicator>
                      <Select.ItemText>{o.version}</Select.ItemText>
                      {o.latest && (
                        <span className="rounded bg-success/15 px-1.5 text-xs font-medium text-success" data-latest>
                          {t('projects:latest')}
                        </span>
                      )}
                    </Select.Item>
                  ))}
                </Select.Viewport>
              </Select.Content>
            </Select.Portal>
          </Select.Root>
          {/* Creating needs no editor, opening does: the form is not called ready without one. */}
          {notInstalled && <Warning kind="not-installed" text={notInstalled} />}
        </Row>
        <Row label={t('projects:platform')} htmlFor="create-project-platform">
          <Select.Root value={buildTarget} onValueChange={(v) => setBuildTarget(v as BuildTarget)}>
            <Select.Trigger id="create-project-platform" className={TRIGGER} data-platform-select={buildTarget}>
              <span className="flex min-w-0 items-center gap-2">
                {PLATFORMS[buildTarget].icon}
                <Select.Value>{t(PLATFORMS[buildTarget].key)}</Select.Value>
              </span>
              <Select.Icon>
                <ChevronDown size={14} />
              </Select.Icon>
            </Select.Trigger>
            <Select.Portal>
              <Select.Content position="popper" sideOffset={4} className={CONTENT}>
                <Select.Viewport>
                  {BUILD_TARGETS.map((target) => (
                    <Select.Item key={target} value={target} className={ITEM}>
                      <Select.ItemIndicator className="absolute left-1.5 inline-flex">
                        <Check size={12} />
                      </Select.ItemIndicator>
                      {PLATFORMS[target].icon}
                      <Select.ItemText>{t(PLATFORMS[target].key)}</Select.ItemText>
                    </Select.Item>
                  ))}
                </Select.Viewport>
              </Select.Content>
            </Select.Portal>
          </Select.Root>
          {platformWarning && <Warning kind="platform" text={platformWarning} />}
        </Row>
        <Row label={t('projects:project name')} htmlFor="create-project-name">
          <input
            id="create-project-name"
            autoFocus
            className="h-9 w-full rounded-md border border-border bg-transparent px-2 text-sm"
            value={name}
            onChange={(e) => setName(e.target.value)}
          />
        </Row>
        <Row label={t('projects:project location')} htmlFor="create-project-location">
          <div className="flex min-w-0 items-center gap-2">
            <Select.Root value={location} onValueChange={setLocation}>
              <Select.Trigger id="create-project-location" className={`${TRIGGER} flex-1`} title={location} data-location={location}>
                {/* The closed face shows the location itself, picked or chosen. */}
                <Select.Value>
                  <span className="truncate font-path">{location}</span>
                </Select.Value>
                <Select.Icon>
                  <ChevronDown size={14} />
                </Select.Icon>
              </Select.Trigger>
              <Select.Portal>
                <Select.Content position="popper" sideOffset={4} className={CONTENT}>
                  <Select.Viewport>
                    {entries.map((entry) => (
                      <Select.Item key={entry} value={entry} className={ITEM}>
                        <Select.ItemIndicator className="absolute left-1.5 inline-flex">
                          <Check size={12} />
                        </Select.ItemIndicator>
                        <Select.ItemText>
                          <span className="font-path">{entry}</span>
                        </Select.ItemText>
                      </Select.Item>
                    ))}
                  </Select.Viewport>
                </Select.Content>
              </Select.Portal>
            </Select.Root>
            <Button className="h-9 shrink-0" onClick={() => void pick()}>
              {t('general:button:select')}
            </Button>
          </div>
        </Row>
        <PathHint path={path} />
        <NameCheckMessage state={check} ready={notInstalled === null} />
      </div>
    </Frame>
  );
}
