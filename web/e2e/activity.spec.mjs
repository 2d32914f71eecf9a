// Browser tests of a project's Activity and Notes panels and of opening a
// project in Unity, against the real project log and launch commands of the
// test host on a fresh data folder per test. The installed editors are
// scripted answers of `environment_unity_versions` naming small shell
// scripts that record how they were started.
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { appendFileSync, chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, HIDE_TOASTS, newTestPage, shot as screenshot, test } from './fixtures.mjs';
import { writeUnityProject } from './projectFiles.mjs';

async function logHost(hosts, { projects = {} } = {}) {
  let root;
  let data;
  const host = await hosts.start({
    prepare: async (folder) => {
      data = folder;
      root = join(folder, 'Projects');
      mkdirSync(root, { recursive: true });
      writeFileSync(join(folder, 'settings.json'), JSON.stringify({ defaultProjectPath: root }, null, 2));
      for (const [name, o] of Object.entries(projects)) writeUnityProject(join(root, name), o);
    },
  });
  const { call, answer, ops } = host;
  const path = (name) => join(root, name);
  const register = async (...names) => expect(await call('environment_add_detected_projects', { projectPaths: names.map(path) })).toBe('Successful');
  // The log file of a project path: in a folder named after the digest of the path text, or after
  // the display name and the digest's first 8 digits once the log was read with its name.
  const logsFolder = () => join(data, 'velmoth', 'gui-logs', 'Project Logs');
  const logFile = (name) => {
    const id = createHash('sha256').update(path(name)).digest('hex').slice(0, 32);
    const named = existsSync(logsFolder()) ? readdirSync(logsFolder()).find((f) => f.endsWith(`-${id.slice(0, 8)}`)) : undefined;
    return join(logsFolder(), named ?? id, 'log.ndjson');
  };
  const logLines = (name) =>
    existsSync(logFile(name))
      ? readFileSync(logFile(name), 'utf8')
          .split('\n')
          .filter((l) => l.trim() !== '')
          .map((l) => JSON.parse(l))
      : [];
  /** A fake editor: a script that appends one tab-separated line per start (its own path, then its arguments). */
  const fakeEditor = (name) => {
    const folder = join(data, 'Editors', name, 'Editor');
    mkdirSync(folder, { recursive: true });
    const script = join(folder, 'Unity');
    const record = join(data, 'Editors', `${name}.starts`);
    writeFileSync(script, `#!/bin/sh\nIFS="$(printf '\\t')"\necho "$0\t$*" >> '${record}'\n`);
    chmodSync(script, 0o755);
    const starts = () =>
      existsSync(record)
        ? readFileSync(record, 'utf8')
            .split('\n')
            .filter((l) => l !== '')
            .map((l) => l.split('\t'))
        : [];
    return { path: script, starts };
  };
  const installed = (...editors) => answer('environment_unity_versions', { unity_paths: editors, recommended_version: null });
  return { host, data, path, call, answer, ops, register, logFile, logLines, fakeEditor, installed };
}

async function open(context, host, url = '/projects', ready = '[data-page=projects]') {
  const page = await newTestPage(context, { linux: true });
  await page.goto(host.url + url);
  await page.waitForSelector(ready);
  return page;
}
const shot = (page, name) => screenshot(page, `activity-${name}`, { style: HIDE_TOASTS });
const row = (page, path) => page.locator(`[data-view] [data-section=all] [data-project="${path}"]`);
/** A test with a test host of its own (see logHost). */
const withHost = (name, options, run) =>
  test(name, async ({ context, hosts }) => {
    await run(await logHost(hosts, options), context);
  });
/**
 * Holds the editor's lock file of a project as a running editor does, in a helper process of its
 * own group; answers the function that ends the group and so releases the lock.
 */
const holdUnityLock = (projectFolder) => {
  mkdirSync(join(projectFolder, 'Temp'), { recursive: true });
  const lock = join(projectFolder, 'Temp', 'UnityLockfile');
  writeFileSync(lock, '');
  const holder = spawn('flock', [lock, 'sleep', '120'], { stdio: 'ignore', detached: true });
  return () => {
    try {
      process.kill(-holder.pid, 'SIGTERM');
    } catch {
      /* already ended */
    }
  };
};
/** Counts the page's calls of a command from now on. */
const countCalls = (page, command) => {
  const calls = [];
  page.on('request', (r) => r.url().endsWith(`/__ipc/${command}`) && calls.push(r.postData()));
  return calls;
};

