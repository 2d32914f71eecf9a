import { describe, expect, it } from 'vitest';
import { activeSettingsEntry, onThisPage, pageHeadings, SETTINGS_NAVIGATION } from './settings';

// A page column that answers the heading query the way a document does.
function column(ids: string[]) {
  const all = ids.map((id) => ({ tag: 'h2', id, textContent: `Title of ${id}` }));
  return {
    all,
    querySelectorAll(selector: string) {
      expect(selector).toBe('h2[id^="settings-"]');
      return all.filter((h) => h.tag === 'h2' && h.id.startsWith('settings-'));
    },
  };
}

describe('"On this page"', () => {
  it.each([
    ['one header gives none', ['settings-a'], []],
    ['two give two, in order', ['settings-a', 'settings-b'], ['settings-a', 'settings-b']],
    ['headings of other ids do not count', ['settings-a', 'other', 'profile-b'], []],
  ])('%s', (_, ids, want) => {
    expect(onThisPage(pageHeadings(column(ids))).map((h) => h.id)).toEqual(want);
  });

  it('a header added at run time appears, with its text', () => {
    const page = column(['settings-a']);
    expect(onThisPage(pageHeadings(page))).toEqual([]);
    page.all.push({ tag: 'h2', id: 'settings-late', textContent: 'Late' });
    expect(onThisPage(pageHeadings(page))).toEqual([
      { id: 'settings-a', text: 'Title of settings-a' },
      { id: 'settings-late', text: 'Late' },
    ]);
  });
});

describe('the settings navigation', () => {
  it('groups its entries and has no licences entry', () => {
    expect(SETTINGS_NAVIGATION.map((g) => [g.group, g.entries.map((e) => e.label)])).toEqual([
      ['General', ['Management', 'Customization', 'Keybinds']],
      ['System', ['Performance', 'Storage']],
      ['About', ['Info', 'Experimental']],
    ]);
  });

  it.each([
    ['/settings/management', 'Management'],
    ['/settings/keybinds', 'Keybinds'],
    ['/settings/experimental', 'Experimental'],
    ['/settings/licenses', null],
    ['/settings/keybinds/', null],
    ['/settings', null],
    ['/projects', null],
  ])('on %s the active entry is %s', (path, want) => {
    expect(activeSettingsEntry(path)?.label ?? null).toBe(want);
  });
});
