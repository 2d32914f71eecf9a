import { commands } from '../bridge/invoke';
import { toastSuccess, toastThrownError } from './toasts';

export async function copyDiagnostics(projectPath?: string) {
  try {
    const text = await commands.utilCollectDiagnostics<string>({ projectPath: projectPath ?? null });
    await navigator.clipboard.writeText(text);
    toastSuccess('Diagnostics copied. Paste them into your bug report.');
  } catch (e) {
    toastThrownError(e);
  }
}
