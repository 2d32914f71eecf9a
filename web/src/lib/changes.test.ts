import { describe, expect, it } from 'vitest';
import '../i18n';
import '../ui/changes/texts';
import { translatePlain } from '../ui/translate';
import {
  ChangeKind,
  addedRepositoriesText,
  applyProgressText,
  backupFinished,
  changelogAddress,
  classifyChange,
  classifyPlan,
  groupChanges,
  isHarmless,
  isMajorChange,
  missingDependenciesOf,
  needsCare,
  planDisplayName,
  planRequest,
  repositoriesToAdd,
  resultToasts,
  startActionSteps,
  stillMissingText,
  type InstalledPackages,
  type PackageChange,
  type PackageOperation,
  type PendingChangesPayload,
  type StartActionPlan,
} from './changes';
import type { GuiPackageInfo } from './packageRows';
import { packageInfo, versionOf } from './testing/packages';

const v = versionOf;

function info(name: string, version: string, extra: Partial<GuiPackageInfo> = {}): GuiPackageInfo {
  return { ...packageInfo(name, version), ...extra };
}

const install = (name: string, version: string, extra: Partial<GuiPackageInfo> = {}): PackageChange => ({ InstallNew: info(name, version, extra) });

function plan(changes: PendingChangesPayload['package_changes'], rest: Partial<PendingChangesPayload> = {}): PendingChangesPayload {
  return { changes_version: 7, package_changes: changes, remove_legacy_files: [], remove_legacy_folders: [], conflicts: [], ...rest };
}

const INSTALLED: InstalledPackages = [
  ['com.example.tool', info('com.example.tool', '1.4.0', { display_name: 'Example Tool' })],
  ['com.example.zero', info('com.example.zero', '0.3.2')],
  ['com.example.tiny', info('com.example.tiny', '0.0.4')],
  ['com.viroze.avatars', info('com.viroze.avatars', '3.5.0', { display_name: 'VIRoze Avatars' })],
  ['com.viroze.core', info('com.viroze.core', '3.5.0')],
];

describe('plan commands of the operations', () => {
  const record = { name: 'com.example.tool', display_name: 'Example Tool', version: v('1.2.0-beta.1+build.5') };
  const second = { name: 'com.example.other', display_name: null, version: v('2.0.0') };
  it.each<[string, PackageOperation, string, Record<string, unknown>]>([
    [
      'install',
      { type: 'install', pkg: record },
      'projectInstallPackages',
      { projectPath: '/p', installs: [['com.example.tool', '1.2.0-beta.1+build.5']], forcePrerelease: false },
    ],
    [
      'upgradeAll',
      { type: 'upgradeAll', packages: [record, second], hasUnityIncompatibleLatest: true },
      'projectInstallPackages',
      {
        projectPath: '/p',
        installs: [
          ['com.example.tool', '1.2.0-beta.1+build.5'],
          ['com.example.other', '2.0.0'],
        ],
        forcePrerelease: false,
      },
    ],
    [
      'bulkInstalled',
      { type: 'bulkInstalled', packages: [second], hasUnityIncompatibleLatest: false },
      'projectInstallPackages',
      { projectPath: '/p', installs: [['com.example.other', '2.0.0']], forcePrerelease: false },
    ],
    ['resolve', { type: 'resolve' }, 'projectResolve', { projectPath: '/p', forcePrerelease: false }],
    ['reinstallAll', { type: 'reinstallAll' }, 'projectResolve', { projectPath: '/p', forcePrerelease: false }],
    [
      'remove',
      { type: 'remove', packageId: 'com.example.tool', displayName: 'Example Tool' },
      'projectRemovePackages',
      { projectPath: '/p', names: ['com.example.tool'] },
    ],
    ['bulkRemoved', { type: 'bulkRemoved', packageIds: ['a', 'b'] }, 'projectRemovePackages', { projectPath: '/p', names: ['a', 'b'] }],
    ['bulkReinstalled', { type: 'bulkReinstalled', packageIds: ['a'] }, 'projectReinstallPackages', { projectPath: '/p', packageIds: ['a'] }],
    [
      'changePackages',
      { type: 'changePackages', installs: [['a', '1.0.0']], removeIds: ['b'], hasUnityIncompatibleLatest: false },
      'projectChangePackages',
      { projectPath: '/p', installs: [['a', '1.0.0']], removes: ['b'], forcePrerelease: false },
    ],
  ])('%s', (_, op, method, args) => {
    expect(planRequest('/p', op)).toEqual({ method, args });
  });

  it('sends forcePrerelease only to the commands that take it', () => {
    expect(planRequest('/p', { type: 'resolve' }, true).args).toEqual({ projectPath: '/p', forcePrerelease: true });
    expect(planRequest('/p', { type: 'install', pkg: second }, true).args.forcePrerelease).toBe(true);
    expect(planRequest('/p', { type: 'bulkRemoved', packageIds: ['a'] }, true).args).toEqual({ projectPath: '/p', names: ['a'] });
  });
});

