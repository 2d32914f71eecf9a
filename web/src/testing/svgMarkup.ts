// Markup of a single `<svg>` in a form two drawings of one icon can be compared in.

/** The markup's root tag with its attributes in a fixed order, and what it holds. */
export function normalisedSvg(markup: string) {
  const m = /^<svg([^>]*)>(.*)<\/svg>$/s.exec(markup);
  if (!m) throw new Error(`not one svg element: ${markup}`);
  const attributes = [...m[1].matchAll(/\s([\w:-]+)="([^"]*)"/g)].map((a) => `${a[1]}=${a[2]}`).sort();
  return { attributes, inner: m[2] };
}
