import { describe, expect, it } from 'vitest';
import {
  commandsFor,
  libraryTabBlurb,
  openFileCommand,
  packageCommandContext,
  pagesAt,
  pluginTabs,
  projectCommandContext,
  projectTabsShown,
} from './pluginContributions';
import { effectiveLibraryTab, normalizeLibraryTab } from './projects';
import type { PluginCommand, PluginPage } from './plugins';

const page = (id: string, location: string): PluginPage => ({ id, title: `${id} title`, entry: `${id}.html`, location });
const command = (id: string, ...menus: string[]): PluginCommand => ({ id, title: `${id} title`, menus });
const plugin = (folder: string, pages: PluginPage[], commands: PluginCommand[] = []) => ({ folder, manifest: { name: `${folder} name`, pages, commands } });

// Two plugins, each with pages and commands in several places.
const notes = plugin(
  'notes',
  [page('shelf', 'library'), page('side', 'sidebar'), page('board', 'library'), page('tab', 'project')],
  [command('open-file', 'project'), command('sync', 'tools', 'package'), command('hidden')],
);
const tools = plugin('tools', [page('deck', 'library'), page('inspect', 'project')], [command('scan', 'package', 'tools', 'project')]);
const both = [notes, tools];
const ids = (list: Array<{ plugin: { folder: string }; page?: PluginPage; command?: PluginCommand }>) =>
  list.map((e) => `${e.plugin.folder}/${e.page?.id ?? e.command?.id}`);

describe('what the plugins place where', () => {
  it.each([
    ['library', ['notes/shelf', 'notes/board', 'tools/deck']],
    ['project', ['notes/tab', 'tools/inspect']],
    ['sidebar', ['notes/side']],
    ['nowhere', []],
  ])('pages at %s, by plugin then manifest order', (location, expected) => {
    expect(ids(pagesAt(both, location))).toEqual(expected);
  });

  it.each([
    ['tools', ['notes/sync', 'tools/scan']],
    ['project', ['notes/open-file', 'tools/scan']],
    ['package', ['notes/sync', 'tools/scan']],
    ['Tools', []],
  ])('commands of the %s menu, by plugin then manifest order', (menu, expected) => {
    expect(ids(commandsFor(both, menu))).toEqual(expected);
  });

  it('a plugin that went takes its pages and commands with it', () => {
    expect(ids(pagesAt([tools], 'library'))).toEqual(['tools/deck']);
    expect(ids(commandsFor([tools], 'tools'))).toEqual(['tools/scan']);
  });
});

describe('plugin tabs', () => {
  it('are keyed "plugin:" + folder + ":" + page id, a repeated key kept once', () => {
    const twice = plugin('twice', [page('a', 'library'), { ...page('a', 'library'), title: 'second' }, page('b', 'library')]);
    expect(pluginTabs(pagesAt([twice, tools], 'library')).map((t) => [t.key, t.page.title])).toEqual([
      ['plugin:twice:a', 'a title'],
      ['plugin:twice:b', 'b title'],
      ['plugin:tools:deck', 'deck title'],
    ]);
    expect(libraryTabBlurb('Shelf', 'Notes')).toBe('Your Shelf projects, from the Notes plugin.');
  });

  it("the Library page's tab: a plugin key shows Unity while its plugin is off, and its tab once it is on", () => {
    const keys = (plugins: typeof both) => new Set(pluginTabs(pagesAt(plugins, 'library')).map((t) => t.key));
    const linked = normalizeLibraryTab('plugin:notes:board');
    expect(linked).toBe('plugin:notes:board');
    expect(effectiveLibraryTab(linked, keys([tools]))).toBe('unity');
    expect(effectiveLibraryTab(linked, keys(both))).toBe('plugin:notes:board');
    expect(effectiveLibraryTab(normalizeLibraryTab('plugin:notes:side'), keys(both))).toBe('unity');
    expect(effectiveLibraryTab(normalizeLibraryTab('blender'), keys(both))).toBe('blender');
    expect(effectiveLibraryTab(normalizeLibraryTab('notes'), keys(both))).toBe('unity');
  });

  it("a project's tabs: the built-in ones, then the plugins'; one that went gives way to the first tab and loses its panel", () => {
    const builtIn = ['packages', 'unity-packages', 'launch-args', 'info'];
    const tabIds = (plugins: typeof both) => [...builtIn, ...pluginTabs(pagesAt(plugins, 'project')).map((t) => t.key)];
    expect(tabIds(both)).toEqual([...builtIn, 'plugin:notes:tab', 'plugin:tools:inspect']);

    const opened = new Set(['packages', 'info', 'plugin:notes:tab', 'plugin:tools:inspect']);
    const kept = projectTabsShown('plugin:notes:tab', opened, tabIds(both));
    expect(kept.active).toBe('plugin:notes:tab');
    expect(kept.opened).toBe(opened);

    const gone = projectTabsShown('plugin:notes:tab', opened, tabIds([tools]));
    expect(gone.active).toBe('packages');
    expect([...gone.opened]).toEqual(['packages', 'info', 'plugin:tools:inspect']);
    expect(projectTabsShown('info', gone.opened, tabIds([tools]))).toEqual({ active: 'info', opened: gone.opened });
  });
});

describe('command contexts', () => {
  const version = { major: 1, minor: 2, patch: 0, pre: 'beta.1', build: '' };
  it.each([
    ['project menu', projectCommandContext({ path: '/p/Demo', name: 'Demo' }), { projectPath: '/p/Demo', projectName: 'Demo' }],
    [
      'package menu, installed',
      packageCommandContext('/p/Demo', { id: 'com.x', displayName: 'X', installed: { version } }),
      { projectPath: '/p/Demo', packageId: 'com.x', packageName: 'X', installedVersion: '1.2.0-beta.1' },
    ],
    [
      'package menu, not installed',
      packageCommandContext('/p/Demo', { id: 'com.x', displayName: 'X', installed: null }),
      { projectPath: '/p/Demo', packageId: 'com.x', packageName: 'X', installedVersion: null },
    ],
  ])('%s', (_, context, expected) => {
    expect(context).toStrictEqual(expected);
  });

  it('a group item opens with the command "open-file" only', () => {
    expect(openFileCommand(notes.manifest)?.title).toBe('open-file title');
    expect(openFileCommand(tools.manifest)).toBeUndefined();
  });
});
