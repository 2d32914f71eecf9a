import { describe, expect, it } from 'vitest';
import { apartItems, assignSlots, fixedSlot, newSlotState, recycleSlots, steadyRange, type SlotState } from './slots';

const isHeader = (item: string) => item.startsWith('h');
const rows = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => `r${from + i}`);

/** Draws the frames in turn (touching the elements named after each one), as the list does. */
function draw(frames: { drawn: string[]; touch?: string[]; frozen?: boolean }[]) {
  let state: SlotState = newSlotState();
  const keys: string[][] = [];
  for (const f of frames) {
    const r = assignSlots(state, f.drawn, isHeader, f.frozen ?? false);
    keys.push(r.keys);
    state = r.state;
    for (const item of f.touch ?? []) state.pinned.add(r.keys[f.drawn.indexOf(item)]);
  }
  return { keys, state };
}

/** Which item each element showed in the frame before and shows now. */
function changes(before: { keys: string[]; drawn: string[] }, after: { keys: string[]; drawn: string[] }) {
  const was = new Map(before.keys.map((k, i) => [k, before.drawn[i]]));
  return after.keys.map((k, i) => `${was.get(k) ?? 'new'}>${after.drawn[i]}`);
}

describe('the elements the drawn rows of a virtual list are drawn in', () => {
  it.each([
    // [case, first frame, second frame, element changes (item before > item after), pins after the first frame]
    ['a full step draws the new rows in place, in order', rows(0, 8), rows(4, 12), ['r0>r4', 'r1>r5', 'r2>r6', 'r3>r7', 'r4>r8', 'r5>r9', 'r6>r10', 'r7>r11']],
    ['a step back does the same', rows(4, 12), rows(0, 8), ['r4>r0', 'r5>r1', 'r6>r2', 'r7>r3', 'r8>r4', 'r9>r5', 'r10>r6', 'r11>r7']],
    [
      'a small step keeps every drawn row in its element and mounts the new one',
      rows(0, 8),
      rows(1, 9),
      ['r1>r1', 'r2>r2', 'r3>r3', 'r4>r4', 'r5>r5', 'r6>r6', 'r7>r7', 'new>r8'],
    ],
    [
      'a touched row keeps its element; the rows before and after it take the elements before and after it (none moves)',
      rows(0, 8),
      rows(4, 12),
      ['r0>r4', 'r1>r5', 'r6>r6', 'r7>r7', 'new>r8', 'new>r9', 'new>r10', 'new>r11'],
      ['r6'],
    ],
    [
      'a touched row that leaves takes its element with it',
      rows(0, 8),
      rows(4, 12),
      ['r0>r4', 'r2>r5', 'r3>r6', 'r4>r7', 'r5>r8', 'r6>r9', 'r7>r10', 'new>r11'],
      ['r1'],
    ],
    ['more rows than before: new elements at the end', rows(0, 4), rows(4, 10), ['r0>r4', 'r1>r5', 'r2>r6', 'r3>r7', 'new>r8', 'new>r9']],
    ['fewer rows: the last element goes', rows(0, 8), rows(4, 8).concat(rows(20, 23)), ['r0>r4', 'r1>r5', 'r2>r6', 'r3>r7', 'r4>r20', 'r5>r21', 'r6>r22']],
    [
      'a header keeps its own element and never takes a row',
      ['h1', ...rows(0, 6)],
      [...rows(3, 6), 'h2', ...rows(6, 9)],
      ['r0>r3', 'r1>r4', 'r2>r5', 'new>h2', 'r3>r6', 'r4>r7', 'r5>r8'],
    ],
  ])('%s', (_, first, second, expected, touched = []) => {
    const { keys } = draw([{ drawn: first, touch: touched }, { drawn: second }]);
    expect(changes({ keys: keys[0], drawn: first }, { keys: keys[1], drawn: second })).toEqual(expected);
  });

  it('draws no two items in one element, and a header in its own, whatever the steps', () => {
    const frames = [rows(0, 10), rows(5, 15), ['h1', ...rows(15, 20)], rows(2, 12), rows(100, 110), rows(101, 111)].map((drawn, i) => ({
      drawn,
      touch: i === 1 ? ['r7', 'r12'] : [],
    }));
    const { keys } = draw(frames);
    keys.forEach((k, i) => {
      expect(new Set(k).size).toBe(k.length);
      frames[i].drawn.forEach((item, j) => {
        if (isHeader(item)) expect(k[j]).toBe(fixedSlot(item));
      });
    });
  });

  it('keeps a touched row with its project over several steps, and never gives its element away after it left', () => {
    const { keys, state } = draw([{ drawn: rows(0, 8), touch: ['r5'] }, { drawn: rows(4, 12) }, { drawn: rows(8, 16) }, { drawn: rows(2, 10) }]);
    const pinned = keys[0][5];
    expect(keys[1][rows(4, 12).indexOf('r5')]).toBe(pinned);
    expect(keys[2]).not.toContain(pinned);
    expect(keys[3]).not.toContain(pinned);
    expect(state.pinned.size).toBe(0);
  });

  it('lets no element change hands while a drag runs', () => {
    const { keys } = draw([{ drawn: rows(0, 8) }, { drawn: rows(4, 12), frozen: true }]);
    expect(changes({ keys: keys[0], drawn: rows(0, 8) }, { keys: keys[1], drawn: rows(4, 12) })).toEqual([
      'r4>r4',
      'r5>r5',
      'r6>r6',
      'r7>r7',
      'new>r8',
      'new>r9',
      'new>r10',
      'new>r11',
    ]);
  });
});

