// The Unity Templates page: the templates of the creation information in
// three categories with favourites, as a list or a grid, and the entries of
// creating, editing, duplicating, importing, exporting and removing them.
import { useMemo, useState, type ReactNode } from 'react';
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { DropdownMenu } from 'radix-ui';
import { Ellipsis, MoreHorizontal, Plus, SearchX, Star, Trash2 } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import { formatDateTime, relativeTime } from '../../lib/format';
import { setOptimistic } from '../../lib/optimistic';
import {
  BLANK_TEMPLATE,
  duplicateName,
  orderTemplates,
  rowsOfTemplate,
  searchTemplates,
  shownTemplateId,
  shownTemplateName,
  templateCategory,
  type CreationInformation,
  type CreationTemplate,
  type PellixTemplate,
  type TemplateCategory,
} from '../../lib/templates';
import { Button, InlineError } from '../../ui/dialogParts';
import { DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from '../../ui/dialogs';
import { EmptyState, LoadingView } from '../../ui/EmptyState';
import { useViewMode } from '../../ui/persisted';
import { useResourcesHeader } from '../../ui/SectionLayouts';
import { handleTemplatesImported, type TemplateImportResult } from '../../ui/TemplateImport';
import { toastSuccess, toastThrownError } from '../../ui/toasts';
import { FavoriteStar, ViewModeToggle } from '../../ui/widgets';
import { TemplateEditor, emptyEditorValues, type EditorValues } from './TemplateEditor';

const INFO_KEY = ['environmentProjectCreationInformation'];

const CATEGORY: Record<TemplateCategory, { label: string; tip: string }> = {
  builtin: { label: 'Builtin', tip: 'Builtin Templates are templates built by Orvandel developers and shipped with Orvandel' },
  pellix: { label: 'Custom', tip: 'Custom Templates are templates you created and you can edit with Orvandel.' },
  zur: { label: 'ZUR', tip: 'ZUR Templates are templates you created for ZUR manually.' },
};

// ---- flows ----

interface EditorContext {
  templates: CreationTemplate[];
  favorites: string[];
}

function openEditor(ctx: EditorContext, id: string | null, initial: EditorValues) {
  return openSingleDialog(TemplateEditor, { id, initial, templates: ctx.templates, favorites: ctx.favorites }).catch(toastThrownError);
}

async function editTemplate(ctx: EditorContext, id: string, duplicate: boolean) {
  let saved: PellixTemplate;
  try {
    saved = await commands.environmentGetPellixTemplate<PellixTemplate>({ id });
  } catch (e) {
    toastThrownError(e);
    return;
  }
  await openEditor(ctx, duplicate ? null : id, {
    name: duplicate ? duplicateName(saved.display_name) : saved.display_name,
    base: saved.base || BLANK_TEMPLATE,
    unityVersion: saved.unity_version ?? '',
    rows: rowsOfTemplate(saved.vpm_dependencies),
    unityPackages: Array.isArray(saved.unity_packages) ? saved.unity_packages : [],
  });
}

function ConfirmRemove({ name, dialog }: { name: string; dialog: DialogController<boolean> }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-3">
      <DialogHeader>
        <DialogTitle>Remove Template</DialogTitle>
      </DialogHeader>
      <p className="text-sm">{t('templates:dialog:confirm remove template', { displayName: name })}</p>
      <DialogFooter>
        <Button onClick={() => dialog.close(false)}>Cancel</Button>
        <Button autoFocus variant="destructive" onClick={() => dialog.close(true)}>
          Delete
        </Button>
      </DialogFooter>
    </div>
  );
}

async function removeTemplate(client: QueryClient, id: string, name: string, t: (key: string) => string) {
  const ok = await openSingleDialog(ConfirmRemove, { name });
  if (!ok) return;
  try {
    await commands.environmentRemoveTemplate({ id });
    toastSuccess(t('template:toast:removed'));
  } catch (e) {
    toastThrownError(e);
  } finally {
    void client.invalidateQueries({ queryKey: INFO_KEY });
  }
}

async function setFavorite(client: QueryClient, id: string, favorite: boolean) {
  const before = setOptimistic<CreationInformation>(client, INFO_KEY, (old) => {
    if (!old) return old;
    const rest = old.favorite_templates.filter((f) => f !== id);
    return { ...old, favorite_templates: favorite ? [...rest, id] : rest };
  });
  try {
    await commands.environmentSetTemplateFavorite({ templateId: id, favorite });
  } catch (e) {
    if (before) client.setQueryData(INFO_KEY, before);
    toastThrownError(e);
  } finally {
    void client.invalidateQueries({ queryKey: INFO_KEY });
  }
}

async function importTemplates() {
  try {
    const result = await commands.environmentImportTemplate<TemplateImportResult>();
    await handleTemplatesImported(result);
  } catch (e) {
    toastThrownError(e);
  }
}

async function exportTemplate(id: string) {
  try {
    await commands.environmentExportTemplate({ id });
  } catch (e) {
    toastThrownError(e);
  }
}

