// A text field with a list of suggestions under it, for picking one item of
// many by typing. The list is the command palette component's, so its fuzzy
// match filters and ranks the entries.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Command, defaultFilter } from 'cmdk';
import { Popover } from 'radix-ui';

/** A text (its own value and label) or a value with what to show for it. */
export type AutocompleteOption =
  | string
  | {
      value: string;
      /** Shown in the list; a text label is also shown in the field while the value is chosen. */
      label?: ReactNode;
      /** Shown in the field while the value is chosen, in place of the label. */
      displayLabel?: string;
      keywords?: string[];
      key?: string;
    };

export interface NormalizedOption {
  value: string;
  label: ReactNode;
  displayLabel: string | undefined;
  keywords: string[];
  key: string;
}

export function normalizeOptions(options: readonly AutocompleteOption[]): NormalizedOption[] {
  return options.map((o) =>
    typeof o === 'string'
      ? { value: o, label: o, displayLabel: undefined, keywords: [], key: o }
      : { value: o.value, label: o.label ?? o.value, displayLabel: o.displayLabel, keywords: o.keywords ?? [], key: o.key ?? o.value },
  );
}

/** What the field shows for `text`: the display label or text label of the option with that value, else the text. */
export function shownText(options: readonly NormalizedOption[], text: string): string {
  const option = options.find((o) => o.value === text);
  if (!option) return text;
  if (option.displayLabel !== undefined) return option.displayLabel;
  return typeof option.label === 'string' ? option.label : text;
}

/** Whether the palette's match keeps any entry for `text` (an empty text keeps them all). */
export function anyOptionMatches(options: readonly NormalizedOption[], text: string): boolean {
  if (text === '') return options.length > 0;
  return options.some((o) => defaultFilter(o.value, text, o.keywords) > 0);
}

/** Whether an open list closes itself: nothing matches and there is no empty content to show instead. */
export function listClosesItself(options: readonly NormalizedOption[], text: string, emptyContent: ReactNode): boolean {
  return emptyContent == null && !anyOptionMatches(options, text);
}

export interface AutocompleteProps {
  options: readonly AutocompleteOption[] | ((text: string) => readonly AutocompleteOption[]);
  /** With `onChange`, the caller holds the text; without both, the field keeps its own. */
  value?: string;
  onChange?: (value: string) => void;
  placeholder?: string;
  /** Shown when nothing matches; without it the list closes instead. */
  emptyContent?: ReactNode;
  className?: string;
  /** Classes of the text field itself (its colour, say). */
  inputClassName?: string;
  /** The field's accessible name (a hidden label). */
  'aria-label'?: string;
}

export function Autocomplete({
  options,
  value,
  onChange,
  placeholder,
  emptyContent,
  className = '',
  inputClassName = '',
  'aria-label': ariaLabel,
}: AutocompleteProps) {
  const [ownText, setOwnText] = useState('');
  const [open, setOpen] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const text = value ?? ownText;
  const entries = normalizeOptions(typeof options === 'function' ? options(text) : options);
  const closes = open && listClosesItself(entries, text, emptyContent);

  useEffect(() => {
    if (!closes) return;
    const timer = setTimeout(() => setOpen(false), 0);
    return () => clearTimeout(timer);
  }, [closes]);

  const setText = (next: string) => {
    if (value === undefined) setOwnText(next);
    onChange?.(next);
  };
  const choose = (next: string) => {
    setText(next);
    setOpen(false);
    input.current?.focus();
  };

  return (
    // The field may show a label in place of the text: the entries are matched against the text itself.
    <Command label={ariaLabel} className={`relative ${className}`} filter={(v, _shown, keywords) => defaultFilter(v, text, keywords)}>
      <Popover.Root open={open} onOpenChange={setOpen} modal>
        <Popover.Anchor asChild>
          <Command.Input
            ref={input}
            value={shownText(entries, text)}
            placeholder={placeholder}
            onValueChange={(next) => {
              setText(next);
              setOpen(true);
            }}
            onKeyDown={(e) => {
              if (e.key === 'Home' || e.key === 'End' || (!open && (e.key === 'ArrowUp' || e.key === 'ArrowDown'))) e.stopPropagation();
            }}
            className={`h-9 w-full rounded-md border border-border bg-input px-3 text-sm text-foreground outline-none placeholder:text-muted-foreground focus-visible:ring-2 focus-visible:ring-ring ${inputClassName}`}
          />
        </Popover.Anchor>
        <Popover.Portal>
          <Popover.Content
            align="start"
            sideOffset={4}
            onOpenAutoFocus={(e) => e.preventDefault()}
            className="z-50 w-[var(--radix-popover-trigger-width)] overflow-hidden rounded-md border border-border bg-popover text-popover-foreground shadow-lg"
          >
            <Command.List className="max-h-[300px] overflow-y-auto p-1">
              {emptyContent != null && <Command.Empty className="px-3 py-2 text-sm text-muted-foreground">{emptyContent}</Command.Empty>}
              <Command.Group>
                {entries.map((o) => (
                  <Command.Item
                    key={o.key}
                    value={o.value}
                    keywords={o.keywords}
                    onSelect={() => choose(o.value)}
                    className="flex cursor-pointer items-center rounded-sm px-3 py-1.5 text-sm aria-selected:bg-muted"
                  >
                    {o.label}
                  </Command.Item>
                ))}
              </Command.Group>
            </Command.List>
          </Popover.Content>
        </Popover.Portal>
      </Popover.Root>
    </Command>
  );
}
