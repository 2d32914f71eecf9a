import { describe, expect, it } from 'vitest';
import type { UserRepository } from './repositories';
import { builtinRepositoryIdByUrl, findRepository, normalizeRepoUrl, viroDerivedCatalog, type GuiPackage } from './catalog';

const repo = (index: number, id: string, url: string | null, display_name = id): UserRepository => ({ index, id, url, display_name });

describe('repository addresses', () => {
  it.each([
    ['https://Example.com/VPM/index.json', 'example.com/vpm/index.json'],
    ['  https://example.com/vpm/// ', 'example.com/vpm'],
    ['https://packages.viroze.com/official?download', 'packages.viroze.com/official'],
    ['https://example.com/list?download&token=A', 'example.com/list?token=a'],
    ['https://example.com:8443/list', 'example.com:8443/list'],
    ['https://example.com:443/list/', 'example.com/list'],
    ['http://example.com/list', 'example.com/list'],
    ['Not A URL//', 'not a url'],
  ])('%j has the normal form %j', (text, normal) => {
    expect(normalizeRepoUrl(text)).toBe(normal);
  });

  it('finds a repository by the normal form and the built-in ids by exact address only', () => {
    const repos = [
      { url: 'https://a.example/x/', name: 'A', title: '' },
      { url: 'https://A.example/x', name: 'second', title: '' },
    ];
    expect(findRepository(repos, 'HTTPS://a.example/x')?.name).toBe('A');
    expect(findRepository(repos, 'https://a.example/y')).toBeUndefined();
    expect(builtinRepositoryIdByUrl('https://packages.viroze.com/curated?download')).toBe('com.viroze.repos.curated');
    expect(builtinRepositoryIdByUrl('https://packages.viroze.com/packages/index.json')).toBe('com.viroze.repos.official');
    expect(builtinRepositoryIdByUrl('https://packages.viroze.com/official')).toBeNull();
  });
});

describe('the catalog of the official and curated repositories', () => {
  const v = (text: string) => {
    const [core, pre = ''] = text.split('-');
    const [major, minor, patch] = core.split('.').map(Number);
    return { major, minor, patch, pre, build: '' };
  };
  const remote = (id: string) => ({ Remote: { id, display_name: id } });
  const pkg = (name: string, version: string, source: GuiPackage['source'], extra: Partial<GuiPackage> = {}): GuiPackage => ({
    name,
    version: v(version),
    source,
    ...extra,
  });

  it('groups versions by package, newest first, and lists each repository that provides packages', () => {
    const derived = viroDerivedCatalog([
      pkg('com.viroze.base', '3.1.0-beta.2', remote('com.viroze.repos.official'), { display_name: 'Old Name' }),
      pkg('com.viroze.base', '3.1.0', remote('com.viroze.repos.official'), { display_name: 'Base', unity: [2022, 3], documentation_url: 'https://docs' }),
      pkg('com.viroze.base', '3.0.10', remote('com.viroze.repos.official')),
      pkg('com.example.curated', '1.0.0', remote('com.viroze.repos.curated')),
      pkg('com.example.user', '9.0.0', remote('com.example.user-repo')),
      pkg('com.example.local', '1.0.0', 'LocalUser'),
    ]);
    expect(derived.packages.map((p) => [p.id, p.display_name, p.latest_version, p.versions])).toEqual([
      ['com.viroze.base', 'Base', '3.1.0', ['3.1.0', '3.1.0-beta.2', '3.0.10']],
      ['com.example.curated', 'com.example.curated', '1.0.0', ['1.0.0']],
    ]);
    expect(derived.packages[0]).toMatchObject({ unity: [2022, 3], documentation_url: 'https://docs', author: '', authors: [] });
    expect(derived.packages[0].sources).toBeUndefined();
    expect(derived.repositories).toEqual([
      { url: 'https://packages.viroze.com/official?download', name: 'VIRoze Official', title: 'VIRoze Official', package_ids: ['com.viroze.base'] },
      { url: 'https://packages.viroze.com/curated?download', name: 'VIRoze Curated', title: 'VIRoze Curated', package_ids: ['com.example.curated'] },
    ]);
  });

  it('leaves out a built-in repository that provides nothing and records every provider of a package', () => {
    const derived = viroDerivedCatalog([
      pkg('com.both', '1.0.0', remote('com.viroze.repos.curated')),
      pkg('com.both', '1.0.0', remote('com.viroze.repos.official')),
    ]);
    expect([...derived.repoIdsByPackageId.get('com.both')!].sort()).toEqual(['com.viroze.repos.curated', 'com.viroze.repos.official']);
    expect(viroDerivedCatalog([pkg('com.c', '1.0.0', remote('com.viroze.repos.curated'))]).repositories.map((r) => r.name)).toEqual(['VIRoze Curated']);
  });
});
