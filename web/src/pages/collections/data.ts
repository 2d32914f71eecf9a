// The lists the collections and groups pages read, and the commands their
// buttons and menus run. A failing command shows its error toast.
import { useQuery } from '@tanstack/react-query';
import { commands } from '../../bridge/invoke';
import { bulkOutcome, itemCount, type CollectionEntry, type GroupEntry } from '../../lib/groups';
import type { GuiProject } from '../../lib/projects';
import { queryClient } from '../../queryClient';
import { confirmBulkCollectionBackupFlow, confirmCollectionBackupFlow } from '../../ui/backup/flows';
import { confirmBulkDeleteCollections, invalidateCollections } from '../../ui/collections/entries';
import { toastSuccess, toastThrownError, toastWarning } from '../../ui/toasts';
import { translatePlain } from '../../ui/translate';

export const GROUPS_KEY = ['collectionsList'];
export const COLLECTIONS_KEY = ['parentCollectionsList'];

const list = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);
const textMap = (v: unknown): Record<string, string> => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, string>) : {});

export function useGroups(): GroupEntry[] {
  return useQuery({
    queryKey: GROUPS_KEY,
    queryFn: async () => list<GroupEntry>(await commands.collectionsList()),
    staleTime: 0,
    refetchOnMount: 'always',
    initialData: [],
  }).data;
}

export function useCollections(): CollectionEntry[] {
  return useCollectionsQuery().data;
}

/** The collections with whether they have been read once, so a missing one is told from one not read yet. */
export function useCollectionsQuery() {
  return useQuery({
    queryKey: COLLECTIONS_KEY,
    queryFn: async () => list<CollectionEntry>(await commands.parentCollectionsList()),
    staleTime: 0,
    refetchOnMount: 'always',
    initialData: [],
  });
}

export function useProjects(): GuiProject[] {
  return useQuery({ queryKey: ['environmentProjects'], queryFn: () => commands.environmentProjects<GuiProject[]>() }).data ?? [];
}

export function useBlenderInstalls(): { folder?: string; category?: string | null }[] {
  return (
    useQuery({
      queryKey: ['blenderInstalledVersionsDetailed'],
      queryFn: async () => list<{ folder?: string; category?: string | null }>(await commands.blenderInstalledVersionsDetailed()),
    }).data ?? []
  );
}

export function useColourMap(key: 'environmentCollectionAccentColorsGet' | 'environmentTagColorsGet'): Record<string, string> {
  return (
    useQuery({
      queryKey: [key],
      queryFn: async () =>
        textMap(key === 'environmentTagColorsGet' ? await commands.environmentTagColorsGet() : await commands.environmentCollectionAccentColorsGet()),
    }).data ?? {}
  );
}

const invalidateParents = () => void queryClient.invalidateQueries({ queryKey: COLLECTIONS_KEY });

async function attempt(step: () => Promise<unknown>): Promise<boolean> {
  try {
    await step();
    return true;
  } catch (e) {
    toastThrownError(e);
    return false;
  }
}

export async function toggleFavorite(g: GroupEntry, favorites: CollectionEntry | undefined): Promise<void> {
  const value = g.favorite !== true;
  if (!(await attempt(() => commands.collectionsSetFavorite({ id: g.id, favorite: value })))) return;
  invalidateCollections();
  if (!favorites) return;
  const args = { id: favorites.id, groupId: g.id };
  await attempt(() => (value ? commands.parentCollectionsAddGroup(args) : commands.parentCollectionsRemoveGroup(args)));
  invalidateParents();
}

export async function addToCollection(id: string, groupId: string): Promise<void> {
  await attempt(() => commands.parentCollectionsAddGroup({ id, groupId }));
  invalidateParents();
}

export async function setStatus(g: GroupEntry, status: string | null): Promise<void> {
  if (await attempt(() => commands.collectionsSetStatus({ id: g.id, status }))) invalidateCollections();
}

