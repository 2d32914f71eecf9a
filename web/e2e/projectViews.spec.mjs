// Browser tests of the projects page's three views with a long list: only
// the rows on screen are drawn, the rows read their Unity editors from one
// batch answer and ask nothing when they scroll in, and sections of custom
// categories keep keys of their own; a row dragged onto one that scrolled
// into view during the drag, and a section dragged above another, are saved.
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, HIDE_TOASTS, newTestPage, shot, test } from './fixtures.mjs';
import { writeUnityProject } from './projectFiles.mjs';

const name = (i) => `P${String(i).padStart(4, '0')}`;

/** A host with `count` registered projects P0000…; `prepare` may change the data folder first. */
async function viewsHost(hosts, count, prepare) {
  let root;
  const host = await hosts.start({
    prepare: async (data) => {
      root = join(data, 'Projects');
      mkdirSync(root, { recursive: true });
      writeFileSync(join(data, 'settings.json'), JSON.stringify({ defaultProjectPath: root }, null, 2));
      for (let i = 0; i < count; i++) writeUnityProject(join(root, name(i)));
      await prepare?.(data, root);
    },
  });
  const path = (n) => join(root, n);
  const paths = Array.from({ length: count }, (_, i) => path(name(i)));
  expect(await host.call('environment_add_detected_projects', { projectPaths: paths })).toBe('Successful');
  // Sorted by name, so that the last row is the last project.
  await host.call('environment_set_project_sorting', { sorting: 'name' });
  return { host, path };
}

/** The names of the program's commands the page calls, as they are sent. */
function recordCommands(page) {
  const sent = [];
  page.on('request', (r) => {
    const m = /\/__ipc\/([a-z0-9_]+)$/.exec(new URL(r.url()).pathname);
    if (m) sent.push(m[1]);
  });
  return sent;
}

const EDITOR_COMMANDS = new Set(['project_get_unity_path', 'project_get_unity_path_batch']);

test('project views: a long list draws the rows on screen and reads the editors in one call', async ({ context, hosts }) => {
  const COUNT = 150;
  const { host, path } = await viewsHost(hosts, COUNT);
  const editor = '/opt/Unity 2022.3.22f1/Editor/Unity';
  for (const n of [name(3), name(COUNT - 1)]) expect(await host.call('project_set_unity_path', { projectPath: path(n), unityPath: editor })).toBe(true);

  const page = await newTestPage(context);
  const sent = recordCommands(page);
  const editorCalls = () => sent.filter((c) => EDITOR_COMMANDS.has(c));
  const scrollToEnd = (view) =>
    page.locator(view).evaluate((el) => {
      el.scrollTop = el.scrollHeight;
    });

  for (const [mode, view, scroller, withEditor] of [
    ['List', '[data-view=List]', '[data-view=List]', true],
    ['Grid', '[data-view=Grid]', '[data-view=Grid] > div.overflow-auto', true],
    ['Library', '[data-view=Library]', '[data-view=Library] [aria-label=Projects]', false],
  ]) {
    await test.step(mode, async () => {
      await host.call('environment_set_project_view_mode', { projectViewMode: mode });
      sent.length = 0;
      await page.goto(`${host.url}/projects`);
      const rows = page.locator(`${view} [data-project]`);
      const row = (n) => page.locator(`${view} [data-project="${path(n)}"]`);
      await expect(row(name(0))).toBeVisible();
      await expect.poll(() => rows.count(), { message: 'only the rows on screen are drawn' }).toBeLessThan(COUNT / 2);
      if (withEditor) await expect(row(name(3)).locator('[data-unity-editor]')).toHaveAttribute('data-unity-editor', editor);
      await expect.poll(editorCalls, { message: 'the editors in one call' }).toEqual(['project_get_unity_path_batch']);

      await scrollToEnd(scroller);
      await expect(row(name(COUNT - 1))).toBeVisible();
      if (withEditor) await expect(row(name(COUNT - 1)).locator('[data-unity-editor]')).toHaveAttribute('data-unity-editor', editor);
      await expect(row(name(0)), 'the rows scrolled away are gone').toHaveCount(0);
      await expect.poll(editorCalls, { message: 'rows scrolled in ask nothing' }).toEqual(['project_get_unity_path_batch']);
    });
  }

  // The Library's keys move the selection through the whole list, drawn or not.
  const entry = (n) => page.locator(`[data-view=Library] [data-project="${path(n)}"]`);
  await page.locator('[data-view=Library] [aria-label=Projects]').focus();
  await page.keyboard.press('End');
  await expect(page.locator('[data-project-detail]')).toHaveAttribute('data-project-detail', path(name(COUNT - 1)));
  await page.keyboard.press('Home');
  await expect(entry(name(0)), 'the selection scrolled to').toBeVisible();
  await expect(page.locator('[data-project-detail]')).toHaveAttribute('data-project-detail', path(name(0)));
  await page.keyboard.press('ArrowDown');
  await expect(page.locator('[data-project-detail]')).toHaveAttribute('data-project-detail', path(name(1)));
  await expect(entry(name(1)).locator('[data-library-entry][aria-current=true]')).toBeVisible();
  await expect(page.locator('[data-view=Library] [data-library-entry][aria-current=true]')).toHaveCount(1);
});

