// Browser tests of one project's row, card, Library entry and detail pane and
// their actions, against the real project commands of the test host on a
// fresh data folder per test.
import { existsSync, mkdirSync, readdirSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, HIDE_TOASTS, newTestPage, shot as screenshot, test } from './fixtures.mjs';
import { writeUnityProject } from './projectFiles.mjs';

async function rowsHost(hosts, { projects = {}, config = {} } = {}) {
  let root;
  let backups;
  const host = await hosts.start({
    config,
    prepare: async (data) => {
      root = join(data, 'Projects');
      backups = join(data, 'Backups');
      mkdirSync(root, { recursive: true });
      writeFileSync(join(data, 'settings.json'), JSON.stringify({ defaultProjectPath: root, projectBackupPath: backups }, null, 2));
      for (const [name, o] of Object.entries(projects)) writeUnityProject(join(root, name), o);
    },
  });
  const { call, answer } = host;
  const pickFolder = async (path) => expect((await host.fetch('/__test/dialog', { method: 'POST', body: JSON.stringify([path]) })).status).toBe(204);
  // The next file dialog's answer, and the dialogs opened so far.
  const pickFile = pickFolder;
  const dialogs = async () => (await host.fetch('/__test/dialogs')).json();
  const finish = async () => expect((await host.fetch('/__test/finish', { method: 'POST' })).status).toBe(204);
  const path = (name) => join(root, name);
  const register = async (...names) => expect(await call('environment_add_detected_projects', { projectPaths: names.map(path) })).toBe('Successful');
  const projectList = async () => call('environment_projects');
  return { host, root, backups, path, call, answer, pickFolder, pickFile, dialogs, finish, register, projectList };
}

async function open(context, host, url = '/projects', ready = '[data-page=projects]') {
  const page = await newTestPage(context, { linux: true });
  await page.goto(host.url + url);
  await page.waitForSelector(ready);
  return page;
}
const shot = (page, name) => screenshot(page, `rows-${name}`, { style: HIDE_TOASTS });
const row = (page, name) => page.locator(`[data-view] [data-section=all] [data-project$="/${name}"]`);
/** A test with a test host of its own (see rowsHost). */
const withHost = (name, options, run) =>
  test(name, async ({ context, hosts }) => {
    await run(await rowsHost(hosts, options), context);
  });

withHost(
  'project rows: favourite, rename and build target persist; a failing edit rolls back with its toast',
  { projects: { Alpha: {}, Beta: {} } },
  async (h, context) => {
    await h.register('Alpha', 'Beta');
    const page = await open(context, h.host);
    const alpha = row(page, 'Alpha');
    await alpha.waitFor();
    await alpha.getByRole('button', { name: 'Add to favorites' }).click();
    await alpha.getByRole('button', { name: 'Remove from favorites' }).first().waitFor();
    await alpha.getByRole('button', { name: 'Build target' }).click();
    await page.getByRole('menuitemradio', { name: 'Android (Quest)' }).click();

    // Rename: the name field is focused with its text selected; Enter in the subtitle saves.
    await alpha.getByRole('button', { name: 'More project actions' }).click();
    await page.getByRole('menuitem', { name: 'Rename…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Rename' });
    await expect
      .poll(
        () =>
          page.evaluate(() => {
            const el = document.activeElement;
            return el instanceof HTMLInputElement && el.selectionStart === 0 && el.selectionEnd === el.value.length && el.value === 'Alpha';
          }),
        { message: 'the name focused and selected' },
      )
      .toBe(true);
    await shot(page, 'rename-dialog');
    await page.keyboard.type('Alpha Prime');
    await dialog.getByPlaceholder('Add a subtitle…').fill('  the first one ');
    await dialog.getByPlaceholder('Add a subtitle…').press('Enter');
    await dialog.waitFor({ state: 'hidden' });
    await expect
      .poll(
        async () => {
          const p = (await h.projectList()).find((x) => x.path === h.path('Alpha'));
          return { favorite: Boolean(p?.favorite), name: p?.name, buildTarget: p?.build_target };
        },
        { message: 'favourite, name and build target stored' },
      )
      .toEqual({ favorite: true, name: 'Alpha Prime', buildTarget: 'Android' });
    await expect
      .poll(async () => (await h.call('environment_project_extras_get_all'))[h.path('Alpha')]?.subtitle, { message: 'the subtitle stored' })
      .toBe('the first one');
    await page.reload();
    const renamed = row(page, 'Alpha');
    await renamed.getByText('Alpha Prime').waitFor();
    await renamed.getByText('the first one').waitFor();
    await expect(renamed.getByRole('button', { name: 'Build target' })).toHaveAttribute('data-build-target', 'Android');
    await shot(page, 'list-row');

    // Spaces only: the folder name at once, the spaces sent; an empty subtitle sends null.
    await renamed.getByRole('button', { name: 'More project actions' }).click();
    await page.getByRole('menuitem', { name: 'Rename…' }).click();
    await dialog.getByLabel('Name').fill('   ');
    await dialog.getByPlaceholder('Add a subtitle…').fill('');
    await dialog.getByLabel('Name').press('Enter');
    await dialog.waitFor({ state: 'hidden' });
    await expect
      .poll(async () => (await h.call('environment_project_extras_get_all'))[h.path('Alpha')]?.subtitle ?? null, { message: 'the subtitle cleared' })
      .toBeNull();
    await expect(renamed.locator('[data-project-name]'), 'the folder name shown').toHaveText('Alpha');

    // Beta leaves the database behind the page's back: its favourite fails and rolls back.
    await h.call('environment_remove_project_by_path', { projectPath: h.path('Beta'), directory: false });
    const beta = row(page, 'Beta');
    await beta.getByRole('button', { name: 'Add to favorites' }).click();
    await page.locator('.Toastify__toast--error').first().waitFor();
    await beta.getByRole('button', { name: 'Add to favorites' }).waitFor({ state: 'attached' });
  },
);

