// A modal search list that jumps to a page, project, Blender version, group or collection.
import { useEffect, useState } from 'react';
import { Command } from 'cmdk';
import { Dialog } from 'radix-ui';
import { useQuery } from '@tanstack/react-query';
import { useRouter } from '@tanstack/react-router';
import { commands } from '../bridge/invoke';

export const PALETTE_PAGES: ReadonlyArray<[label: string, to: string, search?: Record<string, string>]> = [
  ['Library', '/library'],
  ['Unity Projects', '/library', { tab: 'unity' }],
  ['Blender Versions', '/library', { tab: 'blender' }],
  ['Community', '/content'],
  ['VPM Database', '/content', { tab: 'vpm' }],
  ['Collections', '/collections'],
  ['Groups', '/collections/groups'],
  ['Installs', '/installs'],
  ['Repositories', '/packages/repositories'],
  ['User Packages', '/packages/user-packages'],
  ['Unity Packages', '/packages/unity-packages'],
  ['Templates', '/packages/templates'],
  ['Presets', '/packages/presets'],
  ['Plugins', '/plugins'],
  ['Logs', '/log'],
  ['Recommendations', '/recommendations'],
  ['Settings', '/settings'],
];

interface Named {
  name?: string;
  path?: string;
  id?: string;
  folder?: string;
  version?: string;
}

const list = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

/** `initiallyOpen`: mounted by the request to open it (the palette's code loads on first use). */
/** One list the palette searches, fetched while the palette is open. */
function usePaletteList(key: string, fn: () => Promise<unknown>, open: boolean): Named[] {
  return list<Named>(useQuery({ queryKey: [key], queryFn: fn, enabled: open, retry: false }).data);
}

export function CommandPalette({ initiallyOpen = false }: { initiallyOpen?: boolean }) {
  const [open, setOpen] = useState(initiallyOpen);
  const router = useRouter();
  useEffect(() => {
    const h = () => setOpen(true);
    document.addEventListener('open-command-palette', h);
    return () => document.removeEventListener('open-command-palette', h);
  }, []);
  const projects = usePaletteList('environmentProjects', () => commands.environmentProjects(), open);
  const blender = usePaletteList('blenderInstalledVersionsDetailed', () => commands.blenderInstalledVersionsDetailed(), open);
  const groups = usePaletteList('collectionsList', () => commands.collectionsList(), open);
  const parents = usePaletteList('parentCollectionsList', () => commands.parentCollectionsList(), open);
  const go = (to: string, search?: Record<string, string>, params?: Record<string, string>) => {
    setOpen(false);
    void router.navigate({ to: to as never, search: search as never, params: params as never });
  };
  // The entry the arrows reach: a fill and a bar in the primary colour, which every theme sets apart from the card.
  const item =
    'flex cursor-pointer items-center rounded-md px-3 py-2 text-sm text-foreground aria-selected:bg-accent aria-selected:text-accent-foreground aria-selected:shadow-[inset_3px_0_0_var(--primary)]';
  const group = 'px-1 py-1 text-xs text-muted-foreground [&_[cmdk-group-heading]]:px-2 [&_[cmdk-group-heading]]:py-1';
  return (
    <Command.Dialog
      open={open}
      onOpenChange={setOpen}
      label="Command Palette"
      overlayClassName="fixed inset-0 z-50 bg-[rgb(3_4_8/0.66)]"
      contentClassName="fixed left-1/2 top-[15vh] z-50 w-[min(40rem,calc(100vw-2rem))] -translate-x-1/2 overflow-hidden rounded-xl border border-border bg-card shadow-2xl"
    >
      <Dialog.Title className="sr-only">Command Palette</Dialog.Title>
      <Dialog.Description className="sr-only">Jump to a page, project, Blender version, group, or collection</Dialog.Description>
      <Command.Input placeholder="Jump to a page, project, or collection…" className="w-full border-b border-border bg-transparent px-4 py-3 outline-none" />
      <Command.List className="max-h-[50vh] overflow-auto p-1">
        <Command.Empty className="px-4 py-6 text-center text-sm text-muted-foreground">No results found.</Command.Empty>
        <Command.Group heading="Pages" className={group}>
          {PALETTE_PAGES.map(([label, to, search]) => (
            <Command.Item key={label} value={`page ${label}`} className={item} onSelect={() => go(to, search)}>
              {label}
            </Command.Item>
          ))}
        </Command.Group>
        {projects.length > 0 && (
          <Command.Group heading="Unity Projects" className={group}>
            {projects.map((p) => (
              <Command.Item
                key={p.path}
                value={`unity project ${p.name}`}
                className={item}
                onSelect={() => go('/projects/manage', { projectPath: p.path ?? '' })}
              >
                {p.name}
              </Command.Item>
            ))}
          </Command.Group>
        )}
        {blender.length > 0 && (
          <Command.Group heading="Blender Versions" className={group}>
            {blender.map((b) => (
              <Command.Item
                key={b.folder}
                value={`blender version ${b.name} ${b.version}`}
                className={item}
                onSelect={() => go('/blender-projects/manage', { folder: b.folder ?? '' })}
              >
                {b.name} ({b.version})
              </Command.Item>
            ))}
          </Command.Group>
        )}
        {groups.length > 0 && (
          <Command.Group heading="Groups" className={group}>
            {groups.map((g) => (
              <Command.Item
                key={g.id}
                value={`group ${g.name}`}
                className={item}
                onSelect={() => go('/collections/groups/$collectionId', undefined, { collectionId: g.id ?? '' })}
              >
                {g.name}
              </Command.Item>
            ))}
          </Command.Group>
        )}
        {parents.length > 0 && (
          <Command.Group heading="Collections" className={group}>
            {parents.map((c) => (
              <Command.Item
                key={c.id}
                value={`collection ${c.name}`}
                className={item}
                onSelect={() => go('/collections/$parentId', undefined, { parentId: c.id ?? '' })}
              >
                {c.name}
              </Command.Item>
            ))}
          </Command.Group>
        )}
      </Command.List>
    </Command.Dialog>
  );
}
