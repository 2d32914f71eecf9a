// The Activity panel: a project's (or Blender version's) activity lines by
// day, with a filter, a composer for manual updates, and deleting and
// clearing.
import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState, type ComponentType, type RefObject } from 'react';
import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useVirtualizer } from '@tanstack/react-virtual';
import { useTranslation } from 'react-i18next';
import {
  Activity,
  Archive,
  ChevronDown,
  ChevronRight,
  FolderOpen,
  FolderPlus,
  ImageUp,
  PackageCheck,
  PackageMinus,
  PackagePlus,
  Pencil,
  Play,
  Star,
  StickyNote,
  Tag,
  Trash2,
  type LucideProps,
} from 'lucide-react';
import { commands } from '../../bridge/invoke';
import {
  ACTIVITY_FILTERS,
  composerKeyAction,
  composerText,
  groupActivity,
  groupExpanded,
  kindStyle,
  localDay,
  toggleDay,
  type DayLabel,
  type KindColour,
  type KindIcon,
  type LogActivity,
} from '../../lib/activity';
import { SectionCard } from '../widgets';
import { toastSuccess, toastThrownError } from '../toasts';
import { translatePlain } from '../translate';
import { confirmClear, IconButton, invalidateLog, useProjectLog, When, type LogTarget } from './shared';

const ICONS: Record<KindIcon, ComponentType<LucideProps>> = {
  'package-plus': PackagePlus,
  'package-minus': PackageMinus,
  'package-check': PackageCheck,
  play: Play,
  star: Star,
  'sticky-note': StickyNote,
  'folder-plus': FolderPlus,
  tag: Tag,
  'image-up': ImageUp,
  archive: Archive,
  pencil: Pencil,
};

const COLOURS: Record<KindColour, string> = {
  emerald: 'bg-emerald-500/15 text-emerald-500',
  red: 'bg-red-500/15 text-red-500',
  sky: 'bg-sky-500/15 text-sky-500',
  violet: 'bg-violet-500/15 text-violet-500',
  yellow: 'bg-yellow-500/15 text-yellow-500',
  amber: 'bg-amber-500/15 text-amber-500',
  muted: 'bg-muted text-muted-foreground',
  foreground: 'bg-foreground/10 text-foreground',
};

/** Opens the identifier's log folder, or the folder of every log when it has none yet. */
async function openLogFolder(target: LogTarget) {
  try {
    const folder =
      (await commands.projectLogsFolderPath<string | null>({ identifier: target.identifier, displayName: target.displayName })) ??
      (await commands.projectLogsDirGet<string>());
    await commands.utilOpen({ path: folder, ifNotExists: 'CreateFolderIfNotExists' });
  } catch (e) {
    toastThrownError(e);
  }
}

function dayLabel(label: DayLabel, t: (key: string) => string) {
  return label.kind === 'today' ? t('logs:day:today') : label.kind === 'yesterday' ? t('logs:day:yesterday') : label.text;
}

// An entry draws again only when it changes: not for a key typed in the composer or a group toggled.
const Entry = memo(function Entry({
  entry,
  onDelete,
  measure,
  index,
}: {
  entry: LogActivity;
  onDelete: (id: string) => void;
  /** In a virtual list: the measuring ref and the entry's index there. */
  measure?: (el: HTMLLIElement | null) => void;
  index?: number;
}) {
  const { t } = useTranslation();
  const style = kindStyle(entry.kind);
  const Icon = ICONS[style.icon];
  return (
    <li ref={measure} data-index={index} className="group/entry relative flex gap-2.5 py-1.5 pl-0.5" data-activity-entry={entry.id} data-kind={entry.kind}>
      <span aria-hidden className="absolute bottom-0 left-[0.78rem] top-0 w-px bg-border" />
      <span className={`relative z-[1] mt-0.5 flex size-6 shrink-0 items-center justify-center rounded-full ring-2 ring-card ${COLOURS[style.colour]}`}>
        <Icon size={13} aria-hidden />
      </span>
      <div className="min-w-0 flex-1">
        <p className="whitespace-pre-wrap break-words text-sm" data-activity-message>
          {entry.message}
        </p>
        <p className="text-xs text-muted-foreground">
          {t(entry.source === 'auto' ? 'logs:activity:source:auto' : 'logs:activity:source:manual')} · <When at={entry.at} />
        </p>
      </div>
      <div className="flex shrink-0 items-start gap-0.5 opacity-0 group-hover/entry:opacity-100 focus-within:opacity-100">
        {entry.path && (
          <IconButton
            label={t('logs:activity:tooltip:show in folder')}
            onClick={() => void commands.utilRevealInExplorer({ path: entry.path }).catch((e) => toastThrownError(e))}
          >
            <FolderOpen />
          </IconButton>
        )}
        <IconButton label={t('logs:activity:tooltip:delete entry')} className="hover:text-destructive" onClick={() => onDelete(entry.id)}>
          <Trash2 />
        </IconButton>
      </div>
    </li>
  );
});

