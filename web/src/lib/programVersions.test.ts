import { describe, expect, it } from 'vitest';
import {
  compareProgramVersions,
  openNoteRows,
  programFooter,
  programStatusLine,
  programVersionRows,
  splitReleaseNotes,
  toggleNoteRow,
  type OrvandelRelease,
} from './programVersions';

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

describe('status line and footer', () => {
  it.each([
    [{ name: 'idle' } as const, false, 'installs:orvandel:status:idle'],
    [{ name: 'checking' } as const, false, 'installs:orvandel:status:checking'],
    [{ name: 'upToDate' } as const, true, 'installs:orvandel:status:newest version'],
    [{ name: 'upToDate' } as const, false, 'installs:orvandel:status:newest stable version'],
    [{ name: 'failed' } as const, true, 'installs:orvandel:status:failed'],
  ])('%o with beta %s', (state, beta, key) => {
    expect(programStatusLine(state, beta)).toEqual({ key });
  });
  it('names the available version', () => {
    expect(programStatusLine({ name: 'available', latestVersion: '1.3.0' }, false)).toEqual({
      key: 'installs:orvandel:status:available',
      values: { version: '1.3.0' },
    });
  });
  it.each([
    ['user', true, 'installs:orvandel:footer:user', 'installs:orvandel:footer:beta on'],
    ['machine', false, 'installs:orvandel:footer:machine', 'installs:orvandel:footer:beta off'],
    ['portable', false, 'installs:orvandel:footer:portable', 'installs:orvandel:footer:beta off'],
  ])('footer of a %s copy with beta %s', (kind, beta, kindKey, channel) => {
    expect(programFooter(kind, beta)).toEqual({ kind: kindKey, channel });
  });
});
