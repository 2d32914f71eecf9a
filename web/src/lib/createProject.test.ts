import { describe, expect, it } from 'vitest';
import {
  canCreate,
  editorPathOf,
  initialTemplateId,
  locationEntries,
  missingPlatformWarning,
  newProjectPath,
  nextUnityVersion,
  notInstalledNote,
  offeredUnityVersions,
  splitPathHint,
  unityVersionSelect,
} from './createProject';
import type { NameCheckState } from './nameCheck';
import type { UnityPathEntry } from './projectControls';
import type { CreationTemplate } from './templates';

const tpl = (id: string, extra: Partial<CreationTemplate> = {}): CreationTemplate => ({
  id,
  display_name: id,
  unity_versions: ['2022.3.22f1', '2019.4.31f1'],
  available: true,
  ...extra,
});
const editor = (version: string, path = `/opt/Unity-${version}/Editor/Unity`): UnityPathEntry => [path, version, false];

describe('the initial template', () => {
  const avatars = tpl('avatars');
  const worlds = tpl('worlds');
  it.each<[string, CreationTemplate[], string | null, string]>([
    ['the last used one when it can be used', [avatars, worlds], 'worlds', 'worlds'],
    ['the first when nothing was used', [avatars, worlds], null, 'avatars'],
    ['the first when the last used one is gone', [avatars, worlds], 'removed', 'avatars'],
    ['the first when the last used one is unavailable', [avatars, tpl('broken', { available: false })], 'broken', 'avatars'],
    ['the first when the last used one has no Unity version', [avatars, tpl('empty', { unity_versions: [] })], 'empty', 'avatars'],
    ['the first even when it cannot be used itself', [tpl('empty', { unity_versions: [] }), avatars], null, 'empty'],
  ])('%s', (_, templates, last, expected) => {
    expect(initialTemplateId({ templates, last_used_template: last })).toBe(expected);
  });

  it('is empty without templates', () => {
    expect(initialTemplateId({ templates: [], last_used_template: 'x' })).toBe('');
  });
});

describe('the offered Unity versions', () => {
  const template = tpl('t', { unity_versions: ['6000.0.67f1', '2022.3.22f1', '2019.4.31f1'] });
  it.each<[string, UnityPathEntry[], string[]]>([
    ['the installed ones in the template order', [editor('2019.4.31f1'), editor('2022.3.22f1')], ['2022.3.22f1', '2019.4.31f1']],
    ['one installed of several', [editor('2022.3.22f1')], ['2022.3.22f1']],
    ['all when none is installed', [editor('2021.3.1f1')], ['6000.0.67f1', '2022.3.22f1', '2019.4.31f1']],
    ['all without editors', [], ['6000.0.67f1', '2022.3.22f1', '2019.4.31f1']],
    // Installed means exactly that version text: a China release is another editor.
    ['exact version texts only', [editor('2022.3.22f1c1')], ['6000.0.67f1', '2022.3.22f1', '2019.4.31f1']],
  ])('%s', (_, installs, expected) => {
    expect(offeredUnityVersions(template, installs)).toEqual(expected);
  });

  it('are none for a template without versions or no template', () => {
    expect(offeredUnityVersions(tpl('t', { unity_versions: [] }), [editor('2022.3.22f1')])).toEqual([]);
    expect(offeredUnityVersions(undefined, [])).toEqual([]);
  });

  it.each<[string[], Array<[string, boolean]>, boolean]>([
    [['2022.3.22f1'], [['2022.3.22f1', false]], true],
    [
      ['2022.3.22f1', '2019.4.31f1'],
      [
        ['2022.3.22f1', true],
        ['2019.4.31f1', false],
      ],
      false,
    ],
    [[], [], false],
  ])('the select of %j: entries with the Latest tag, disabled with exactly one', (offered, options, disabled) => {
    const select = unityVersionSelect(offered);
    expect(select.options.map((o) => [o.version, o.latest])).toEqual(options);
    expect(select.disabled).toBe(disabled);
  });

  it.each<[string, string[] | null, string[], string, string]>([
    ['first list: its first entry', null, ['2022.3.22f1', '2019.4.31f1'], '', '2022.3.22f1'],
    ['same list: the choice stays', ['2022.3.22f1', '2019.4.31f1'], ['2022.3.22f1', '2019.4.31f1'], '2019.4.31f1', '2019.4.31f1'],
    ['changed list: its first entry even when the choice is in it', ['2022.3.22f1', '2019.4.31f1'], ['2019.4.31f1'], '2019.4.31f1', '2019.4.31f1'],
    ['changed list: its first entry', ['6000.0.67f1', '2022.3.22f1'], ['2022.3.22f1', '2019.4.31f1'], '6000.0.67f1', '2022.3.22f1'],
    ['reordered list counts as changed', ['2022.3.22f1', '2019.4.31f1'], ['2019.4.31f1', '2022.3.22f1'], '2022.3.22f1', '2019.4.31f1'],
    ['empty list: nothing', ['2022.3.22f1'], [], '2022.3.22f1', ''],
  ])('the choice, %s', (_, previous, offered, current, expected) => {
    expect(nextUnityVersion(previous, offered, current)).toBe(expected);
  });
});

