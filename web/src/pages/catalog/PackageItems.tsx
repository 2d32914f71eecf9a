// The package card (grid view) and package row (list view) of the catalog
// page, and the right-click menu they share.
import { memo, type MouseEvent, type ReactNode } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useRouter } from '@tanstack/react-router';
import { ContextMenu } from 'radix-ui';
import { commands } from '../../bridge/invoke';
import type { CatalogPackage, CustomDatabase } from '../../lib/catalog';
import { vpmCatalogPackageUrl, vpmmPackageUrl } from '../../lib/links';
import type { TagMap } from '../../lib/packageLabels';
import { OfficialToggle } from '../../ui/catalog';
import { copyPackageId, HiddenBadge, openNicknameDialog, openTagEditorDialog, setPackageHidden, TagChips, TagMenuSection } from '../../ui/packageLabels';
import { MENU_ITEM } from '../../ui/packageLabels/TagMenuSection';
import { toastThrownError } from '../../ui/toasts';
import { BookOpen, ExternalLink, FileText, Globe, Plus, Trash2 } from './itemIcons';

export const openUrl = (url: string) => void commands.utilOpenUrl({ url }).catch(toastThrownError);

export interface PackageItemProps {
  pkg: CatalogPackage;
  added: boolean;
  /** The official or curated repository id of the package, else null. */
  builtinId: string | null;
  tags: readonly string[] | undefined;
  tagMap: TagMap;
  nickname: string | undefined;
  hidden: boolean;
  databases: readonly CustomDatabase[];
  onToggle: (p: CatalogPackage) => void;
}

const stop = (e: MouseEvent) => e.stopPropagation();

function IconLink({ label, url, children }: { label: string; url: string; children: ReactNode }) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      className="inline-flex size-7 items-center justify-center rounded-md text-muted-foreground hover:bg-muted hover:text-foreground"
      onClick={(e) => {
        stop(e);
        openUrl(url);
      }}
    >
      {children}
    </button>
  );
}

function Badge({ children, title }: { children: ReactNode; title?: string }) {
  return (
    <span title={title} className="rounded border border-border bg-muted/50 px-1.5 py-0.5 text-[11px] leading-none text-muted-foreground">
      {children}
    </span>
  );
}

function Badges({ pkg, databases }: { pkg: CatalogPackage; databases: readonly CustomDatabase[] }) {
  const sources = pkg.sources ?? [];
  const custom = sources.filter((s) => s.startsWith('custom:'));
  const vpmm = sources.includes('vpmm');
  if (!pkg.license && !pkg.unity && !vpmm && custom.length === 0) return null;
  return (
    <div className="flex flex-wrap items-center gap-1 compact:hidden" data-badges>
      {pkg.unity && <Badge>{`Unity ${pkg.unity[0]}.${pkg.unity[1]}+`}</Badge>}
      {pkg.license && <Badge>{pkg.license}</Badge>}
      {custom.map((s) => {
        const name = databases.find((d) => `custom:${d.id}` === s)?.name ?? 'Custom';
        return (
          <Badge key={s} title={`From your database "${name}"`}>
            {name}
          </Badge>
        );
      })}
      {vpmm &&
        (sources.includes('vpm_catalog') ? (
          <Badge title="Listed on both the community VPM Catalog and VPMM (verified: tested, security-scanned)">Catalog + VPMM</Badge>
        ) : (
          <Badge title="VPMM only -- verified: tested and security-scanned, not yet in the community VPM Catalog">VPMM only</Badge>
        ))}
    </div>
  );
}

function Actions({ pkg, added, builtinId, onToggle }: Pick<PackageItemProps, 'pkg' | 'added' | 'builtinId' | 'onToggle'>) {
  if (builtinId) return <OfficialToggle repoId={builtinId} className="h-7 px-2 text-xs" />;
  const sources = pkg.sources ?? [];
  return (
    <div className="flex items-center gap-0.5">
      {pkg.documentation_url && (
        <IconLink label="Documentation" url={pkg.documentation_url}>
          <BookOpen size={14} />
        </IconLink>
      )}
      {pkg.changelog_url && (
        <IconLink label="Changelog" url={pkg.changelog_url}>
          <FileText size={14} />
        </IconLink>
      )}
      {sources.includes('vpm_catalog') && (
        <IconLink label="Open on the VPM Catalog" url={vpmCatalogPackageUrl(pkg.id)}>
          <ExternalLink size={14} />
        </IconLink>
      )}
      {sources.includes('vpmm') && (
        <IconLink label="Open on VPMM" url={vpmmPackageUrl(pkg.id)}>
          <Globe size={14} />
        </IconLink>
      )}
      {added ? (
        <button
          type="button"
          data-toggle="remove"
          className="ml-1 inline-flex h-7 items-center gap-1 rounded-md bg-destructive px-2 text-xs text-white hover:opacity-90"
          onClick={(e) => {
            stop(e);
            onToggle(pkg);
          }}
        >
          <Trash2 size={12} />
          Remove
        </button>
      ) : (
        <button
          type="button"
          data-toggle="add"
          className="ml-1 inline-flex h-7 items-center gap-1 rounded-md bg-[#0ea5e9] px-2 text-xs text-white hover:opacity-90"
          onClick={(e) => {
            stop(e);
            onToggle(pkg);
          }}
        >
          <Plus size={12} />
          Add
        </button>
      )}
    </div>
  );
}

