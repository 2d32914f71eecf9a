// The add-repository flows: one repository with request headers (also
// started by deep links and the project manage page), several pasted
// addresses, an imported list, and the export. Each flow uses one dialog of
// the stack and replaces its content step by step.
import './texts';
import { useEffect, useState, useSyncExternalStore, type FormEvent, type ReactNode } from 'react';
import type { QueryClient } from '@tanstack/react-query';
import { Accordion } from 'radix-ui';
import { ChevronDown, Minus, Plus } from 'lucide-react';
import { callAsyncCommand, commands } from '../../bridge/invoke';
import {
  bulkLines,
  checkHeaders,
  duplicateName,
  fetchLabel,
  maskValue,
  removeHeaderRow,
  skippedLinesText,
  type DownloadRepositoryResult,
  type HeaderProblem,
  type HeaderRow,
  type RepositoryDescriptor,
} from '../../lib/repositories';
import { Button, Spinner } from '../../ui/dialogParts';
import {
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  showDialog,
  type AskComponent,
  type DialogController,
  type DialogHandle,
} from '../../ui/dialogs';
import { toastError, toastSuccess, toastThrownError } from '../../ui/toasts';
import { translatePlain as tp, translateRich } from '../../ui/translate';

const K = 'vpm repositories:';
const EXAMPLE_URL = 'https://vpm.example.com/index.json';
const INPUT = 'w-full rounded-md border border-border bg-background px-2.5 py-1.5 text-sm outline-none focus:ring-2 focus:ring-primary/50';

function invalidateRepositories(client: QueryClient) {
  void client.invalidateQueries({ queryKey: ['environmentRepositoriesInfo'] });
  void client.invalidateQueries({ queryKey: ['environmentPackages'] });
}

/** A form whose Enter submits, a dialog's usual shape. */
function Form({ onSubmit, children }: { onSubmit: () => void; children: ReactNode }) {
  return (
    <form
      className="flex flex-col gap-3"
      onSubmit={(e: FormEvent) => {
        e.preventDefault();
        onSubmit();
      }}
    >
      {children}
    </form>
  );
}

// ---- a step that waits ----

/**
 * A step the flow ends itself (`end`), or the user ends by Cancel or by
 * dismissing the dialog (`answer` settles with "cancel" or nothing).
 */
type StepInputs = { bind: (c: DialogController<string>) => void; cancel: () => void };
function waitStep<I extends object>(handle: DialogHandle, component: AskComponent<I & StepInputs, string>, inputs: I) {
  let controller: DialogController<string> | null = null;
  const step: StepInputs = { bind: (c) => (controller = c), cancel: () => handle.close() };
  const answer = handle.ask(component, { ...inputs, ...step } as I & StepInputs);
  return { answer, end: () => controller?.close('done') };
}

function Waiting({ text, cancellable, dialog, bind, cancel }: { text: string; cancellable: boolean; dialog: DialogController<string> } & StepInputs) {
  bind(dialog);
  return (
    <div className="flex flex-col gap-3">
      <DialogHeader>
        <DialogTitle>{tp(`${K}button:add repository`)}</DialogTitle>
      </DialogHeader>
      <div className="flex items-center gap-2 text-sm">
        <Spinner />
        {text}
      </div>
      {cancellable && (
        <DialogFooter>
          <Button autoFocus disabled={dialog.closing} onClick={cancel}>
            Cancel
          </Button>
        </DialogFooter>
      )}
    </div>
  );
}

// ---- one repository ----

export interface AddForm {
  url: string;
  headers: Record<string, string>;
}

const PROBLEM_KEYS: Record<HeaderProblem, string> = {
  'invalid name': `${K}hint:invalid header names`,
  'duplicate name': `${K}hint:duplicate headers`,
  'invalid value': `${K}hint:invalid header values`,
};

