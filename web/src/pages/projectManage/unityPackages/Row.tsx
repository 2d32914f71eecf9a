// One library item of the Unity Packages tab: a sortable table row with its
// version picker, source pill, actions and context menu.
import type { CSSProperties, ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { ContextMenu } from 'radix-ui';
import { useSortable } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { AlertTriangle, ArrowUp, CheckCircle2, Download, File, GripVertical, History, Trash2, X } from 'lucide-react';
import { commands } from '../../../bridge/invoke';
import { formatBytes, relativeTime } from '../../../lib/format';
import { currentVersion, isWebAddress, newestVersion, partiallyFound, type CheckEntry, type UnityPackageLibraryItem } from '../../../lib/projectUnityPackages';
import { Spinner } from '../../../ui/dialogParts';
import { openTagEditorDialog, TagChips, TagMenuSection } from '../../../ui/packageLabels';
import { MENU_ITEM } from '../../../ui/packageLabels/TagMenuSection';
import { When } from '../../../ui/projectLog/shared';
import { toastThrownError } from '../../../ui/toasts';
import { openRenameDialog, openSourceDialog, openVersionsDialog, setCurrentVersion } from '../../../ui/unityPackageVersions';

/** What a row does; the tab holds the state behind it. */
export interface RowActions {
  importItem: (item: UnityPackageLibraryItem) => void;
  removeFromProject: (item: UnityPackageLibraryItem) => void;
  markAdded: (item: UnityPackageLibraryItem) => void;
  removeFromResources: (item: UnityPackageLibraryItem) => void;
  select: (id: string, shift: boolean) => void;
}

export interface RowProps {
  item: UnityPackageLibraryItem;
  added: boolean;
  check: CheckEntry | undefined;
  tags: readonly string[];
  selected: boolean;
  importing: boolean;
  /** Removing from the project, or a job on the item (a version being added). */
  busy: boolean;
  marking: boolean;
  actions: RowActions;
}

/** Opens a source that is a web address; anything else opens the source dialog. */
function openSource(item: UnityPackageLibraryItem) {
  const source = item.source?.trim() ?? '';
  if (source !== '' && isWebAddress(source)) void commands.utilOpenUrl({ url: source }).catch(toastThrownError);
  else void openSourceDialog(item);
}

export function Row({ item, added, check, tags, selected, importing, busy, marking, actions }: RowProps) {
  const { t } = useTranslation();
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({ id: item.id });
  const style: CSSProperties = { transform: CSS.Translate.toString(transform), transition, opacity: isDragging ? 0.5 : undefined };
  const current = currentVersion(item);
  const newest = newestVersion(item);
  const partial = added ? null : partiallyFound(check);
  const source = item.source?.trim() ?? '';
  const versions = [...item.versions].sort((a, b) => b.addedAt - a.addedAt);
  const disabled = importing || busy;
  const importLabel = t(added ? 'projects:manage:unity packages:aria:reimport' : 'projects:manage:unity packages:aria:import', { name: item.name });
  const age = (at: number) => {
    const r = relativeTime(at);
    return t(r.key, { count: r.count });
  };
  const sourceTooltip = [
    source || 'No source set. Click to add one.',
    ...(current ? [`${current.fileName} · ${formatBytes(current.sizeBytes)} · added ${age(current.addedAt)}`] : []),
  ].join('\n');
  return (
    <ContextMenu.Root modal={false}>
      <ContextMenu.Trigger asChild>
        <tr
          ref={setNodeRef}
          style={style}
          className="border-t align-top data-[selected]:bg-primary/5"
          data-unity-package-row={item.id}
          data-selected={selected || undefined}
          onClick={(e) => {
            if (!(e.ctrlKey || e.metaKey || e.shiftKey)) return;
            if ((e.target as HTMLElement).closest('button, a, select, input, [role=button]')) return;
            actions.select(item.id, e.shiftKey);
          }}
        >
          <td className="w-[3%] py-2 pl-1">
            <button
              type="button"
              ref={setActivatorNodeRef}
              title="Drag to reorder"
              aria-label={`Move ${item.name}`}
              data-drag-handle
              className="flex cursor-grab items-center text-muted-foreground"
              {...attributes}
              {...listeners}
            >
              <GripVertical className="size-4" />
            </button>
          </td>
          <td className="w-[5%] px-2 py-2">
            <input
              type="checkbox"
              aria-label={`Select ${item.name}`}
              checked={selected}
              onClick={(e) => {
                e.stopPropagation();
                actions.select(item.id, e.shiftKey);
              }}
              onChange={() => {}}
            />
          </td>
          <td className="w-[30%] px-2 py-2">
            <div className="flex items-center gap-1.5">
              <File className="size-4 shrink-0 text-muted-foreground" />
              {added && <CheckCircle2 className="size-4 shrink-0 text-success" aria-label={t('projects:manage:unity packages:already added')} />}
              <span className="truncate font-medium" data-name>
                {item.name}
              </span>
            </div>
            <div className="text-xs text-muted-foreground">
              {item.versions.length} {item.versions.length === 1 ? 'version' : 'versions'}
              {current ? ` · ${formatBytes(current.sizeBytes)}` : ''} · added <When at={item.addedAt} />
            </div>
            <TagChips tags={tags} />
            {partial && (
              <div className="mt-1 flex items-center gap-2 rounded border border-warning/40 bg-warning/10 px-2 py-1 text-xs" data-partially-found>
                <AlertTriangle className="size-3.5" />
                {t('projects:manage:unity packages:partially found', partial)}
                <button type="button" className="rounded border px-1.5" disabled={marking} onClick={() => actions.markAdded(item)}>
                  {marking ? (
                    <>
                      <Spinner /> {t('projects:manage:unity packages:marking')}
                    </>
                  ) : (
                    t('projects:manage:unity packages:button:mark added')
                  )}
                </button>
              </div>
            )}
          </td>
          <td className="w-[15%] px-2 py-2 text-sm" data-installed>
            {item.versions.length <= 1 ? (
              current ? (
                `${current.version} · ${formatBytes(current.sizeBytes)}`
              ) : (
                t('projects:manage:unity packages:no file')
              )
            ) : (
              <select
                aria-label={`Version of ${item.name}`}
                className="max-w-full rounded border bg-background px-1 text-sm"
                value={current?.id}
                onChange={(e) => void setCurrentVersion(item.id, e.target.value)}
              >
                {versions.map((v) => (
                  <option key={v.id} value={v.id}>
                    {v.version} · {formatBytes(v.sizeBytes)}
                  </option>
                ))}
              </select>
            )}
          </td>
          <td className="w-[13%] px-2 py-2 text-sm" data-latest>
            {newest ? (
              newest.id !== current?.id && item.versions.length > 1 ? (
                <span className="inline-flex items-center gap-1 text-success" title="A newer build is in your resources. Pick it in the version menu.">
                  <ArrowUp className="size-3.5" />
                  {newest.version}
                </span>
              ) : (
                newest.version
              )
            ) : (
              'none'
            )}
          </td>
          <td className="w-[17%] px-2 py-2 text-sm" data-source>
            <button
              type="button"
              title={sourceTooltip}
              className={`max-w-full truncate rounded-full border px-2 py-0.5 text-xs ${source === '' ? 'border-dashed text-muted-foreground' : ''}`}
              onClick={() => openSource(item)}
            >
              {source === '' ? 'Set source' : source}
            </button>
          </td>
          <td className="w-[17%] px-2 py-2">
            <div className="flex items-center gap-1">
              <IconAction
                label={importLabel}
                tooltip={importing ? t('projects:manage:unity packages:importing') : added ? t('projects:manage:unity packages:button:reimport') : 'Import'}
                disabled={disabled}
                onClick={() => actions.importItem(item)}
              >
                {importing ? <Spinner /> : <Download />}
              </IconAction>
              {added && (
                <IconAction
                  label={t('projects:manage:unity packages:tooltip:remove from project')}
                  tooltip={t('projects:manage:unity packages:tooltip:remove from project')}
                  destructive
                  disabled={disabled}
                  onClick={() => actions.removeFromProject(item)}
                >
                  <X />
                </IconAction>
              )}
              <IconAction label="Manage versions…" tooltip="Manage versions…" onClick={() => void openVersionsDialog(item)}>
                <History />
              </IconAction>
              <IconAction
                label={t('projects:manage:unity packages:tooltip:remove from resources')}
                tooltip={t('projects:manage:unity packages:tooltip:remove from resources')}
                destructive
                onClick={() => actions.removeFromResources(item)}
              >
                <Trash2 />
              </IconAction>
            </div>
          </td>
        </tr>
      </ContextMenu.Trigger>
      <ContextMenu.Portal>
        <ContextMenu.Content className="z-50 min-w-52 rounded-md border border-border bg-card p-1 text-sm shadow-lg" data-unity-package-menu>
          <ContextMenu.Item className={MENU_ITEM} disabled={disabled} onSelect={() => actions.importItem(item)}>
            {added ? t('projects:manage:unity packages:button:reimport') : 'Import'}
          </ContextMenu.Item>
          {partial && (
            <ContextMenu.Item className={MENU_ITEM} disabled={marking} onSelect={() => actions.markAdded(item)}>
              {t('projects:manage:unity packages:button:mark added')}
            </ContextMenu.Item>
          )}
          {added && (
            <ContextMenu.Item className={`${MENU_ITEM} text-destructive`} disabled={disabled} onSelect={() => actions.removeFromProject(item)}>
              {t('projects:manage:unity packages:tooltip:remove from project')}
            </ContextMenu.Item>
          )}
          <ContextMenu.Separator className="my-1 h-px bg-border" />
          <TagMenuSection packageId={item.id} />
          <ContextMenu.Item className={MENU_ITEM} onSelect={() => void openTagEditorDialog([{ id: item.id, displayName: item.name }])}>
            Manage tags…
          </ContextMenu.Item>
          <ContextMenu.Separator className="my-1 h-px bg-border" />
          <ContextMenu.Item className={MENU_ITEM} onSelect={() => void openSourceDialog(item)}>
            Edit source…
          </ContextMenu.Item>
          <ContextMenu.Item className={MENU_ITEM} onSelect={() => void openRenameDialog(item)}>
            {t('general:menuitem:rename')}
          </ContextMenu.Item>
          <ContextMenu.Item className={MENU_ITEM} onSelect={() => void openVersionsDialog(item)}>
            {t('projects:manage:unity packages:menuitem:manage versions')}
          </ContextMenu.Item>
          <ContextMenu.Item className={MENU_ITEM} onSelect={() => void commands.unityPackageLibraryRevealInExplorer({ id: item.id }).catch(toastThrownError)}>
            {t('general:menuitem:show in file explorer')}
          </ContextMenu.Item>
          <ContextMenu.Separator className="my-1 h-px bg-border" />
          <ContextMenu.Item className={`${MENU_ITEM} text-destructive`} onSelect={() => actions.removeFromResources(item)}>
            {t('projects:manage:unity packages:menuitem:remove from resources')}
          </ContextMenu.Item>
        </ContextMenu.Content>
      </ContextMenu.Portal>
    </ContextMenu.Root>
  );
}

function IconAction({
  label,
  tooltip,
  destructive,
  disabled,
  onClick,
  children,
}: {
  label: string;
  tooltip: string;
  destructive?: boolean;
  disabled?: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-label={label}
      title={tooltip}
      disabled={disabled}
      onClick={onClick}
      className={`inline-flex size-7 items-center justify-center rounded hover:bg-muted disabled:opacity-40 [&_svg]:size-4 ${destructive ? 'text-destructive' : ''}`}
    >
      {children}
    </button>
  );
}
