// The launch-arguments editor: the defaults shown read-only until the list is
// customised, then editable rows that can be added, removed and moved, the
// presets, and the empty-argument error. Nothing is stored here; the owner
// holds the state and saves its value.
import { useTranslation } from 'react-i18next';
import { ArrowDown, ArrowUp, CircleMinus, CirclePlus } from 'lucide-react';
import { applyPreset, LAUNCH_ARG_PRESETS, launchArgsError, type LaunchArgsState } from '../../lib/launchArguments';
import { addEntry, entriesOf, removeEntry, swapEntries, updateEntry } from '../../lib/reorderableList';
import './texts';

const BUTTON = 'inline-flex h-8 items-center rounded-md border border-border px-3 text-sm hover:bg-muted disabled:pointer-events-none disabled:opacity-50';
const ICON = 'inline-flex size-6 items-center justify-center rounded disabled:pointer-events-none disabled:opacity-40 [&>svg]:size-4';
const FIELD = 'h-8 w-full rounded-md border border-border bg-transparent px-2 font-mono text-xs read-only:opacity-70';

export function LaunchArgsEditor({
  state,
  onChange,
  defaults,
  disabled = false,
}: {
  state: LaunchArgsState;
  onChange: (next: LaunchArgsState) => void;
  defaults: readonly string[];
  disabled?: boolean;
}) {
  const { t } = useTranslation();
  const error = launchArgsError(state);
  const entries = state.entries;
  const set = (next: LaunchArgsState['entries']) => onChange({ ...state, entries: next });
  return (
    <div className="flex flex-col gap-2" data-launch-args={state.customising ? 'custom' : 'default'}>
      <div>
        <button type="button" className={BUTTON} disabled={disabled} onClick={() => onChange({ ...state, customising: !state.customising })}>
          {state.customising ? t('projects:dialog:use default command line arguments') : t('projects:dialog:customize command line arguments')}
        </button>
      </div>
      <div className="flex flex-wrap gap-1" role="group" aria-label="Presets">
        {LAUNCH_ARG_PRESETS.map((p) => (
          <button
            key={p.label}
            type="button"
            title={p.hover}
            disabled={disabled}
            className="inline-flex h-6 items-center rounded border border-border px-2 text-xs hover:bg-muted disabled:opacity-50"
            onClick={() => onChange(applyPreset(state, p))}
          >
            {p.label}
          </button>
        ))}
      </div>
      {state.customising ? (
        entries.length === 0 ? (
          <div className="flex items-center gap-2 text-sm text-muted-foreground">
            {t('projects:dialog:empty command line arguments')}
            <button type="button" className={BUTTON} disabled={disabled} onClick={() => set(addEntry(entries, ''))}>
              {t('general:button:add')}
            </button>
          </div>
        ) : (
          <table className="w-full border-separate border-spacing-y-1">
            <tbody>
              {entries.map((e, i) => (
                <tr key={e.id} data-argument-row>
                  <td className="w-full">
                    <input
                      className={FIELD}
                      aria-label={`Argument ${i + 1}`}
                      value={e.value}
                      disabled={disabled}
                      onChange={(ev) => set(updateEntry(entries, e.id, ev.target.value))}
                    />
                  </td>
                  <td className="whitespace-nowrap pl-1">
                    <div className="flex items-center gap-0.5">
                      <button
                        type="button"
                        aria-label={`Add an argument after ${i + 1}`}
                        className={`${ICON} text-green-500`}
                        disabled={disabled}
                        onClick={() => set(addEntry(entries, '', { after: e.id }))}
                      >
                        <CirclePlus />
                      </button>
                      <button
                        type="button"
                        aria-label={`Remove argument ${i + 1}`}
                        className={`${ICON} text-red-500`}
                        disabled={disabled}
                        onClick={() => set(removeEntry(entries, e.id))}
                      >
                        <CircleMinus />
                      </button>
                      <div className="flex flex-col">
                        <button
                          type="button"
                          aria-label={`Move argument ${i + 1} up`}
                          className={ICON}
                          disabled={disabled || i === 0}
                          onClick={() => set(swapEntries(entries, i, i - 1))}
                        >
                          <ArrowUp />
                        </button>
                        <button
                          type="button"
                          aria-label={`Move argument ${i + 1} down`}
                          className={ICON}
                          disabled={disabled || i === entries.length - 1}
                          onClick={() => set(swapEntries(entries, i, i + 1))}
                        >
                          <ArrowDown />
                        </button>
                      </div>
                    </div>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )
      ) : (
        <table className="w-full border-separate border-spacing-y-1">
          <tbody>
            {defaults.map((a, i) => (
              <tr key={i} data-default-argument>
                <td>
                  <input className={FIELD} aria-label={`Default argument ${i + 1}`} value={a} readOnly disabled />
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {state.customising && (
        <div>
          <button type="button" className={BUTTON} disabled={disabled} onClick={() => set(entriesOf(defaults))}>
            {t('general:button:reset')}
          </button>
        </div>
      )}
      {error && (
        <p className="text-sm text-destructive" role="alert">
          {t(error)}
        </p>
      )}
    </div>
  );
}
