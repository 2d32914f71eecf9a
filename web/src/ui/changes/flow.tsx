// The one road of every package change: an operation becomes a plan, the plan
// is confirmed (silently when it is harmless), applied with progress, and
// announced; the callers then refetch what they show of the project.
import { MutationObserver, type MutationOptions } from '@tanstack/react-query';
import { toast } from 'react-toastify';
import { callAsyncCommand, commands } from '../../bridge/invoke';
import {
  POST_PACKAGE_CHANGES,
  applyProgressText,
  backupFinished,
  isHarmless,
  missingDependenciesOf,
  planRequest,
  resultToasts,
  startActionSteps,
  type FileProgress,
  type InstalledPackages,
  type PackageOperation,
  type PendingChangesPayload,
  type StartActionPlan,
} from '../../lib/changes';
import { lastPathSegment } from '../../lib/paths';
import { queryClient } from '../../queryClient';
import { runProjectBackup } from '../backup/flows';
import { openSingleDialog } from '../dialogs';
import { packageJobs } from '../jobStores';
import { toastInfo, toastNormal, toastSuccess, toastThrownError } from '../toasts';
import { translatePlain } from '../translate';
import { ChangeConfirmDialog } from './ConfirmDialog';
import { MissingDependenciesDialog, type MissingDialogInputs } from './MissingDialog';
import './texts';

export interface ApplyChangesOptions {
  /** Harmless plans are applied without the confirmation dialog. */
  autoConfirmSafe?: boolean;
  forcePrerelease?: boolean;
  /** A missing-dependencies failure is thrown to the caller instead of opening its dialog. */
  suppressMissingDialog?: boolean;
}

const detailsKey = (projectPath: string) => ['projectDetails', projectPath];

function cachedInstalled(projectPath: string): InstalledPackages {
  const details = queryClient.getQueryData<{ installed_packages?: InstalledPackages | null }>(detailsKey(projectPath));
  return details?.installed_packages ?? [];
}

async function makePlan(projectPath: string, operation: PackageOperation, forcePrerelease: boolean): Promise<PendingChangesPayload> {
  const { method, args } = planRequest(projectPath, operation, forcePrerelease);
  const preparing = toast.loading(translatePlain('projects:manage:preparing changes'));
  try {
    return await commands[method]<PendingChangesPayload>(args);
  } finally {
    toast.dismiss(preparing);
  }
}

/**
 * Applies a confirmed plan: `project_apply_pending_changes` with its progress
 * in a loading toast and in the applying-changes store, both gone when the
 * command ends. Nothing in the interface cancels it; should it end cancelled
 * all the same, it answers false. A failure is thrown.
 */
export async function applyPendingChanges(projectPath: string, title: string, changesVersion: number): Promise<boolean> {
  const loading = toast.loading(`Applying changes to ${title}…`);
  try {
    const [, result] = callAsyncCommand(commands.projectApplyPendingChanges, { projectPath, changesVersion }, (p) => {
      const text = applyProgressText(p);
      if (text !== null) toast.update(loading, { render: text });
      packageJobs.update(projectPath, (job) => ({ ...job, proceed: p.proceed, total: p.total, progress: p }));
    });
    packageJobs.set(projectPath, { title, proceed: 0, total: 0 });
    return (await result) !== 'cancelled';
  } finally {
    toast.dismiss(loading);
    packageJobs.delete(projectPath);
    // The project list's package counts, whatever the apply's end.
    void queryClient.invalidateQueries({ queryKey: ['projectPackageCounts'] });
  }
}

/**
 * Plans `operation`, has the user confirm the plan (unless `autoConfirmSafe`
 * and it is harmless), applies it and shows the result toasts. True when the
 * plan was applied; false when the user backed out or the missing
 * dependencies dialog took over. Other failures are thrown.
 */
export async function applyChanges(projectPath: string, operation: PackageOperation, options: ApplyChangesOptions = {}): Promise<boolean> {
  const installed = cachedInstalled(projectPath);
  try {
    const plan = await makePlan(projectPath, operation, options.forcePrerelease ?? false);
    if (!(options.autoConfirmSafe && isHarmless(plan, installed))) {
      const answer = await openSingleDialog(ChangeConfirmDialog, { plan, installed });
      if (answer !== 'apply') return false;
    }
    if (!(await applyPendingChanges(projectPath, lastPathSegment(projectPath), plan.changes_version))) return false;
    const toasts = resultToasts(operation, translatePlain);
    toastSuccess(toasts.success, toasts.sound);
    if (toasts.info !== null) toastInfo(toasts.info);
    return true;
  } catch (e) {
    const dependencies = missingDependenciesOf(e);
    if (dependencies === null || options.suppressMissingDialog) throw e;
    await openSingleDialog<MissingDialogInputs, true>(MissingDependenciesDialog, {
      dependencies,
      operation,
      projectPath,
      retry: (retryOptions) => applyChanges(projectPath, operation, retryOptions),
    });
    return false;
  }
}

function presentFailure(e: unknown) {
  console.error(e);
  toastThrownError(e);
}

/** Tells the interface a change run ended, then refetches the project's details and the package list. */
async function afterChangeRun(projectPath: string) {
  document.dispatchEvent(new Event(POST_PACKAGE_CHANGES));
  await queryClient.invalidateQueries({ queryKey: detailsKey(projectPath) });
  await queryClient.invalidateQueries({ queryKey: ['environmentPackages'] });
}

/** The mutation behind the page's package controls, keyed so that the page can tell an apply is pending. */
export function applyChangesMutation(projectPath: string): MutationOptions<boolean, unknown, PackageOperation> {
  return {
    mutationKey: ['projectApplyChanges', projectPath],
    mutationFn: (operation) => applyChanges(projectPath, operation),
    onError: presentFailure,
    onSettled: () => afterChangeRun(projectPath),
  };
}

/** Runs one operation through `applyChangesMutation` outside a component; answers whether it was applied (false after a presented failure). */
export async function mutateApplyChanges(projectPath: string, operation: PackageOperation): Promise<boolean> {
  const observer = new MutationObserver(queryClient, applyChangesMutation(projectPath));
  try {
    return await observer.mutate(operation);
  } catch {
    return false;
  }
}

export const START_ACTION_BACKUP_HEADER = 'Backing up before changing packages';

/**
 * The Start action: optionally a backup first, then its steps one after
 * another, each confirmed silently when harmless and classified against the
 * details as the step before left them.
 */
export async function runStartAction(projectPath: string, plan: StartActionPlan): Promise<void> {
  try {
    const steps = startActionSteps(plan);
    if (plan.backupFirst) {
      const end = await runProjectBackup({ projectPath, header: START_ACTION_BACKUP_HEADER });
      if (!backupFinished(end)) {
        toastNormal("Start action stopped: the backup didn't finish.");
        return;
      }
      toastSuccess(translatePlain('projects:toast:backup succeeded'));
    }
    for (const step of steps) {
      if (!(await applyChanges(projectPath, step, { autoConfirmSafe: true }))) break;
      await queryClient.invalidateQueries({ queryKey: detailsKey(projectPath), refetchType: 'all' });
    }
  } catch (e) {
    presentFailure(e);
  } finally {
    await afterChangeRun(projectPath);
  }
}
