import { describe, expect, it } from 'vitest';
import {
  menuKeyTarget,
  placeMenu,
  statusChoice,
  statusColour,
  statusStripe,
  usageRows,
  withStatus,
  segmentPercent,
  paletteColour,
  usageEmpty,
} from './widgets';

describe('floating menu placement', () => {
  const box = { width: 224, height: 300 };
  const win = { width: 1200, height: 760 };
  it.each([
    ['at the pointer', { x: 100, y: 100 }, 'below', { left: 100, top: 100 }],
    ['near the bottom-right corner: 8 px inside', { x: 1195, y: 755 }, 'below', { left: 1200 - 224 - 8, top: 760 - 300 - 8 }],
    ['never above or left of 8 px', { x: -40, y: 2 }, 'below', { left: 8, top: 8 }],
    ['"above" ends at the pointer', { x: 100, y: 500 }, 'above', { left: 100, top: 200 }],
    ['"above" near the top stays 8 px down', { x: 100, y: 50 }, 'above', { left: 100, top: 8 }],
  ] as const)('%s', (_, at, anchor, expected) => {
    expect(placeMenu(at, box, win, anchor)).toEqual(expected);
  });

  it('a box taller than the window starts 8 px from the top', () => {
    expect(placeMenu({ x: 10, y: 400 }, { width: 224, height: 900 }, win).top).toBe(8);
  });
});

describe('menu keys', () => {
  it.each([
    ['ArrowDown', 0, 3, 1],
    ['ArrowDown', 2, 3, 0],
    ['ArrowDown', -1, 3, 0],
    ['ArrowUp', 0, 3, 2],
    ['ArrowUp', -1, 3, 2],
    ['Home', 2, 3, 0],
    ['End', 0, 3, 2],
    ['Enter', 0, 3, null],
    ['ArrowDown', -1, 0, null],
  ] as const)('%s from %i of %i goes to %s', (key, at, count, want) => {
    expect(menuKeyTarget(key, at, count)).toBe(want);
  });
});

describe('statuses', () => {
  it('choosing the current status clears it, another one sets it', () => {
    expect(statusChoice('urgent', 'urgent')).toBeNull();
    expect(statusChoice('urgent', 'active')).toBe('active');
    expect(statusChoice(null, 'archived')).toBe('archived');
  });

  it('colours: answered ones win, the defaults fill in; the stripe is transparent without a known status', () => {
    expect(statusColour('active', { active: '#000001' })).toBe('#000001');
    expect(statusColour('on-hold', {})).toBe('#f59e0b');
    expect(statusStripe('urgent', null)).toEqual({ borderLeft: '4px solid #ef4444' });
    expect(statusStripe(null, null)).toEqual({ borderLeft: '4px solid transparent' });
    expect(statusStripe('unheard-of', null)).toEqual({ borderLeft: '4px solid transparent' });
  });

  it('the cached overrides get the key set or removed', () => {
    expect(withStatus({ '/a': 'urgent' }, '/b', 'active')).toEqual({ '/a': 'urgent', '/b': 'active' });
    expect(withStatus({ '/a': 'urgent' }, '/a', null)).toEqual({});
  });
});

describe('disk usage rows', () => {
  const folders = (n: number) => Array.from({ length: n }, (_, i) => ({ name: `f${i}`, bytes: 100 - i }));
  const types = (n: number) => Array.from({ length: n }, (_, i) => ({ extension: i === 0 ? '' : `e${i}`, bytes: 50 - i, count: i === 9 ? 0 : 2 }));
  const answer = (f: number, t: number) => ({ total_bytes: 1000, entries: folders(f), by_extension: types(t) });

  it('keeps 6 folders and sums the rest into "Other"; 6 folders have no "Other"', () => {
    const rows = usageRows(answer(10, 0), 'folder');
    expect(rows.map((r) => r.label ?? r.kind)).toEqual(['f0', 'f1', 'f2', 'f3', 'f4', 'f5', 'other']);
    expect(rows[6]).toEqual({ label: null, kind: 'other', bytes: 94 + 93 + 92 + 91 });
    expect(usageRows(answer(6, 0), 'folder').some((r) => r.kind === 'other')).toBe(false);
  });

  it('keeps 8 types with their counts, labels the empty extension, and sums the rest with its counts', () => {
    const rows = usageRows(answer(0, 11), 'type');
    expect(rows.map((r) => r.label ?? r.kind)).toEqual(['no-extension', '.e1', '.e2', '.e3', '.e4', '.e5', '.e6', '.e7', 'other']);
    expect(rows[1].count).toBe(2);
    // e8 (2 files), e9 (0 files), e10 (2 files).
    expect(rows[8]).toEqual({ label: null, kind: 'other', bytes: 42 + 41 + 40, count: 4 });
    const noCounts = { total_bytes: 9, entries: [], by_extension: Array.from({ length: 9 }, (_, i) => ({ extension: `x${i}`, bytes: 1, count: 0 })) };
    expect(usageRows(noCounts, 'type')[8]).toEqual({ label: null, kind: 'other', bytes: 1 });
  });

  it('segments are at least 1 %, colours repeat after seven, and an empty answer is empty', () => {
    expect(segmentPercent(1, 1000)).toBe(1);
    expect(segmentPercent(500, 1000)).toBe(50);
    expect([paletteColour(0), paletteColour(7)]).toEqual(['#2563EB', '#2563EB']);
    expect(usageEmpty({ total_bytes: 0, entries: [{ name: 'a', bytes: 0 }], by_extension: [] })).toBe(true);
    expect(usageEmpty({ total_bytes: 5, entries: [], by_extension: [] })).toBe(true);
    expect(usageEmpty(answer(1, 0))).toBe(false);
  });
});
