// The Blender tab of the Community page: the extensions service's add-ons
// and themes, searched, filtered, sorted and paged, in a table or a grid,
// each installed into or removed from one installed Blender version.
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { ChevronLeft, ChevronRight, ExternalLink, Heart, Info, RefreshCw } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import {
  ALL_CATEGORIES,
  changeBrowse,
  compatibilityText,
  extensionCategories,
  extensionInProgress,
  extensionsPage,
  filterExtensions,
  INITIAL_BROWSE,
  isCompatible,
  kindCounts,
  sizeText,
  targetVersion,
  type BlenderExtension,
  type BrowseState,
  type ExtensionKind,
  type ExtensionProgress,
} from '../../lib/community';
import { BLENDER_EXTENSIONS_ABOUT_URL, BLENDER_FUND_URL } from '../../lib/links';
import { Spinner } from '../../ui/dialogParts';
import { useNativeEvent } from '../../ui/nativeEvents';
import { useViewMode } from '../../ui/persisted';
import { toastNormal, toastThrownError } from '../../ui/toasts';
import { SearchBox, ViewModeToggle } from '../../ui/widgets';

const LIST_KEY = ['blenderExtensions'];
const VERSIONS_KEY = ['blenderVersionsInstalled'];
const INSTALLED_KEY = 'blenderExtensionsInstalled';
const LISTING_STALE_MS = 600_000;
const REFRESH_MIN_MS = 1500;
const FAILED = "Couldn't load extensions. Check your connection and try Refresh.";
const SELECT = 'h-8 rounded-md border border-border bg-background px-2 text-sm';
const COLUMNS_BY_WIDTH = 'grid-cols-2 md:grid-cols-3 lg:grid-cols-4 xl:grid-cols-5';

const asList = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);
const texts = (v: unknown): string[] => asList<unknown>(v).filter((x): x is string => typeof x === 'string');
const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));
const openUrl = (url: string) => void commands.utilOpenUrl({ url }).catch(toastThrownError);
const plural = (kind: ExtensionKind) => (kind === 'theme' ? 'themes' : 'add-ons');

/** After an install or removal: the installed ids of every version and the library read again. */
function refetchAfterChange(client: QueryClient) {
  void client.invalidateQueries({ queryKey: [INSTALLED_KEY] });
  void client.invalidateQueries({ queryKey: ['blenderLibrary'] });
}

/** Runs `action` for an id unless it already runs for that id. */
function useSingleFlight() {
  const [running, setRunning] = useState<ReadonlySet<string>>(() => new Set());
  const runningRef = useRef(new Set<string>());
  const run = async (id: string, action: () => Promise<void>) => {
    if (runningRef.current.has(id)) return;
    runningRef.current.add(id);
    setRunning(new Set(runningRef.current));
    try {
      await action();
    } finally {
      runningRef.current.delete(id);
      setRunning(new Set(runningRef.current));
    }
  };
  return [running, run] as const;
}

interface ActionsProps {
  ext: BlenderExtension;
  target: string;
  installed: boolean;
  busy: boolean;
  onInstall: (e: BlenderExtension) => void;
  onRemove: (e: BlenderExtension) => void;
}

function Actions({ ext, target, installed, busy, onInstall, onRemove }: ActionsProps) {
  const compatible = isCompatible(ext, target);
  return (
    <div className="flex items-center justify-end gap-1">
      {ext.website && (
        <button
          type="button"
          title="Site"
          aria-label="Open site"
          className="inline-flex size-8 items-center justify-center rounded-md text-muted-foreground hover:bg-muted hover:text-foreground"
          onClick={() => openUrl(ext.website!)}
        >
          <ExternalLink size={14} />
        </button>
      )}
      {installed ? (
        <button
          type="button"
          title="Remove from this Blender version"
          aria-label="Remove"
          aria-busy={busy || undefined}
          disabled={busy}
          className="inline-flex h-8 min-w-20 items-center justify-center rounded-md border border-border px-3 text-sm hover:bg-muted disabled:opacity-50"
          onClick={() => onRemove(ext)}
        >
          {busy ? <Spinner /> : 'Remove'}
        </button>
      ) : (
        <button
          type="button"
          title={target !== '' && !compatible ? 'Not compatible with this Blender version' : undefined}
          aria-label="Install"
          aria-busy={busy || undefined}
          disabled={target === '' || busy || !compatible}
          className="inline-flex h-8 min-w-20 items-center justify-center rounded-md bg-[#f97316] px-3 text-sm font-medium text-white hover:opacity-90 disabled:opacity-50"
          onClick={() => onInstall(ext)}
        >
          {busy ? <Spinner /> : 'Install'}
        </button>
      )}
    </div>
  );
}

