// Section, header-click and drop rules shared by the project and Blender version pages.

/** A list section: favourites, everything, or one category. */
export interface ItemSection<T> {
  /** `favorites`, `all`, or `category:` and the category's key. */
  key: string;
  kind: 'favorites' | 'all' | 'category';
  /** The category's key, for a category section. */
  category?: string;
  items: T[];
}

/** The section key of a category. */
export const categorySectionKey = (category: string) => `category:${category}`;

export interface SectionInputs<T> {
  split: boolean;
  selectedCategories: ReadonlySet<string>;
  /** Every category in section order. */
  categories: readonly string[];
  categoryOf: (item: T) => string;
  isFavorite: (item: T) => boolean;
  /** Favourites only from the selected categories (else from the whole list). */
  favoritesAmongShown?: boolean;
}

/**
 * The sections of a sorted list: "Favorites" when any, then "All" (split off
 * or nothing selected) or one section per selected category in category
 * order; favourites are listed in both.
 */
export function buildItemSections<T>(sorted: readonly T[], o: SectionInputs<T>): ItemSection<T>[] {
  const sections: ItemSection<T>[] = [];
  const narrowed = o.split && o.selectedCategories.size > 0 && o.favoritesAmongShown === true;
  const favorites = sorted.filter((item) => o.isFavorite(item) && (!narrowed || o.selectedCategories.has(o.categoryOf(item))));
  if (favorites.length > 0) sections.push({ key: 'favorites', kind: 'favorites', items: favorites });
  if (!o.split || o.selectedCategories.size === 0) {
    sections.push({ key: 'all', kind: 'all', items: sorted.slice() });
    return sections;
  }
  const byCategory = new Map<string, T[]>();
  for (const item of sorted) {
    const c = o.categoryOf(item);
    const list = byCategory.get(c);
    if (list) list.push(item);
    else byCategory.set(c, [item]);
  }
  for (const c of o.categories) {
    if (!o.selectedCategories.has(c)) continue;
    sections.push({ key: categorySectionKey(c), kind: 'category', category: c, items: byCategory.get(c) ?? [] });
  }
  return sections;
}

/** Whether the section headers show: not when the only section is "All". */
export const showsSectionHeaders = (sections: readonly { kind: string }[]) => !(sections.length === 1 && sections[0].kind === 'all');

/** What clicking a sortable header does: the header's key, or the current one with its direction flipped. */
export function sortHeaderClick<B extends string>(current: string, base: B): B | `${B}Reversed` {
  if (current === base) return `${base}Reversed`;
  return base;
}

export function moveItem<T>(list: readonly T[], from: number, to: number): T[] {
  const out = list.slice();
  const [item] = out.splice(from, 1);
  out.splice(to, 0, item);
  return out;
}

/**
 * The category order after dropping section `active` on section `over`: the
 * shown sections reordered, the categories not shown appended in their
 * current order. Null when nothing moves.
 */
export function dropCategorySection(shown: readonly string[], all: readonly string[], active: string, over: string | null): string[] | null {
  if (over === null || active === over) return null;
  const from = shown.indexOf(active);
  const to = shown.indexOf(over);
  if (from < 0 || to < 0) return null;
  const moved = moveItem(shown, from, to);
  const inMoved = new Set(moved);
  return moved.concat(all.filter((k) => !inMoved.has(k)));
}

/**
 * The order after dropping item `active` on item `over` in the shown list:
 * the shown keys reordered, then the stored keys that are not shown. Null
 * when nothing moves.
 */
export function dropItem(shown: readonly string[], stored: readonly string[], active: string, over: string | null): string[] | null {
  if (over === null || active === over) return null;
  const from = shown.indexOf(active);
  const to = shown.indexOf(over);
  if (from < 0 || to < 0) return null;
  const moved = moveItem(shown, from, to);
  const inMoved = new Set(moved);
  return moved.concat(stored.filter((p) => !inMoved.has(p)));
}

/** A Library sort menu's choice of `key`: the current direction is kept ("custom" counts as plain). */
export function sortMenuPick<B extends string>(current: string, key: B): B | `${B}Reversed` {
  return current !== 'custom' && current.endsWith('Reversed') ? `${key}Reversed` : key;
}

/** A Library sort menu's direction toggle: the current key reversed, or `fallback` reversed from "custom". */
export function sortMenuToggle<B extends string>(current: string, fallback: B): string {
  if (current === 'custom') return `${fallback}Reversed`;
  return current.endsWith('Reversed') ? current.slice(0, -'Reversed'.length) : `${current}Reversed`;
}
