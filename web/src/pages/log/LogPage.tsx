// The log page: the entries the program keeps in memory, followed live by
// every new one while the page is shown, filtered by source, level and a
// search of the message, and drawn as a virtualised list (LogList).
import './texts';
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { DropdownMenu } from 'radix-ui';
import { useTranslation } from 'react-i18next';
import { ArrowDownToLine, Check, FolderOpen, ScrollText, SlidersHorizontal } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import type { LogEntry } from '../../lib/errors';
import {
  ALL_SOURCE_TAGS,
  appendLogEntries,
  appendUnlisted,
  AUTO_SCROLL_KEY,
  filterBySearchAndLevel,
  filterBySource,
  isLogEntry,
  LOG_SOURCE_TAGS,
  MAX_LOG_ENTRIES,
  readAutoScroll,
  toggleLogLevel,
  type LogSourceTag,
} from '../../lib/logs';
import { setOptimistic } from '../../lib/optimistic';
import { getStartupInfo } from '../../lib/startup';
import { useNativeEvent } from '../../ui/nativeEvents';
import { useFindShortcut } from '../../ui/shortcuts';
import { toastThrownError } from '../../ui/toasts';
import { SearchBox } from '../../ui/widgets';
import { LEVEL_STYLES, LogList, openFolder, SOURCE_STYLES } from './LogList';

const ENTRIES_KEY = ['utilGetLogEntries'];
const LEVELS_KEY = ['environmentLogsLevel'];
/** What the configuration holds when nothing was chosen. */
const DEFAULT_LEVELS = ['Debug', 'Error', 'Warn', 'Info'];
const MENU_LEVELS = ['Info', 'Warn', 'Error', 'Debug'] as const;
const LOG_FOLDER = 'velmoth/gui-logs';

/**
 * The entries: the native side's on each fetch, and every "log" event while
 * the page is mounted appended to the cached list (newest 3,000 kept). The
 * events of one frame are appended together, so that a burst draws the list
 * once per frame rather than once per entry. Events that come while the
 * entries are being read wait for the answer, which would otherwise replace
 * them, and are then appended unless the answer holds them already.
 */
function useLogEntries(client: QueryClient): { entries: readonly LogEntry[]; pending: boolean } {
  const query = useQuery({ queryKey: ENTRIES_KEY, queryFn: () => commands.utilGetLogEntries<LogEntry[]>() });
  const waiting = useRef<LogEntry[]>([]);
  const frame = useRef<number | null>(null);
  const heldOverFetch = useRef(false);
  const flush = useCallback(
    (leaving = false) => {
      frame.current = null;
      if (!leaving && client.isFetching({ queryKey: ENTRIES_KEY }) > 0) {
        heldOverFetch.current = true;
        return;
      }
      const batch = waiting.current;
      if (batch.length === 0) return;
      waiting.current = [];
      const afterFetch = heldOverFetch.current;
      heldOverFetch.current = false;
      client.setQueryData<LogEntry[]>(ENTRIES_KEY, (old) => {
        const list = Array.isArray(old) ? old : [];
        return afterFetch ? appendUnlisted(list, batch) : appendLogEntries(list, batch);
      });
    },
    [client],
  );
  // The held events go on top of the answer once it is in.
  useEffect(() => {
    if (query.fetchStatus === 'idle') flush();
  }, [query.fetchStatus, flush]);
  useNativeEvent<unknown>('log', ({ payload }) => {
    if (!isLogEntry(payload)) return;
    const batch = waiting.current;
    batch.push(payload);
    // A frame that does not come (a hidden window) holds no more than the list keeps.
    if (batch.length > MAX_LOG_ENTRIES) batch.splice(0, batch.length - MAX_LOG_ENTRIES);
    frame.current ??= requestAnimationFrame(() => flush());
  });
  // What arrived while the page was shown is kept when it is left before the next frame.
  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      flush(true);
    },
    [flush],
  );
  return { entries: Array.isArray(query.data) ? query.data : [], pending: query.isPending };
}

// The level changes still being stored, and the number of the latest one.
let levelSaves = 0;
let latestLevelEdit = 0;

