import { toastError, toastInfo, toastNormal, toastSuccess, toastWarning } from '../../ui/toasts';

const buttons: Array<[string, () => void]> = [
  ['Normal Toast', () => toastNormal('Normal Toast Body')],
  ['Error Toast', () => toastError('Error Toast Body')],
  ['Warning Toast', () => toastWarning('Warning Toast Body')],
  ['Success Toast', () => toastSuccess('Success Toast Body')],
  ['Info Toast', () => toastInfo('Info Toast Body')],
];

/** Developer palette, reached by its URL only. */
export default function DevPalette() {
  return (
    <div className="flex flex-col gap-4 p-6" data-page="devPalette">
      <h1 className="text-2xl font-semibold">UI Palette (dev only)</h1>
      <section className="rounded-xl border border-border bg-card p-4">
        <h2 className="mb-3 font-semibold">Toasts</h2>
        <div className="flex flex-wrap gap-2">
          {buttons.map(([label, run]) => (
            <button key={label} className="rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground" onClick={run}>
              {label}
            </button>
          ))}
        </div>
      </section>
    </div>
  );
}
