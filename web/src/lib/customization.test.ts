import { describe, expect, it } from 'vitest';
import {
  AUTO,
  baseThemeOf,
  colourToCommit,
  entryName,
  FIELD_CHOICES,
  isDirty,
  isOverridden,
  previewWith,
  resetToBase,
  shownChoice,
  STATUS_ROWS,
  statusRowColour,
  themeTexts,
  type TextField,
} from './customization';
import { DARK_MODE, type CustomTheme, type InstalledThemeEntry } from './theme';

const aero: InstalledThemeEntry = {
  folder: 'aero',
  manifest: {
    id: 'aero',
    name: 'Aero',
    colors: { accent: '#3fc6f0', primary: '#1f8fd6', background: '#c3d3dc', surface: '#e6edf1', text: '#0d3040' },
    radius: 12,
    fontFamily: 'Consolas, monospace',
  },
};
const aeroTheme = baseThemeOf({ ...DARK_MODE, themeId: 'aero' }, [aero]);

describe('the preview against the saved theme', () => {
  it.each<[string, CustomTheme | null, CustomTheme, boolean]>([
    ['no preview', null, DARK_MODE, false],
    ['a preview equal to the saved theme', { ...DARK_MODE }, DARK_MODE, false],
    ['a preview with a text size', { ...DARK_MODE, fontScale: 110 }, DARK_MODE, true],
    // Compared as JSON texts: a field the saved theme lacks counts.
    ['a preview with a field more', { ...DARK_MODE, extra: 1 } as CustomTheme, DARK_MODE, true],
    ['a preview with the fields in another order', { themeId: null, ...DARK_MODE }, { ...DARK_MODE, themeId: null }, true],
  ])('dirty with %s', (_, preview, saved, want) => {
    expect(isDirty(preview, saved)).toBe(want);
  });

  it.each<[string, CustomTheme, CustomTheme, boolean]>([
    ['Dark Mode itself', DARK_MODE, DARK_MODE, false],
    ['unset fields taken from the base', { ...DARK_MODE, radius: null, fontFamily: null }, DARK_MODE, false],
    ['another font', { ...DARK_MODE, fontFamily: 'Inter, system-ui, sans-serif' }, DARK_MODE, true],
    ['a text size', { ...DARK_MODE, fontScale: 90 }, DARK_MODE, true],
    ['another radius', { ...DARK_MODE, radius: 0 }, DARK_MODE, true],
    ["an installed theme's own radius and font", aeroTheme, aeroTheme, false],
    ["Dark Mode's radius on an installed theme", { ...aeroTheme, radius: 8 }, aeroTheme, true],
  ])('overridden with %s', (_, shown, base, want) => {
    expect(isOverridden(shown, base)).toBe(want);
  });

  it('takes the base theme from the choice the shown theme stands for, else Dark Mode', () => {
    expect(aeroTheme.themeId).toBe('aero');
    expect(aeroTheme.radius).toBe(12);
    expect(baseThemeOf({ ...DARK_MODE, fontScale: 120 }, [aero])).toBe(DARK_MODE);
    expect(baseThemeOf({ ...DARK_MODE, themeId: 'gone' }, [aero])).toBe(DARK_MODE);
  });
});

