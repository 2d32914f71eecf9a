// The title bar's menu bar: menus open on press or hover, and a press held
// on a title can be dragged to an item and released to run it. The rules
// are the reducer of lib/menuBar; this file wires it to the pointer.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useReducer,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type ReactNode,
} from 'react';
import { createPortal } from 'react-dom';
import { ChevronRight } from 'lucide-react';
import { CLOSED, FLYOUT_LEAVE_MS, MENU_LEAVE_MS, menuReducer, releaseOutcome, type MenuEvent, type MenuState, type ReleaseTarget } from '../lib/menuBar';
import { menuKeyTarget } from '../lib/widgets';

const MENU_Z = 2147483000;
const FLYOUT_Z = 2147483001;

interface MenuBarApi {
  state: MenuState;
  send: (e: MenuEvent) => void;
}
const MenuBarContext = createContext<MenuBarApi | null>(null);
const FlyoutContext = createContext<boolean>(false);

function useMenuBar(): MenuBarApi {
  const api = useContext(MenuBarContext);
  if (!api) throw new Error('menu outside a MenuBarProvider');
  return api;
}

/** What the pointer is over when a press ends. */
function releaseTargetAt(x: number, y: number): ReleaseTarget {
  const el = document.elementFromPoint(x, y);
  if (!el) return 'elsewhere';
  const item = el.closest('[data-menu-item]');
  if (item) return item.hasAttribute('data-disabled') ? 'inert' : 'item';
  if (el.closest('[data-menu-trigger], [data-submenu-trigger]')) return 'trigger';
  return 'elsewhere';
}

/** Holds which menu is open; one per menu bar. */
export function MenuBarProvider({ children }: { children: ReactNode }) {
  const [state, dispatch] = useReducer(menuReducer, CLOSED);
  const stateRef = useRef(state);
  stateRef.current = state;
  const send = useCallback((e: MenuEvent) => dispatch(e), []);

  // The close delays: one tick when the delay of the latest leave has passed.
  useEffect(() => {
    const waits: number[] = [];
    if (state.leftAt !== null) waits.push(state.leftAt + MENU_LEAVE_MS);
    if (state.flyoutLeftAt !== null) waits.push(state.flyoutLeftAt + FLYOUT_LEAVE_MS);
    if (waits.length === 0) return;
    const at = Math.min(...waits);
    const timer = setTimeout(() => dispatch({ type: 'tick', now: Math.max(performance.now(), at) }), Math.max(0, at - performance.now()));
    return () => clearTimeout(timer);
  }, [state.leftAt, state.flyoutLeftAt]);

  useEffect(() => {
    if (state.open === null) return;
    const onUp = (e: PointerEvent) => {
      if (!stateRef.current.pressDrag) return;
      const target = releaseTargetAt(e.clientX, e.clientY);
      if (releaseOutcome(target) === 'run') {
        const item = document.elementFromPoint(e.clientX, e.clientY)?.closest<HTMLElement>('[data-menu-item]');
        item?.click();
      }
      dispatch({ type: 'release', target });
    };
    const onDown = (e: PointerEvent) => {
      if ((e.target as Element | null)?.closest?.('[data-menu-region]')) return;
      dispatch({ type: 'outsidePress' });
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') dispatch({ type: 'escape' });
    };
    document.addEventListener('pointerup', onUp, true);
    document.addEventListener('pointerdown', onDown, true);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerup', onUp, true);
      document.removeEventListener('pointerdown', onDown, true);
      document.removeEventListener('keydown', onKey);
    };
  }, [state.open]);

  return <MenuBarContext.Provider value={{ state, send }}>{children}</MenuBarContext.Provider>;
}

/** Moves the focus between the items of one menu with the arrow keys. */
function onMenuKeyDown(e: ReactKeyboardEvent<HTMLElement>) {
  const items = [...e.currentTarget.querySelectorAll<HTMLElement>(':scope > [role=menuitem]:not([data-disabled])')];
  const next = menuKeyTarget(e.key, items.indexOf(document.activeElement as HTMLElement), items.length);
  if (next === null) return;
  e.preventDefault();
  items[next]?.focus();
}

function usePlacement(anchor: React.RefObject<HTMLElement | null>, open: boolean, side: 'below' | 'right') {
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    if (!open || !anchor.current) return setPos(null);
    const r = anchor.current.getBoundingClientRect();
    setPos(side === 'below' ? { left: r.left, top: r.bottom + 4 } : { left: r.right, top: r.top - 4 });
  }, [open, anchor, side]);
  return pos;
}

const panel = 'min-w-48 rounded-md border border-border bg-card p-1 text-sm text-foreground shadow-lg outline-none';
const itemClass =
  'flex w-full cursor-default select-none items-center gap-2 rounded px-2 py-1.5 text-left outline-none hover:bg-muted focus-visible:bg-muted data-[disabled]:text-muted-foreground data-[disabled]:hover:bg-transparent';