withHost(
  'activity and notes: manual updates and notes added, edited, deleted and cleared in the real log',
  { projects: { Journal: {} } },
  async (h, context) => {
    await h.register('Journal');
    const page = await open(context, h.host);
    const journal = row(page, h.path('Journal'));
    await journal.getByRole('button', { name: 'Activity & Notes' }).click();
    const dialog = page.getByRole('dialog', { name: 'Journal' });
    await dialog.getByText('Activity & Notes', { exact: true }).waitFor();
    await dialog.getByText('No activity yet.').waitFor();
    await dialog.getByText('No notes yet.').waitFor();
    const addUpdate = dialog.getByRole('button', { name: 'Add', exact: true });
    await expect(addUpdate, 'nothing typed').toBeDisabled();
    await dialog.getByPlaceholder('Add an update…').fill('   ');
    await expect(addUpdate, 'only spaces typed').toBeDisabled();

    // A manual update, sent trimmed on Enter; its text stays text.
    await dialog.getByPlaceholder('Add an update…').fill('  Baked the <b>lightmaps</b>  ');
    await dialog.getByPlaceholder('Add an update…').press('Enter');
    await dialog.locator('[data-activity-message]', { hasText: 'Baked the <b>lightmaps</b>' }).waitFor();
    await expect(dialog.locator('[data-activity-message] b')).toHaveCount(0);
    await expect(dialog.getByPlaceholder('Add an update…')).toHaveValue('');
    await dialog.getByText('Manual · Moments ago').waitFor();
    await expect
      .poll(() => h.logLines('Journal').map((l) => [l.lineType, l.source, l.kind, l.message]), { message: 'the update in the log' })
      .toEqual([['activity', 'manual', 'manual', 'Baked the <b>lightmaps</b>']]);

    // A note: Enter is a line break, Ctrl+Enter adds.
    const area = dialog.getByPlaceholder('Write a note…');
    await area.click();
    await page.keyboard.type('remember the');
    await page.keyboard.press('Enter');
    await page.keyboard.type('reflection probes');
    await expect(area).toHaveValue('remember the\nreflection probes');
    expect(h.logLines('Journal'), 'Enter added nothing').toHaveLength(1);
    await page.keyboard.press('Control+Enter');
    const note = dialog.locator('[data-note]').first();
    await note.locator('[data-note-text]', { hasText: 'reflection probes' }).waitFor();
    await expect(area).toHaveValue('');
    await expect.poll(() => note.locator('[data-note-text]').innerText()).toBe('remember the\nreflection probes');
    const noteText = () => h.logLines('Journal').find((l) => l.lineType === 'note')?.text;
    await expect.poll(noteText, { message: 'the note in the log' }).toBe('remember the\nreflection probes');
    await shot(page, 'dialog');

    // Editing: Escape cancels (the dialog stays), Ctrl+Enter saves.
    await note.locator('[data-note-text]').click();
    const editor = dialog.getByRole('textbox', { name: 'Edit note' });
    await editor.fill('changed my mind');
    await editor.press('Escape');
    await editor.waitFor({ state: 'detached' });
    await expect(dialog, 'Escape left the dialog open').toBeVisible();
    expect(noteText()).toBe('remember the\nreflection probes');
    await note.locator('[data-note-text]').click();
    await editor.fill('  bake the reflection probes too ');
    await shot(page, 'note-editing');
    await editor.press('Control+Enter');
    await editor.waitFor({ state: 'detached' });
    await note.getByText('bake the reflection probes too').waitFor();
    await expect.poll(noteText, { message: 'the edited note' }).toBe('bake the reflection probes too');

    // Deleting the note, then clearing each kind through its confirmation.
    await note.hover();
    await note.getByRole('button', { name: 'Delete this note' }).click();
    await dialog.getByText('No notes yet.').waitFor();
    await expect.poll(() => h.logLines('Journal').some((l) => l.lineType === 'note'), { message: 'the note gone from the log' }).toBe(false);
    await area.fill('second note');
    await dialog.getByRole('button', { name: 'Add note' }).click();
    await dialog.locator('[data-note]').first().waitFor();

    await dialog.getByRole('button', { name: 'Clear Activity' }).click();
    const confirm = page.getByRole('dialog', { name: "Clear this project's Activity?" });
    await confirm.getByText("Deletes every Activity entry for this project/version. This can't be undone.").waitFor();
    await shot(page, 'clear-confirmation');
    await confirm.getByRole('button', { name: 'Cancel' }).click();
    await confirm.waitFor({ state: 'hidden' });
    expect(
      h.logLines('Journal').filter((l) => l.lineType === 'activity'),
      'Cancel kept the activity',
    ).toHaveLength(1);
    await dialog.getByRole('button', { name: 'Clear Activity' }).click();
    await page.getByRole('dialog', { name: "Clear this project's Activity?" }).getByRole('button', { name: 'Clear' }).click();
    await page.getByText("Cleared this project's Activity.").waitFor();
    await dialog.getByText('No activity yet.').waitFor();
    await expect
      .poll(() => h.logLines('Journal').map((l) => [l.lineType, l.text]), { message: 'the activity gone from the log' })
      .toEqual([['note', 'second note']]);
    await dialog.getByRole('button', { name: 'Clear Notes' }).click();
    await page.getByRole('dialog', { name: "Clear this project's Notes?" }).getByRole('button', { name: 'Clear' }).click();
    await page.getByText("Cleared this project's Notes.").waitFor();
    await dialog.getByText('No notes yet.').waitFor();
    await expect.poll(() => h.logLines('Journal'), { message: 'the notes gone from the log' }).toEqual([]);
    await dialog.getByRole('button', { name: 'Close', exact: true }).last().click();
    await dialog.waitFor({ state: 'hidden' });
  },
);

