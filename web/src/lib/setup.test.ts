import { describe, expect, it } from 'vitest';
import type { OsType } from './paths';
import {
  appendInstallLog,
  backTarget,
  backupPathWarnings,
  blenderVersionOfFolder,
  enterAdvances,
  forwardLabel,
  forwardTarget,
  hasUnityVersion,
  installsToOffer,
  progressBars,
  projectPathWarnings,
  setupPageList,
  type ElementLike,
} from './setup';

const ALL = [
  '/setup/appearance',
  '/setup/unity-hub',
  '/setup/unity-editor',
  '/setup/blender',
  '/setup/project-path',
  '/setup/backups',
  '/setup/system-setting',
  '/setup/finish',
];

describe('the row of setup pages', () => {
  it('holds the system-setting page only when the program offers the zur: scheme', () => {
    expect(setupPageList(true).map((p) => p.path)).toEqual(ALL);
    expect(setupPageList(false).map((p) => p.path)).toEqual(ALL.filter((p) => p !== '/setup/system-setting'));
    expect(setupPageList(true).map((p) => p.name)).toEqual([
      'Appearance',
      'UnityHub',
      'UnityEditor',
      'Blender',
      'ProjectPath',
      'Backups',
      'SystemSetting',
      null,
    ]);
  });

  it.each<[path: string, deepLink: boolean, back: string | null, forward: string | null]>([
    ['/setup/appearance', true, null, '/setup/unity-hub'],
    ['/setup/unity-hub/', true, '/setup/appearance', '/setup/unity-editor'],
    ['/setup/unity-editor', true, '/setup/unity-hub', '/setup/blender'],
    ['/setup/blender', true, '/setup/unity-editor', '/setup/project-path'],
    ['/setup/project-path', true, '/setup/blender', '/setup/backups'],
    ['/setup/backups', true, '/setup/project-path', '/setup/system-setting'],
    ['/setup/system-setting', true, '/setup/backups', '/setup/finish'],
    ['/setup/finish', true, '/setup/system-setting', '/library'],
    ['/setup/appearance', false, null, '/setup/unity-hub'],
    ['/setup/backups', false, '/setup/project-path', '/setup/finish'],
    ['/setup/finish', false, '/setup/backups', '/library'],
    ['/library', true, null, null],
  ])('%s (zur: %s) goes back to %s and forward to %s', (path, deepLink, back, forward) => {
    expect(backTarget(path, deepLink)).toBe(back);
    expect(forwardTarget(path, deepLink)).toBe(forward);
  });

  it.each<[path: string, deepLink: boolean, lit: number, bars: number]>([
    ['/setup/appearance', true, 1, 8],
    ['/setup/backups', true, 6, 8],
    ['/setup/finish', true, 8, 8],
    ['/setup/backups', false, 6, 7],
    ['/setup/finish', false, 7, 7],
  ])('the strip of %s (zur: %s) lights %i of %i bars, the first ones', (path, deepLink, lit, bars) => {
    const strip = progressBars(path, deepLink);
    expect(strip).toHaveLength(bars);
    expect(strip).toEqual(Array.from({ length: bars }, (_, i) => i < lit));
  });

  it.each<[path: string, deepLink: boolean, label: string]>([
    ['/setup/appearance', true, 'setup:next'],
    ['/setup/backups', true, 'setup:next'],
    ['/setup/system-setting', true, 'Install'],
    ['/setup/backups', false, 'Install'],
    ['/setup/finish', true, 'Finish'],
    ['/setup/finish/', false, 'Finish'],
  ])('the forward button of %s (zur: %s) reads %s', (path, deepLink, label) => {
    expect(forwardLabel(path, deepLink)).toBe(label);
  });
});