/** One menu of the bar: its title and, while open, its items below it. */
export function Menu({ id, label, children }: { id: string; label: ReactNode; children: ReactNode }) {
  const { state, send } = useMenuBar();
  const open = state.open === id;
  const trigger = useRef<HTMLButtonElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const pos = usePlacement(trigger, open, 'below');
  const leave = () => send({ type: 'leave', now: performance.now() });
  return (
    <>
      <button
        ref={trigger}
        type="button"
        data-menu-trigger
        data-menu-region
        data-state={open ? 'open' : 'closed'}
        aria-haspopup="menu"
        aria-expanded={open}
        className="rounded px-2 py-0.5 text-xs hover:bg-muted data-[state=open]:bg-muted"
        onPointerDown={(e) => {
          if (e.button !== 0) return;
          e.preventDefault();
          send({ type: 'press', menu: id });
        }}
        onPointerEnter={() => send({ type: 'hover', menu: id })}
        onPointerLeave={leave}
        onClick={(e) => {
          // A keyboard press opens the menu with its first item focused.
          if (e.detail !== 0) return;
          send({ type: 'hover', menu: id });
          requestAnimationFrame(() => content.current?.querySelector<HTMLElement>('[role=menuitem]:not([data-disabled])')?.focus());
        }}
      >
        {label}
      </button>
      {open &&
        pos &&
        createPortal(
          <div
            ref={content}
            role="menu"
            data-menu-content
            data-menu-region
            aria-label={typeof label === 'string' ? label : undefined}
            className={panel}
            style={{ position: 'fixed', left: pos.left, top: pos.top, zIndex: MENU_Z }}
            onPointerEnter={() => send({ type: 'enter' })}
            onPointerLeave={leave}
            onKeyDown={onMenuKeyDown}
          >
            {children}
          </div>,
          document.body,
        )}
    </>
  );
}

/** A plain item: a click, or the release of a press-drag over it, runs it and closes the menu. */
export function MenuItem({ onSelect, disabled, children }: { onSelect?: () => void; disabled?: boolean; children: ReactNode }) {
  const { send } = useMenuBar();
  const inFlyout = useContext(FlyoutContext);
  return (
    <button
      type="button"
      role="menuitem"
      data-menu-item
      data-disabled={disabled ? '' : undefined}
      aria-disabled={disabled || undefined}
      tabIndex={-1}
      className={itemClass}
      onPointerEnter={() => !inFlyout && send({ type: 'plainHover' })}
      onClick={() => {
        if (disabled) return;
        send({ type: 'ran' });
        onSelect?.();
      }}
    >
      {children}
    </button>
  );
}

export function MenuSeparator() {
  return <div role="separator" className="-mx-1 my-1 h-px bg-border" />;
}

/** An item with a fly-out to its right, opened on hover, focus or click. */
export function SubMenu({ id, label, children }: { id: string; label: ReactNode; children: ReactNode }) {
  const { state, send } = useMenuBar();
  const open = state.flyout === id;
  const item = useRef<HTMLButtonElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const pos = usePlacement(item, open, 'right');
  const show = () => {
    if (!open) send({ type: 'flyoutOpen', id });
    else send({ type: 'flyoutEnter' });
  };
  const leave = () => send({ type: 'flyoutLeave', now: performance.now() });
  return (
    <>
      <button
        ref={item}
        type="button"
        role="menuitem"
        aria-haspopup="menu"
        aria-expanded={open}
        data-submenu-trigger
        tabIndex={-1}
        className={`${itemClass} justify-between ${open ? 'bg-muted' : ''}`}
        onPointerEnter={show}
        onPointerLeave={leave}
        onFocus={show}
        onClick={show}
        onKeyDown={(e) => {
          if (e.key !== 'ArrowRight' && e.key !== 'Enter' && e.key !== ' ') return;
          e.preventDefault();
          show();
          requestAnimationFrame(() => content.current?.querySelector<HTMLElement>('[role=menuitem]')?.focus());
        }}
      >
        <span>{label}</span>
        <ChevronRight size={14} className="text-muted-foreground" />
      </button>
      {open &&
        pos &&
        createPortal(
          <FlyoutContext.Provider value={true}>
            <div
              ref={content}
              role="menu"
              data-menu-region
              aria-label={typeof label === 'string' ? label : undefined}
              className={panel}
              style={{ position: 'fixed', left: pos.left, top: pos.top, zIndex: FLYOUT_Z }}
              onPointerEnter={() => {
                send({ type: 'flyoutEnter' });
                send({ type: 'enter' });
              }}
              onPointerLeave={() => {
                leave();
                send({ type: 'leave', now: performance.now() });
              }}
              onKeyDown={(e) => {
                if (e.key === 'ArrowLeft') {
                  e.preventDefault();
                  send({ type: 'plainHover' });
                  item.current?.focus();
                } else onMenuKeyDown(e);
              }}
            >
              {children}
            </div>
          </FlyoutContext.Provider>,
          document.body,
        )}
    </>
  );
}
