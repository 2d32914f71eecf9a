// The questions of the open flow: which of several editors, whether to use
// the other variant of the version, and what to do when none is installed.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { SelectedEditor, UnityEditor } from '../../lib/openUnity';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from '../dialogs';
import { Button } from '../dialogParts';
import { translateRich } from '../translate';

export function SelectUnityDialog({
  editors,
  keepOption,
  dialog,
}: {
  editors: UnityEditor[];
  keepOption: boolean;
  dialog: DialogController<SelectedEditor | undefined>;
}) {
  const { t } = useTranslation();
  const [chosen, setChosen] = useState<string | null>(null);
  const [keep, setKeep] = useState(false);
  return (
    <>
      <DialogHeader>
        <DialogTitle>{t('projects:dialog:select unity header')}</DialogTitle>
        <DialogDescription>{t('projects:dialog:multiple unity found')}</DialogDescription>
      </DialogHeader>
      <div className="mt-4 flex flex-col gap-3 text-sm">
        {keepOption && (
          <label className="flex items-center gap-2">
            <input type="checkbox" checked={keep} onChange={(e) => setKeep(e.target.checked)} />
            {t('projects:dialog:keep using this version')}
          </label>
        )}
        <div role="radiogroup" aria-label={t('projects:dialog:select unity header')} className="flex flex-col gap-1">
          {editors.map(([path, version]) => (
            <label key={path} className="flex items-start gap-2 rounded-md px-2 py-1 hover:bg-muted">
              <input type="radio" name="unity-editor" className="mt-1" checked={chosen === path} onChange={() => setChosen(path)} />
              <span className="min-w-0 break-all">
                {version} <span className="text-muted-foreground font-path">({path})</span>
              </span>
            </label>
          ))}
        </div>
      </div>
      <DialogFooter>
        <Button onClick={() => dialog.close(undefined)}>{t('general:button:cancel')}</Button>
        <Button
          variant="primary"
          disabled={chosen === null}
          onClick={() => chosen !== null && dialog.close({ unityPath: chosen, keepUsingThisVersion: keepOption && keep })}
        >
          {t('general:button:continue')}
        </Button>
      </DialogFooter>
    </>
  );
}

/** The select-Unity dialog with the "keep using" option; undefined when dismissed. */
export async function askSelectUnity(editors: UnityEditor[]): Promise<SelectedEditor | undefined> {
  return (await openSingleDialog(SelectUnityDialog, { editors, keepOption: true })) ?? undefined;
}

const VARIANT_TEXTS = {
  china: {
    title: 'projects:dialog:unity not found but china found',
    text: 'projects:dialog:unity version of the project not found but china found',
    found: 'chinaUnity',
    yes: 'projects:dialog:use china version',
  },
  international: {
    title: 'projects:dialog:unity not found but international found',
    text: 'projects:dialog:unity version of the project not found but international found',
    found: 'internationalUnity',
    yes: 'projects:dialog:use international version',
  },
} as const;

function VariantDialog({
  kind,
  expected,
  found,
  dialog,
}: {
  kind: 'china' | 'international';
  expected: string;
  found: string;
  dialog: DialogController<boolean>;
}) {
  const { t } = useTranslation();
  const texts = VARIANT_TEXTS[kind];
  return (
    <>
      <DialogHeader>
        <DialogTitle>{t(texts.title)}</DialogTitle>
      </DialogHeader>
      <p className="mt-4 text-sm">{translateRich(texts.text, { expectedUnity: expected, [texts.found]: found })}</p>
      <DialogFooter>
        <Button variant="primary" onClick={() => dialog.close(true)}>
          {t(texts.yes)}
        </Button>
        <Button onClick={() => dialog.close(false)}>{t('general:button:close')}</Button>
      </DialogFooter>
    </>
  );
}

/** Whether to use the China (or international) release found in place of the project's version. */
export async function askVariant(kind: 'china' | 'international', expected: string, found: string): Promise<boolean> {
  return (await openSingleDialog(VariantDialog, { kind, expected, found })) === true;
}

export interface NotFoundActions {
  version: string;
  editors: UnityEditor[];
  /** The Unity Hub link of the project's version, when its revision is known and sound. */
  hubLink: string | null;
  install(): void;
  openHub(link: string): void;
}

function NotFoundDialog({ actions, dialog }: { actions: NotFoundActions; dialog: DialogController<SelectedEditor | undefined> }) {
  const { t } = useTranslation();
  const [choosing, setChoosing] = useState(false);
  const { version, editors, hubLink } = actions;
  const chooseOther = async () => {
    setChoosing(true);
    try {
      const chosen = await askSelectUnity(editors);
      // Without an answer this dialog stays open.
      if (chosen) dialog.close(chosen);
    } finally {
      setChoosing(false);
    }
  };
  return (
    <>
      <DialogHeader>
        <DialogTitle>{t('projects:dialog:unity not found')}</DialogTitle>
      </DialogHeader>
      <p className="mt-4 text-sm">{translateRich('projects:dialog:unity version of the project not found', { unity: version })}</p>
      <DialogFooter>
        <Button
          variant="primary"
          onClick={() => {
            dialog.close(undefined);
            actions.install();
          }}
        >
          {t('projects:dialog:install via orvandel', { unity: version })}
        </Button>
        {editors.length > 0 && (
          <Button disabled={choosing} onClick={() => void chooseOther()}>
            {t('projects:dialog:use different installed unity')}
          </Button>
        )}
        {hubLink !== null && <Button onClick={() => actions.openHub(hubLink)}>{t('projects:dialog:open unity hub')}</Button>}
        <Button onClick={() => dialog.close(undefined)}>{t('general:button:close')}</Button>
      </DialogFooter>
    </>
  );
}

/** The not-found dialog; answers the editor chosen through "Use a Different Installed Version", if any. */
export async function showNotFound(actions: NotFoundActions): Promise<SelectedEditor | undefined> {
  return (await openSingleDialog(NotFoundDialog, { actions })) ?? undefined;
}
