// The rename, duplicate and remove dialogs of a Blender version.
import { useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Trash2 } from 'lucide-react';
import { commands, methodName } from '../../bridge/invoke';
import { type BlenderInstalledVersion, renameCalls, type RenameFields } from '../../lib/blenderVersions';
import { getRouter } from '../../navigation';
import { queryClient } from '../../queryClient';
import { Button } from '../../ui/dialogParts';
import { type DialogController, DialogFooter, DialogHeader, DialogTitle, openSingleDialog } from '../../ui/dialogs';
import { blenderStore } from '../../ui/jobStores';
import { toastError, toastSuccess, toastThrownError } from '../../ui/toasts';
import { BLENDER_PLAIN_TEXTS } from './texts';

export const LIST_KEY = ['blenderInstalledVersionsDetailed'];
export const invalidateVersions = () => queryClient.invalidateQueries({ queryKey: LIST_KEY });

const FIELD = 'h-9 rounded-md border border-border bg-transparent px-2';

function RenameDialog({ v, dialog }: { v: BlenderInstalledVersion; dialog: DialogController<RenameFields | undefined> }) {
  const { t } = useTranslation();
  const [fields, setFields] = useState<RenameFields>({ name: v.name, subtitle: v.subtitle ?? '', channel: v.channel, branch: v.branch ?? '' });
  const save = () => dialog.close(fields);
  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      save();
    }
  };
  const field = (key: keyof RenameFields, id: string, label: string, placeholder?: string) => (
    <label className="flex flex-col gap-1 text-sm" htmlFor={id}>
      {label}
      <input
        id={id}
        autoFocus={key === 'name'}
        onFocus={key === 'name' ? (e) => e.target.select() : undefined}
        className={FIELD}
        placeholder={placeholder}
        value={fields[key]}
        onChange={(e) => setFields((f) => ({ ...f, [key]: e.target.value }))}
        onKeyDown={onKey}
      />
    </label>
  );
  return (
    <>
      <DialogHeader>
        <DialogTitle>{t('general:dialog:rename title')}</DialogTitle>
      </DialogHeader>
      <div className="mt-4 flex flex-col gap-3">
        {field('name', 'rename-blender-name', t('general:name'))}
        {field('subtitle', 'rename-blender-subtitle', t('blender:projects:label:subtitle'), t('blender:projects:placeholder:subtitle'))}
        {field('channel', 'rename-blender-channel', t('blender:projects:label:channel'), BLENDER_PLAIN_TEXTS.custom)}
        {field('branch', 'rename-blender-branch', t('blender:projects:label:branch'), t('blender:projects:placeholder:branch example'))}
      </div>
      <DialogFooter>
        <Button onClick={() => dialog.close(undefined)}>{t('general:button:cancel')}</Button>
        <Button variant="primary" onClick={save}>
          {t('general:button:save')}
        </Button>
      </DialogFooter>
    </>
  );
}

type Invoke = (args: unknown) => Promise<unknown>;

/** Opens the rename dialog; only the changed fields are saved, and the dialog closes without waiting. */
export async function openRenameVersion(v: BlenderInstalledVersion) {
  const fields = await openSingleDialog(RenameDialog, { v });
  if (!fields) return;
  const calls = renameCalls(v, fields);
  if (calls.length === 0) return;
  const table = commands as unknown as Record<string, Invoke>;
  await Promise.all(calls.map((c) => table[methodName(c.command)](c.args).catch(toastThrownError)));
  void invalidateVersions();
}

function DuplicateDialog({ v, dialog }: { v: BlenderInstalledVersion; dialog: DialogController<string | undefined> }) {
  const { t } = useTranslation();
  const [name, setName] = useState(`${v.folder}-Copy`);
  const ok = name.trim() !== '';
  return (
    <>
      <DialogHeader>
        <DialogTitle>{`${BLENDER_PLAIN_TEXTS.duplicate} “${v.name}”`}</DialogTitle>
      </DialogHeader>
      <div className="mt-4 flex flex-col gap-2">
        <input
          autoFocus
          aria-label={BLENDER_PLAIN_TEXTS.duplicate}
          onFocus={(e) => e.target.select()}
          className={FIELD}
          value={name}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && ok) {
              e.preventDefault();
              dialog.close(name.trim());
            }
          }}
        />
        <p className="text-sm text-muted-foreground">{BLENDER_PLAIN_TEXTS.duplicateNote}</p>
      </div>
      <DialogFooter>
        <Button onClick={() => dialog.close(undefined)}>{t('general:button:cancel')}</Button>
        <Button variant="primary" disabled={!ok} onClick={() => dialog.close(name.trim())}>
          {BLENDER_PLAIN_TEXTS.duplicate}
        </Button>
      </DialogFooter>
    </>
  );
}

/** The duplicate flow: a copy under a new folder, then its manage page. */
export async function openDuplicateVersion(v: Pick<BlenderInstalledVersion, 'folder' | 'name'> & Partial<BlenderInstalledVersion>) {
  const newFolderName = await openSingleDialog(DuplicateDialog, { v: v as BlenderInstalledVersion });
  if (!newFolderName) return;
  try {
    const result = await commands.blenderVersionDuplicate({ folder: v.folder, newFolderName });
    if (result === 'AlreadyExists') {
      toastError(BLENDER_PLAIN_TEXTS.duplicateExists);
      return;
    }
    toastSuccess(`Duplicated “${newFolderName}”.`);
    void invalidateVersions();
    void getRouter().navigate({ to: '/blender-projects/manage', search: { folder: newFolderName } as never });
  } catch (e) {
    toastThrownError(e);
  }
}

function RemoveDialog({ v, dialog }: { v: BlenderInstalledVersion; dialog: DialogController<boolean> }) {
  const { t } = useTranslation();
  const what = t('blender:projects:label:name and version', { name: v.name, version: v.version });
  return (
    <>
      <DialogHeader>
        <DialogTitle>{t('blender:projects:dialog:confirm remove title', { what })}</DialogTitle>
      </DialogHeader>
      <p className="mt-3 text-sm">{t('blender:projects:dialog:confirm remove description')}</p>
      <DialogFooter>
        <Button onClick={() => dialog.close(false)}>{t('general:button:cancel')}</Button>
        <Button variant="destructive" onClick={() => dialog.close(true)}>
          <Trash2 className="size-4" /> {t('blender:projects:action:remove')}
        </Button>
      </DialogFooter>
    </>
  );
}

/** The removal: confirmed, then the uninstall job of the Blender job store. */
export async function openRemoveVersion(v: BlenderInstalledVersion) {
  if (await openSingleDialog(RemoveDialog, { v })) void blenderStore.startUninstall(v.folder);
}