withHost(
  "activity and notes: yesterday's line, an empty filter, and a favourite added to the open panel by its event",
  { projects: { Diary: {}, Other: {} } },
  async (h, context) => {
    await h.register('Diary', 'Other');
    const day = 24 * 60 * 60 * 1000;
    const now = Date.now();
    mkdirSync(join(h.logFile('Diary'), '..'), { recursive: true });
    const line = (id, at, kind, message, source = 'auto') =>
      appendFileSync(h.logFile('Diary'), `${JSON.stringify({ lineType: 'activity', id, at, source, kind, message, path: null })}\n`);
    line('y1', now - day, 'backup', 'Backed up yesterday');
    line('t1', now, 'manual', 'Started the lighting pass', 'manual');
    await h.call('environment_set_project_view_mode', { projectViewMode: 'List' });
    const page = await open(context, h.host);
    await page.getByRole('button', { name: 'Library Mode' }).click();
    await page.locator('[data-library-entry]', { hasText: 'Diary' }).click();
    const pane = page.locator(`[data-project-detail="${h.path('Diary')}"]`);
    const activity = pane.locator('[data-activity-panel]');
    await activity.getByText('Started the lighting pass').waitFor();
    // Today is open; yesterday is closed until its header is clicked.
    const yesterday = activity.locator('[data-day-label=Yesterday]');
    await yesterday.getByRole('button', { name: /Yesterday/ }).waitFor();
    await expect(activity.getByText('Backed up yesterday')).toHaveCount(0);
    await yesterday.getByRole('button', { name: /Yesterday/ }).click();
    await activity.getByText('Backed up yesterday').waitFor();
    const today = activity.locator('[data-day-label=Today]').getByRole('button', { name: /Today/ });
    await today.click();
    await activity.getByText('Started the lighting pass').waitFor({ state: 'detached' });
    await shot(page, 'library-panels');
    await today.click();
    await activity.getByText('Started the lighting pass').waitFor();

    // Launches: none in this log.
    await activity.getByRole('combobox', { name: 'Filter activity' }).selectOption('launch');
    await activity.getByText('No activity matches this filter.').waitFor();
    await activity.getByRole('combobox', { name: 'Filter activity' }).selectOption('favorite');
    await activity.getByText('No activity matches this filter.').waitFor();

    // The favourite's automatic line reaches the open panel through "project-log-changed";
    // an event for another project reads nothing of this one.
    const reads = countCalls(page, 'project_logs_get');
    await h.call('environment_set_favorite_project', { projectPath: h.path('Other'), favorite: true });
    await pane.getByRole('button', { name: 'Add to favorites' }).click();
    await activity.getByText('Starred as favorite').waitFor();
    expect(
      reads.map((body) => JSON.parse(body).identifier),
      'one read, of this project only',
    ).toEqual([h.path('Diary')]);
    const favorite = h.logLines('Diary').find((l) => l.kind === 'favorite');
    expect(favorite.source).toBe('auto');
  },
);

