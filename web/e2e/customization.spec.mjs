// Browser tests of the customization settings page against the test host's
// real theme, preference and folder commands, on a data folder of the test's
// own: installing and removing themes, the preview of text and corners, a
// failing store, the status colours, Library mode, tooltips, sounds, the
// window glass and the language.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, newTestPage, recordToasts, shot as screenshot, test, toastsShown } from './fixtures.mjs';
import { storedZip } from './projectFiles.mjs';

const shot = (page, name) => screenshot(page, `customization-${name}`);
const toast = (page, text) => page.locator('.Toastify').getByText(text, { exact: true });

/** A theme manifest with its own colours. */
const manifestOf = (id, name, colors, extra = {}) => ({ id, name, version: '1.2.0', author: 'Test', colors, ...extra });
const SKY = { accent: '#3a86ff', primary: '#0b5cd5', background: '#101828', surface: '#1d2939', text: '#f2f4f7' };
const DUSK = { accent: '#9b5de5', primary: '#f15bb5', background: '#1b1025', surface: '#2a1838', text: '#f5e9ff' };
const AERO = {
  accent: '#3fc6f0',
  primary: '#1f8fd6',
  background: '#c3d3dc',
  surface: '#e6edf1',
  text: '#0d3040',
  secondary: '#d5e2e8',
  heading: '#08222e',
  mutedForeground: '#4a6675',
  border: '#9db8c4',
};

/** A host of the test's own, its stored interface preferences, its themes folder and pages on it. */
async function customizationHost({ context, hosts }) {
  const host = await hosts.start();
  const configPath = join(host.dataFolder, 'velmoth', 'gui-config.json');
  const themesDir = join(host.dataFolder, 'velmoth', 'themes');
  const config = () => {
    try {
      return JSON.parse(readFileSync(configPath, 'utf8'));
    } catch {
      return {};
    }
  };
  async function open(path = '/settings/customization') {
    const page = await newTestPage(context, { linux: true });
    await page.goto(host.url + path);
    await page.locator('[data-page]').first().waitFor({ state: 'attached' });
    return page;
  }
  const queueDialog = async (path) => expect((await host.fetch('/__test/dialog', { method: 'POST', body: JSON.stringify([path]) })).status).toBe(204);
  return { host, configPath, themesDir, config, open, queueDialog };
}

const rootStyle = (page, name) => page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);
const rootFontSize = (page) => page.evaluate(() => getComputedStyle(document.documentElement).fontSize);
const themeStyle = (page) => page.evaluate(() => document.getElementById('orvandel-theme-style')?.textContent ?? null);

