// One row of the package table: its cells, the version picker and the
// right-click menu. Names, nicknames and repository names are text values.
import { memo, useMemo, useState, type ReactNode } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useRouter } from '@tanstack/react-router';
import { ContextMenu, Select } from 'radix-ui';
import type { DraggableAttributes, DraggableSyntheticListeners } from '@dnd-kit/core';
import { ArrowUp, ChevronDown, CircleMinus, CirclePlus, Clock, GripVertical, RefreshCw } from 'lucide-react';
import { commands } from '../../../bridge/invoke';
import type { PackageOperation } from '../../../lib/changes';
import { relativeTime } from '../../../lib/format';
import type { GuiPackage, PackageRow as Row } from '../../../lib/packageRows';
import { isWebAddress, licensePageUrl, linkChips, sourceAddress, suggestedTags, versionGroups } from '../../../lib/packageTable';
import { packageCommandContext } from '../../../lib/pluginContributions';
import { versionText } from '../../../lib/versions';
import { copyPackageId, HiddenBadge, openNicknameDialog, openTagEditorDialog, setPackageHidden, TagChips, TagMenuSection } from '../../../ui/packageLabels';
import { runPluginMenuCommand, usePluginMenuCommands } from '../../../ui/plugins/contributions';
import { MENU_ITEM } from '../../../ui/packageLabels/TagMenuSection';
import { toastSuccess, toastThrownError } from '../../../ui/toasts';
import { translatePlain as tp } from '../../../ui/translate';
import { usePageContext } from '../context';
import { BulkChip, rowToggleClick, SelectCheckbox } from './bulk';
import { openDependentsDialog, syncBackToSource } from './dialogs';
import type { UserPackage } from './queries';
import './texts';

/** The column widths, in the order of the cells. */
export const COLUMNS = ['3%', '5%', '32%', '15%', '15%', '15%', '15%'];

export interface RowActions {
  projectPath: string;
  rows: readonly Row[];
  run: (op: PackageOperation) => void;
  openRepository: (repoId: string, displayName: string) => void;
}

export const openUrl = (url: string) => {
  if (!isWebAddress(url)) return;
  commands.utilOpenUrl({ url }).catch(toastThrownError);
};

const ICON_BUTTON = 'inline-flex size-7 items-center justify-center rounded-md hover:bg-muted disabled:pointer-events-none disabled:opacity-40 [&>svg]:size-4';

const versionRecord = (p: GuiPackage) => ({ name: p.name, display_name: p.display_name, version: p.version });

function LinkChips({ row }: { row: Row }) {
  const chips = useMemo(() => linkChips(row, Date.now()), [row]);
  if (chips.length === 0) return null;
  const chip = 'inline-flex h-5 items-center gap-1 rounded border px-1.5 text-[11px]';
  return (
    <span className="flex flex-wrap gap-1" data-link-chips>
      {chips.map((c) => {
        if (c.kind === 'unity')
          return (
            <span key={c.kind} title={c.tooltip} className={`${chip} border-border text-muted-foreground`} data-chip={c.kind}>
              {c.label}
            </span>
          );
        if (c.kind === 'abandoned') {
          const age = relativeTime(c.since);
          return (
            <span key={c.kind} title={tp(c.tooltip)} className={`${chip} border-destructive/40 bg-destructive/10 text-destructive`} data-chip={c.kind}>
              <Clock size={11} aria-hidden />
              {tp(age.key, { count: age.count })}
            </span>
          );
        }
        return (
          <button
            key={c.kind}
            type="button"
            title={c.tooltip}
            data-chip={c.kind}
            className={`${chip} border-border hover:bg-muted`}
            onClick={(e) => {
              e.stopPropagation();
              openUrl(c.url);
            }}
          >
            {c.label}
          </button>
        );
      })}
    </span>
  );
}

const PICKER =
  'inline-flex h-7 max-w-full items-center gap-1 rounded-md border border-border px-2 text-sm tabular-nums hover:bg-muted disabled:pointer-events-none disabled:opacity-60';