function AddRepositoryForm({ initial, dialog }: { initial?: RepositoryDescriptor; dialog: DialogController<AddForm> }) {
  const [url, setUrl] = useState(initial?.url ?? '');
  const given = Object.entries(initial?.headers ?? {});
  const [rows, setRows] = useState<HeaderRow[]>(given.length ? given.map(([name, value]) => ({ name, value })) : [{ name: '', value: '' }]);
  const { problems, headers } = checkHeaders(rows);
  const trimmed = url.trim();
  const ok = trimmed !== '' && problems.length === 0 && !dialog.closing;
  const setRow = (i: number, row: Partial<HeaderRow>) => setRows(rows.map((r, j) => (j === i ? { ...r, ...row } : r)));
  return (
    <Form onSubmit={() => ok && dialog.close({ url: trimmed, headers })}>
      <DialogHeader>
        <DialogTitle>{tp(`${K}button:add repository`)}</DialogTitle>
      </DialogHeader>
      <DialogDescription>{tp(`${K}dialog:enter repository info`)}</DialogDescription>
      <input autoFocus aria-label="URL" className={INPUT} placeholder={EXAMPLE_URL} value={url} onChange={(e) => setUrl(e.target.value)} />
      <details className="rounded-md border border-border px-3 py-2" open={given.length > 0}>
        <summary className="cursor-pointer text-sm font-medium">{tp(`${K}dialog:headers`)}</summary>
        <table className="mt-2 w-full text-sm">
          <thead>
            <tr className="text-left text-muted-foreground">
              <th className="pb-1 font-normal">{tp(`${K}dialog:header name`)}</th>
              <th className="pb-1 font-normal">{tp(`${K}dialog:header value`)}</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {rows.map((r, i) => (
              <tr key={i} data-header-row={i}>
                <td className="pr-2 pb-1">
                  <input
                    aria-label={`${tp(`${K}dialog:header name`)} ${i + 1}`}
                    className={INPUT}
                    value={r.name}
                    onChange={(e) => setRow(i, { name: e.target.value })}
                  />
                </td>
                <td className="pr-2 pb-1">
                  <input
                    type="password"
                    autoComplete="off"
                    aria-label={`${tp(`${K}dialog:header value`)} ${i + 1}`}
                    className={INPUT}
                    value={r.value}
                    onChange={(e) => setRow(i, { value: e.target.value })}
                  />
                </td>
                <td className="whitespace-nowrap pb-1">
                  <button
                    type="button"
                    aria-label={`Add a header after row ${i + 1}`}
                    className="rounded p-1 hover:bg-muted"
                    onClick={() => setRows([...rows.slice(0, i + 1), { name: '', value: '' }, ...rows.slice(i + 1)])}
                  >
                    <Plus size={14} />
                  </button>
                  <button
                    type="button"
                    aria-label={`Remove header row ${i + 1}`}
                    className="rounded p-1 hover:bg-muted"
                    onClick={() => setRows(removeHeaderRow(rows, i))}
                  >
                    <Minus size={14} />
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </details>
      {problems.map((p) => (
        <p key={p} role="alert" className="text-sm text-destructive">
          {tp(PROBLEM_KEYS[p])}
        </p>
      ))}
      <DialogFooter>
        <Button onClick={() => dialog.close(undefined as never)}>Cancel</Button>
        <Button type="submit" variant="primary" disabled={!ok}>
          {tp(`${K}button:add repository`)}
        </Button>
      </DialogFooter>
    </Form>
  );
}

function DuplicateNotice({ result, dialog }: { result: Extract<DownloadRepositoryResult, { type: 'Duplicated' }>; dialog: DialogController<true> }) {
  const name = duplicateName(result.duplicated_name, tp(`${K}source:official`), tp(`${K}source:curated`));
  const key = result.reason === 'URLDuplicated' ? `${K}dialog:url duplicated` : `${K}dialog:id duplicated`;
  return (
    <Form onSubmit={() => dialog.close(true)}>
      <DialogHeader>
        <DialogTitle>{tp(`${K}dialog:already added`)}</DialogTitle>
      </DialogHeader>
      <p className="text-sm" data-duplicate-reason>
        {translateRich(key, { name })}
      </p>
      <DialogFooter>
        <Button autoFocus type="submit" variant="primary">
          OK
        </Button>
      </DialogFooter>
    </Form>
  );
}

function AddConfirmation({
  result,
  headers,
  dialog,
}: {
  result: Extract<DownloadRepositoryResult, { type: 'Success' }>['value'];
  headers: Record<string, string>;
  dialog: DialogController<true>;
}) {
  const named = Object.entries(headers);
  return (
    <Form onSubmit={() => dialog.close(true)}>
      <DialogHeader>
        <DialogTitle>{tp(`${K}button:add repository`)}</DialogTitle>
      </DialogHeader>
      <div className="flex flex-col gap-2 text-sm" data-add-confirmation>
        <p>{translateRich(`${K}dialog:name`, { name: result.display_name })}</p>
        <p className="break-all">{translateRich(`${K}dialog:url`, { url: result.url })}</p>
        {named.length > 0 && (
          <>
            <p>{tp(`${K}dialog:headers`)}</p>
            <ul className="list-disc pl-5">
              {named.map(([name, value]) => (
                <li key={name}>
                  {name}: {maskValue(value)}
                </li>
              ))}
            </ul>
          </>
        )}
        <p>{tp(`${K}dialog:packages`)}</p>
        <ul className="max-h-48 list-disc overflow-auto pl-5">
          {result.packages.map((p) => (
            <li key={p.name}>{p.display_name || p.name}</li>
          ))}
        </ul>
      </div>
      <DialogFooter>
        <Button onClick={() => dialog.close(undefined as never)} disabled={dialog.closing}>
          Cancel
        </Button>
        <Button autoFocus type="submit" variant="primary" disabled={dialog.closing}>
          {tp(`${K}button:add repository`)}
        </Button>
      </DialogFooter>
    </Form>
  );
}

/**
 * The add-repository flow. `given` (a deep link's request) fills the form;
 * nothing is downloaded before the user presses "Add Repository".
 */
export async function openAddRepository(client: QueryClient, given?: RepositoryDescriptor): Promise<void> {
  const handle = showDialog();
  try {
    const form = await handle.ask(AddRepositoryForm, { initial: given });
    if (!form) return;
    const step = waitStep(handle, Waiting, { text: tp(`${K}dialog:downloading...`), cancellable: true });
    // Closing the dialog while it downloads adds nothing; a failed download still says so.
    const closedEarly = step.answer.then((a) => a !== 'done');
    let result: DownloadRepositoryResult;
    try {
      result = await commands.environmentDownloadRepository<DownloadRepositoryResult>({ url: form.url, headers: form.headers });
    } finally {
      step.end();
    }
    if (result.type === 'BadUrl') {
      toastError(tp(`${K}toast:invalid url`));
      return;
    }
    if (result.type === 'DownloadError') {
      toastError(tp(`${K}toast:load failed`, { message: result.message }));
      return;
    }
    if (await closedEarly) return;
    if (result.type === 'Duplicated') {
      await handle.ask(DuplicateNotice, { result });
      return;
    }
    const add = await handle.ask(AddConfirmation, { result: result.value, headers: form.headers });
    if (!add) return;
    const answer = await commands.environmentAddRepository<string>({ url: form.url, headers: form.headers });
    if (answer === 'BadUrl') {
      toastError(tp(`${K}toast:invalid url`));
      return;
    }
    toastSuccess(tp(`${K}toast:repository added`), 'insert');
    invalidateRepositories(client);
  } catch (e) {
    toastThrownError(e);
  } finally {
    handle.close();
  }
}

// ---- several repositories ----

function BulkAddForm({ dialog }: { dialog: DialogController<string[]> }) {
  const [text, setText] = useState('');
  const { valid, invalid } = bulkLines(text);
  const ok = valid.length > 0 && !dialog.closing;
  return (
    <Form onSubmit={() => ok && dialog.close(valid)}>
      <DialogHeader>
        <DialogTitle>Add multiple repositories</DialogTitle>
      </DialogHeader>
      <DialogDescription>
        Paste one repository URL per line. You'll get a chance to check off which ones to actually add once they're fetched.
      </DialogDescription>
      <textarea
        autoFocus
        aria-label="Repository URLs"
        rows={8}
        className={`${INPUT} font-mono`}
        placeholder={'https://vpm.example.com/index.json\nhttps://tools.example.org/vpm.json'}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          // Enter writes a line here; Ctrl+Enter fetches.
          if (e.key === 'Enter' && (e.ctrlKey || e.metaKey) && ok) {
            e.preventDefault();
            dialog.close(valid);
          }
        }}
      />
      {invalid.length > 0 && <p className="text-sm text-destructive">{skippedLinesText(invalid)}</p>}
      <DialogFooter>
        <Button onClick={() => dialog.close(undefined as never)}>Cancel</Button>
        <Button type="submit" variant="primary" disabled={!ok}>
          {fetchLabel(valid.length)}
        </Button>
      </DialogFooter>
    </Form>
  );
}

const repositoryLabel = (d: RepositoryDescriptor) =>
  Object.keys(d.headers ?? {}).length ? tp(`${K}dialog:repository with headers`, { repoUrl: d.url }) : d.url;

function ImportConfirmation({
  repositories,
  unparsable,
  dialog,
}: {
  repositories: RepositoryDescriptor[];
  unparsable: string[];
  dialog: DialogController<true>;
}) {
  return (
    <Form onSubmit={() => dialog.close(true)}>
      <DialogHeader>
        <DialogTitle>{tp(`${K}button:import repositories`)}</DialogTitle>
      </DialogHeader>
      <p className="text-sm">{tp(`${K}dialog:confirm repository list`)}</p>
      <ul className="max-h-48 list-disc overflow-auto pl-5 text-sm" data-import-list>
        {repositories.map((r, i) => (
          <li key={i} className="break-all">
            {repositoryLabel(r)}
          </li>
        ))}
      </ul>
      {unparsable.length > 0 && (
        <>
          <p className="text-sm">{tp(`${K}dialog:unparsable lines list`)}</p>
          <ul className="max-h-32 list-disc overflow-auto pl-5 font-mono text-sm" data-unparsable-lines>
            {unparsable.map((l, i) => (
              <li key={i} className="whitespace-pre-wrap break-all">
                {l}
              </li>
            ))}
          </ul>
        </>
      )}
      <DialogFooter>
        <Button onClick={() => dialog.close(undefined as never)}>Cancel</Button>
        <Button autoFocus type="submit" variant="primary" disabled={dialog.closing}>
          Add Repositories
        </Button>
      </DialogFooter>
    </Form>
  );
}

/** A value that one step sets and its dialog content shows. */
function createCounter() {
  let value = 0;
  const listeners = new Set<() => void>();
  return {
    set(v: number) {
      value = v;
      listeners.forEach((l) => l());
    },
    subscribe(l: () => void) {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    get: () => value,
  };
}
type Counter = ReturnType<typeof createCounter>;

function DownloadingMany({ total, counter, dialog, bind, cancel }: { total: number; counter: Counter; dialog: DialogController<string> } & StepInputs) {
  bind(dialog);
  const downloaded = useSyncExternalStore(counter.subscribe, counter.get);
  return (
    <div className="flex flex-col gap-3">
      <DialogHeader>
        <DialogTitle>{tp(`${K}dialog:downloading repositories...`)}</DialogTitle>
      </DialogHeader>
      <div role="progressbar" aria-valuemin={0} aria-valuemax={total} aria-valuenow={downloaded} className="h-2 w-full overflow-hidden rounded bg-muted">
        <div className="h-full bg-primary transition-all" style={{ width: `${total ? (100 * downloaded) / total : 0}%` }} />
      </div>
      <p className="text-sm text-muted-foreground">{tp(`${K}dialog:downloaded n/m`, { downloaded, totalCount: total })}</p>
      <DialogFooter>
        <Button autoFocus disabled={dialog.closing} onClick={cancel}>
          Cancel
        </Button>
      </DialogFooter>
    </div>
  );
}

type Downloaded = Array<[RepositoryDescriptor, DownloadRepositoryResult]>;

function Selection({ results, dialog }: { results: Downloaded; dialog: DialogController<RepositoryDescriptor[]> }) {
  const [checked, setChecked] = useState(() => new Set(results.flatMap(([, r], i) => (r.type === 'Success' ? [i] : []))));
  const chosen = results.filter((_, i) => checked.has(i)).map(([d]) => d);
  const submit = () => chosen.length > 0 && !dialog.closing && dialog.close(chosen);
  return (
    <Form onSubmit={submit}>
      <DialogHeader>
        <DialogTitle>Add Repositories</DialogTitle>
      </DialogHeader>
      <p className="text-sm">{tp(`${K}dialog:confirm packages list`)}</p>
      <Accordion.Root type="single" collapsible className="flex max-h-80 flex-col gap-1 overflow-auto" data-selection>
        {results.map(([d, r], i) => {
          const ok = r.type === 'Success';
          const label = repositoryLabel(d);
          return (
            <Accordion.Item key={i} value={String(i)} className="rounded-md border border-border" data-selection-entry={i}>
              <div className={`flex items-center gap-2 px-2 py-1.5 text-sm ${ok ? '' : 'text-destructive'}`}>
                <input
                  type="checkbox"
                  aria-label={label}
                  disabled={!ok}
                  checked={checked.has(i)}
                  onChange={(e) => {
                    const next = new Set(checked);
                    if (e.target.checked) next.add(i);
                    else next.delete(i);
                    setChecked(next);
                  }}
                />
                <Accordion.Trigger className="group flex min-w-0 flex-1 items-center justify-between gap-2 text-left">
                  <span className="min-w-0 break-all">{label}</span>
                  <ChevronDown size={14} className="shrink-0 transition-transform group-data-[state=open]:rotate-180" />
                </Accordion.Trigger>
              </div>
              <Accordion.Content className="px-8 pb-2 text-sm">
                {r.type === 'Success' ? (
                  <ul className="list-disc pl-4">
                    {r.value.packages.map((p) => (
                      <li key={p.name}>{p.display_name || p.name}</li>
                    ))}
                  </ul>
                ) : (
                  <p className="text-destructive">
                    {r.type === 'Duplicated'
                      ? 'The repository is already added.'
                      : r.type === 'DownloadError'
                        ? 'Failed to download the repository.'
                        : tp(`${K}toast:invalid url`)}
                  </p>
                )}
              </Accordion.Content>
            </Accordion.Item>
          );
        })}
      </Accordion.Root>
      <DialogFooter>
        <Button onClick={() => dialog.close(undefined as never)}>Cancel</Button>
        <Button type="submit" variant="primary" disabled={chosen.length === 0 || dialog.closing}>
          Add Repositories{chosen.length > 0 ? ` (${chosen.length})` : ''}
        </Button>
      </DialogFooter>
    </Form>
  );
}

/** The download, selection and adding steps of the bulk and import flows, in `handle`. */
async function downloadSelectAndAdd(handle: DialogHandle, client: QueryClient, repositories: RepositoryDescriptor[]) {
  const counter = createCounter();
  const [cancel, result] = callAsyncCommand(commands.environmentImportDownloadRepositories, { repositories }, (p) => counter.set(Number(p)));
  const step = waitStep(handle, DownloadingMany, { total: repositories.length, counter });
  let finished = false;
  void step.answer.then(() => {
    if (!finished) cancel();
  });
  let results: Downloaded | 'cancelled';
  try {
    results = await result;
  } finally {
    finished = true;
    step.end();
  }
  if (results === 'cancelled' || (await step.answer) !== 'done') return;
  const chosen = await handle.ask(Selection, { results });
  if (!chosen) return;
  handle.replace(
    <div className="flex items-center gap-2 text-sm">
      <Spinner />
      {tp(`${K}dialog:adding repositories...`)}
    </div>,
  );
  await commands.environmentImportAddRepositories({ repositories: chosen });
  toastSuccess(tp(`${K}toast:repository added`), 'insert');
  invalidateRepositories(client);
}

export async function openBulkAdd(client: QueryClient): Promise<void> {
  const handle = showDialog();
  try {
    const urls = await handle.ask(BulkAddForm, {});
    if (!urls) return;
    await downloadSelectAndAdd(
      handle,
      client,
      urls.map((url) => ({ url, headers: {} })),
    );
  } catch (e) {
    toastThrownError(e);
  } finally {
    handle.close();
  }
}

type Picked = { type: 'NoFilePicked' } | { type: 'ParsedRepositories'; repositories: RepositoryDescriptor[]; unparsable_lines: string[] };

export async function openImport(client: QueryClient): Promise<void> {
  let handle: DialogHandle | null = null;
  try {
    const picked = await commands.environmentImportRepositoryPick<Picked>();
    if (picked.type !== 'ParsedRepositories') return;
    handle = showDialog();
    const go = await handle.ask(ImportConfirmation, { repositories: picked.repositories, unparsable: picked.unparsable_lines });
    if (!go) return;
    await downloadSelectAndAdd(handle, client, picked.repositories);
  } catch (e) {
    toastThrownError(e);
  } finally {
    handle?.close();
  }
}

export async function exportRepositories(): Promise<void> {
  try {
    await commands.environmentExportRepositories();
  } catch (e) {
    toastThrownError(e);
  }
}

/** Takes a waiting add-repository deep link and runs its flow; on mount and on every "deep-link-add-repository". */
export function useDeepLinkIntake(client: QueryClient, signal: number) {
  useEffect(() => {
    // A taken request leaves the queue: its form opens even when the page has gone meanwhile.
    commands
      .deepLinkTakeAddRepository<RepositoryDescriptor | null>()
      .then((request) => {
        if (request && typeof request.url === 'string') void openAddRepository(client, { url: request.url, headers: request.headers ?? {} });
      })
      .catch((e) => toastThrownError(e));
  }, [client, signal]);
}
