// The "Open Unity" button of the project forms and the manage page, and the
// Library entry's quick open: both run the open flow and follow whether
// Unity runs for the project.
import { useEffect, useMemo, useSyncExternalStore, type CSSProperties, type ReactNode } from 'react';
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';
import { Check, Play } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import { createOpenButtonController, openButtonLook, REFRESH_AFTER_MS, type OpenButtonLook } from '../../lib/openUnity';
import { Spinner } from '../dialogParts';
import { memoShown } from '../memoShown';
import { useProjectControlsShared } from '../projectControls/shared';
import { openUnity } from './flow';

/** Whether Unity runs for each project; the root frame polls it. */
export function useUnityRunningMap(): Record<string, boolean> {
  return (
    useQuery({
      queryKey: ['projectIsUnityLaunchingBatch'],
      queryFn: () => commands.projectIsUnityLaunchingBatch<Record<string, boolean>>(),
      enabled: false,
    }).data ?? {}
  );
}

export interface OpenTarget {
  projectPath: string;
  unityVersion: string | null | undefined;
  unityRevision: string | null | undefined;
}

/** The click handling of one button: the 1 s guard, the opening mark, the flow, and the refresh after it. */
function useOpenButton(client: QueryClient, targetOf: () => OpenTarget, running: boolean) {
  const controller = useMemo(() => createOpenButtonController(), []);
  const state = useSyncExternalStore(controller.store.subscribe, controller.store.get);
  useEffect(() => controller.running(running), [controller, running]);
  useEffect(() => () => controller.dispose(), [controller]);
  const click = () =>
    controller.click(() => {
      const target = targetOf();
      void openUnity(target.projectPath, target.unityVersion, target.unityRevision).finally(() =>
        setTimeout(() => {
          void client.invalidateQueries({ queryKey: ['environmentProjects'] });
          void client.refetchQueries({ queryKey: ['projectIsUnityLaunchingBatch'] });
        }, REFRESH_AFTER_MS),
      );
    });
  return { state, click };
}

const SIZES = { sm: 'h-7 px-2 text-xs', md: 'h-9 px-3 text-sm' } as const;

function useLabels(): Record<OpenButtonLook, ReactNode> {
  const { t } = useTranslation();
  return labelsOf(t);
}

function labelsOf(t: TFunction): Record<OpenButtonLook, ReactNode> {
  return {
    running: (
      <>
        <Check size={13} className="text-green-500" aria-hidden /> Unity Active
      </>
    ),
    opening: (
      <>
        <Spinner className="size-3" /> Opening…
      </>
    ),
    idle: (
      <>
        <Play size={13} aria-hidden /> {t('projects:button:open unity')}
      </>
    ),
  };
}

/** The three labels in one cell: the shown one visible, the cell as wide as the widest. */
function StackedLabels({ labels, shown }: { labels: Record<OpenButtonLook, ReactNode>; shown: OpenButtonLook | null }) {
  return (
    <span className="grid">
      {(['idle', 'opening', 'running'] as const).map((l) => (
        <span
          key={l}
          aria-hidden={l !== shown}
          className={`col-start-1 row-start-1 inline-flex items-center justify-center gap-1 ${l === shown ? '' : 'invisible'}`}
        >
          {labels[l]}
        </span>
      ))}
    </span>
  );
}

/** An inert stand-in of the button with its three labels, for a column that must fit the widest. */
export function OpenUnityButtonSample({ size = 'sm', className = '' }: { size?: keyof typeof SIZES; className?: string }) {
  return (
    <span className={`inline-flex shrink-0 items-center justify-center rounded-md font-medium ${SIZES[size]} ${className}`}>
      <StackedLabels labels={useLabels()} shown={null} />
    </span>
  );
}

type ButtonProps = OpenTarget & {
  size?: keyof typeof SIZES;
  className?: string;
  style?: CSSProperties;
  disabled?: boolean;
  /** Keeps the width of the widest of the three labels. */
  keepWidth?: boolean;
};

/** The button; inside a list's shared answers it takes the list's texts and running map. */
export function OpenUnityButton(props: ButtonProps) {
  const shared = useProjectControlsShared();
  if (shared) return <OpenButton {...shownProps(props)} running={shared.running[props.projectPath] === true} t={shared.t} />;
  return <OwnOpenButton {...props} />;
}

function OwnOpenButton(props: ButtonProps) {
  const running = useUnityRunningMap()[props.projectPath] === true;
  const { t } = useTranslation();
  return <OpenButton {...shownProps(props)} running={running} t={t} />;
}

/** The button's props with what it opens as a function: it only reads that when pressed. */
function shownProps({ projectPath, unityVersion, unityRevision, ...rest }: ButtonProps) {
  return { ...rest, targetOf: () => ({ projectPath, unityVersion, unityRevision }) };
}

// A list's step draws it again only when what it shows changes (what it opens is no part of that).
const OpenButton = memoShown(
  function OpenButton({
    targetOf,
    size = 'sm',
    className = '',
    style,
    disabled = false,
    keepWidth = false,
    running,
    t,
  }: ReturnType<typeof shownProps> & { running: boolean; t: TFunction }) {
    const client = useQueryClient();
    const { state, click } = useOpenButton(client, targetOf, running);
    const look = openButtonLook(running, state.opening);
    const labels = useMemo(() => labelsOf(t), [t]);
    const looks: Record<OpenButtonLook, string> = {
      running: 'border border-border bg-muted text-foreground',
      opening: 'border-0 bg-[#0369a1] text-white shadow-sm',
      idle: 'border-0 bg-[#0369a1] text-white shadow-sm hover:bg-[#075985]',
    };
    return (
      <button
        type="button"
        className={`inline-flex shrink-0 items-center justify-center gap-1 rounded-md font-medium disabled:pointer-events-none disabled:opacity-60 ${SIZES[size]} ${looks[look]} ${className}`}
        style={style}
        disabled={disabled || running || state.guarded}
        title={running ? 'Already running — close it first to open it again' : undefined}
        onClick={(e) => {
          e.stopPropagation();
          click();
        }}
        data-open-unity={look}
      >
        {keepWidth ? <StackedLabels labels={labels} shown={look} /> : labels[look]}
      </button>
    );
  },
  ['t'],
);

/** The Library entry's small open button: a check while Unity runs, else play; disabled while opening. */
export function QuickOpenUnity(props: OpenTarget & { className?: string }) {
  const shared = useProjectControlsShared();
  if (shared) return <QuickOpen {...props} running={shared.running[props.projectPath] === true} />;
  return <OwnQuickOpen {...props} />;
}

function OwnQuickOpen(props: OpenTarget & { className?: string }) {
  return <QuickOpen {...props} running={useUnityRunningMap()[props.projectPath] === true} />;
}

function QuickOpen({ className = '', running, ...target }: OpenTarget & { className?: string; running: boolean }) {
  const client = useQueryClient();
  const { state, click } = useOpenButton(client, () => target, running);
  const label = running ? 'Unity is already running' : 'Open Unity';
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      disabled={running || state.opening}
      className={`inline-flex size-6 shrink-0 items-center justify-center rounded hover:bg-muted disabled:pointer-events-none ${className}`}
      onClick={(e) => {
        e.stopPropagation();
        click();
      }}
      data-quick-open={running ? 'running' : state.opening ? 'opening' : 'idle'}
    >
      {running ? <Check size={13} className="text-green-500" /> : state.opening ? <Spinner className="size-3" /> : <Play size={13} />}
    </button>
  );
}
