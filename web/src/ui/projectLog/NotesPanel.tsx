// The Notes panel: free-text notes of a project (or Blender version), newest
// first, added, edited one at a time, deleted and cleared.
import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { Pencil, StickyNote, Trash2 } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import { composerKeyAction, composerText, newestFirst, type LogNote } from '../../lib/activity';
import { SectionCard } from '../widgets';
import { Button } from '../dialogParts';
import { toastSuccess, toastThrownError } from '../toasts';
import { translatePlain } from '../translate';
import { confirmClear, IconButton, invalidateLog, useProjectLog, When, type LogTarget } from './shared';

function NoteEditor({ note, onSave, onCancel }: { note: LogNote; onSave: (text: string) => Promise<void>; onCancel: () => void }) {
  const { t } = useTranslation();
  const [text, setText] = useState(note.text);
  const [saving, setSaving] = useState(false);
  const save = async () => {
    if (saving) return;
    const send = composerText(text);
    if (send === null) {
      onCancel();
      return;
    }
    setSaving(true);
    try {
      await onSave(send);
    } finally {
      setSaving(false);
    }
  };
  return (
    // The editor keeps Escape to itself: it cancels the edit, not the dialog around the panel.
    <div className="flex flex-col gap-2" data-own-escape>
      <textarea
        aria-label="Edit note"
        autoFocus
        rows={3}
        className="w-full resize-y rounded-md border border-border bg-transparent px-2 py-1 text-sm"
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          const action = composerKeyAction('edit', e.nativeEvent);
          if (!action) return;
          e.preventDefault();
          if (action === 'cancel') onCancel();
          else void save();
        }}
      />
      <div className="flex justify-end gap-2">
        <Button onClick={onCancel}>{t('general:button:cancel')}</Button>
        <Button variant="primary" disabled={composerText(text) === null || saving} onClick={() => void save()}>
          {t('general:button:save')}
        </Button>
      </div>
    </div>
  );
}

export function NotesPanel({ target, className = '' }: { target: LogTarget; className?: string }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const log = useProjectLog(target);
  const { identifier } = target;
  const [text, setText] = useState('');
  const [adding, setAdding] = useState(false);
  const [editing, setEditing] = useState<string | null>(null);
  const notes = newestFirst(log.notes);
  const send = composerText(text);

  const add = async () => {
    if (send === null || adding) return;
    setAdding(true);
    try {
      await commands.projectLogsAddNote({ identifier, text: send });
      setText('');
      void invalidateLog(client, identifier);
    } catch (e) {
      toastThrownError(e);
    } finally {
      setAdding(false);
    }
  };
  const save = async (id: string, changed: string) => {
    try {
      await commands.projectLogsEditNote({ identifier, id, text: changed });
      setEditing(null);
      void invalidateLog(client, identifier);
    } catch (e) {
      // The editor stays open with the text as typed.
      toastThrownError(e);
    }
  };
  const remove = async (id: string) => {
    setEditing(null);
    try {
      await commands.projectLogsDeleteNote({ identifier, id });
    } catch (e) {
      toastThrownError(e);
    }
    void invalidateLog(client, identifier);
  };
  const clear = async () => {
    if (!(await confirmClear('notes'))) return;
    try {
      await commands.projectLogsClearNotes({ identifier });
      setEditing(null);
      toastSuccess(translatePlain('logs:toast:cleared notes'));
    } catch (e) {
      toastThrownError(e);
    }
    void invalidateLog(client, identifier);
  };

  const actions =
    log.notes.length > 0 ? (
      <IconButton label={t('logs:notes:tooltip:clear')} className="hover:text-destructive" onClick={() => void clear()}>
        <Trash2 />
      </IconButton>
    ) : null;

  return (
    <div className={className} data-notes-panel={identifier}>
      <SectionCard title={t('logs:notes:title')} icon={<StickyNote />} action={actions} className="h-full">
        <div className="mb-2 flex flex-col gap-1.5">
          <textarea
            aria-label="New note"
            rows={2}
            className="w-full resize-y rounded-md border border-border bg-transparent px-2 py-1 text-sm"
            placeholder="Write a note…"
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (composerKeyAction('note', e.nativeEvent) !== 'submit') return;
              e.preventDefault();
              void add();
            }}
          />
          <div className="flex items-center justify-between gap-2">
            <span className="text-xs text-muted-foreground">Ctrl+Enter to add</span>
            <button
              type="button"
              className="h-7 rounded-md bg-primary px-3 text-xs font-medium text-primary-foreground disabled:opacity-50"
              disabled={send === null || adding}
              onClick={() => void add()}
            >
              {t('logs:notes:button:add note')}
            </button>
          </div>
        </div>
        {notes.length === 0 ? (
          <div className="flex flex-col items-center gap-2 py-6 text-sm text-muted-foreground" data-notes-empty>
            <StickyNote size={20} aria-hidden />
            {t('logs:notes:empty')}
          </div>
        ) : (
          <ul className="flex max-h-96 flex-col gap-2 overflow-y-auto pr-1">
            {notes.map((note) => (
              <li key={note.id} className="group/note rounded-md border border-border border-l-4 border-l-amber-500 bg-card p-2" data-note={note.id}>
                {editing === note.id ? (
                  <NoteEditor note={note} onSave={(changed) => save(note.id, changed)} onCancel={() => setEditing(null)} />
                ) : (
                  <>
                    <button
                      type="button"
                      title={t('logs:notes:tooltip:click to edit')}
                      className="block w-full cursor-text whitespace-pre-wrap break-words text-left text-sm"
                      onClick={() => setEditing(note.id)}
                      data-note-text
                    >
                      {note.text}
                    </button>
                    <div className="mt-1 flex items-center gap-1 text-xs text-muted-foreground">
                      <span className="flex-1">
                        <When at={note.at} />
                      </span>
                      <span className="flex gap-0.5 opacity-0 group-hover/note:opacity-100 focus-within:opacity-100">
                        <IconButton label={t('logs:notes:tooltip:click to edit')} onClick={() => setEditing(note.id)}>
                          <Pencil />
                        </IconButton>
                        <IconButton label={t('logs:notes:tooltip:delete note')} className="hover:text-destructive" onClick={() => void remove(note.id)}>
                          <Trash2 />
                        </IconButton>
                      </span>
                    </div>
                  </>
                )}
              </li>
            ))}
          </ul>
        )}
      </SectionCard>
    </div>
  );
}
