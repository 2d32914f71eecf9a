// The keyboard shortcuts of the main layout: each one's combination, the
// recording of a new one with its two rules, and the reset to the default.
import { useEffect, useState } from 'react';
import { Keyboard, RotateCcw } from 'lucide-react';
import { bindingOf, formatKeybind, recordKey, SHORTCUTS, withoutOverride, type ShortcutId } from '../../lib/keybinds';
import { getStartupInfo } from '../../lib/startup';
import { SettingRow } from '../../ui/appearanceControls';
import { SectionHeader, SettingsCard } from '../../ui/settingsControls';
import { readStoredKeybinds, writeKeybinds } from '../../ui/shortcuts';
import { toastWarning } from '../../ui/toasts';

const SMALL_BUTTON = 'inline-flex h-7 items-center gap-1 rounded-md px-2.5 text-xs';

export function SettingsKeybinds() {
  const { osType } = getStartupInfo();
  const [stored, setStored] = useState(readStoredKeybinds);
  const [recording, setRecording] = useState<ShortcutId | null>(null);

  useEffect(() => {
    if (!recording) return;
    // Capturing on the window: the press reaches the recorder before the page's own shortcuts.
    const onKey = (e: KeyboardEvent) => {
      const outcome = recordKey(recording, e, stored, osType);
      if (outcome.kind === 'pass') {
        setRecording(null);
        return;
      }
      e.preventDefault();
      e.stopImmediatePropagation();
      if (outcome.kind === 'cancel') setRecording(null);
      else if (outcome.kind === 'warn') toastWarning(outcome.message);
      else if (outcome.kind === 'store') {
        const next = { ...stored, [recording]: outcome.binding };
        writeKeybinds(next);
        setStored(next);
        setRecording(null);
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [recording, stored, osType]);

  const reset = (id: ShortcutId) => {
    const next = withoutOverride(stored, id);
    writeKeybinds(next);
    setStored(next);
  };

  return (
    <div className="flex flex-col gap-3" data-page="settingsKeybinds">
      <SectionHeader
        id="keybinds"
        title="Keybinds"
        description="Shortcuts for jumping straight to a page or opening Settings. Click Change, then press the new key combo (Escape cancels)."
        icon={<Keyboard />}
      />
      <SettingsCard title="Keybinds" description="Customize shortcuts for quick navigation. Click Change, then press the new key combo (Escape cancels).">
        {SHORTCUTS.map(({ id, label }) => {
          const binding = bindingOf(id, stored, osType);
          const active = recording === id;
          return (
            <SettingRow key={id} title={label}>
              {(controlId) => (
                <div className="flex items-center gap-2" data-keybind={id}>
                  <kbd className="min-w-16 rounded-md border border-border bg-background/60 px-2 py-0.5 text-center font-mono text-xs" data-keycap>
                    {active ? 'Press a key…' : formatKeybind(binding, osType)}
                  </kbd>
                  <button
                    id={controlId}
                    type="button"
                    aria-pressed={active}
                    className={`${SMALL_BUTTON} ${active ? 'bg-primary text-primary-foreground' : 'border border-border hover:bg-muted'}`}
                    onClick={() => setRecording(active ? null : id)}
                  >
                    {active ? 'Recording…' : 'Change'}
                  </button>
                  {binding && (
                    <button
                      type="button"
                      aria-label={`Reset ${label}`}
                      title="Reset"
                      className={`${SMALL_BUTTON} text-muted-foreground hover:bg-muted hover:text-foreground`}
                      onClick={() => reset(id)}
                    >
                      <RotateCcw size={14} aria-hidden />
                    </button>
                  )}
                </div>
              )}
            </SettingRow>
          );
        })}
      </SettingsCard>
    </div>
  );
}
