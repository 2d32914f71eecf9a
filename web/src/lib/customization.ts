// The rules of the customization settings page: the preview of font, text
// size and corners against the saved theme, the choices of its selects, the
// project statuses it colours and the texts it shows with a theme's name.
import { DARK_MODE, themeChoices, themeKeyOf, type CustomTheme, type InstalledThemeEntry } from './theme';

/** The three theme fields the page previews, each with its select's choices. */
export type TextField = 'fontFamily' | 'fontScale' | 'radius';

export const AUTO = 'auto';
const P = 'settings:customization:appearance';

export interface SelectChoice {
  value: string;
  /** A text key, or the shown text itself when `literal`. */
  label: string;
  literal?: boolean;
}

const auto: SelectChoice = { value: AUTO, label: `${P}:auto theme` };

export const FIELD_CHOICES: Record<TextField, readonly SelectChoice[]> = {
  fontFamily: [
    auto,
    { value: 'system-ui, -apple-system, Segoe UI, Roboto, sans-serif', label: `${P}:font:system` },
    { value: 'Inter, system-ui, sans-serif', label: `${P}:font:inter` },
    { value: 'Segoe UI, system-ui, sans-serif', label: `${P}:font:segoe ui` },
    { value: 'Consolas, monospace', label: `${P}:font:consolas` },
  ],
  fontScale: [auto, ...[85, 90, 95, 100, 105, 110, 120, 130].map((n) => ({ value: String(n), label: `${n}%`, literal: true }))],
  radius: [auto, ...[0, 4, 8, 12].map((n) => ({ value: String(n), label: `${n} px`, literal: true }))],
};

/** A theme as the page compares it: its JSON text. */
const asText = (t: CustomTheme | null | undefined) => JSON.stringify(t ?? null);

/** The preview differs from the saved theme. */
export const isDirty = (preview: CustomTheme | null, saved: CustomTheme) => preview !== null && asText(preview) !== asText(saved);

/** The theme of the choice the shown theme stands for, or Dark Mode. */
export function baseThemeOf(shown: CustomTheme, entries: readonly InstalledThemeEntry[]): CustomTheme {
  const key = themeKeyOf(shown);
  return themeChoices(entries).find((c) => c.key === key)?.theme ?? DARK_MODE;
}

/** A field of the shown theme, the base theme's when unset. */
const fieldOf = (shown: CustomTheme, base: CustomTheme, field: TextField) => shown[field] ?? base[field] ?? null;

/** The shown font, scale or radius differs from the base theme's. */
export const isOverridden = (shown: CustomTheme, base: CustomTheme) =>
  (['fontFamily', 'fontScale', 'radius'] as const).some((f) => fieldOf(shown, base, f) !== (base[f] ?? null));

/** The value a select shows: "auto" while the field equals the base theme's. */
export function shownChoice(shown: CustomTheme, base: CustomTheme, field: TextField): string {
  const value = fieldOf(shown, base, field);
  return value === (base[field] ?? null) ? AUTO : String(value);
}

/** The shown theme with one field chosen: "auto" takes the base theme's value. */
export function previewWith(shown: CustomTheme, base: CustomTheme, field: TextField, choice: string): CustomTheme {
  let value: string | number | null;
  if (choice === AUTO) value = base[field] ?? null;
  else value = field === 'fontFamily' ? choice : Number(choice);
  return { ...shown, [field]: value };
}

/** The saved theme with the base theme's font, scale and radius. */
export const resetToBase = (saved: CustomTheme, base: CustomTheme): CustomTheme => ({
  ...saved,
  fontFamily: base.fontFamily ?? null,
  fontScale: base.fontScale ?? null,
  radius: base.radius ?? null,
});

/** The statuses the page colours, in order, with their text keys and English labels. */
export const STATUS_ROWS = [
  { status: 'active', label: 'settings:customization:status:active', english: 'Live / Active' },
  { status: 'on-hold', label: 'settings:customization:status:on hold', english: 'On Hold' },
  { status: 'urgent', label: 'settings:customization:status:urgent', english: 'Urgent' },
  { status: 'archived', label: 'settings:customization:status:archived', english: 'Archived' },
] as const;

/** The colour a status row shows before its colour is known. */
export const UNKNOWN_STATUS_COLOUR = '#64748b';

/** The colour a status row shows: the answered one, else the placeholder. */
export function statusRowColour(colours: unknown, status: string): string {
  const c = typeof colours === 'object' && colours !== null ? (colours as Record<string, unknown>)[status] : undefined;
  return typeof c === 'string' && c !== '' ? c : UNKNOWN_STATUS_COLOUR;
}

/** What a colour input stores when it loses focus: its value when it differs from the shown one, else nothing. */
export const colourToCommit = (value: string, shown: string): string | null => (value.toLowerCase() === shown.toLowerCase() ? null : value);

/** The name the installed-themes list shows for an entry: its manifest's, else the folder's. */
export const entryName = (e: InstalledThemeEntry) => e.manifest?.name || e.folder;

export const themeTexts = {
  installed: (name: string) => `${name} is installed and on.`,
  removed: (name: string) => `${name} was removed.`,
  removeTitle: (name: string) => `Remove ${name}?`,
};
