// Small shared widgets: the favourite star, the search box, the view-mode
// toggle, the section card and the stat tile.
import { type ReactNode, type Ref } from 'react';
import { useTranslation } from 'react-i18next';
import { LayoutGrid, List, Search, Star, StarOff, X } from 'lucide-react';
import type { ViewMode } from '../../lib/persisted';

export function FavoriteStar({
  favorite,
  disabled,
  onToggle,
  className = '',
}: {
  favorite: boolean;
  disabled?: boolean;
  onToggle: () => void;
  className?: string;
}) {
  const label = favorite ? 'Remove from favorites' : 'Add to favorites';
  if (disabled) {
    return (
      <span
        aria-label={label}
        aria-disabled
        className={`inline-flex size-6 items-center justify-center text-muted-foreground/30 opacity-0 group-hover:opacity-100 ${className}`}
      >
        <StarOff size={14} />
      </span>
    );
  }
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      aria-pressed={favorite}
      onClick={(e) => {
        e.stopPropagation();
        onToggle();
      }}
      className={`inline-flex size-6 items-center justify-center rounded hover:bg-muted ${favorite ? 'text-foreground' : 'text-foreground/30 opacity-0 group-hover:opacity-100 focus-visible:opacity-100'} ${className}`}
    >
      <Star size={14} strokeWidth={favorite ? 1.5 : 2.5} className={favorite ? 'fill-current' : ''} />
    </button>
  );
}

const ACCENTS = {
  primary: { icon: 'text-muted-foreground', input: 'placeholder:text-muted-foreground focus:border-primary', ring: '' },
  orange: { icon: 'text-orange-400', input: 'placeholder:text-orange-300/70 focus:ring-2 focus:ring-orange-400/50', ring: 'border-orange-500/50' },
  sky: { icon: 'text-sky-300', input: 'placeholder:text-sky-300/70 focus:ring-2 focus:ring-sky-400/50', ring: 'border-sky-500/50 bg-sky-500/10' },
} as const;

export function SearchBox({
  className = '',
  inputClassName = '',
  iconClassName = '',
  placeholder,
  value,
  onChange,
  onBlur,
  onFocus,
  inputRef,
  disabled,
  accent = 'primary',
}: {
  className?: string;
  inputClassName?: string;
  iconClassName?: string;
  placeholder?: string;
  value: string;
  onChange: (v: string) => void;
  onBlur?: (e: React.FocusEvent<HTMLInputElement>) => void;
  onFocus?: () => void;
  inputRef?: Ref<HTMLInputElement>;
  disabled?: boolean;
  accent?: keyof typeof ACCENTS;
}) {
  const { t } = useTranslation();
  const a = ACCENTS[accent];
  return (
    <div className={`relative flex min-w-0 items-center ${className}`}>
      <Search size={14} aria-hidden className={`pointer-events-none absolute left-2.5 ${a.icon} ${iconClassName}`} />
      <input
        ref={inputRef}
        type="search"
        value={value}
        disabled={disabled}
        placeholder={placeholder ?? t('search:placeholder')}
        aria-label="Search"
        className={`h-10 w-full min-w-0 rounded-md border border-border bg-transparent pl-8 pr-8 text-sm text-foreground outline-none compact:h-8 disabled:opacity-50 [&::-webkit-search-cancel-button]:hidden ${a.ring} ${a.input} ${inputClassName}`}
        onChange={(e) => onChange(e.target.value)}
        onBlur={onBlur}
        onFocus={onFocus}
      />
      {!disabled && value !== '' && (
        <button
          type="button"
          aria-label="Clear search"
          className="absolute right-1.5 rounded p-0.5 text-muted-foreground hover:bg-muted hover:text-foreground"
          // The focus stays in the input.
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => onChange('')}
        >
          <X size={14} />
        </button>
      )}
    </div>
  );
}

export function ViewModeToggle({ mode, onChange, className = '' }: { mode: ViewMode; onChange: (m: ViewMode) => void; className?: string }) {
  const label = mode === 'List' ? 'List view' : 'Grid view';
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      className={`inline-flex size-8 items-center justify-center rounded-md text-muted-foreground hover:bg-muted hover:text-foreground ${className}`}
      onClick={() => onChange(mode === 'List' ? 'Grid' : 'List')}
    >
      {mode === 'List' ? <List size={16} /> : <LayoutGrid size={16} />}
    </button>
  );
}

export function SectionCard({
  title,
  icon,
  action,
  children,
  className = '',
}: {
  title: ReactNode;
  icon?: ReactNode;
  action?: ReactNode;
  children: ReactNode;
  className?: string;
}) {
  return (
    <section className={`rounded-xl border border-border bg-card/40 p-3 ${className}`}>
      <div className="mb-2 flex items-center gap-2">
        {icon && <span className="opacity-60 [&>svg]:size-4">{icon}</span>}
        <h3 className="flex-1 text-xs font-semibold uppercase tracking-wide opacity-60">{title}</h3>
        {action}
      </div>
      {children}
    </section>
  );
}

export function StatTile({ icon, label, value }: { icon?: ReactNode; label: ReactNode; value: ReactNode }) {
  return (
    <div className="flex min-w-0 items-center gap-2 rounded-lg border border-border bg-card px-3 py-1.5" data-stat-tile>
      {icon && <span className="shrink-0 opacity-50 [&>svg]:size-4">{icon}</span>}
      <div className="min-w-0">
        <div className="truncate text-[11px] uppercase tracking-wide opacity-50">{label}</div>
        <div className="truncate text-sm font-bold">{value}</div>
      </div>
    </div>
  );
}
