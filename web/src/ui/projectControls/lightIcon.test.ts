import { describe, expect, it } from 'vitest';
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import {
  Apple,
  ArrowRightLeft,
  Boxes,
  ChevronDown,
  GripVertical,
  Monitor,
  MoreHorizontal,
  SlidersHorizontal,
  Smartphone,
  Star,
  StickyNote,
  TriangleAlert,
  type LucideIcon,
} from 'lucide-react';
import { lightIcon, shapesMarkup } from './lightIcon';
import { normalisedSvg as normalised } from '../../testing/svgMarkup';

const ICONS: [string, LucideIcon][] = [
  ['GripVertical', GripVertical],
  ['Monitor', Monitor],
  ['Smartphone', Smartphone],
  ['Apple', Apple],
  ['TriangleAlert', TriangleAlert],
  ['ChevronDown', ChevronDown],
  ['SlidersHorizontal', SlidersHorizontal],
  ['ArrowRightLeft', ArrowRightLeft],
  ['MoreHorizontal (an alias: two icon classes)', MoreHorizontal],
  ['StickyNote', StickyNote],
  ['Boxes', Boxes],
  ['Star', Star],
];

const PROPS: [string, Record<string, unknown>][] = [
  ['no props', {}],
  ['a size', { size: 13 }],
  ['a size and classes', { size: 13, className: 'shrink-0 opacity-60' }],
  ['a class repeating the icon class', { className: 'lucide  extra lucide' }],
  ['hidden by its user, with classes', { 'aria-hidden': true, size: 9, className: 'absolute -right-1 fill-amber-500' }],
  ['a label (no aria-hidden of its own)', { 'aria-label': 'Favorite', size: 12 }],
  ['a title', { title: 'A "quoted" & <tagged> title' }],
  ['a stroke width', { strokeWidth: 2.5, size: 14 }],
  ['a data attribute', { 'data-icon': 'x' }],
  ['a colour (drawn by the icon itself)', { color: 'red' }],
  ['absolute strokes (drawn by the icon itself)', { absoluteStrokeWidth: true, size: 48 }],
];

describe('a light icon draws the same svg element as the icon it stands for', () => {
  for (const [name, Icon] of ICONS) {
    const Light = lightIcon(Icon);
    it.each(PROPS)(`${name}: %s`, (_, props) => {
      const expected = normalised(renderToStaticMarkup(createElement(Icon, props)));
      const actual = normalised(renderToStaticMarkup(createElement(Light, props)));
      expect(actual).toEqual(expected);
    });
  }

  it('stands for itself when the icon is no lucide component', () => {
    const Other = (() => null) as unknown as LucideIcon;
    expect(lightIcon(Other)).toBe(Other);
  });
});

describe('the shapes as markup', () => {
  it.each([
    ['the key is left out', [['path', { d: 'M1 1', key: 'k' }]], '<path d="M1 1"></path>'],
    ['values are escaped', [['path', { d: 'a"b&c<d>' }]], '<path d="a&quot;b&amp;c&lt;d&gt;"></path>'],
    [
      'several shapes in order, numbers as text',
      [
        ['circle', { cx: 9, cy: '12', r: '1' }],
        ['rect', { width: '20', x: '2' }],
      ],
      '<circle cx="9" cy="12" r="1"></circle><rect width="20" x="2"></rect>',
    ],
  ] as const)('%s', (_, node, expected) => {
    expect(shapesMarkup(node as unknown as Parameters<typeof shapesMarkup>[0])).toBe(expected);
  });
});