/**
 * Shows or hides a level at once, stores the choice, and puts the previous one back when storing
 * fails. The stored choice is read back once no change is being stored any more: read after an
 * earlier change's answer, it would undo a later one still on its way.
 */
async function toggleShownLevel(client: QueryClient, level: string) {
  const edit = ++latestLevelEdit;
  levelSaves += 1;
  let next: string[] = [];
  const old = setOptimistic<string[]>(client, LEVELS_KEY, (levels) => (next = toggleLogLevel(Array.isArray(levels) ? levels : DEFAULT_LEVELS, level)));
  try {
    await commands.environmentSetLogsLevel({ logsLevel: next });
  } catch (e) {
    console.error('storing the shown log levels failed', e);
    toastThrownError(e);
    if (old !== undefined && edit === latestLevelEdit) client.setQueryData(LEVELS_KEY, old);
  } finally {
    levelSaves -= 1;
    if (levelSaves === 0) void client.invalidateQueries({ queryKey: LEVELS_KEY });
  }
}

function useShownLevels(): readonly string[] {
  const { data } = useQuery({ queryKey: LEVELS_KEY, queryFn: () => commands.environmentLogsLevel<string[]>() });
  return Array.isArray(data) ? data : DEFAULT_LEVELS;
}

// Auto-scroll lives in session storage; a change is announced to this
// window's listeners by a storage event of its own (the storage raises none
// in the window that writes).
const subscribeStorage = (changed: () => void) => {
  window.addEventListener('storage', changed);
  return () => window.removeEventListener('storage', changed);
};
function readSessionAutoScroll(): boolean {
  try {
    return readAutoScroll(window.sessionStorage);
  } catch {
    return true;
  }
}
function writeAutoScroll(on: boolean) {
  const value = on ? 'true' : 'false';
  try {
    window.sessionStorage.setItem(AUTO_SCROLL_KEY, value);
  } catch (e) {
    console.error('storing the auto-scroll choice failed', e);
  }
  window.dispatchEvent(new StorageEvent('storage', { key: AUTO_SCROLL_KEY, newValue: value }));
}

const SMALL_BUTTON =
  'inline-flex h-8 shrink-0 items-center gap-1.5 rounded-md border border-border px-2.5 text-sm hover:bg-muted data-[state=open]:bg-muted [&>svg]:size-4';
const CHECK_ITEM = 'flex cursor-default items-center gap-2 rounded px-2 py-1.5 text-sm outline-none select-none data-[highlighted]:bg-muted';

/** A menu entry that is toggled without closing the menu (by click, Space or Enter). */
function MenuCheck({
  checked,
  onToggle,
  children,
  ...data
}: {
  checked: boolean;
  onToggle: () => void;
  children: React.ReactNode;
  [k: `data-${string}`]: string;
}) {
  return (
    <DropdownMenu.CheckboxItem
      className={CHECK_ITEM}
      checked={checked}
      onSelect={(e) => {
        e.preventDefault();
        onToggle();
      }}
      {...data}
    >
      <span className="flex size-4 shrink-0 items-center justify-center rounded border border-border">
        <DropdownMenu.ItemIndicator>
          <Check size={12} aria-hidden />
        </DropdownMenu.ItemIndicator>
      </span>
      {children}
    </DropdownMenu.CheckboxItem>
  );
}

