// The row state a project form gives its controls, the button that knows
// it, and the two tooltip wrappers that show either the row's reason
// (missing or invalid project) or an element's own tooltip.
import { createContext, forwardRef, useContext, type ButtonHTMLAttributes, type ReactElement, type ReactNode } from 'react';
import { Tooltip } from 'radix-ui';
import { useTranslation } from 'react-i18next';
import { rowButtonState } from '../../lib/projectControls';
import type { RowState } from '../../lib/projectRow';
import { translateRich } from '../translate';
import './texts';

export const RowStateContext = createContext<RowState>({ removed: false, invalid: false, loading: false });
export const useRowState = () => useContext(RowStateContext);

const TIP = 'z-50 max-w-xs rounded border border-border bg-popover px-2 py-1 text-xs text-popover-foreground shadow';

function Tip({ content, children }: { content: ReactNode; children: ReactElement }) {
  return (
    <Tooltip.Root>
      <Tooltip.Trigger asChild>{children}</Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content sideOffset={4} className={TIP}>
          {content}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}

/** Wraps the child (a DOM element, which takes the trigger's props) in a tooltip with the row's reason, only in a removed or invalid row. */
export function RowReasonTooltip({ children }: { children: ReactElement }) {
  const { t } = useTranslation();
  const { reasonKey } = rowButtonState(useRowState());
  if (!reasonKey) return children;
  return <Tip content={t(reasonKey)}>{children}</Tip>;
}

/** Wraps the child in its own tooltip, only in a normal row (and only when there is one). */
export function NormalRowTooltip({ content, children }: { content: ReactNode; children: ReactElement }) {
  const { reasonKey } = rowButtonState(useRowState());
  if (reasonKey || content == null || content === '') return children;
  return <Tip content={content}>{children}</Tip>;
}

type RowAwareProps = Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'disabled'> & {
  disabled?: boolean;
  /** The button's own tooltip in a normal row: a translation key, rendered with its markup. */
  tooltipKey?: string | null;
};

/**
 * A button of a project form: in a removed or invalid row always disabled,
 * with the reason as its tooltip; otherwise disabled when asked, while the
 * list loads. A disabled one still takes the pointer (aria-disabled), so
 * that its tooltip shows; its presses do nothing.
 */
export const RowAwareButton = forwardRef<HTMLButtonElement, RowAwareProps>(function RowAwareButton(
  { disabled = false, tooltipKey, onClick, onPointerDown, className = '', ...rest },
  ref,
) {
  const state = rowButtonState(useRowState(), disabled);
  const button = (
    <button
      ref={ref}
      type="button"
      aria-disabled={state.disabled || undefined}
      data-disabled={state.disabled || undefined}
      className={`${className} aria-disabled:cursor-not-allowed aria-disabled:opacity-50`}
      onClick={(e) => {
        if (state.disabled) e.preventDefault();
        else onClick?.(e);
      }}
      onPointerDown={(e) => {
        if (!state.disabled) onPointerDown?.(e);
      }}
      {...rest}
    />
  );
  // One tooltip trigger on the button itself: the row's reason, else its own tooltip.
  if (state.reasonKey) return <RowReasonTooltip>{button}</RowReasonTooltip>;
  return <NormalRowTooltip content={tooltipKey ? translateRich(tooltipKey) : null}>{button}</NormalRowTooltip>;
});
