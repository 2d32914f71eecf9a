// The rules of the Repositories page and the add flows: stable list ids of
// the user repositories, the reorder under a search, the search itself, the
// request-header form and the bulk-add lines.

export const OFFICIAL_ID = 'com.viroze.repos.official';
export const CURATED_ID = 'com.viroze.repos.curated';
export const OFFICIAL_URL = 'https://packages.viroze.com/official?download';
export const CURATED_URL = 'https://packages.viroze.com/curated?download';

export interface UserRepository {
  index: number;
  id: string;
  url?: string | null;
  display_name: string;
}

export interface RepositoriesInfo {
  user_repositories: UserRepository[];
  hidden_user_repositories: string[];
  hide_local_user_packages: boolean;
  show_prerelease_packages: boolean;
}

export type HeaderMap = Record<string, string>;
export interface RepositoryDescriptor {
  url: string;
  headers: HeaderMap;
}

export type DownloadRepositoryResult =
  | { type: 'BadUrl' }
  | { type: 'DownloadError'; message: string }
  | { type: 'Duplicated'; reason: 'URLDuplicated' | 'IDDuplicated'; duplicated_name: string }
  | {
      type: 'Success';
      value: { display_name: string; id: string; url: string; packages: Array<{ name: string; display_name?: string | null }> };
    };

// ---- list ids ----

/** The list-id keys of the repositories in list order: id + " " + URL, and " 1", " 2"… for repeats. */
export function listKeys(repos: ReadonlyArray<Pick<UserRepository, 'id' | 'url'>>): string[] {
  const seen = new Map<string, number>();
  return repos.map((r) => {
    const base = `${r.id} ${r.url ?? ''}`;
    const n = seen.get(base) ?? 0;
    seen.set(base, n + 1);
    return n === 0 ? base : `${base} ${n}`;
  });
}

/**
 * The list ids of the repositories: a key seen before keeps its id, a new key
 * gets `newId()`. Answers the ids in list order and the key map to keep.
 */
export function assignListIds(
  repos: ReadonlyArray<Pick<UserRepository, 'id' | 'url'>>,
  known: ReadonlyMap<string, string>,
  newId: () => string,
): { ids: string[]; keys: Map<string, string> } {
  const keys = new Map<string, string>();
  const ids = listKeys(repos).map((key) => {
    const id = known.get(key) ?? newId();
    keys.set(key, id);
    return id;
  });
  return { ids, keys };
}

/** The key map for `repos` shown in the order of `ids` (same length): each key bound to the id now at its place. */
export function keysForOrder(repos: ReadonlyArray<Pick<UserRepository, 'id' | 'url'>>, ids: readonly string[]): Map<string, string> {
  const keys = listKeys(repos);
  return new Map(keys.map((k, i) => [k, ids[i]]));
}

// ---- reorder ----

/**
 * The order after dropping `active` on `over` while only `shown` ids are
 * visible: the shown ids are moved among themselves, every hidden id keeps
 * its position. Answers `order` itself when nothing changes.
 */
export function reorderShown(order: readonly string[], shown: readonly string[], active: string, over: string | null): readonly string[] {
  if (over === null || active === over) return order;
  const from = shown.indexOf(active);
  const to = shown.indexOf(over);
  if (from < 0 || to < 0) return order;
  const moved = [...shown];
  moved.splice(from, 1);
  moved.splice(to, 0, active);
  const isShown = new Set(shown);
  let next = 0;
  return order.map((id) => (isShown.has(id) ? moved[next++] : id));
}

// ---- search ----

export interface SearchRows {
  official: boolean;
  curated: boolean;
  user: UserRepository[];
}

/** The rows that match the search text (trimmed, case-insensitive; empty matches all). */
export function searchRepositories(search: string, officialLabel: string, curatedLabel: string, user: readonly UserRepository[]): SearchRows {
  const q = search.trim().toLowerCase();
  if (!q) return { official: true, curated: true, user: [...user] };
  const has = (...texts: Array<string | null | undefined>) => texts.some((t) => (t ?? '').toLowerCase().includes(q));
  return {
    official: has(officialLabel, OFFICIAL_URL),
    curated: has(curatedLabel, CURATED_URL),
    user: user.filter((r) => has(r.display_name, r.url)),
  };
}