async function openZurFolder(t: CreationTemplate) {
  if (!t.source_path) return toastThrownError('ZUR Template path not found (bug)');
  try {
    await commands.utilOpen({ path: t.source_path, ifNotExists: 'ErrorIfNotExists' });
  } catch (e) {
    toastThrownError(e);
  }
}

// ---- pieces of a row or card ----

const MENU = 'z-50 min-w-52 rounded-md border border-border bg-card p-1 text-sm shadow-lg';
const ITEM = 'cursor-default rounded px-2 py-1.5 outline-none data-[highlighted]:bg-muted data-[disabled]:opacity-40';
const ICON_BUTTON = 'inline-flex size-7 items-center justify-center rounded hover:bg-muted disabled:pointer-events-none disabled:opacity-40';

function ActionsButton({ template, ctx }: { template: CreationTemplate; ctx: EditorContext }) {
  const { t } = useTranslation();
  const category = templateCategory(template.id);
  const trigger = (
    <button type="button" aria-label="Template actions" title="Template actions" className={ICON_BUTTON} disabled={category === 'builtin'}>
      <Ellipsis size={16} />
    </button>
  );
  if (category === 'builtin') return trigger;
  return (
    <DropdownMenu.Root>
      <DropdownMenu.Trigger asChild>{trigger}</DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content align="end" sideOffset={4} className={MENU}>
          {category === 'pellix' ? (
            <>
              <DropdownMenu.Item className={ITEM} onSelect={() => void editTemplate(ctx, template.id, false)}>
                Edit Template
              </DropdownMenu.Item>
              <DropdownMenu.Item className={ITEM} onSelect={() => void editTemplate(ctx, template.id, true)}>
                {t('templates:menuitem:duplicate template')}
              </DropdownMenu.Item>
              {template.has_unitypackage ? (
                // Faded and inert, with the reason as its tooltip.
                <DropdownMenu.Item
                  className={`${ITEM} opacity-40`}
                  aria-disabled
                  data-export-blocked
                  title={t('templates:tooltip:export template with unitypackage')}
                  onSelect={(e) => e.preventDefault()}
                >
                  {t('templates:menuitem:export template')}
                </DropdownMenu.Item>
              ) : (
                <DropdownMenu.Item className={ITEM} onSelect={() => void exportTemplate(template.id)}>
                  {t('templates:menuitem:export template')}
                </DropdownMenu.Item>
              )}
            </>
          ) : (
            <DropdownMenu.Item className={ITEM} onSelect={() => void openZurFolder(template)}>
              {t('templates:menuitem:open zur template')}
            </DropdownMenu.Item>
          )}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

function ShownDate({ date }: { date: string | null | undefined }) {
  const { t } = useTranslation();
  if (!date) return <span className="text-muted-foreground">{t('general:unknown date')}</span>;
  const { key, count } = relativeTime(date);
  return (
    <span title={formatDateTime(date)} data-date={date}>
      {t(key, { count })}
    </span>
  );
}

function RemoveButton({ template, name, client, children }: { template: CreationTemplate; name: string; client: QueryClient; children?: ReactNode }) {
  const { t } = useTranslation();
  const category = templateCategory(template.id);
  const tip =
    category === 'pellix'
      ? 'Remove Template'
      : category === 'builtin'
        ? t('templates:tooltip:remove builtin template')
        : t('templates:tooltip:remove zur template');
  return (
    <span title={tip} className="inline-flex">
      <button
        type="button"
        aria-label={`Remove ${name}`}
        disabled={category !== 'pellix'}
        className={children ? '' : `${ICON_BUTTON} text-destructive hover:bg-destructive/10`}
        onClick={() => void removeTemplate(client, template.id, name, t)}
      >
        {children ?? <Trash2 size={15} />}
      </button>
    </span>
  );
}

// ---- page ----

export function TemplatesPage() {
  const { t } = useTranslation();
  const translate = (key: string) => t(key);
  const client = useQueryClient();
  const query = useQuery({
    queryKey: INFO_KEY,
    queryFn: () => commands.environmentProjectCreationInformation<CreationInformation>(),
    staleTime: 60000,
  });
  const [search, setSearch] = useState('');
  const [mode, setMode] = useViewMode('templates');
  const info = query.data;
  const favorites = useMemo(() => info?.favorite_templates ?? [], [info]);
  const ctx: EditorContext = { templates: info?.templates ?? [], favorites };
  const shown = useMemo(
    () => (info ? searchTemplates(orderTemplates(info.templates, favorites), search, translate) : []),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [info, favorites, search, t],
  );
  const create = () => void openEditor(ctx, null, emptyEditorValues());

  const header = (
    <div className="flex flex-wrap items-center justify-end gap-2" data-template-controls>
      <input
        type="search"
        aria-label="Search templates"
        placeholder="Search templates…"
        className="h-8 w-56 rounded-md border border-border bg-background px-2.5 text-sm outline-none focus:ring-2 focus:ring-primary/50"
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      <ViewModeToggle mode={mode} onChange={setMode} />
      <Button variant="primary" disabled={!info} onClick={create}>
        <Plus size={16} />
        Create Template
      </Button>
      <DropdownMenu.Root>
        <DropdownMenu.Trigger asChild>
          <button
            type="button"
            aria-label="More template actions"
            title="More template actions"
            className="inline-flex size-8 items-center justify-center rounded-md border border-border hover:bg-muted"
          >
            <MoreHorizontal size={16} />
          </button>
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content align="end" sideOffset={6} className={MENU}>
            <DropdownMenu.Item className={ITEM} disabled={!info} onSelect={create}>
              Create Template
            </DropdownMenu.Item>
            <DropdownMenu.Item className={ITEM} onSelect={() => void importTemplates()}>
              {t('templates:button:import template')}
            </DropdownMenu.Item>
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
    </div>
  );
  useResourcesHeader(header);

  let body: ReactNode;
  if (query.isPending) body = <LoadingView />;
  else if (query.isError)
    body = (
      <div className="flex flex-col items-start gap-3 px-6" data-template-error>
        <InlineError error={query.error} />
        <Button onClick={() => void query.refetch()}>Try again</Button>
      </div>
    );
  else if (shown.length === 0) body = <EmptyState icon={<SearchX />} title="No templates match your search" hint="Try a different name." />;
  else if (mode === 'Grid')
    body = (
      <div className="grid gap-3 px-6 pb-6 [grid-template-columns:repeat(auto-fill,minmax(190px,1fr))]" data-template-grid>
        {shown.map((tpl) => {
          const name = shownTemplateName(tpl, translate);
          const category = templateCategory(tpl.id);
          const id = shownTemplateId(tpl.id);
          return (
            <div key={tpl.id} data-template={tpl.id} className="group flex flex-col gap-1.5 rounded-xl border border-border bg-card p-3">
              <div className="flex items-center gap-1.5">
                <FavoriteStar
                  favorite={favorites.includes(tpl.id)}
                  disabled={category === 'zur'}
                  onToggle={() => void setFavorite(client, tpl.id, !favorites.includes(tpl.id))}
                />
                <span className="min-w-0 truncate font-medium" data-template-name>
                  {name}
                </span>
              </div>
              <div className={`truncate text-xs ${id ? '' : 'text-muted-foreground'}`}>{id ?? t('template:no id')}</div>
              <div className="text-xs text-muted-foreground">
                <span title={CATEGORY[category].tip}>{CATEGORY[category].label}</span>
                {tpl.update_date && (
                  <>
                    {' · '}
                    <ShownDate date={tpl.update_date} />
                  </>
                )}
              </div>
              <div className="mt-auto flex items-center gap-2 border-t border-border pt-2">
                <ActionsButton template={tpl} ctx={ctx} />
                {category === 'pellix' && (
                  <RemoveButton template={tpl} name={name} client={client}>
                    <span className="rounded-md px-2 py-1 text-sm text-destructive hover:bg-destructive/10">Delete</span>
                  </RemoveButton>
                )}
              </div>
            </div>
          );
        })}
      </div>
    );
  else
    body = (
      <div className="px-6 pb-6">
        <table className="w-full table-fixed border-collapse text-sm" data-template-table>
          <thead className="sticky top-0 z-10 bg-background">
            <tr className="text-left text-muted-foreground">
              <th className="w-9 px-1 py-1.5">
                <Star size={14} aria-label="Favorite" className="mx-auto" />
              </th>
              <th className="px-2 py-1.5 font-medium">Name</th>
              <th className="px-2 py-1.5 font-medium">{t('templates:id')}</th>
              <th className="w-36 px-2 py-1.5 font-medium">Last Modified</th>
              <th className="w-24 px-2 py-1.5 font-medium">{t('templates:category')}</th>
              <th className="w-20" />
            </tr>
          </thead>
          <tbody>
            {shown.map((tpl) => {
              const name = shownTemplateName(tpl, translate);
              const category = templateCategory(tpl.id);
              const id = shownTemplateId(tpl.id);
              return (
                <tr key={tpl.id} data-template={tpl.id} className="group border-t border-border">
                  <td className="px-1 py-1.5">
                    <FavoriteStar
                      favorite={favorites.includes(tpl.id)}
                      disabled={category === 'zur'}
                      onToggle={() => void setFavorite(client, tpl.id, !favorites.includes(tpl.id))}
                    />
                  </td>
                  <td className="truncate px-2 py-1.5 font-medium" data-template-name>
                    {name}
                  </td>
                  <td className={`truncate px-2 py-1.5 ${id ? '' : 'text-muted-foreground'}`} title={id ?? undefined}>
                    {id ?? t('template:no id')}
                  </td>
                  <td className="px-2 py-1.5">
                    <ShownDate date={tpl.update_date} />
                  </td>
                  <td className="px-2 py-1.5">
                    <span title={CATEGORY[category].tip}>{CATEGORY[category].label}</span>
                  </td>
                  <td className="px-1 py-1.5">
                    <span className="flex justify-end gap-1">
                      <RemoveButton template={tpl} name={name} client={client} />
                      <ActionsButton template={tpl} ctx={ctx} />
                    </span>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
    );

  return (
    <div className="h-full overflow-auto pt-2" data-page="packagesTemplates">
      {body}
    </div>
  );
}
