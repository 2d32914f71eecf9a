// The windowed lists of the catalog page: the packages (cards or rows, with
// their right-click menu) and the repositories (cards or expandable rows).
// Each holds its own virtualizer, so a scroll redraws the list alone and not
// the page's header and filters.
import { memo, useEffect, useLayoutEffect, useRef, useState, type MouseEvent } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import { ContextMenu } from 'radix-ui';
import type { CatalogPackage, CatalogRepository, CustomDatabase } from '../../lib/catalog';
import type { TagMap } from '../../lib/packageLabels';
import type { CatalogMembership } from '../../ui/catalog';
import { useRecycledSlots } from '../../ui/slots';
import { observedSize, rowsEnd } from '../../ui/virtualSize';
import { PackageCard, PackageMenuContent, PackageRow } from './PackageItems';
import { RepositoryCard, RepositoryRow } from './RepositoryItems';

const GRID_ROW = 210;
const LIST_ROW = 68;
// Few rows off screen: every row drawn costs each frame's style and layout, on screen or not.
const GRID_OVERSCAN = 2;
const LIST_OVERSCAN = 6;
const REPOSITORY_CARD_ROW = 146;
const REPOSITORY_ROW = 53;
const REPOSITORY_GRID_OVERSCAN = 2;
const REPOSITORY_LIST_OVERSCAN = 6;

/** Joins the ids of the packages of a drawn row; no package id holds it. */
const ID_SEP = '\n';