describe('major changes', () => {
  it.each<[string, string, string, boolean]>([
    ['com.example.tool', '1.4.0', '2.0.0', true],
    ['com.example.tool', '1.4.0', '1.5.0', false],
    ['com.example.tool', '1.4.0', '1.4.9', false],
    ['com.example.zero', '0.3.2', '0.4.0', true],
    ['com.example.zero', '0.3.2', '0.3.9', false],
    ['com.example.zero', '0.3.2', '1.0.0', true],
    ['com.example.tiny', '0.0.4', '0.0.5', true],
    ['com.example.tiny', '0.0.4', '0.0.4-rc.1', false],
    ['com.viroze.avatars', '3.5.0', '3.6.0', true],
    ['com.viroze.worlds', '3.5.0', '3.6.0', true],
    ['com.viroze.base', '3.5.0', '3.5.3', false],
    ['com.viroze.core', '3.5.0', '3.6.0', false],
  ])('%s %s -> %s', (name, from, to, major) => {
    expect(isMajorChange(name, v(from), v(to))).toBe(major);
  });
});

describe('classification against the installed packages', () => {
  it.each<[string, string, PackageChange, ChangeKind, string, string | null, string | null]>([
    [
      'a package not installed',
      'com.example.new',
      install('com.example.new', '1.0.0', { display_name: 'New Thing' }),
      ChangeKind.Install,
      'New Thing',
      '1.0.0',
      null,
    ],
    ['a new version without display name', 'com.example.new', install('com.example.new', '1.0.0'), ChangeKind.Install, 'com.example.new', '1.0.0', null],
    ['a newer major', 'com.example.tool', install('com.example.tool', '2.0.0'), ChangeKind.MajorUpgrade, 'com.example.tool', '2.0.0', '1.4.0'],
    [
      'a newer minor',
      'com.example.tool',
      install('com.example.tool', '1.5.0', { display_name: 'Tool Five' }),
      ChangeKind.Upgrade,
      'Tool Five',
      '1.5.0',
      '1.4.0',
    ],
    ['a 0.x minor', 'com.example.zero', install('com.example.zero', '0.4.0'), ChangeKind.MajorUpgrade, 'com.example.zero', '0.4.0', '0.3.2'],
    ['an SDK minor', 'com.viroze.avatars', install('com.viroze.avatars', '3.6.0'), ChangeKind.MajorUpgrade, 'com.viroze.avatars', '3.6.0', '3.5.0'],
    ['an older version', 'com.example.tool', install('com.example.tool', '1.3.0'), ChangeKind.Downgrade, 'com.example.tool', '1.3.0', '1.4.0'],
    [
      'a pre-release of the installed version',
      'com.example.tool',
      install('com.example.tool', '1.4.0-beta.1'),
      ChangeKind.Downgrade,
      'com.example.tool',
      '1.4.0-beta.1',
      '1.4.0',
    ],
    ['the installed version', 'com.example.tool', install('com.example.tool', '1.4.0'), ChangeKind.Reinstall, 'com.example.tool', '1.4.0', null],
    [
      'the installed version with another build',
      'com.example.tool',
      install('com.example.tool', '1.4.0+b2'),
      ChangeKind.Reinstall,
      'com.example.tool',
      '1.4.0+b2',
      null,
    ],
    ['a requested removal', 'com.example.tool', { Remove: 'Requested' }, ChangeKind.Remove, 'Example Tool', null, null],
    ['an unused removal', 'com.example.zero', { Remove: 'Unused' }, ChangeKind.RemoveUnused, 'com.example.zero', null, null],
    ['a legacy removal of a package not installed', 'com.example.gone', { Remove: 'Legacy' }, ChangeKind.RemoveLegacy, 'com.example.gone', null, null],
  ])('%s', (_, name, change, kind, displayName, version, previous) => {
    const c = classifyChange(name, change, INSTALLED);
    expect(c.kind).toBe(kind);
    expect(c.displayName).toBe(displayName);
    expect(
      c.version &&
        `${c.version.major}.${c.version.minor}.${c.version.patch}${c.version.pre ? `-${c.version.pre}` : ''}${c.version.build ? `+${c.version.build}` : ''}`,
    ).toBe(version);
    expect(c.previous && `${c.previous.major}.${c.previous.minor}.${c.previous.patch}`).toBe(previous);
  });

  it("keeps the new version's changelog address", () => {
    const c = classifyChange('com.example.tool', install('com.example.tool', '1.5.0', { changelog_url: 'https://example.com/changes' }), INSTALLED);
    expect(c.changelogUrl).toBe('https://example.com/changes');
  });

  it('without cached details every install is an Install', () => {
    expect(classifyChange('com.example.tool', install('com.example.tool', '1.4.0'), []).kind).toBe(ChangeKind.Install);
  });

  it('groups in code order, each group sorted by package name', () => {
    const changes = classifyPlan(
      plan([
        ['com.example.zz', install('com.example.zz', '1.0.0')],
        ['com.example.tool', { Remove: 'Requested' }],
        ['com.example.aa', install('com.example.aa', '1.0.0')],
        ['com.viroze.core', install('com.viroze.core', '3.5.0')],
        ['com.example.zero', install('com.example.zero', '1.0.0')],
      ]),
      INSTALLED,
    );
    expect(groupChanges(changes).map((g) => [g.kind, g.changes.map((c) => c.name)])).toEqual([
      [ChangeKind.Install, ['com.example.aa', 'com.example.zz']],
      [ChangeKind.MajorUpgrade, ['com.example.zero']],
      [ChangeKind.Remove, ['com.example.tool']],
      [ChangeKind.Reinstall, ['com.viroze.core']],
    ]);
  });
});

