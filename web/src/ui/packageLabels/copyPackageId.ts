// "Copy Package ID": the id goes to the clipboard, and the toast says so only
// when the clipboard took it.
import { toastSuccess, toastThrownError } from '../toasts';
import { translatePlain as tp } from '../translate';

export async function copyPackageId(id: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(id);
  } catch (e) {
    toastThrownError(e);
    return;
  }
  toastSuccess(tp('general:toast:copied package id'));
}