withHost(
  "library: a new selection keeps the detail pane and starts its panels over: the last project's drafts, filter and folded days go with it",
  { projects: { Atlas: {}, Beacon: {} } },
  async (h, context) => {
    await h.register('Atlas', 'Beacon');
    mkdirSync(join(h.logFile('Beacon'), '..'), { recursive: true });
    appendFileSync(
      h.logFile('Beacon'),
      `${JSON.stringify({ lineType: 'activity', id: 'b1', at: Date.now(), source: 'manual', kind: 'manual', message: 'Beacon was lit', path: null })}\n`,
    );
    await h.call('environment_set_project_view_mode', { projectViewMode: 'List' });
    const page = await open(context, h.host);
    await page.getByRole('button', { name: 'Library Mode' }).click();
    await page.locator('[data-library-entry]', { hasText: 'Atlas' }).click();
    const pane = page.locator('[data-project-detail]');
    await expect(pane).toHaveAttribute('data-project-detail', h.path('Atlas'));
    await pane.getByRole('textbox', { name: 'New note' }).fill('half-written note about Atlas');
    await pane.getByRole('textbox', { name: 'New update' }).fill('half-written update');
    await pane.getByRole('combobox', { name: 'Filter activity' }).selectOption('launch');
    await pane.evaluate((el) => {
      el.dataset.keptPane = 'yes';
    });

    await page.locator('[data-library-entry]', { hasText: 'Beacon' }).click();
    await expect(pane).toHaveAttribute('data-project-detail', h.path('Beacon'));
    await expect(pane.locator('[data-project-name]')).toHaveText('Beacon');
    // The same element, drawn again for the new project rather than mounted anew.
    await expect(pane).toHaveAttribute('data-kept-pane', 'yes');
    await expect(pane.locator('[data-notes-panel]')).toHaveAttribute('data-notes-panel', h.path('Beacon'));
    await expect(pane.getByRole('textbox', { name: 'New note' })).toHaveValue('');
    await expect(pane.getByRole('textbox', { name: 'New update' })).toHaveValue('');
    await expect(pane.getByRole('combobox', { name: 'Filter activity' })).toHaveValue('all');
    await expect(pane.locator('[data-activity-panel]').getByText('Beacon was lit')).toBeVisible();
    // Today folded on Beacon is open again on the next project.
    await pane.locator('[data-day-label=Today]').getByRole('button', { name: /Today/ }).click();
    await expect(pane.getByText('Beacon was lit')).toHaveCount(0);

    await page.locator('[data-library-entry]', { hasText: 'Atlas' }).click();
    await expect(pane).toHaveAttribute('data-project-detail', h.path('Atlas'));
    await expect(pane.getByRole('textbox', { name: 'New note' })).toHaveValue('');
    await page.locator('[data-library-entry]', { hasText: 'Beacon' }).click();
    await expect(pane.getByText('Beacon was lit')).toBeVisible();
    expect(h.logLines('Atlas'), 'no draft stored').toEqual([]);
  },
);

withHost(
  'open Unity: the overlay with log lines, the recorded arguments, "Launched Unity", "Unity Active" while the lock is held',
  { projects: { Launchpad: {} } },
  async (h, context) => {
    await h.register('Launchpad');
    const editor = h.fakeEditor('2022.3.22f1');
    await h.installed([editor.path, '2022.3.22f1', true]);
    await h.call('environment_set_project_build_target', { projectPath: h.path('Launchpad'), buildTarget: 'Android' });
    const page = await open(context, h.host);
    const launchpad = row(page, h.path('Launchpad'));
    await launchpad.getByRole('button', { name: 'Open Unity' }).click();
    const overlay = page.getByRole('status', { name: 'Opening Unity' });
    await overlay.getByText('Opening Unity…').waitFor();
    await expect(overlay.locator('[data-launch-project]')).toHaveText('Launchpad');
    await overlay.locator('[data-launch-log] li', { hasText: 'Opening Unity' }).first().waitFor();
    await shot(page, 'launch-overlay');
    await expect.poll(editor.starts, { message: 'the editor started' }).toHaveLength(1);
    const [args] = editor.starts();
    expect(args[0]).toBe(editor.path);
    expect(args.slice(1, 3)).toEqual(['-projectPath', h.path('Launchpad')]);
    expect(args.slice(args.indexOf('-buildTarget'), args.indexOf('-buildTarget') + 2)).toEqual(['-buildTarget', 'android']);
    await overlay.getByRole('button', { name: 'Close' }).click();
    await overlay.waitFor({ state: 'detached' });

    await launchpad.getByRole('button', { name: 'Activity & Notes' }).click();
    const dialog = page.getByRole('dialog', { name: 'Launchpad' });
    await dialog.locator('[data-kind=launch]', { hasText: 'Launched Unity' }).waitFor();
    await dialog.getByRole('combobox', { name: 'Filter activity' }).selectOption('launch');
    await dialog.locator('[data-kind=launch]').waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });

    // A process holds the editor's lock file: the button follows the poll.
    const release = holdUnityLock(h.path('Launchpad'));
    try {
      const active = launchpad.getByRole('button', { name: 'Unity Active' });
      await active.waitFor();
      await expect(active).toBeDisabled();
      await expect(active).toHaveAttribute('title', 'Already running — close it first to open it again');
      await shot(page, 'unity-active');
    } finally {
      release();
    }
    await launchpad.getByRole('button', { name: 'Open Unity' }).waitFor();
  },
);

