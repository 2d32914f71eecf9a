import { afterEach, describe, expect, it } from 'vitest';
import {
  allowedLine,
  contributionSummary,
  keepArgument,
  normalizePluginManifest,
  pluginFileUrl,
  replacementLine,
  setPluginOriginOverride,
  type InstalledPlugin,
  type PluginManifest,
} from './plugins';

const manifest = (extra: Partial<PluginManifest> = {}): PluginManifest => normalizePluginManifest({ id: 'p', name: 'P', version: '1.0.0', ...extra });
const page = (id: string) => ({ id, title: id, entry: `${id}.html`, location: 'sidebar' });
const command = (id: string) => ({ id, title: id, menus: [] });

describe('contributionSummary', () => {
  it.each([
    [{}, 'No contributions'],
    [{ pages: [page('a')] }, '1 page'],
    [{ pages: [page('a'), page('b')], commands: [command('c')] }, '2 pages · 1 command'],
    [{ commands: [command('a'), command('b')], events: ['packages-changed'] }, '2 commands · 1 event'],
    [{ events: ['packages-changed', 'unity-launched'], background: 'bg.js' }, '2 events · runs in the background'],
    [{ background: 'bg.js' }, 'runs in the background'],
  ])('%j gives %s', (extra, summary) => {
    expect(contributionSummary(manifest(extra))).toBe(summary);
  });
});

describe('allowedLine', () => {
  const entry = (enabled: boolean, permissions: string[], granted: string[]): InstalledPlugin => ({
    folder: 'p',
    manifest: manifest({ permissions }),
    error: null,
    enabled,
    granted,
  });
  it.each([
    [
      'granted only, joined',
      entry(true, ['storage', 'notifications', 'network'], ['storage', 'notifications']),
      'Allowed: Save its own settings and data; Show notifications',
    ],
    ['an unknown name as itself', entry(true, ['storage', 'teleport'], ['teleport', 'storage']), 'Allowed: teleport; Save its own settings and data'],
    ['none for an off plugin', entry(false, ['storage'], ['storage']), null],
    ['none when nothing is asked', entry(true, [], []), null],
    ['none without a manifest', { folder: 'p', manifest: null, error: 'bad', enabled: true, granted: ['storage'] }, null],
  ])('%s', (_, plugin, line) => {
    expect(allowedLine(plugin)).toBe(line);
  });
});

describe('normalizePluginManifest', () => {
  it('fills the lists and leaves out texts sent as null', () => {
    const m = normalizePluginManifest({
      id: 'p',
      name: 'P',
      version: '1.0.0',
      author: null,
      description: 'd',
      icon: null,
      background: null,
      pages: [
        { id: 'a', title: 'A', entry: 'a.html' },
        { id: 'b', title: 'B', entry: 'b.html', location: 'library', icon: 'b.png' },
      ],
      commands: [
        { id: 'c', title: 'C' },
        { id: 'd', title: 'D', menus: ['tools'] },
      ],
    });
    expect(m).toEqual({
      id: 'p',
      name: 'P',
      version: '1.0.0',
      description: 'd',
      permissions: [],
      network: [],
      events: [],
      pages: [
        { id: 'a', title: 'A', entry: 'a.html', location: 'sidebar' },
        { id: 'b', title: 'B', entry: 'b.html', location: 'library', icon: 'b.png' },
      ],
      commands: [
        { id: 'c', title: 'C', menus: [] },
        { id: 'd', title: 'D', menus: ['tools'] },
      ],
    });
    expect(contributionSummary(m)).toBe('2 pages · 2 commands');
  });
});

describe('a replacement', () => {
  const replaced = (same_maker: boolean, version: string | null = '1.0.0') => ({ name: 'Weather', version, author: 'Ann', same_maker });
  it.each([
    ['nothing installed', null, true, null, {}],
    ['the same maker', replaced(true), false, 'This replaces Weather 1.0.0', {}],
    ['another maker, kept', replaced(false), true, 'This replaces Weather 1.0.0', { keep: true }],
    ['another maker, not kept', replaced(false), false, 'This replaces Weather 1.0.0', { keep: false }],
    ['an unreadable plugin', replaced(false, null), false, 'This replaces Weather', { keep: false }],
  ])('%s', (_, replaces, keep, line, argument) => {
    expect(replacementLine(replaces)).toBe(line);
    expect(keepArgument(replaces, keep)).toEqual(argument);
  });
});

describe('pluginFileUrl', () => {
  afterEach(() => setPluginOriginOverride(null));
  const linux = { userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', protocol: 'orvandel:' };
  const windows = { userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120', protocol: 'http:' };
  it.each([
    ['a user agent without Windows', linux, 'my-plugin', 'pages/index.html', 'orvandel-plugin://localhost/my-plugin/pages/index.html'],
    ['a Windows user agent', windows, 'my-plugin', 'icon.png', 'http://orvandel-plugin.localhost/my-plugin/icon.png'],
    ['an https page', { ...windows, protocol: 'https:' }, 'my-plugin', 'icon.png', 'https://orvandel-plugin.localhost/my-plugin/icon.png'],
    ['segments that need encoding', linux, 'a b#?', 'my dir/ä&x?.html', 'orvandel-plugin://localhost/a%20b%23%3F/my%20dir/%C3%A4%26x%3F.html'],
  ])('%s', (_, env, id, file, url) => {
    expect(pluginFileUrl(id, file, env)).toBe(url);
  });
  it('takes the origin a test sets', () => {
    setPluginOriginOverride('http://orvandel-plugin.localhost');
    expect(pluginFileUrl('p', 'a/b.png', linux)).toBe('http://orvandel-plugin.localhost/p/a/b.png');
  });
});
