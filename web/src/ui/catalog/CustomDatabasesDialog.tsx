// The user's own package databases: the list with its switches and remove
// buttons, and the form that adds a listing, with a header when it needs a
// login. Each change builds the catalog again.
import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { KeyRound, Trash2 } from 'lucide-react';
import { commands } from '../../bridge/invoke';
import type { CustomDatabase } from '../../lib/catalog';
import { Button } from '../dialogParts';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle, openSingleDialog, type DialogController } from '../dialogs';
import { toastSuccess, toastThrownError } from '../toasts';
import { translatePlain as tp } from '../translate';
import { CUSTOM_DATABASES_KEY, fetchFreshCatalog, useCustomDatabases } from './queries';
import './texts';

const K = 'custom databases:';
const FIELD = 'h-9 w-full min-w-0 rounded-md border border-border bg-transparent px-2 text-sm outline-none focus:ring-2 focus:ring-primary/50';

function CustomDatabases({ dialog }: { dialog: DialogController<true> }) {
  const client = useQueryClient();
  const databases = useCustomDatabases();
  const [busy, setBusy] = useState(false);
  const [name, setName] = useState('');
  const [url, setUrl] = useState('');
  const [headerName, setHeaderName] = useState('');
  const [headerValue, setHeaderValue] = useState('');

  // One change at a time; each is followed by a fresh catalog.
  const run = async (change: () => Promise<unknown>, done: string, after?: () => void) => {
    if (busy) return;
    setBusy(true);
    try {
      try {
        await change();
      } catch (e) {
        toastThrownError(e);
        await client.invalidateQueries({ queryKey: CUSTOM_DATABASES_KEY });
        return;
      }
      after?.();
      await client.invalidateQueries({ queryKey: CUSTOM_DATABASES_KEY });
      await fetchFreshCatalog(client);
      toastSuccess(tp(done));
    } catch (e) {
      toastThrownError(e);
    } finally {
      setBusy(false);
    }
  };
  // The switch shows its new state at once; a failed change reads the list again.
  const setEnabled = (id: string, enabled: boolean) => {
    client.setQueryData<CustomDatabase[]>(CUSTOM_DATABASES_KEY, (list) => list?.map((d) => (d.id === id ? { ...d, enabled } : d)));
    void run(() => commands.customDatabaseSetEnabled({ id, enabled }), enabled ? `${K}toast:enabled` : `${K}toast:disabled`);
  };
  const add = () =>
    run(
      () => commands.customDatabaseAdd({ name, url: url.trim(), headerName: headerName || null, headerValue: headerValue || null }),
      `${K}toast:added`,
      () => {
        setName('');
        setUrl('');
        setHeaderName('');
        setHeaderValue('');
      },
    );

  return (
    <div className="flex flex-col gap-3" data-custom-databases>
      <DialogHeader>
        <DialogTitle>{tp(`${K}title`)}</DialogTitle>
        <DialogDescription>{tp(`${K}description`)}</DialogDescription>
      </DialogHeader>
      <ul className="flex max-h-60 flex-col gap-1 overflow-auto" aria-label={tp(`${K}title`)}>
        {databases.length === 0 ? (
          <li className="py-3 text-center text-sm text-muted-foreground">{tp(`${K}empty state`)}</li>
        ) : (
          databases.map((d) => (
            <li key={d.id} className="flex items-center gap-2 rounded-md border border-border px-2 py-1.5 text-sm" data-database={d.id}>
              <input
                type="checkbox"
                aria-label={`${d.name} enabled`}
                checked={d.enabled}
                disabled={busy}
                onChange={(e) => setEnabled(d.id, e.target.checked)}
              />
              <span className="font-medium">{d.name}</span>
              {d.kind === 'vpmm_private' && <span className="rounded bg-muted px-1.5 text-xs">{tp(`${K}badge:vpmm account`)}</span>}
              {d.has_credentials && <KeyRound size={14} aria-label="Has credentials" data-credentials className="shrink-0 text-amber-500" />}
              <span className="min-w-0 flex-1 truncate text-muted-foreground" title={d.url}>
                {d.url}
              </span>
              <button
                type="button"
                title="Remove"
                aria-label="Remove"
                disabled={busy}
                className="rounded p-1 hover:bg-muted disabled:opacity-50"
                onClick={() => void run(() => commands.customDatabaseRemove({ id: d.id }), `${K}toast:removed`)}
              >
                <Trash2 size={14} />
              </button>
            </li>
          ))
        )}
      </ul>
      <form
        className="flex flex-col gap-2 rounded-md border border-border p-3"
        onSubmit={(e) => {
          e.preventDefault();
          if (url.trim()) void add();
        }}
      >
        <h3 className="text-sm font-semibold">{tp(`${K}add heading`)}</h3>
        <p className="text-xs text-muted-foreground">{tp(`${K}add description`)}</p>
        <input
          className={FIELD}
          aria-label="Name"
          placeholder={tp(`${K}placeholder:name`)}
          value={name}
          disabled={busy}
          onChange={(e) => setName(e.target.value)}
        />
        <input
          className={FIELD}
          aria-label="URL"
          placeholder="https://example.com/vpm/index.json"
          value={url}
          disabled={busy}
          onChange={(e) => setUrl(e.target.value)}
        />
        <div className="flex gap-2">
          <label className="flex min-w-0 flex-1 flex-col gap-1 text-xs">
            {tp(`${K}label:header name`)}
            <input
              className={FIELD}
              placeholder={tp(`${K}placeholder:header name`)}
              value={headerName}
              disabled={busy}
              onChange={(e) => setHeaderName(e.target.value)}
            />
          </label>
          <label className="flex min-w-0 flex-1 flex-col gap-1 text-xs">
            {tp(`${K}label:header value`)}
            <input
              className={FIELD}
              type="password"
              autoComplete="off"
              placeholder={tp(`${K}placeholder:header value`)}
              value={headerValue}
              disabled={busy}
              onChange={(e) => setHeaderValue(e.target.value)}
            />
          </label>
        </div>
        <div className="flex justify-end">
          <Button type="submit" variant="primary" disabled={busy || !url.trim()}>
            Add
          </Button>
        </div>
      </form>
      <DialogFooter>
        <Button onClick={() => dialog.close(true)}>Close</Button>
      </DialogFooter>
    </div>
  );
}

export function openCustomDatabasesDialog() {
  return openSingleDialog(CustomDatabases, {}).catch(toastThrownError);
}
