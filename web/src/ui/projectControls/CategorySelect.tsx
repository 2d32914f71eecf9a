// The category select of a project form, with user-defined categories: the
// custom dialog names one (or deletes the current one after a confirmation).
import { useState } from 'react';
import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { Select } from 'radix-ui';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';
import { ChevronDown as ChevronDownIcon, Pencil } from 'lucide-react';
import { lightIcon } from './lightIcon';
import { commands } from '../../bridge/invoke';
import { categoryChoice, categorySelectModel, customCategoryName, deleteCategoryText, type CategoryOption } from '../../lib/projectControls';
import type { TypeOverrides } from '../../lib/projects';
import { DialogFooter, DialogHeader, DialogTitle, openSingleDialog, showDialog, type DialogController } from '../dialogs';
import { Button } from '../dialogParts';
import { toastNormal, toastSuccess, toastThrownError } from '../toasts';
import { translatePlain } from '../translate';
import { OVERRIDES_KEY } from './categoryOverride';
import { memoShown } from '../memoShown';
import { useProjectControlsShared } from './shared';
import { SelectMenu, StandInTrigger, useArmed } from './standIn';
import './texts';

const ChevronDown = lightIcon(ChevronDownIcon);

const CUSTOM_TYPES_KEY = ['environmentCustomProjectTypes'];

/** `onSet` may answer whether the category was stored; a custom name is only added to the list when it was. */
type OnSet = (category: string | null) => unknown;

const optionLabel = (o: CategoryOption, t: (k: string) => string) => ('labelKey' in o ? t(o.labelKey) : o.label);

type SelectProps = {
  value: string | null | undefined;
  onSet: OnSet;
  allowAuto?: boolean;
  disabled?: boolean;
  className?: string;
};

/** The select; inside a list's shared answers it takes the list's texts. */
export function CategorySelect(props: SelectProps) {
  const shared = useProjectControlsShared();
  return shared ? <Category {...props} t={shared.t} /> : <OwnTextsCategory {...props} />;
}

function OwnTextsCategory(props: SelectProps) {
  const { t } = useTranslation();
  return <Category {...props} t={t} />;
}

// A list's step draws it again only when its value changes.
const Category = memoShown(
  function Category({ value, onSet, allowAuto = false, disabled = false, className = '', t }: SelectProps & { t: TFunction }) {
    const client = useQueryClient();
    const model = categorySelectModel(value, allowAuto);
    const current = model.options.find((o) => o.value === model.shown);
    const shownLabel = current ? optionLabel(current, t) : model.shown;
    const { armed, arm } = useArmed();
    // As the select shows it: the placeholder for no value.
    const placeholder = model.shown === '';
    const trigger = {
      'aria-label': 'Category',
      title: shownLabel,
      onClick: (e: React.MouseEvent) => e.stopPropagation(),
      className:
        'inline-flex h-7 min-w-0 flex-1 items-center justify-between gap-1 rounded-md border border-border bg-card px-1.5 text-xs hover:bg-muted disabled:opacity-50',
    };
    const chevron = <ChevronDown size={13} className="shrink-0 opacity-60" />;
    const openDialog = (prefill: string) => void openCustomCategoryDialog(client, { prefill, current: model.custom ? model.shown : null, onSet });
    return (
      <div className={`flex min-w-0 items-center gap-0.5 ${className}`} data-category-select={model.shown}>
        {armed ? (
          <Select.Root
            defaultOpen
            value={model.shown}
            disabled={disabled}
            onValueChange={(option) => {
              const choice = categoryChoice(option, model);
              if (choice.kind === 'set') void onSet(choice.category);
              else openDialog(choice.prefill);
            }}
          >
            <Select.Trigger {...trigger}>
              {/* A custom name is text, never markup. */}
              <span className="truncate" data-project-category>
                <Select.Value placeholder={t(model.placeholderKey)}>{shownLabel}</Select.Value>
              </span>
              <Select.Icon>{chevron}</Select.Icon>
            </Select.Trigger>
            <SelectMenu options={model.options.map((o) => ({ value: o.value, label: optionLabel(o, t) }))} />
          </Select.Root>
        ) : (
          <StandInTrigger popup="listbox" disabled={disabled} onArm={arm} {...trigger} data-placeholder={placeholder ? '' : undefined}>
            <span className="truncate" data-project-category>
              <span style={{ pointerEvents: 'none' }}>{placeholder ? t(model.placeholderKey) : shownLabel}</span>
            </span>
            <span aria-hidden>{chevron}</span>
          </StandInTrigger>
        )}
        {model.custom && !disabled && (
          <button
            type="button"
            aria-label={t('project type:aria:edit custom type', { label: model.shown })}
            title={t('project type:tooltip:edit custom type')}
            className="inline-flex size-6 shrink-0 items-center justify-center rounded text-muted-foreground hover:bg-muted"
            onClick={(e) => {
              e.stopPropagation();
              openDialog(model.shown);
            }}
          >
            <Pencil size={12} />
          </button>
        )}
      </div>
    );
  },
  ['t'],
);