describe('the warnings', () => {
  it('finds the first editor of exactly the version', () => {
    const installs = [editor('2022.3.22f1c1', '/cn'), editor('2022.3.22f1', '/a'), editor('2022.3.22f1', '/b')];
    expect([editorPathOf('2022.3.22f1', installs), editorPathOf('2019.4.31f1', installs)]).toEqual(['/a', null]);
  });

  const ANDROID = "Android Build Support isn't installed for Unity 2022.3.22f1 yet — Unity will fail to open with this platform until you install it.";
  const IOS = "iOS Build Support isn't installed for Unity 2022.3.22f1 yet — Unity will fail to open with this platform until you install it.";
  it.each<[string, 'Windows' | 'Android' | 'iOS', { android?: boolean; ios?: boolean } | null, string | null]>([
    ['Windows never', 'Windows', { android: false, ios: false }, null],
    ['modules unknown', 'Android', null, null],
    ['Android missing', 'Android', { android: false, ios: true }, ANDROID],
    ['Android present', 'Android', { android: true, ios: false }, null],
    ['iOS missing', 'iOS', { android: true, ios: false }, IOS],
    ['iOS not reported', 'iOS', { android: true }, null],
  ])('missing build support: %s', (_, target, modules, expected) => {
    expect(missingPlatformWarning(target, '2022.3.22f1', modules)).toBe(expected);
  });

  it.each<[string, string, UnityPathEntry[] | null, boolean]>([
    ['the editor list not known yet', '2022.3.22f1', null, false],
    ['no version chosen', '', [], false],
    ['installed', '2022.3.22f1', [editor('2022.3.22f1', '/a')], false],
    ['not installed', '2019.4.31f1', [editor('2022.3.22f1', '/a')], true],
    ['no editor at all', '2019.4.31f1', [], true],
  ])('the editor that is not there: %s', (_, version, installs, shown) => {
    expect(notInstalledNote(version, installs)).toBe(
      shown
        ? `Unity ${version} isn't installed yet — the project can be created, but Unity can't open it until you install that version from the Installs page.`
        : null,
    );
  });
});

describe('the location and the new path', () => {
  it.each<[string, string, string[], string[]]>([
    [
      'the last picked folder first, then the recent ones newest first',
      '/home/me/Picked',
      ['/old', '/newer', '/newest'],
      ['/home/me/Picked', '/newest', '/newer', '/old'],
    ],
    ['a last picked folder among the recent ones only once, in its place', '/newer', ['/old', '/newer', '/newest'], ['/newest', '/newer', '/old']],
    ['no recent ones', '/home/me/Projects', [], ['/home/me/Projects']],
  ])('entries: %s', (_, lastPicked, recents, expected) => {
    expect(locationEntries(lastPicked, recents)).toEqual(expected);
  });

  it.each<[string, string, 'Linux' | 'WindowsNT', string]>([
    ['/home/me/Projects', 'New Project', 'Linux', '/home/me/Projects/New Project'],
    ['/home/me/Projects', '  Padded  ', 'Linux', '/home/me/Projects/Padded'],
    ['/home/me/Projects', '   ', 'Linux', '/home/me/Projects/'],
    ['C:\\Users\\me\\Projects', 'Avatar', 'WindowsNT', 'C:\\Users\\me\\Projects\\Avatar'],
  ])('%s with %j on %s', (location, name, os, expected) => {
    expect(newProjectPath(location, name, os)).toBe(expected);
  });

  it('shows a path holding markup as the text it is', () => {
    const marker = '\u0001';
    expect(splitPathHint(`The new project will be at <path>${marker}</path>.`, marker)).toEqual({ before: 'The new project will be at ', after: '.' });
    // A translation that lost the tags still places the path.
    expect(splitPathHint(`Pfad: ${marker}!`, marker)).toEqual({ before: 'Pfad: ', after: '!' });
    expect(splitPathHint('no path here', marker)).toEqual({ before: 'no path here ', after: '' });
  });
});

describe('when Create is enabled', () => {
  it.each<[NameCheckState, boolean]>([
    ['checking', false],
    ['AlreadyExists', false],
    ['InvalidNameForFolderName', false],
    ['Ok', true],
    ['MayCompatibilityProblem', true],
    ['WideChar', true],
    // A check that could not run does not keep the creation from telling what is wrong.
    [{ failed: new Error('offline') }, true],
  ])('%j: %s', (state, expected) => {
    expect(canCreate(state)).toBe(expected);
  });
});