function PickerFace({ row, installed }: { row: Row; installed: string }) {
  return (
    <>
      {row.installed ? (
        <span className={`truncate ${row.installed.yanked ? 'text-destructive' : ''}`} data-installed>
          {installed}
          {row.installed.yanked && ` ${tp('projects:manage:yanked')}`}
        </span>
      ) : (
        <span className="text-muted-foreground/60" data-installed>
          {tp('projects:manage:none')}
        </span>
      )}
      <ChevronDown size={12} className="shrink-0 opacity-60" aria-hidden />
    </>
  );
}

const OPEN_KEYS = new Set([' ', 'Enter', 'ArrowDown', 'ArrowUp']);

/**
 * The installed version and its picker. Until it is first opened the row shows
 * a plain button that looks the same; the select and its menu of versions are
 * built when it opens, so that a scrolled table only builds what it shows.
 */
function VersionPicker({ row, run }: { row: Row; run: (op: PackageOperation) => void }) {
  const { isLoading } = usePageContext();
  const [armed, setArmed] = useState(false);
  const installed = row.installed ? versionText(row.installed.version) : '';
  const label = `Installed version of ${row.displayName}`;
  if (armed) return <VersionSelect row={row} run={run} installed={installed} label={label} disabled={isLoading} />;
  return (
    <button
      type="button"
      role="combobox"
      aria-expanded={false}
      aria-label={label}
      data-version-picker
      disabled={isLoading}
      className={PICKER}
      onPointerDown={(e) => {
        if (e.button !== 0 || e.ctrlKey) return;
        e.preventDefault();
        setArmed(true);
      }}
      onKeyDown={(e) => {
        if (!OPEN_KEYS.has(e.key)) return;
        e.preventDefault();
        setArmed(true);
      }}
      onClick={(e) => e.stopPropagation()}
    >
      <PickerFace row={row} installed={installed} />
    </button>
  );
}

function VersionSelect({
  row,
  run,
  installed,
  label: ariaLabel,
  disabled,
}: {
  row: Row;
  run: (op: PackageOperation) => void;
  installed: string;
  label: string;
  disabled: boolean;
}) {
  // Opens as it is built; its options exist only while it is open.
  const [open, setOpen] = useState(true);
  const choose = (text: string) => {
    if (text === installed) return;
    const p = row.unityCompatible.get(text) ?? row.unityIncompatible.get(text);
    if (p) run({ type: 'install', pkg: versionRecord(p) });
  };
  const item =
    'relative flex cursor-default select-none items-center rounded py-1 pl-6 pr-2 text-sm tabular-nums outline-none data-[highlighted]:bg-muted data-[state=checked]:font-semibold';
  const label = 'px-2 py-1 text-xs text-muted-foreground';
  const option = (p: GuiPackage) => {
    const t = versionText(p.version);
    return (
      <Select.Item key={t} value={t} className={item} data-version-option={t}>
        <Select.ItemText>{t}</Select.ItemText>
      </Select.Item>
    );
  };
  return (
    <Select.Root value={installed} disabled={disabled} onValueChange={choose} open={open && !disabled} onOpenChange={setOpen}>
      <Select.Trigger aria-label={ariaLabel} data-version-picker className={PICKER} onClick={(e) => e.stopPropagation()}>
        <PickerFace row={row} installed={installed} />
      </Select.Trigger>
      {open && (
        <Select.Portal>
          <Select.Content
            position="popper"
            sideOffset={4}
            data-version-menu
            className="z-50 min-w-[8rem] overflow-auto rounded-md border border-border bg-popover p-1 text-popover-foreground shadow-lg"
            style={{ maxHeight: 'min(24rem, 45vh)' }}
          >
            <Select.Viewport>
              <VersionOptions row={row} option={option} label={label} />
            </Select.Viewport>
          </Select.Content>
        </Select.Portal>
      )}
    </Select.Root>
  );
}

