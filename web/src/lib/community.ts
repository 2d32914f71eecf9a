// The rules of the Community page: which tab a link opens, and the Blender
// extensions browser's compatibility, sizes, filters, order and pages; and
// the fixed table of recommended tools.
import { compareText } from './packageLabels';

export type CommunityTab = 'vpm' | 'blender' | 'recommendations';

/** The tabs in their order. */
export const COMMUNITY_TABS: readonly CommunityTab[] = ['vpm', 'blender', 'recommendations'];

/** The tab a `tab` search value opens: "blender" and "recommendations" are theirs, anything else the VPM Database. */
export function communityTab(tab: unknown): CommunityTab {
  return tab === 'blender' || tab === 'recommendations' ? tab : 'vpm';
}

/** Whether the Community page is the current one: the path without trailing slashes is "/content". */
export function isCommunityPath(pathname: string): boolean {
  return pathname.replace(/\/+$/, '') === '/content';
}

/** One extension of the Blender extensions service's listing, as far as the browser reads it. */
export interface BlenderExtension {
  id: string;
  name: string;
  tagline?: string | null;
  maintainer?: string | null;
  tags?: readonly string[] | null;
  kind: string;
  blender_version_min?: string | null;
  blender_version_max?: string | null;
  archive_size?: number | null;
  website?: string | null;
}

export type ExtensionKind = 'add-on' | 'theme';
export type ExtensionSort = 'name' | 'author';
/** The category value that keeps every category. */
export const ALL_CATEGORIES = '__all__';

/** The last progress report of an install. */
export interface ExtensionProgress {
  extensionId: string;
  phase: string;
  downloaded?: number;
  total?: number;
}

/** Whether an install still runs: its last report is not "done". */
export const extensionInProgress = (p: ExtensionProgress | undefined) => p !== undefined && p.phase !== 'done';

/** major × 1000 + minor of a version text's leading "major.minor", or 0 without one. */
export function versionNumber(text: string | null | undefined): number {
  const m = /^(\d+)\.(\d+)/.exec(text ?? '');
  return m ? Number(m[1]) * 1000 + Number(m[2]) : 0;
}

/** "4.2–4.4" with both bounds, "4.2+" with only the minimum, "-" without a minimum. */
export function compatibilityText(e: Pick<BlenderExtension, 'blender_version_min' | 'blender_version_max'>): string {
  const min = e.blender_version_min;
  if (!min) return '-';
  return e.blender_version_max ? `${min}–${e.blender_version_max}` : `${min}+`;
}

/** Whether the extension may go into the version folder `target`; a target without "major.minor" takes anything. */
export function isCompatible(e: Pick<BlenderExtension, 'blender_version_min' | 'blender_version_max'>, target: string): boolean {
  const t = versionNumber(target);
  if (t === 0) return true;
  if (e.blender_version_min && versionNumber(e.blender_version_min) > t) return false;
  if (e.blender_version_max && versionNumber(e.blender_version_max) < t) return false;
  return true;
}

const MIB = 1024 * 1024;

/** An archive's size: "1.5 GB" from 1024 MiB on, else whole MiB and " MB"; "-" for none. */
export function sizeText(bytes: number | null | undefined): string {
  if (!bytes || !Number.isFinite(bytes) || bytes <= 0) return '-';
  const mib = bytes / MIB;
  return mib >= 1024 ? `${(mib / 1024).toFixed(1)} GB` : `${Math.round(mib)} MB`;
}

const tagsOf = (e: BlenderExtension): readonly string[] => (Array.isArray(e.tags) ? e.tags : []);

/** How many add-ons and themes the whole listing holds. */
export function kindCounts(list: readonly BlenderExtension[]): Record<ExtensionKind, number> {
  const counts = { 'add-on': 0, theme: 0 };
  for (const e of list) if (e.kind === 'add-on' || e.kind === 'theme') counts[e.kind]++;
  return counts;
}

/** The tags used by the extensions of `kind`, sorted. */
export function extensionCategories(list: readonly BlenderExtension[], kind: ExtensionKind): string[] {
  const tags = new Set<string>();
  for (const e of list) if (e.kind === kind) for (const t of tagsOf(e)) tags.add(t);
  return [...tags].sort(compareText);
}

export interface ExtensionFilter {
  kind: ExtensionKind;
  category: string;
  search: string;
  sort: ExtensionSort;
}

/** The extensions of the kind and category that match the search, by name or by author. */
export function filterExtensions(list: readonly BlenderExtension[], f: ExtensionFilter): BlenderExtension[] {
  const q = f.search.trim().toLowerCase();
  const has = (text: string | null | undefined) => (text ?? '').toLowerCase().includes(q);
  const kept = list.filter((e) => {
    if (e.kind !== f.kind) return false;
    if (f.category !== ALL_CATEGORIES && !tagsOf(e).includes(f.category)) return false;
    if (q === '') return true;
    return has(e.name) || has(e.id) || has(e.tagline) || has(e.maintainer) || tagsOf(e).some(has);
  });
  const key = f.sort === 'author' ? (e: BlenderExtension) => e.maintainer ?? '' : (e: BlenderExtension) => e.name ?? '';
  return kept.sort((a, b) => compareText(key(a), key(b)));
}

