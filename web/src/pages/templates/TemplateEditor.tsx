// The template editor: the name, base template and Unity version of a user
// template, its package rows and its `.unitypackage` files; Save writes it
// through the native side and keeps the dialog open when that fails.
import { useMemo, useRef, useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { Plus, Trash2 } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import {
  BLANK_TEMPLATE,
  addPaths,
  canSaveTemplate,
  isRowValid,
  isValidUnityVersion,
  packageChoices,
  packageSuggestionsForRow,
  rangeSuggestions,
  rowsToSend,
  unityVersionSuggestions,
  versionsOf,
  type CreationTemplate,
  type ListedPackage,
  type PackageRowValue,
  type Suggestion,
} from '../../lib/templates';
import { queryClient } from '../../queryClient';
import { Autocomplete, type AutocompleteOption } from '../../ui/Autocomplete';
import { Button } from '../../ui/dialogParts';
import { DialogFooter, DialogHeader, DialogTitle, type DialogController } from '../../ui/dialogs';
import { TemplateSelect } from '../../ui/TemplateSelect';
import { toastError, toastThrownError } from '../../ui/toasts';

export interface EditorValues {
  name: string;
  base: string;
  unityVersion: string;
  rows: PackageRowValue[];
  unityPackages: string[];
}

export const emptyEditorValues = (): EditorValues => ({ name: '', base: BLANK_TEMPLATE, unityVersion: '', rows: [{ name: '', range: '' }], unityPackages: [] });

export interface TemplateEditorInputs {
  /** The template saved over; null saves a new one. */
  id: string | null;
  initial: EditorValues;
  templates: CreationTemplate[];
  favorites: string[];
}

type PickResult = { type: 'NoFolderSelected' } | { type: 'InvalidSelection' } | { type: 'Successful'; new_path: string };

const INVALID = 'text-destructive';
const FIELD = 'h-9 w-full rounded-md border border-border bg-input px-3 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring';

function SuggestionLabel({ s }: { s: Suggestion }) {
  const { t } = useTranslation();
  const d = s.description;
  return (
    <span className="flex w-full items-baseline justify-between gap-3">
      <span>{s.value}</span>
      {d !== null && <span className="text-xs text-muted-foreground">{typeof d === 'string' ? d : t(d.key, d.values ?? {})}</span>}
    </span>
  );
}

const suggestionOptions = (list: readonly Suggestion[]): AutocompleteOption[] =>
  list.map((s) => ({ value: s.value, label: <SuggestionLabel s={s} />, keywords: [s.value] }));

interface KeyedRow extends PackageRowValue {
  key: number;
}

export function TemplateEditor({ id, initial, templates, favorites, dialog }: TemplateEditorInputs & { dialog: DialogController<boolean> }) {
  const { t } = useTranslation();
  const nextKey = useRef(0);
  const keyed = (r: PackageRowValue): KeyedRow => ({ ...r, key: nextKey.current++ });
  const [name, setName] = useState(initial.name);
  const [base, setBase] = useState(initial.base);
  const [unityVersion, setUnityVersion] = useState(initial.unityVersion);
  const [rows, setRows] = useState<KeyedRow[]>(() => initial.rows.map(keyed));
  const [unityPackages, setUnityPackages] = useState(initial.unityPackages);
  const [saving, setSaving] = useState(false);

  const packagesQ = useQuery({ queryKey: ['environmentPackages'], queryFn: () => commands.environmentPackages<ListedPackage[]>() });
  const packages = useMemo(() => (Array.isArray(packagesQ.data) ? packagesQ.data : []), [packagesQ.data]);
  const choices = useMemo(() => packageChoices(packages), [packages]);
  const baseTemplate = templates.find((x) => x.id === base);
  const unityOptions = useMemo(() => suggestionOptions(unityVersionSuggestions(baseTemplate?.unity_versions ?? [])), [baseTemplate]);

  const setRow = (key: number, change: Partial<PackageRowValue>) => setRows((rs) => rs.map((r) => (r.key === key ? { ...r, ...change } : r)));
  const insertAfter = (key: number) =>
    setRows((rs) => {
      const at = rs.findIndex((r) => r.key === key);
      return [...rs.slice(0, at + 1), keyed({ name: '', range: '' }), ...rs.slice(at + 1)];
    });
  // The list keeps one row: removing the last one leaves an empty row.
  const removeRow = (key: number) => setRows((rs) => (rs.length === 1 ? [keyed({ name: '', range: '' })] : rs.filter((r) => r.key !== key)));

  const addUnityPackages = async () => {
    try {
      const picked = await commands.environmentPickUnityPackages<string[]>();
      setUnityPackages((list) => addPaths(list, Array.isArray(picked) ? picked : []));
    } catch (e) {
      toastThrownError(e);
    }
  };
  const selectUnityPackage = async (index: number, current: string) => {
    try {
      const result = await commands.environmentPickUnityPackage<PickResult>({ current });
      if (result.type === 'InvalidSelection') toastError('Invalid file was selected.');
      else if (result.type === 'Successful') setUnityPackages((list) => list.map((p, i) => (i === index ? result.new_path : p)));
    } catch (e) {
      toastThrownError(e);
    }
  };

  const valid = canSaveTemplate(name, unityVersion, rows);
  const save = async () => {
    if (saving) return;
    setSaving(true);
    try {
      await commands.environmentSaveTemplate({
        id,
        base,
        name,
        unityRange: unityVersion.trim(),
        vpmPackages: rowsToSend(rows),
        unityPackages,
      });
      await queryClient.invalidateQueries({ queryKey: ['environmentProjectCreationInformation'] });
      dialog.close(true);
    } catch (e) {
      toastThrownError(e);
      setSaving(false);
    }
  };

  const label = (text: string) => <span className="text-sm font-medium whitespace-nowrap">{text}:</span>;
  return (
    // No form: Enter in a suggestion field picks a suggestion, it does not save.
    <div className="flex flex-col gap-4" data-template-editor>
      <DialogHeader>
        <DialogTitle>{id === null ? 'Create Template' : 'Edit Template'}</DialogTitle>
      </DialogHeader>
      <section className="flex flex-col gap-2">
        <h3 className="text-sm font-semibold">{t('templates:dialog:general information')}</h3>
        <div className="grid grid-cols-[auto_1fr] items-center gap-x-3 gap-y-2">
          <label htmlFor="template-editor-name">{label('Name')}</label>
          <input
            id="template-editor-name"
            className={`${FIELD} ${name.trim() === '' ? `${INVALID} placeholder:text-destructive/70` : ''}`}
            placeholder="Your New Template"
            value={name}
            onChange={(e) => setName(e.target.value)}
          />
          <label htmlFor="template-editor-base">{label(t('templates:dialog:base template'))}</label>
          <TemplateSelect
            value={base}
            onValueChange={setBase}
            templates={templates}
            favoriteTemplates={favorites}
            selectTriggerId="template-editor-base"
            excludeNoIdTemplates
            className="w-full"
          />
          {label('Unity Version')}
          <Autocomplete
            aria-label="Unity Version"
            options={unityOptions}
            value={unityVersion}
            onChange={setUnityVersion}
            inputClassName={isValidUnityVersion(unityVersion) ? '' : INVALID}
          />
        </div>
      </section>
      <section className="flex flex-col gap-2">
        <h3 className="text-sm font-semibold">Packages</h3>
        <table className="w-full table-fixed text-sm" data-template-packages>
          <thead>
            <tr className="text-left text-muted-foreground">
              <th className="px-1 py-1 font-medium">Name</th>
              <th className="w-48 px-1 py-1 font-medium">Version</th>
              <th className="w-18" />
            </tr>
          </thead>
          <tbody>
            {rows.map((r, i) => {
              const rowOptions: AutocompleteOption[] = packageSuggestionsForRow(choices, rows, i).map((c) => ({
                value: c.name,
                keywords: c.keywords,
                label: (
                  <span className="flex flex-col">
                    <span>{c.displayName}</span>
                    <span className="text-xs text-muted-foreground">{c.name}</span>
                  </span>
                ),
              }));
              const rowClass = isRowValid(r) ? '' : INVALID;
              return (
                <tr key={r.key} data-package-row={i}>
                  <td className="px-1 py-1">
                    <Autocomplete aria-label={`Package ${i + 1} name`} options={rowOptions} value={r.name} onChange={(v) => setRow(r.key, { name: v })} />
                  </td>
                  <td className="px-1 py-1">
                    <Autocomplete
                      aria-label={`Package ${i + 1} version`}
                      options={() => suggestionOptions(rangeSuggestions(versionsOf(packages, r.name.trim())))}
                      value={r.range}
                      onChange={(v) => setRow(r.key, { range: v })}
                      inputClassName={rowClass}
                    />
                  </td>
                  <td className="px-1 py-1">
                    <span className="flex gap-1">
                      <button
                        type="button"
                        aria-label={`Add a package after row ${i + 1}`}
                        title="Add a row below"
                        className="rounded p-1.5 hover:bg-muted"
                        onClick={() => insertAfter(r.key)}
                      >
                        <Plus size={14} />
                      </button>
                      <button
                        type="button"
                        aria-label={`Remove package row ${i + 1}`}
                        title="Remove this row"
                        className="rounded p-1.5 text-destructive hover:bg-destructive/10"
                        onClick={() => removeRow(r.key)}
                      >
                        <Trash2 size={14} />
                      </button>
                    </span>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </section>
      <section className="flex flex-col gap-2">
        <div className="flex items-center">
          <h3 className="flex-1 text-sm font-semibold">{t('templates:dialog:unitypackages')}</h3>
          <Button onClick={() => void addUnityPackages()}>Add</Button>
        </div>
        {unityPackages.length === 0 ? (
          <p className="text-sm text-muted-foreground">{t('templates:dialog:no unitypackages')}</p>
        ) : (
          <ul className="flex flex-col gap-1.5" data-template-unitypackages>
            {unityPackages.map((path, i) => (
              <li key={`${i}:${path}`} className="flex items-center gap-2">
                <input readOnly aria-label={`UnityPackage ${i + 1}`} className={`${FIELD} min-w-0 flex-1 text-muted-foreground`} value={path} />
                <Button aria-label={`Select UnityPackage ${i + 1}`} onClick={() => void selectUnityPackage(i, path)}>
                  Select
                </Button>
                <button
                  type="button"
                  aria-label={`Remove UnityPackage ${i + 1}`}
                  className="rounded p-1.5 text-destructive hover:bg-destructive/10"
                  onClick={() => setUnityPackages((list) => list.filter((_, j) => j !== i))}
                >
                  <Trash2 size={14} />
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
      <DialogFooter>
        <Button disabled={saving} onClick={() => dialog.close(false)}>
          Cancel
        </Button>
        <Button variant="primary" disabled={!valid || saving} onClick={() => void save()}>
          Save
        </Button>
      </DialogFooter>
    </div>
  );
}