test('project views: a stored view answered after the projects is the first view drawn', async ({ context, hosts }) => {
  const { host } = await viewsHost(hosts, 30);
  for (const mode of ['Library', 'Grid']) {
    await host.call('environment_set_project_view_mode', { projectViewMode: mode });
    const page = await newTestPage(context);
    // Every view the page draws, in order.
    await page.addInitScript(() => {
      window.__views = [];
      new MutationObserver(() => {
        for (const el of document.querySelectorAll('[data-view]')) {
          const view = el.getAttribute('data-view');
          if (window.__views.at(-1) !== view) window.__views.push(view);
        }
      }).observe(document, { childList: true, subtree: true });
    });
    // The stored view is answered once the projects' answer has arrived and two frames have passed.
    let projectsAnswered;
    const answered = new Promise((resolve) => (projectsAnswered = resolve));
    page.on('requestfinished', (r) => {
      if (new URL(r.url()).pathname === '/__ipc/environment_projects') projectsAnswered();
    });
    await page.route('**/__ipc/environment_project_view_mode', async (route) => {
      await answered;
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      await route.continue();
    });
    await page.goto(`${host.url}/projects`);
    await expect(page.locator(`[data-view=${mode}] [data-project]`).first()).toBeVisible();
    expect(await page.evaluate(() => window.__views)).toEqual([mode]);
    await page.close();
  }
});

test('project views: the rows a scroll step draws in the Library and the Grid are placed where they stay', async ({ context, hosts }) => {
  const { host } = await viewsHost(hosts, 200);
  for (const [mode, scroller] of [
    ['Library', '[data-view=Library] [aria-label=Projects]'],
    ['Grid', '[data-view=Grid] > div.overflow-auto'],
  ]) {
    await host.call('environment_set_project_view_mode', { projectViewMode: mode });
    const page = await newTestPage(context);
    await page.goto(`${host.url}/projects`);
    await expect(page.locator(`[data-view=${mode}] [data-project]`).first()).toBeVisible();
    const list = page.locator(scroller);
    // One viewport down: where the step drew its items (read in the frame after the scroll), and
    // where they are once the frames that measure them have passed.
    const [drawn, settled] = await list.evaluate(async (el) => {
      const places = () => Object.fromEntries([...el.querySelectorAll('[data-index]')].map((d) => [d.dataset.index, d.style.transform]));
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      el.scrollTop += el.clientHeight;
      await frame();
      const first = places();
      for (let i = 0; i < 4; i++) await frame();
      return [first, places()];
    });
    const moved = Object.keys(drawn).filter((k) => k in settled && settled[k] !== drawn[k]);
    expect(Object.keys(drawn).length, `${mode}: the step drew items`).toBeGreaterThan(1);
    expect(moved, `${mode}: items that moved after they were drawn`).toEqual([]);
    await page.close();
  }
});

