import { describe, expect, it } from 'vitest';
import { componentLabel, launcherConventionText, parseLicenseList, type LicenseEntry } from './licenses';

const c = (name: string, version = '1.0.0') => ({ name, version, url: `https://example.test/${name}` });

describe('the licence cards', () => {
  it('shows one box per entry, several components under one, two texts of one identifier as two cards', async () => {
    const { renderToStaticMarkup } = await import('react-dom/server');
    const { createElement } = await import('react');
    const { LicenseEntryCards } = await import('../pages/lazy/SettingsLicenses');
    const entries: LicenseEntry[] = [
      { id: 'MIT', name: 'MIT License', text: 'first <text>', packages: [c('alpha', '2.1.0'), c('beta')] },
      { id: 'MIT', name: 'MIT License', text: 'second text', packages: [c('gamma')] },
    ];
    const html = renderToStaticMarkup(createElement(LicenseEntryCards, { entries }));
    const cards = html.split('data-license-card').slice(1);
    expect(cards).toHaveLength(2);
    expect(cards[0].match(/data-license-box/g)).toHaveLength(1);
    expect(cards[0]).toContain('alpha (2.1.0)');
    expect(cards[0]).toContain('beta (1.0.0)');
    expect(cards[0]).toContain('first &lt;text&gt;');
    expect(cards[1]).toContain('gamma (1.0.0)');
    expect(cards[1]).toContain('second text');
  });

  it('labels a component "name (version)"', () => {
    expect(componentLabel(c('@scope/pkg', '0.3.0-beta.1'))).toBe('@scope/pkg (0.3.0-beta.1)');
  });

  it.each([
    ['a non-array', { id: 'MIT' }],
    ['an entry without text', [{ id: 'MIT', name: 'MIT License', packages: [] }]],
    ['a component without version', [{ id: 'MIT', name: 'MIT License', text: 't', packages: [{ name: 'a', url: 'u' }] }]],
  ])('refuses %s', (_, data) => {
    expect(() => parseLicenseList(data)).toThrow();
  });

  it.each([
    ['WindowsNT', '%LOCALAPPDATA%\\Blender Launcher install-folder convention'],
    [
      'Linux',
      'The well-known "Blender Launcher" install-folder convention (the folder of that name in the local data folder: $LOCALAPPDATA, else $XDG_DATA_HOME, else ~/.local/share) Orvandel',
    ],
  ] as const)('names the launcher folder convention in the %s form', (os, part) => {
    expect(launcherConventionText(os)).toContain(part);
    // One article, where the sentence needs it.
    expect(launcherConventionText(os)).not.toContain('well-known the');
  });
});
