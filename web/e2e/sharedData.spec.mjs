// Two copies of the program on one user's data, and the creator tool editing
// its settings file meanwhile: every project either adds is kept, and so is
// what the other program wrote. No page: the real commands through each test
// host, as the pages call them.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test } from './fixtures.mjs';
import { writeUnityProject } from './projectFiles.mjs';

const EACH = 15;

test('two programs on one data folder add projects side by side while another program edits settings.json; nothing is lost', async ({ hosts }) => {
  let root;
  const first = await hosts.start({
    prepare: (folder) => {
      root = join(folder, 'Projects');
      for (const copy of ['a', 'b']) for (let i = 0; i < EACH; i++) writeUnityProject(join(root, `${copy}${i}`));
      writeUnityProject(join(root, 'by-the-creator-tool'));
      mkdirSync(join(folder, 'velmoth'), { recursive: true });
      writeFileSync(join(folder, 'velmoth', 'settings.json'), JSON.stringify({ ignoreOfficialRepository: true, ignoreCuratedRepository: true }));
      writeFileSync(join(folder, 'settings.json'), JSON.stringify({ userProjects: [] }, null, 2));
    },
  });
  const second = await hosts.start({ localAppData: first.localAppData });
  const settingsFile = join(first.dataFolder, 'settings.json');
  const add = (host, name) => host.call('environment_add_detected_projects', { projectPaths: [join(root, name)] });
  // Each program adds its projects one at a time, with a list load between adds, as the page does.
  const adding = (host, copy, from, to) =>
    (async () => {
      for (let i = from; i < to; i++) {
        expect(await add(host, `${copy}${i}`)).toBe('Successful');
        await host.call('environment_projects');
      }
    })();
  const half = Math.floor(EACH / 2);
  await Promise.all([adding(first, 'a', 0, half), adding(second, 'b', 0, half)]);

  // The creator tool adds a project and a repository of its own, within a second of the programs' last saves.
  const edited = JSON.parse(readFileSync(settingsFile, 'utf8'));
  edited.userProjects.push(join(root, 'by-the-creator-tool'));
  edited.userRepos = [...(edited.userRepos ?? []), { localPath: join(first.dataFolder, 'Repos', 'tool.json'), name: 'Tool Repo', id: 'com.example.tool-repo' }];
  writeFileSync(settingsFile, JSON.stringify(edited, null, 2));
  await Promise.all([adding(first, 'a', half, EACH), adding(second, 'b', half, EACH)]);

  const expected = [
    ...['a', 'b'].flatMap((copy) => Array.from({ length: EACH }, (_, i) => join(root, `${copy}${i}`))),
    join(root, 'by-the-creator-tool'),
  ].sort();
  for (const host of [first, second]) {
    const listed = (await host.call('environment_projects')).map((p) => p.path).sort();
    expect(listed).toEqual(expected);
  }
  const settings = JSON.parse(readFileSync(settingsFile, 'utf8'));
  expect([...settings.userProjects].sort()).toEqual(expected);
  expect(settings.userRepos.map((r) => r.id)).toContain('com.example.tool-repo');
});
