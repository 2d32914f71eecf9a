import { describe, expect, it } from 'vitest';
import i18next from 'i18next';
import '../i18n';
import {
  buildTargetTitle,
  categoryChoice,
  categorySelectModel,
  customCategoryName,
  deleteCategoryText,
  isTargetMissing,
  manageOrMigrate,
  missingModuleWarning,
  rowButtonState,
  shownBuildTarget,
  unityEditorModel,
  unityPathToStore,
  type UnityPathEntry,
} from './projectControls';

const labels = (value: string | null, allowAuto: boolean) =>
  categorySelectModel(value, allowAuto).options.map((o) => ('labelKey' in o ? `${o.value}=${o.labelKey}` : `${o.value}:${o.label}`));

describe('category select', () => {
  it.each([
    // value, allowAuto, shown, custom
    ['', true, '__auto', false],
    ['', false, 'other', false],
    [null, false, 'other', false],
    ['worlds', true, 'worlds', false],
    ['Tools', false, 'Tools', true],
    ['Worlds', true, 'Worlds', true],
  ] as const)('%j with allowAuto %s shows %s', (value, allowAuto, shown, custom) => {
    const m = categorySelectModel(value, allowAuto);
    expect([m.shown, m.custom]).toEqual([shown, custom]);
    expect(m.placeholderKey).toBe(allowAuto ? 'project type:auto' : 'project type:other');
  });

  it('lists Auto only with allowAuto, the custom value before "Custom…"', () => {
    expect(labels('avatars', false)).toEqual([
      'worlds=project type:worlds',
      'avatars=project type:avatars',
      'other=project type:other',
      '__custom=project type:custom option',
    ]);
    expect(labels('Tools', true)).toEqual([
      '__auto=project type:auto',
      'worlds=project type:worlds',
      'avatars=project type:avatars',
      'other=project type:other',
      'Tools:Tools',
      '__custom=project type:custom option',
    ]);
  });

  it('labels a custom value equal to a built-in name in another case like the built-in', () => {
    expect(labels('AVATARS', false)[3]).toBe('AVATARS=project type:avatars');
    // Markup in a name is only ever a label text.
    expect(labels('<b>x</b>', false)[3]).toBe('<b>x</b>:<b>x</b>');
  });

  it('maps choices: Auto clears, Custom… opens the dialog pre-filled only for a custom value', () => {
    const custom = categorySelectModel('Tools', true);
    const builtIn = categorySelectModel('worlds', true);
    expect(categoryChoice('__auto', custom)).toEqual({ kind: 'set', category: null });
    expect(categoryChoice('__custom', custom)).toEqual({ kind: 'dialog', prefill: 'Tools' });
    expect(categoryChoice('__custom', builtIn)).toEqual({ kind: 'dialog', prefill: '' });
    expect(categoryChoice('avatars', custom)).toEqual({ kind: 'set', category: 'avatars' });
  });

  it('saves a trimmed name and refuses one of spaces only', () => {
    expect(customCategoryName('  My Tools ')).toBe('My Tools');
    expect(customCategoryName('   ')).toBeNull();
    expect(customCategoryName('')).toBeNull();
  });

  it('counts the projects that fall back when a category is deleted', () => {
    const overrides = { '/a': 'Tools', '/b': 'Tools', '/c': 'worlds', '/d': 'Tools', '/e': 'tools' };
    expect(deleteCategoryText(overrides, 'Tools')).toMatchObject({ count: 3, key: 'project type:delete confirm:affected' });
    expect(deleteCategoryText(overrides, 'Assets')).toMatchObject({ count: 0, key: 'project type:delete confirm:none affected' });
    expect(deleteCategoryText(null, 'Tools').count).toBe(0);
  });

  it('words the confirmation by the count', () => {
    const text = (overrides: Record<string, string>) => {
      const d = deleteCategoryText(overrides, 'Tools');
      return `${i18next.t(d.key, { count: d.count })} ${i18next.t(d.footerKey)}`;
    };
    expect(text({ '/a': 'Tools', '/b': 'Tools', '/c': 'Tools' })).toBe(
      '3 projects currently set to this type will fall back to auto-detection. This removes it from the category list everywhere.',
    );
    expect(text({ '/a': 'Tools' })).toBe(
      '1 project currently set to this type will fall back to auto-detection. This removes it from the category list everywhere.',
    );
    expect(text({})).toBe('No other projects are currently set to this type. This removes it from the category list everywhere.');
  });
});

