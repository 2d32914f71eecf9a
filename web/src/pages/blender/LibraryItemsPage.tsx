// The body of the Blender themes and add-ons pages of the resources area:
// the library items of one kind as rows or cards, with search, the add-on
// switch, the item's web page and a delete from the library and every version.
import { useMemo, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { ExternalLink, FolderOpen, MoreHorizontal, Trash2 } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import type { BlenderLibraryItem } from '../../lib/blenderManage';
import { installedInText, type LibraryKind, libraryViewName, searchByName, versionText } from '../../lib/blenderLibraryPages';
import { Spinner } from '../../ui/dialogParts';
import { useViewMode } from '../../ui/persisted';
import { useResourcesHeader } from '../../ui/SectionLayouts';
import { toastThrownError } from '../../ui/toasts';
import { FloatingMenu, MenuItem, SearchBox, useMenuAt, ViewModeToggle } from '../../ui/widgets';
import { BlenderMark } from './BlenderMark';
import { deleteLibraryItem, ORANGE, ThemeSwatch, useBlenderLibrary, useEnabledAddons, useThemeSamples } from './manage/shared';

const NO_PAGE = 'No source page known for this item';
const plural = (kind: LibraryKind) => (kind === 'theme' ? 'themes' : 'add-ons');

function Toolbar({ kind, search, setSearch }: { kind: LibraryKind; search: string; setSearch: (s: string) => void }) {
  const [mode, setMode] = useViewMode(libraryViewName(kind));
  const m = useMenuAt();
  const label = `More ${kind} actions`;
  return (
    <>
      <SearchBox className="w-56" placeholder={`Search ${plural(kind)}…`} value={search} onChange={setSearch} />
      <ViewModeToggle mode={mode} onChange={setMode} />
      <button
        type="button"
        aria-label={label}
        title={label}
        className="inline-flex size-8 items-center justify-center rounded-md hover:bg-muted"
        onClick={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          m.open({ clientX: r.left, clientY: r.bottom + 4, preventDefault: () => {} });
        }}
      >
        <MoreHorizontal size={16} />
      </button>
      {m.at && (
        <FloatingMenu x={m.at.x} y={m.at.y} onClose={m.close} label={label}>
          <MenuItem
            icon={<FolderOpen />}
            label="Open folder"
            onClick={() => {
              m.close();
              commands.blenderOpenLibraryFolder({ kind: kind === 'theme' ? 'themes' : 'addons' }).catch(toastThrownError);
            }}
          />
        </FloatingMenu>
      )}
    </>
  );
}

function AddonToggle({ item, on }: { item: BlenderLibraryItem; on: boolean }) {
  const client = useQueryClient();
  const toggle = async () => {
    try {
      await commands.blenderAddonSet({ extensionId: item.id, enabled: !on });
    } catch (e) {
      toastThrownError(e);
      return;
    }
    // The library too: its "Installed in" texts change with the switch.
    await Promise.all(['blenderAddons', 'blenderExtensionsInstalled', 'blenderLibrary'].map((k) => client.invalidateQueries({ queryKey: [k] })));
  };
  return (
    <button
      type="button"
      aria-pressed={on}
      className={`h-7 w-20 shrink-0 rounded-md text-xs font-medium ${on ? 'text-white' : 'border border-border hover:bg-muted'}`}
      style={on ? { background: ORANGE } : undefined}
      onClick={() => void toggle()}
    >
      {on ? 'Enabled' : 'Disabled'}
    </button>
  );
}

function OpenPage({ item, iconOnly = false }: { item: BlenderLibraryItem; iconOnly?: boolean }) {
  const url = item.website || null;
  return (
    <button
      type="button"
      disabled={!url}
      title={url ?? NO_PAGE}
      aria-label="Open page"
      className="inline-flex h-7 shrink-0 items-center gap-1 rounded-md border border-border px-2 text-xs hover:bg-muted disabled:opacity-50"
      onClick={() => url && commands.utilOpenUrl({ url }).catch(toastThrownError)}
    >
      <ExternalLink size={14} />
      {!iconOnly && 'Open page'}
    </button>
  );
}

