// The open flow on the program's commands: the editor lists through the
// query cache, the questions as dialogs, the launch with the overlay.
import { commands } from '../../bridge/invoke';
import { launchWithOverlay, runOpenFlow, unityHubLink, type SelectedEditor, type UnityEditor, type UnityVersionsAnswer } from '../../lib/openUnity';
import { queryClient } from '../../queryClient';
import { getRouter } from '../../navigation';
import { emitPluginEvent } from '../backup/pluginEvents';
import { toastError, toastNormal, toastThrownError } from '../toasts';
import { translatePlain } from '../translate';
import { askSelectUnity, askVariant, showNotFound } from './dialogs';
import { launchOverlay } from './LaunchOverlay';

async function installedEditors(): Promise<UnityEditor[] | null> {
  const answer = await queryClient.fetchQuery({
    queryKey: ['environmentUnityVersions'],
    queryFn: () => commands.environmentUnityVersions<UnityVersionsAnswer | null>(),
    staleTime: 0,
    retry: false,
  });
  return Array.isArray(answer?.unity_paths) ? answer.unity_paths : null;
}

const unityPathKey = (projectPath: string) => ['projectUnityPath', projectPath];

/** Stores (null clears) the project's own editor without waiting; a failure is not reported. */
function setProjectEditor(projectPath: string, unityPath: string | null) {
  commands
    .projectSetUnityPath({ projectPath, unityPath })
    .then(() => queryClient.setQueryData(unityPathKey(projectPath), unityPath))
    .catch((e) => console.error('Error setting the Unity path of a project', e));
}

/** Starts the editor on the project with the launch overlay shown. */
export function launchUnity(projectPath: string, unityPath: string): Promise<void> {
  return launchWithOverlay(projectPath, {
    showOverlay: (projectName) => launchOverlay.show({ projectName, engine: 'unity' }),
    hideOverlay: () => launchOverlay.hide(),
    open: () => commands.projectOpenUnity<boolean>({ projectPath, unityPath }),
    launched: () => emitPluginEvent('unity-launched', { projectPath, unityPath }),
    alreadyRunning: () => toastError(translatePlain('projects:toast:unity already running')),
    failed: (e) => toastThrownError(e),
  });
}

/**
 * Opens the project in the editor it should use, asking where the choice is
 * the user's. Resolves when the flow has ended; a failure of a command is
 * shown as its toast.
 */
export async function openUnity(projectPath: string, unityVersion: string | null | undefined, unityRevision: string | null | undefined): Promise<void> {
  const version = unityVersion ?? '';
  const launch = (unityPath: string) => launchUnity(projectPath, unityPath);
  try {
    await runOpenFlow(
      {
        editors: installedEditors,
        projectEditor: () =>
          queryClient.fetchQuery({
            queryKey: unityPathKey(projectPath),
            queryFn: () => commands.projectGetUnityPath<string | null>({ projectPath }),
            staleTime: 0,
            retry: false,
          }),
        hubRefreshRunning: () => commands.environmentIsLoadingFromUnityHubInProgress<boolean>(),
        waitForHubRefresh: () => commands.environmentWaitForUnityHubUpdate(),
        askVariant,
        askSelect: askSelectUnity,
        notFound: async (editors) => {
          const chosen: SelectedEditor | undefined = await showNotFound({
            version,
            editors,
            hubLink: unityHubLink(version, unityRevision),
            install: () => void getRouter().navigate({ to: '/installs', search: { tab: 'unity', version } as never }),
            openHub: (link) => void commands.utilOpenUrlNocheck({ url: link }).catch((e) => toastThrownError(e)),
          });
          if (!chosen) return;
          if (chosen.keepUsingThisVersion) setProjectEditor(projectPath, chosen.unityPath);
          await launch(chosen.unityPath);
        },
        setProjectEditor: (unityPath) => setProjectEditor(projectPath, unityPath),
        launch,
        error: (key, values) => toastError(translatePlain(key, values)),
        notice: (key) => toastNormal(translatePlain(key)),
      },
      unityVersion,
    );
  } catch (e) {
    launchOverlay.hide();
    toastThrownError(e);
  }
}
