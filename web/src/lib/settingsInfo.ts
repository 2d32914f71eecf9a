// The rules of the Info settings page: the connection results' summary,
// groups and row lines, and the texts of the system details.

/** One row of `util_check_connectivity` and `util_recheck_connectivity_target`. */
export interface ConnectivityResult {
  category: string;
  name: string;
  url: string;
  ok: boolean;
  status: number | null;
  error: string | null;
  elapsed_ms: number;
}

/** What `util_orvandel_install_info` answers. */
export interface InstallInfo {
  kind: string;
  installDir: string | null;
  exePath: string;
}

export const NOTHING_REACHABLE = 'Nothing is reachable — check your internet connection, VPN, or firewall';

/** The banner over the results: none without results; green only when every one is ok. */
export function connectivitySummary(results: readonly ConnectivityResult[]): { ok: boolean; text: string } | null {
  const total = results.length;
  if (total === 0) return null;
  const ok = results.filter((r) => r.ok).length;
  if (ok === total) return { ok: true, text: `All ${total} connections healthy` };
  if (ok === 0) return { ok: false, text: NOTHING_REACHABLE };
  return { ok: false, text: `${total - ok} of ${total} connections unreachable` };
}

export interface ConnectivityGroup {
  category: string;
  ok: number;
  total: number;
  rows: ConnectivityResult[];
}

/** One group per category, groups and rows in the order the results first name them. */
export function connectivityGroups(results: readonly ConnectivityResult[]): ConnectivityGroup[] {
  const groups = new Map<string, ConnectivityGroup>();
  for (const r of results) {
    let group = groups.get(r.category);
    if (!group) {
      group = { category: r.category, ok: 0, total: 0, rows: [] };
      groups.set(r.category, group);
    }
    group.rows.push(r);
    group.total += 1;
    if (r.ok) group.ok += 1;
  }
  return [...groups.values()];
}

/** The small line of a row: its time and address when ok, its time alone without address, else its error. */
export function connectivityDetail(result: ConnectivityResult): string {
  if (!result.ok) return result.error ?? '';
  return result.url === '' ? `${result.elapsed_ms}ms` : `${result.elapsed_ms}ms - ${result.url}`;
}

/** The results with every one named like `fresh` replaced by it. */
export function replaceResult(results: readonly ConnectivityResult[], fresh: ConnectivityResult): ConnectivityResult[] {
  return results.map((r) => (r.name === fresh.name ? fresh : r));
}

const INSTALL_KINDS: Record<string, string> = {
  user: 'Installed for this user (updates itself)',
  machine: 'Installed for all users (updates itself)',
  portable: 'Portable or moved copy (updates by hand)',
};

/** "Installation": the kind's text, or the kind itself when it is none of the three; "..." until answered. */
export function installKindText(info: InstallInfo | undefined): string {
  if (!info) return '...';
  return Object.hasOwn(INSTALL_KINDS, info.kind) ? INSTALL_KINDS[info.kind] : info.kind;
}

/** "Program folder": the installation folder, else the program's own path; "..." until answered. */
export function programFolderText(info: InstallInfo | undefined): string {
  if (!info) return '...';
  return info.installDir || info.exePath;
}

/** "Build": the first 12 characters of the commit, or "local build" without one. */
export function buildText(commitHash: string | null): string {
  return commitHash ? commitHash.slice(0, 12) : 'local build';
}

/** "Orvandel version": the version, or "unknown" without one. */
export function versionText(version: string | null): string {
  return version ?? 'unknown';
}

/** "Update channel". */
export function updateChannelText(releaseChannel: string | undefined): string {
  return releaseChannel === 'beta' ? 'Beta' : 'Stable';
}

/** What the diagnostics card says it copies: the system's own word for what is hidden. */
export function diagnosticsCardText(osType: string): string {
  return osType === 'WindowsNT'
    ? 'Copies the Orvandel and Windows versions plus the recent log to the clipboard, ready to paste into a bug report. Your Windows user name is hidden.'
    : 'Copies the Orvandel and system versions plus the recent log to the clipboard, ready to paste into a bug report. Your home folder is hidden (shown as ~).';
}