/** Groups longer than this draw only the entries in view. */
const VIRTUAL_FROM = 60;

/** A day's entries; a long day draws only those in the scrolled view of `scrollRef`. */
function GroupEntries({
  entries,
  onDelete,
  scrollRef,
}: {
  entries: readonly LogActivity[];
  onDelete: (id: string) => void;
  scrollRef: RefObject<HTMLDivElement | null>;
}) {
  if (entries.length < VIRTUAL_FROM) {
    return (
      <ol className="mb-1">
        {entries.map((entry) => (
          <Entry key={entry.id} entry={entry} onDelete={onDelete} />
        ))}
      </ol>
    );
  }
  return <VirtualEntries entries={entries} onDelete={onDelete} scrollRef={scrollRef} />;
}

function VirtualEntries({
  entries,
  onDelete,
  scrollRef,
}: {
  entries: readonly LogActivity[];
  onDelete: (id: string) => void;
  scrollRef: RefObject<HTMLDivElement | null>;
}) {
  const listRef = useRef<HTMLDivElement>(null);
  const [margin, setMargin] = useState(0);
  useLayoutEffect(() => {
    const list = listRef.current;
    const scroller = scrollRef.current;
    if (!list || !scroller) return;
    setMargin(list.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop);
  }, [scrollRef, entries]);
  const v = useVirtualizer({
    count: entries.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => 52,
    getItemKey: (i) => entries[i].id,
    overscan: 8,
    scrollMargin: margin,
    initialRect: { width: 0, height: 384 },
  });
  const shown = v.getVirtualItems();
  return (
    <div ref={listRef} className="relative mb-1" style={{ height: v.getTotalSize() }}>
      <ol className="absolute inset-x-0 top-0" style={{ transform: `translateY(${(shown[0]?.start ?? margin) - margin}px)` }}>
        {shown.map((vi) => (
          <Entry key={vi.key} entry={entries[vi.index]} onDelete={onDelete} measure={v.measureElement} index={vi.index} />
        ))}
      </ol>
    </div>
  );
}

/** The field for a manual update: its text lives here, so that typing draws the field alone. */
function Composer({ identifier, client }: { identifier: string; client: QueryClient }) {
  const { t } = useTranslation();
  const [text, setText] = useState('');
  const [adding, setAdding] = useState(false);
  const send = composerText(text);
  const add = async () => {
    if (send === null || adding) return;
    setAdding(true);
    try {
      await commands.projectLogsAddManualActivity({ identifier, message: send });
      setText('');
      void invalidateLog(client, identifier);
    } catch (e) {
      toastThrownError(e);
    } finally {
      setAdding(false);
    }
  };
  return (
    <div className="mb-2 flex items-center gap-2">
      <Pencil size={14} aria-hidden className="shrink-0 text-muted-foreground" />
      <input
        aria-label="New update"
        className="h-8 min-w-0 flex-1 rounded-md border border-border bg-transparent px-2 text-sm"
        placeholder={t('logs:activity:placeholder:add an update')}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (composerKeyAction('activity', e.nativeEvent) !== 'submit') return;
          e.preventDefault();
          void add();
        }}
      />
      <button
        type="button"
        className="h-8 shrink-0 rounded-md bg-primary px-3 text-xs font-medium text-primary-foreground disabled:opacity-50"
        disabled={send === null || adding}
        onClick={() => void add()}
      >
        {t('general:button:add')}
      </button>
    </div>
  );
}