test('project views: a scroll step draws the new rows in the elements of the old ones, and a touched row stays with its project', async ({
  context,
  hosts,
}) => {
  const { host } = await viewsHost(hosts, 200);
  // [view, its scroller, the viewports of a step that brings many new rows, of a step that keeps the touched row
  //  drawn, a button of the row, whether the row shows its path]
  for (const [mode, scroller, jump, nudge, button, withPath] of [
    ['List', '[data-view=List]', 1, 1, 'Activity & Notes', true],
    ['Grid', '[data-view=Grid] > div.overflow-auto', 1, 0.5, 'Activity & Notes', true],
    ['Library', '[data-view=Library] [aria-label=Projects]', 1, 1, 'Change icon', false],
  ]) {
    await test.step(mode, async () => {
      await host.call('environment_set_project_view_mode', { projectViewMode: mode });
      const page = await newTestPage(context);
      await page.goto(`${host.url}/projects`);
      await expect(page.locator(`[data-view=${mode}] [data-project]`).first()).toBeVisible();
      const list = page.locator(scroller);
      // Every drawn element: the project it is for, the name and path it shows, and the project it was for at the mark.
      const shown = () =>
        list.evaluate((el) =>
          [...el.querySelectorAll('[data-project]')].map((r) => ({
            project: r.getAttribute('data-project'),
            name: r.querySelector('[data-project-name]')?.textContent,
            path: r.querySelector('[data-project-path]')?.textContent?.replace(/\u200e/g, ''),
            marked: r.__marked ?? null,
          })),
        );
      const mark = () =>
        list.evaluate((el) => {
          for (const r of el.querySelectorAll('[data-project]')) r.__marked = r.getAttribute('data-project');
        });
      const step = (viewports = 1) => list.evaluate((el, n) => (el.scrollTop += n * el.clientHeight), viewports);
      const ownProjects = async (what) => {
        for (const r of await shown())
          expect(r, `${mode}, ${what}: a drawn element shows its own project`).toEqual({
            ...r,
            name: r.project.split('/').pop(),
            path: withPath ? r.project : undefined,
          });
      };

      // Two steps down (the first one keeps the rows at the top drawn): the new rows are drawn in
      // elements that showed other projects.
      await step(jump);
      await expect.poll(async () => (await shown()).length).toBeGreaterThan(0);
      await mark();
      await step(jump);
      await expect
        .poll(async () => (await shown()).filter((r) => r.marked !== null && r.marked !== r.project).length, { message: `${mode}: rows drawn in place` })
        .toBeGreaterThan(0);
      await ownProjects('two steps down');

      // The last row wholly on screen is focused; a step further down it is still drawn, and still the same project.
      const touched = await list.evaluate((el) => {
        const box = el.getBoundingClientRect();
        const whole = [...el.querySelectorAll('[data-project]')].filter((r) => {
          const b = r.getBoundingClientRect();
          return b.top >= box.top && b.bottom <= box.bottom;
        });
        return whole.at(-1).getAttribute('data-project');
      });
      const notes = page.locator(`[data-view=${mode}] [data-project="${touched}"]`).getByRole('button', { name: button });
      await notes.focus();
      await step(nudge);
      const focused = () => page.evaluate(() => document.activeElement?.closest('[data-project]')?.getAttribute('data-project') ?? null);
      await expect.poll(focused).toBe(touched);
      await expect(notes).toBeFocused();
      await ownProjects('a step further down');
      if (mode === 'Grid') {
        // Fewer columns: the cards move to other rows, the focused one with its element.
        const columns = () => list.evaluate((el) => new Set([...el.querySelectorAll('[data-project]')].map((r) => r.getBoundingClientRect().left)).size);
        const before = await columns();
        await page.setViewportSize({ width: 900, height: 760 });
        await expect.poll(columns, { message: 'the grid has fewer columns' }).toBeLessThan(before);
        await expect.poll(focused).toBe(touched);
        await expect(notes).toBeFocused();
        await ownProjects('fewer columns');
      }
      await page.close();
    });
  }
});