describe('harmless plans', () => {
  const conflict = { packages: ['com.example.other'], unity_conflict: false, unlocked_names: [] };
  it.each<[string, PendingChangesPayload, boolean]>([
    [
      'installs, upgrades, reinstalls and removals',
      plan([
        ['com.example.new', install('com.example.new', '1.0.0')],
        ['com.example.tool', install('com.example.tool', '1.5.0')],
        ['com.viroze.core', install('com.viroze.core', '3.5.0')],
        ['com.example.zero', { Remove: 'Requested' }],
      ]),
      true,
    ],
    ['nothing at all', plan([]), true],
    ['a major upgrade', plan([['com.example.tool', install('com.example.tool', '2.0.0')]]), false],
    ['a downgrade', plan([['com.example.tool', install('com.example.tool', '1.0.0')]]), false],
    ['only an unused removal', plan([['com.example.zero', { Remove: 'Unused' }]]), false],
    ['a legacy removal', plan([['com.example.zero', { Remove: 'Legacy' }]]), false],
    ['a conflict', plan([['com.example.new', install('com.example.new', '1.0.0')]], { conflicts: [['com.example.new', conflict]] }), false],
    ['a legacy file', plan([], { remove_legacy_files: ['Assets/Old.cs'] }), false],
    ['a legacy folder', plan([], { remove_legacy_folders: ['Assets/Old'] }), false],
  ])('%s', (_, p, harmless) => {
    expect(isHarmless(p, INSTALLED)).toBe(harmless);
  });

  it('asks for care on a major upgrade or a conflict only', () => {
    const major = plan([['com.example.tool', install('com.example.tool', '2.0.0')]]);
    const downgrade = plan([['com.example.tool', install('com.example.tool', '1.0.0')]]);
    const conflicted = plan([], { conflicts: [['com.example.new', conflict]] });
    expect([major, downgrade, conflicted].map((p) => needsCare(p, classifyPlan(p, INSTALLED)))).toEqual([true, false, true]);
  });

  it('names packages of its sections by the plan, then the installed record, then the id', () => {
    const p = plan([
      ['com.example.new', install('com.example.new', '1.0.0', { display_name: 'New Thing' })],
      ['com.example.tool', install('com.example.tool', '1.5.0')],
    ]);
    expect(['com.example.new', 'com.example.tool', 'com.example.none'].map((n) => planDisplayName(n, p, INSTALLED))).toEqual([
      'New Thing',
      'Example Tool',
      'com.example.none',
    ]);
  });
});

