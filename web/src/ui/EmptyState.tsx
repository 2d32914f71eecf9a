import type { ReactNode } from 'react';

export function EmptyState({ icon, title, hint, action }: { icon: ReactNode; title: ReactNode; hint?: ReactNode; action?: ReactNode }) {
  return (
    <div className="flex flex-col items-center gap-3 px-6 py-12 text-center">
      <div className="flex size-14 items-center justify-center rounded-xl bg-primary/12 text-primary [&_svg]:size-7">{icon}</div>
      <div className="text-base font-semibold">{title}</div>
      {hint && <div className="max-w-[24rem] text-sm text-muted-foreground">{hint}</div>}
      {action}
    </div>
  );
}

export function LoadingView({ text = 'Loading...' }: { text?: string }) {
  return (
    <div className="flex h-full w-full flex-col items-center justify-center gap-3">
      <div className="size-10 animate-spin rounded-full border-4 border-primary border-t-transparent" />
      <div className="text-sm text-muted-foreground">{text}</div>
    </div>
  );
}

export function PendingView() {
  return (
    <div role="status" aria-label="Loading" className="flex h-full w-full flex-col gap-3 p-4">
      <div className="h-6 w-1/3 animate-pulse rounded bg-muted" />
      {[0, 80, 160, 240, 320].map((d) => (
        <div key={d} className="h-10 w-full animate-pulse rounded bg-muted" style={{ animationDelay: `${d}ms` }} />
      ))}
    </div>
  );
}