test("project views: a Grid card drawn in place shows its own project's controls and acts on its own project", async ({ context, hosts }) => {
  const COUNT = 200;
  const { host, path } = await viewsHost(hosts, COUNT);
  // Neighbouring cards differ: every second one builds for Android, every third is a world.
  for (let i = 0; i < COUNT; i++) {
    if (i % 2 === 0) await host.call('environment_set_project_build_target', { projectPath: path(name(i)), buildTarget: 'Android' });
    if (i % 3 === 0) await host.call('environment_set_project_type_override', { path: path(name(i)), projectType: 'worlds' });
  }
  await host.call('environment_set_project_view_mode', { projectViewMode: 'Grid' });
  const page = await newTestPage(context);
  const sent = [];
  page.on('request', (r) => {
    const m = /\/__ipc\/([a-z0-9_]+)$/.exec(new URL(r.url()).pathname);
    if (m) sent.push([m[1], r.postDataJSON()]);
  });
  await page.goto(`${host.url}/projects`);
  const list = page.locator('[data-view=Grid] > div.overflow-auto');
  await expect(page.locator('[data-view=Grid] [data-project]').first()).toBeVisible();
  // Each drawn card: its project, its controls, and the project its element was for at the mark.
  const shown = () =>
    list.evaluate((el) =>
      [...el.querySelectorAll('[data-project]')].map((r) => {
        const box = el.getBoundingClientRect();
        const card = r.getBoundingClientRect();
        return {
          project: r.getAttribute('data-project'),
          target: r.querySelector('[data-build-target]')?.getAttribute('data-build-target'),
          world: r.querySelector('[data-category-select]')?.getAttribute('data-category-select') === 'worlds',
          marked: r.__marked ?? null,
          inView: card.top >= box.top && card.bottom <= box.bottom,
        };
      }),
    );
  const step = () => list.evaluate((el) => (el.scrollTop += el.clientHeight));
  await step();
  await expect.poll(async () => (await shown()).length).toBeGreaterThan(0);
  await list.evaluate((el) => {
    for (const r of el.querySelectorAll('[data-project]')) r.__marked = r.getAttribute('data-project');
  });
  await step();
  await expect
    .poll(async () => (await shown()).filter((r) => r.marked !== null && r.marked !== r.project).length, { message: 'cards drawn in place' })
    .toBeGreaterThan(0);
  const cards = await shown();
  for (const r of cards) {
    const i = Number(r.project.slice(-4));
    expect(r, 'a drawn card shows its own build target and category').toEqual({ ...r, target: i % 2 === 0 ? 'Android' : 'Windows', world: i % 3 === 0 });
  }
  // A card wholly in view drawn in an element that showed another project. (One drawn off screen would be
  // scrolled into view first, and the step that brings would draw another project in its element.)
  const chosen = cards.find((r) => r.inView && r.marked !== null && r.marked !== r.project);
  expect(chosen, 'a card in view drawn in place').toBeDefined();
  const { project } = chosen;
  const card = page.locator(`[data-view=Grid] [data-project="${project}"]`);
  const stored = async () => (await host.call('environment_projects')).find((p) => p.path === project)?.build_target;

  await card.getByRole('combobox', { name: 'Category' }).click();
  await page.getByRole('option', { name: 'Avatars', exact: true }).click();
  await expect
    .poll(() => sent.filter(([c]) => c === 'environment_set_project_type_override').map(([, body]) => body.path), { message: 'the category set' })
    .toEqual([project]);
  await expect(card.locator('[data-category-select]')).toHaveAttribute('data-category-select', 'avatars');

  await card.getByRole('button', { name: 'Build target' }).click();
  await page.getByRole('menuitemradio', { name: /iOS/ }).click();
  await expect.poll(stored, { message: "the build target stored for the card's project" }).toBe('iOS');
  await expect(card.locator('[data-build-target]'), 'the card shows the new build target').toHaveAttribute('data-build-target', 'iOS');

  await card.getByRole('button', { name: 'Manage', exact: true }).click();
  await expect(page, "the manage page of the card's project").toHaveURL(
    (u) => u.pathname.replace(/\/$/, '') === '/projects/manage' && [project, JSON.stringify(project)].includes(u.searchParams.get('projectPath')),
  );
  await page.close();
});

