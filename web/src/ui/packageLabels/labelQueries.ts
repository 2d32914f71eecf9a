// The shared data access of package labels: one query per stored value and
// the operations that change them. A change that shows at once writes the
// cache before its command runs and puts the old value back when it fails.
import { useQuery, type QueryClient } from '@tanstack/react-query';
import { commands } from '../../bridge/invoke';
import { setOptimistic } from '../../lib/optimistic';
import { withHidden, withNickname, withPackageTags, type TagMap, type TextMap } from '../../lib/packageLabels';
import { toastThrownError } from '../toasts';

export const LABEL_KEYS = {
  tags: ['environmentGetPackageTags'],
  known: ['environmentKnownPackageTagsGet'],
  colors: ['environmentTagColorsGet'],
  icons: ['environmentTagIconsGet'],
  hiddenFromCatalog: ['environmentTagsHiddenFromCatalogGet'],
  hidden: ['environmentGetHiddenPackages'],
  nicknames: ['environmentGetPackageNicknames'],
  excluded: (projectPath: string) => ['environmentProjectTagsExcludedFromCategoryGet', projectPath],
  categoryOrder: (projectPath: string) => ['environmentProjectCategoryOrderGet', projectPath],
} as const;

const isMap = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/**
 * A read that fails answers the empty value, so that a page with labels
 * still works; the failure itself is shown once, as every failed command is.
 */
async function readOr<T>(read: () => Promise<unknown>, empty: T, valid: (v: unknown) => boolean): Promise<T> {
  try {
    const v = await read();
    return valid(v) ? (v as T) : empty;
  } catch (e) {
    toastThrownError(e);
    return empty;
  }
}

const EMPTY_MAP: Record<string, never> = {};
const EMPTY_LIST: string[] = [];

export const usePackageTags = () =>
  useQuery({ queryKey: LABEL_KEYS.tags, queryFn: () => readOr<TagMap>(() => commands.environmentGetPackageTags(), EMPTY_MAP, isMap) }).data ?? EMPTY_MAP;
export const useKnownTags = () =>
  useQuery({ queryKey: LABEL_KEYS.known, queryFn: () => readOr<string[]>(() => commands.environmentKnownPackageTagsGet(), EMPTY_LIST, Array.isArray) }).data ??
  EMPTY_LIST;
export const useTagColors = () =>
  useQuery({ queryKey: LABEL_KEYS.colors, queryFn: () => readOr<TextMap>(() => commands.environmentTagColorsGet(), EMPTY_MAP, isMap) }).data ?? EMPTY_MAP;
export const useTagIcons = () =>
  useQuery({ queryKey: LABEL_KEYS.icons, queryFn: () => readOr<TextMap>(() => commands.environmentTagIconsGet(), EMPTY_MAP, isMap) }).data ?? EMPTY_MAP;
export const useTagsHiddenFromCatalog = () =>
  useQuery({
    queryKey: LABEL_KEYS.hiddenFromCatalog,
    queryFn: () => readOr<string[]>(() => commands.environmentTagsHiddenFromCatalogGet(), EMPTY_LIST, Array.isArray),
  }).data ?? EMPTY_LIST;
export const useHiddenPackages = () =>
  useQuery({ queryKey: LABEL_KEYS.hidden, queryFn: () => readOr<string[]>(() => commands.environmentGetHiddenPackages(), EMPTY_LIST, Array.isArray) }).data ??
  EMPTY_LIST;
export const useNicknames = () =>
  useQuery({ queryKey: LABEL_KEYS.nicknames, queryFn: () => readOr<TextMap>(() => commands.environmentGetPackageNicknames(), EMPTY_MAP, isMap) }).data ??
  EMPTY_MAP;
export const useProjectTagsExcluded = (projectPath: string) =>
  useQuery({
    queryKey: LABEL_KEYS.excluded(projectPath),
    queryFn: () => readOr<string[]>(() => commands.environmentProjectTagsExcludedFromCategoryGet({ projectPath }), EMPTY_LIST, Array.isArray),
  }).data ?? EMPTY_LIST;
export const useProjectCategoryOrder = (projectPath: string) =>
  useQuery({
    queryKey: LABEL_KEYS.categoryOrder(projectPath),
    queryFn: () => readOr<string[]>(() => commands.environmentProjectCategoryOrderGet({ projectPath }), EMPTY_LIST, Array.isArray),
  }).data ?? EMPTY_LIST;

/**
 * Runs `write` with the cache under `key` already showing `next(old)`; a
 * failure restores the old value and is shown; either way the key is read
 * again. Answers whether the write succeeded.
 */
async function instant<T>(
  client: QueryClient,
  key: readonly unknown[],
  next: ((old: T | undefined) => T) | null,
  write: () => Promise<unknown>,
): Promise<boolean> {
  const before = next ? setOptimistic<T>(client, key, next) : undefined;
  try {
    await write();
    return true;
  } catch (e) {
    if (next) client.setQueryData<T | undefined>(key, before);
    toastThrownError(e);
    return false;
  } finally {
    void client.invalidateQueries({ queryKey: key });
  }
}

export const setPackageTags = (client: QueryClient, packageId: string, tags: string[]) =>
  instant<TagMap>(
    client,
    LABEL_KEYS.tags,
    (old) => withPackageTags(old, packageId, tags),
    () => commands.environmentSetPackageTags({ packageId, tags }),
  );

export const createPackageTag = (client: QueryClient, name: string) =>
  instant(client, LABEL_KEYS.known, null, () => commands.environmentCreatePackageTag({ name }));

export const setPackageHidden = (client: QueryClient, packageId: string, hidden: boolean) =>
  instant<string[]>(
    client,
    LABEL_KEYS.hidden,
    (old) => withHidden(old, packageId, hidden),
    () => commands.environmentSetPackageHidden({ packageId, hidden }),
  );

export const setPackageNickname = (client: QueryClient, packageId: string, nickname: string) =>
  instant<TextMap>(
    client,
    LABEL_KEYS.nicknames,
    (old) => withNickname(old, packageId, nickname),
    () => commands.environmentSetPackageNickname({ packageId, nickname }),
  );

export const setProjectTagCategory = (client: QueryClient, projectPath: string, tag: string, isCategory: boolean) =>
  instant(client, LABEL_KEYS.excluded(projectPath), null, () => commands.environmentProjectTagCategorySet({ projectPath, tag, isCategory }));

export const setProjectCategoryOrder = (client: QueryClient, projectPath: string, order: string[]) =>
  instant<string[]>(
    client,
    LABEL_KEYS.categoryOrder(projectPath),
    () => [...order],
    () => commands.environmentProjectCategoryOrderSet({ projectPath, order }),
  );

/** The catalog-filter switch of a tag; the box follows the click at once. */
export const setTagCatalogVisibility = (client: QueryClient, tag: string, hidden: boolean) =>
  instant<string[]>(
    client,
    LABEL_KEYS.hiddenFromCatalog,
    (old) => withHidden(old, tag, hidden),
    () => commands.environmentTagCatalogVisibilitySet({ tag, hidden }),
  );

/** After a tag's colour, icon, name or existence changed: every tag value is read again, together. */
export function refetchTagValues(client: QueryClient) {
  return Promise.all(
    [LABEL_KEYS.tags, LABEL_KEYS.colors, LABEL_KEYS.icons, LABEL_KEYS.known, LABEL_KEYS.hiddenFromCatalog].map((queryKey) =>
      client.invalidateQueries({ queryKey }),
    ),
  );
}