withHost(
  'project rows: copy with the dialog, the picked location, progress, and an escaped name in the toast',
  { projects: { '<i>x<l>': {}, 'long-copy-fixture': {} } },
  async (h, context) => {
    await h.register('<i>x<l>', 'long-copy-fixture');
    // More files than the host lets through before it holds the copy.
    for (let i = 1; i <= 4; ++i) writeFileSync(join(h.path('long-copy-fixture'), `file-${i}.txt`), `file ${i}\n`);
    await h.answer('environment_check_project_name', 'Ok');
    const target = join(h.root, '..', 'Copies');
    mkdirSync(target, { recursive: true });
    const page = await open(context, h.host);
    const source = row(page, '<i>x<l>');
    await source.waitFor();
    await source.click({ button: 'right', position: { x: 300, y: 10 } });
    await page.getByRole('menuitem', { name: 'Copy Project' }).click();
    const dialog = page.getByRole('dialog', { name: 'Copy Project: <i>x<l>' });
    await expect(dialog.getByLabel('Project name')).toHaveValue('<i>x<l>-Copy');
    await expect(dialog.getByLabel('Location')).toHaveValue(h.root);
    await h.pickFolder(target);
    await dialog.getByRole('button', { name: 'Select' }).click();
    await expect(dialog.getByLabel('Location'), 'the picked location').toHaveValue(target);
    await dialog.locator('code', { hasText: join(target, '<i>x<l>-Copy') }).waitFor();
    await dialog.getByText('Ready to create a project!').waitFor();
    await shot(page, 'copy-dialog');
    await dialog.getByRole('button', { name: 'Create' }).click();
    // The name arrives as text: no bold element, no unknown element made of it.
    const toast = page.locator('.Toastify__toast', { hasText: 'Successfully copied project <i>x<l>' });
    await toast.waitFor();
    await expect(toast.locator('b')).toHaveText('<i>x<l>');
    await expect(toast.locator('i, l')).toHaveCount(0);
    expect(existsSync(join(target, '<i>x<l>-Copy', 'ProjectSettings', 'ProjectVersion.txt')), 'the copy on disk').toBe(true);
    await page.locator(`[data-project="${join(target, '<i>x<l>-Copy')}"]`).waitFor();

    // The held copy shows its progress dialog until the host lets it end.
    const long = row(page, 'long-copy-fixture');
    await long.getByRole('button', { name: 'More project actions' }).click();
    await page.getByRole('menuitem', { name: 'Copy Project' }).click();
    const second = page.getByRole('dialog', { name: 'Copy Project: long-copy-fixture' });
    await second.getByRole('button', { name: 'Create' }).click();
    await second.getByText('Copying Project...').waitFor();
    await second.getByText('Do not close the window.').waitFor();
    await expect(second.getByRole('button', { name: 'Cancel' })).toBeDisabled();
    await expect
      .poll(async () => Number((await second.locator('[data-copy-progress]').getAttribute('data-copy-progress')).split('/')[0]), { message: 'some progress' })
      .toBeGreaterThan(0);
    await shot(page, 'copy-progress');
    await h.finish();
    await page.getByText('Successfully copied project long-copy-fixture').waitFor();
    expect(existsSync(join(h.root, 'long-copy-fixture-Copy'))).toBe(true);
  },
);