function FilterMenu({
  levels,
  onLevel,
  sources,
  onSource,
}: {
  levels: readonly string[];
  onLevel: (level: string) => void;
  sources: ReadonlySet<LogSourceTag>;
  onSource: (tag: LogSourceTag) => void;
}) {
  const { t } = useTranslation();
  return (
    <DropdownMenu.Root modal={false}>
      <DropdownMenu.Trigger className={SMALL_BUTTON} data-log-filters>
        <SlidersHorizontal aria-hidden />
        {t('logs:manage:select logs level')}
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          align="end"
          sideOffset={4}
          data-log-filter-menu
          className="z-50 w-56 rounded-lg border border-border bg-popover p-1 text-popover-foreground shadow-xl"
        >
          {MENU_LEVELS.map((level) => {
            const { Icon, colour } = LEVEL_STYLES[level];
            return (
              <MenuCheck key={level} checked={levels.includes(level)} onToggle={() => onLevel(level)} data-level-entry={level}>
                <Icon size={14} aria-hidden className={colour} />
                <span className={colour}>{level}</span>
              </MenuCheck>
            );
          })}
          <DropdownMenu.Separator className="my-1 h-px bg-border" />
          <DropdownMenu.Label className="px-2 py-1 text-[11px] font-semibold tracking-wide text-muted-foreground uppercase">Source</DropdownMenu.Label>
          {LOG_SOURCE_TAGS.map(({ key, label }) => {
            const { Icon, colour } = SOURCE_STYLES[key];
            return (
              <MenuCheck key={key} checked={sources.has(key)} onToggle={() => onSource(key)} data-source-entry={key}>
                <Icon size={14} aria-hidden className={colour} />
                <span>{label}</span>
              </MenuCheck>
            );
          })}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

export function LogPage() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const { entries, pending } = useLogEntries(client);
  const levels = useShownLevels();
  const autoScroll = useSyncExternalStore(subscribeStorage, readSessionAutoScroll);
  // Held by the page alone: every visit starts with all sources and no search.
  const [sources, setSources] = useState<ReadonlySet<LogSourceTag>>(() => new Set(ALL_SOURCE_TAGS));
  const [search, setSearch] = useState('');
  const total = useMemo(() => filterBySource(entries, sources), [entries, sources]);
  const shown = useMemo(() => filterBySearchAndLevel(total, search, levels), [total, search, levels]);

  const root = useRef<HTMLDivElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const focusSearch = useCallback(() => searchRef.current?.focus(), []);
  useFindShortcut(root, focusSearch);

  const toggleSource = (tag: LogSourceTag) =>
    setSources((old) => {
      const next = new Set(old);
      if (!next.delete(tag)) next.add(tag);
      return next;
    });
  const autoScrollLabel = t('logs:manage:auto scroll');

  return (
    <div ref={root} className="flex h-full min-h-0 flex-col gap-3 px-6 pt-5 pb-4" data-page="log">
      <header className="flex items-start gap-3">
        <span className="flex size-11 shrink-0 items-center justify-center rounded-xl bg-muted text-foreground">
          <ScrollText size={22} aria-hidden />
        </span>
        <div className="min-w-0">
          <h1 className="text-2xl font-semibold">{t('pages:log:title')}</h1>
          <p className="max-w-prose text-sm text-muted-foreground">What Orvandel has been doing. Filter by level or source, and copy it when you need help.</p>
        </div>
      </header>
      <div role="toolbar" aria-label="Logs" className="flex flex-wrap items-center gap-2">
        <SearchBox className="min-w-48 flex-1" inputClassName="h-8 compact:h-8" value={search} onChange={setSearch} inputRef={searchRef} />
        <FilterMenu levels={levels} onLevel={(level) => void toggleShownLevel(client, level)} sources={sources} onSource={toggleSource} />
        <button type="button" className={SMALL_BUTTON} data-open-log-folder onClick={() => openFolder(`${getStartupInfo().vpmHomeFolder}/${LOG_FOLDER}`)}>
          <FolderOpen aria-hidden />
          {t('settings:button:open logs')}
        </button>
        <button
          type="button"
          aria-label={autoScrollLabel}
          title={autoScrollLabel}
          aria-pressed={autoScroll}
          data-auto-scroll
          onClick={() => writeAutoScroll(!autoScroll)}
          className={`inline-flex size-8 shrink-0 items-center justify-center rounded-md border hover:bg-muted ${
            autoScroll ? 'border-primary bg-secondary text-secondary-foreground' : 'border-transparent text-muted-foreground'
          }`}
        >
          <ArrowDownToLine size={16} aria-hidden />
        </button>
      </div>
      <LogList entries={shown} total={total.length} pending={pending} autoScroll={autoScroll} />
    </div>
  );
}
