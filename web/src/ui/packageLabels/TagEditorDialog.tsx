// The tag editor: creating, renaming, colouring, giving icons, deleting and
// the catalog-filter switch of every tag, and, when a page hands it its
// packages, assigning a tag to them.
import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { Check, Palette, Pencil, Trash2, X } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import { queryClient } from '../../queryClient';
import {
  TAG_ICONS,
  TAG_SWATCHES,
  allTags,
  filterTags,
  packageCount,
  renameTarget,
  tagColor,
  tagIcon,
  tagToCreate,
  type PackageRef,
} from '../../lib/packageLabels';
import { Button } from '../dialogParts';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from '../dialogs';
import { toastSuccess, toastThrownError } from '../toasts';
import { translatePlain as tp } from '../translate';
import { openAssignTagDialog } from './AssignTagDialog';
import { ICON_COMPONENTS, TagChipBody, chipStyle } from './Chips';
import {
  setTagCatalogVisibility,
  createPackageTag,
  refetchTagValues,
  useKnownTags,
  usePackageTags,
  useTagColors,
  useTagIcons,
  useTagsHiddenFromCatalog,
} from './labelQueries';

const K = 'tag editor:';
const FIELD = 'h-8 rounded-md border border-border bg-background px-2.5 text-sm outline-none focus:ring-2 focus:ring-primary/50';
const ICON_BUTTON =
  'inline-flex size-7 items-center justify-center rounded-md text-muted-foreground hover:bg-muted hover:text-foreground aria-pressed:bg-muted aria-pressed:text-foreground';

/** A tag action: the thrown-error toast on failure, every tag value read again after it. */
async function tagAction(run: () => Promise<unknown>, success?: string) {
  try {
    await run();
    if (success) toastSuccess(success);
  } catch (e) {
    toastThrownError(e);
  } finally {
    await refetchTagValues(queryClient);
  }
}

function TagRow({ tag, count, hidden, packages }: { tag: string; count: number; hidden: boolean; packages?: readonly PackageRef[] }) {
  const client = useQueryClient();
  const colors = useTagColors();
  const icons = useTagIcons();
  const color = tagColor(tag, colors);
  const icon = tagIcon(tag, icons);
  const [panel, setPanel] = useState(false);
  const [draft, setDraft] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);

  const commit = () => {
    if (draft === null) return;
    const name = renameTarget(tag, draft);
    setDraft(null);
    if (name === null) return;
    void tagAction(() => commands.environmentRenamePackageTag({ oldName: tag, newName: name }), tp(`${K}toast:renamed`, { oldName: tag, newName: name }));
  };
  const setColor = (value: string) => void tagAction(() => commands.environmentTagColorsSet({ tag, color: value }));
  const setIcon = (value: string | null) => void tagAction(() => commands.environmentTagIconsSet({ tag, icon: value }));
  const remove = () => {
    setConfirming(false);
    void tagAction(() => commands.environmentDeletePackageTag({ tag }), tp(`${K}toast:deleted`, { tag }));
  };
  const setShown = (shown: boolean) => void setTagCatalogVisibility(client, tag, !shown);

  return (
    <div className="border-b border-border px-3 py-2 last:border-b-0" data-tag-row={tag}>
      <div className="flex items-center gap-2">
        {draft !== null ? (
          <input
            autoFocus
            data-own-escape
            aria-label={`Rename ${tag}`}
            className={`${FIELD} min-w-0 flex-1`}
            value={draft}
            onChange={(e) => setDraft(e.target.value)}
            onBlur={commit}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                commit();
              } else if (e.key === 'Escape') {
                e.preventDefault();
                setDraft(null);
              }
            }}
          />
        ) : (
          <button
            type="button"
            title={tp(`${K}tooltip:rename hint`)}
            data-tag-chip={tag}
            className="inline-flex h-6 max-w-60 items-center gap-1 rounded-full border px-2 text-xs font-medium"
            style={chipStyle(color)}
            onClick={() => setPanel((p) => !p)}
            onDoubleClick={() => setDraft(tag)}
          >
            <TagChipBody tag={tag} color={color} icon={icon} />
          </button>
        )}
        <span className="text-xs text-muted-foreground">{tp(`${K}package count`, { count })}</span>
        <span className="ml-auto flex items-center gap-1">
          {confirming ? (
            <>
              <Button variant="destructive" className="h-7 px-2" onClick={remove}>
                {tp('general:button:delete')}
              </Button>
              <button type="button" aria-label="Cancel" className={ICON_BUTTON} onClick={() => setConfirming(false)}>
                <X size={14} />
              </button>
            </>
          ) : (
            <>
              <button type="button" aria-label="Rename" title="Rename" className={ICON_BUTTON} onClick={() => setDraft(tag)}>
                <Pencil size={14} />
              </button>
              <button
                type="button"
                aria-label="Colour and icon"
                title="Colour and icon"
                aria-pressed={panel}
                className={ICON_BUTTON}
                onClick={() => setPanel((p) => !p)}
              >
                <Palette size={14} />
              </button>
              <button
                type="button"
                aria-label={tp(`${K}tooltip:delete tag`)}
                title={tp(`${K}tooltip:delete tag`)}
                className={`${ICON_BUTTON} hover:text-destructive`}
                onClick={() => setConfirming(true)}
              >
                <Trash2 size={14} />
              </button>
            </>
          )}
        </span>
      </div>
      {panel && (
        <div className="mt-2 flex flex-col gap-2 rounded-md bg-muted/40 p-2 text-xs" data-tag-panel>
          <div className="flex flex-wrap items-center gap-1.5">
            <span className="w-10 text-muted-foreground">Colour</span>
            {TAG_SWATCHES.map((s) => (
              <button
                key={s}
                type="button"
                title={s}
                aria-label={`Use ${s}`}
                className="inline-flex size-5 items-center justify-center rounded-full border border-black/20"
                style={{ backgroundColor: s }}
                onClick={() => setColor(s)}
              >
                {s.toLowerCase() === color.toLowerCase() && <Check size={12} color="#111" aria-hidden />}
              </button>
            ))}
            <input
              type="color"
              title={tp(`${K}tooltip:color for tag`, { tag })}
              aria-label={tp(`${K}tooltip:color for tag`, { tag })}
              className="h-5 w-7 cursor-pointer border-0 bg-transparent p-0"
              value={color}
              onChange={(e) => setColor(e.target.value)}
            />
          </div>
          <div className="flex flex-wrap items-center gap-1">
            <span className="w-10 text-muted-foreground">Icon</span>
            <button
              type="button"
              title={tp(`${K}tooltip:no icon`)}
              aria-label={tp(`${K}tooltip:no icon`)}
              aria-pressed={icon === null}
              className={ICON_BUTTON}
              onClick={() => setIcon(null)}
            >
              —
            </button>
            {TAG_ICONS.map((name) => {
              const Icon = ICON_COMPONENTS[name];
              return (
                <button
                  key={name}
                  type="button"
                  title={name}
                  aria-label={name}
                  aria-pressed={icon === name}
                  className={ICON_BUTTON}
                  onClick={() => setIcon(name)}
                >
                  <Icon size={14} color={color} aria-hidden />
                </button>
              );
            })}
          </div>
        </div>
      )}
      <div className="mt-2 flex items-center gap-3 border-t border-border/60 pt-2 text-xs">
        <label className="flex items-center gap-1.5">
          <input type="checkbox" checked={!hidden} onChange={(e) => setShown(e.target.checked)} />
          {tp(`${K}show in catalog filters`)}
        </label>
        {packages && (
          <button type="button" className="ml-auto text-primary underline" onClick={() => void openAssignTagDialog(tag, packages)}>
            {tp(`${K}assign to packages`)}
          </button>
        )}
      </div>
    </div>
  );
}

