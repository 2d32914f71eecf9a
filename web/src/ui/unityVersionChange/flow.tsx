// Changing a project's Unity version: the questions, the copy or backup, the
// SDK migration of a VIRoze project and the Unity batch run that finishes
// every change, in one dialog window from the first question to the end.
import { useEffect, useRef, useSyncExternalStore } from 'react';
import i18next from 'i18next';
import { useTranslation } from 'react-i18next';
import { callAsyncCommand, commands } from '../../bridge/invoke';
import type { UnityEditor, UnityVersionsAnswer } from '../../lib/openUnity';
import { createStore, type Store } from '../../lib/store';
import {
  appendOutputLine,
  changeHeaderKey,
  classifyUnityChange,
  firstQuestion,
  sdkMigration,
  targetInstallations,
  type FirstQuestion,
  type MigrationChoice,
} from '../../lib/unityChange';
import { queryClient } from '../../queryClient';
import { getRouter } from '../../navigation';
import { askProjectBackup, runProjectBackup } from '../backup/flows';
import { DialogFooter, DialogHeader, DialogTitle, showDialog, type DialogController, type DialogHandle } from '../dialogs';
import { Button, Spinner } from '../dialogParts';
import { SelectUnityDialog } from '../openUnity/dialogs';
import { copyBeforeMigration } from '../projectControls/migration';
import { toastError, toastSuccess, toastThrownError } from '../toasts';
import { translatePlain, translateRich } from '../translate';

export interface UnityVersionChangeInput {
  projectPath: string;
  /** The target version. */
  version: string;
  /** The project's version now (`unity_str`, or "unknown"). */
  currentUnityVersion: string;
  isVIRProject: boolean;
  /** Whether the target's China release may serve when the target itself is not installed. */
  mayUseChinaVariant?: boolean;
  /** The router's navigation; the app's router when not given. */
  navigate?: (options: { to: string; search?: Record<string, unknown>; replace?: boolean }) => unknown;
}

const hasText = (key: string) => i18next.exists(key);

function QuestionDialog({ header, question, dialog }: { header: string; question: FirstQuestion; dialog: DialogController<MigrationChoice | null> }) {
  const { t } = useTranslation();
  const destructiveText = question.textKey !== 'projects:dialog:vpm migrate description';
  return (
    <>
      <DialogHeader>
        <DialogTitle>{header}</DialogTitle>
      </DialogHeader>
      <p className={`mt-4 text-sm ${destructiveText ? 'text-destructive' : 'text-muted-foreground'}`} data-change-text={question.textKey}>
        {translateRich(question.textKey, question.values)}
      </p>
      <DialogFooter>
        <Button disabled={dialog.closing} onClick={() => dialog.close(null)}>
          {t('general:button:cancel')}
        </Button>
        {question.buttons.map((b) => (
          <Button key={b.key} variant={b.destructive ? 'destructive' : 'outline'} disabled={dialog.closing} onClick={() => dialog.close(b.choice)}>
            {t(b.key)}
          </Button>
        ))}
      </DialogFooter>
    </>
  );
}

function NotFoundDialog({ header, version, dialog }: { header: string; version: string; dialog: DialogController<'hub' | null> }) {
  const { t } = useTranslation();
  return (
    <>
      <DialogHeader>
        <DialogTitle>{header}</DialogTitle>
      </DialogHeader>
      <p className="mt-4 text-sm">
        {translateRich('projects:manage:dialog:exact version unity not found for patch migration description', { unity: version })}
      </p>
      <DialogFooter>
        <Button variant="primary" onClick={() => dialog.close('hub')}>
          {t('projects:dialog:open unity hub')}
        </Button>
        <Button onClick={() => dialog.close(null)}>{t('general:button:close')}</Button>
      </DialogFooter>
    </>
  );
}

function Migrating({ header }: { header: string }) {
  const { t } = useTranslation();
  return (
    <>
      <DialogHeader>
        <DialogTitle>{header}</DialogTitle>
      </DialogHeader>
      <div className="mt-4 flex flex-col gap-2 text-sm" data-migrating>
        <p className="flex items-center gap-2">
          <Spinner /> {t('projects:migrating...')}
        </p>
        <p className="text-warning">{t('projects:do not close')}</p>
      </div>
    </>
  );
}

