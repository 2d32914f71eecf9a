// Icons for the controls a long list repeats on every row. A lucide icon
// mounts as two components and one element per shape, each shape's
// attributes set one by one; a row carries about ten of them, so a scroll
// step spent much of its time building icons. The light form draws the same
// `<svg>` element with the same attributes, its shapes written once as markup
// and set in one go.
import { createElement, memo, type ReactElement } from 'react';
import type { LucideIcon, LucideProps } from 'lucide-react';

type Shape = [tag: string, attributes: Record<string, string | number>, children?: unknown];
type IconData = { name?: string; size?: number; width?: number; height?: number; node: Shape[]; aliases?: unknown[] };

/** The icon's own data, read from the element its component returns; null when it cannot be read. */
function dataOf(icon: LucideIcon): IconData | null {
  try {
    const render = (icon as unknown as { render?: (props: object, ref: null) => ReactElement<{ icon?: IconData }> }).render;
    const data = render?.({}, null)?.props?.icon;
    if (!data || !Array.isArray(data.node)) return null;
    // Nested shapes are not written out here: such an icon keeps its own component.
    return data.node.every((s) => Array.isArray(s) && typeof s[0] === 'string' && s[2] === undefined) ? data : null;
  } catch {
    return null;
  }
}

const escapeAttribute = (v: string) => v.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

/** The shapes as markup (the `key` of each shape names it for React and is no attribute). */
export function shapesMarkup(node: Shape[]) {
  return node
    .map(([tag, attributes]) => {
      const list = Object.entries(attributes)
        .filter(([k]) => k !== 'key')
        .map(([k, v]) => ` ${k}="${escapeAttribute(String(v))}"`)
        .join('');
      return `<${tag}${list}></${tag}>`;
    })
    .join('');
}

/** Class names joined once each, in order of first appearance. */
function mergeClasses(...classes: (string | undefined)[]) {
  const tokens = new Set<string>();
  for (const c of classes) if (c) for (const token of c.split(/\s+/)) if (token) tokens.add(token);
  return [...tokens].join(' ');
}

const hasAccessibleProp = (props: Record<string, unknown>) =>
  Object.keys(props).some((k) => (k.startsWith('aria-') || k === 'role' || k === 'title') && props[k] != null);

/**
 * The light form of `Icon`, for the props `size`, `strokeWidth`, `className` and plain attributes
 * (aria-*, title, …); an icon whose data cannot be read, or a use with the props it leaves out
 * (colour, absolute or non-scaling strokes, children, context defaults), is drawn by `Icon` itself.
 */
export function lightIcon(Icon: LucideIcon): LucideIcon {
  const data = dataOf(Icon);
  if (!data) return Icon;
  const html = { __html: shapesMarkup(data.node) };
  const viewBox = `0 0 ${data.size ?? data.width ?? 24} ${data.size ?? data.height ?? 24}`;
  const aliases = (data.aliases ?? []).filter((a): a is string => typeof a === 'string' && a.trim() !== '').map((a) => `lucide-${a}`);
  const own = mergeClasses('lucide', data.name ? `lucide-${data.name}` : undefined, ...aliases);
  const Light = memo(function LightIcon(props: LucideProps) {
    const { size, strokeWidth, className, color, absoluteStrokeWidth, nonScalingStroke, children, ref, ...rest } = props;
    if (color !== undefined || absoluteStrokeWidth || nonScalingStroke || children !== undefined || ref !== undefined) return createElement(Icon, props);
    return createElement('svg', {
      xmlns: 'http://www.w3.org/2000/svg',
      width: size ?? 24,
      height: size ?? 24,
      viewBox,
      fill: 'none',
      stroke: 'currentColor',
      strokeWidth: strokeWidth ?? 2,
      strokeLinecap: 'round',
      strokeLinejoin: 'round',
      className: mergeClasses(own, className),
      ...(hasAccessibleProp(rest) ? {} : { 'aria-hidden': 'true' }),
      ...rest,
      dangerouslySetInnerHTML: html,
    });
  });
  Light.displayName = Icon.displayName;
  return Light as unknown as LucideIcon;
}
