// The rules of the title bar's menu bar, as a reducer over pointer and key
// events, so that press-drag and the close delays can be checked without a
// browser. Times are passed in; the component schedules the ticks.

/** An open menu closes this long after the pointer left it. */
export const MENU_LEAVE_MS = 220;
/** An open fly-out closes this long after the pointer left it and its item. */
export const FLYOUT_LEAVE_MS = 50;

export interface MenuState {
  /** The open menu's id. */
  open: string | null;
  /** The open fly-out's id (at most one). */
  flyout: string | null;
  /** A press on a trigger is held: its release decides what happens. */
  pressDrag: boolean;
  /** When the pointer left the menu (trigger, menu and fly-out), while it stays away. */
  leftAt: number | null;
  /** When the pointer left the open fly-out and its item, while it stays away. */
  flyoutLeftAt: number | null;
}

export const CLOSED: MenuState = { open: null, flyout: null, pressDrag: false, leftAt: null, flyoutLeftAt: null };

/** What lies under the pointer when a press ends. */
export type ReleaseTarget =
  | 'item' //        an enabled plain item: it runs
  | 'trigger' //     a menu title or a fly-out's item: nothing changes
  | 'inert' //       a disabled item (such as "Loading…"): nothing changes
  | 'elsewhere'; //  anything else: the menu closes

export function releaseOutcome(target: ReleaseTarget): 'run' | 'keep' | 'close' {
  if (target === 'item') return 'run';
  if (target === 'elsewhere') return 'close';
  return 'keep';
}

export type MenuEvent =
  | { type: 'press'; menu: string }
  | { type: 'hover'; menu: string }
  | { type: 'release'; target: ReleaseTarget }
  | { type: 'enter' }
  | { type: 'leave'; now: number }
  | { type: 'flyoutOpen'; id: string }
  | { type: 'flyoutEnter' }
  | { type: 'flyoutLeave'; now: number }
  | { type: 'plainHover' }
  | { type: 'tick'; now: number }
  | { type: 'escape' }
  | { type: 'outsidePress' }
  | { type: 'ran' };

export function menuReducer(s: MenuState, e: MenuEvent): MenuState {
  switch (e.type) {
    case 'press':
      return { ...CLOSED, open: e.menu, pressDrag: true };
    case 'hover':
      // Hovering a title opens its menu; re-entering the open title only keeps it open.
      if (s.open === e.menu) return { ...s, leftAt: null };
      return { ...CLOSED, open: e.menu, pressDrag: s.pressDrag };
    case 'release': {
      if (!s.pressDrag) return s;
      const outcome = releaseOutcome(e.target);
      return outcome === 'keep' ? { ...s, pressDrag: false } : CLOSED;
    }
    case 'enter':
      return s.leftAt === null ? s : { ...s, leftAt: null };
    case 'leave':
      // While a press is held the release decides, not the pointer's way there.
      if (s.open === null || s.pressDrag) return s;
      return { ...s, leftAt: e.now };
    case 'flyoutOpen':
      if (s.open === null) return s;
      return { ...s, flyout: e.id, flyoutLeftAt: null };
    case 'flyoutEnter':
      return s.flyoutLeftAt === null ? s : { ...s, flyoutLeftAt: null };
    case 'flyoutLeave':
      return s.flyout === null ? s : { ...s, flyoutLeftAt: e.now };
    case 'plainHover':
      return s.flyout === null ? s : { ...s, flyout: null, flyoutLeftAt: null };
    case 'tick': {
      if (s.leftAt !== null && e.now - s.leftAt >= MENU_LEAVE_MS) return CLOSED;
      if (s.flyoutLeftAt !== null && e.now - s.flyoutLeftAt >= FLYOUT_LEAVE_MS) return { ...s, flyout: null, flyoutLeftAt: null };
      return s;
    }
    case 'escape':
    case 'outsidePress':
    case 'ran':
      return s.open === null ? s : CLOSED;
  }
}
