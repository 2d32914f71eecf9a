// The plugin records the native side lists, the rules the plugins page and
// the plugin host share: the manifest with its lists filled, the permission
// descriptions, the contribution summary, the update rule and the address of
// a plugin's file.

export interface PluginPage {
  id: string;
  title: string;
  entry: string;
  location: string;
  accent?: string;
  icon?: string;
}

export interface PluginCommand {
  id: string;
  title: string;
  menus: string[];
}

export interface PluginManifest {
  id: string;
  name: string;
  version: string;
  author?: string;
  description?: string;
  icon?: string;
  permissions: string[];
  network: string[];
  background?: string;
  pages: PluginPage[];
  commands: PluginCommand[];
  events: string[];
}

/** An entry of the plugin list: a plugin folder with its manifest, or the error that kept it from being read. */
export interface InstalledPlugin {
  folder: string;
  manifest?: PluginManifest | null;
  error: string | null;
  enabled: boolean;
  granted: string[];
}

/** What each permission lets a plugin do, as the user is told. */
export const PERMISSION_DESCRIPTIONS: Readonly<Record<string, string>> = {
  notifications: 'Show notifications',
  'projects:read': 'See your project list (names, paths, Unity versions)',
  'packages:read': 'See which packages a project has',
  'packages:write': 'Install, update and remove packages (you confirm every change)',
  storage: 'Save its own settings and data',
  network: 'Download from the websites it lists',
  'open-url': 'Open web pages in your browser',
  'files:read': 'Read files in folders you pick for it',
  launch: 'Run programs you approve (with files from your picked folders)',
  library: 'Back up its files and add them to your Groups (you confirm each one)',
};

/** The description of a permission; one the table does not know is shown by its name. */
export function describePermission(name: string): string {
  return Object.hasOwn(PERMISSION_DESCRIPTIONS, name) ? PERMISSION_DESCRIPTIONS[name] : name;
}

type Loose<T> = { [K in keyof T]?: unknown };

const text = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
const records = (v: unknown): Record<string, unknown>[] =>
  Array.isArray(v) ? v.filter((x): x is Record<string, unknown> => typeof x === 'object' && x !== null) : [];

/**
 * The manifest as the interface reads it: the optional lists filled with empty
 * ones, a page's location `sidebar` unless given, a command's menus empty
 * unless given; optional texts the native side sends as null are left out.
 */
export function normalizePluginManifest(m: Loose<PluginManifest> | PluginManifest): PluginManifest {
  const out: PluginManifest = {
    id: text(m.id) ?? '',
    name: text(m.name) ?? '',
    version: text(m.version) ?? '',
    permissions: texts(m.permissions),
    network: texts(m.network),
    pages: records(m.pages).map((p) => {
      const page: PluginPage = { id: text(p.id) ?? '', title: text(p.title) ?? '', entry: text(p.entry) ?? '', location: text(p.location) ?? 'sidebar' };
      const accent = text(p.accent);
      const icon = text(p.icon);
      if (accent !== undefined) page.accent = accent;
      if (icon !== undefined) page.icon = icon;
      return page;
    }),
    commands: records(m.commands).map((c) => ({ id: text(c.id) ?? '', title: text(c.title) ?? '', menus: texts(c.menus) })),
    events: texts(m.events),
  };
  for (const key of ['author', 'description', 'icon', 'background'] as const) {
    const v = text(m[key]);
    if (v !== undefined) out[key] = v;
  }
  return out;
}

const counted = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

/** "2 pages · 1 command · runs in the background", or "No contributions". */
export function contributionSummary(m: PluginManifest): string {
  const parts: string[] = [];
  if (m.pages.length > 0) parts.push(counted(m.pages.length, 'page'));
  if (m.commands.length > 0) parts.push(counted(m.commands.length, 'command'));
  if (m.events.length > 0) parts.push(counted(m.events.length, 'event'));
  if (m.background !== undefined) parts.push('runs in the background');
  return parts.length === 0 ? 'No contributions' : parts.join(' · ');
}

/** The "Allowed:" line of a plugin that is on and asks for something, else null. */
export function allowedLine(plugin: InstalledPlugin): string | null {
  const m = plugin.manifest;
  if (!plugin.enabled || !m || m.permissions.length === 0) return null;
  return `Allowed: ${plugin.granted.map(describePermission).join('; ')}`;
}

/** The installed plugin a source would replace, as `plugins_inspect` tells it. */
export interface ReplacedPlugin {
  name: string;
  version: string | null;
  author: string | null;
  /** Both have the same name and author: what the user gave it passes on unasked. */
  same_maker: boolean;
}

/** What installing a source would do: its manifest and the installed plugin of its id, if any. */
export interface InspectedSource {
  manifest: PluginManifest;
  /** What the install checks the source against: it must still be this plugin. */
  digest: string;
  replaces: ReplacedPlugin | null;
}

/** "This replaces {name} {version}", or null for a plugin not installed. */
export function replacementLine(replaces: ReplacedPlugin | null): string | null {
  if (!replaces) return null;
  return `This replaces ${replaces.name}${replaces.version ? ` ${replaces.version}` : ''}`;
}

/** The `keep` argument of `plugins_install`: asked only when another maker's plugin is replaced. */
export function keepArgument(replaces: ReplacedPlugin | null, keep: boolean): { keep?: boolean } {
  return replaces && !replaces.same_maker ? { keep } : {};
}

export interface PluginUrlEnvironment {
  userAgent: string;
  protocol: string;
}

let originOverride: string | null = null;

/** Browser tests, which cannot load the plugin scheme, route the plugins from another origin. */
export function setPluginOriginOverride(origin: string | null): void {
  originOverride = origin;
}

function pluginOrigin(env: PluginUrlEnvironment): string {
  if (originOverride !== null) return originOverride;
  if (env.userAgent.includes('Windows')) return env.protocol === 'https:' ? 'https://orvandel-plugin.localhost' : 'http://orvandel-plugin.localhost';
  return 'orvandel-plugin://localhost';
}

const browserEnvironment = (): PluginUrlEnvironment => ({
  userAgent: typeof navigator === 'undefined' ? '' : navigator.userAgent,
  protocol: typeof location === 'undefined' ? '' : location.protocol,
});

/** The address the plugin scheme serves a plugin's file at. */
export function pluginFileUrl(pluginId: string, file: string, env: PluginUrlEnvironment = browserEnvironment()): string {
  const path = file.split('/').map(encodeURIComponent).join('/');
  return `${pluginOrigin(env)}/${encodeURIComponent(pluginId)}/${path}`;
}
