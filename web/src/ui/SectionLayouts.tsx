import { useLayoutEffect, useSyncExternalStore, type ComponentType, type ReactNode } from 'react';
import { Link, Navigate, Outlet, useLocation } from '@tanstack/react-router';
import { Box, FileBox, FolderOpen, LayoutTemplate, ListChecks, Palette, Puzzle } from 'lucide-react';
import { resourceNavigation, resourcePageFor, resourcesHeader, type ResourceIcon, type ResourcePage } from '../lib/resources';
import { translatePlain as tp } from './translate';

const SETTINGS = [
  ['management', 'Management'],
  ['customization', 'Customization'],
  ['keybinds', 'Keybinds'],
  ['performance', 'Performance'],
  ['storage', 'Storage'],
  ['info', 'Info'],
  ['experimental', 'Experimental'],
  ['licenses', 'Licenses'],
] as const;

function Section({ base, entries, label }: { base: string; entries: ReadonlyArray<readonly [string, string]>; label: string }) {
  return (
    <div className="flex h-full flex-col">
      <nav aria-label={label} className="flex flex-wrap gap-1 border-b border-border px-4 py-2">
        {entries.map(([path, title]) => (
          <Link
            key={path}
            to={`${base}/${path}` as never}
            className="rounded-md px-2.5 py-1 text-sm text-muted-foreground hover:bg-muted"
            activeProps={{ className: 'bg-muted text-foreground' }}
          >
            {title}
          </Link>
        ))}
      </nav>
      <div className="min-h-0 flex-1 overflow-auto">
        <Outlet />
      </div>
    </div>
  );
}

export const SettingsLayout = () => <Section base="/settings" entries={SETTINGS} label="Settings" />;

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
export const SettingsIndex = () => <Navigate to="/settings/management" replace />;