describe('result toasts', () => {
  const pkg = { name: 'com.example.tool', display_name: 'Example Tool', version: v('1.5.0') };
  const some = 'Some packages have newer versions that are incompatible with the Unity version.';
  it.each<[PackageOperation, string, string, string | null]>([
    [{ type: 'install', pkg }, 'Example Tool version 1.5.0 was installed successfully.', 'insert', null],
    [
      { type: 'install', pkg: { ...pkg, display_name: null }, hasUnityIncompatibleLatest: true },
      'com.example.tool version 1.5.0 was installed successfully.',
      'insert',
      'The package has a newer version that is incompatible with the Unity version.',
    ],
    [{ type: 'remove', packageId: 'com.example.tool', displayName: 'Example Tool' }, 'Example Tool was removed successfully.', 'remove', null],
    [{ type: 'resolve' }, 'Resolved dependencies.', 'ping', null],
    [{ type: 'reinstallAll' }, 'All packages were reinstalled successfully.', 'ping', null],
    [{ type: 'upgradeAll', packages: [pkg], hasUnityIncompatibleLatest: false }, 'All packages were upgraded successfully.', 'insert', null],
    [{ type: 'upgradeAll', packages: [pkg], hasUnityIncompatibleLatest: true }, 'All packages were upgraded successfully.', 'insert', some],
    [{ type: 'bulkInstalled', packages: [pkg], hasUnityIncompatibleLatest: true }, 'Selected packages were installed successfully.', 'insert', some],
    [{ type: 'bulkRemoved', packageIds: ['a'] }, 'Selected packages were removed successfully.', 'remove', null],
    [{ type: 'bulkReinstalled', packageIds: ['a'] }, 'Selected packages were reinstalled successfully.', 'ping', null],
    [
      {
        type: 'changePackages',
        installs: [
          ['a', '1.0.0'],
          ['b', '2.0.0'],
        ],
        removeIds: ['c'],
        hasUnityIncompatibleLatest: false,
      },
      'Packages changed: 2 installed or updated, 1 removed.',
      'insert',
      null,
    ],
    [{ type: 'changePackages', installs: [], removeIds: ['c', 'd'], hasUnityIncompatibleLatest: true }, 'Packages changed: 2 removed.', 'insert', some],
    [
      { type: 'changePackages', installs: [['a', '1.0.0']], removeIds: [], hasUnityIncompatibleLatest: false },
      'Packages changed: 1 installed or updated.',
      'insert',
      null,
    ],
  ])('%j', (op, success, sound, infoText) => {
    expect(resultToasts(op, translatePlain)).toEqual({ success, sound, info: infoText });
  });

  it('keeps markup of a display name as text', () => {
    const op: PackageOperation = { type: 'install', pkg: { ...pkg, display_name: '<b>Bold</b> & Co' } };
    expect(resultToasts(op, translatePlain).success).toBe('<b>Bold</b> & Co version 1.5.0 was installed successfully.');
  });
});

describe('progress texts of an apply', () => {
  it.each<[number, number, string, string | null]>([
    [3, 1, 'com.example.tool', 'Installed 1 of 3: com.example.tool'],
    [3, 0, 'Backing up the project first', 'Backing up the project first'],
    [0, 0, 'Removing legacy files', 'Removing legacy files'],
    [3, 0, '', 'Installing 3 packages…'],
    [1, 0, '', 'Installing 1 package…'],
    [0, 0, '', null],
  ])('total %i, proceed %i, "%s"', (total, proceed, last_proceed, text) => {
    expect(applyProgressText({ total, proceed, last_proceed })).toBe(text);
  });
});

