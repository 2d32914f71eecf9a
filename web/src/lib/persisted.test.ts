import { describe, expect, it } from 'vitest';
import { persistedKey, readBlenderViewMode, readers, readViewMode, viewModeKey } from './persisted';

describe('query keys and stored state', () => {
  it('reads persisted values with their fallbacks', () => {
    expect(persistedKey('catalog-search')).toBe('orvandel-persisted-catalog-search');
    expect(viewModeKey('catalog')).toBe('orvandel-view-mode-catalog');
    expect(readers.textList('["a",1,"b"]')).toEqual(['a', 'b']);
    expect(readers.textList('{')).toEqual([]);
    expect([...readers.textSet('["x","x"]')]).toEqual(['x']);
    expect(readers.boolean('yes', true)).toBe(true);
    expect(readers.boolean('false', true)).toBe(false);
    expect(readers.text(null, 'packages')).toBe('packages');
    expect([readViewMode('catalog', null), readViewMode('templates', null), readViewMode('catalog', 'List')]).toEqual(['Grid', 'List', 'List']);
    expect([readBlenderViewMode('Steam'), readBlenderViewMode('x')]).toEqual(['Library', 'List']);
  });
});

describe('view mode', () => {
  it('a stored value other than "List" or "Grid" gives the page default', () => {
    expect(readViewMode('templates', 'Grid')).toBe('Grid');
    expect(readViewMode('templates', 'Library')).toBe('List');
    expect(readViewMode('collections', 'bogus')).toBe('Grid');
  });
});
