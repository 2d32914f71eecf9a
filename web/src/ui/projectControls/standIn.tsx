// A menu or select of a project form mounts its machinery (the popper, the
// collection, the focus and dismiss layers) at its first press: until then a
// plain button of the same look, text and attributes stands in, so that a
// row of a long list mounts cheaply. The press that arms it opens it, as the
// real trigger would have.
import { useState, type ButtonHTMLAttributes, type KeyboardEvent, type PointerEvent, type ReactNode } from 'react';
import { Select } from 'radix-ui';
import { Check } from 'lucide-react';

/** The keys that open a closed select or menu from its trigger. */
const OPEN_KEYS = new Set([' ', 'Enter', 'ArrowUp', 'ArrowDown']);

/** Whether the control is armed (its real trigger mounted, open), and the arming. */
export function useArmed() {
  const [armed, setArmed] = useState(false);
  return { armed, arm: () => setArmed(true) };
}

type StandInProps = Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'onPointerDown' | 'onKeyDown'> & {
  /** Arms the control, which then mounts open. */
  onArm: () => void;
  /** The role and popup kind of the real trigger. */
  popup: 'listbox' | 'menu';
};

/** The stand-in trigger: a button that arms its control on the press that would open it. */
export function StandInTrigger({ onArm, popup, disabled, children, onClick, ...rest }: StandInProps) {
  const press = (e: PointerEvent<HTMLButtonElement>) => {
    if (disabled || e.button !== 0 || e.ctrlKey) return;
    // As the real triggers: a select opens on the press of a mouse only (a touch opens it on its click), a menu on any.
    if (popup === 'listbox' && e.pointerType !== 'mouse') return;
    // The real trigger opens on this press; without it the focus would stay on a button about to go.
    e.preventDefault();
    onArm();
  };
  const key = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (disabled || !OPEN_KEYS.has(e.key)) return;
    e.preventDefault();
    onArm();
  };
  const attributes =
    popup === 'listbox'
      ? { role: 'combobox', 'aria-autocomplete': 'none' as const, 'aria-expanded': false }
      : { 'aria-haspopup': 'menu' as const, 'aria-expanded': false };
  return (
    <button
      type="button"
      {...attributes}
      data-state="closed"
      data-disabled={disabled ? '' : undefined}
      disabled={disabled}
      onPointerDown={press}
      onKeyDown={key}
      onClick={(e) => {
        onClick?.(e);
        // A press without a pointer (a script's click, a touch): open as the real trigger would.
        if (!disabled) onArm();
      }}
      {...rest}
    >
      {children}
    </button>
  );
}

/** One option of a form's select. */
export type SelectMenuOption = { value: string; label: ReactNode; disabled?: boolean };

/** The open list of a form's select (the editor and category selects): each option with a tick on the chosen one. */
export function SelectMenu({ options }: { options: readonly SelectMenuOption[] }) {
  return (
    <Select.Portal>
      <Select.Content
        position="popper"
        sideOffset={4}
        className="z-50 min-w-[var(--radix-select-trigger-width)] rounded-md border border-border bg-popover p-1 text-popover-foreground shadow-lg"
      >
        <Select.Viewport>
          {options.map((o) => (
            <Select.Item
              key={o.value}
              value={o.value}
              disabled={o.disabled}
              className="relative flex cursor-default select-none items-center rounded py-1 pl-6 pr-2 text-sm outline-none data-[disabled]:opacity-50 data-[highlighted]:bg-muted"
            >
              <Select.ItemIndicator className="absolute left-1.5 inline-flex">
                <Check size={13} />
              </Select.ItemIndicator>
              <Select.ItemText>{o.label}</Select.ItemText>
            </Select.Item>
          ))}
        </Select.Viewport>
      </Select.Content>
    </Select.Portal>
  );
}
