import { useQuery, useQueryClient } from '@tanstack/react-query';
import { ContextMenu } from 'radix-ui';
import { commands } from '../../bridge/invoke';
import type { PackageRef } from '../../lib/packageLabels';
import {
  HiddenBadge,
  TagChips,
  TagMenuSection,
  openLabelsManagerDialog,
  openNicknameDialog,
  openTagEditorDialog,
  setPackageHidden,
  useHiddenPackages,
  useNicknames,
  usePackageTags,
} from '../../ui/packageLabels';
import { MENU_ITEM } from '../../ui/packageLabels/TagMenuSection';
import { toastError, toastInfo, toastNormal, toastSuccess, toastWarning } from '../../ui/toasts';

const buttons: Array<[string, () => void]> = [
  ['Normal Toast', () => toastNormal('Normal Toast Body')],
  ['Error Toast', () => toastError('Error Toast Body')],
  ['Warning Toast', () => toastWarning('Warning Toast Body')],
  ['Success Toast', () => toastSuccess('Success Toast Body')],
  ['Info Toast', () => toastInfo('Info Toast Body')],
];

const BUTTON = 'rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground';

interface GuiPackage {
  name: string;
  display_name?: string | null;
}

/** The known packages once each, with the labels the user gave them. */
function PackageLabels() {
  const client = useQueryClient();
  const packages = useQuery({ queryKey: ['environmentPackages'], queryFn: () => commands.environmentPackages<GuiPackage[]>() });
  const tags = usePackageTags();
  const nicknames = useNicknames();
  const hidden = useHiddenPackages();
  const refs: PackageRef[] = [];
  const seen = new Set<string>();
  for (const p of packages.data ?? []) {
    if (seen.has(p.name)) continue;
    seen.add(p.name);
    refs.push({ id: p.name, displayName: p.display_name || p.name });
  }
  refs.sort((a, b) => a.displayName.localeCompare(b.displayName));
  return (
    <section className="rounded-xl border border-border bg-card p-4" data-package-labels>
      <h2 className="mb-3 font-semibold">Package labels</h2>
      <div className="mb-3 flex flex-wrap gap-2">
        <button className={BUTTON} onClick={() => void openTagEditorDialog(refs)}>
          Manage tags…
        </button>
        <button className={BUTTON} onClick={() => void openLabelsManagerDialog()}>
          Manage nicknames &amp; hidden packages…
        </button>
      </div>
      {packages.isPending ? (
        <p className="text-sm text-muted-foreground">Loading…</p>
      ) : (
        <ul className="flex flex-col divide-y divide-border rounded-md border border-border">
          {refs.map((p) => {
            const nickname = nicknames[p.id];
            const isHidden = hidden.includes(p.id);
            return (
              <ContextMenu.Root key={p.id}>
                <ContextMenu.Trigger asChild>
                  <li className="flex items-center gap-3 px-3 py-2 text-sm" data-label-package={p.id}>
                    <div className="min-w-0 flex-1">
                      <div className="flex items-center gap-2">
                        <b data-package-name>{nickname || p.displayName}</b>
                        {isHidden && <HiddenBadge />}
                      </div>
                      {nickname && <div className="text-xs text-muted-foreground">{p.displayName}</div>}
                      <div className="font-mono text-xs text-muted-foreground">{p.id}</div>
                    </div>
                    <TagChips tags={tags[p.id]} />
                  </li>
                </ContextMenu.Trigger>
                <ContextMenu.Portal>
                  <ContextMenu.Content className="z-50 min-w-52 rounded-md border border-border bg-card p-1 text-sm shadow-lg">
                    <TagMenuSection packageId={p.id} />
                    <ContextMenu.Item className={MENU_ITEM} onSelect={() => void openTagEditorDialog(refs)}>
                      Manage tags…
                    </ContextMenu.Item>
                    <ContextMenu.Separator className="my-1 h-px bg-border" />
                    <ContextMenu.Item className={MENU_ITEM} onSelect={() => void openNicknameDialog(p.id, p.displayName, nickname)}>
                      {nickname ? 'Edit nickname…' : 'Set nickname…'}
                    </ContextMenu.Item>
                    <ContextMenu.Item className={MENU_ITEM} onSelect={() => void setPackageHidden(client, p.id, !isHidden)}>
                      {isHidden ? 'Unhide package' : 'Hide package'}
                    </ContextMenu.Item>
                  </ContextMenu.Content>
                </ContextMenu.Portal>
              </ContextMenu.Root>
            );
          })}
        </ul>
      )}
    </section>
  );
}

/** Developer palette, reached by its URL only. */
export default function DevPalette() {
  return (
    <div className="flex flex-col gap-4 p-6" data-page="devPalette">
      <h1 className="text-2xl font-semibold">UI Palette (dev only)</h1>
      <section className="rounded-xl border border-border bg-card p-4">
        <h2 className="mb-3 font-semibold">Toasts</h2>
        <div className="flex flex-wrap gap-2">
          {buttons.map(([label, run]) => (
            <button key={label} className={BUTTON} onClick={run}>
              {label}
            </button>
          ))}
        </div>
      </section>
      <PackageLabels />
    </div>
  );
}