export const EXTENSIONS_PER_PAGE = 30;

/** The page of `list` shown for the page index `index` (capped at the last page), with the number of pages. */
export function extensionsPage<T>(list: readonly T[], index: number): { page: number; pages: number; items: T[] } {
  const pages = Math.max(1, Math.ceil(list.length / EXTENSIONS_PER_PAGE));
  const page = Math.min(Math.max(0, Math.floor(index)), pages - 1);
  return { page, pages, items: list.slice(page * EXTENSIONS_PER_PAGE, (page + 1) * EXTENSIONS_PER_PAGE) };
}

/** What the browser shows: the search, the filters, the order and the page index. */
export interface BrowseState extends ExtensionFilter {
  page: number;
}

export const INITIAL_BROWSE: BrowseState = { search: '', kind: 'add-on', category: ALL_CATEGORIES, sort: 'name', page: 0 };

/**
 * The state after a change: a new search, kind, category or order goes back to the first page.
 * A new kind also shows every category, as the other kind's categories are not offered.
 */
export function changeBrowse(state: BrowseState, change: Partial<BrowseState>): BrowseState {
  const next = { ...state, ...change };
  const filterChanged = next.search !== state.search || next.kind !== state.kind || next.category !== state.category || next.sort !== state.sort;
  if (next.kind !== state.kind && change.category === undefined) next.category = ALL_CATEGORIES;
  if (filterChanged) next.page = 0;
  return next;
}

/** The Blender version installs go into: the one chosen, else the first installed one. */
export const targetVersion = (current: string, installed: readonly string[]) => (current === '' && installed.length > 0 ? installed[0]! : current);

/** One recommended tool. */
export interface Recommendation {
  key: string;
  name: string;
  tagline: string;
  description: string;
  /** The project this program was forked from. */
  isOrvandelBasis?: boolean;
  features: readonly string[];
  platforms: string;
  license: string;
  accentColor: string;
  websiteUrl: string;
  githubUrl: string;
  downloadUrl: string;
}

export const RECOMMENDATIONS: readonly Recommendation[] = [
  {
    key: 'pellix',
    name: 'PELLIX',
    tagline: 'The open-source graphical client for the VIRoze package manager.',
    description:
      'PELLIX manages VIRoze projects, Unity editors and VPM packages from one window. Orvandel shares its settings files, so both can be used side by side on the same projects.',
    isOrvandelBasis: true,
    features: ['Create and migrate VIRoze projects', 'Add, upgrade and remove VPM packages', 'Manage repositories and Unity editors', 'Back up projects'],
    platforms: 'Windows, macOS, Linux',
    license: 'MIT',
    accentColor: '#5430a6',
    websiteUrl: 'https://pellix.viroze-vpm.org/',
    githubUrl: 'https://github.com/pellix-client/pellix',
    downloadUrl: 'https://github.com/pellix-client/pellix/releases/latest',
  },
  {
    key: 'roamlog',
    name: 'Roamlog',
    tagline: 'A companion app for VIRoze players.',
    description:
      'Roamlog follows what your friends are doing and where, keeps a log of the worlds you visit and of who joined and left, and shows it all in an overlay inside your headset.',
    features: [
      'Friend and world activity at a glance',
      'Join and leave logs of every instance',
      'An in-headset overlay',
      'Searchable history of past sessions',
    ],
    platforms: 'Windows (primary), macOS, Linux',
    license: 'MIT',
    accentColor: '#2563eb',
    websiteUrl: 'https://roamlog.app/',
    githubUrl: 'https://github.com/roamlog/roamlog',
    downloadUrl: 'https://github.com/roamlog/roamlog/releases/latest',
  },
  {
    key: 'kilnstart',
    name: 'Kilnstart',
    tagline: 'A standalone build manager and launcher for Blender, Bforartists and UPBGE.',
    description:
      'Kilnstart downloads stable, daily and experimental builds, keeps them side by side, and starts the one a file needs, without installing anything system-wide.',
    features: [
      'Download stable, daily and experimental builds',
      'Keep many versions side by side',
      'Favourites and quick launch',
      'Bforartists and UPBGE builds too',
    ],
    platforms: 'Windows, Linux (GLIBC 2.31+), macOS',
    license: 'GPL-3.0',
    accentColor: '#ea580c',
    websiteUrl: 'https://kilnstart.org/',
    githubUrl: 'https://github.com/kilnstart/kilnstart',
    downloadUrl: 'https://github.com/kilnstart/kilnstart/releases/latest',
  },
];
