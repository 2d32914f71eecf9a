// The dialog service: one root holds every open dialog; flows open dialogs
// through handles and wait for their answers.
import { useEffect, useState, type ComponentType, type ReactNode } from 'react';
import { Dialog } from 'radix-ui';
import { X } from 'lucide-react';

export interface DialogController<R> {
  close(value: R): void;
  error(reason: unknown): void;
  closing: boolean;
}
export type AskComponent<I, R> = ComponentType<I & { dialog: DialogController<R> }>;

interface Entry {
  key: number;
  content: ReactNode;
  closing: boolean;
  hideClose: boolean;
  dismiss: () => void;
}

let setEntries: ((f: (e: Entry[]) => Entry[]) => void) | null = null;
let nextKey = 1;
const CLOSING_KEEP_MS = 2000;

export function DialogRoot() {
  const [entries, set] = useState<Entry[]>([]);
  useEffect(() => {
    if (setEntries) throw new Error('Multiple DialogRoot is mounted');
    setEntries = set;
    return () => {
      setEntries = null;
    };
  }, []);
  return (
    <>
      {entries.map((e) => (
        <Dialog.Root key={e.key} open={!e.closing} onOpenChange={(open) => !open && e.dismiss()}>
          <Dialog.Portal>
            <Dialog.Overlay className="fixed inset-0 z-50 bg-[rgb(3_4_8/0.66)] backdrop-blur-[3px]" />
            <Dialog.Content
              aria-describedby={undefined}
              // A field marked data-own-escape uses Escape itself (an editor cancels its edit).
              onEscapeKeyDown={(ev) => {
                if (ev.target instanceof Element && ev.target.closest('[data-own-escape]')) ev.preventDefault();
              }}
              className="ov-dialog fixed left-1/2 top-1/2 z-50 max-h-[calc(100vh-2rem)] w-[calc(100vw-2rem)] max-w-[48rem] -translate-x-1/2 -translate-y-1/2 overflow-auto rounded-2xl bg-card p-6 shadow-2xl"
            >
              {e.content}
              {!e.hideClose && (
                <Dialog.Close aria-label="Close" className="absolute right-3 top-3 rounded p-1 hover:bg-muted">
                  <X size={16} />
                </Dialog.Close>
              )}
            </Dialog.Content>
          </Dialog.Portal>
        </Dialog.Root>
      ))}
    </>
  );
}

export function DialogHeader({ children }: { children: ReactNode }) {
  return <div className="flex flex-col gap-1.5 pr-6">{children}</div>;
}
export function DialogTitle({ children }: { children: ReactNode }) {
  return <Dialog.Title className="text-xl font-semibold compact:text-lg">{children}</Dialog.Title>;
}
export function DialogDescription({ children }: { children: ReactNode }) {
  return <p className="text-sm text-muted-foreground">{children}</p>;
}
export function DialogFooter({ children }: { children: ReactNode }) {
  return <div className="mt-4 flex flex-wrap justify-end gap-2 border-t border-border pt-4">{children}</div>;
}

export interface DialogHandle {
  /** With `locked`, the content can only be left by the flow (no close button, no dismissal). */
  replace(content: ReactNode, options?: { locked?: boolean }): void;
  ask<I extends object, R>(component: AskComponent<I, R>, inputs: I): Promise<R | undefined>;
  askClosing<I extends object, R>(component: AskComponent<I, R>, inputs: I): Promise<R | undefined>;
  close(): void;
  [Symbol.dispose](): void;
}

export function showDialog(first?: ReactNode): DialogHandle {
  if (!setEntries) throw new Error('No Root is mounted');
  const key = nextKey++;
  let opened = false;
  let asking: ((v: undefined) => void) | null = null;
  const update = (content: ReactNode, hideClose: boolean, locked = false) => {
    const set = setEntries;
    if (!set) throw new Error('No Root is mounted');
    // Locked content (work that cannot be stopped) has no close button and ignores dismissal.
    const entry: Entry = { key, content, closing: false, hideClose: hideClose || locked, dismiss: locked ? () => {} : () => handle.close() };
    // The updater may run later, during a render: it decides by the list itself, not by `opened`.
    set((list) => (list.some((e) => e.key === key) ? list.map((e) => (e.key === key ? entry : e)) : [...list, entry]));
    opened = true;
  };
  const ask = <I extends object, R>(Component: AskComponent<I, R>, inputs: I, closeAfter: boolean) => {
    if (asking) return Promise.reject(new Error('another ask in progress'));
    return new Promise<R | undefined>((resolve, reject) => {
      const settle = () => {
        asking = null;
      };
      asking = (v) => {
        settle();
        resolve(v);
      };
      const controller: DialogController<R> = {
        closing: false,
        close(value) {
          if (!asking) return;
          settle();
          if (closeAfter) handle.close();
          else update(<Component {...inputs} dialog={{ ...controller, closing: true }} />, true);
          resolve(value);
        },
        error(reason) {
          if (!asking) return;
          settle();
          handle.close();
          reject(reason);
        },
      };
      update(<Component {...inputs} dialog={controller} />, false);
    });
  };
  const handle: DialogHandle = {
    replace(content, options) {
      if (asking) throw new Error('another ask in progress');
      update(content, false, options?.locked === true);
    },
    ask: (c, i) => ask(c, i, false),
    askClosing: (c, i) => ask(c, i, true),
    close() {
      const pending = asking;
      if (pending) pending(undefined);
      if (!opened || !setEntries) return;
      const set = setEntries;
      set((list) => list.map((e) => (e.key === key ? { ...e, closing: true } : e)));
      setTimeout(() => set((list) => list.filter((e) => e.key !== key)), CLOSING_KEEP_MS);
      opened = false;
    },
    [Symbol.dispose]() {
      handle.close();
    },
  };
  if (first !== undefined) update(first, false);
  return handle;
}

export function openSingleDialog<I extends object, R>(component: AskComponent<I, R>, inputs: I): Promise<R | undefined> {
  return showDialog().askClosing(component, inputs);
}