test('project views: custom categories named "favorites" and "all" are sections of their own', async ({ context, hosts }) => {
  const { host, path } = await viewsHost(hosts, 3, (data, root) => {
    const configPath = join(data, 'velmoth', 'gui-config.json');
    const config = JSON.parse(readFileSync(configPath, 'utf8'));
    config.customProjectTypes = ['favorites', 'all'];
    config.projectTypeOverrides = { [join(root, name(1))]: 'favorites', [join(root, name(2))]: 'all' };
    writeFileSync(configPath, JSON.stringify(config, null, 2));
  });
  await host.call('environment_set_favorite_project', { projectPath: path(name(1)), favorite: true });
  const page = await newTestPage(context);
  await page.addInitScript(() => localStorage.setItem('orvandel-persisted-projects-selected-tabs', JSON.stringify(['favorites', 'all'])));
  await page.goto(`${host.url}/projects`);
  const header = (key) => page.locator(`[data-section-header="${key}"] button[aria-expanded]`);
  const inSection = (key) => page.locator(`[data-view=List] [data-section="${key}"] [data-project]`);
  await expect(page.locator('[data-section-header]')).toHaveCount(3);
  await expect(inSection('favorites')).toHaveCount(1);
  await expect(inSection('category:favorites')).toHaveCount(1);
  await expect(inSection('category:all')).toHaveCount(1);

  // Collapsing the favourites collapses them alone, and the other way round.
  await header('favorites').click();
  await expect(header('favorites')).toHaveAttribute('aria-expanded', 'false');
  await expect(header('category:favorites')).toHaveAttribute('aria-expanded', 'true');
  await expect(inSection('favorites')).toHaveCount(0);
  await expect(inSection('category:favorites')).toHaveCount(1);
  await header('category:all').click();
  await expect(header('category:all')).toHaveAttribute('aria-expanded', 'false');
  await expect(inSection('category:all')).toHaveCount(0);
  await expect(header('favorites')).toHaveAttribute('aria-expanded', 'false');
  await expect(header('category:favorites')).toHaveAttribute('aria-expanded', 'true');
  await expect(page.locator('[data-view=List] [data-project]')).toHaveCount(1);
  await expect(page.locator('[data-view=List] [data-project]')).toHaveAttribute('data-project', path(name(1)));
});

test('project views: a long day of activity draws only the entries in view', async ({ context, hosts }) => {
  const LINES = 1000;
  const { host, path } = await viewsHost(hosts, 1, (data, root) => {
    // Written whole, as an older version or another program may have left it.
    const id = createHash('sha256')
      .update(join(root, name(0)))
      .digest('hex')
      .slice(0, 32);
    const folder = join(data, 'velmoth', 'gui-logs', 'Project Logs', id);
    mkdirSync(folder, { recursive: true });
    const now = Date.now();
    const line = (i) =>
      JSON.stringify({ lineType: 'activity', id: `a${i}`, at: now - (LINES - i) * 10, source: 'manual', kind: 'note', message: `Update ${i}`, path: null });
    writeFileSync(join(folder, 'log.ndjson'), Array.from({ length: LINES }, (_, i) => line(i)).join('\n') + '\n');
  });
  await host.call('environment_set_project_view_mode', { projectViewMode: 'Library' });
  const page = await newTestPage(context);
  await page.goto(`${host.url}/projects`);
  const panel = page.locator(`[data-activity-panel="${path(name(0))}"]`);
  const entry = (i) => panel.locator(`[data-activity-entry=a${i}]`);
  await expect(entry(LINES - 1), 'the newest first').toBeVisible();
  await expect(panel.locator('[data-day] button[aria-expanded]').first()).toContainText(String(LINES));
  await expect.poll(() => panel.locator('[data-activity-entry]').count(), { message: 'only the entries in view are drawn' }).toBeLessThan(100);
  await panel.locator('.overflow-y-auto').evaluate((el) => {
    el.scrollTop = el.scrollHeight;
  });
  await expect(entry(0), 'the oldest at the end').toBeVisible();
  await expect(entry(LINES - 1)).toHaveCount(0);
  // Typing in the field leaves the entries as they are.
  await panel.getByLabel('New update').fill('a new update');
  await expect(panel.getByLabel('New update')).toHaveValue('a new update');
  await expect(entry(0)).toBeVisible();
});

/** Presses `grip`, moves the pointer until the drag starts, and scrolls `scroller` to its end under the held pointer; answers the grip's box. */
async function dragToEnd(page, grip, scroller) {
  const from = await grip.boundingBox();
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2 + 12, { steps: 3 });
  await expect(grip, 'the drag started').toHaveAttribute('aria-pressed', 'true');
  await scroller.evaluate((el) => {
    el.scrollTop = el.scrollHeight;
  });
  return from;
}

