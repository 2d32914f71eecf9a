// The downloads indicator, the update bell and the release-notes poll.
import { useEffect, useState } from 'react';
import { Bell } from 'lucide-react';
import { Popover } from 'radix-ui';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import i18next from 'i18next';
import { commands } from '../bridge/invoke';
import { badgeText } from '../lib/downloads';
import { painted } from '../lib/reveal';
import { errorMessage } from '../lib/errors';
import { notesToAnnounce, unseenNotes, type ReleaseNote, type UpdateRelease } from '../lib/update';
import { toastInfoDetail, toastNormal, toastThrownError } from './toasts';
import { Spinner } from './dialogParts';
import { withPageTexts } from '../i18n';

/** The update dialog's code comes with its first opening. */
const openUpdateDialogLater = (release: UpdateRelease) => withPageTexts(import('./UpdateDialog')).then((m) => m.openUpdateDialog(release));

export { DownloadsIndicator } from './Downloads';

const NOTES_POLL_MS = 600000;
const WIGGLE_MS = 650;

const list = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

function useReleaseNotes() {
  return useQuery({ queryKey: ['updatesList'], queryFn: async () => list<ReleaseNote>(await commands.updatesList()), refetchInterval: NOTES_POLL_MS });
}
function useLastSeen() {
  return useQuery({ queryKey: ['updatesLastSeenAt'], queryFn: async () => Number(await commands.updatesLastSeenGet()) || 0 });
}

// Notes announced by this page; a reload announces unseen notes again.
const announced = new Set<string>();

/**
 * Announces new release notes as toasts, and tells the bell: once the notes and the time they
 * were last seen are both read (a last-seen time never read counts every note as unseen, as the
 * bell does) and the revealed window has painted, so that a toast neither runs out in a
 * hidden window nor waits on work a re-render could drop.
 */
export function ReleaseNotesPoll() {
  const notes = useReleaseNotes();
  const seen = useLastSeen();
  const [shown, setShown] = useState(false);
  useEffect(() => {
    let alive = true;
    void painted.then(() => alive && setShown(true));
    return () => {
      alive = false;
    };
  }, []);
  const seenAt = seen.data ?? (seen.isError ? 0 : undefined);
  useEffect(() => {
    if (!shown || !notes.data || seenAt === undefined) return;
    const fresh = notesToAnnounce(notes.data, seenAt, announced);
    for (const n of fresh) {
      announced.add(n.id);
      toastInfoDetail(n.title, n.body);
    }
    if (fresh.length > 0) document.dispatchEvent(new Event('update-available'));
  }, [shown, notes.data, seenAt]);
  return null;
}

/** Checks for an update of the program: the update dialog, or "No updates available.". */
export async function checkForUpdate(): Promise<void> {
  try {
    const release = await commands.utilCheckForUpdate<UpdateRelease | null>();
    if (!release) toastNormal(i18next.t('check update:toast:no updates'));
    else await openUpdateDialogLater(release);
  } catch (e) {
    toastThrownError(e);
  }
}

export function UpdateBell() {
  const client = useQueryClient();
  const notes = useReleaseNotes();
  const seen = useLastSeen();
  const [open, setOpen] = useState(false);
  const [wiggle, setWiggle] = useState(false);
  const unseen = unseenNotes(notes.data, seen.data).length;
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onAvailable = () => {
      setWiggle(true);
      clearTimeout(timer);
      timer = setTimeout(() => setWiggle(false), WIGGLE_MS);
    };
    document.addEventListener('update-available', onAvailable);
    return () => {
      document.removeEventListener('update-available', onAvailable);
      clearTimeout(timer);
    };
  }, []);
  const onOpenChange = (next: boolean) => {
    setOpen(next);
    if (!next) return;
    commands
      .updatesMarkSeen({ at: Date.now() })
      .catch(() => {})
      .finally(() => void client.invalidateQueries({ queryKey: ['updatesLastSeenAt'] }));
  };
  const items = notes.data ?? [];
  return (
    <Popover.Root open={open} onOpenChange={onOpenChange}>
      <Popover.Trigger asChild>
        <button
          aria-label="Updates"
          title="Updates"
          className={`relative flex size-8 items-center justify-center rounded-md text-muted-foreground hover:bg-muted ${wiggle ? 'bell-wiggle' : ''}`}
        >
          <Bell size={16} />
          {unseen > 0 && <span className="absolute -right-1 -top-1 rounded-full bg-destructive px-1 text-[10px] text-white">{badgeText(unseen)}</span>}
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          side="top"
          align="start"
          sideOffset={6}
          className="z-50 w-72 rounded-md border border-border bg-card p-2 text-sm text-foreground shadow-lg"
        >
          {items.length === 0 && notes.isPending ? (
            // Not answered yet (a failed check is tried again first): nothing is known to be caught up.
            <p className="flex items-center px-2 py-1.5" data-notes-checking>
              <Spinner />
            </p>
          ) : items.length === 0 && notes.isError ? (
            // A list that could not be read is no empty list: the failure, and why.
            <p className="px-2 py-1.5 text-warning" data-notes-failed>
              Couldn't check for release notes: {errorMessage(notes.error, (id, args) => i18next.t(id, args) as string)}
            </p>
          ) : items.length === 0 ? (
            <p className="px-2 py-1.5 text-muted-foreground">You're all caught up.</p>
          ) : (
            <ul className="flex max-h-72 flex-col gap-0.5 overflow-auto">
              {items.map((n) => (
                <li key={n.id}>
                  <button
                    type="button"
                    className="w-full rounded px-2 py-1.5 text-left hover:bg-muted"
                    onClick={() => {
                      setOpen(false);
                      void checkForUpdate();
                    }}
                  >
                    {n.title}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
