// Pieces of the Blender manage page that the library pages use too: the
// library queries, the theme swatch, the compatibility badge and the delete
// confirmation of a downloaded theme or add-on.
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { Trash2 } from 'lucide-react';
import { commands } from '../../../bridge/invoke';
import { compatMessage, type BlenderLibraryItem, type BlenderThemeSample, readLibrary, readThemeSample, swatchGradient } from '../../../lib/blenderManage';
import { queryClient } from '../../../queryClient';
import { Button } from '../../../ui/dialogParts';
import { type DialogController, DialogFooter, DialogHeader, DialogTitle, openSingleDialog } from '../../../ui/dialogs';
import { toastSuccess, toastThrownError } from '../../../ui/toasts';

export const ORANGE = 'linear-gradient(120deg,#f97316,#f59e0b)';

const NO_ITEMS: BlenderLibraryItem[] = [];
const NO_IDS: string[] = [];
const NO_SAMPLES: Record<string, BlenderThemeSample | null> = {};

const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

export function useBlenderLibrary() {
  const q = useQuery({ queryKey: ['blenderLibrary'], queryFn: async () => readLibrary(await commands.blenderLibraryList()), staleTime: 0 });
  return { items: q.data ?? NO_ITEMS, pending: q.isPending };
}

export function useEnabledAddons(): string[] {
  return useQuery({ queryKey: ['blenderAddons'], queryFn: async () => texts(await commands.blenderAddonsGet()), staleTime: 0 }).data ?? NO_IDS;
}

/** The preview colours of every library theme; a theme whose sample fails has none. */
export function useThemeSamples(themes: readonly BlenderLibraryItem[]): Record<string, BlenderThemeSample | null> {
  const ids = themes.map((t) => t.id);
  const joined = ids.join(',');
  return (
    useQuery({
      queryKey: ['blenderThemeSamples', joined],
      enabled: ids.length > 0,
      queryFn: async () => {
        const samples = await Promise.all(ids.map((themeId) => commands.blenderThemeSample({ themeId }).then(readThemeSample, () => null)));
        return Object.fromEntries(ids.map((id, i) => [id, samples[i] ?? null]));
      },
    }).data ?? NO_SAMPLES
  );
}

export function ThemeSwatch({ sample }: { sample: BlenderThemeSample | null | undefined }) {
  if (!sample) return <span data-swatch="none" className="inline-block size-4 shrink-0 rounded-sm bg-muted" />;
  return <span data-swatch className="inline-block h-4 w-6 shrink-0 rounded-sm border border-border" style={{ background: swatchGradient(sample) }} />;
}

export function CompatBadge({ current, item }: { current: string | undefined; item: BlenderLibraryItem }) {
  const { t } = useTranslation();
  const message = current ? compatMessage(current, item) : null;
  if (!message) return null;
  return (
    <span data-compat-badge title={t(message.key, message.values)} className="rounded-full bg-amber-500/15 px-1.5 text-[11px] font-medium text-amber-500">
      {t('blender:manage version:compat:not compatible badge')}
    </span>
  );
}

function DeleteDialog({ item, dialog }: { item: BlenderLibraryItem; dialog: DialogController<boolean> }) {
  const { t } = useTranslation();
  const kind = t(item.kind === 'theme' ? 'blender:manage version:kind:themes' : 'blender:manage version:kind:add-ons');
  return (
    <>
      <DialogHeader>
        <DialogTitle>{t('blender:manage version:dialog:confirm delete title', { name: item.name })}</DialogTitle>
      </DialogHeader>
      <p className="mt-3 text-sm">{t('blender:manage version:dialog:confirm delete description', { name: item.name, kind })}</p>
      <DialogFooter>
        <Button onClick={() => dialog.close(false)}>{t('general:button:cancel')}</Button>
        <Button variant="destructive" onClick={() => dialog.close(true)}>
          <Trash2 className="size-4" /> {t('general:button:delete')}
        </Button>
      </DialogFooter>
    </>
  );
}

/** Asks, then deletes the item from the library and every version and refetches what shows it. */
export async function deleteLibraryItem(item: BlenderLibraryItem, t: (key: string, values?: Record<string, unknown>) => string): Promise<void> {
  if (!(await openSingleDialog(DeleteDialog, { item }))) return;
  try {
    await commands.blenderExtensionDelete({ extensionId: item.id });
  } catch (e) {
    toastThrownError(e);
    return;
  }
  await Promise.all(
    ['blenderLibrary', 'blenderVersionThemes', 'blenderAddons', 'blenderExtensionsInstalled'].map((k) => queryClient.invalidateQueries({ queryKey: [k] })),
  );
  toastSuccess(t('blender:manage version:toast:extension deleted', { name: item.name }));
}
