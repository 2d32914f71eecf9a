import { describe, expect, it } from 'vitest';
import { CLOSED, FLYOUT_LEAVE_MS, MENU_LEAVE_MS, menuReducer, type MenuEvent, type MenuState } from './menuBar';

const run = (events: MenuEvent[], from: MenuState = CLOSED) => events.reduce(menuReducer, from);

describe('menu bar', () => {
  it.each<[string, MenuEvent[], string | null]>([
    ['a press opens the menu', [{ type: 'press', menu: 'file' }], 'file'],
    [
      'press, release on its title: stays open',
      [
        { type: 'press', menu: 'file' },
        { type: 'release', target: 'trigger' },
      ],
      'file',
    ],
    [
      'press, drag, release on an item: closes (the item runs)',
      [
        { type: 'press', menu: 'file' },
        { type: 'release', target: 'item' },
      ],
      null,
    ],
    [
      'press, drag, release on a fly-out item: stays open',
      [
        { type: 'press', menu: 'file' },
        { type: 'release', target: 'trigger' },
      ],
      'file',
    ],
    [
      'press, drag, release on a disabled item: stays open',
      [
        { type: 'press', menu: 'file' },
        { type: 'release', target: 'inert' },
      ],
      'file',
    ],
    [
      'press, drag, release elsewhere: closes',
      [
        { type: 'press', menu: 'file' },
        { type: 'release', target: 'elsewhere' },
      ],
      null,
    ],
    [
      'dragging over another title opens that one',
      [
        { type: 'press', menu: 'file' },
        { type: 'hover', menu: 'tools' },
        { type: 'release', target: 'item' },
      ],
      null,
    ],
    [
      'hover opens, hover on another title switches',
      [
        { type: 'hover', menu: 'file' },
        { type: 'hover', menu: 'tools' },
      ],
      'tools',
    ],
    [
      'a release without a held press changes nothing',
      [
        { type: 'hover', menu: 'file' },
        { type: 'release', target: 'elsewhere' },
      ],
      'file',
    ],
    ['Escape closes', [{ type: 'hover', menu: 'file' }, { type: 'escape' }], null],
    ['a press outside closes', [{ type: 'hover', menu: 'file' }, { type: 'outsidePress' }], null],
  ])('%s', (_, events, open) => expect(run(events).open).toBe(open));

  it('closes 220 ms after the pointer left, unless it came back', () => {
    const left = run([
      { type: 'hover', menu: 'file' },
      { type: 'leave', now: 1000 },
    ]);
    expect(menuReducer(left, { type: 'tick', now: 1000 + MENU_LEAVE_MS - 1 }).open).toBe('file');
    expect(menuReducer(left, { type: 'tick', now: 1000 + MENU_LEAVE_MS }).open).toBeNull();
    const back = run([{ type: 'enter' }, { type: 'tick', now: 5000 }], left);
    expect(back.open).toBe('file');
    // Re-entering the open title also keeps it.
    expect(
      run(
        [
          { type: 'hover', menu: 'file' },
          { type: 'tick', now: 5000 },
        ],
        left,
      ).open,
    ).toBe('file');
  });

  it('does not close on leaving while a press is held: the release decides', () => {
    const s = run([
      { type: 'press', menu: 'file' },
      { type: 'leave', now: 0 },
      { type: 'tick', now: 10000 },
    ]);
    expect(s.open).toBe('file');
    expect(menuReducer(s, { type: 'release', target: 'item' }).open).toBeNull();
  });

  it('keeps one fly-out, closes it 50 ms after leaving or on hovering a plain item', () => {
    const a = run([
      { type: 'hover', menu: 'file' },
      { type: 'flyoutOpen', id: 'new' },
    ]);
    expect(menuReducer(a, { type: 'flyoutOpen', id: 'add' }).flyout).toBe('add');
    const left = menuReducer(a, { type: 'flyoutLeave', now: 100 });
    expect(menuReducer(left, { type: 'tick', now: 100 + FLYOUT_LEAVE_MS - 1 }).flyout).toBe('new');
    expect(menuReducer(left, { type: 'tick', now: 100 + FLYOUT_LEAVE_MS })).toMatchObject({ open: 'file', flyout: null });
    expect(run([{ type: 'flyoutEnter' }, { type: 'tick', now: 1000 }], left).flyout).toBe('new');
    expect(menuReducer(a, { type: 'plainHover' }).flyout).toBeNull();
    // A fly-out needs its menu.
    expect(menuReducer(CLOSED, { type: 'flyoutOpen', id: 'new' }).flyout).toBeNull();
  });
});