test('installed themes: from a .zip and a folder, a broken folder, one not offered, removal and the themes folder', async ({ context, hosts }) => {
  const s = await customizationHost({ context, hosts });
  await recordToasts(context);
  const outside = mkdtempSync(join(tmpdir(), 'orvandel-themes-'));
  try {
    // A broken folder in the themes folder: listed with its error and only a remove button.
    mkdirSync(join(s.themesDir, 'broken'), { recursive: true });
    const skyCss = '.orvandel-window-frame { box-shadow: inset 0 0 0 2px var(--window-border-start); }';
    const zip = join(outside, 'sky.zip');
    writeFileSync(
      zip,
      storedZip({ 'sky/orvandel-theme.json': JSON.stringify(manifestOf('sky', 'Sky', SKY, { style: 'theme.css' })), 'sky/theme.css': skyCss }),
    );
    const page = await s.open();
    const broken = page.locator('[data-installed-theme=broken]');
    await expect(broken.locator('[data-theme-error]')).toHaveText(/^Can't load: .+/);
    await expect(broken.getByRole('button')).toHaveCount(1);
    await expect(broken.getByRole('button')).toHaveAttribute('title', 'Remove');

    // From a .zip: installed, applied with its own style file, chosen and stored.
    await s.queueDialog(zip);
    await page.getByRole('button', { name: 'Install from .zip…' }).click();
    await expect(toast(page, 'Sky is installed and on.')).toBeVisible();
    await expect.poll(() => rootStyle(page, '--background'), { message: "the theme's background" }).toBe(SKY.background);
    await expect.poll(() => rootStyle(page, '--accent'), { message: "the theme's accent" }).toBe(SKY.accent);
    await expect.poll(() => themeStyle(page), { message: "the theme's style file" }).toBe(skyCss);
    await expect(page.locator('[data-theme-key=sky]')).toHaveAttribute('aria-checked', 'true');
    await expect.poll(() => s.config().customTheme?.themeId, { message: 'stored' }).toBe('sky');
    // Name, version and author as text.
    await expect(page.locator('[data-installed-theme=sky]')).toContainText('Sky1.2.0 · Test');
    await shot(page, 'installed-zip');
    const dialogs = await (await s.host.fetch('/__test/dialogs')).json();
    expect(JSON.stringify(dialogs.at(-1)), 'the .zip button asks for files').toContain('pick_files');

    // From a folder: a theme without a style file of its own.
    const dusk = join(outside, 'dusk-source');
    mkdirSync(dusk);
    writeFileSync(join(dusk, 'orvandel-theme.json'), JSON.stringify(manifestOf('dusk', 'Dusk', DUSK)));
    await s.queueDialog(dusk);
    await page.getByRole('button', { name: 'From folder…' }).click();
    await expect(toast(page, 'Dusk is installed and on.')).toBeVisible();
    await expect(page.locator('[data-theme-key=dusk]')).toHaveAttribute('aria-checked', 'true');
    await expect.poll(() => themeStyle(page), { message: 'no style file of its own' }).toBe(null);
    await expect.poll(() => s.config().customTheme?.themeId, { message: 'stored' }).toBe('dusk');

    // A folder whose style file is a folder: installed, but not offered, so nothing is chosen.
    const odd = join(outside, 'odd-source');
    mkdirSync(join(odd, 'theme.css'), { recursive: true });
    writeFileSync(join(odd, 'orvandel-theme.json'), JSON.stringify(manifestOf('odd', 'Odd', SKY, { style: 'theme.css' })));
    await s.queueDialog(odd);
    await page.getByRole('button', { name: 'From folder…' }).click();
    await expect(page.locator('[data-installed-theme=odd] [data-theme-error]')).toBeVisible();
    await expect(page.locator('[data-theme-key=odd]')).toHaveCount(0);
    await expect(page.getByRole('button', { name: 'From folder…' })).toBeEnabled();
    await expect.poll(() => toastsShown(page, 'Odd is installed and on.'), { message: 'no success toast' }).toBe(0);
    expect(s.config().customTheme?.themeId, 'nothing saved').toBe('dusk');

    // Keyboard: the theme cards are reached with Tab and chosen with Space.
    // The choices follow the folder names: Dark Mode, Dusk, Sky.
    await page.locator('[data-theme-key=dark-mode]').focus();
    await page.keyboard.press('Tab');
    await expect(page.locator('[data-theme-key=dusk]')).toBeFocused();
    await page.keyboard.press('Tab');
    await expect(page.locator('[data-theme-key=sky]')).toBeFocused();
    await page.keyboard.press('Space');
    await expect(page.locator('[data-theme-key=sky]')).toHaveAttribute('aria-checked', 'true');
    await expect.poll(() => s.config().customTheme?.themeId, { message: 'the chosen card stored' }).toBe('sky');
    await page.keyboard.press('Shift+Tab');
    await expect(page.locator('[data-theme-key=dusk]')).toBeFocused();
    await page.keyboard.press('Enter');
    await expect(page.locator('[data-theme-key=dusk]')).toHaveAttribute('aria-checked', 'true');
    await expect.poll(() => s.config().customTheme?.themeId, { message: 'Enter chooses too' }).toBe('dusk');

    // Removing the active theme: a dismissed confirmation does nothing.
    const removeDusk = page.locator('[data-installed-theme=dusk]').getByRole('button', { name: 'Remove Dusk' });
    const dialog = page.getByRole('dialog');
    await removeDusk.click();
    await expect(dialog.getByRole('heading', { name: 'Remove Dusk?' })).toBeVisible();
    await expect(dialog.getByRole('button', { name: 'Remove' })).toBeFocused();
    await page.keyboard.press('Escape');
    await expect(dialog).toHaveCount(0);
    expect(existsSync(join(s.themesDir, 'dusk')), 'kept after Escape').toBe(true);
    expect(s.config().customTheme?.themeId).toBe('dusk');
    // Enter confirms: the folder goes and Dark Mode is saved.
    await removeDusk.click();
    await expect(dialog.getByRole('button', { name: 'Remove' })).toBeFocused();
    await page.keyboard.press('Enter');
    await expect(toast(page, 'Dusk was removed.')).toBeVisible();
    await expect.poll(() => existsSync(join(s.themesDir, 'dusk')), { message: 'the folder removed' }).toBe(false);
    await expect.poll(() => s.config().customTheme?.background, { message: 'Dark Mode saved' }).toBe('#0a0a0a');
    expect(s.config().customTheme?.themeId ?? null).toBe(null);
    await expect(page.locator('[data-theme-key=dark-mode]')).toHaveAttribute('aria-checked', 'true');
    await expect(page.locator('[data-installed-theme=dusk]')).toHaveCount(0);

    // Removing Sky while Dark Mode is on: its style file goes with it once chosen and removed.
    await page.locator('[data-theme-key=sky]').click();
    await expect.poll(() => themeStyle(page), { message: "Sky's style file" }).toBe(skyCss);
    await page.locator('[data-installed-theme=sky]').getByRole('button', { name: 'Remove Sky' }).click();
    await dialog.getByRole('button', { name: 'Remove' }).click();
    await expect(toast(page, 'Sky was removed.')).toBeVisible();
    await expect.poll(() => themeStyle(page), { message: 'the style file emptied' }).toBe(null);
    await expect.poll(() => rootStyle(page, '--background'), { message: 'Dark Mode applied' }).toBe('#0a0a0a');
    await shot(page, 'removed');

    // "Themes folder" hands the themes folder to the opener.
    await page.getByRole('button', { name: 'Themes folder' }).click();
    await expect.poll(async () => (await s.host.ops()).includes(`open:${s.themesDir}`), { message: 'the themes folder opened' }).toBe(true);
  } finally {
    rmSync(outside, { recursive: true, force: true });
  }
});

test('text and corners: preview, auto again, leaving the page, save, reset and a failing save', async ({ context, hosts }) => {
  const s = await customizationHost({ context, hosts });
  await recordToasts(context);
  const page = await s.open();
  const size = page.getByRole('combobox', { name: 'Text size' });
  const save = page.getByRole('button', { name: 'Save theme' });
  const reset = page.getByRole('button', { name: 'Reset to default' });
  const note = page.getByText('Unsaved changes, previewing', { exact: true });
  await expect(size).toHaveValue('auto');
  await expect(save).toBeDisabled();
  await expect(reset).toBeDisabled();
  await expect.poll(() => rootFontSize(page)).toBe('16px');

  // 110: previewed at once, not stored.
  await size.selectOption('110');
  await expect(note).toBeVisible();
  await expect.poll(() => rootFontSize(page), { message: 'larger text at once' }).toBe('17.6px');
  await expect(save).toBeEnabled();
  await shot(page, 'preview');
  expect(s.config().customTheme ?? null, 'a preview is not stored').toBe(null);
  // The stored theme read again (here: told that another window stored one) leaves the preview on screen.
  const readAt = () => page.evaluate(() => window.__orvandel.queryClient.getQueryState(['customTheme'])?.dataUpdatedAt ?? 0);
  const before = await readAt();
  expect((await s.host.fetch('/__test/event/custom-theme-changed', { method: 'POST', body: 'null' })).status).toBe(204);
  await expect.poll(readAt, { message: 'the stored theme read again' }).toBeGreaterThan(before);
  await expect(note).toBeVisible();
  await expect.poll(() => rootFontSize(page), { message: 'the preview kept' }).toBe('17.6px');
  // "Auto (theme)" again: equal to the saved theme.
  await size.selectOption({ label: 'Auto (theme)' });
  await expect(note).toHaveCount(0);
  await expect(save).toBeDisabled();
  await expect.poll(() => rootFontSize(page)).toBe('16px');

  // Leaving the page with a preview restores the saved size.
  await size.selectOption('120');
  await expect.poll(() => rootFontSize(page)).toBe('19.2px');
  const nav = page.getByRole('navigation', { name: 'Settings' });
  await nav.getByRole('link', { name: 'Performance' }).click();
  await expect(page.locator('[data-page="settingsPerformance"]')).toBeVisible();
  await expect.poll(() => rootFontSize(page), { message: 'the saved size after leaving' }).toBe('16px');
  await nav.getByRole('link', { name: 'Customization' }).click();
  await expect(size).toHaveValue('auto');

  // Saved: stored, the note gone; the reset button offered for the override.
  await size.selectOption('110');
  await save.click();
  await expect(toast(page, 'Theme saved.')).toBeVisible();
  await expect.poll(() => s.config().customTheme?.fontScale, { message: 'fontScale stored' }).toBe(110);
  await expect(note).toHaveCount(0);
  await expect(save).toBeDisabled();
  await expect(reset).toBeEnabled();
  await expect.poll(() => rootFontSize(page)).toBe('17.6px');
  // Reset: the theme's own size.
  await reset.click();
  await expect(toast(page, "Font, text size and corners reset to the theme's own.")).toBeVisible();
  await expect.poll(() => s.config().customTheme?.fontScale, { message: 'fontScale cleared' }).toBe(null);
  await expect.poll(() => rootFontSize(page)).toBe('16px');
  await expect(reset).toBeDisabled();

  // A failing store (a folder where the file is written): the error, the stored theme again, no success toast.
  const savedBefore = await toastsShown(page, 'Theme saved.');
  rmSync(s.configPath);
  mkdirSync(s.configPath);
  await page.getByRole('combobox', { name: 'Corner radius' }).selectOption('0');
  await expect.poll(() => rootStyle(page, '--radius')).toBe('0px');
  await size.selectOption('130');
  await expect.poll(() => rootFontSize(page)).toBe('20.8px');
  await save.click();
  // Its own error: a page open for more than 4 s may also show the failed catalog prefetch of a host without catalog sources.
  await expect(page.locator('.Toastify__toast--error', { hasText: 'Is a directory' })).toBeVisible();
  await expect.poll(() => rootFontSize(page), { message: 'the stored size again' }).toBe('16px');
  await expect.poll(() => rootStyle(page, '--radius'), { message: 'the stored radius again' }).toBe('8px');
  await expect(size).toHaveValue('auto');
  await expect.poll(() => toastsShown(page, 'Theme saved.'), { message: 'no success toast' }).toBe(savedBefore);
  await shot(page, 'failed-save');
  rmSync(s.configPath, { recursive: true });
});

test('status colours, Library mode, tooltips and sounds', async ({ context, hosts }) => {
  const s = await customizationHost({ context, hosts });
  const page = await s.open();
  const colourSets = [];
  page.on('request', (r) => r.url().endsWith('/__ipc/environment_status_colors_set') && colourSets.push(r.postData()));
  const rows = page.locator('[data-status-colour]');
  await expect(rows).toHaveCount(4);
  await expect(page.locator('[data-status-colours] label')).toHaveText(['Live / Active', 'On Hold', 'Urgent', 'Archived']);
  const urgent = page.getByLabel('Urgent color');
  await expect(urgent).toHaveValue('#ef4444');

  // Changed and changed back before losing focus: nothing is sent.
  await urgent.fill('#123456');
  await urgent.fill('#ef4444');
  await urgent.blur();
  // Changed: stored when the input loses focus.
  await urgent.fill('#123456');
  await urgent.blur();
  await expect.poll(() => s.config().statusColors?.urgent, { message: 'the colour stored' }).toBe('#123456');
  // The browser tells of its requests on its own time: the list is waited for, not read once.
  await expect.poll(() => colourSets, { message: 'only the changed colour sent' }).toEqual([JSON.stringify({ status: 'urgent', color: '#123456' })]);
  // Reset sends null and shows the built-in colour again.
  await page.locator('[data-status-colour=urgent]').getByRole('button', { name: 'Reset' }).click();
  await expect(urgent).toHaveValue('#ef4444');
  await expect.poll(() => s.config().statusColors?.urgent ?? null, { message: 'the colour removed' }).toBe(null);
  await expect.poll(() => colourSets.at(-1)).toBe(JSON.stringify({ status: 'urgent', color: null }));

  // Library mode off, stored.
  const library = page.getByRole('switch', { name: 'Enable Library Mode' });
  await expect(library).toHaveAttribute('aria-checked', 'true');
  await library.click();
  await expect(library).toHaveAttribute('aria-checked', 'false');
  await expect.poll(() => s.config().libraryModeEnabled, { message: 'stored off' }).toBe(false);

  // Tooltips: a sidebar entry shows its tooltip, and no longer once they are off.
  const settingsEntry = page.locator('[data-entry=settings]');
  const tooltip = page.locator('[data-radix-popper-content-wrapper]', { hasText: 'Settings' });
  await settingsEntry.hover();
  await expect(tooltip).toBeVisible();
  await page.mouse.move(600, 600);
  await expect(tooltip).toHaveCount(0);
  const tooltipsOff = page.getByRole('switch', { name: 'Disable tooltips' });
  await tooltipsOff.click();
  await expect(tooltipsOff).toHaveAttribute('aria-checked', 'true');
  await expect.poll(() => s.config().disableTooltips, { message: 'stored' }).toBe(true);
  await settingsEntry.hover();
  await expect(page.locator('[data-tooltips-off]')).toBeAttached();
  await expect(tooltip).toBeHidden();

  // Sounds muted, kept after a reload.
  const mute = page.getByRole('switch', { name: 'Mute all sounds' });
  await mute.click();
  await expect(mute).toHaveAttribute('aria-checked', 'true');
  await shot(page, 'preferences');
  await page.reload();
  await expect(page.getByRole('switch', { name: 'Mute all sounds' })).toHaveAttribute('aria-checked', 'true');
  await expect.poll(() => page.evaluate(() => localStorage.getItem('orvandel-persisted-sounds-muted'))).toBe('true');
  await expect(page.getByRole('switch', { name: 'Enable Library Mode' })).toHaveAttribute('aria-checked', 'false');
});

test('glass off on opening; a stored light set shown as Frutiger Aero; a text size of 120; German', async ({ context, hosts }) => {
  const s = await customizationHost({ context, hosts });
  // The installed theme the light colour set stands for, with colours of its own.
  mkdirSync(join(s.themesDir, 'frutiger-aero'), { recursive: true });
  writeFileSync(
    join(s.themesDir, 'frutiger-aero', 'orvandel-theme.json'),
    JSON.stringify(manifestOf('frutiger-aero', 'Frutiger Aero', { ...AERO, accent: '#40c0f0' }, { radius: 12 })),
  );
  await s.host.call('environment_set_custom_theme', { theme: { ...AERO, fontScale: 120 } });
  await s.host.call('environment_set_window_glass', { value: 80 });

  // Glass 80 before the page: another page keeps it, this one stores 0.
  const page = await s.open('/settings/performance');
  const html = page.locator('html');
  await expect(html).toHaveAttribute('data-glass', '80');
  await page.getByRole('navigation', { name: 'Settings' }).getByRole('link', { name: 'Customization' }).click();
  await expect.poll(() => s.config().windowGlass, { message: 'glass 0 stored' }).toBe(0);
  await expect(html).not.toHaveAttribute('data-glass');

  // The light set without an id: the Frutiger Aero choice, with the installed manifest's colours.
  await expect(page.locator('[data-theme-key=frutiger-aero]')).toHaveAttribute('aria-checked', 'true');
  await expect.poll(() => rootStyle(page, '--accent'), { message: "the manifest's accent" }).toBe('#40c0f0');
  await expect.poll(() => rootStyle(page, '--radius')).toBe('12px');
  // fontScale 120: rem sizes grow by a fifth.
  const heading = page.locator('#settings-appearance');
  await expect.poll(() => rootFontSize(page)).toBe('19.2px');
  await expect.poll(() => heading.evaluate((e) => getComputedStyle(e).fontSize), { message: 'a 1.125 rem heading' }).toBe('21.6px');
  await expect(page.getByRole('combobox', { name: 'Text size' })).toHaveValue('120');
  await shot(page, 'aero');
  // That theme removed: Dark Mode.
  await page.locator('[data-installed-theme=frutiger-aero]').getByRole('button', { name: 'Remove Frutiger Aero' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Remove' }).click();
  await expect(page.locator('[data-theme-key=dark-mode]')).toHaveAttribute('aria-checked', 'true');
  await expect.poll(() => rootStyle(page, '--background')).toBe('#0a0a0a');
  await expect.poll(() => rootFontSize(page), { message: 'the browser default again' }).toBe('16px');

  // German: its catalogue fetched once, stored, the page in German.
  const loads = [];
  page.on('request', (r) => /\/assets\/de-[^/]*\.js$/.test(r.url()) && loads.push(r.url()));
  await page.getByLabel('Language').selectOption('de');
  await expect(page.getByRole('heading', { name: 'Darstellung' })).toBeVisible();
  await expect(page.getByRole('heading', { name: 'Statusfarben' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Theme speichern' })).toBeVisible();
  await expect.poll(() => s.config().language, { message: 'stored' }).toBe('de');
  expect(loads, 'the German catalogue fetched once').toHaveLength(1);
  await shot(page, 'german');
});