describe('Unity editor select', () => {
  const installs: UnityPathEntry[] = [
    ['/u/2022.3.22f1-hub/Unity', '2022.3.22f1', true],
    ['/u/2022.3.22f1-manual/Unity', '2022.3.22f1', false],
    ['/u/2019.4.31f1/Unity', '2019.4.31f1', false],
  ];

  it('takes the per-project editor first, then the first install of the version', () => {
    const own = unityEditorModel('/u/2019.4.31f1/Unity', installs, '2022.3.22f1');
    expect([own.value, own.shown]).toEqual(['/u/2019.4.31f1/Unity', '2019.4.31f1']);
    expect(own.options[0]).toEqual({ value: '__auto', label: 'Auto (match project version)' });
    const matched = unityEditorModel(null, installs, '2022.3.22f1');
    expect(matched.value).toBe('/u/2022.3.22f1-hub/Unity');
    expect(matched.options.map((o) => o.label)).toEqual(['2022.3.22f1 (Unity Hub)', '2022.3.22f1 (Manual)', '2019.4.31f1 (Manual)']);
  });

  it('shows an uninstalled version as a disabled " — not installed" option', () => {
    const m = unityEditorModel(null, installs, '6000.0.67f1');
    expect(m.value).toBe('__unmatched');
    expect(m.shown).toBe('6000.0.67f1');
    expect(m.options.at(-1)).toEqual({ value: '__unmatched', label: '6000.0.67f1 — not installed', disabled: true });
    const none = unityEditorModel(null, [], '');
    expect([none.value, none.shown, none.options]).toEqual(['__unmatched', 'Unknown', []]);
  });

  it('keeps a stored editor that is no longer installed as an option', () => {
    const m = unityEditorModel('/gone/Unity', installs, '2022.3.22f1');
    expect(m.value).toBe('/gone/Unity');
    expect(m.options.some((o) => o.value === '/gone/Unity')).toBe(true);
  });

  it('stores null for Auto and the path otherwise', () => {
    expect(unityPathToStore('__auto')).toBeNull();
    expect(unityPathToStore('/u/2019.4.31f1/Unity')).toBe('/u/2019.4.31f1/Unity');
  });
});

describe('build target picker', () => {
  it.each([
    ['Android', 'Android'],
    ['iOS', 'iOS'],
    ['Windows', 'Windows'],
    [null, 'Windows'],
    ['Linux', 'Windows'],
  ] as const)('%s shows %s', (stored, shown) => expect(shownBuildTarget(stored)).toBe(shown));

  it('is missing only when the modules are known and lack the target', () => {
    expect(isTargetMissing('Android', { android: false, ios: true })).toBe(true);
    expect(isTargetMissing('iOS', { android: false, ios: true })).toBe(false);
    expect(isTargetMissing('Android', null)).toBe(false);
    expect(isTargetMissing('Windows', { android: false, ios: false })).toBe(false);
  });

  it('titles the trigger', () => {
    expect(buildTargetTitle('Windows', null, false, '2022.3.22f1')).toBe('Build target: Windows (default) — click to change');
    expect(buildTargetTitle('iOS', 'iOS', false, '2022.3.22f1')).toBe('Build target: iOS — click to change');
    expect(buildTargetTitle('Android', 'Android', true, '2022.3.22f1')).toBe(
      'Build target: Android — not installed for Unity 2022.3.22f1 yet, click to change or install it',
    );
    expect(missingModuleWarning('Android', '2022.3.22f1')).toBe(
      "Android Build Support isn't installed for Unity 2022.3.22f1 yet — Unity will fail to open with that build target until you install it.",
    );
  });
});

describe('Manage or Migrate', () => {
  it.each([
    // unity, type, label, colour, action, tooltip
    ['2017.4.40f1', 'Worlds', 'manage', 'green', null, 'projects:tooltip:no upm in unity'],
    ['2017.4.40f1', 'LegacyWorlds', 'manage', 'green', null, 'projects:tooltip:no upm in unity'],
    ['5.6.7f1', 'Unknown', 'manage', 'green', null, 'projects:tooltip:no upm in unity'],
    ['2018.0.0f0', 'Worlds', 'manage', 'blue', 'manage', null],
    ['2019.4.31f1', 'LegacySdk2', 'migrate', 'green', null, 'projects:tooltip:sdk2 migration hint'],
    ['2019.4.31f1', 'LegacyWorlds', 'migrate', 'green', 'migrate', null],
    ['2019.4.31f1', 'LegacyAvatars', 'migrate', 'green', 'migrate', null],
    ['2022.3.22f1', 'UpmWorlds', 'manage', 'blue', null, 'projects:tooltip:git-zur not supported'],
    ['2022.3.22f1', 'UpmAvatars', 'manage', 'blue', null, 'projects:tooltip:git-zur not supported'],
    ['2022.3.22f1', 'UpmStarter', 'manage', 'blue', null, 'projects:tooltip:git-zur not supported'],
    ['2022.3.22f1', 'Unknown', 'manage', 'blue', 'manage', null],
    ['2022.3.22f1', 'Worlds', 'manage', 'blue', 'manage', null],
    ['2022.3.22f1', 'Avatars', 'manage', 'blue', 'manage', null],
    ['2022.3.22f1', 'VpmStarter', 'manage', 'blue', 'manage', null],
    // An unparsable version is never "2017 or older": the type decides.
    ['unknown', 'LegacyWorlds', 'migrate', 'green', 'migrate', null],
    ['', 'Worlds', 'manage', 'blue', 'manage', null],
  ] as const)('%s %s', (unity, type, label, colour, action, tooltipKey) => {
    expect(manageOrMigrate(unity, type)).toEqual({ label, colour, action, tooltipKey });
  });
});

describe('row-aware buttons', () => {
  const row = (removed: boolean, invalid: boolean, loading: boolean) => ({ removed, invalid, loading });
  it.each([
    [row(false, false, false), false, { disabled: false, reasonKey: null }],
    [row(false, false, false), true, { disabled: true, reasonKey: null }],
    [row(false, false, true), false, { disabled: true, reasonKey: null }],
    [row(true, false, false), false, { disabled: true, reasonKey: 'projects:tooltip:no directory' }],
    [row(true, true, true), false, { disabled: true, reasonKey: 'projects:tooltip:no directory' }],
    [row(false, true, false), false, { disabled: true, reasonKey: 'projects:tooltip:invalid project' }],
  ])('%j asked disabled %s', (state, disabled, expected) => expect(rowButtonState(state, disabled)).toEqual(expected));
});