describe('the items drawn apart from the others', () => {
  it.each([
    // [case, indexes drawn, the ones apart]
    ['nothing drawn', [], []],
    ['one run', [4, 5, 6, 7], []],
    ['an item kept drawn above the run', [1, 9, 10, 11], [1]],
    ['an item kept drawn below the run', [3, 4, 5, 40], [40]],
    ['two runs as long: the first one stays in the flow', [2, 3, 7, 8], [7, 8]],
    ['a longer run after a shorter one', [0, 1, 5, 6, 7], [0, 1]],
  ])('%s', (_, drawn, expected) => {
    expect([...apartItems(drawn)]).toEqual(expected);
  });
});

describe('the elements of a virtual list whose elements are recycled', () => {
  /** Draws the frames in turn, as the list does, pinning the elements of the items in `touch` after a frame. */
  function recycle(frames: { drawn: string[]; ordered?: boolean; touch?: string[] }[]) {
    let state: SlotState = newSlotState();
    const out: { keys: string[]; order: number[] }[] = [];
    for (const f of frames) {
      const r = recycleSlots(state, f.drawn, f.ordered ?? false);
      out.push({ keys: r.keys, order: r.order });
      state = r.state;
      for (const item of f.touch ?? []) state.pinned.add(r.keys[f.drawn.indexOf(item)]);
    }
    return { out, state };
  }

  it.each([
    // [case, first frame, second frame, the second frame's elements in document order as (item before > item now), in the list's order]
    [
      'a step that keeps no row draws every new one in an old element, where it stood',
      rows(0, 4),
      rows(10, 14),
      ['r0>r10', 'r1>r11', 'r2>r12', 'r3>r13'],
      false,
    ],
    [
      'a half step keeps the rows that stay, and the new ones take the elements of those that went, none moving',
      rows(0, 6),
      rows(3, 9),
      ['r0>r6', 'r1>r7', 'r2>r8', 'r3>r3', 'r4>r4', 'r5>r5'],
      false,
    ],
    ['a step back does the same the other way', rows(3, 9), rows(0, 6), ['r3>r3', 'r4>r4', 'r5>r5', 'r6>r0', 'r7>r1', 'r8>r2'], false],
    ['at rest the elements follow the list again', rows(0, 6), rows(3, 9), ['r3>r3', 'r4>r4', 'r5>r5', 'r0>r6', 'r1>r7', 'r2>r8'], true],
    ['more rows than before: new elements at the end', rows(0, 3), rows(2, 7), ['r0>r3', 'r1>r4', 'r2>r2', 'new>r5', 'new>r6'], false],
    ['fewer rows: the elements left over go', rows(0, 6), rows(4, 7), ['r0>r6', 'r4>r4', 'r5>r5'], false],
  ])('%s', (_, first, second, expected, ordered) => {
    const { out } = recycle([{ drawn: first }, { drawn: second, ordered }]);
    const was = new Map(out[0].keys.map((k, i) => [k, first[i]]));
    expect(out[1].order.map((i) => `${was.get(out[1].keys[i]) ?? 'new'}>${second[i]}`)).toEqual(expected);
  });

  it('never gives a touched element to another row: it goes with its row', () => {
    const { out, state } = recycle([{ drawn: rows(0, 4), touch: ['r1'] }, { drawn: rows(2, 6) }, { drawn: rows(10, 14) }]);
    const pinned = out[0].keys[1];
    expect(out[1].keys).not.toContain(pinned);
    expect(out[2].keys).not.toContain(pinned);
    // r0's element went to a new row; r1's did not, so one new element was made.
    expect(out[1].keys).toContain(out[0].keys[0]);
    expect(new Set([...out[0].keys, ...out[1].keys]).size).toBe(5);
    expect(state.pinned.size).toBe(0);
  });

  it('keeps a touched row in its element while it is drawn', () => {
    const { out } = recycle([{ drawn: rows(0, 6), touch: ['r4'] }, { drawn: rows(3, 9) }, { drawn: rows(4, 10), ordered: true }]);
    expect(out[1].keys[rows(3, 9).indexOf('r4')]).toBe(out[0].keys[4]);
    expect(out[2].keys[0]).toBe(out[0].keys[4]);
  });

  it('draws every item in one element of its own, each element once in the document, whatever the steps', () => {
    const steps = [rows(0, 8), rows(5, 13), rows(40, 44), rows(2, 12), rows(3, 13), rows(100, 110), rows(95, 105)];
    const { out } = recycle(steps.map((drawn, i) => ({ drawn, ordered: i % 3 === 2, touch: i === 1 ? ['r7', 'r12'] : [] })));
    out.forEach(({ keys, order }, i) => {
      expect(new Set(keys).size).toBe(steps[i].length);
      expect([...order].sort((a, b) => a - b)).toEqual(steps[i].map((_, j) => j));
    });
  });
});

