// The rules of bulk package actions: which rows can be selected, how a click
// changes the selection, the chip of a selected row, and what the "Start
// action" dialog groups, proposes and answers. Plain functions of the rows
// and the dialog's choices; the components in the package table call them.
import type { StartActionPlan, Translate, VersionRecord } from './changes';
import type { GuiPackage, LatestInfo, PackageRow } from './packageRows';
import { isPrerelease, type PackageVersion } from './versions';

// ---- rows ----

export interface RowAbilities {
  installOrUpgrade: boolean;
  reinstallOrRemove: boolean;
  installOrUpgradeStable: boolean;
}

const canTake = (installed: boolean, l: LatestInfo) => (installed ? l.status === 'upgradable' : l.status !== 'none');

export function rowAbilities(row: PackageRow): RowAbilities {
  const installed = row.installed !== null;
  return {
    installOrUpgrade: canTake(installed, row.latest),
    reinstallOrRemove: installed,
    installOrUpgradeStable: canTake(installed, row.stableLatest),
  };
}

export function canSelect(row: PackageRow): boolean {
  const a = rowAbilities(row);
  return a.installOrUpgrade || a.reinstallOrRemove || a.installOrUpgradeStable;
}

export type BulkChip = 'install' | 'update' | 'remove';

/** What a selected row would go through: installed when absent, updated when it has an update, else removed. */
export function rowChip(row: PackageRow): BulkChip {
  if (!row.installed) return 'install';
  return row.latest.status === 'upgradable' ? 'update' : 'remove';
}

const isUpdatable = (row: PackageRow) => row.installed !== null && row.latest.status === 'upgradable';

/** The badge of "Start action": the number of installed rows with an update, or null when there are none. */
export function updatesBadge(rows: readonly PackageRow[], t: Translate): string | null {
  const count = rows.filter(isUpdatable).length;
  return count > 0 ? t('projects:manage:bulk:updates', { count }) : null;
}

// ---- major changes ----

/**
 * The leading part of a version: its major number, or its minor number when
 * major is 0, or its patch number when both are 0, with the place it was
 * taken from (0 major, 1 minor, 2 patch).
 */
function leadingPart(v: PackageVersion): [place: number, value: number] {
  if (v.major !== 0) return [0, v.major];
  if (v.minor !== 0) return [1, v.minor];
  return [2, v.patch];
}

/**
 * Whether going from `installed` to `target` is a major change: their leading
 * parts differ. The place counts as well as the number, so that 0.1.0 to
 * 1.0.0 is major although both lead with a 1.
 */
export function isLeadingChange(installed: PackageVersion, target: PackageVersion): boolean {
  const [p, a] = leadingPart(installed);
  const [q, b] = leadingPart(target);
  return p !== q || a !== b;
}

// ---- selection ----

export interface SelectionState {
  /** The selected package ids, in the order they were selected. */
  selected: readonly string[];
  /** The row last toggled. */
  anchor: string | null;
}

export const EMPTY_SELECTION: SelectionState = { selected: [], anchor: null };

/** The selected ids still among the rows, in selection order. */
export function selectedAmong(selected: readonly string[], rows: readonly PackageRow[]): string[] {
  const present = new Set(rows.map((r) => r.id));
  return selected.filter((id) => present.has(id));
}

/**
 * The selection after a click on the row `clicked` (its checkbox, or the row
 * with Ctrl or Meta). With `range`, an anchor, and both rows among the
 * displayed ones (in display order), every selectable row between them, both
 * ends included, takes the clicked row's new state; otherwise only the
 * clicked row toggles. The clicked row becomes the anchor.
 */
export function clickSelection(
  state: SelectionState,
  clicked: string,
  range: boolean,
  displayed: readonly string[],
  selectable: (id: string) => boolean,
): SelectionState {
  const on = !state.selected.includes(clicked);
  let targets = [clicked];
  if (range && state.anchor !== null) {
    const from = displayed.indexOf(state.anchor);
    const to = displayed.indexOf(clicked);
    if (from >= 0 && to >= 0) {
      targets = displayed.slice(Math.min(from, to), Math.max(from, to) + 1).filter((id) => id === clicked || selectable(id));
    }
  }
  let selected: string[];
  if (on) {
    const have = new Set(state.selected);
    selected = [...state.selected, ...targets.filter((id) => !have.has(id))];
  } else {
    const drop = new Set(targets);
    selected = state.selected.filter((id) => !drop.has(id));
  }
  return { selected, anchor: clicked };
}

/** Whether a Ctrl or Meta click on a row toggles it: not when it lands on a control of its own. */
export function isRowToggleTarget(target: Element | null): boolean {
  return target !== null && target.closest('button, a, select, input, [role="button"]') === null;
}

/** The hidden state "Hide selected" / "Unhide selected" writes: false when every selected package is hidden, else true. */
export function hiddenStateFor(selected: readonly string[], hidden: ReadonlySet<string>): boolean {
  return !(selected.length > 0 && selected.every((id) => hidden.has(id)));
}

// ---- the "Start action" dialog ----

export type Track = 'latest' | 'stable';

/** A row's target on a track: on `stable` its stable latest unless it has none, else its latest. */
export function targetOf(row: PackageRow, track: Track): LatestInfo {
  return track === 'stable' && row.stableLatest.status !== 'none' ? row.stableLatest : row.latest;
}