export async function duplicateGroup(g: GroupEntry, into: CollectionEntry | null | undefined): Promise<void> {
  let copy: GroupEntry;
  try {
    copy = await commands.collectionsDuplicate<GroupEntry>({ id: g.id });
  } catch (e) {
    toastThrownError(e);
    return;
  }
  if (into && into.isFavorites !== true) {
    await attempt(() => commands.parentCollectionsAddGroup({ id: into.id, groupId: copy.id }));
    invalidateParents();
  }
  invalidateCollections();
  toastSuccess(translatePlain('collections:groups:toast:duplicated', { name: copy.name }));
}

/** What a group's backup answers: the archive, and the members it left out. */
export interface GroupBackup {
  path: string;
  skipped: string[];
}

/** Names the members a backup left out, when there are any. */
export function toastLeftOut(backup: GroupBackup): void {
  if (backup.skipped.length > 0) toastWarning(translatePlain('collections:groups:toast:left out', { items: backup.skipped.join('; ') }));
}

export async function exportGroup(g: GroupEntry): Promise<void> {
  if (!(await confirmCollectionBackupFlow(g.id, g.name, itemCount(g)))) return;
  try {
    const backup = await commands.collectionsBackup<GroupBackup>({ id: g.id });
    toastSuccess(translatePlain('collections:groups:toast:exported', { path: backup.path }));
    toastLeftOut(backup);
  } catch (e) {
    toastThrownError(e);
  }
}

export async function bulkDelete(ids: readonly string[]): Promise<boolean> {
  if (!(await confirmBulkDeleteCollections(ids.length))) return false;
  const r = bulkOutcome(await Promise.allSettled(ids.map((id) => commands.collectionsDelete({ id }))));
  if (r.ok > 0) toastSuccess(translatePlain('collections:groups:toast:bulk deleted', { ok: r.ok, count: r.count }));
  r.errors.forEach(toastThrownError);
  invalidateCollections();
  return true;
}

export async function bulkExport(ids: readonly string[]): Promise<boolean> {
  if (!(await confirmBulkCollectionBackupFlow(ids.length))) return false;
  const settled = await Promise.allSettled(ids.map((id) => commands.collectionsBackup<GroupBackup>({ id })));
  const r = bulkOutcome(settled);
  r.errors.forEach(toastThrownError);
  for (const s of settled) if (s.status === 'fulfilled') toastLeftOut(s.value);
  if (r.ok > 0) toastSuccess(translatePlain('collections:groups:toast:bulk exported', { ok: r.ok, count: r.count }));
  return true;
}

export async function saveOrder(collection: CollectionEntry | null | undefined, order: string[]): Promise<void> {
  const saved = await attempt(() =>
    collection ? commands.parentCollectionsReorderGroups({ id: collection.id, groupIds: order }) : commands.collectionsReorder({ ids: order }),
  );
  if (collection) invalidateParents();
  else invalidateCollections();
  if (saved) toastSuccess(translatePlain('collections:groups:toast:order saved'));
}

export async function reorderCollections(ids: string[]): Promise<void> {
  await attempt(() => commands.parentCollectionsReorder({ ids }));
  invalidateParents();
}

/** Clears a group's picture that failed to load: its cover when set, else its banner. */
export async function clearGroupPicture(g: GroupEntry): Promise<boolean> {
  try {
    if (g.coverPath) await commands.collectionsSetCover({ id: g.id, coverPath: null });
    else await commands.collectionsSetBanner({ id: g.id, bannerPath: null });
  } catch {
    return false;
  }
  invalidateCollections();
  return true;
}

export async function clearCollectionCover(c: CollectionEntry): Promise<boolean> {
  try {
    await commands.parentCollectionsSave({ id: c.id, name: c.name, isFavorites: c.isFavorites === true, coverPath: null });
  } catch {
    return false;
  }
  invalidateParents();
  return true;
}
