// How each kind of change looks: its icon and its colours.
import type { LucideIcon } from 'lucide-react';
import { CircleArrowDown, CircleArrowUp, Plus, RefreshCw, Trash2 } from 'lucide-react';
import { ChangeKind } from '../../lib/changes';

interface KindLook {
  icon: LucideIcon;
  /** The text colour of the kind's icon and label. */
  tone: string;
  /** The pill's border and background. */
  pill: string;
}

const EMERALD: Omit<KindLook, 'icon'> = { tone: 'text-emerald-500', pill: 'border-emerald-500/40 bg-emerald-500/10' };
const WARNING: Omit<KindLook, 'icon'> = { tone: 'text-warning', pill: 'border-warning/40 bg-warning/10' };
const SKY: Omit<KindLook, 'icon'> = { tone: 'text-sky-500', pill: 'border-sky-500/40 bg-sky-500/10' };
const DESTRUCTIVE: Omit<KindLook, 'icon'> = { tone: 'text-destructive', pill: 'border-destructive/40 bg-destructive/10' };
const MUTED: Omit<KindLook, 'icon'> = { tone: 'text-muted-foreground', pill: 'border-border bg-muted' };

export const KIND_LOOKS: Readonly<Record<ChangeKind, KindLook>> = {
  [ChangeKind.Install]: { icon: Plus, ...EMERALD },
  [ChangeKind.MajorUpgrade]: { icon: CircleArrowUp, ...WARNING },
  [ChangeKind.Upgrade]: { icon: CircleArrowUp, ...SKY },
  [ChangeKind.Downgrade]: { icon: CircleArrowDown, ...WARNING },
  [ChangeKind.Remove]: { icon: Trash2, ...DESTRUCTIVE },
  [ChangeKind.RemoveUnused]: { icon: Trash2, ...DESTRUCTIVE },
  [ChangeKind.RemoveLegacy]: { icon: Trash2, ...DESTRUCTIVE },
  [ChangeKind.Reinstall]: { icon: RefreshCw, ...MUTED },
};
