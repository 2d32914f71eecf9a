// The category override context: the pages that list projects provide it,
// the category select of each form reads and sets a project's override
// through it. Setting is an optimistic edit of the cached override map.
import { createContext, useContext, useMemo } from 'react';
import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { commands } from '../../bridge/invoke';
import { setOptimistic } from '../../lib/optimistic';
import type { TypeOverrides } from '../../lib/projects';
import { toastThrownError } from '../toasts';

export const OVERRIDES_KEY = ['projectTypeOverrides'] as const;

export interface CategoryOverride {
  /** The project's override, or empty when it has none. */
  overrideFor(path: string): string;
  /** Sets (or with null clears) the override; the cached map changes at once and comes back on failure. Whether it was stored. */
  setOverride(path: string, category: string | null): Promise<boolean>;
}

export const CategoryOverrideContext = createContext<CategoryOverride | null>(null);

/** The page's context, or (outside a page that provides one) the same edit over the cached map. */
export function useCategoryOverride(): CategoryOverride {
  const provided = useContext(CategoryOverrideContext);
  const client = useQueryClient();
  const fallback = useMemo<CategoryOverride>(
    () => ({
      overrideFor: (path) => client.getQueryData<TypeOverrides>(OVERRIDES_KEY)?.[path] ?? '',
      setOverride: (path, category) => setCategoryOverride(client, path, category),
    }),
    [client],
  );
  return provided ?? fallback;
}

/** The map with `path` set to `category`, or without it for null. */
export function withOverride(map: TypeOverrides | undefined, path: string, category: string | null): Record<string, string> {
  const next: Record<string, string> = { ...(map ?? {}) };
  if (category === null) delete next[path];
  else next[path] = category;
  return next;
}

// Writes still running: the map is fetched again only after the last one, so
// that an answer older than a later edit never shows for a moment.
let pending = 0;

export async function setCategoryOverride(client: QueryClient, path: string, category: string | null): Promise<boolean> {
  pending++;
  const old = setOptimistic<TypeOverrides>(client, OVERRIDES_KEY, (map) => withOverride(map, path, category));
  try {
    await commands.environmentSetProjectTypeOverride({ path, projectType: category });
    return true;
  } catch (e) {
    client.setQueryData(OVERRIDES_KEY, old);
    toastThrownError(e);
    return false;
  } finally {
    if (--pending === 0) void client.invalidateQueries({ queryKey: OVERRIDES_KEY });
  }
}

/** The context value over the cached override map `overrides`. */
export function useCategoryOverrideValue(overrides: TypeOverrides | null | undefined): CategoryOverride {
  const client = useQueryClient();
  return useMemo(
    () => ({
      overrideFor: (path) => (overrides && Object.prototype.hasOwnProperty.call(overrides, path) ? overrides[path] : ''),
      setOverride: (path, category) => setCategoryOverride(client, path, category),
    }),
    [client, overrides],
  );
}