withHost(
  'open Unity: two installs ask which one, and "Keep using this version" opens the next time without asking',
  { projects: { Twins: {} } },
  async (h, context) => {
    await h.register('Twins');
    const first = h.fakeEditor('hub');
    const second = h.fakeEditor('manual');
    await h.installed([first.path, '2022.3.22f1', true], [second.path, '2022.3.22f1', false]);
    const page = await open(context, h.host);
    const twins = row(page, h.path('Twins'));
    await twins.getByRole('button', { name: 'Open Unity' }).click();
    const select = page.getByRole('dialog', { name: 'Select Unity' });
    await select.getByText('Multiple Unity installations of the version were found.').waitFor();
    const proceed = select.getByRole('button', { name: 'Continue' });
    await expect(proceed, 'nothing chosen yet').toBeDisabled();
    await select.getByRole('radio', { name: `2022.3.22f1 (${second.path})` }).check();
    await select.getByRole('checkbox', { name: 'Keep using this version' }).check();
    await shot(page, 'select-unity');
    await proceed.click();
    await expect.poll(second.starts, { message: 'the chosen editor started' }).toHaveLength(1);
    await expect.poll(() => h.call('project_get_unity_path', { projectPath: h.path('Twins') }), { message: 'the choice kept' }).toBe(second.path);
    await page.getByRole('status', { name: 'Opening Unity' }).getByRole('button', { name: 'Close' }).click();
    // The button reads "Opening…" for a while after a launch (the fake editor never shows it
    // running); past the click guard it opens again.
    await twins.locator('button[data-open-unity]').click();
    await expect.poll(second.starts, { message: 'the kept editor started again' }).toHaveLength(2);
    await expect(select, 'no question the second time').toHaveCount(0);
    expect(first.starts()).toHaveLength(0);
  },
);