describe('the Enter key', () => {
  const el = (tagName: string, parent: ElementLike | null = null, attrs: Record<string, string> = {}, isContentEditable = false): ElementLike => ({
    tagName,
    parentElement: parent,
    getAttribute: (n) => attrs[n] ?? null,
    isContentEditable,
  });
  const body = el('BODY');
  const page = el('DIV', el('MAIN', body));
  type Doc = { querySelector(selector: string): unknown };
  const noOverlay: Doc = { querySelector: () => null };
  const dialogOpen: Doc = { querySelector: (s: string) => (s.includes('[role=dialog]') ? {} : null) };
  const press = (target: unknown, over = noOverlay, more: { key?: string; defaultPrevented?: boolean } = {}) =>
    enterAdvances({ key: 'Enter', defaultPrevented: false, target, ...more }, over);

  it.each<[what: string, target: unknown, advances: boolean]>([
    ['the page background', page, true],
    ['the document body', body, true],
    ['no element (the window)', null, true],
    ['a select', el('SELECT', page), false],
    ['an option of a select', el('OPTION', el('SELECT', page), { role: 'option' }), false],
    ['a text field', el('INPUT', page), false],
    ['a text area', el('TEXTAREA', page), false],
    ['a button', el('BUTTON', page), false],
    ['an icon inside a button', el('svg', el('BUTTON', page)), false],
    ['a link', el('A', page), false],
    ['the summary of a collapsible section', el('SUMMARY', el('DETAILS', page)), false],
    ['a combo box', el('DIV', page, { role: 'combobox' }), false],
    ['a menu item', el('DIV', page, { role: 'menuitem' }), false],
    ['an editable element', el('DIV', page, {}, true), false],
    ['a plain text inside the page', el('P', page), true],
  ])('on %s: advances %s', (_, target, advances) => {
    expect(press(target)).toBe(advances);
  });

  it('does nothing while a dialog is open, for an event already handled, or for another key', () => {
    expect(press(page, dialogOpen)).toBe(false);
    expect(press(page, noOverlay, { defaultPrevented: true })).toBe(false);
    expect(press(page, noOverlay, { key: ' ' })).toBe(false);
  });
});

describe('the Blender folder name', () => {
  it.each<[path: string, os: OsType, version: string | null]>([
    ['C:\\Programs\\Blender 4.2 LTS', 'WindowsNT', '4.2'],
    ['C:/Programs/blender-4.1.1-windows-x64', 'WindowsNT', '4.1.1'],
    ['/opt/Blender 3.6.12.4', 'Linux', '3.6.12'],
    ['/opt/Blender', 'Linux', null],
    ['/opt/blender-4.2/Blender', 'Linux', null],
    ['C:\\Programs\\Blender 4', 'WindowsNT', null],
  ])('%s gives %s', (path, os, version) => {
    expect(blenderVersionOfFolder(path, os)).toBe(version);
  });

  it('offers only detected installs whose version is not an installed folder', () => {
    const detected = [
      { version: '4.2', path: 'C:\\a' },
      { version: '3.6', path: 'C:\\b' },
    ];
    expect(installsToOffer(detected, ['4.2', 'blender-3.6'])).toEqual([{ version: '3.6', path: 'C:\\b' }]);
  });
});

describe('the project-path warnings', () => {
  const appData = 'C:\\Users\\me\\AppData\\Roaming';
  it.each<[path: string, os: OsType, warnings: string[]]>([
    ['C:\\Projects', 'WindowsNT', []],
    ['C:\\My Projects', 'WindowsNT', ['settings:warning:whitespace']],
    ['C:\\Projekte\\Über', 'WindowsNT', ['settings:warning:non-ascii']],
    [`${appData}\\Projects`, 'WindowsNT', ['settings:warning:in-app-data']],
    [`${appData}\\Mes Projets é`, 'WindowsNT', ['settings:warning:whitespace', 'settings:warning:non-ascii', 'settings:warning:in-app-data']],
    ['/home/me/My Projects', 'Linux', ['settings:warning:whitespace']],
    ['/home/me/Über', 'Linux', []],
    [`${appData}\\Projects`, 'Linux', []],
    ['/Users/me/Über Projekte', 'Darwin', ['settings:warning:whitespace']],
  ])('%s on %s warns %j', (path, os, warnings) => {
    expect(projectPathWarnings(path, os, appData)).toEqual(warnings);
  });

  it('gives a backup folder only the application-data warning, and none without a known folder', () => {
    expect(backupPathWarnings(`${appData}\\My Backups Ü`, 'WindowsNT', appData)).toEqual(['settings:warning:in-app-data']);
    expect(backupPathWarnings('C:\\My Backups Ü', 'WindowsNT', appData)).toEqual([]);
    expect(projectPathWarnings('C:\\Projects', 'WindowsNT', '')).toEqual([]);
  });
});

describe('the install log', () => {
  it('keeps the newest 100 lines', () => {
    let log: string[] = [];
    for (let i = 1; i <= 150; i++) log = appendInstallLog(log, `line ${i}`);
    expect(log).toHaveLength(100);
    expect([log[0], log[99]]).toEqual(['line 51', 'line 150']);
    expect(appendInstallLog(['a'], 'b')).toEqual(['a', 'b']);
  });

  it('finds the target editor among [path, version] entries', () => {
    expect(hasUnityVersion([['/e/6000.0.67f1/Unity', '6000.0.67f1', true]], '6000.0.67f1')).toBe(true);
    expect(hasUnityVersion([['/e/2022.3.22f1/Unity', '2022.3.22f1']], '6000.0.67f1')).toBe(false);
    expect(hasUnityVersion(undefined, '6000.0.67f1')).toBe(false);
  });
});