function DeleteItem({ item }: { item: BlenderLibraryItem }) {
  const { t } = useTranslation();
  const label = `Delete ${item.name}`;
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      className="inline-flex size-7 shrink-0 items-center justify-center rounded-md hover:bg-destructive/15 hover:text-destructive"
      onClick={() => void deleteLibraryItem(item, t)}
    >
      <Trash2 size={14} />
    </button>
  );
}

function Installed({ item, clamp = false }: { item: BlenderLibraryItem; clamp?: boolean }) {
  const text = installedInText(item.installed_in);
  if (!text) return <span className="text-xs text-muted-foreground/60">Not installed</span>;
  return <span className={`text-xs text-muted-foreground ${clamp ? 'line-clamp-2' : ''}`}>{text}</span>;
}

export function LibraryItemsPage({ kind }: { kind: LibraryKind }) {
  const [search, setSearch] = useState('');
  const [mode] = useViewMode(libraryViewName(kind));
  const library = useBlenderLibrary();
  const all = library.items.filter((i) => i.kind === kind);
  const shown = searchByName(all, search);
  const samples = useThemeSamples(kind === 'theme' ? all : []);
  const enabledList = useEnabledAddons();
  const enabled = useMemo(() => new Set(kind === 'add-on' ? enabledList : []), [kind, enabledList]);
  const header = useMemo(() => <Toolbar kind={kind} search={search} setSearch={setSearch} />, [kind, search]);
  useResourcesHeader(header);

  let body;
  if (library.pending) {
    body = (
      <div className="flex items-center justify-center gap-2 p-8 text-sm text-muted-foreground" data-loading>
        <Spinner /> Loading…
      </div>
    );
  } else if (all.length === 0) {
    body = (
      <div className="flex flex-col items-center gap-2 p-8 text-center" data-empty>
        <BlenderMark className="size-10 text-orange-500" />
        <p className="font-medium">{`No ${plural(kind)} downloaded yet`}</p>
        <p className="text-sm text-muted-foreground">Grab some from the Blender Database (Community → Blender).</p>
      </div>
    );
  } else if (shown.length === 0) {
    body = (
      <p className="p-8 text-center text-sm text-muted-foreground" data-no-match>
        {`No ${plural(kind)} match “${search}”.`}
      </p>
    );
  } else if (mode === 'Grid') {
    body = (
      <div className="grid gap-3 p-3" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(190px, 1fr))' }} data-view="Grid">
        {shown.map((item) => (
          <div key={item.id} data-item={item.id} className="flex flex-col gap-2 rounded-lg border border-border p-3">
            {kind === 'theme' ? (
              <ThemeSwatch sample={samples[item.id]} />
            ) : (
              <span className="inline-flex size-8 items-center justify-center rounded-md bg-orange-500/15">
                <BlenderMark className="size-5 text-orange-500" />
              </span>
            )}
            <div className="min-w-0">
              <div className="truncate font-semibold">{item.name}</div>
              {item.version !== '' && (
                <div className="text-xs text-muted-foreground" data-item-version>
                  {versionText(item.version)}
                </div>
              )}
            </div>
            <Installed item={item} clamp />
            <div className="mt-auto flex items-center gap-1.5">
              {kind === 'add-on' && <AddonToggle item={item} on={enabled.has(item.id)} />}
              <span className="flex-1" />
              <OpenPage item={item} iconOnly />
              <DeleteItem item={item} />
            </div>
          </div>
        ))}
      </div>
    );
  } else {
    body = (
      <ul className="divide-y divide-border" data-view="List">
        {shown.map((item) => (
          <li key={item.id} data-item={item.id} className="flex items-center gap-3 px-3 py-2">
            {kind === 'theme' && <ThemeSwatch sample={samples[item.id]} />}
            <div className="flex min-w-0 flex-1 flex-col">
              <span className="truncate font-semibold">{item.name}</span>
              {item.version !== '' && (
                <span className="text-xs text-muted-foreground" data-item-version>
                  {versionText(item.version)}
                </span>
              )}
              <Installed item={item} />
            </div>
            {kind === 'add-on' && <AddonToggle item={item} on={enabled.has(item.id)} />}
            <OpenPage item={item} />
            <DeleteItem item={item} />
          </li>
        ))}
      </ul>
    );
  }
  return (
    <div className="rounded-xl border border-border bg-card/40" data-library-page={kind}>
      {body}
    </div>
  );
}