test('project views: a row dragged onto one scrolled into view during the drag, and a section dragged above another', async ({ context, hosts }) => {
  const COUNT = 80;
  // Three avatar projects first, the rest worlds: two sections.
  const { host, path } = await viewsHost(hosts, COUNT, (data, root) => {
    const configPath = join(data, 'velmoth', 'gui-config.json');
    const config = JSON.parse(readFileSync(configPath, 'utf8'));
    config.projectTypeOverrides = Object.fromEntries(Array.from({ length: COUNT }, (_, i) => [join(root, name(i)), i < 3 ? 'avatars' : 'worlds']));
    writeFileSync(configPath, JSON.stringify(config));
  });
  const page = await newTestPage(context);
  await page.goto(`${host.url}/projects`);
  const list = page.locator('[data-view=List]');
  const row = (n) => list.locator(`[data-project="${path(n)}"]`);
  const headers = list.locator('[data-section-header]');
  await page.locator('[data-category-dropdown]').click();
  const categories = page.getByRole('dialog', { name: 'Categories' });
  await categories.getByRole('menuitemcheckbox', { name: /Avatar Projects/ }).click();
  await categories.getByRole('menuitemcheckbox', { name: /World Projects/ }).click();
  await page.keyboard.press('Escape');
  await expect(headers).toHaveCount(2);
  await expect(headers.first()).toHaveAttribute('data-section-header', 'category:avatars');
  const target = name(COUNT - 2);
  await expect(row(target), 'the target is not drawn when the drag starts').toHaveCount(0);

  // The grip of the first world is pressed, the list scrolled to its end under the held pointer, and the row dropped on the target.
  const grip = row(name(3)).getByRole('button', { name: 'Reorder project' });
  const from = await dragToEnd(page, grip, list);
  await expect(row(target)).toBeVisible();
  await expect(row(name(3)), 'the dragged row stays drawn off screen').toHaveCount(1);
  const to = await row(target).boundingBox();
  await page.mouse.move(from.x + from.width / 2, to.y + to.height / 2 - 4, { steps: 8 });
  await page.mouse.move(from.x + from.width / 2, to.y + to.height / 2, { steps: 2 });
  await page.mouse.up();
  const names = Array.from({ length: COUNT }, (_, i) => name(i));
  const expected = [...names.slice(0, 3), ...names.slice(4, COUNT - 1), name(3), names[COUNT - 1]];
  await expect.poll(() => host.call('environment_get_project_sorting'), { message: 'sorting switched to custom' }).toBe('custom');
  await expect
    .poll(async () => (await host.call('environment_get_project_custom_order')).map((p) => p.split('/').pop()), { message: 'the stored custom order' })
    .toEqual(expected);
  await expect(row(name(3))).toBeVisible();

  // Back at the top, the Worlds section is dragged above Avatars.
  await list.evaluate((el) => {
    el.scrollTop = 0;
  });
  const sectionGrip = list.locator('[data-section-header="category:worlds"]').getByRole('button', { name: /^Drag / });
  const avatars = list.locator('[data-section-header="category:avatars"]');
  const g = await sectionGrip.boundingBox();
  const a = await avatars.boundingBox();
  await page.mouse.move(g.x + g.width / 2, g.y + g.height / 2);
  await page.mouse.down();
  await page.mouse.move(g.x + g.width / 2, g.y - 10, { steps: 3 });
  await page.mouse.move(g.x + g.width / 2, a.y + 2, { steps: 10 });
  await page.mouse.up();
  await expect(headers.first(), 'Worlds is the first section').toHaveAttribute('data-section-header', 'category:worlds');
  await expect(list.locator('[data-section="category:worlds"] [data-project]').first()).toHaveAttribute('data-project', path(name(4)));
  await page.reload();
  await expect(headers.first(), 'the section order kept').toHaveAttribute('data-section-header', 'category:worlds');
  await shot(page, 'projects-dragged-far', { style: HIDE_TOASTS });
});