/** The settings with `id` shown (removed from the hidden ids) or hidden (added once). */
export function withVisibility(info: RepositoriesInfo, id: string, shown: boolean): RepositoriesInfo {
  const rest = info.hidden_user_repositories.filter((h) => h !== id);
  return { ...info, hidden_user_repositories: shown ? rest : [...rest, id] };
}

// ---- headers ----

export interface HeaderRow {
  name: string;
  value: string;
}
export type HeaderProblem = 'invalid name' | 'duplicate name' | 'invalid value';

const TOKEN = /^[A-Za-z0-9!#$%&'*+\-.^_`|~]+$/;

/** Whether a header value holds only tab, printable ASCII and characters from U+0080 to U+FFFF. */
function validHeaderValue(value: string): boolean {
  for (const ch of value) {
    const c = ch.codePointAt(0)!;
    if (c === 9 || (c >= 0x20 && c <= 0x7e) || (c >= 0x80 && c <= 0xffff)) continue;
    return false;
  }
  return true;
}

/**
 * The problems of the header rows (each at most once, in the order name,
 * duplicate, value) and the headers they give: trimmed name to trimmed value
 * of the rows with a name. Rows with nothing in either field are ignored.
 */
export function checkHeaders(rows: readonly HeaderRow[]): { problems: HeaderProblem[]; headers: HeaderMap } {
  const problems = new Set<HeaderProblem>();
  const names = new Set<string>();
  const headers: HeaderMap = {};
  for (const row of rows) {
    const name = row.name.trim();
    const value = row.value.trim();
    if (!name && !value) continue;
    if (!TOKEN.test(name)) problems.add('invalid name');
    else if (names.has(name)) problems.add('duplicate name');
    names.add(name);
    if (!validHeaderValue(value)) problems.add('invalid value');
    if (name) headers[name] = value;
  }
  const order: HeaderProblem[] = ['invalid name', 'duplicate name', 'invalid value'];
  return { problems: order.filter((p) => problems.has(p)), headers };
}

/** A header row list after removing row `i`: never empty. */
export function removeHeaderRow(rows: readonly HeaderRow[], i: number): HeaderRow[] {
  const rest = rows.filter((_, j) => j !== i);
  return rest.length ? rest : [{ name: '', value: '' }];
}

/** The masked form of a header value, as shown on screen: the same for every value, so not even its length shows. */
export const maskValue = (_value: string) => '••••••••';

// ---- bulk add ----

function isWebUrl(text: string): boolean {
  try {
    const u = new URL(text);
    return u.protocol === 'http:' || u.protocol === 'https:';
  } catch {
    return false;
  }
}

/** The lines of the bulk-add form: valid web addresses (first occurrence of each) and the lines that are not. */
export function bulkLines(text: string): { valid: string[]; invalid: string[] } {
  const valid: string[] = [];
  const invalid: string[] = [];
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (!line) continue;
    if (!isWebUrl(line)) invalid.push(line);
    else if (!valid.includes(line)) valid.push(line);
  }
  return { valid, invalid };
}

export function skippedLinesText(invalid: readonly string[]): string {
  const n = invalid.length;
  return `${n} line${n === 1 ? '' : 's'} don't look like a URL and will be skipped: ${invalid.join(', ')}`;
}

export const fetchLabel = (n: number) => `Fetch ${n} repositor${n === 1 ? 'y' : 'ies'}`;

/** The name shown for the repository that an added one duplicates: the two built-in ids by their fixed names. */
export function duplicateName(answered: string, official: string, curated: string): string {
  if (answered === OFFICIAL_ID) return official;
  if (answered === CURATED_ID) return curated;
  return answered;
}
