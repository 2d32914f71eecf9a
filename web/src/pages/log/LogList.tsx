// The log page's list: a card with a header row that stays on top, and the
// entries as virtualised rows. Messages, targets and paths are drawn as
// text, never as markup.
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import { useTranslation } from 'react-i18next';
import {
  Box,
  Bug,
  CircleX,
  Database,
  Folder,
  Info,
  MessageSquare,
  OctagonAlert,
  Package,
  ScrollText,
  Search,
  Settings,
  Sparkles,
  type LucideIcon,
} from 'lucide-react';
import type { LogEntry } from '../../lib/errors';
import { collapsibleMessage, logCountText, logSourceTag, needsScrollToEnd, projectChipName, LOG_SOURCE_TAGS, type LogSourceTag } from '../../lib/logs';
import { EmptyState, LoadingView } from '../../ui/EmptyState';
import { translatePlain as tp } from '../../ui/translate';
import { commands } from '../../bridge/invoke';
import { toastThrownError } from '../../ui/toasts';

/** Opens a folder in the file explorer; a folder that is gone is told by the command's own error record. */
export function openFolder(path: string) {
  commands.utilOpen({ path, ifNotExists: 'ErrorIfNotExists' }).catch((e: unknown) => toastThrownError(e));
}

interface Look {
  Icon: LucideIcon;
  colour: string;
}

export const LEVEL_STYLES: Record<'Info' | 'Warn' | 'Error' | 'Debug', Look> = {
  Info: { Icon: Info, colour: '' },
  Warn: { Icon: OctagonAlert, colour: 'text-warning' },
  Error: { Icon: CircleX, colour: 'text-destructive' },
  Debug: { Icon: Bug, colour: 'text-info' },
};
const OTHER_LEVEL: Look = LEVEL_STYLES.Info;

export const SOURCE_STYLES: Record<LogSourceTag, Look> = {
  unity: { Icon: Box, colour: 'text-info' },
  blender_database: { Icon: Database, colour: 'text-warning' },
  blender: { Icon: Sparkles, colour: 'text-warning' },
  vpm: { Icon: Package, colour: 'text-primary' },
  settings: { Icon: Settings, colour: 'text-muted-foreground' },
  toast: { Icon: MessageSquare, colour: 'text-muted-foreground' },
};
const SOURCE_LABELS = Object.fromEntries(LOG_SOURCE_TAGS.map((t) => [t.key, t.label])) as Record<LogSourceTag, string>;

const COLUMNS = 'grid grid-cols-[minmax(8.5rem,10rem)_minmax(7rem,8.5rem)_minmax(0,1fr)] gap-x-3';
// A row of one line is as tall as the estimate (16 px of text, 3 px above and below): only
// rows of several lines change the positions measured.
const ROW_ESTIMATE_PX = 22;
const OVERSCAN = 12;

const TIME_FORMAT = new Intl.DateTimeFormat(undefined, { dateStyle: 'short', timeStyle: 'medium' });
function shownTime(time: string): string {
  const at = new Date(time);
  return Number.isNaN(at.getTime()) ? time : TIME_FORMAT.format(at);
}

// The rows' keys: an entry keeps its key while older entries are dropped in front of it.
const keys = new WeakMap<LogEntry, number>();
let lastKey = 0;
function entryKey(entry: LogEntry): number {
  let key = keys.get(entry);
  if (key === undefined) keys.set(entry, (key = ++lastKey));
  return key;
}

function SourceBadge({ tag }: { tag: LogSourceTag }) {
  const { Icon, colour } = SOURCE_STYLES[tag];
  return (
    <span
      data-source-badge={tag}
      className={`mr-1.5 inline-flex items-center gap-1 rounded border border-current px-1 align-top text-[10px] leading-[14px] ${colour}`}
    >
      <Icon size={10} aria-hidden />
      {SOURCE_LABELS[tag]}
    </span>
  );
}

function ProjectChip({ path }: { path: string }) {
  const tooltip = `${tp('logs:open project folder')}\n${path}`;
  return (
    <button
      type="button"
      data-project-chip
      title={tooltip}
      aria-label={tooltip}
      onClick={() => openFolder(path)}
      className="ml-1.5 inline-flex max-w-full items-center gap-1 rounded border border-border px-1.5 align-top text-[10px] leading-[14px] text-muted-foreground hover:bg-muted hover:text-foreground"
    >
      <Folder size={10} aria-hidden />
      <span className="truncate">{projectChipName(path)}</span>
    </button>
  );
}

/** A message of three or more lines: its first line with a marker, the rest below it once the line is clicked. */
function CollapsibleMessage({ first, rest, expanded, onToggle }: { first: string; rest: string; expanded: boolean; onToggle: () => void }) {
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    onToggle();
  };
  return (
    <>
      <span
        role="button"
        tabIndex={0}
        aria-expanded={expanded}
        data-log-first-line
        className="cursor-pointer hover:underline"
        onClick={onToggle}
        onKeyDown={onKey}
      >
        {first}
        {!expanded && (
          <span data-collapsed-marker className="ml-1 text-muted-foreground">
            ...
          </span>
        )}
      </span>
      {expanded && (
        <span className="block" data-log-rest>
          {rest}
        </span>
      )}
    </>
  );
}