function TagPills({ tags }: { tags: BlenderExtension['tags'] }) {
  return (
    <div className="flex flex-wrap gap-1">
      {asList<string>(tags)
        .slice(0, 3)
        .map((t) => (
          <span key={t} className="rounded-full border border-border px-2 py-0.5 text-xs text-muted-foreground">
            {t}
          </span>
        ))}
    </div>
  );
}

function ExtensionTable({ items, loading, actions }: { items: BlenderExtension[]; loading: boolean; actions: (e: BlenderExtension) => ReactNode }) {
  return (
    <table className="w-full text-sm" data-extensions-list="list">
      <thead className="sticky top-0 bg-card text-left text-xs text-muted-foreground">
        <tr>
          <th className="px-3 py-2 font-medium">Name</th>
          <th className="px-3 py-2 font-medium">Tags</th>
          <th className="px-3 py-2 font-medium">Compatibility</th>
          <th className="px-3 py-2 font-medium">Size</th>
          <th className="px-3 py-2 font-medium">Author</th>
          <th className="px-3 py-2 text-right font-medium">Actions</th>
        </tr>
      </thead>
      <tbody aria-busy={loading || undefined}>
        {loading
          ? Array.from({ length: 10 }, (_, i) => (
              <tr key={i} data-extension-placeholder>
                <td colSpan={6} className="px-3 py-2">
                  <div className="h-9 animate-pulse rounded-md bg-muted/40" />
                </td>
              </tr>
            ))
          : items.map((e) => {
              const compat = compatibilityText(e);
              return (
                <tr key={e.id} className="border-t border-border" data-extension={e.id}>
                  <td className="max-w-72 px-3 py-2">
                    <div className="truncate font-medium">{e.name}</div>
                    <div className="truncate text-xs text-muted-foreground">{e.tagline}</div>
                  </td>
                  <td className="px-3 py-2">
                    <TagPills tags={e.tags} />
                  </td>
                  <td className="px-3 py-2 whitespace-nowrap" title={`Needs Blender ${compat}`} data-compatibility>
                    {compat}
                  </td>
                  <td className="px-3 py-2 whitespace-nowrap" data-size>
                    {sizeText(e.archive_size)}
                  </td>
                  <td className="px-3 py-2">{e.maintainer || '-'}</td>
                  <td className="px-3 py-2">{actions(e)}</td>
                </tr>
              );
            })}
      </tbody>
    </table>
  );
}

function ExtensionGrid({ items, loading, actions }: { items: BlenderExtension[]; loading: boolean; actions: (e: BlenderExtension) => ReactNode }) {
  if (loading) {
    return (
      <div className={`grid gap-3 ${COLUMNS_BY_WIDTH}`} aria-busy="true" data-extensions-list="grid">
        {Array.from({ length: 10 }, (_, i) => (
          <div key={i} className="h-44 animate-pulse rounded-lg border border-border bg-muted/40" data-extension-placeholder />
        ))}
      </div>
    );
  }
  return (
    <div className={`grid gap-3 ${COLUMNS_BY_WIDTH}`} data-extensions-list="grid">
      {items.map((e) => (
        <div key={e.id} className="flex min-w-0 flex-col gap-2 rounded-lg border border-border bg-card p-3" data-extension={e.id}>
          <div className="min-w-0">
            <div className="truncate font-medium">{e.name}</div>
            <div className="truncate text-xs text-muted-foreground">{e.maintainer || '-'}</div>
          </div>
          <p className="line-clamp-2 min-h-10 text-sm text-muted-foreground">{e.tagline}</p>
          <TagPills tags={e.tags} />
          <div className="mt-auto">{actions(e)}</div>
          <div className="text-xs text-muted-foreground" data-card-foot>
            {`${e.blender_version_min ? `Blender ${compatibilityText(e)}` : 'Any Blender'} · ${sizeText(e.archive_size)}`}
          </div>
        </div>
      ))}
    </div>
  );
}