withHost(
  'project rows: remove keeps the folder; "Locate…" only for a moved project, with its three answers',
  { projects: { Keep: {}, Moved: {}, Other: {} } },
  async (h, context) => {
    await h.register('Keep', 'Moved', 'Other');
    renameSync(h.path('Moved'), h.path('Moved-elsewhere'));
    mkdirSync(h.path('Empty'));
    const page = await open(context, h.host);
    // The list reads the folders again: Moved is missing.
    await page.getByRole('button', { name: 'Refresh Projects' }).first().click();
    const moved = row(page, 'Moved');
    await page.locator(`[data-project="${h.path('Moved')}"][data-dimmed]`).waitFor();
    await row(page, 'Keep').click({ button: 'right', position: { x: 300, y: 10 } });
    // The menu is open, without "Locate…".
    await page.getByRole('menuitem', { name: 'Copy Project' }).waitFor();
    await expect(page.getByRole('menuitem', { name: 'Locate…' })).toHaveCount(0);
    await page.keyboard.press('Escape');
    await moved.click({ button: 'right', position: { x: 300, y: 10 } });
    await page.getByRole('menuitem', { name: 'Locate…' }).waitFor();
    await shot(page, 'context-menu-missing');
    for (const [folder, text] of [
      [h.path('Other'), 'The project was already added.'],
      [h.path('Empty'), 'Invalid directory was selected.'],
    ]) {
      await h.pickFolder(folder);
      if (!(await page.getByRole('menuitem', { name: 'Locate…' }).count())) await moved.click({ button: 'right', position: { x: 300, y: 10 } });
      await page.getByRole('menuitem', { name: 'Locate…' }).click();
      await page.getByText(text).first().waitFor();
    }
    await h.pickFolder(h.path('Moved-elsewhere'));
    await moved.click({ button: 'right', position: { x: 300, y: 10 } });
    await page.getByRole('menuitem', { name: 'Locate…' }).click();
    await page.getByText('Project relocated.').waitFor();

    // Remove from the list: the folder stays.
    await row(page, 'Keep').getByRole('button', { name: 'More project actions' }).click();
    await page.getByRole('menuitem', { name: 'Remove Project' }).click();
    const dialog = page.getByRole('dialog', { name: 'Remove Project' });
    await dialog.getByText("You're about to remove the project Keep. Are you sure?").waitFor();
    await shot(page, 'remove-dialog');
    await dialog.getByRole('button', { name: 'Remove from the List' }).click();
    await page.getByText('Project was removed successfully.').waitFor();
    await row(page, 'Keep').waitFor({ state: 'detached' });
    expect(existsSync(join(h.path('Keep'), 'ProjectSettings')), 'the folder kept').toBe(true);
    await expect.poll(async () => (await h.projectList()).some((p) => p.path === h.path('Keep')), { message: 'Keep gone from the list' }).toBe(false);
  },
);

