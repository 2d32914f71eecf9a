// Small pieces the frame's dialogs share: buttons, the inline error line
// and link text.
import type { ComponentProps, ReactNode } from 'react';
import { commands } from '../bridge/invoke';
import { errorMessage } from '../lib/errors';
import { splitLinks } from '../lib/update';
import i18next from 'i18next';

type Variant = 'primary' | 'destructive' | 'outline' | 'warning';
const VARIANTS: Record<Variant, string> = {
  primary: 'bg-primary text-primary-foreground hover:opacity-90',
  destructive: 'bg-destructive text-white hover:opacity-90',
  outline: 'border border-border bg-transparent hover:bg-muted',
  warning: 'border border-amber-500 bg-amber-500 text-black hover:bg-amber-400',
};

export function Button({ variant = 'outline', className = '', ...rest }: ComponentProps<'button'> & { variant?: Variant }) {
  return (
    <button
      type="button"
      className={`inline-flex items-center justify-center gap-2 rounded-md px-3 py-1.5 text-sm disabled:pointer-events-none disabled:opacity-50 ${VARIANTS[variant]} ${className}`}
      {...rest}
    />
  );
}

export function Spinner({ className = '' }: { className?: string }) {
  return <span aria-hidden className={`inline-block size-4 animate-spin rounded-full border-2 border-current border-t-transparent ${className}`} />;
}

/** A failed read or action shown where its result would be; the text of a native error as it came. */
export function InlineError({ error, prefix }: { error: unknown; prefix?: ReactNode }) {
  return (
    <div role="alert" className="rounded-md border border-destructive/40 bg-destructive/8 px-3 py-2 text-sm text-destructive whitespace-pre-wrap">
      {prefix}
      {prefix ? ' ' : null}
      {errorMessage(error, (id, args) => i18next.t(id, args) as string)}
    </div>
  );
}

/** A text whose web addresses are links opened in the browser. */
export function LinkText({ text }: { text: string }) {
  return (
    <>
      {splitLinks(text).map((p, i) =>
        p.link ? (
          <a
            key={i}
            href={p.text}
            className="text-primary underline"
            onClick={(e) => {
              e.preventDefault();
              commands.utilOpenUrl({ url: p.text }).catch(() => {});
            }}
          >
            {p.text}
          </a>
        ) : (
          <span key={i}>{p.text}</span>
        ),
      )}
    </>
  );
}
