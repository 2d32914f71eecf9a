// The floating menu drawn at a pointer position, its items and separator,
// and the status section.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { Check } from 'lucide-react';
import { menuKeyTarget, placeMenu, statusChoice, statusColour, STATUSES, type StatusKey } from '../../lib/widgets';
import './texts';

export interface MenuAt {
  x: number;
  y: number;
}

const menuItems = (box: HTMLElement | null) =>
  [...(box?.querySelectorAll<HTMLElement>('[role=menuitem], [role=menuitemcheckbox], [role=menuitemradio]') ?? [])].filter(
    (e) => !(e as HTMLButtonElement).disabled,
  );

/** Arrows, Home and End move the focus among the items of the menu the event reached; true when the key did. */
export function moveMenuFocus(e: ReactKeyboardEvent<HTMLElement>): boolean {
  const items = menuItems(e.currentTarget);
  const next = menuKeyTarget(e.key, items.indexOf(document.activeElement as HTMLElement), items.length);
  if (next === null) return false;
  e.preventDefault();
  e.stopPropagation();
  items[next]!.focus({ preventScroll: true });
  return true;
}

/** A menu at a point: the first item takes the focus; arrows, Home and End move; Escape and Tab close it. */
export function FloatingMenu({
  x,
  y,
  onClose,
  anchor = 'below',
  children,
  label,
}: MenuAt & { onClose: () => void; anchor?: 'below' | 'above'; children: ReactNode; label?: string }) {
  const box = useRef<HTMLDivElement>(null);
  // "above" is measured off-screen first.
  const [pos, setPos] = useState<{ left: number; top: number } | null>(anchor === 'above' ? null : { left: x, top: y });
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    setPos(placeMenu({ x, y }, { width: r.width, height: r.height }, { width: window.innerWidth, height: window.innerHeight }, anchor));
  }, [x, y, anchor]);
  // The element that opened the menu (its button, or the row control a right-click or the
  // menu key came from) gets the focus back when the menu closes and nothing else took it.
  const [opener] = useState(() => (document.activeElement instanceof HTMLElement && document.activeElement !== document.body ? document.activeElement : null));
  useEffect(() => {
    menuItems(box.current)[0]?.focus({ preventScroll: true });
    return () => {
      const now = document.activeElement;
      if (!now || now === document.body) opener?.focus({ preventScroll: true });
    };
  }, [opener]);
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      onClose();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [onClose]);
  const onKeyDown = (e: ReactKeyboardEvent<HTMLElement>) => {
    if (e.key === 'Tab') {
      // Tab leaves the menu rather than walking into the page behind it.
      e.preventDefault();
      onClose();
      return;
    }
    moveMenuFocus(e);
  };
  return createPortal(
    <>
      <button
        type="button"
        aria-label="Close menu"
        tabIndex={-1}
        className="fixed inset-0 z-[60] cursor-default bg-transparent"
        onClick={onClose}
        onContextMenu={(e) => {
          e.preventDefault();
          onClose();
        }}
      />
      <div
        ref={box}
        role="menu"
        aria-label={label}
        data-floating-menu
        className="fixed z-[61] flex w-56 flex-col rounded-lg border border-border bg-popover p-1 text-popover-foreground shadow-xl"
        style={pos ? { left: pos.left, top: pos.top } : { left: -9999, top: -9999 }}
        onContextMenu={(e) => e.preventDefault()}
        onKeyDown={onKeyDown}
      >
        {children}
      </div>
    </>,
    document.body,
  );
}

export function MenuItem({
  icon,
  dotColor,
  label,
  destructive,
  active,
  disabled,
  onClick,
}: {
  icon?: ReactNode;
  dotColor?: string;
  label: ReactNode;
  destructive?: boolean;
  active?: boolean;
  disabled?: boolean;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      role="menuitem"
      disabled={disabled}
      data-active={active || undefined}
      className={`flex w-full items-center gap-2 rounded px-2 py-1.5 text-left text-sm hover:bg-muted disabled:pointer-events-none disabled:opacity-50 ${destructive ? 'text-destructive' : ''} ${active ? 'bg-secondary' : ''}`}
      onClick={onClick}
    >
      {icon && <span className="flex size-4 shrink-0 items-center justify-center [&>svg]:size-4">{icon}</span>}
      {dotColor && <span aria-hidden className="size-2.5 shrink-0 rounded-full" style={{ background: dotColor }} />}
      <span className="min-w-0 flex-1 truncate">{label}</span>
      {active && <Check size={14} className="shrink-0" aria-hidden />}
    </button>
  );
}

export function MenuSeparator() {
  return <div role="separator" className="my-1 h-px bg-border" />;
}

export function StatusSection({
  current,
  colours,
  onSetStatus,
}: {
  current: string | null;
  colours?: Record<string, string> | null;
  onSetStatus: (key: StatusKey | null) => void;
}) {
  const { t } = useTranslation();
  return (
    <div role="group" aria-label={t('status:set status')}>
      <div className="px-2 pb-0.5 pt-1 text-[11px] font-semibold uppercase tracking-wide text-muted-foreground">{t('status:set status')}</div>
      {STATUSES.map((s) => (
        <MenuItem
          key={s.key}
          dotColor={statusColour(s.key, colours)}
          label={t(s.label)}
          active={current === s.key}
          onClick={() => onSetStatus(statusChoice(current, s.key))}
        />
      ))}
    </div>
  );
}

/** A menu at a pointer position, opened by a right-click. */
export function useMenuAt() {
  const [at, setAt] = useState<MenuAt | null>(null);
  return {
    at,
    open: (e: { clientX: number; clientY: number; preventDefault: () => void; stopPropagation?: () => void }) => {
      e.preventDefault();
      e.stopPropagation?.();
      setAt({ x: e.clientX, y: e.clientY });
    },
    /** The menu key (or Shift+F10) on a control inside opens the menu below that control. */
    openByKey: (e: ReactKeyboardEvent) => {
      if (e.key !== 'ContextMenu' && !(e.key === 'F10' && e.shiftKey)) return;
      e.preventDefault();
      e.stopPropagation();
      const r = (e.target as HTMLElement).getBoundingClientRect();
      setAt({ x: r.left, y: r.bottom + 4 });
    },
    close: () => setAt(null),
  };
}