export function ActivityPanel({ target, className = '' }: { target: LogTarget; className?: string }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const log = useProjectLog(target);
  const [filter, setFilter] = useState('all');
  const [toggled, setToggled] = useState<ReadonlySet<string>>(() => new Set());
  const { identifier } = target;
  // A panel kept from one project to the next starts over with the next one: all entries, the
  // days folded as they open, the list at its top and an empty update field.
  const [shownFor, setShownFor] = useState(identifier);
  if (shownFor !== identifier) {
    setShownFor(identifier);
    setFilter('all');
    setToggled(new Set());
  }
  // Grouped again when the log, the filter or the day changes, not on every draw.
  const today = localDay(Date.now());
  const groups = useMemo(() => groupActivity(log.activity, filter, Date.now()), [log.activity, filter, today]); // eslint-disable-line react-hooks/exhaustive-deps
  const scrollRef = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (scrollRef.current) scrollRef.current.scrollTop = 0;
  }, [identifier]);

  const remove = useCallback(
    async (id: string) => {
      try {
        await commands.projectLogsDeleteActivity({ identifier, id });
      } catch (e) {
        toastThrownError(e);
      }
      void invalidateLog(client, identifier);
    },
    [client, identifier],
  );
  const onDelete = useCallback((id: string) => void remove(id), [remove]);
  const clear = async () => {
    if (!(await confirmClear('activity'))) return;
    try {
      await commands.projectLogsClearActivity({ identifier });
      toastSuccess(translatePlain('logs:toast:cleared activity'));
    } catch (e) {
      toastThrownError(e);
    }
    void invalidateLog(client, identifier);
  };

  const actions = (
    <div className="flex items-center gap-1">
      <select
        aria-label="Filter activity"
        className="h-6 w-36 rounded-full border border-border bg-card px-2 text-xs"
        value={filter}
        onChange={(e) => setFilter(e.target.value)}
      >
        {ACTIVITY_FILTERS.map((f) => (
          <option key={f.value} value={f.value}>
            {t(f.labelKey)}
          </option>
        ))}
      </select>
      {(log.activity.length > 0 || log.notes.length > 0) && (
        <IconButton label={t('logs:activity:tooltip:open log folder')} onClick={() => void openLogFolder(target)}>
          <FolderOpen />
        </IconButton>
      )}
      {log.activity.length > 0 && (
        <IconButton label={t('logs:activity:tooltip:clear')} className="hover:text-destructive" onClick={() => void clear()}>
          <Trash2 />
        </IconButton>
      )}
    </div>
  );

  return (
    <div className={className} data-activity-panel={identifier}>
      <SectionCard title={t('logs:activity:title')} icon={<Activity />} action={actions} className="h-full">
        <Composer key={identifier} identifier={identifier} client={client} />
        {groups.length === 0 ? (
          <div className="flex flex-col items-center gap-2 py-6 text-sm text-muted-foreground" data-activity-empty>
            <Activity size={20} aria-hidden />
            {log.activity.length === 0 ? t('logs:activity:empty') : t('logs:activity:empty filtered')}
          </div>
        ) : (
          <div ref={scrollRef} className="max-h-96 overflow-y-auto pr-1">
            {groups.map((g, i) => {
              const open = groupExpanded(i, g.day, toggled);
              const label = dayLabel(g.label, t);
              return (
                <section key={g.day} data-day={g.day} data-day-label={label}>
                  <button
                    type="button"
                    aria-expanded={open}
                    className="sticky top-0 z-[2] flex w-full items-center gap-1.5 bg-card py-1 text-left text-xs font-semibold text-muted-foreground hover:text-foreground"
                    onClick={() => setToggled((s) => toggleDay(s, g.day))}
                  >
                    {open ? <ChevronDown size={13} aria-hidden /> : <ChevronRight size={13} aria-hidden />}
                    <span>{label}</span>
                    <span className="rounded-full bg-muted px-1.5 text-[10px] tabular-nums">{g.entries.length}</span>
                  </button>
                  {open && <GroupEntries entries={g.entries} onDelete={onDelete} scrollRef={scrollRef} />}
                </section>
              );
            })}
          </div>
        )}
      </SectionCard>
    </div>
  );
}
