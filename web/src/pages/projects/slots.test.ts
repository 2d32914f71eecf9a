import { describe, expect, it } from 'vitest';
import { apartItems, assignSlots, fixedSlot, newSlotState, type SlotState } from './slots';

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