function VersionOptions({ row, option, label }: { row: Row; option: (p: GuiPackage) => ReactNode; label: string }) {
  const g = versionGroups(row);
  const separator = <Select.Separator className="my-1 h-px bg-border" />;
  return (
    <>
      {g.prerelease.length > 0 && (
        <>
          <Select.Group data-version-group="pre-release">
            <Select.Label className={label}>{tp('projects:manage:package version group:pre-release')}</Select.Label>
            {g.prerelease.map(option)}
          </Select.Group>
          {separator}
        </>
      )}
      <Select.Group data-version-group="compatible">{g.compatible.map(option)}</Select.Group>
      {g.incompatible.length > 0 && (
        <>
          {g.compatible.length > 0 && separator}
          <Select.Group data-version-group="incompatible">
            <Select.Label className={label}>{tp('projects:manage:incompatible packages')}</Select.Label>
            {g.incompatible.map(option)}
          </Select.Group>
        </>
      )}
    </>
  );
}

function Latest({ row, run }: { row: Row; run: (op: PackageOperation) => void }) {
  const { isLoading } = usePageContext();
  const l = row.latest;
  if (l.status === 'none') return <span className="text-muted-foreground">{tp('projects:manage:none')}</span>;
  const text = versionText(l.pkg.version);
  if (l.status === 'contains') return <span className="tabular-nums">{text}</span>;
  return (
    <button
      type="button"
      title={tp('projects:manage:tooltip:upgrade package')}
      aria-label={tp('projects:manage:tooltip:upgrade package')}
      disabled={isLoading}
      data-upgrade
      className="inline-flex h-7 items-center gap-1 rounded-md border border-emerald-500/60 px-2 text-sm tabular-nums text-emerald-500 hover:bg-emerald-500/10 disabled:pointer-events-none disabled:opacity-50"
      onClick={(e) => {
        e.stopPropagation();
        run({ type: 'install', pkg: versionRecord(l.pkg), hasUnityIncompatibleLatest: l.hasUnityIncompatibleLatest });
      }}
    >
      <ArrowUp size={13} aria-hidden />
      {text}
    </button>
  );
}

function Source({ row }: { row: Row }) {
  const visible = [...row.visibleSources];
  if (visible.length === 0)
    return <span className="text-muted-foreground">{row.isThereSource ? tp('projects:manage:source not selected') : tp('projects:manage:none')}</span>;
  const tint = row.isVirOfficialOrCurated ? 'border-primary/40 bg-primary/10 text-primary' : 'border-border bg-muted';
  const text = visible.length === 1 ? visible[0] : tp('projects:manage:multiple sources');
  return (
    <span title={visible.join(', ')} className={`inline-flex h-6 max-w-full items-center truncate rounded-full border px-2 text-xs ${tint}`} data-source>
      {text}
    </span>
  );
}

function Actions({ row, run }: { row: Row; run: (op: PackageOperation) => void }) {
  const { isLoading } = usePageContext();
  if (row.installed) {
    return (
      <>
        <button
          type="button"
          className={`${ICON_BUTTON} text-destructive`}
          title={tp('projects:manage:tooltip:remove packages')}
          aria-label={tp('projects:manage:tooltip:remove packages')}
          disabled={isLoading}
          onClick={(e) => {
            e.stopPropagation();
            run({ type: 'remove', displayName: row.displayName, packageId: row.id });
          }}
        >
          <CircleMinus />
        </button>
        <button
          type="button"
          className={ICON_BUTTON}
          title={tp('projects:manage:menuitem:reinstall')}
          aria-label={tp('projects:manage:menuitem:reinstall')}
          disabled={isLoading}
          onClick={(e) => {
            e.stopPropagation();
            run({ type: 'bulkReinstalled', packageIds: [row.id] });
          }}
        >
          <RefreshCw />
        </button>
      </>
    );
  }
  const l = row.latest;
  const compatible = l.status !== 'none';
  const tooltip =
    row.visibleSources.size === 0 && row.isThereSource
      ? `${tp('projects:manage:tooltip:select repository to install')} ${[...row.sources].join(', ')}`
      : compatible
        ? tp('projects:manage:tooltip:add package')
        : tp('projects:manage:tooltip:incompatible with unity');
  return (
    <button
      type="button"
      className={ICON_BUTTON}
      title={tooltip}
      aria-label={tp('projects:manage:tooltip:add package')}
      disabled={isLoading || !compatible}
      data-add
      onClick={(e) => {
        e.stopPropagation();
        if (l.status !== 'none') run({ type: 'install', pkg: versionRecord(l.pkg), hasUnityIncompatibleLatest: l.hasUnityIncompatibleLatest });
      }}
    >
      <CirclePlus />
    </button>
  );
}

