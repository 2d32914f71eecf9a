import { describe, expect, it } from 'vitest';
import {
  compareProgramVersions,
  openNoteRows,
  programFooter,
  programStatusLine,
  programVersionRows,
  releaseDateText,
  splitReleaseNotes,
  toggleNoteRow,
  type OrvandelRelease,
} from './programVersions';
import { PROGRAM_VERSIONS_TEXTS } from '../ui/programVersionsTexts';

describe('compareProgramVersions', () => {
  it.each([
    ['1.3.0-beta.2', '1.3.0', -1],
    ['1.3.0-beta.2', '1.2.9', 1],
    ['1.3.0-beta.10', '1.3.0-beta.2', 1],
    ['1.3.0-beta.2', '1.3.0-beta.2', 0],
    ['1.3', '1.3.0', 0],
    ['1.x.1', '1.0.1', 0],
    ['2', '1.9.9', 1],
    ['1.10.0', '1.9.0', 1],
    ['1.3.0-rc.1-build', '1.3.0-rc.1', 0],
    ['1.3.0-alpha', '1.3.0-beta', -1],
  ])('%s against %s is %i', (a, b, order) => {
    expect(compareProgramVersions(a, b)).toBe(order);
    expect(compareProgramVersions(b, a)).toBe(-order || 0);
  });
});

const release = (version: string, channel: string, date: string | null = '2026-01-02', notes = 'n'): OrvandelRelease => ({ version, channel, date, notes });

describe('programVersionRows', () => {
  const history = [release('1.2.0', 'stable'), release('1.3.0-beta.1', 'beta'), release('1.2.3-beta.1', 'beta'), release('1.3.0', 'stable')];
  it.each([
    { name: 'beta off keeps the stable releases', installed: '1.2.0', beta: false, update: null, rows: ['1.3.0', '1.2.0'] },
    { name: 'beta on keeps every release', installed: '1.2.0', beta: true, update: null, rows: ['1.3.0', '1.3.0-beta.1', '1.2.3-beta.1', '1.2.0'] },
    { name: 'an installed beta stays with beta off', installed: '1.2.3-beta.1', beta: false, update: null, rows: ['1.3.0', '1.2.3-beta.1', '1.2.0'] },
    { name: 'the installed version is added', installed: '1.2.3', beta: false, update: null, rows: ['1.3.0', '1.2.3', '1.2.0'] },
    {
      name: "a found update's version is added",
      installed: '1.2.0',
      beta: false,
      update: { latest_version: '1.4.0', update_description: 'Faster.' },
      rows: ['1.4.0', '1.3.0', '1.2.0'],
    },
  ])('$name', ({ installed, beta, update, rows }) => {
    expect(programVersionRows(history, installed, beta, update).map((r) => r.version)).toEqual(rows);
  });

  it('marks the installed row and gives added rows no date or notes', () => {
    const rows = programVersionRows(history, '1.2.3', true, { latest_version: '1.4.0', update_description: 'Faster.' });
    expect(rows.find((r) => r.version === '1.2.3')).toEqual({ version: '1.2.3', channel: 'beta', date: null, notes: '', installed: true });
    expect(rows.find((r) => r.version === '1.4.0')).toEqual({ version: '1.4.0', channel: 'beta', date: null, notes: 'Faster.', installed: false });
    const beta = programVersionRows(history, '1.2.3-beta.1', false, null).find((r) => r.installed);
    expect(beta).toMatchObject({ version: '1.2.3-beta.1', channel: 'beta' });
  });
});

describe('splitReleaseNotes', () => {
  it('makes paragraphs, then bullets, of trimmed non-blank lines, all as text', () => {
    const notes = '  Faster lists.  \r\n\n- one\n*\ttwo\n• three\n-x\n* \n<b>x</b>\n   \nLast words.';
    expect(splitReleaseNotes(notes)).toEqual({ paragraphs: ['Faster lists.', '-x', '*', '<b>x</b>', 'Last words.'], bullets: ['one', 'two', 'three'] });
    expect(splitReleaseNotes('')).toEqual({ paragraphs: [], bullets: [] });
  });
});

describe('open notes', () => {
  const rows = programVersionRows([release('1.3.0', 'stable'), release('1.2.0', 'stable'), release('1.1.0', 'stable')], '1.1.0', false, null);
  it('opens only the newest until the first toggle, then exactly the toggled set', () => {
    expect([...openNoteRows(rows, null)]).toEqual(['1.3.0']);
    const first = toggleNoteRow(rows, null, '1.1.0');
    expect([...first].sort()).toEqual(['1.1.0', '1.3.0']);
    const second = toggleNoteRow(rows, first, '1.3.0');
    expect([...openNoteRows(rows, second)]).toEqual(['1.1.0']);
    const closed = toggleNoteRow(rows, second, '1.1.0');
    expect([...openNoteRows(rows, closed)]).toEqual([]);
    expect([...openNoteRows([], null)]).toEqual([]);
  });
});

/** A key's English text with its values filled in. */
const english = ({ key, values }: { key: string; values?: Record<string, string> }) =>
  PROGRAM_VERSIONS_TEXTS[key]?.replace(/\{\{(\w+)\}\}/g, (_, name: string) => values?.[name] ?? '');

describe('status line and footer', () => {
  it.each([
    [{ name: 'idle' } as const, false, 'Orvandel on this computer, and every version that was released.'],
    [{ name: 'checking' } as const, false, 'Looking for updates...'],
    [{ name: 'upToDate' } as const, true, 'You have the newest version.'],
    [{ name: 'upToDate' } as const, false, 'You have the newest stable version.'],
    [{ name: 'available', latestVersion: '1.3.0' } as const, false, 'Orvandel 1.3.0 is available.'],
    [{ name: 'failed' } as const, true, "Couldn't reach the update address. Check your connection."],
  ])('%o with beta %s', (state, beta, text) => {
    expect(english(programStatusLine(state, beta))).toBe(text);
  });
  it.each([
    ['user', true, 'Installed for you. Updates install themselves. Beta versions are on: change it in Manage on the installed version.'],
    [
      'machine',
      false,
      'Installed for everyone on this computer: new versions come from the install page. Beta versions are off: change it in Manage on the installed version.',
    ],
    [
      'portable',
      false,
      "A portable or moved copy: it can't update itself, so new versions come from the install page. Beta versions are off: change it in Manage on the installed version.",
    ],
    [
      'unknown',
      true,
      "A portable or moved copy: it can't update itself, so new versions come from the install page. Beta versions are on: change it in Manage on the installed version.",
    ],
  ])('footer of a %s copy with beta %s', (kind, beta, text) => {
    const footer = programFooter(kind, beta);
    expect(`${english({ key: footer.kind })} ${english({ key: footer.channel })}`).toBe(text);
  });
});

describe('releaseDateText', () => {
  it.each([
    ['a calendar date is that day', '2026-03-01', 'Mar 1, 2026'],
    ['a time keeps its day', '2026-11-20T12:00:00', 'Nov 20, 2026'],
    ['unknown', null, ''],
    ['unreadable', 'soon', ''],
  ])('%s', (_, date, text) => {
    expect(releaseDateText(date, 'en-US')).toBe(text);
  });
});
