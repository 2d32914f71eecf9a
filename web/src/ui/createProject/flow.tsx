// File > New > Unity Project: one dialog that loads the creation
// information, asks the form, creates the project, sets its build target and
// opens its manage page.
import i18next from 'i18next';
import { commands } from '../../bridge/invoke';
import { newProjectPath, type CreateProjectResult } from '../../lib/createProject';
import { shownTemplateName, type CreationInformation } from '../../lib/templates';
import { queryClient } from '../../queryClient';
import { getRouter } from '../../navigation';
import { showDialog } from '../dialogs';
import { playChime, toastError, toastSuccess, toastThrownError } from '../toasts';
import { BusyFrame, CreateProjectForm, type CreateProjectAnswer } from './CreateProjectDialog';

const INFO_KEY = ['environmentProjectCreationInformation'];
/** How long the templates and locations may take to load before the dialog gives up. */
export const CREATION_INFORMATION_LIMIT_MS = 20000;
const t = (key: string, values?: Record<string, unknown>) => i18next.t(key, values ?? {}) as string;

/** Runs the whole flow; every failure is shown by the flow itself. */
export async function openCreateProject(): Promise<void> {
  const handle = showDialog();
  // Nothing is written while the information loads: Cancel leaves, and an answer that never
  // comes ends the flow with an error after a time limit.
  let cancel = () => {};
  const cancelled = new Promise<{ end: 'cancelled' }>((resolve) => (cancel = () => resolve({ end: 'cancelled' })));
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<{ end: 'late' }>((resolve) => (timer = setTimeout(() => resolve({ end: 'late' }), CREATION_INFORMATION_LIMIT_MS)));
  handle.replace(<BusyFrame state="loading" textKey="general:loading..." onCancel={() => cancel()} />, { locked: true });
  const loaded = queryClient
    .fetchQuery({
      queryKey: INFO_KEY,
      queryFn: () => commands.environmentProjectCreationInformation<CreationInformation>(),
      staleTime: 60000,
      // A failure is shown at once, not after the cache's retries.
      retry: false,
    })
    .then(
      (info) => ({ end: 'loaded' as const, info }),
      (error: unknown) => ({ end: 'failed' as const, error }),
    );
  const outcome = await Promise.race([loaded, cancelled, late]);
  clearTimeout(timer);
  if (outcome.end !== 'loaded') {
    handle.close();
    if (outcome.end === 'failed') toastThrownError(outcome.error);
    if (outcome.end === 'late') toastError(t('projects:toast:creation information late'));
    return;
  }
  const info = outcome.info;
  if (!Array.isArray(info?.templates) || info.templates.length === 0) {
    handle.close();
    toastError(t('projects:toast:no templates'));
    return;
  }

  let shown: CreateProjectAnswer | undefined;
  for (;;) {
    const answer = await handle.ask(CreateProjectForm, { info, initial: shown });
    if (!answer) {
      handle.close();
      return;
    }
    shown = answer;
    handle.replace(<BusyFrame state="creating" textKey="projects:creating project..." />, { locked: true });
    let result: CreateProjectResult;
    try {
      result = await commands.environmentCreateProject<CreateProjectResult>({
        basePath: answer.projectLocation,
        projectName: answer.projectName,
        templateId: answer.templateId,
        templateVersion: info.templates_version,
        unityVersion: answer.unityVersion,
      });
    } catch (e) {
      handle.close();
      toastThrownError(e);
      return;
    } finally {
      // The creation remembers the location and the template, whatever its end; and a creation that
      // failed after the project was registered leaves its record, which the list must show.
      void queryClient.invalidateQueries({ queryKey: INFO_KEY });
      void queryClient.invalidateQueries({ queryKey: ['environmentProjects'] });
    }
    if (result === 'AlreadyExists') {
      // Someone made the folder after the name was checked: say so, and check the name again in the form.
      toastError(t('projects:hint:project already exists'));
      void queryClient.invalidateQueries({ queryKey: ['environmentCheckProjectName', answer.projectLocation, answer.projectName] });
      continue;
    }
    if (result === 'TemplateNotFound') {
      handle.close();
      const template = info.templates.find((x) => x.id === answer.templateId);
      toastError(t('projects:toast:template not found', { name: template ? shownTemplateName(template, (k) => t(k)) : answer.templateId }));
      return;
    }
    if (result !== 'Successful') {
      handle.close();
      toastThrownError(new Error(`Unexpected object: ${JSON.stringify(result)}`));
      return;
    }
    const projectPath = newProjectPath(answer.projectLocation, answer.projectName);
    if (answer.buildTarget !== 'Windows') {
      try {
        await commands.environmentSetProjectBuildTarget({ projectPath, buildTarget: answer.buildTarget });
      } catch (e) {
        toastThrownError(e);
      }
    }
    handle.close();
    // The fanfare takes the place of the toast's own chime.
    playChime('success');
    toastSuccess(t('projects:toast:project created'), 'none');
    void queryClient.invalidateQueries({ queryKey: ['environmentProjects'] });
    void getRouter().navigate({ to: '/projects/manage', search: { projectPath } as never });
    return;
  }
}
