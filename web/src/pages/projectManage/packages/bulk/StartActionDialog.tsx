// The "Start action" dialog: the option cards that turn the selection into
// one run of changes, the track choice and the footer that says what "Start"
// will do. It answers the plan, or null when cancelled.
import { useMemo, useState, type ComponentType } from 'react';
import { Archive, CircleArrowUp, ListChecks, PackagePlus, RotateCcw, Trash2 } from 'lucide-react';
import {
  cardDisabled,
  cardOn,
  footerText,
  initialCards,
  listedNames,
  offersTrackChoice,
  startAnswer,
  startDisabled,
  startGroups,
  type CardId,
  type Cards,
  type StartGroups,
  type Track,
} from '../../../../lib/bulkActions';
import type { StartActionPlan } from '../../../../lib/changes';
import type { PackageRow } from '../../../../lib/packageRows';
import { Button } from '../../../../ui/dialogParts';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from '../../../../ui/dialogs';
import { translatePlain as tp } from '../../../../ui/translate';

interface CardDef {
  id: CardId;
  icon: ComponentType<{ size?: number; className?: string; 'aria-hidden'?: boolean }>;
  text: string;
  /** The rows the card names and counts; null for a card without count. */
  rows: (g: StartGroups) => PackageRow[] | null;
  named: boolean;
}

const CARDS: readonly CardDef[] = [
  { id: 'install', icon: PackagePlus, text: 'install', rows: (g) => g.install, named: true },
  { id: 'update', icon: CircleArrowUp, text: 'update', rows: (g) => g.update, named: true },
  { id: 'remove', icon: Trash2, text: 'remove', rows: (g) => g.remove, named: true },
  { id: 'otherUpdates', icon: ListChecks, text: 'other updates', rows: (g) => g.otherUpdates, named: true },
  { id: 'reinstall', icon: RotateCcw, text: 'reinstall', rows: (g) => g.installed, named: false },
  { id: 'backup', icon: Archive, text: 'backup', rows: () => null, named: false },
];

function Card({ def, groups, cards, onToggle }: { def: CardDef; groups: StartGroups; cards: Cards; onToggle: (on: boolean) => void }) {
  const disabled = cardDisabled(def.id, groups);
  const on = cardOn(cards, def.id, groups);
  const rows = def.rows(groups);
  const names = on && def.named && rows ? listedNames(rows.map((r) => r.displayName)) : null;
  const Icon = def.icon;
  return (
    <label
      data-card={def.id}
      data-ticked={on || undefined}
      className={`flex gap-3 rounded-lg border p-3 ${on ? 'border-primary/50 bg-primary/5' : 'border-border'} ${disabled ? 'opacity-50' : 'cursor-pointer hover:bg-muted/50'}`}
    >
      <input type="checkbox" className="mt-0.5 size-4 shrink-0 accent-primary" checked={on} disabled={disabled} onChange={(e) => onToggle(e.target.checked)} />
      <div className="flex min-w-0 flex-1 flex-col gap-1">
        <div className="flex items-center gap-2">
          <Icon size={16} aria-hidden className="shrink-0 text-muted-foreground" />
          <span className="font-medium">{tp(`projects:manage:bulk:card:${def.text}`)}</span>
          {rows !== null && (
            <span data-card-count className="rounded-full bg-muted px-2 text-xs tabular-nums">
              {rows.length}
            </span>
          )}
        </div>
        <span className="text-sm text-muted-foreground">{tp(`projects:manage:bulk:card:${def.text} description`)}</span>
        {names && names.shown.length > 0 && (
          <span className="flex flex-wrap gap-1 pt-1">
            {names.shown.map((n, i) => (
              <span key={i} data-card-name className="rounded border border-border bg-muted/60 px-1.5 text-xs">
                {n}
              </span>
            ))}
            {names.more > 0 && <span className="px-1 text-xs text-muted-foreground">{tp('projects:manage:bulk:more', { count: names.more })}</span>}
          </span>
        )}
      </div>
    </label>
  );
}

function StartActionDialog({
  rows,
  selected,
  dialog,
}: {
  rows: readonly PackageRow[];
  selected: readonly string[];
  dialog: DialogController<StartActionPlan | null>;
}) {
  const [cards, setCards] = useState<Cards>(() => initialCards(rows, selected));
  const [track, setTrack] = useState<Track>('latest');
  const groups = useMemo(() => startGroups(rows, selected, cards.update), [rows, selected, cards.update]);
  const answer = useMemo(() => startAnswer(rows, selected, cards, track), [rows, selected, cards, track]);
  const trackButton = (t: Track) => (
    <button
      type="button"
      aria-pressed={track === t}
      data-track={t}
      onClick={() => setTrack(t)}
      className={`rounded-md border px-2 py-0.5 text-xs ${track === t ? 'border-primary bg-primary text-primary-foreground' : 'border-border hover:bg-muted'}`}
    >
      {tp(`projects:manage:bulk:track:${t}`)}
    </button>
  );
  return (
    <div className="flex flex-col gap-3" data-start-action-dialog>
      <DialogHeader>
        <DialogTitle>{tp('projects:manage:bulk:start action')}</DialogTitle>
        <DialogDescription>{tp('projects:manage:bulk:dialog description')}</DialogDescription>
      </DialogHeader>
      <div className="flex max-h-[52vh] flex-col gap-2 overflow-y-auto pr-1">
        {CARDS.map((def) => (
          <Card key={def.id} def={def} groups={groups} cards={cards} onToggle={(on) => setCards((c) => ({ ...c, [def.id]: on }))} />
        ))}
      </div>
      {offersTrackChoice(groups) && (
        <div className="flex items-center gap-2 text-sm" data-track-choice>
          <span>{tp('projects:manage:bulk:track')}</span>
          {trackButton('latest')}
          {trackButton('stable')}
        </div>
      )}
      <DialogFooter>
        <span className="mr-auto self-center text-sm text-muted-foreground" data-start-footer>
          {footerText(answer, tp)}
        </span>
        <Button onClick={() => dialog.close(null)}>{tp('general:button:cancel')}</Button>
        <Button variant="primary" disabled={startDisabled(answer)} onClick={() => dialog.close(answer)}>
          {tp('projects:manage:bulk:start')}
        </Button>
      </DialogFooter>
    </div>
  );
}

/** Opens the dialog for the rows and the selection (which may be empty); null or no answer when cancelled. */
export const confirmStartAction = (rows: readonly PackageRow[], selected: readonly string[]) => openSingleDialog(StartActionDialog, { rows, selected });