function TagEditor({ packages, dialog }: { packages?: readonly PackageRef[]; dialog: DialogController<true> }) {
  const client = useQueryClient();
  const map = usePackageTags();
  const known = useKnownTags();
  const hiddenFromCatalog = useTagsHiddenFromCatalog();
  const [name, setName] = useState('');
  const [filter, setFilter] = useState('');
  const tags = allTags(map, known);
  const toCreate = tagToCreate(name, tags);
  const shown = filterTags(tags, filter);
  const create = () => {
    if (toCreate === null) return;
    setName('');
    void createPackageTag(client, toCreate);
  };
  return (
    <div className="flex flex-col gap-3" data-tag-editor>
      <DialogHeader>
        <DialogTitle>{tp(`${K}title`)}</DialogTitle>
        <DialogDescription>{tp(`${K}description`)}</DialogDescription>
      </DialogHeader>
      <form
        className="flex gap-2"
        onSubmit={(e) => {
          e.preventDefault();
          create();
        }}
      >
        <input
          autoFocus
          aria-label={tp(`${K}placeholder:new tag name`)}
          placeholder={tp(`${K}placeholder:new tag name`)}
          className={`${FIELD} flex-1`}
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
        <Button type="submit" variant="primary" disabled={toCreate === null}>
          {tp('projects:button:create')}
        </Button>
      </form>
      {tags.length === 0 ? (
        <p className="py-6 text-center text-sm text-muted-foreground">{tp(`${K}empty state`)}</p>
      ) : (
        <>
          <div className="flex items-center gap-2">
            <input
              type="search"
              aria-label={tp(`${K}placeholder:filter tags`)}
              placeholder={tp(`${K}placeholder:filter tags`)}
              className={`${FIELD} flex-1`}
              value={filter}
              onChange={(e) => setFilter(e.target.value)}
            />
            <span className="text-xs text-muted-foreground">{tp(`${K}tag count`, { count: tags.length })}</span>
          </div>
          <div className="h-96 overflow-auto rounded-md border border-border" data-tag-list>
            {shown.length === 0 ? (
              <p className="p-3 text-sm text-muted-foreground">{tp(`${K}no tags match`, { filter: filter.trim() })}</p>
            ) : (
              shown.map((t) => <TagRow key={t} tag={t} count={packageCount(map, t)} hidden={hiddenFromCatalog.includes(t)} packages={packages} />)
            )}
          </div>
        </>
      )}
      <DialogFooter>
        <Button onClick={() => dialog.close(true)}>{tp('general:button:close')}</Button>
      </DialogFooter>
    </div>
  );
}

/** Opens the tag editor; with `packages`, its tags can be assigned to them. */
export function openTagEditorDialog(packages?: readonly PackageRef[]) {
  return openSingleDialog(TagEditor, { packages }).catch(toastThrownError);
}