const rowStyle = (start: number, grid: boolean, columns: number) => ({
  transform: `translateY(${start}px)`,
  ...(grid ? { gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` } : {}),
});

/**
 * A package row's style: the height the list gives it, and its layout kept to
 * itself (`contain: size layout style`), so that a scroll step lays out the
 * rows that changed and not the page around them. Its drawing is not clipped.
 */
const packageRowStyle = (start: number, grid: boolean, columns: number) => ({
  ...rowStyle(start, grid, columns),
  height: grid ? GRID_ROW : LIST_ROW,
  contain: 'size layout style',
});

export interface PackageListProps {
  packages: readonly CatalogPackage[];
  /** Every known package by id (the right-click menu's package). */
  byId: ReadonlyMap<string, CatalogPackage>;
  grid: boolean;
  columns: number;
  scrollElement: HTMLDivElement | null;
  isAdded: (p: CatalogPackage) => boolean;
  builtinIdOf: (id: string) => string | null;
  tagMap: TagMap;
  nicknames: Readonly<Record<string, string | undefined>>;
  hidden: ReadonlySet<string>;
  databases: readonly CustomDatabase[];
  onToggle: (p: CatalogPackage) => void;
}

export const PackageList = memo(function PackageList(p: PackageListProps) {
  const perRow = p.grid ? p.columns : 1;
  const virtualizer = useVirtualizer({
    count: Math.ceil(p.packages.length / perRow),
    getScrollElement: () => p.scrollElement,
    estimateSize: () => (p.grid ? GRID_ROW : LIST_ROW),
    overscan: p.grid ? GRID_OVERSCAN : LIST_OVERSCAN,
  });
  // The rows' estimated height changes with the view.
  useEffect(() => virtualizer.measure(), [virtualizer, p.grid]);

  // A row that comes is drawn in the element of one that went (see ui/slots.ts): a scroll step
  // redraws the new rows alone. A row is named by the packages in it. While the list scrolls the
  // elements stay where they stand in the document; at rest, and while the focus is in the list
  // (Tab scrolls it), they follow the rows' order, the order of the keyboard and of a screen reader.
  const [focusWithin, setFocusWithin] = useState(false);
  const listRef = useRef<HTMLDivElement>(null);
  const rows = virtualizer.getVirtualItems();
  const drawn = rows.map((vi) =>
    p.packages
      .slice(vi.index * perRow, vi.index * perRow + perRow)
      .map((pkg) => pkg.id)
      .join(ID_SEP),
  );
  const slots = useRecycledSlots(drawn, !virtualizer.isScrolling || focusWithin);
  // A focused card whose row goes takes the focus with it, with or without a blur event.
  useLayoutEffect(() => {
    if (focusWithin && !listRef.current?.contains(document.activeElement)) setFocusWithin(false);
  }, [focusWithin, rows]);
  const [menuId, setMenuId] = useState<string | null>(null);
  const menuPkg = menuId ? p.byId.get(menuId) : undefined;
  const onContextMenu = (e: MouseEvent) => {
    const id = (e.target as Element).closest('[data-package]')?.getAttribute('data-package');
    if (id) setMenuId(id);
    else e.preventDefault();
  };
  const Item = p.grid ? PackageCard : PackageRow;
  return (
    <ContextMenu.Root onOpenChange={(open) => !open && setMenuId(null)}>
      <ContextMenu.Trigger asChild>
        <div
          ref={listRef}
          className="relative"
          style={{ height: virtualizer.getTotalSize() }}
          onContextMenu={onContextMenu}
          onFocus={() => setFocusWithin(true)}
          onBlur={(e) => !e.currentTarget.contains(e.relatedTarget) && setFocusWithin(false)}
          data-catalog-list={p.grid ? 'grid' : 'list'}
        >
          {slots.order.map((i) => {
            const vi = rows[i];
            const start = vi.index * perRow;
            const slot = slots.keys[i];
            return (
              <div
                key={slot}
                data-index={vi.index}
                className={`absolute inset-x-0 top-0 ${p.grid ? 'grid gap-3 pb-3' : ''}`}
                style={packageRowStyle(vi.start, p.grid, p.columns)}
                {...slots.touch(slot)}
              >
                {/* Keyed by column: a recycled row redraws each card with its new package. */}
                {p.packages.slice(start, start + perRow).map((pkg, column) => (
                  <Item
                    key={column}
                    pkg={pkg}
                    added={p.isAdded(pkg)}
                    builtinId={p.builtinIdOf(pkg.id)}
                    tags={p.tagMap[pkg.id]}
                    tagMap={p.tagMap}
                    nickname={p.nicknames[pkg.id]}
                    hidden={p.hidden.has(pkg.id)}
                    databases={p.databases}
                    onToggle={p.onToggle}
                  />
                ))}
              </div>
            );
          })}
          {rowsEnd}
        </div>
      </ContextMenu.Trigger>
      {menuPkg && <PackageMenuContent pkg={menuPkg} nickname={p.nicknames[menuPkg.id]} hidden={p.hidden.has(menuPkg.id)} />}
    </ContextMenu.Root>
  );
});

export interface RepositoryListProps {
  repositories: readonly CatalogRepository[];
  grid: boolean;
  columns: number;
  scrollElement: HTMLDivElement | null;
  /** Whether a repository (by its address as listed) is added. */
  isAdded: (url: string) => boolean;
  known: ReadonlyMap<string, CatalogPackage>;
  unityFilter: string;
  membership: Pick<CatalogMembership, 'addRepository' | 'removeRepository'>;
  expandedRepo: string | undefined;
  onExpand: (url: string | undefined) => void;
}

export const RepositoryList = memo(function RepositoryList(p: RepositoryListProps) {
  const perRow = p.grid ? p.columns : 1;
  // Rows are measured as drawn: a list row grows when expanded.
  const virtualizer = useVirtualizer({
    count: Math.ceil(p.repositories.length / perRow),
    getScrollElement: () => p.scrollElement,
    estimateSize: () => (p.grid ? REPOSITORY_CARD_ROW : REPOSITORY_ROW),
    getItemKey: (i) => `${perRow}:${p.repositories[i * perRow]?.url ?? i}`,
    overscan: p.grid ? REPOSITORY_GRID_OVERSCAN : REPOSITORY_LIST_OVERSCAN,
    initialRect: { width: 0, height: window.innerHeight },
    measureElement: observedSize,
  });
  return (
    <div
      className={`relative ${p.grid ? '' : 'rounded-xl border border-border bg-card'}`}
      style={{ height: virtualizer.getTotalSize() }}
      data-repository-cards={p.grid ? '' : undefined}
      data-repository-rows={p.grid ? undefined : ''}
    >
      {virtualizer.getVirtualItems().map((vi) => {
        const start = vi.index * perRow;
        return (
          <div
            key={vi.key}
            ref={virtualizer.measureElement}
            data-index={vi.index}
            className={`absolute inset-x-0 top-0 ${p.grid ? 'grid gap-3 pb-3' : ''}`}
            style={rowStyle(vi.start, p.grid, p.columns)}
          >
            {p.repositories
              .slice(start, start + perRow)
              .map((r) =>
                p.grid ? (
                  <RepositoryCard key={r.url} repo={r} added={p.isAdded(r.url)} known={p.known} unityFilter={p.unityFilter} membership={p.membership} />
                ) : (
                  <RepositoryRow
                    key={r.url}
                    repo={r}
                    added={p.isAdded(r.url)}
                    known={p.known}
                    unityFilter={p.unityFilter}
                    membership={p.membership}
                    expanded={p.expandedRepo === r.url}
                    onExpand={p.onExpand}
                  />
                ),
              )}
          </div>
        );
      })}
      {rowsEnd}
    </div>
  );
});
