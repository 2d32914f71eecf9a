// The tiles of the package detail page and the pieces they are made of: the
// titled panel, link buttons, pills, the versions popover and the
// dependency pills.
import type { ReactNode } from 'react';
import { useRouter } from '@tanstack/react-router';
import { Popover } from 'radix-ui';
import { ExternalLink } from 'lucide-react';
import { normalizeRepoUrl, shownRepositoryName, type CatalogPackage, type CatalogRepository } from '../../../lib/catalog';
import { dependencyPill } from '../../../lib/packageDetail';
import { openUrl } from '../PackageItems';

export function Tile({ title, icon, children, wide = false }: { title: string; icon: ReactNode; children: ReactNode; wide?: boolean }) {
  return (
    <section
      className={`flex min-w-0 flex-col gap-2 rounded-xl border border-border bg-card p-4 ${wide ? 'md:col-span-2' : ''}`}
      aria-label={title}
      data-tile={title}
    >
      <h2 className="flex items-center gap-2 text-sm font-semibold text-muted-foreground [&>svg]:size-4">
        {icon}
        {title}
      </h2>
      <div className="min-w-0 text-sm">{children}</div>
    </section>
  );
}

export const Muted = ({ children }: { children: ReactNode }) => <span className="text-muted-foreground">{children}</span>;

export function Pill({ children, title }: { children: ReactNode; title?: string }) {
  return (
    <span title={title} className="inline-flex items-center rounded-full border border-border bg-muted/50 px-2 py-0.5 text-xs">
      {children}
    </span>
  );
}

export function LinkButton({ url, children }: { url: string; children: ReactNode }) {
  return (
    <button type="button" className="inline-flex max-w-full items-center gap-1 truncate text-left text-primary hover:underline" onClick={() => openUrl(url)}>
      <span className="truncate">{children}</span>
      <ExternalLink size={12} className="shrink-0" aria-hidden />
    </button>
  );
}

export function VersionsPopover({ versions }: { versions: readonly string[] }) {
  return (
    <Popover.Root>
      <Popover.Trigger asChild>
        <button type="button" className="text-primary hover:underline">{`${versions.length} versions`}</button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          align="start"
          sideOffset={4}
          data-versions-popover
          className="z-50 flex max-h-72 w-72 flex-wrap gap-1 overflow-auto rounded-lg border border-border bg-popover p-3 text-popover-foreground shadow-xl"
        >
          {versions.map((v) => (
            <Pill key={v}>{v}</Pill>
          ))}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

export function RepositoryRows({ repositories, added }: { repositories: readonly CatalogRepository[]; added: ReadonlySet<string> }) {
  const router = useRouter();
  if (repositories.length === 0) return <Muted>No repository currently lists this package (its source repo may be unreachable).</Muted>;
  return (
    <ul className="flex flex-col gap-1">
      {repositories.map((r) => (
        <li key={r.url} className="flex items-center gap-2" data-listing-repository={r.url}>
          <button
            type="button"
            className="flex min-w-0 flex-1 flex-col rounded px-2 py-1 text-left hover:bg-muted"
            onClick={() => void router.navigate({ to: '/catalog/repository', search: { url: r.url } } as never)}
          >
            <span className="truncate font-medium">{shownRepositoryName(r)}</span>
            <span className="truncate text-xs text-muted-foreground">{r.url}</span>
          </button>
          {added.has(normalizeRepoUrl(r.url)) && <Pill>Added</Pill>}
          <button
            type="button"
            title={`Open ${r.url}`}
            aria-label={`Open ${r.url}`}
            className="inline-flex size-7 items-center justify-center rounded-md text-muted-foreground hover:bg-muted hover:text-foreground"
            onClick={() => openUrl(r.url)}
          >
            <ExternalLink size={14} />
          </button>
        </li>
      ))}
    </ul>
  );
}

export function DependencyPills({
  items,
  map,
  known,
}: {
  items: ReadonlyArray<{ name: string; version?: string }>;
  map: ReadonlyMap<string, CatalogPackage>;
  known: ReadonlyMap<string, string>;
}) {
  const router = useRouter();
  if (items.length === 0) return <Muted>None.</Muted>;
  return (
    <div className="flex flex-wrap gap-1">
      {items.map(({ name, version }) => {
        const { label, target } = dependencyPill(name, version, map, known);
        const tooltip = target.kind === 'package' ? undefined : target.tooltip;
        const go = () => {
          if (target.kind === 'package') void router.navigate({ to: '/catalog/$packageId', params: { packageId: target.id } } as never);
          else if (target.kind === 'repositories') void router.navigate({ to: '/packages/repositories' } as never);
          else openUrl(target.url);
        };
        return (
          <button
            key={name}
            type="button"
            title={tooltip}
            data-dependency={name}
            className="inline-flex items-center rounded-full border border-border bg-muted/50 px-2 py-0.5 text-xs hover:border-primary/60 hover:bg-muted"
            onClick={go}
          >
            {label}
          </button>
        );
      })}
    </div>
  );
}
