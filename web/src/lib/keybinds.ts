// Keyboard shortcuts of the main layout.

export interface Keybind {
  ctrl: boolean;
  shift: boolean;
  alt: boolean;
  meta: boolean;
  key: string;
}

export const SHORTCUTS = [
  { id: 'openSettings', label: 'Open Settings' },
  { id: 'openCatalog', label: 'Open VPM Catalog' },
  { id: 'openCommandPalette', label: 'Open Command Palette' },
  { id: 'switchUnity', label: 'Switch to Unity Projects' },
  { id: 'switchBlender', label: 'Switch to Blender Projects' },
  { id: 'switchCollections', label: 'Switch to Groups' },
  { id: 'switchResources', label: 'Switch to Resources' },
  { id: 'switchRecommendations', label: 'Switch to Recommendations' },
  { id: 'switchLogs', label: 'Switch to Logs' },
] as const;
export type ShortcutId = (typeof SHORTCUTS)[number]['id'];

export function defaultBinding(id: ShortcutId, osType: string): Keybind | null {
  if (id !== 'openCommandPalette') return null;
  const mac = osType === 'Darwin';
  return { ctrl: !mac, shift: false, alt: false, meta: mac, key: 'k' };
}

/** The binding in force: a stored value (null = none) or the default. */
export function bindingOf(id: ShortcutId, stored: Record<string, Keybind | null>, osType: string): Keybind | null {
  return id in stored ? stored[id] : defaultBinding(id, osType);
}

type KeyPress = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'shiftKey' | 'altKey' | 'metaKey'>;

/** The key as a binding holds it: a single character in lower case, a key name ("F5", "ArrowUp") unchanged. */
export const bindingKey = (key: string) => (key.length === 1 ? key.toLowerCase() : key);

export function matches(b: Keybind, e: KeyPress): boolean {
  return bindingKey(e.key) === bindingKey(b.key) && e.ctrlKey === b.ctrl && e.shiftKey === b.shift && e.altKey === b.alt && e.metaKey === b.meta;
}

/** The first shortcut in table order whose binding matches the press. */
export function findShortcut(e: KeyPress, stored: Record<string, Keybind | null>, osType: string): ShortcutId | null {
  for (const s of SHORTCUTS) {
    const b = bindingOf(s.id, stored, osType);
    if (b && matches(b, e)) return s.id;
  }
  return null;
}

export function readKeybinds(raw: string | null): Record<string, Keybind | null> {
  try {
    const v = raw === null ? {} : JSON.parse(raw);
    return typeof v === 'object' && v !== null && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}

const ARROWS: Record<string, string> = { ArrowUp: '↑', ArrowDown: '↓', ArrowLeft: '←', ArrowRight: '→' };

/** The name of the meta key on this system. */
const metaName = (osType: string) => (osType === 'Darwin' ? '⌘' : osType === 'Linux' ? 'Super' : 'Win');

/** A combination as the page shows it: "Ctrl+Shift+L", "Not set" for none. */
export function formatKeybind(b: Keybind | null, osType: string): string {
  if (!b) return 'Not set';
  const mac = osType === 'Darwin';
  const parts: string[] = [];
  if (b.ctrl) parts.push('Ctrl');
  if (b.meta) parts.push(metaName(osType));
  if (b.alt) parts.push(mac ? '⌥' : 'Alt');
  if (b.shift) parts.push('Shift');
  const key = b.key === ' ' ? 'Space' : (ARROWS[b.key] ?? (b.key.length === 1 ? b.key.toUpperCase() : b.key));
  parts.push(key);
  return parts.join('+');
}

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta']);
const FUNCTION_KEY = /^F([1-9]|1[0-2])$/;

/** What a key press does while a row records. */
export type RecordOutcome =
  | { kind: 'pass' } // Tab: recording stops, the key keeps its normal effect
  | { kind: 'cancel' } // Escape: recording stops, nothing changes
  | { kind: 'ignore' } // a modifier alone: recording goes on
  | { kind: 'warn'; message: string } // refused: recording goes on
  | { kind: 'store'; binding: Keybind };

export function recordKey(id: ShortcutId, e: KeyPress, stored: Record<string, Keybind | null>, osType: string): RecordOutcome {
  if (e.key === 'Tab') return { kind: 'pass' };
  if (e.key === 'Escape') return { kind: 'cancel' };
  if (MODIFIER_KEYS.has(e.key)) return { kind: 'ignore' };
  const binding: Keybind = { ctrl: e.ctrlKey, shift: e.shiftKey, alt: e.altKey, meta: e.metaKey, key: bindingKey(e.key) };
  const shown = formatKeybind(binding, osType);
  if (!binding.ctrl && !binding.alt && !binding.meta && !FUNCTION_KEY.test(binding.key)) {
    const meta = osType === 'Darwin' ? 'Cmd' : metaName(osType);
    return { kind: 'warn', message: `${shown} needs a modifier (Ctrl/Alt/${meta}) held -- otherwise it'd hijack that key while typing anywhere in the app.` };
  }
  const same = (b: Keybind | null) =>
    b !== null && bindingKey(b.key) === binding.key && b.ctrl === binding.ctrl && b.shift === binding.shift && b.alt === binding.alt && b.meta === binding.meta;
  const taken = SHORTCUTS.find((s) => s.id !== id && same(bindingOf(s.id, stored, osType)));
  if (taken) return { kind: 'warn', message: `${shown} is already used by "${taken.label}". Pick a different combo, or change that one first.` };
  return { kind: 'store', binding };
}

/** The stored overrides without the one of `id`, so that its default applies again. */
export function withoutOverride(stored: Record<string, Keybind | null>, id: ShortcutId): Record<string, Keybind | null> {
  const { [id]: _removed, ...rest } = stored;
  return rest;
}