function Finalizing({ header, version, lines }: { header: string; version: string; lines: Store<string[]> }) {
  const { t } = useTranslation();
  const shown = useSyncExternalStore(lines.subscribe, lines.get);
  const box = useRef<HTMLPreElement>(null);
  useEffect(() => {
    const el = box.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [shown]);
  return (
    <>
      <DialogHeader>
        <DialogTitle>{header}</DialogTitle>
      </DialogHeader>
      <div className="mt-4 flex flex-col gap-2 text-sm">
        <p className="flex items-center gap-2">
          <Spinner /> {t('projects:manage:dialog:unity migrate finalizing...', { unity: version })}
        </p>
        <p className="text-warning">{t('projects:do not close')}</p>
        <pre
          ref={box}
          data-unity-output
          aria-label="Unity output"
          className="h-[50vh] overflow-auto whitespace-pre-wrap break-all rounded-md border border-border bg-muted/40 p-2 font-mono text-xs"
        >
          {shown.join('\n')}
        </pre>
      </div>
    </>
  );
}

async function installedEditors(): Promise<UnityEditor[]> {
  const answer = await queryClient.fetchQuery({
    queryKey: ['environmentUnityVersions'],
    queryFn: () => commands.environmentUnityVersions<UnityVersionsAnswer | null>(),
    staleTime: 0,
    retry: false,
  });
  return Array.isArray(answer?.unity_paths) ? answer.unity_paths : [];
}

type BatchResult = { type: 'FinishedSuccessfully' } | { type: 'ExistsWithNonZero'; status?: string };

/**
 * Changes the project's Unity version to `input.version`, asking what the
 * change calls for. Resolves when the flow has ended; every failure is shown
 * as its toast and leaves the dialog window closed.
 */
export async function changeUnityVersion(input: UnityVersionChangeInput): Promise<void> {
  const { projectPath, version } = input;
  const navigate = input.navigate ?? ((options) => getRouter().navigate(options as never));
  const change = classifyUnityChange(input.currentUnityVersion, version, input.isVIRProject);
  if (!change) {
    toastError(translatePlain('projects:toast:unreadable unity version', { unity: input.currentUnityVersion }));
    return;
  }
  let handle: DialogHandle | null = null;
  try {
    if ((await commands.projectIsUnityLaunching<boolean>({ projectPath })) === true) {
      toastError(translatePlain('projects:toast:close unity before migration'));
      return;
    }
    const header = translatePlain(changeHeaderKey(change));
    const installs = targetInstallations(await installedEditors(), version, input.mayUseChinaVariant ?? false);
    if (installs.length === 0) {
      const notFound = showDialog();
      if ((await notFound.askClosing(NotFoundDialog, { header, version })) === 'hub') void navigate({ to: '/installs', search: { tab: 'unity' } });
      return;
    }

    handle = showDialog();
    const choice = await handle.ask(QuestionDialog, { header, question: firstQuestion(change, hasText) });
    if (!choice) return;

    let unityPath = installs[0][0];
    if (installs.length > 1) {
      const chosen = await handle.ask(SelectUnityDialog, { editors: installs, keepOption: false });
      if (!chosen) return;
      unityPath = chosen.unityPath;
    }

    let target = projectPath;
    if (choice === 'copy') {
      const copied = await copyBeforeMigration(header, projectPath, handle);
      if (copied === undefined) return;
      target = copied;
      void queryClient.invalidateQueries({ queryKey: ['environmentProjects'] });
    } else if (choice === 'backupArchive') {
      handle.close();
      handle = null;
      const answer = await askProjectBackup(projectPath);
      if (!answer.proceed) return;
      if ((await runProjectBackup({ projectPath, customName: answer.customName ?? null, header })) === 'cancelled') return;
      handle = showDialog();
    }

    const migration = sdkMigration(change);
    if (migration) {
      handle.replace(<Migrating header={header} />);
      if (migration === '2022') await commands.projectMigrateProjectTo2022({ projectPath: target });
      else await commands.projectMigrateProjectTo6000({ projectPath: target });
    }

    const lines = createStore<string[]>([]);
    handle.replace(<Finalizing header={header} version={version} lines={lines} />);
    const [, run] = callAsyncCommand(commands.projectCallUnityForMigration, { projectPath: target, unityPath }, (line: string) =>
      lines.update((shown) => appendOutputLine(shown, String(line))),
    );
    const result = (await run) as BatchResult | 'cancelled';
    if (result === 'cancelled') throw new Error('The Unity batch run was unexpectedly cancelled.');
    handle.close();
    handle = null;
    if (result.type === 'FinishedSuccessfully') toastSuccess(translatePlain('projects:toast:unity migrated', { unity: version }));
    else toastError(translatePlain('projects:toast:unity exits with non-zero'));

    void queryClient.invalidateQueries({ queryKey: ['projectDetails', projectPath] });
    void queryClient.invalidateQueries({ queryKey: ['environmentProjects'] });
    if (target !== projectPath) void navigate({ to: '/projects/manage', search: { projectPath: target }, replace: true });
  } catch (e) {
    console.error('Error changing the Unity version of a project', e);
    toastThrownError(e);
  } finally {
    handle?.close();
  }
}
