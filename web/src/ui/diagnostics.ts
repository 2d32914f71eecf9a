import { commands } from '../bridge/invoke';
import { toastSuccess, toastThrownError } from './toasts';

/**
 * Writes `text` to the clipboard once it has arrived. The write itself starts
 * at once, inside the click that asked for it: a web view may allow the
 * clipboard only there, not after the report has been awaited.
 */
async function writeClipboardWhenReady(text: Promise<string>): Promise<void> {
  if (typeof ClipboardItem === 'undefined' || typeof navigator.clipboard.write !== 'function') {
    await navigator.clipboard.writeText(await text);
    return;
  }
  const item = new ClipboardItem({ 'text/plain': text.then((t) => new Blob([t], { type: 'text/plain' })) });
  const written = navigator.clipboard.write([item]);
  // The report's own failure is the one to show, not the clipboard's refusal of it.
  try {
    await text;
  } catch (e) {
    written.catch(() => {});
    throw e;
  }
  await written;
}

export async function copyDiagnostics(projectPath?: string) {
  try {
    await writeClipboardWhenReady(commands.utilCollectDiagnostics<string>({ projectPath: projectPath ?? null }));
    toastSuccess('Diagnostics copied. Paste them into your bug report.');
  } catch (e) {
    toastThrownError(e);
  }
}