function Title({ pkg, nickname, hidden }: Pick<PackageItemProps, 'pkg' | 'nickname' | 'hidden'>) {
  return (
    <div className="min-w-0">
      <div className="flex min-w-0 items-center gap-1.5">
        <span className="truncate font-semibold" data-title>
          <bdi>{nickname || pkg.display_name}</bdi>
        </span>
        {hidden && <HiddenBadge />}
      </div>
      {nickname && (
        <div className="truncate text-xs text-muted-foreground">
          <bdi>{pkg.display_name}</bdi>
        </div>
      )}
      <div className="truncate font-mono text-[11px] text-muted-foreground">{pkg.id}</div>
    </div>
  );
}

function useOpenDetail(id: string) {
  const router = useRouter();
  return () => void router.navigate({ to: '/catalog/$packageId', params: { packageId: id } } as never);
}

const same = (a: PackageItemProps, b: PackageItemProps) =>
  a.pkg === b.pkg &&
  a.added === b.added &&
  a.builtinId === b.builtinId &&
  a.tags === b.tags &&
  a.tagMap === b.tagMap &&
  a.onToggle === b.onToggle &&
  a.nickname === b.nickname &&
  a.hidden === b.hidden &&
  a.databases === b.databases &&
  a.pkg.documentation_url === b.pkg.documentation_url &&
  a.pkg.changelog_url === b.pkg.changelog_url;

export const PackageCard = memo(function PackageCard(p: PackageItemProps) {
  const open = useOpenDetail(p.pkg.id);
  return (
    <div
      role="link"
      tabIndex={0}
      data-package={p.pkg.id}
      className="flex h-[198px] min-w-0 cursor-pointer flex-col gap-1.5 rounded-lg border border-border bg-card p-3 text-sm hover:border-primary/50"
      onClick={open}
      onKeyDown={(e) => e.key === 'Enter' && e.target === e.currentTarget && open()}
    >
      <Title pkg={p.pkg} nickname={p.nickname} hidden={p.hidden} />
      {p.pkg.description && (
        <p className="line-clamp-3 text-xs break-words text-muted-foreground compact:line-clamp-1">
          <bdi>{p.pkg.description}</bdi>
        </p>
      )}
      <TagChips tags={p.tags} />
      <Badges pkg={p.pkg} databases={p.databases} />
      <div className="mt-auto flex items-center justify-between gap-2">
        <span className="min-w-0 truncate text-xs text-muted-foreground">
          {/* One text node for the version and its separator. */}
          {p.pkg.author ? `v${p.pkg.latest_version} · ` : `v${p.pkg.latest_version}`}
          {p.pkg.author && <bdi data-author>{p.pkg.author}</bdi>}
        </span>
        <Actions pkg={p.pkg} added={p.added} builtinId={p.builtinId} onToggle={p.onToggle} />
      </div>
    </div>
  );
}, same);

export const PackageRow = memo(function PackageRow(p: PackageItemProps) {
  const open = useOpenDetail(p.pkg.id);
  return (
    <div
      role="link"
      tabIndex={0}
      data-package={p.pkg.id}
      className="flex h-[64px] min-w-0 cursor-pointer items-center gap-3 border-b border-border px-3 text-sm hover:bg-muted/50"
      onClick={open}
      onKeyDown={(e) => e.key === 'Enter' && e.target === e.currentTarget && open()}
    >
      <div className="w-64 min-w-0 shrink-0">
        <Title pkg={p.pkg} nickname={p.nickname} hidden={p.hidden} />
      </div>
      <div className="flex min-w-0 flex-1 flex-col gap-1">
        {p.pkg.description && (
          <p className="truncate text-xs text-muted-foreground">
            <bdi>{p.pkg.description}</bdi>
          </p>
        )}
        <div className="flex min-w-0 items-center gap-2">
          <TagChips tags={p.tags} />
          <Badges pkg={p.pkg} databases={p.databases} />
        </div>
      </div>
      <div className="flex shrink-0 flex-col items-end text-xs text-muted-foreground">
        <span>{`v${p.pkg.latest_version}`}</span>
        {p.pkg.author && (
          <bdi className="max-w-40 truncate" data-author>
            {p.pkg.author}
          </bdi>
        )}
      </div>
      <Actions pkg={p.pkg} added={p.added} builtinId={p.builtinId} onToggle={p.onToggle} />
    </div>
  );
}, same);

function Item({ children, onSelect }: { children: ReactNode; onSelect: () => void }) {
  return (
    <ContextMenu.Item className={MENU_ITEM} onSelect={onSelect}>
      {children}
    </ContextMenu.Item>
  );
}
const Separator = () => <ContextMenu.Separator className="my-1 h-px bg-border" />;

/** The right-click menu of the package under the pointer. */
export function PackageMenuContent({ pkg, nickname, hidden }: { pkg: CatalogPackage; nickname: string | undefined; hidden: boolean }) {
  const client = useQueryClient();
  return (
    <ContextMenu.Portal>
      <ContextMenu.Content
        data-package-menu={pkg.id}
        className="z-50 max-h-[80vh] w-60 overflow-auto rounded-lg border border-border bg-popover p-1 text-sm text-popover-foreground shadow-xl"
      >
        <TagMenuSection packageId={pkg.id} />
        <Item onSelect={() => void openTagEditorDialog([{ id: pkg.id, displayName: pkg.display_name }])}>Manage tags…</Item>
        <Separator />
        <Item onSelect={() => void openNicknameDialog(pkg.id, pkg.display_name, nickname)}>{nickname ? 'Edit nickname…' : 'Set nickname…'}</Item>
        <Item onSelect={() => void setPackageHidden(client, pkg.id, !hidden)}>{hidden ? 'Unhide package' : 'Hide package'}</Item>
        <Separator />
        <Item onSelect={() => void copyPackageId(pkg.id)}>Copy Package ID</Item>
      </ContextMenu.Content>
    </ContextMenu.Portal>
  );
}