export interface RowViewProps {
  row: Row;
  nickname: string | undefined;
  hidden: boolean;
  tags: readonly string[] | undefined;
  striped: boolean;
  actions: RowActions;
  handle: { attributes: DraggableAttributes; listeners: DraggableSyntheticListeners; setActivatorNodeRef: (el: HTMLElement | null) => void };
  /** Whether the row is in the bulk selection, and the click that changes it. */
  selected: boolean;
  onSelect: (id: string, range: boolean) => void;
}

/** One row; it renders again only when one of its props changes, not on every scroll of the table. */
export const RowView = memo(function RowView({ row, nickname, hidden, tags, striped, actions, handle, selected, onSelect }: RowViewProps) {
  const { isLoading } = usePageContext();
  const router = useRouter();
  const name = nickname || row.displayName;
  return (
    <div
      role="row"
      data-package-row={row.id}
      data-selected={selected || undefined}
      onClick={rowToggleClick(row, onSelect, isLoading)}
      className={`grid items-center border-b border-border/60 px-1 text-sm ${striped ? 'bg-muted/40' : ''}`}
      style={{ gridTemplateColumns: COLUMNS.join(' ') }}
    >
      <div role="cell" className="flex justify-center">
        <button
          type="button"
          ref={handle.setActivatorNodeRef}
          {...handle.attributes}
          {...handle.listeners}
          aria-label={`Drag ${name}`}
          data-drag-handle
          className="cursor-grab touch-none rounded p-0.5 text-muted-foreground hover:bg-muted"
        >
          <GripVertical size={14} aria-hidden />
        </button>
      </div>
      <div role="cell" className="flex justify-center" data-select-cell>
        <SelectCheckbox row={row} name={name} selected={selected} disabled={isLoading} onClick={onSelect} />
      </div>
      <div role="cell" className={`flex min-w-0 flex-col gap-0.5 py-1.5 pr-2 ${row.installed ? '' : 'opacity-50'}`}>
        <div className="flex min-w-0 items-center gap-1.5">
          <button
            type="button"
            title={`View “${name}”`}
            data-package-name
            className="min-w-0 truncate text-left font-medium hover:underline"
            onClick={(e) => {
              e.stopPropagation();
              void router.navigate({ to: '/catalog/$packageId', params: { packageId: row.id } } as never);
            }}
          >
            {name}
            {nickname && <span className="ml-1 text-xs text-muted-foreground">({row.displayName})</span>}
          </button>
          {hidden && <HiddenBadge />}
          {selected && <BulkChip row={row} />}
        </div>
        <div className="truncate text-xs text-muted-foreground compact:hidden" data-package-id>
          {row.id}
        </div>
        <TagChips tags={tags} />
        <LinkChips row={row} />
      </div>
      <div role="cell" className="min-w-0 pr-2">
        <VersionPicker row={row} run={actions.run} />
      </div>
      <div role="cell" className="min-w-0 pr-2" data-latest>
        <Latest row={row} run={actions.run} />
      </div>
      <div role="cell" className="min-w-0 pr-2">
        <Source row={row} />
      </div>
      <div role="cell" className="flex justify-end gap-0.5 pr-1">
        <Actions row={row} run={actions.run} />
      </div>
    </div>
  );
});

export interface RowMenuProps {
  row: Row;
  nickname: string | undefined;
  hidden: boolean;
  userPackage: UserPackage | undefined;
  actions: RowActions;
}

/** The right-click menu of a row; the table holds one menu for all its rows and shows it for the row under the pointer. */
export function RowMenuContent(props: RowMenuProps) {
  const { isLoading } = usePageContext();
  return (
    <ContextMenu.Portal>
      <ContextMenu.Content
        data-row-menu={props.row.id}
        className="z-50 max-h-[80vh] w-60 overflow-auto rounded-lg border border-border bg-popover p-1 text-sm text-popover-foreground shadow-xl"
      >
        <RowMenu {...props} isLoading={isLoading} />
      </ContextMenu.Content>
    </ContextMenu.Portal>
  );
}