describe('a steady range: as many items as the most of the last few ranges', () => {
  const range = (startIndex: number, endIndex: number, count = 100) => ({ startIndex, endIndex, overscan: 1, count });
  it.each([
    // [case, the ranges in turn, the last one drawn as (start, end)]
    ['the first range as it is', [range(0, 5)], [0, 5]],
    ['a row fewer on screen keeps the row past the end', [range(0, 5), range(3, 7)], [3, 8]],
    ['the same range asked again notes nothing new', [range(0, 5), range(3, 7), range(3, 7)], [3, 8]],
    ['more on screen is taken as it is', [range(0, 4), range(2, 7)], [2, 7]],
    ["at the list's end the rows before the start", [range(88, 93), range(95, 99)], [94, 99]],
    ['a list shorter than the most', [range(0, 5), range(0, 2, 3)], [0, 2]],
    ['a smaller viewport: the most goes after a few ranges', [range(0, 5), range(1, 3), range(2, 4), range(3, 5), range(4, 6)], [4, 6]],
  ])('%s', (_, ranges, [start, end]) => {
    const spans = { last: null, list: [] };
    let drawn = ranges[0];
    for (const r of ranges) drawn = steadyRange(spans, r);
    expect([drawn.startIndex, drawn.endIndex]).toEqual([start, end]);
  });
});