withHost(
  'project rows: the context menu stays 8 px inside; status chosen and cleared; a backup from a row',
  { projects: { Corner: {} } },
  async (h, context) => {
    await h.register('Corner');
    const page = await open(context, h.host);
    // Wide enough for every action in the row (a narrower list folds Group and Backup into the menu).
    await page.setViewportSize({ width: 1600, height: 900 });
    const corner = row(page, 'Corner');
    await corner.waitFor();
    const view = page.viewportSize();
    const box = await corner.boundingBox();
    // A right-click on the row moved to the window's bottom-right corner.
    await corner
      .locator('[data-status-stripe]')
      .evaluate(
        (el, [x, y]) => el.dispatchEvent(new MouseEvent('contextmenu', { clientX: x, clientY: y, bubbles: true, cancelable: true })),
        [view.width - 3, view.height - 3],
      );
    const menu = page.locator('[data-floating-menu]');
    await menu.waitFor();
    await expect
      .poll(
        async () => {
          const m = await menu.boundingBox();
          return Math.abs(m.x + m.width - (view.width - 8)) <= 1 && Math.abs(m.y + m.height - (view.height - 8)) <= 1;
        },
        { message: 'the menu 8 px inside the bottom-right corner' },
      )
      .toBe(true);
    expect(box).toBeTruthy();
    await shot(page, 'context-menu');
    await page.getByRole('menuitem', { name: 'Urgent' }).click();
    await expect.poll(async () => (await h.call('environment_project_status_overrides'))[h.path('Corner')], { message: 'the status stored' }).toBe('urgent');
    await page.locator(`[data-project="${h.path('Corner')}"] [data-status=urgent]`).waitFor();
    await expect(page.locator(`[data-project="${h.path('Corner')}"] [data-status-stripe]`)).toHaveAttribute(
      'style',
      /border-left: 4px solid (#ef4444|rgb\(239, 68, 68\))/,
    );
    await corner.click({ button: 'right', position: { x: 300, y: 10 } });
    await expect(page.getByRole('menuitem', { name: 'Urgent' })).toHaveAttribute('data-active', 'true');
    await page.getByRole('menuitem', { name: 'Urgent' }).click();
    await expect.poll(async () => h.path('Corner') in (await h.call('environment_project_status_overrides')), { message: 'the status cleared' }).toBe(false);

    // Backup from the row: the real archive.
    await corner.getByRole('button', { name: 'Backup' }).click();
    await page.getByRole('dialog', { name: 'Back up "Corner"?' }).getByRole('button', { name: 'Back up now' }).click();
    await page.getByText('Backup was created successfully.').waitFor();
    expect(readdirSync(h.backups).filter((f) => f.startsWith('Corner') && f.endsWith('.zip'))).toHaveLength(1);
  },
);

withHost(
  'project rows: Grid card and Library pane; icon and banner menus, a broken banner reset, save as template',
  { projects: { Showcase: { packages: { 'com.viroze.worlds': '3.7.0' } } } },
  async (h, context) => {
    await h.register('Showcase');
    await h.call('environment_set_project_view_mode', { projectViewMode: 'Grid' });
    const page = await open(context, h.host);
    const card = page.locator(`[data-view=Grid] [data-project="${h.path('Showcase')}"]`);
    await card.getByText('Showcase').first().waitFor();
    await shot(page, 'grid-card');
    await page.getByRole('button', { name: 'Library Mode' }).click();
    const pane = page.locator(`[data-project-detail="${h.path('Showcase')}"]`);
    await pane.waitFor();
    await shot(page, 'library-detail');

    // The icon: picked through the image picker, then reset from its menu.
    await h.pickFile('/pictures/icon.png');
    const icon = page.getByRole('button', { name: 'Change icon' });
    // Stored, and then reset soon after, when the picture fails to load: the store's answer is
    // watched, as a later read of the extras can come after the reset.
    const stored = page.waitForResponse(
      (r) => r.url().endsWith('/__ipc/environment_project_set_icon') && r.request().postDataJSON()?.iconPath === '/pictures/icon.png',
    );
    await icon.click();
    expect((await stored).status(), 'the icon stored').toBe(200);
    await expect
      .poll(async () => (await h.dialogs()).filter((d) => d.kind === 'pick_files').map((d) => [d.multiple, d.filters]), { message: 'the image picker' })
      .toEqual([
        [
          false,
          [{ name: 'Images', patterns: ['*.[pP][nN][gG]', '*.[jJ][pP][gG]', '*.[jJ][pP][eE][gG]', '*.[wW][eE][bB][pP]', '*.[gG][iI][fF]', '*.[bB][mM][pP]'] }],
        ],
      ]);
    // The picture cannot load here: it is reset with the warning.
    await page.getByText("A picture couldn't be found and was reset to the default.").first().waitFor();
    await expect
      .poll(async () => (await h.call('environment_project_extras_get_all'))[h.path('Showcase')]?.iconPath ?? null, { message: 'the icon reset' })
      .toBeNull();
    await icon.click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Set Custom Icon…' }).waitFor();
    await shot(page, 'icon-menu');
    await page.keyboard.press('Escape');

    // The banner menu: a picked background that fails to load is cleared.
    await page.getByText("A picture couldn't be found and was reset to the default.").first().waitFor({ state: 'detached' });
    await h.pickFile('/pictures/banner.png');
    await page.locator('[data-hero-banner]').click({ button: 'right', position: { x: 200, y: 60 } });
    await page.getByRole('menuitem', { name: 'Browse Custom Logo Image…' }).waitFor();
    await shot(page, 'banner-menu');
    await page.getByRole('menuitem', { name: 'Set Custom Background' }).click();
    await page.getByText("A picture couldn't be found and was reset to the default.").first().waitFor();
    await expect
      .poll(async () => (await h.call('environment_project_extras_get_all'))[h.path('Showcase')]?.bannerPath ?? null, { message: 'the banner cleared' })
      .toBeNull();

    // Save as template: the real save writes a template file into the program's folder.
    await pane.click({ button: 'right', position: { x: 300, y: 420 } });
    await page.getByRole('menuitem', { name: 'Save as Template…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Save Project as Template' });
    await expect(dialog.getByPlaceholder('Template name')).toHaveValue('Showcase Template');
    await dialog.getByText(/^\d+ packages will be saved$/).waitFor();
    await shot(page, 'save-template');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await page.getByText('Project saved as a template.').waitFor();
    await dialog.waitFor({ state: 'hidden' });
    const templates = join(h.host.dataFolder, 'velmoth', 'templates');
    expect(readdirSync(templates).filter((f) => f.startsWith('Showcase Template'))).toHaveLength(1);
  },
);

withHost('an idle projects page animates nothing it does not show', { projects: { Alpha: {}, Beta: {} } }, async (h, context) => {
  await h.register('Alpha', 'Beta');
  const page = await open(context, h.host);
  await row(page, 'Beta')
    .getByRole('button', { name: /Open Unity/ })
    .waitFor();
  // The stacked labels keep every Open Unity button as wide as its "Opening…" spinner; an
  // animation of a hidden element still costs a frame at every tick.
  await expect
    .poll(() =>
      page.evaluate(() =>
        document
          .getAnimations()
          .filter((a) => a.playState === 'running' && !a.effect.target.checkVisibility({ visibilityProperty: true }))
          .map((a) => a.effect.target.className),
      ),
    )
    .toEqual([]);
});

withHost(
  'project menus by keyboard alone: first item focused, arrows, Home and End, Escape and Tab back to the opener',
  { projects: { Alpha: {}, Beta: {} } },
  async (h, context) => {
    await h.register('Alpha', 'Beta');
    const page = await open(context, h.host);
    // Wide enough for every action in the row: the menu holds only its own items.
    await page.setViewportSize({ width: 1600, height: 900 });
    const alpha = row(page, 'Alpha');
    await expect(alpha.locator('[data-row-actions]')).toHaveAttribute('data-row-actions', 'full');
    const more = alpha.getByRole('button', { name: 'More project actions' });
    await more.focus();
    const menu = page.getByRole('menu', { name: 'More project actions' });
    const item = (name) => menu.getByRole('menuitem', { name });
    const moves = [
      ['ArrowDown', 'Rename…'],
      ['End', 'Remove Project'],
      ['ArrowDown', 'Open Project Directory'],
      ['ArrowUp', 'Remove Project'],
      ['Home', 'Open Project Directory'],
    ];
    for (const leave of ['Escape', 'Tab']) {
      await page.keyboard.press('Enter');
      await expect(item('Open Project Directory')).toBeFocused();
      for (const [key, name] of moves) {
        await page.keyboard.press(key);
        await expect(item(name), `${key} focuses ${name}`).toBeFocused();
      }
      await page.keyboard.press(leave);
      await expect(menu, `${leave} closes the menu`).toHaveCount(0);
      await expect(more, `${leave} gives the focus back to the button`).toBeFocused();
    }
    // An item runs with Enter.
    await page.keyboard.press('Enter');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await expect(page.getByRole('dialog', { name: 'Rename' })).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(page.getByRole('dialog', { name: 'Rename' })).toHaveCount(0);

    // The right-click menu, opened with the menu key on a control of the row.
    const star = alpha.getByRole('button', { name: 'Add to favorites' });
    await star.focus();
    const context_ = page.getByRole('menu', { name: 'Project' });
    for (const key of ['ContextMenu', 'Shift+F10']) {
      await page.keyboard.press(key);
      const items = context_.getByRole('menuitem');
      await expect(items.first(), `${key} opens the menu with its first item focused`).toBeFocused();
      await page.keyboard.press('ArrowDown');
      await expect(items.nth(1)).toBeFocused();
      await page.keyboard.press('End');
      await expect(items.last()).toBeFocused();
      await page.keyboard.press('Escape');
      await expect(context_).toHaveCount(0);
      await expect(star).toBeFocused();
    }
  },
);

withHost(
  'project rows: a name check that never answers fails after a few seconds with its message, and Create goes on',
  { projects: { Alpha: {} } },
  async (h, context) => {
    await h.register('Alpha');
    const page = await open(context, h.host);
    // The check is sent and never answered.
    await page.route('**/__ipc/environment_check_project_name', () => {});
    await row(page, 'Alpha').getByRole('button', { name: 'More project actions' }).click();
    await page.getByRole('menuitem', { name: 'Copy Project' }).click();
    const dialog = page.getByRole('dialog', { name: 'Copy Project: Alpha' });
    await dialog.locator('[data-name-check=checking]').waitFor();
    await expect(dialog.locator('[data-name-check=failed]')).toHaveText('The name check did not answer.', { timeout: 15000 });
    await expect(dialog.getByRole('button', { name: 'Create' })).toBeEnabled();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expect(dialog).toHaveCount(0);
  },
);

withHost(
  "project rows: a row's selects and build target menu open by keyboard and by mouse, and give the focus back to their trigger",
  { projects: { Alpha: {} } },
  async (h, context) => {
    await h.register('Alpha');
    const page = await open(context, h.host);
    const alpha = row(page, 'Alpha');
    // By their labels: an open select hides the rest of the page from the accessibility tree.
    const controls = [
      [alpha.locator('[role=combobox][aria-label="Category"]'), page.getByRole('listbox')],
      [alpha.locator('[role=combobox][aria-label="Unity editor"]'), page.getByRole('listbox')],
      [alpha.locator('button[aria-label="Build target"]'), page.getByRole('menu')],
    ];
    for (const [trigger, popup] of controls) {
      for (const key of ['Enter', ' ', 'ArrowDown']) {
        await trigger.focus();
        await page.keyboard.press(key);
        await expect(popup, `${key} opens it`).toBeVisible();
        await expect(trigger).toHaveAttribute('aria-expanded', 'true');
        await page.keyboard.press('Escape');
        await expect(popup).toHaveCount(0);
        await expect(trigger, 'the focus back on the trigger').toBeFocused();
        await expect(trigger).toHaveAttribute('aria-expanded', 'false');
      }
      await trigger.click();
      await expect(popup, 'a click opens it').toBeVisible();
      await page.keyboard.press('Escape');
      await expect(popup).toHaveCount(0);
    }
    // A choice by keyboard alone is stored.
    const target = alpha.getByRole('button', { name: 'Build target' });
    await target.focus();
    await page.keyboard.press('Enter');
    await page.getByRole('menuitemradio', { name: 'Android (Quest)' }).focus();
    await page.keyboard.press('Enter');
    await expect(target).toHaveAttribute('data-build-target', 'Android');
    await expect.poll(async () => (await h.projectList()).find((p) => p.path === h.path('Alpha'))?.build_target).toBe('Android');
  },
);

// Two projects of the same name whose paths differ only near their end, under a long shared folder.
const SHARED = 'Work for clients over the years, kept together in one place';
const TWINS = { [`${SHARED}/Client One/Avatar`]: {}, [`${SHARED}/Client Two/Avatar`]: {} };

/** The folded row's actions are shown, each wholly inside the list. */
async function expectActionsInside(projectRow, list) {
  for (const name of ['Open Unity', 'Manage', 'More project actions']) {
    const button = projectRow.getByRole('button', { name, exact: true });
    await expect(button).toBeVisible();
    await expect
      .poll(
        async () => {
          const [b, l] = await Promise.all([button.boundingBox(), list.boundingBox()]);
          return b.x + b.width <= l.x + l.width && b.x >= l.x;
        },
        { message: `${name} inside the list` },
      )
      .toBe(true);
  }
}

withHost(
  'project rows at the default 1300×800: every action is reachable and same-named rows show where their paths differ',
  { projects: TWINS },
  async (h, context) => {
    await h.register(...Object.keys(TWINS));
    const page = await open(context, h.host);
    await page.setViewportSize({ width: 1300, height: 800 });
    const list = page.locator('[data-view=List]');
    for (const client of ['Client One', 'Client Two']) {
      const twin = page.locator(`[data-view] [data-section=all] [data-project$="/${client}/Avatar"]`);
      await expect(twin.locator('[data-project-name]')).toHaveText('Avatar');
      // The path's end is on screen (the part that tells the two apart), the whole path in its tooltip.
      const path = twin.locator('[data-project-path]');
      await expect(path).toHaveAttribute('title', h.path(`${SHARED}/${client}/Avatar`));
      await expect
        .poll(
          () =>
            path.evaluate((el, segment) => {
              const text = el.firstChild;
              const at = text.data.lastIndexOf(segment);
              const range = document.createRange();
              range.setStart(text, at);
              range.setEnd(text, at + segment.length);
              const shown = range.getBoundingClientRect();
              const box = el.getBoundingClientRect();
              return { cut: el.scrollWidth > el.clientWidth, inside: shown.left >= box.left - 0.5 && shown.right <= box.right + 0.5 };
            }, `${client}/Avatar`),
          { message: `the end of ${client}'s path on screen` },
        )
        .toEqual({ cut: true, inside: true });
      // Every action in the row sits inside the list; those folded away are in the row's menu.
      await expectActionsInside(twin, list);
      await expect(twin.locator('[data-row-actions]')).toHaveAttribute('data-row-actions', 'compact');
      await twin.getByRole('button', { name: 'More project actions' }).click();
      const menu = page.getByRole('menu', { name: 'More project actions' });
      await expect(menu.getByRole('menuitem')).toHaveText(['Group', 'Backup', 'Open Project Directory', 'Rename…', 'Copy Project', 'Remove Project']);
      if (client === 'Client Two') await shot(page, 'list-1300x800-twins');
      await page.keyboard.press('Escape');
      await expect(menu).toHaveCount(0);
    }
  },
);

withHost(
  'project rows at 800×600: the List row folds Group and Backup into its menu and keeps its actions inside the list',
  { projects: { Alpha: {} } },
  async (h, context) => {
    await h.register('Alpha');
    const page = await open(context, h.host);
    await page.setViewportSize({ width: 800, height: 600 });
    const alpha = row(page, 'Alpha');
    const actions = alpha.locator('[data-row-actions]');
    await expect(actions).toHaveAttribute('data-row-actions', 'compact');
    await expect(alpha.getByRole('button', { name: 'Group' })).toHaveCount(0);
    await expect(alpha.getByRole('button', { name: 'Backup' })).toHaveCount(0);
    // Every action that stays sits inside the list's right edge.
    await expectActionsInside(alpha, page.locator('[data-view=List]'));
    await shot(page, 'list-800x600');
    await alpha.getByRole('button', { name: 'More project actions' }).click();
    const menu = page.getByRole('menu', { name: 'More project actions' });
    await expect(menu.getByRole('menuitem')).toHaveText(['Group', 'Backup', 'Open Project Directory', 'Rename…', 'Copy Project', 'Remove Project']);
    await menu.getByRole('menuitem', { name: 'Backup' }).click();
    const confirm = page.getByRole('dialog', { name: 'Back up "Alpha"?' });
    await expect(confirm).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(confirm).toHaveCount(0);
    // Wide again: the buttons are back in the row.
    await page.setViewportSize({ width: 1600, height: 900 });
    await expect(actions).toHaveAttribute('data-row-actions', 'full');
    await expect(alpha.getByRole('button', { name: 'Backup' })).toBeVisible();
  },
);