const LogRow = memo(function LogRow({
  entry,
  index,
  start,
  expanded,
  onToggle,
  measure,
}: {
  entry: LogEntry;
  index: number;
  start: number;
  expanded: boolean;
  onToggle: (entry: LogEntry) => void;
  measure: (el: Element | null) => void;
}) {
  const tag = logSourceTag(entry.target);
  const { Icon, colour } = LEVEL_STYLES[entry.level as keyof typeof LEVEL_STYLES] ?? OTHER_LEVEL;
  const parts = collapsibleMessage(entry.message);
  return (
    <div
      ref={measure}
      data-index={index}
      data-log-row
      data-level={entry.level}
      className={`absolute inset-x-0 top-0 ${COLUMNS} px-3 py-[3px] text-xs leading-4 hover:bg-muted/70 ${index % 2 === 1 ? 'bg-secondary/35' : ''}`}
      style={{ transform: `translateY(${start}px)` }}
    >
      <span className="text-muted-foreground tabular-nums">{shownTime(entry.time)}</span>
      <span className={`flex items-start gap-1 ${colour}`}>
        <Icon size={12} aria-hidden className="mt-0.5 shrink-0" />
        {entry.level}
      </span>
      <div className="min-w-0 break-words whitespace-pre-wrap" data-log-message>
        {tag && <SourceBadge tag={tag} />}
        {parts ? <CollapsibleMessage first={parts.first} rest={parts.rest} expanded={expanded} onToggle={() => onToggle(entry)} /> : entry.message}
        {entry.project_path && <ProjectChip path={entry.project_path} />}
      </div>
    </div>
  );
});

function Rows({ entries, scrollRef, autoScroll }: { entries: readonly LogEntry[]; scrollRef: React.RefObject<HTMLDivElement | null>; autoScroll: boolean }) {
  const listRef = useRef<HTMLDivElement>(null);
  const [margin, setMargin] = useState(0);
  useLayoutEffect(() => setMargin(listRef.current?.offsetTop ?? 0), []);
  const [expanded, setExpanded] = useState<ReadonlySet<LogEntry>>(() => new Set());
  const toggle = useCallback(
    (entry: LogEntry) =>
      setExpanded((old) => {
        const next = new Set(old);
        if (!next.delete(entry)) next.add(entry);
        return next;
      }),
    [],
  );
  const v = useVirtualizer({
    count: entries.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_ESTIMATE_PX,
    overscan: OVERSCAN,
    getItemKey: (i) => entryKey(entries[i]!),
    scrollMargin: margin,
  });
  // Each change of the drawn list jumps to its end, unless the end is in view already.
  useEffect(() => {
    const el = scrollRef.current;
    if (!autoScroll || !el || entries.length === 0) return;
    if (needsScrollToEnd(el.scrollHeight, el.scrollTop, el.clientHeight)) v.scrollToIndex(entries.length - 1, { align: 'end' });
  }, [entries, autoScroll, v, scrollRef]);
  return (
    <div ref={listRef} className="relative" style={{ height: v.getTotalSize() }}>
      {v.getVirtualItems().map((vi) => {
        const entry = entries[vi.index]!;
        return (
          <LogRow
            key={vi.key}
            entry={entry}
            index={vi.index}
            start={vi.start - margin}
            expanded={expanded.has(entry)}
            onToggle={toggle}
            measure={v.measureElement}
          />
        );
      })}
    </div>
  );
}

export const LogList = memo(function LogList({
  entries,
  total,
  pending,
  autoScroll,
}: {
  entries: readonly LogEntry[];
  total: number;
  pending: boolean;
  autoScroll: boolean;
}) {
  const { t } = useTranslation();
  const scrollRef = useRef<HTMLDivElement>(null);
  let body;
  if (pending) body = <LoadingView />;
  else if (total === 0) body = <EmptyState icon={<ScrollText />} title="No log entries yet" hint="Things Orvandel does will show up here as they happen." />;
  else if (entries.length === 0)
    body = <EmptyState icon={<Search />} title="No entries match" hint="Try a different search, or turn on more levels and sources." />;
  else body = <Rows entries={entries} scrollRef={scrollRef} autoScroll={autoScroll} />;
  return (
    <div ref={scrollRef} className="relative min-h-0 flex-1 overflow-auto rounded-xl border border-border bg-card" data-log-list>
      <div className="min-w-[36rem]">
        <div className={`sticky top-0 z-10 ${COLUMNS} border-b-2 border-primary bg-popover px-3 py-1.5 text-xs font-semibold`} data-log-header>
          <span>{t('logs:time')}</span>
          <span>{t('logs:level')}</span>
          <span className="flex items-center justify-between gap-2">
            <span>{t('logs:message')}</span>
            <span className="font-normal text-muted-foreground tabular-nums" data-log-count>
              {logCountText(entries.length, total)}
            </span>
          </span>
        </div>
        {body}
      </div>
    </div>
  );
});