export interface StartGroups {
  install: PackageRow[];
  update: PackageRow[];
  otherUpdates: PackageRow[];
  /** Selected installed rows, except the update group while "Update" is ticked. */
  remove: PackageRow[];
  /** The installed rows, which a reinstall touches. */
  installed: PackageRow[];
}

/** The groups of the dialog, each in row order. */
export function startGroups(rows: readonly PackageRow[], selected: readonly string[], updateTicked: boolean): StartGroups {
  const chosen = new Set(selected);
  const g: StartGroups = { install: [], update: [], otherUpdates: [], remove: [], installed: [] };
  for (const row of rows) {
    if (row.installed) g.installed.push(row);
    if (!chosen.has(row.id)) {
      if (isUpdatable(row)) g.otherUpdates.push(row);
      continue;
    }
    if (!row.installed) {
      if (row.latest.status !== 'none') g.install.push(row);
      continue;
    }
    if (isUpdatable(row)) {
      g.update.push(row);
      if (updateTicked) continue;
    }
    g.remove.push(row);
  }
  return g;
}

/** Whether the track choice is offered: some row to install or update has a stable target and a different pre-release latest. */
export function offersTrackChoice(g: StartGroups): boolean {
  return [...g.install, ...g.update, ...g.otherUpdates].some(
    (r) => r.stableLatest.status !== 'none' && r.latest.status !== 'none' && !isPrerelease(r.stableLatest.pkg.version) && isPrerelease(r.latest.pkg.version),
  );
}

/** Whether "Back up the project first" starts ticked: something selected would be removed, or a selected update is a major change. */
export function backupStartsTicked(rows: readonly PackageRow[], selected: readonly string[]): boolean {
  const chosen = new Set(selected);
  return rows.some((r) => {
    if (!chosen.has(r.id) || !r.installed) return false;
    if (r.latest.status !== 'upgradable') return true;
    return isLeadingChange(r.installed.version, r.latest.pkg.version);
  });
}

export type CardId = 'install' | 'update' | 'remove' | 'otherUpdates' | 'reinstall' | 'backup';

export type Cards = Record<CardId, boolean>;

/** The cards' ticks when the dialog opens. */
export function initialCards(rows: readonly PackageRow[], selected: readonly string[]): Cards {
  return { install: true, update: true, remove: true, otherUpdates: false, reinstall: false, backup: backupStartsTicked(rows, selected) };
}

/** Whether a card is disabled (shown faded and unticked): its group is empty; the backup card never is. */
export function cardDisabled(card: CardId, g: StartGroups): boolean {
  switch (card) {
    case 'install':
      return g.install.length === 0;
    case 'update':
      return g.update.length === 0;
    case 'remove':
      return g.remove.length === 0;
    case 'otherUpdates':
      return g.otherUpdates.length === 0;
    case 'reinstall':
      return g.installed.length === 0;
    case 'backup':
      return false;
  }
}

/** A card's tick as it counts: a disabled card is unticked. */
export const cardOn = (cards: Cards, card: CardId, g: StartGroups) => cards[card] && !cardDisabled(card, g);

const versionRecord = (p: GuiPackage): VersionRecord => ({ name: p.name, display_name: p.display_name, version: p.version });

/** The answer of "Start" for the rows, the selection, the cards and the track. */
export function startAnswer(rows: readonly PackageRow[], selected: readonly string[], cards: Cards, track: Track): StartActionPlan {
  // An empty update group moves nothing, so the card's own tick decides.
  const g = startGroups(rows, selected, cards.update);
  const install: VersionRecord[] = [];
  const taken = new Set<string>();
  let incompatible = false;
  const take = (row: PackageRow, upgradeOnly: boolean) => {
    if (taken.has(row.id)) return;
    const t = targetOf(row, track);
    if (t.status === 'none' || (upgradeOnly && t.status !== 'upgradable')) return;
    taken.add(row.id);
    install.push(versionRecord(t.pkg));
    incompatible ||= t.hasUnityIncompatibleLatest;
  };
  if (cardOn(cards, 'install', g)) for (const r of g.install) take(r, false);
  if (cardOn(cards, 'update', g)) for (const r of g.update) take(r, true);
  if (cardOn(cards, 'otherUpdates', g)) for (const r of g.otherUpdates) take(r, true);
  return {
    removeIds: cardOn(cards, 'remove', g) ? g.remove.map((r) => r.id) : [],
    install,
    hasUnityIncompatibleLatest: incompatible,
    reinstallAll: cardOn(cards, 'reinstall', g),
    backupFirst: cards.backup,
  };
}

/** "Start" is disabled when the answer neither removes nor installs anything and reinstalls nothing. */
export const startDisabled = (a: StartActionPlan) => a.removeIds.length === 0 && a.install.length === 0 && !a.reinstallAll;

/** The footer's account of what "Start" will do. */
export function footerText(a: StartActionPlan, t: Translate): string {
  const parts = [t('projects:manage:bulk:footer:remove', { count: a.removeIds.length }), t('projects:manage:bulk:footer:install', { count: a.install.length })];
  if (a.backupFirst) parts.unshift(t('projects:manage:bulk:footer:backup'));
  if (a.reinstallAll) parts.push(t('projects:manage:bulk:footer:reinstall'));
  return parts.join(' · ');
}

/** The names a ticked card lists: up to `max`, and how many more there are. */
export function listedNames(names: readonly string[], max = 8): { shown: string[]; more: number } {
  return { shown: names.slice(0, max), more: Math.max(0, names.length - max) };
}
