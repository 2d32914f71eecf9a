// The save-as-template and apply-template dialogs of the Blender manage page.
import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { commands } from '../../../bridge/invoke';
import { readTemplateNames } from '../../../lib/blenderManage';
import { queryClient } from '../../../queryClient';
import { Button } from '../../../ui/dialogParts';
import { type DialogController, DialogFooter, DialogHeader, DialogTitle, openSingleDialog } from '../../../ui/dialogs';
import { toastSuccess, toastThrownError } from '../../../ui/toasts';
import { MANAGE_PLAIN } from './texts';

const FIELD = 'h-9 w-full rounded-md border border-border bg-transparent px-2 text-sm';

function SaveTemplateDialog({ folder, name, dialog }: { folder: string; name: string; dialog: DialogController<undefined> }) {
  const { t } = useTranslation();
  const [text, setText] = useState(`${name}${MANAGE_PLAIN.templateSuffix}`);
  const [running, setRunning] = useState(false);
  const save = async () => {
    setRunning(true);
    try {
      await commands.blenderTemplatesSave({ folder, name: text.trim() });
    } catch (e) {
      toastThrownError(e);
      setRunning(false);
      return;
    }
    void queryClient.invalidateQueries({ queryKey: ['blenderTemplatesList'] });
    toastSuccess(MANAGE_PLAIN.templateSaved);
    dialog.close(undefined);
  };
  return (
    <>
      <DialogHeader>
        <DialogTitle>{MANAGE_PLAIN.saveTemplateTitle}</DialogTitle>
      </DialogHeader>
      <p className="mt-3 text-sm">{MANAGE_PLAIN.saveTemplateText}</p>
      <input
        className={`${FIELD} mt-3`}
        aria-label={MANAGE_PLAIN.templateName}
        placeholder={MANAGE_PLAIN.templateName}
        value={text}
        autoFocus
        onFocus={(e) => e.currentTarget.select()}
        onChange={(e) => setText(e.target.value)}
      />
      <DialogFooter>
        <Button onClick={() => dialog.close(undefined)}>{t('general:button:cancel')}</Button>
        <Button variant="primary" disabled={running || text.trim() === ''} onClick={() => void save()}>
          {running ? MANAGE_PLAIN.saving : MANAGE_PLAIN.save}
        </Button>
      </DialogFooter>
    </>
  );
}

function ApplyTemplateDialog({ folder, name, dialog }: { folder: string; name: string; dialog: DialogController<undefined> }) {
  const { t } = useTranslation();
  const templates = useQuery({ queryKey: ['blenderTemplatesList'], queryFn: async () => readTemplateNames(await commands.blenderTemplatesList()) }).data ?? [];
  const [chosen, setChosen] = useState('');
  const [running, setRunning] = useState(false);
  const apply = async () => {
    setRunning(true);
    try {
      await commands.blenderTemplatesApply({ id: chosen, folder });
    } catch (e) {
      toastThrownError(e);
      setRunning(false);
      return;
    }
    await Promise.all([
      queryClient.invalidateQueries({ queryKey: ['blenderInstalledVersionsDetailed'] }),
      queryClient.invalidateQueries({ queryKey: ['blenderVersionThemes'] }),
    ]);
    toastSuccess(`${MANAGE_PLAIN.appliedTemplate} “${name}”.`);
    dialog.close(undefined);
  };
  return (
    <>
      <DialogHeader>
        <DialogTitle>{MANAGE_PLAIN.applyTemplateTitle}</DialogTitle>
      </DialogHeader>
      <p className="mt-3 text-sm">{`${MANAGE_PLAIN.applyTemplateText} “${name}”.`}</p>
      {templates.length === 0 ? (
        <p className="mt-3 text-sm text-muted-foreground" data-no-templates>
          {MANAGE_PLAIN.noTemplates}
        </p>
      ) : (
        <select className={`${FIELD} mt-3`} aria-label={MANAGE_PLAIN.chooseTemplate} value={chosen} onChange={(e) => setChosen(e.target.value)}>
          <option value="" disabled>
            {MANAGE_PLAIN.chooseTemplate}
          </option>
          {templates.map((tp) => (
            <option key={tp.id} value={tp.id}>
              {tp.name}
            </option>
          ))}
        </select>
      )}
      <DialogFooter>
        <Button onClick={() => dialog.close(undefined)}>{t('general:button:cancel')}</Button>
        <Button variant="primary" disabled={running || chosen === ''} onClick={() => void apply()}>
          {running ? MANAGE_PLAIN.applying : MANAGE_PLAIN.apply}
        </Button>
      </DialogFooter>
    </>
  );
}

export const openSaveTemplate = (folder: string, name: string) => openSingleDialog(SaveTemplateDialog, { folder, name });
export const openApplyTemplate = (folder: string, name: string) => openSingleDialog(ApplyTemplateDialog, { folder, name });