export function BlenderExtensionsTab() {
  const client = useQueryClient();
  const listing = useQuery({
    queryKey: LIST_KEY,
    queryFn: async () => asList<BlenderExtension>(await commands.blenderExtensionsList({ force: false })),
    staleTime: LISTING_STALE_MS,
  });
  const versions = useQuery({ queryKey: VERSIONS_KEY, queryFn: async () => texts(await commands.blenderVersionsInstalled()) });
  const [chosen, setChosen] = useState('');
  const installedVersions = useMemo(() => versions.data ?? [], [versions.data]);
  const target = targetVersion(chosen, installedVersions);
  useEffect(() => {
    if (target !== chosen) setChosen(target);
  }, [target, chosen]);
  const installedQuery = useQuery({
    queryKey: [INSTALLED_KEY, target],
    queryFn: async () => texts(await commands.blenderExtensionsInstalled({ versionFolder: target })),
    enabled: target !== '',
  });
  const installed = useMemo(() => new Set(texts(installedQuery.data)), [installedQuery.data]);

  const [state, setState] = useState<BrowseState>(INITIAL_BROWSE);
  const change = (c: Partial<BrowseState>) => setState((s) => changeBrowse(s, c));
  const [viewMode, setViewMode] = useViewMode('browse-extensions');

  const all = useMemo(() => listing.data ?? [], [listing.data]);
  const counts = useMemo(() => kindCounts(all), [all]);
  const categories = useMemo(() => extensionCategories(all, state.kind), [all, state.kind]);
  const filtered = useMemo(
    () => filterExtensions(all, { kind: state.kind, category: state.category, search: state.search, sort: state.sort }),
    [all, state.kind, state.category, state.search, state.sort],
  );
  const shown = extensionsPage(filtered, state.page);

  const scrollRef = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    scrollRef.current?.scrollTo({ top: 0 });
  }, [shown.page, state.kind, state.category, state.search, state.sort]);

  const [progress, setProgress] = useState<Record<string, ExtensionProgress>>({});
  useNativeEvent<ExtensionProgress>('blender-extension-progress', ({ payload }) => {
    if (!payload || typeof payload.extensionId !== 'string') return;
    setProgress((p) => ({ ...p, [payload.extensionId]: payload }));
    if (payload.phase === 'done') refetchAfterChange(client);
  });

  const [installing, runInstall] = useSingleFlight();
  const [removing, runRemove] = useSingleFlight();
  const install = (e: BlenderExtension) =>
    void runInstall(e.id, async () => {
      try {
        await commands.blenderExtensionsInstall({ extensionId: e.id, versionFolder: target });
        toastNormal("Installed. Enable it in Blender's Extensions tab.");
        refetchAfterChange(client);
      } catch (err) {
        // A failed install sends no last progress event: its row is no longer busy.
        setProgress(({ [e.id]: _, ...rest }) => rest);
        toastThrownError(err);
      }
    });
  const remove = (e: BlenderExtension) =>
    void runRemove(e.id, async () => {
      try {
        await commands.blenderExtensionsRemove({ extensionId: e.id, versionFolder: target });
        toastNormal('Removed extension');
        refetchAfterChange(client);
      } catch (err) {
        toastThrownError(err);
      }
    });

  const [refreshing, setRefreshing] = useState(false);
  const refreshRunning = useRef(false);
  const refresh = async () => {
    if (refreshRunning.current) return;
    refreshRunning.current = true;
    setRefreshing(true);
    try {
      const fresh = commands.blenderExtensionsList({ force: true }).then((list) => {
        client.setQueryData(LIST_KEY, asList<BlenderExtension>(list));
      });
      await Promise.allSettled([fresh, sleep(REFRESH_MIN_MS)]);
      await fresh;
      toastNormal('Browse Extensions refreshed.');
    } catch (e) {
      toastThrownError(e);
    } finally {
      refreshRunning.current = false;
      setRefreshing(false);
    }
  };

  const actions = (e: BlenderExtension) => (
    <Actions
      ext={e}
      target={target}
      installed={installed.has(e.id)}
      busy={extensionInProgress(progress[e.id]) || installing.has(e.id) || removing.has(e.id)}
      onInstall={install}
      onRemove={remove}
    />
  );

  const loading = listing.isPending;
  const failed = listing.isError && !listing.data;
  const grid = viewMode === 'Grid';
  const spinning = refreshing || listing.isFetching;
  let body;
  if (failed) {
    body = (
      <p role="alert" className="py-8 text-center text-sm text-destructive" data-extensions-error>
        {FAILED}
      </p>
    );
  } else if (!loading && filtered.length === 0) {
    body = (
      <p className="py-8 text-center text-sm text-muted-foreground" data-extensions-empty>{`No ${plural(state.kind)} match the current search/filter.`}</p>
    );
  } else if (grid) {
    body = <ExtensionGrid items={shown.items} loading={loading} actions={actions} />;
  } else {
    body = (
      <div className="rounded-xl border border-border bg-card">
        <ExtensionTable items={shown.items} loading={loading} actions={actions} />
      </div>
    );
  }

  return (
    <div className="flex h-full min-h-0 flex-col gap-3 px-6 pt-5 pb-3" data-page="blenderExtensions">
      <header className="flex flex-wrap items-center gap-3">
        <h2 className="text-2xl font-semibold">Blender</h2>
        <SearchBox className="w-72" placeholder="Search add-ons and themes…" value={state.search} onChange={(search) => change({ search })} />
        <div className="ml-auto flex items-center gap-1">
          <button
            type="button"
            className="inline-flex h-8 items-center gap-1.5 rounded-md px-2 text-sm hover:bg-muted"
            onClick={() => openUrl(BLENDER_EXTENSIONS_ABOUT_URL)}
          >
            <Info size={14} />
            About Blender Extensions
          </button>
          <button
            type="button"
            className="inline-flex h-8 items-center gap-1.5 rounded-md px-2 text-sm hover:bg-muted"
            onClick={() => openUrl(BLENDER_FUND_URL)}
          >
            <Heart size={14} />
            Help Fund Blender
          </button>
          <button
            type="button"
            title="Refresh"
            aria-label="Refresh"
            disabled={spinning}
            className="inline-flex size-8 items-center justify-center rounded-md text-muted-foreground hover:bg-muted hover:text-foreground disabled:opacity-50"
            onClick={() => void refresh()}
          >
            <RefreshCw size={16} className={spinning ? 'animate-spin' : ''} />
          </button>
          <ViewModeToggle mode={viewMode} onChange={setViewMode} />
        </div>
      </header>
      <div className="flex flex-wrap items-center gap-2">
        <select aria-label="Kind" className={SELECT} value={state.kind} onChange={(e) => change({ kind: e.target.value === 'theme' ? 'theme' : 'add-on' })}>
          <option value="add-on">{`Add-ons (${counts['add-on']})`}</option>
          <option value="theme">{`Themes (${counts.theme})`}</option>
        </select>
        <select aria-label="Category" className={SELECT} value={state.category} onChange={(e) => change({ category: e.target.value })}>
          <option value={ALL_CATEGORIES}>All categories</option>
          {categories.map((c) => (
            <option key={c} value={c}>
              {c}
            </option>
          ))}
        </select>
        <select aria-label="Sort" className={SELECT} value={state.sort} onChange={(e) => change({ sort: e.target.value === 'author' ? 'author' : 'name' })}>
          <option value="name">Sort: name</option>
          <option value="author">Sort: author</option>
        </select>
        <select aria-label="Blender version" className={SELECT} value={target} onChange={(e) => setChosen(e.target.value)}>
          {target === '' && (
            <option value="" disabled>
              Pick a Blender version…
            </option>
          )}
          {installedVersions.map((v) => (
            <option key={v} value={v}>{`Blender ${v}`}</option>
          ))}
        </select>
        <span className="ml-auto text-xs text-muted-foreground" data-target-hint>
          {target === '' ? 'Pick a Blender version to install into.' : 'Install makes the extension available in this Blender version.'}
        </span>
      </div>
      <div ref={scrollRef} className="min-h-0 flex-1 overflow-auto" data-extensions-scroll>
        {body}
      </div>
      {!failed && !loading && filtered.length > 0 && (
        <footer className="flex items-center gap-2 text-sm text-muted-foreground" data-extensions-footer>
          <span data-page-text>{`${filtered.length} ${plural(state.kind)}, page ${shown.page + 1} of ${shown.pages}`}</span>
          <div className="ml-auto flex gap-1">
            <button
              type="button"
              disabled={shown.page === 0}
              className="inline-flex h-8 items-center gap-1 rounded-md border border-border px-2 hover:bg-muted disabled:opacity-50"
              onClick={() => change({ page: shown.page - 1 })}
            >
              <ChevronLeft size={14} />
              Previous page
            </button>
            <button
              type="button"
              disabled={shown.page >= shown.pages - 1}
              className="inline-flex h-8 items-center gap-1 rounded-md border border-border px-2 hover:bg-muted disabled:opacity-50"
              onClick={() => change({ page: shown.page + 1 })}
            >
              Next page
              <ChevronRight size={14} />
            </button>
          </div>
        </footer>
      )}
    </div>
  );
}