function Item({ children, onSelect, destructive, disabled }: { children: ReactNode; onSelect: () => void; destructive?: boolean; disabled?: boolean }) {
  return (
    <ContextMenu.Item className={`${MENU_ITEM} ${destructive ? 'text-destructive' : ''}`} disabled={disabled} onSelect={onSelect}>
      {children}
    </ContextMenu.Item>
  );
}

const Separator = () => <ContextMenu.Separator className="my-1 h-px bg-border" />;

function RowMenu({
  row,
  nickname,
  hidden,
  userPackage,
  actions,
  isLoading,
}: {
  row: Row;
  nickname: string | undefined;
  hidden: boolean;
  userPackage: UserPackage | undefined;
  actions: RowActions;
  isLoading: boolean;
}) {
  const client = useQueryClient();
  const l = row.latest;
  const license = row.license?.url ?? null;
  const source = sourceAddress(row);
  const repos = [...row.sourceRepos];
  return (
    <>
      <TagMenuSection packageId={row.id} suggested={suggestedTags(row.sdkType)} />
      <Item onSelect={() => openTagEditorDialog([{ id: row.id, displayName: row.displayName }])}>{tp('general:menuitem:manage tags')}</Item>
      {row.installed && <Item onSelect={() => void openDependentsDialog(row, actions.rows)}>{tp('projects:manage:menuitem:find dependents')}</Item>}
      <Separator />
      {row.installed ? (
        <Item destructive disabled={isLoading} onSelect={() => actions.run({ type: 'remove', displayName: row.displayName, packageId: row.id })}>
          {tp('projects:manage:tooltip:remove packages')}
        </Item>
      ) : (
        l.status !== 'none' && (
          <Item
            disabled={isLoading}
            onSelect={() => actions.run({ type: 'install', pkg: versionRecord(l.pkg), hasUnityIncompatibleLatest: l.hasUnityIncompatibleLatest })}
          >
            {tp('projects:manage:tooltip:add package')}
          </Item>
        )
      )}
      {row.installed && userPackage && (
        <Item
          onSelect={() =>
            void syncBackToSource({ projectPath: actions.projectPath, displayName: row.displayName, packageId: row.id, folder: userPackage.path })
          }
        >
          Sync back to source…
        </Item>
      )}
      {row.changelogUrl && <Item onSelect={() => openUrl(row.changelogUrl!.url)}>See Changelog</Item>}
      {row.documentationUrl && <Item onSelect={() => openUrl(row.documentationUrl!.url)}>{tp('projects:manage:menuitem:see documentation')}</Item>}
      {license && <Item onSelect={() => openUrl(licensePageUrl(license))}>License: {license}</Item>}
      {license && source && <Item onSelect={() => openUrl(source)}>View license source</Item>}
      {repos.length > 0 && (
        <>
          <Separator />
          {repos.map(([id, displayName]) => (
            <Item key={id} onSelect={() => actions.openRepository(id, displayName)}>
              {repos.length === 1 ? 'View repo' : `View in ${displayName}`}
            </Item>
          ))}
        </>
      )}
      <Separator />
      <Item onSelect={() => void openNicknameDialog(row.id, row.displayName, nickname)}>{nickname ? 'Edit nickname…' : 'Set nickname…'}</Item>
      <Item onSelect={() => void setPackageHidden(client, row.id, !hidden)}>{hidden ? 'Unhide package' : 'Hide package'}</Item>
      <Separator />
      <Item onSelect={() => void copyPackageId(row.id)}>{tp('general:menuitem:copy package id')}</Item>
      <PluginPackageCommands row={row} projectPath={actions.projectPath} />
    </>
  );
}

/** The "package" menu's commands of the enabled plugins, run with this row's package. */
function PluginPackageCommands({ row, projectPath }: { row: Row; projectPath: string }) {
  const contributed = usePluginMenuCommands('package');
  return contributed.map(({ plugin, command }, i) => (
    <Item key={`${plugin.folder}:${command.id}:${i}`} onSelect={() => runPluginMenuCommand(plugin.folder, command.id, packageCommandContext(projectPath, row))}>
      {command.title}
    </Item>
  ));
}
