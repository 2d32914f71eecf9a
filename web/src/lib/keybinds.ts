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

export function matches(b: Keybind, e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'shiftKey' | 'altKey' | 'metaKey'>): boolean {
  return (
    e.key.length === 1 &&
    e.key.toLowerCase() === b.key.toLowerCase() &&
    e.ctrlKey === b.ctrl &&
    e.shiftKey === b.shift &&
    e.altKey === b.alt &&
    e.metaKey === b.meta
  );
}

/** The first shortcut in table order whose binding matches the press. */
export function findShortcut(
  e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'shiftKey' | 'altKey' | 'metaKey'>,
  stored: Record<string, Keybind | null>,
  osType: string,
): ShortcutId | null {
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
