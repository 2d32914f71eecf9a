// Templates imported from outside: the count, or the choice of which
// existing templates the imported ones replace.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import i18next from 'i18next';
import { commands } from '../bridge/invoke';
import { formatDate } from '../lib/format';
import { queryClient } from '../queryClient';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from './dialogs';
import { Button } from './dialogParts';
import { toastSuccess } from './toasts';

/** One imported template whose id is taken; sent back to the native side unchanged. */
export interface GuiImportDuplicated {
  existing_name: string;
  importing_name: string;
  existing_update_date?: string | number | null;
  importing_update_date?: string | number | null;
  [field: string]: unknown;
}

export interface TemplateImportResult {
  imported: number;
  duplicates: GuiImportDuplicated[];
}

const shownDate = (d: string | number | null | undefined) => (d === null || d === undefined || d === '' ? i18next.t('general:unknown date') : formatDate(d));

function DuplicatesDialog({ duplicates, dialog }: { duplicates: GuiImportDuplicated[]; dialog: DialogController<GuiImportDuplicated[]> }) {
  const { t } = useTranslation();
  const [checked, setChecked] = useState(() => duplicates.map(() => true));
  const count = checked.filter(Boolean).length;
  return (
    <>
      <DialogHeader>
        <DialogTitle>{t('templates:dialog:duplicated')}</DialogTitle>
        <DialogDescription>{t('templates:dialog:confirm update templates')}</DialogDescription>
      </DialogHeader>
      <ul className="mt-3 flex max-h-80 flex-col gap-2 overflow-auto">
        {duplicates.map((d, i) => (
          <li key={i}>
            <label className="flex items-start gap-2 rounded-md border border-border p-2 text-sm">
              <input
                type="checkbox"
                className="mt-1"
                checked={checked[i]}
                disabled={dialog.closing}
                onChange={(e) => setChecked((c) => c.map((v, j) => (j === i ? e.target.checked : v)))}
              />
              <span className="flex flex-col">
                <span className="font-medium">
                  {d.existing_name === d.importing_name
                    ? t('templates:dialog:template name', { name: d.existing_name })
                    : t('templates:dialog:template name with name change', { name: d.existing_name, new_name: d.importing_name })}
                </span>
                <span className="text-muted-foreground">
                  {t('templates:dialog:confirm update information', {
                    old_update: shownDate(d.existing_update_date),
                    new_update: shownDate(d.importing_update_date),
                  })}
                </span>
              </span>
            </label>
          </li>
        ))}
      </ul>
      <DialogFooter>
        <Button variant="primary" disabled={dialog.closing} onClick={() => dialog.close(duplicates.filter((_, i) => checked[i]))}>
          {t('templates:dialog:button:override templates', { count })}
        </Button>
      </DialogFooter>
    </>
  );
}

/** Nothing imported is no success to announce. */
const imported = (count: number) => {
  if (count > 0) toastSuccess(i18next.t('templates:toast:imported n templates', { count }));
};

/** The payload of "templates-imported": the count, or the duplicates dialog and the replacements chosen. */
export async function handleTemplatesImported(result: TemplateImportResult): Promise<void> {
  const creationInfo = { queryKey: ['environmentProjectCreationInformation'] };
  void queryClient.invalidateQueries(creationInfo);
  const importedCount = result?.imported ?? 0;
  const duplicates = Array.isArray(result?.duplicates) ? result.duplicates : [];
  if (duplicates.length === 0) return imported(importedCount);
  const chosen = (await openSingleDialog(DuplicatesDialog, { duplicates })) ?? [];
  if (chosen.length === 0) return imported(importedCount);
  const replaced = await commands.environmentImportTemplateOverride<number>({ importOverride: chosen });
  void queryClient.invalidateQueries(creationInfo);
  imported(replaced + importedCount);
}
