import { describe, expect, it } from 'vitest';
import { resourceNavigation, resourcePageFor } from './resources';

describe('Resources pages', () => {
  it.each([
    ['/packages', 'Repositories'],
    ['/packages/', 'Repositories'],
    ['/packages/presets', 'Presets'],
    ['/packages/blender-themes/', 'Blender Themes'],
    ['/packages/unknown', 'Repositories'],
  ])('%s shows the %s header', (path, label) => expect(resourcePageFor(path).label).toBe(label));

  it('groups the navigation Unity then Blender, each in table order', () => {
    expect(resourceNavigation().map((g) => [g.group, g.pages.map((p) => p.label)])).toEqual([
      ['Unity', ['Repositories', 'User Packages', 'Unity Templates', 'Unity Packages', 'Presets']],
      ['Blender', ['Blender Addons', 'Blender Themes', 'Blender Templates']],
    ]);
  });
});