test('project views: a Grid card dragged onto one scrolled into view during the drag is saved there, the dragged card kept in its place', async ({
  context,
  hosts,
}) => {
  const COUNT = 60;
  const { host, path } = await viewsHost(hosts, COUNT);
  await host.call('environment_set_project_view_mode', { projectViewMode: 'Grid' });
  const page = await newTestPage(context);
  await page.goto(`${host.url}/projects`);
  const grid = page.locator('[data-view=Grid] > div.overflow-auto');
  const card = (n) => grid.locator(`[data-project="${path(n)}"]`);
  const target = name(COUNT - 2);
  await expect(card(name(1))).toBeVisible();
  await expect(card(target), 'the target is not drawn when the drag starts').toHaveCount(0);
  const placeOf = (n) => card(n).evaluate((el) => ({ left: Math.round(el.getBoundingClientRect().left), width: Math.round(el.getBoundingClientRect().width) }));
  const placed = await placeOf(name(1));

  const grip = card(name(1)).getByRole('button', { name: 'Reorder project' });
  const from = await dragToEnd(page, grip, grid);
  await expect(card(target)).toBeVisible();
  await expect(card(name(1)), 'the dragged card stays drawn off screen').toHaveCount(1);
  expect(await placeOf(name(1)), 'the dragged card keeps its column and width').toEqual(placed);
  const to = await card(target).boundingBox();
  await page.mouse.move(to.x + to.width / 2 - 4, to.y + to.height / 2, { steps: 8 });
  await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 2 });
  await page.mouse.up();
  const names = Array.from({ length: COUNT }, (_, i) => name(i));
  const expected = [names[0], ...names.slice(2, COUNT - 1), name(1), names[COUNT - 1]];
  await expect.poll(() => host.call('environment_get_project_sorting'), { message: 'sorting switched to custom' }).toBe('custom');
  await expect
    .poll(async () => (await host.call('environment_get_project_custom_order')).map((p) => p.split('/').pop()), { message: 'the stored custom order' })
    .toEqual(expected);
  await expect(card(name(1))).toBeVisible();
});

test('project views: every row grip tells assistive technology the same, whether or not a drag has touched it', async ({ context, hosts }) => {
  const { host, path } = await viewsHost(hosts, 12);
  const page = await newTestPage(context);
  const ATTRIBUTES = ['role', 'tabindex', 'aria-disabled', 'aria-pressed', 'aria-roledescription', 'aria-describedby'];
  const told = (grip) => grip.evaluate((el, names) => Object.fromEntries(names.map((n) => [n, el.getAttribute(n)])), ATTRIBUTES);
  for (const mode of ['List', 'Grid', 'Library']) {
    await test.step(mode, async () => {
      await host.call('environment_set_project_view_mode', { projectViewMode: mode });
      await page.goto(`${host.url}/projects`);
      const grip = (n) => page.locator(`[data-view=${mode}] [data-project="${path(n)}"]`).getByRole('button', { name: 'Reorder project' });
      await expect(grip(name(0))).toBeVisible();
      const untouched = await told(grip(name(0)));
      expect(untouched, 'a draggable button').toMatchObject({
        role: 'button',
        tabindex: '0',
        'aria-disabled': 'false',
        'aria-pressed': null,
        'aria-roledescription': 'sortable',
      });
      await expect(page.locator(`[id="${untouched['aria-describedby']}"]`), 'the drag instructions').toContainText('To pick up a draggable item');

      // A row picked up and put back where it was.
      const box = await grip(name(1)).boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2 + 8, box.y + box.height / 2, { steps: 3 });
      await expect(grip(name(1)), 'the drag started').toHaveAttribute('aria-pressed', 'true');
      await expect(grip(name(0)), 'a row under the drag').toHaveAttribute('aria-describedby', untouched['aria-describedby']);
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 3 });
      await page.mouse.up();
      await expect(grip(name(1))).not.toHaveAttribute('aria-pressed', 'true');
      expect(await told(grip(name(1))), 'the row dragged').toEqual(untouched);
      expect(await told(grip(name(2))), 'a row beside it').toEqual(untouched);
      expect(await host.call('environment_get_project_sorting'), 'nothing moved').toBe('name');
    });
  }
});
