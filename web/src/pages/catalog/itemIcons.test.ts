import { describe, expect, it } from 'vitest';
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import {
  BookOpen as BookOpenIcon,
  ExternalLink as ExternalLinkIcon,
  FileText as FileTextIcon,
  Globe as GlobeIcon,
  Plus as PlusIcon,
  Trash2 as Trash2Icon,
  type LucideIcon,
} from 'lucide-react';
import { BookOpen, ExternalLink, FileText, Globe, Plus, Trash2 } from './itemIcons';
import { normalisedSvg as normalised } from '../../testing/svgMarkup';

// Each icon as the cards and rows draw it (sizes 14 and 12), light beside its lucide original.
const CASES: [string, LucideIcon, LucideIcon, number][] = [
  ['BookOpen', BookOpen, BookOpenIcon, 14],
  ['FileText', FileText, FileTextIcon, 14],
  ['ExternalLink', ExternalLink, ExternalLinkIcon, 14],
  ['Globe', Globe, GlobeIcon, 14],
  ['Trash2', Trash2, Trash2Icon, 12],
  ['Plus', Plus, PlusIcon, 12],
];

describe('the package items draw the same icons as lucide', () => {
  it.each(CASES)('%s', (_, Light, Icon, size) => {
    const expected = normalised(renderToStaticMarkup(createElement(Icon, { size })));
    const actual = normalised(renderToStaticMarkup(createElement(Light, { size })));
    expect(actual).toEqual(expected);
    expect(Light).not.toBe(Icon);
  });
});
