import { useLayoutEffect, useRef, useState, useSyncExternalStore, type ComponentType, type ReactNode, type RefObject } from 'react';
import { Link, Outlet, useLocation } from '@tanstack/react-router';
import {
  Box,
  Brush,
  FileBox,
  FlaskConical,
  FolderOpen,
  Gauge,
  HardDrive,
  Info,
  Keyboard,
  LayoutTemplate,
  ListChecks,
  Palette,
  Puzzle,
  Wrench,
} from 'lucide-react';
import { activeSettingsEntry, onThisPage, pageHeadings, sameHeadings, SETTINGS_NAVIGATION, type PageHeading, type SettingsIcon } from '../lib/settings';
import { resourceNavigation, resourcePageFor, resourcesHeader, type ResourceIcon, type ResourcePage } from '../lib/resources';
import { translatePlain as tp } from './translate';

const SETTINGS_ICONS: Record<SettingsIcon, ComponentType<{ size?: number; 'aria-hidden'?: boolean }>> = {
  management: Wrench,
  customization: Brush,
  keybinds: Keyboard,
  performance: Gauge,
  storage: HardDrive,
  info: Info,
  experimental: FlaskConical,
};

/** Follows the page column's section headings while the layout lives. */
function usePageHeadings(column: RefObject<HTMLElement | null>): PageHeading[] {
  const [headings, setHeadings] = useState<PageHeading[]>([]);
  useLayoutEffect(() => {
    const root = column.current;
    if (!root) return;
    const collect = () => {
      const next = pageHeadings(root);
      setHeadings((old) => (sameHeadings(old, next) ? old : next));
    };
    collect();
    const observer = new MutationObserver(collect);
    observer.observe(root, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ['id'] });
    return () => observer.disconnect();
  }, [column]);
  return headings;
}

export function SettingsLayout() {
  const { pathname } = useLocation();
  const active = activeSettingsEntry(pathname);
  const column = useRef<HTMLDivElement>(null);
  const index = onThisPage(usePageHeadings(column));
  return (
    <div className="flex h-full w-full flex-col gap-3 p-3 compact:gap-2" data-settings-layout>
      <div className="flex min-h-0 flex-1 gap-3">
        <nav aria-label="Settings" className="flex w-52 shrink-0 flex-col gap-3 overflow-y-auto" data-settings-nav>
          {SETTINGS_NAVIGATION.map(({ group, entries }) => (
            <div key={group} className="flex flex-col gap-0.5" data-settings-group={group}>
              <div className="px-2 pb-1 text-[11px] font-bold tracking-wide text-muted-foreground uppercase">{group}</div>
              {entries.map((e) => {
                const Icon = SETTINGS_ICONS[e.icon];
                const current = e === active;
                return (
                  <Link
                    key={e.path}
                    to={e.path as never}
                    aria-current={current ? 'page' : undefined}
                    className={`flex items-center gap-2 rounded-md px-2 py-1.5 text-sm ${
                      current ? 'bg-white/10 font-semibold text-foreground' : 'text-foreground/70 hover:bg-white/8'
                    }`}
                  >
                    <Icon size={16} aria-hidden />
                    {e.label}
                  </Link>
                );
              })}
            </div>
          ))}
        </nav>
        <div className="min-w-0 flex-1 overflow-y-auto rounded-xl" data-settings-page-column>
          <div ref={column} className="flex flex-col gap-3">
            <Outlet />
          </div>
        </div>
        {index.length > 0 && (
          <aside className="hidden w-40 shrink-0 flex-col gap-1 lg:flex" aria-label="On this page" data-on-this-page>
            <div className="px-2 text-[11px] font-bold tracking-wide text-muted-foreground uppercase">On this page</div>
            {index.map((h) => (
              <button
                key={h.id}
                type="button"
                className="truncate rounded-md px-2 py-1 text-left text-sm text-foreground/70 hover:bg-white/8 hover:text-foreground"
                onClick={() => document.getElementById(h.id)?.scrollIntoView({ behavior: 'smooth', block: 'start' })}
              >
                {h.text}
              </button>
            ))}
          </aside>
        )}
      </div>
    </div>
  );
}

// ---- the Resources layout ----

const ICONS: Record<ResourceIcon, ComponentType<{ size?: number; 'aria-hidden'?: boolean }>> = {
  repository: Box,
  folder: FolderOpen,
  template: LayoutTemplate,
  fileBox: FileBox,
  checklist: ListChecks,
  puzzle: Puzzle,
  palette: Palette,
};

const pageLabel = (p: ResourcePage) => (p.labelKey ? tp(p.labelKey) : p.label);

/** Puts the page's header controls into the Resources header while the page is shown. */
export function useResourcesHeader(controls: ReactNode) {
  useLayoutEffect(() => {
    resourcesHeader.set(controls);
  }, [controls]);
  useLayoutEffect(() => () => resourcesHeader.set(null), []);
}

// The slot re-renders alone when a page changes its controls; the page itself is not drawn again.
function HeaderSlot() {
  const controls = useSyncExternalStore(resourcesHeader.subscribe, resourcesHeader.get);
  return (
    <div className="ml-auto flex flex-wrap items-center justify-end gap-2" data-resources-slot>
      {controls}
    </div>
  );
}

export function PackagesLayout() {
  const { pathname } = useLocation();
  const current = resourcePageFor(pathname);
  const Icon = ICONS[current.icon];
  return (
    <div className="flex h-full flex-col" data-resources-layout>
      <header className="flex flex-wrap items-start gap-4 px-6 pt-5 pb-3">
        <div className="flex min-w-0 items-start gap-3">
          <span className="flex size-11 shrink-0 items-center justify-center rounded-xl bg-muted text-foreground">
            <Icon size={22} aria-hidden />
          </span>
          <div className="min-w-0">
            <h1 className="text-2xl font-semibold" data-resources-title>
              {pageLabel(current)}
            </h1>
            <p className="max-w-prose text-sm text-muted-foreground">{current.text}</p>
          </div>
        </div>
        <HeaderSlot />
      </header>
      <nav aria-label={tp('resources')} className="mx-6 mb-2 flex flex-wrap items-center gap-3 rounded-xl border border-border bg-card/60 px-3 py-1.5">
        {resourceNavigation().map(({ group, pages }, i) => (
          <div key={group} className="flex flex-wrap items-center gap-1">
            {i > 0 && <span aria-hidden className="mr-2 h-5 w-px bg-border" />}
            <span className="mr-1 text-[11px] font-semibold tracking-wide text-muted-foreground uppercase">{group}</span>
            {pages.map((p) => {
              const PageIcon = ICONS[p.icon];
              const isCurrent = p === current && pathname.replace(/\/+$/, '') === p.path;
              return (
                <Link
                  key={p.path}
                  to={p.path as never}
                  aria-current={isCurrent ? 'page' : undefined}
                  className={`inline-flex items-center gap-1.5 rounded-md px-2.5 py-1 text-sm ${
                    isCurrent ? 'bg-white/10 font-semibold text-foreground' : 'text-muted-foreground hover:bg-white/5 hover:text-foreground'
                  }`}
                >
                  <PageIcon size={14} aria-hidden />
                  {pageLabel(p)}
                </Link>
              );
            })}
          </div>
        ))}
      </nav>
      <div className="min-h-0 flex-1 overflow-auto">
        <Outlet />
      </div>
    </div>
  );
}