// ---- the custom dialog ----

type CustomAnswer = { kind: 'save'; name: string } | { kind: 'deleted' };

function DeleteConfirm({ label, overrides, dialog }: { label: string; overrides: TypeOverrides | undefined; dialog: DialogController<boolean> }) {
  const { t } = useTranslation();
  const text = deleteCategoryText(overrides, label);
  return (
    <>
      <DialogHeader>
        <DialogTitle>{t('project type:delete confirm:title', { label })}</DialogTitle>
      </DialogHeader>
      <p className="mt-4 text-sm" data-delete-text>
        {t(text.key, { count: text.count })} {t(text.footerKey)}
      </p>
      <DialogFooter>
        <Button disabled={dialog.closing} onClick={() => dialog.close(false)}>
          {t('general:button:cancel')}
        </Button>
        <Button variant="destructive" disabled={dialog.closing} onClick={() => dialog.close(true)}>
          {t('general:button:delete')}
        </Button>
      </DialogFooter>
    </>
  );
}

function CustomCategoryDialog({
  prefill,
  current,
  onSet,
  dialog,
}: {
  prefill: string;
  current: string | null;
  onSet: OnSet;
  dialog: DialogController<CustomAnswer>;
}) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const [text, setText] = useState(prefill);
  const [busy, setBusy] = useState(false);
  const save = () => {
    const name = customCategoryName(text);
    if (name === null) {
      toastNormal(t('project type:toast:enter name'));
      return;
    }
    dialog.close({ kind: 'save', name });
  };
  const remove = async () => {
    if (current === null) return;
    const confirmed = await openSingleDialog(DeleteConfirm, { label: current, overrides: client.getQueryData<TypeOverrides>(OVERRIDES_KEY) });
    if (!confirmed) return;
    setBusy(true);
    try {
      await commands.environmentRemoveCustomProjectType({ projectType: current });
    } catch (e) {
      toastThrownError(e);
      setBusy(false);
      return;
    }
    void client.invalidateQueries({ queryKey: CUSTOM_TYPES_KEY });
    void client.invalidateQueries({ queryKey: OVERRIDES_KEY });
    void onSet(null);
    dialog.close({ kind: 'deleted' });
    toastSuccess(translatePlain('project type:toast:deleted', { label: current }), 'remove');
  };
  return (
    <>
      <DialogHeader>
        <DialogTitle>{t('project type:custom dialog:title')}</DialogTitle>
      </DialogHeader>
      <div className="mt-4 flex flex-col gap-2 text-sm">
        <input
          autoFocus
          aria-label={t('project type:custom dialog:title')}
          className="h-9 rounded-md border border-border bg-transparent px-2"
          placeholder={t('project type:custom dialog:placeholder')}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              save();
            }
          }}
        />
        <p className="text-muted-foreground">{t('project type:custom dialog:description')}</p>
      </div>
      <DialogFooter>
        {current !== null && (
          <Button variant="destructive" className="mr-auto" disabled={busy || dialog.closing} onClick={() => void remove()}>
            {t('general:button:delete')}
          </Button>
        )}
        <Button disabled={dialog.closing} onClick={() => dialog.close(undefined as never)}>
          {t('general:button:cancel')}
        </Button>
        <Button variant="primary" disabled={busy || dialog.closing} onClick={save}>
          {t('general:button:save')}
        </Button>
      </DialogFooter>
    </>
  );
}

/** The custom dialog; a saved name is set first and then added to the custom categories. */
export async function openCustomCategoryDialog(client: QueryClient, { prefill, current, onSet }: { prefill: string; current: string | null; onSet: OnSet }) {
  const handle = showDialog();
  const answer = await handle.askClosing(CustomCategoryDialog, { prefill, current, onSet });
  if (answer?.kind !== 'save') return;
  const stored = await onSet(answer.name);
  if (stored === false) return;
  try {
    await commands.environmentAddCustomProjectType({ projectType: answer.name });
    void client.invalidateQueries({ queryKey: CUSTOM_TYPES_KEY });
  } catch (e) {
    toastThrownError(e);
  }
}