withHost(
  'open Unity: not installed offers the installs page and Unity Hub for a sound revision only; a China-only install offers it',
  {
    projects: {
      Missing: { unity: '2021.3.1f1' },
      Odd: { unity: '2021.3.1f1' },
      International: { unity: '2022.3.22f1' },
      Mainland: { unity: '2022.3.22f1c1' },
    },
  },
  async (h, context) => {
    writeFileSync(
      join(h.path('Odd'), 'ProjectSettings', 'ProjectVersion.txt'),
      'm_EditorVersion: 2021.3.1f1\nm_EditorVersionWithRevision: 2021.3.1f1 (../../x; y)\n',
    );
    await h.register('Missing', 'Odd', 'International', 'Mainland');
    const china = h.fakeEditor('2022.3.22f1c1');
    await h.installed([china.path, '2022.3.22f1c1', true]);
    const page = await open(context, h.host);

    await row(page, h.path('Missing')).getByRole('button', { name: 'Open Unity' }).click();
    const missing = page.getByRole('dialog', { name: 'Unity was not found' });
    await missing.getByText('The project is using Unity 2021.3.1f1 but it was not found.').waitFor();
    await missing.getByRole('button', { name: 'Use a Different Installed Version' }).waitFor();
    await shot(page, 'not-found');
    await missing.getByRole('button', { name: 'Open Unity Hub' }).click();
    await expect.poll(h.ops, { message: 'the Unity Hub link opened' }).toContain('open:unityhub://2021.3.1f1/0123456789ab');
    await expect(missing, 'the dialog stays open').toBeVisible();
    await missing.getByRole('button', { name: 'Install 2021.3.1f1 (via Orvandel)' }).click();
    await page.waitForURL((u) => u.pathname === '/installs' && u.searchParams.get('tab') === 'unity' && u.searchParams.get('version') === '2021.3.1f1');

    await page.goto(`${h.host.url}/projects`);
    await row(page, h.path('Odd')).getByRole('button', { name: 'Open Unity' }).click();
    const odd = page.getByRole('dialog', { name: 'Unity was not found' });
    await odd.getByRole('button', { name: 'Close' }).first().waitFor();
    await expect(odd.getByRole('button', { name: 'Open Unity Hub' }), 'no link from an unsound revision').toHaveCount(0);
    await odd.getByRole('button', { name: 'Close', exact: true }).last().click();
    await odd.waitFor({ state: 'hidden' });
    expect(
      (await h.ops()).some((op) => op.startsWith('open:unityhub://2021.3.1f1/..')),
      'nothing else handed to the opener',
    ).toBe(false);

    await row(page, h.path('International')).getByRole('button', { name: 'Open Unity' }).click();
    const offer = page.getByRole('dialog', { name: 'Unity was not found but China version of Unity was found' });
    await offer.getByText(/Unity 2022\.3\.22f1c1, is installed/).waitFor();
    await shot(page, 'china-offer');
    await offer.getByRole('button', { name: 'Use China Version of Unity' }).click();
    await expect.poll(china.starts, { message: 'the China editor started' }).toHaveLength(1);
    expect(china.starts()[0][2]).toBe(h.path('International'));

    // The other way round, declined: nothing starts.
    const international = h.fakeEditor('2022.3.22f1');
    await h.installed([international.path, '2022.3.22f1', true]);
    await page.getByRole('status', { name: 'Opening Unity' }).getByRole('button', { name: 'Close' }).click();
    await row(page, h.path('Mainland')).getByRole('button', { name: 'Open Unity' }).click();
    const back = page.getByRole('dialog', { name: 'Unity was not found but international version of Unity was found' });
    await back.getByText(/Unity 2022\.3\.22f1, is installed/).waitFor();
    await back.getByRole('button', { name: 'Use international Version of Unity' }).waitFor();
    await shot(page, 'international-offer');
    await back.getByRole('button', { name: 'Close', exact: true }).last().click();
    await back.waitFor({ state: 'hidden' });
    await expect(page.getByRole('status', { name: 'Opening Unity' }), 'no launch').toHaveCount(0);
    expect(international.starts()).toHaveLength(0);
  },
);

withHost(
  'open Unity: two clicks within a second start one launch; a held project answers "Unity is already running."',
  { projects: { Busy: {} } },
  async (h, context) => {
    await h.register('Busy');
    const editor = h.fakeEditor('2022.3.22f1');
    await h.installed([editor.path, '2022.3.22f1', true]);
    const page = await open(context, h.host);
    const opens = countCalls(page, 'project_open_unity');
    // By its mark: the button reads "Opening…" for a while after the launch, and opens again past the click guard.
    const button = row(page, h.path('Busy')).locator('button[data-open-unity]');
    await expect(button).toHaveText('Open Unity');
    const opened = page.waitForResponse((r) => r.url().endsWith('/__ipc/project_open_unity'));
    await button.dblclick();
    await opened;
    await expect.poll(editor.starts, { message: 'one start' }).toHaveLength(1);
    expect(opens, 'one launch for two clicks').toHaveLength(1);
    const overlay = page.getByRole('status', { name: 'Opening Unity' });
    await overlay.getByRole('button', { name: 'Close' }).click();

    // Unity took the project between two polls: the page still offers "Open Unity".
    await page.route('**/__ipc/project_is_unity_launching_batch', (route) => route.fulfill({ contentType: 'application/json', body: '{}' }));
    const release = holdUnityLock(h.path('Busy'));
    try {
      await expect.poll(() => h.call('project_is_unity_launching', { projectPath: h.path('Busy') }), { message: 'the lock held' }).toBe(true);
      await expect(button, 'the click guard over').toBeEnabled();
      await button.click();
      await page.getByText('Unity is already running.').waitFor();
      await overlay.waitFor({ state: 'detached' });
      expect(opens).toHaveLength(2);
      expect(editor.starts(), 'nothing started').toHaveLength(1);
    } finally {
      release();
    }
  },
);