describe('the font, text size and corner selects', () => {
  it.each<[string, TextField, CustomTheme, CustomTheme, string]>([
    ['the font equal to the base', 'fontFamily', DARK_MODE, DARK_MODE, AUTO],
    ['an unset font', 'fontFamily', { ...DARK_MODE, fontFamily: null }, DARK_MODE, AUTO],
    ['another font', 'fontFamily', { ...DARK_MODE, fontFamily: 'Consolas, monospace' }, DARK_MODE, 'Consolas, monospace'],
    ['no text size', 'fontScale', DARK_MODE, DARK_MODE, AUTO],
    ['a text size', 'fontScale', { ...DARK_MODE, fontScale: 110 }, DARK_MODE, '110'],
    ['the radius equal to the base', 'radius', { ...DARK_MODE, radius: 8 }, DARK_MODE, AUTO],
    ['a radius of 0', 'radius', { ...DARK_MODE, radius: 0 }, DARK_MODE, '0'],
    ["an installed theme's radius", 'radius', aeroTheme, aeroTheme, AUTO],
    ["Dark Mode's radius on an installed theme", 'radius', { ...aeroTheme, radius: 8 }, aeroTheme, '8'],
  ])('shows %s', (_, field, shown, base, want) => {
    expect(shownChoice(shown, base, field)).toBe(want);
    expect(
      FIELD_CHOICES[field].some((c) => c.value === want),
      'the shown value is a choice',
    ).toBe(true);
  });

  it.each<[string, TextField, string, CustomTheme, CustomTheme]>([
    ['a text size', 'fontScale', '110', DARK_MODE, { ...DARK_MODE, fontScale: 110 }],
    ['a radius', 'radius', '0', DARK_MODE, { ...DARK_MODE, radius: 0 }],
    ['a font', 'fontFamily', 'Inter, system-ui, sans-serif', DARK_MODE, { ...DARK_MODE, fontFamily: 'Inter, system-ui, sans-serif' }],
    ['auto text size again', 'fontScale', AUTO, { ...DARK_MODE, fontScale: 110 }, DARK_MODE],
    ["auto radius on an installed theme: the theme's own", 'radius', AUTO, { ...aeroTheme, radius: 0 }, aeroTheme],
    ["auto font on an installed theme: the theme's own", 'fontFamily', AUTO, { ...aeroTheme, fontFamily: 'x' }, aeroTheme],
  ])('previews %s', (_, field, choice, shown, want) => {
    const base = baseThemeOf(shown, [aero]);
    const next = previewWith(shown, base, field, choice);
    expect(next).toEqual(want);
    // Back to "auto" with nothing else changed: no longer dirty.
    if (choice === AUTO) expect(isDirty(next, want)).toBe(false);
  });

  it('lists the choices in order, sizes with "%" and radii with " px"', () => {
    expect(FIELD_CHOICES.fontScale.map((c) => c.label)).toEqual([
      'settings:customization:appearance:auto theme',
      '85%',
      '90%',
      '95%',
      '100%',
      '105%',
      '110%',
      '120%',
      '130%',
    ]);
    expect(FIELD_CHOICES.radius.map((c) => [c.value, c.label])).toEqual([
      [AUTO, 'settings:customization:appearance:auto theme'],
      ['0', '0 px'],
      ['4', '4 px'],
      ['8', '8 px'],
      ['12', '12 px'],
    ]);
    expect(FIELD_CHOICES.fontFamily.map((c) => c.value)).toEqual([
      AUTO,
      'system-ui, -apple-system, Segoe UI, Roboto, sans-serif',
      'Inter, system-ui, sans-serif',
      'Segoe UI, system-ui, sans-serif',
      'Consolas, monospace',
    ]);
  });

  it.each<[string, CustomTheme, CustomTheme, CustomTheme]>([
    ['Dark Mode with overrides', { ...DARK_MODE, fontScale: 120, radius: 0, fontFamily: 'Consolas, monospace' }, DARK_MODE, DARK_MODE],
    [
      'an installed theme: its colours kept, its own font and radius',
      { ...aeroTheme, accent: '#123456', fontScale: 90, radius: 4, fontFamily: null },
      aeroTheme,
      { ...aeroTheme, accent: '#123456' },
    ],
  ])('resets %s', (_, saved, base, want) => {
    expect(resetToBase(saved, base)).toEqual(want);
  });
});

describe('the status colours', () => {
  it('lists the four statuses in order with their labels', () => {
    expect(STATUS_ROWS.map((r) => [r.status, r.label, r.english])).toEqual([
      ['active', 'settings:customization:status:active', 'Live / Active'],
      ['on-hold', 'settings:customization:status:on hold', 'On Hold'],
      ['urgent', 'settings:customization:status:urgent', 'Urgent'],
      ['archived', 'settings:customization:status:archived', 'Archived'],
    ]);
  });

  it.each<[string, unknown, string]>([
    ['no answer yet', undefined, '#64748b'],
    ['an answer without the status', { urgent: '#ff0000' }, '#64748b'],
    ['an empty colour', { active: '' }, '#64748b'],
    ['a colour that is not a text', { active: 5 }, '#64748b'],
    ['the answered colour', { active: '#22c55e' }, '#22c55e'],
  ])('shows %s', (_, colours, want) => {
    expect(statusRowColour(colours, 'active')).toBe(want);
  });

  it.each<[string, string, string, string | null]>([
    ['an unchanged value', '#22c55e', '#22c55e', null],
    ['the same colour in another case', '#22c55e', '#22C55E', null],
    ['a changed value', '#ff0000', '#22c55e', '#ff0000'],
  ])('commits %s', (_, value, shown, want) => {
    expect(colourToCommit(value, shown)).toBe(want);
  });
});

describe('the texts with a theme name', () => {
  it.each([
    [themeTexts.installed('Aero'), 'Aero is installed and on.'],
    [themeTexts.removed('Aero'), 'Aero was removed.'],
    [themeTexts.removeTitle('Aero'), 'Remove Aero?'],
  ])('%s', (got, want) => {
    expect(got).toBe(want);
  });

  it('names an entry by its manifest, else by its folder', () => {
    expect(entryName(aero)).toBe('Aero');
    expect(entryName({ folder: 'broken', manifest: null, error: 'no manifest' })).toBe('broken');
  });
});