describe('the Start action', () => {
  const base: StartActionPlan = { removeIds: [], install: [], hasUnityIncompatibleLatest: false, reinstallAll: false, backupFirst: false };
  const tool = { name: 'com.example.tool', display_name: 'Example Tool', version: v('1.5.0-rc.1') };
  it.each<[string, StartActionPlan, PackageOperation[]]>([
    ['nothing', base, []],
    [
      'installs and removals, then the reinstall',
      { ...base, install: [tool], removeIds: ['com.example.zero'], reinstallAll: true, hasUnityIncompatibleLatest: true },
      [
        { type: 'changePackages', installs: [['com.example.tool', '1.5.0-rc.1']], removeIds: ['com.example.zero'], hasUnityIncompatibleLatest: true },
        { type: 'reinstallAll' },
      ],
    ],
    ['only removals', { ...base, removeIds: ['a'] }, [{ type: 'changePackages', installs: [], removeIds: ['a'], hasUnityIncompatibleLatest: false }]],
    ['only the reinstall', { ...base, reinstallAll: true, backupFirst: true }, [{ type: 'reinstallAll' }]],
  ])('%s', (_, p, steps) => {
    expect(startActionSteps(p)).toEqual(steps);
  });

  it.each<[string, unknown, boolean]>([
    ['a cancelled backup', 'cancelled', false],
    ['a closed dialog', undefined, false],
    ['no answer', null, false],
    ['a finished backup with a value', { finished: '/backups/Project-2026.zip' }, true],
    ['a finished backup without value', { finished: null }, true],
  ])('goes on after %s: %s', (_, end, goesOn) => {
    expect(backupFinished(end)).toBe(goesOn);
  });
});

describe('missing dependencies', () => {
  it.each<[string, unknown, unknown]>([
    [
      'a missing-dependencies failure',
      { type: 'Handleable', message: 'm', body: { type: 'MissingDependencies', dependencies: [['com.example.dep', '>=1.0.0']] } },
      [['com.example.dep', '>=1.0.0']],
    ],
    ['another handleable body', { type: 'Handleable', message: 'm', body: { type: 'Other' } }, null],
    ['an unrecoverable failure', { type: 'Unrecoverable', message: 'some packages not found' }, null],
    ['a text', 'failed', null],
  ])('%s', (_, e, deps) => {
    expect(missingDependenciesOf(e)).toEqual(deps);
  });

  const catalog = [
    { url: 'https://one.example/index.json', title: 'One', name: 'one', package_ids: ['com.example.a', 'com.example.b'] },
    { url: 'https://two.example/index.json/', title: '', name: 'Two by name', package_ids: ['com.example.a', 'com.example.c', 'com.example.d'] },
    { url: ' https://mine.example/vpm.json ', title: 'Mine', package_ids: ['com.example.e'] },
    { url: 'https://two.example/index.json', title: 'Two again', package_ids: ['com.example.f'] },
  ];
  it("takes the first catalog repository of each package, once per address, skipping the user's own", () => {
    const found = repositoriesToAdd(
      ['com.example.c', 'com.example.a', 'com.example.b', 'com.example.d', 'com.example.e', 'com.example.f', 'com.example.none'],
      catalog,
      ['https://mine.example/vpm.json//', null],
    );
    expect(found.map((r) => r.url)).toEqual(['https://two.example/index.json/', 'https://one.example/index.json']);
  });

  it('finds nothing new when the user has every listing repository', () => {
    expect(repositoriesToAdd(['com.example.e'], catalog, ['https://mine.example/vpm.json'])).toEqual([]);
  });

  it.each<[string[], string, string]>([
    [['One'], 'Added repository: One', "Added One, but these still couldn't be found:"],
    [['One', 'Two'], 'Added repositories: One, Two', "Added One, Two, but these still couldn't be found:"],
    [[], 'Added repository: ', "Couldn't resolve these packages."],
  ])('texts after adding %j', (titles, added, still) => {
    expect(addedRepositoriesText(titles)).toBe(added);
    expect(stillMissingText(titles)).toBe(still);
  });
});

describe('changelog links', () => {
  it.each<[string | null, string | null]>([
    ['https://example.com/CHANGELOG.md', 'https://example.com/CHANGELOG.md'],
    ['http://example.com/changes', 'http://example.com/changes'],
    ['example.com/changes', null],
    ['file:///C:/changes.txt', null],
    ['javascript:alert(1)', null],
    ['', null],
    [null, null],
  ])('%s', (url, link) => {
    expect(changelogAddress(url)).toBe(link);
  });
});
