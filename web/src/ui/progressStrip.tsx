// The progress of a running download or removal: a thin bar, moving to and
// fro while no share is known, and its caption below it.

/** The bar at `percent` (null: not known) in the destructive colour for a removal, with `caption`. */
export function ProgressStrip({
  percent,
  destructive,
  caption,
  className,
}: {
  percent: number | null;
  destructive: boolean;
  caption: string;
  className: string;
}) {
  const colour = destructive ? 'bg-destructive' : 'bg-primary';
  return (
    <div className={className} data-progress>
      <div
        className="relative h-1.5 w-full max-w-[10rem] overflow-hidden rounded bg-muted"
        role="progressbar"
        aria-valuenow={percent ?? undefined}
        aria-valuemin={0}
        aria-valuemax={100}
      >
        {percent === null ? (
          <div className={`ov-indeterminate absolute inset-y-0 left-0 w-[30%] rounded ${colour}`} />
        ) : (
          <div className={`h-full rounded ${colour}`} style={{ width: `${percent}%` }} />
        )}
      </div>
      <span className="text-xs text-muted-foreground">{caption}</span>
    </div>
  );
}
